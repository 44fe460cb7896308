/*
 * Checks the translator, which writes the texts of every window to an INI language file and later
 * puts them back from such a file. Sections are named after windows, and keys are
 * "objectName.Property". LangForm builds one window with each kind of text the translator handles,
 * including items it must skip. The fixture empties the user language folder and erases the
 * Translator section of the application INI before each test, so no language file or remembered
 * choice carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include "QuillCore/INIFile.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "Vcl/Forms.h"
#include "support/ErrorOf.h"
#include "support/TestAppData.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// A window with the kinds of text the translator knows.
struct LangForm {
    // Each widget gets an object name because the keys are built from object names. The label is
    // tagged 128 so that it is skipped, and the separator has no text of its own.
    LangForm()
    {
        Form = std::make_unique<QWidget>();
        Form->setObjectName(QStringLiteral("frmLang"));
        Form->setWindowTitle(QStringLiteral("Window title"));
        auto* lay = new QVBoxLayout(Form.get());
        Open = new QPushButton(QStringLiteral("&Open"));
        Open->setObjectName(QStringLiteral("btnOpen"));
        Open->setToolTip(QStringLiteral("Line one\nLine two"));
        lay->addWidget(Open);
        Edit = new QLineEdit(QStringLiteral("user text"));
        Edit->setObjectName(QStringLiteral("edtName"));
        Edit->setPlaceholderText(QStringLiteral("Your name"));
        lay->addWidget(Edit);
        Group = new QGroupBox(QStringLiteral("Options"));
        Group->setObjectName(QStringLiteral("grpOptions"));
        lay->addWidget(Group);
        Tabs = new QTabWidget;
        Tabs->setObjectName(QStringLiteral("pgcMain"));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("tabGeneral"));
        Tabs->addTab(page, QStringLiteral("General"));
        lay->addWidget(Tabs);
        Fixed = new QLabel(QStringLiteral("Velora 1.0"));
        Fixed->setObjectName(QStringLiteral("lblVersion"));
        SetComponentTag(Fixed, 128);
        lay->addWidget(Fixed);
        Label = new TBrixLabelEdit(Form.get());
        Label->setObjectName(QStringLiteral("edtFolder"));
        Label->EditLabel()->setText(QStringLiteral("&Folder:"));
        Menu = new QMenu(QStringLiteral("&File"), Form.get());
        Menu->setObjectName(QStringLiteral("mnuFile"));
        Item = Menu->addAction(QStringLiteral("E&xit"));
        Item->setObjectName(QStringLiteral("mniExit"));
        Sep = Menu->addSeparator();
        Sep->setObjectName(QStringLiteral("mniSep"));
    }
    // Form owns every widget here through Qt parenting, either directly or through the layout, so
    // the raw pointers below do not own what they point to.
    std::unique_ptr<QWidget> Form;
    QPushButton* Open;
    QLineEdit* Edit;
    QGroupBox* Group;
    QTabWidget* Tabs;
    QLabel* Fixed;
    TBrixLabelEdit* Label;
    QMenu* Menu;
    QAction *Item, *Sep;
};

class Translator : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        QDir(TTranslator::GetUserLangFolder()).removeRecursively();
        QDir().mkpath(TTranslator::GetUserLangFolder());
        // Erasing the section clears the remembered language, so an earlier test cannot cause a
        // file to be loaded at construction.
        TIniFileEx(QStringLiteral("Translator"), TAppDataCore::IniFile()).EraseSection(QStringLiteral("Translator"));
    }
    // The folder name is joined directly to the file name, so this relies on GetUserLangFolder
    // ending with a separator.
    static QString Lang(const char* name) { return TTranslator::GetUserLangFolder() + QString::fromLatin1(name); }
    static void WriteLang(const char* name, const QByteArray& text) { WriteTestFile(Lang(name), text); }
};

}  // namespace

TEST_F(Translator, WritesTheLanguageFileByteForByte)
{
    LangForm w;
    // A top-level window tagged 128. It must be left out of the file, and own deletes it at the
    // end of the test.
    auto* hidden = new QWidget;  // a window with Tag 128 is left out
    std::unique_ptr<QWidget> own(hidden);
    hidden->setObjectName(QStringLiteral("frmDebug"));
    SetComponentTag(hidden, 128);
    TTranslator t(AppData);
    t.Authors = QStringLiteral("Ana");
    t.SaveTranslation(Lang("Out.ini"), true);
    QFile f(Lang("Out.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must start with the UTF-8 byte order mark, followed by the Authors section and its
    // name line.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF[Authors]\nName=Ana\n")) << bytes.constData();
    const QString text = QString::fromUtf8(bytes);
    struct Row { const char* line; bool present; const char* what; } rows[] = {
        {"[frmLang]", true, "one section per window"},
        {"btnOpen.Caption=Open\n", true, "\"&\" dropped"},
        {"btnOpen.Hint=Line one CRLF Line two\n", true, "a line break as the marker"},
        {"edtName.TextHint=Your name\n", true, "placeholder text"},
        {"grpOptions.Caption=Options\n", true, "group-box title"},
        {"tabGeneral.Caption=General\n", true, "tab title"},
        {"edtFolder.SubLabel.Caption=Folder:\n", true, "labelled edit's label"},
        {"mnuFile.Caption=File\n", true, "menu title"},
        {"mniExit.Caption=Exit\n", true, "menu item"},
        {"user text", false, "an edit's content"},
        {"Window title", false, "the window title"},
        {"lblVersion", false, "Tag 128"},
        {"mniSep", false, "a menu separator"},
        {"frmDebug", false, "a window with Tag 128"},
        {"edtName.Hint=", false, "empty texts left out"},
    };
    for (const Row& r : rows) EXPECT_EQ(text.contains(QString::fromLatin1(r.line)), r.present) << r.what;

    // With DontSaveEmpty off, empty texts such as the edit's hint are written as empty values.
    t.DontSaveEmpty = false;
    t.SaveTranslation(Lang("Out.ini"), true);
    EXPECT_TRUE(StringFromFile(Lang("Out.ini")).contains(QStringLiteral("edtName.Hint=\n")));
}

TEST_F(Translator, AppliesTextsKeepsBuiltInOnesForMissingKeys)
{
    // A German file, with BOM, that gives an empty value for the placeholder, sets text for the
    // label tagged 128, and writes "CRLF" where a line break goes.
    WriteLang("Deutsch.ini",
              "\xEF\xBB\xBF[frmLang]\nbtnOpen.Caption=\xC3\x96" "ffnen\nbtnOpen.Hint=Zeile eins CRLF Zeile zwei\n"
              "edtName.TextHint=\nlblVersion.Caption=Nein\ngrpOptions.Caption=Optionen\nedtFolder.SubLabel.Caption=Ordner:\n"
              "tabGeneral.Caption=Allgemein\nmniExit.Caption=Beenden\n");
    LangForm w;
    TTranslator t(AppData);
    int loaded = 0;
    t.OnTranslationLoaded = [&](TTranslator* s) { EXPECT_EQ(s, &t); ++loaded; };
    t.SetCurLanguage(Lang("Deutsch.ini"));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(w.Open->text(), QStringLiteral("\u00d6ffnen"));
    EXPECT_EQ(w.Open->toolTip(), QStringLiteral("Zeile eins\nZeile zwei"));  // two lines again
    EXPECT_EQ(w.Edit->placeholderText(), QStringLiteral("Your name"));    // empty value: built-in kept
    EXPECT_EQ(w.Edit->text(), QStringLiteral("user text"));
    EXPECT_EQ(w.Fixed->text(), QStringLiteral("Velora 1.0"));             // Tag 128
    EXPECT_EQ(w.Group->title(), QStringLiteral("Optionen"));
    EXPECT_EQ(w.Label->EditLabel()->text(), QStringLiteral("Ordner:"));
    EXPECT_EQ(w.Tabs->tabText(0), QStringLiteral("Allgemein"));
    EXPECT_EQ(w.Item->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(w.Form->windowTitle(), QStringLiteral("Window title"));
    // The file has no [Authors] section, so Authors keeps the value it already had.
    EXPECT_EQ(t.Authors, QStringLiteral("Brixwell"));
    // Asking for the language that is already loaded does nothing, so the load event does not fire
    // again.
    t.LoadTranslation(false);  // the same language again: nothing
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(t.CurLanguageName(), QStringLiteral("Deutsch.ini"));
}

TEST_F(Translator, EnglishFillsWhatTheNewLanguageLacks)
{
    WriteLang("English.ini", "[frmLang]\nbtnOpen.Caption=Open file\ngrpOptions.Caption=Options\n");
    WriteLang("French.ini", "[frmLang]\nbtnOpen.Caption=Ouvrir\ngrpOptions.Caption=Choix\n");
    WriteLang("German.ini", "[frmLang]\nbtnOpen.Caption=\xC3\x96" "ffnen\n");
    LangForm w;
    TTranslator t(AppData);
    t.SetCurLanguage(Lang("French.ini"));
    EXPECT_EQ(w.Group->title(), QStringLiteral("Choix"));
    t.SetCurLanguage(Lang("German.ini"));
    EXPECT_EQ(w.Open->text(), QStringLiteral("\u00d6ffnen"));
    // Keys missing from German are filled from English.ini rather than left at the French texts
    // still on screen.
    EXPECT_EQ(w.Group->title(), QStringLiteral("Options"));  // English, not French
    // A bare file name is refused, because the current language must be a full path.
    EXPECT_EQ(ErrorOf([&] { t.SetCurLanguage(QStringLiteral("German.ini")); }), "CurLanguage var must contain the full path!");
}

TEST_F(Translator, RemembersTheLanguageAndNoLanguage)
{
    WriteLang("English.ini", "[frmLang]\nbtnOpen.Caption=Open file\n");
    WriteLang("French.ini", "[frmLang]\nbtnOpen.Caption=Ouvrir\n");
    {
        TTranslator t(AppData);
        EXPECT_EQ(t.CurLanguageName(), QStringLiteral("English.ini"));
        t.SetCurLanguage(Lang("French.ini"));
    }
    // Only the file name is remembered, not the full path.
    EXPECT_EQ(TIniFileEx(QStringLiteral("Translator"), TAppDataCore::IniFile()).Read(QStringLiteral("Last_Language"), QString()),
              QStringLiteral("French.ini"));
    {
        LangForm w;
        TTranslator t(AppData);
        t.LoadLastTranslation();
        EXPECT_EQ(w.Open->text(), QStringLiteral("Ouvrir"));
    }
    // A hand-edited value cannot point outside the language folders.
    TIniFileEx(QStringLiteral("Translator"), TAppDataCore::IniFile()).Write(QStringLiteral("Last_Language"), QStringLiteral("../../French.ini"));
    // A remembered value with parent-folder parts still resolves to the file of that name inside
    // the language folder.
    EXPECT_EQ(TTranslator(AppData).CurLanguage(), Lang("French.ini"));

    // "No_Language" means nothing is loaded, so the built-in texts, "&" included, stay on screen
    // and no event fires.
    TIniFileEx(QStringLiteral("Translator"), TAppDataCore::IniFile()).Write(QStringLiteral("Last_Language"), QStringLiteral("No_Language"));
    LangForm w;
    TTranslator t(AppData);
    int loaded = 0;
    t.OnTranslationLoaded = [&](TTranslator*) { ++loaded; };
    t.LoadLastTranslation();
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(w.Open->text(), QStringLiteral("&Open"));
    // The translator cannot be built without a program core.
    EXPECT_EQ(ErrorOf([] { TTranslator bad(nullptr); }), "TTranslator.Create: aAppData parameter cannot be nil");
}

TEST_F(Translator, ScreenFormsInCreationOrder)
{
    // Tracking must start before the windows are created so that their order is known.
    TrackScreenForms();
    QWidget b, a, c;
    b.setObjectName(QStringLiteral("frmB"));
    a.setObjectName(QStringLiteral("frmA"));
    c.setObjectName(QStringLiteral("frmC"));
    QMenu popup;  // not a form
    QStringList names;
    // Other windows in the process may also be listed, so only the "frm" names are compared. They
    // must come in creation order (B, A, C), not sorted by name, and the popup menu must not
    // appear among them.
    for (QWidget* w : ScreenForms())
        if (w->objectName().startsWith(QLatin1String("frm"))) names << w->objectName();
    EXPECT_EQ(names, QStringList({"frmB", "frmA", "frmC"}));
}
