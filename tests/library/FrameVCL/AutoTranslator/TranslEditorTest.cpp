// The language chooser, the translation editor, the raw language-file
// editor and the service settings window as a program shows them: an
// application object (one per process, so each scenario runs in a child
// process with its own HOME and XDG folders, tests/support/ChildProcess.h),
// a main window, the recording dialog service, and a fake translation
// service on 127.0.0.1. The drop-down search box runs in this process.
#include <QThreadPool>
#include <gtest/gtest.h>

#include "AutoTranslator/FormTranslDeepL.h"
#include "AutoTranslator/FormTranslEditor.h"
#include "AutoTranslator/FormTranslSelector.h"
#include "AutoTranslator/FormTranslatorIniEditor.h"
#include "Platform/LongWorkPool.h"
#include "Platform/Secrets.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Common/TranslatorAPI.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/DropDownSearch.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "Vcl/Forms.h"
#include "support/ChildProcess.h"
#include "support/FakeDeepL.h"
#include "support/RecordingDialogs.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

// gtest calls this overload when an EXPECT_EQ on QString values fails, so the message shows the
// text in quotes instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The same name goes to RegisterChildScenarios and to every ChildProgram, so the parent and the
// child agree on the variable that marks a child run.
const char* const kChildVar = "VELORA_TRANSL_CHILD";

// A missing or unreadable file gives an empty array, so a check on an absent file compares against
// empty data instead of failing here.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are made first because language and INI folders do not exist yet in a fresh home.
// ASSERT_TRUE inside a void helper returns only from this helper, so the calling scenario carries
// on after a failed open.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Item texts in row order, so a whole list can be checked with one EXPECT_EQ.
QStringList ListTexts(const TBrixListBox* l)
{
    QStringList r;
    for (int i = 0; i < l->count(); ++i) r.append(l->item(i)->text());
    return r;
}

// Windows under test report their message boxes to this recorder. Scenarios read Boxes for what
// was shown and preset Answers before any action that asks a question.
RecordingDialogs& Boxes() { return RecordingDialogs::Instance(); }

// Only the texts, in the order the boxes were raised.
QStringList BoxTexts()
{
    QStringList r;
    for (const MessageBoxRequest& b : Boxes().Boxes) r.append(b.Text);
    return r;
}

/* ------------------------------------------------------ drop-down search */

struct SearchHost {
    // Each case builds its own host, so it starts with an empty box and a closed list. The list is
    // expected to become a child of Form, as the check on its parent widget shows.
    SearchHost()
    {
        Form.setObjectName(QStringLiteral("frmHost"));
        Form.resize(300, 600);
        auto* lay = new QVBoxLayout(&Form);
        Box = new TQuillDownSearch(&Form);
        lay->addWidget(Box);
        lay->addStretch(1);
        QStringList words = GetLanguageNames();
        words << QStringLiteral("Kurdish") << QStringLiteral("Klingon");  // language files beside the table
        // The dictionary holds the table's names plus two extra words, so one filter can match
        // both kinds.
        Box->PopulateDictionary(words);
        // The form is shown so the list can report itself visible; a hidden parent would keep it
        // hidden.
        Form.show();
    }
    QWidget Form;
    TQuillDownSearch* Box;
};

}  // namespace

// Typing filters without regard to case and sorts; the list lies in the
// window, below the box.
TEST(DropDownSearch, TypingFilters)
{
    // The filter matches anywhere in a word and ignores case, and the matches come back sorted.
    // For example, "ish" gives eight names, with Kurdish placed among the table's names.
    struct Case { const char* typed; QStringList listed; } cases[] = {
        {"ish", {"Danish", "English", "Finnish", "Kurdish", "Polish", "Spanish", "Swedish", "Turkish"}},  // table + a file
        {"ISH", {"Danish", "English", "Finnish", "Kurdish", "Polish", "Spanish", "Swedish", "Turkish"}},  // any case
        {"kl", {"Klingon"}},                                                                            // a file only
        {"xyz", {}},                                                                                    // nothing
    };
    for (const Case& k : cases) {
        SearchHost h;
        // One key event per character, as a user types, so the filter is rebuilt as the text
        // grows.
        QTest::keyClicks(h.Box, QString::fromLatin1(k.typed));
        TBrixListBox* l = h.Box->List();
        EXPECT_EQ(ListTexts(l), k.listed) << k.typed;
        // The list shows only when there is something in it: "xyz" leaves it empty and hidden.
        EXPECT_EQ(l->isVisible(), !k.listed.isEmpty()) << k.typed;
        EXPECT_EQ(l->parentWidget(), &h.Form) << k.typed;
        // The list must start at or below the box's bottom edge, be as wide as the box, and be at
        // most half the form's height (300 of 600 pixels).
        EXPECT_GE(l->y(), h.Box->geometry().bottom()) << k.typed;
        EXPECT_EQ(l->width(), h.Box->width()) << k.typed;
        EXPECT_LE(l->height(), h.Form.height() / 2) << k.typed;
    }
}

// The arrow keys walk the filtered list with wrap-around and write the entry
// into the box; Enter picks; Escape clears the filter.
TEST(DropDownSearch, KeysNavigatePickAndClear)
{
    SearchHost h;
    // A non-null starting value, so the later check proves the callback really passed nullptr
    // instead of leaving this untouched.
    QObject* picked = reinterpret_cast<QObject*>(1);
    int picks = 0;
    // Counts the calls, so Enter is shown to end the search exactly once.
    h.Box->OnEndSearch = [&](QObject*, QObject* obj) {
        ++picks;
        picked = obj;
    };
    QTest::keyClicks(h.Box, QStringLiteral("ish"));
    // Trace after typing "ish": the eight matches run from Danish to Turkish. Down moves to the
    // second entry (English), Up goes back to Danish, Up again wraps to Turkish, and Down wraps
    // back to Danish.
    struct Step { Qt::Key key; const char* text; const char* selected; } steps[] = {
        {Qt::Key_Down, "English", "English"},  // a fresh list: the second entry
        {Qt::Key_Up, "Danish", "Danish"},      // back to the first
        {Qt::Key_Up, "Turkish", "Turkish"},    // the first wraps to the last
        {Qt::Key_Down, "Danish", "Danish"},    // the last wraps to the first
    };
    for (const Step& s : steps) {
        QTest::keyClick(h.Box, s.key);
        EXPECT_EQ(h.Box->text(), QString::fromLatin1(s.text)) << s.text;
        EXPECT_EQ(h.Box->selectedText(), QString::fromLatin1(s.text)) << s.text;
        EXPECT_EQ(h.Box->SelectedString(), QString::fromLatin1(s.selected)) << s.text;
        // Writing an entry into the box must not refilter. Otherwise the list would shrink to that
        // one word, and the next arrow key would have nothing to walk.
        EXPECT_EQ(h.Box->CurrentFilter(), QStringLiteral("ish")) << "navigation keeps the filter";
        EXPECT_EQ(h.Box->List()->count(), 8) << s.text;
    }
    // Enter with Danish selected ends the search with a null object, keeps the word in the box and
    // closes the list.
    QTest::keyClick(h.Box, Qt::Key_Return);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(picked, nullptr);
    EXPECT_EQ(h.Box->text(), QStringLiteral("Danish"));
    EXPECT_FALSE(h.Box->List()->isVisible());

    QTest::keyClicks(h.Box, QStringLiteral("x"));  // "Danishx": nothing matches
    // Escape drops the filter "Danishx" and refills the list with every word, so the next opening
    // starts full.
    QTest::keyClick(h.Box, Qt::Key_Escape);
    EXPECT_EQ(h.Box->CurrentFilter(), QString());
    EXPECT_FALSE(h.Box->List()->isVisible());
    EXPECT_EQ(h.Box->List()->count(), h.Box->WordCount()) << "the full list is back for the next opening";
    QTest::mouseClick(h.Box, Qt::LeftButton);
    EXPECT_TRUE(h.Box->List()->isVisible());
    EXPECT_EQ(h.Box->List()->count(), 33);
    QTest::mouseClick(h.Box, Qt::LeftButton);
    EXPECT_FALSE(h.Box->List()->isVisible()) << "a second click closes it";
}

// "Values >>" keeps what follows the first "=", and lines without one.
TEST(TranslatorIniEditor, ValuesOnly)
{
    // Each output line ends in a newline. Trace for "a=b=c": the split happens at the first "=",
    // leaving "b=c\n". CR LF input comes out with LF only, and empty input gives empty output, not
    // a lone newline.
    struct Case { const char* in; const char* out; } cases[] = {
        {"[frmMain]\nbtnOk.Caption=OK\n", "[frmMain]\nOK\n"},           // a section header stays
        {"a=b=c", "b=c\n"},                                              // only the first "=" splits
        {"no equals here", "no equals here\n"},                          // unchanged
        {"k=\r\n\r\nx=y", "\n\ny\n"},                                    // empty value and blank line
        {"", ""},                                                        // nothing
    };
    for (const Case& k : cases)
        EXPECT_EQ(TfrmTranslatorIniEditor::ValuesOnly(QString::fromUtf8(k.in)), QString::fromUtf8(k.out)) << k.in;
}

// Exactly one blank line before every section, however often the file is
// written again.
TEST(TranslEditor, SpaceSections)
{
    // Every section header gets exactly one blank line before it, while a bracket inside a value
    // is not a header. The second call checks that the function changes nothing on its own output,
    // which keeps blank lines from piling up when a file is rewritten.
    struct Case { const char* in; const char* out; } cases[] = {
        {"[A]\nk=v\n[B]\nx=y\n", "[A]\nk=v\n\n[B]\nx=y\n"},      // a blank line added
        {"[A]\nk=v\n\n\n[B]\n", "[A]\nk=v\n\n[B]\n"},            // several collapse to one
        {"[A]\r\nk=v\r\n[B]\r\n", "[A]\nk=v\n\n[B]\n"},          // CR LF
        {"k=[not a header]\n", "k=[not a header]\n"},            // a bracket inside a value
    };
    for (const Case& k : cases) {
        const QString once = TfrmTranslEditor::SpaceSections(QString::fromUtf8(k.in));
        EXPECT_EQ(once, QString::fromUtf8(k.out)) << k.in;
        EXPECT_EQ(TfrmTranslEditor::SpaceSections(once), once) << k.in << ": stable";
    }
}

/* ------------------------------------------------------------ children */

namespace {

// The button gives the extraction a caption with a mnemonic and a hint, and the label gives it
// non-ASCII text. The object names frmMain and btnGo become the section and key names in the
// written file, as in btnGo.Caption.
class TTestMain : public TQuillForm {
public:
    explicit TTestMain(QWidget* Owner = nullptr) : TQuillForm(Owner)
    {
        setObjectName(QStringLiteral("frmMain"));
        setWindowTitle(QStringLiteral("Main"));
        auto* l = new QVBoxLayout(this);
        Go = new QPushButton(QStringLiteral("&Go"), this);
        Go->setObjectName(QStringLiteral("btnGo"));
        Go->setToolTip(QStringLiteral("Start it"));
        l->addWidget(Go);
        Note = new QLabel(QStringLiteral("Größe"), this);
        Note->setObjectName(QStringLiteral("lblNote"));
        l->addWidget(Note);
    }
    QPushButton* Go;
    QLabel* Note;
};

// The application object and its main window in a fresh home without a
// session bus (the secret store uses its file). LaterRun: an INI file exists.
struct TProgram {
    // With no session bus, the secret store falls back to its file. The runtime folder is placed
    // inside this child's home.
    explicit TProgram(bool LaterRun = false)
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", qgetenv("HOME") + "/run");
        if (LaterRun) {
            const QString name = QStringLiteral("VeloraTranslTest");
            WriteFile(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/" + name + "/" + name + ".ini",
                      "[Translator]\nLast_Language=English.ini\n");
        }
        App = CreateAppData(QStringLiteral("VeloraTranslTest"), QString(), true);
        // The main window exists and has finished its post-initialization before any translator
        // window opens. Boxes raised during startup are then cleared so they do not count.
        App->CreateMainForm(Main, false, true, asPosOnly);
        Main->HandlePostInitialize();
        Boxes().Clear();
    }
    // Callers append file names directly, as in UserLang() + "German.ini", so these folders are
    // expected to end with a separator.
    static QString UserLang() { return TTranslator::GetUserLangFolder(); }
    static QString Shipped() { return TTranslator::GetLangFolder(); }
    TAppData* App = nullptr;
    TTestMain* Main = nullptr;
};

// Waits for the deferred deletion of windows closed with caFree.
void Settle()
{
    Pump(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// On a first run there is no INI file. The selector hides its new-translation and refresh buttons,
// shows the multilingual title and an empty list, and OK with nothing chosen raises one box.
void SelectorFirstRun()
{
    TProgram p;
    ASSERT_TRUE(p.App->RunningFirstTime());
    TfrmTranslSelector* s = TfrmTranslSelector::ShowAsModal();
    EXPECT_FALSE(s->btnNewTransl->isVisibleTo(s));
    EXPECT_FALSE(s->btnRefresh->isVisibleTo(s));
    EXPECT_TRUE(s->btnOK->isVisibleTo(s));
    EXPECT_EQ(ComponentTag(s), 128);
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Language/Sprache/Langue/Limba/Idioma/语言/Язык"));
    EXPECT_EQ(s->lbxLanguages->count(), 0);
    EXPECT_TRUE(s->IsEnglish()) << "nothing selected";
    // The in-memory log must record that no language files were found.
    EXPECT_TRUE(p.App->RamLog->GetAsText().contains(QStringLiteral("No language files detected in ")));
    s->btnOK->click();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Please select a language!")}));
    Settle();
}

// Files in the user folder hide shipped files of the same name. The list merges both folders,
// sorted and without duplicates, and preselects the current language.
void SelectorLists()
{
    TProgram p(true);
    ASSERT_FALSE(p.App->RunningFirstTime());
    WriteFile(p.Shipped() + "French.ini", "[Authors]\nName=Shipped\n[frmMain]\nbtnGo.Caption=Aller (shipped)\n");
    WriteFile(p.Shipped() + "English.ini", "[frmMain]\nbtnGo.Caption=Go\n");
    WriteFile(p.UserLang() + "French.ini", "[Authors]\nName=Ana\n[frmMain]\nbtnGo.Caption=Aller\n");
    WriteFile(p.UserLang() + "German.ini", "[Authors]\nName=Jo\n[frmMain]\nbtnGo.Caption=Los\n");
    TfrmTranslSelector* s = TfrmTranslSelector::ShowAsModal();
    EXPECT_TRUE(s->btnNewTransl->isVisibleTo(s));
    EXPECT_TRUE(s->btnRefresh->isVisibleTo(s));
    EXPECT_EQ(ListTexts(s->lbxLanguages),
              QStringList({QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("German")}))
        << "the user's French hides the shipped one";
    EXPECT_EQ(s->lbxLanguages->SelectedItem(), QStringLiteral("English")) << "the current language";
    EXPECT_TRUE(s->IsEnglish());

    // Rows follow the sorted list: 0 English, 1 French, 2 German. Each click loads that file at
    // once, as the language name, the main window's caption and the authors label show.
    struct Case { int row; const char* file; const char* caption; const char* authors; } cases[] = {
        {1, "French.ini", "Aller", "Translated by: Ana"},  // the user's copy wins
        {2, "German.ini", "Los", "Translated by: Jo"},
        {0, "English.ini", "Go", "Translated by: Brixwell"},
    };
    for (const Case& k : cases) {
        QListWidgetItem* it = s->lbxLanguages->item(k.row);
        s->lbxLanguages->setCurrentItem(it);
        emit s->lbxLanguages->itemClicked(it);
        EXPECT_EQ(p.App->Translator->CurLanguageName(), QString::fromLatin1(k.file)) << k.file;
        EXPECT_EQ(p.Main->Go->text(), QString::fromLatin1(k.caption)) << k.file;
        EXPECT_EQ(s->lblAuthors->text(), QString::fromUtf8(k.authors)) << k.file;
    }
    // English was picked last and exists only in the shipped folder, so the current file's path
    // lies there.
    EXPECT_TRUE(p.App->Translator->CurLanguage().startsWith(p.Shipped())) << "English only ships";

    // A file that vanished since the listing: the file check's box, then the warning.
    s->lbxLanguages->setCurrentRow(2);
    // German.ini is removed after it was listed. Loading it raises two boxes, the second being the
    // warning, and Refresh rescans down to two entries.
    QFile::remove(p.UserLang() + "German.ini");
    s->LoadSelected();
    ASSERT_EQ(Boxes().Boxes.size(), 2);
    EXPECT_EQ(Boxes().Boxes[1].Text, QStringLiteral("Cannot load language file!"));
    s->btnRefresh->click();
    EXPECT_EQ(s->lbxLanguages->count(), 2);
    s->close();
    Settle();
    // The selector's global pointer is cleared once its window is deleted.
    EXPECT_EQ(frmTranslSelector, nullptr) << "closing frees it";
}

// Writing a language file from the live windows.
void Extraction()
{
    TProgram p(true);
    TfrmTranslEditor* e = TfrmTranslEditor::ShowEditor();
    EXPECT_EQ(ComponentTag(e), 128);
    // Each window is listed as its object name, " - ", and its title.
    EXPECT_TRUE(ListTexts(e->lbxForms).contains(QStringLiteral("frmMain - ") + p.Main->windowTitle()))
        << ListTexts(e->lbxForms).join('|').toStdString();
    EXPECT_EQ(e->lblInfo->text(), QStringLiteral("Select target language and click Auto or Manual translate"));
    EXPECT_EQ(e->sbxTargetLang->WordCount(), 31);

    // With no target name, one box is raised and no file is written.
    e->ManualTranslate();  // no language
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Please enter or select a target language.")}));
    Boxes().Clear();
    e->sbxTargetLang->setText(QStringLiteral("../German"));
    e->ManualTranslate();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_TRUE(Boxes().Last().Text.startsWith(QStringLiteral("The file name has invalid characters: ")));
    EXPECT_FALSE(QFileInfo::exists(p.UserLang() + "../German.ini"));

    Boxes().Clear();
    e->sbxTargetLang->setText(QStringLiteral("German"));
    e->edtAuthor->setText(QStringLiteral("Ana"));
    // A valid name raises no box. The file starts with the UTF-8 byte order mark and the Authors
    // section, then a blank line before the next section.
    e->ManualTranslate();
    EXPECT_TRUE(Boxes().Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    const QString target = p.UserLang() + "German.ini";
    const QByteArray first = Bytes(target);
    EXPECT_TRUE(first.startsWith("\xEF\xBB\xBF[Authors]\nName=Ana\n\n[")) << first.constData();
    // The order of keys within frmMain is not fixed, so either the hint or the button may come
    // first.
    EXPECT_TRUE(first.contains("\n\n[frmMain]\nfrmMain.Hint=") || first.contains("\n\n[frmMain]\nbtnGo"))
        << first.constData();
    // The button text "&Go" is written as "Go" without the mnemonic marker, as "Go &now" later
    // becomes "Go now".
    EXPECT_TRUE(first.contains("btnGo.Caption=Go\n")) << first.constData();
    EXPECT_FALSE(first.contains("[frmTranslEditor]")) << "the editor stays out";
    EXPECT_FALSE(first.contains("\n\n\n")) << first.constData();
    // English.ini is made alongside the target and named in the info line. A later run omits the "
    // + English.ini" suffix because the file already exists.
    EXPECT_TRUE(QFileInfo::exists(p.UserLang() + "English.ini"));
    EXPECT_EQ(e->lblInfo->text(), QStringLiteral("Created: ") + target + QStringLiteral(" + English.ini"));
    // Collects every visible raw editor. Exactly one must have been opened on the new file.
    auto editors = [] {
        QList<TfrmTranslatorIniEditor*> r;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* x = qobject_cast<TfrmTranslatorIniEditor*>(w); x && x->isVisible()) r.append(x);
        return r;
    };
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->CurLangFile(), target);
    EXPECT_EQ(editors().first()->windowTitle(), QStringLiteral("Editor: ") + target);
    EXPECT_TRUE(editors().first()->mmoLeft->toPlainText().startsWith(QStringLiteral("[Authors]")));

    // Again: asked first; No changes nothing, Yes backs the file up and merges.
    Boxes().Answers = {IDNO};
    e->ManualTranslate();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("File already exists: ") + target + QStringLiteral("\nOverwrite?")}));
    EXPECT_EQ(Bytes(target), first);
    EXPECT_FALSE(QFileInfo::exists(p.UserLang() + "Backups"));
    Boxes().Clear();
    // One answer is queued for each question this run may raise, in order.
    Boxes().Answers = {IDYES, IDYES};
    p.Main->Go->setText(QStringLiteral("Go &now"));
    // Ticked, the editor's own window is written into the file as well.
    e->chkTranslateTranslator->setChecked(true);
    e->ManualTranslate();
    // The backup holds the previous bytes exactly.
    EXPECT_EQ(Bytes(p.UserLang() + "Backups/German.ini.bak"), first);
    const QByteArray second = Bytes(target);
    EXPECT_TRUE(second.contains("btnGo.Caption=Go now\n")) << second.constData();
    EXPECT_TRUE(second.contains("[frmTranslEditor]")) << "ticked: the editor is written too";
    EXPECT_FALSE(second.contains("\n\n\n")) << "no blank lines pile up";
    EXPECT_EQ(e->lblInfo->text(), QStringLiteral("Created: ") + target) << "English.ini existed";
    // A third run must not overwrite the first backup: the check accepts either a numbered backup
    // name or two files in the Backups folder.
    e->ManualTranslate();
    EXPECT_TRUE(QFileInfo::exists(p.UserLang() + "Backups/German.ini_1.bak")
                || QDir(p.UserLang() + "Backups").entryList(QDir::Files).size() == 2)
        << QDir(p.UserLang() + "Backups").entryList(QDir::Files).join('|').toStdString();

    // The raw editor: Save and Apply.
    TfrmTranslatorIniEditor* raw = editors().first();
    // Apply writes the memo with the byte order mark and reloads it, so the main window's caption
    // changes at once and the title is marked " (saved)".
    raw->mmoLeft->setPlainText(QStringLiteral("[frmMain]\nbtnGo.Caption=Los jetzt\n"));
    raw->btnApply->click();
    EXPECT_EQ(Bytes(raw->CurLangFile()), QByteArray("\xEF\xBB\xBF[frmMain]\nbtnGo.Caption=Los jetzt\n"));
    EXPECT_EQ(p.Main->Go->text(), QStringLiteral("Los jetzt"));
    EXPECT_TRUE(raw->windowTitle().endsWith(QStringLiteral(" (saved)")));
    // A shipped file is saved as the user's copy.
    WriteFile(p.Shipped() + "Dutch.ini", "[frmMain]\nbtnGo.Caption=Gaan\n");
    // A shipped file opens unchanged. Saving moves the editor to the user's copy and leaves the
    // shipped bytes as they were.
    TfrmTranslatorIniEditor* shipped = TfrmTranslatorIniEditor::ShowEditor(p.Shipped() + "Dutch.ini");
    EXPECT_EQ(shipped->mmoLeft->toPlainText(), QStringLiteral("[frmMain]\nbtnGo.Caption=Gaan\n"));
    shipped->btnSave->click();
    EXPECT_EQ(shipped->CurLangFile(), p.UserLang() + "Dutch.ini");
    EXPECT_EQ(Bytes(p.Shipped() + "Dutch.ini"), QByteArray("[frmMain]\nbtnGo.Caption=Gaan\n"));
    // With an empty path there is no file, so Save and Apply are disabled, while the values panel
    // still opens.
    TfrmTranslatorIniEditor* none = TfrmTranslatorIniEditor::ShowEditor(QString());
    EXPECT_EQ(none->windowTitle(), QStringLiteral("No file loaded"));
    EXPECT_FALSE(none->btnSave->isEnabled());
    EXPECT_FALSE(none->btnApply->isEnabled());
    none->btnValues->click();
    EXPECT_TRUE(none->pnlRight->isVisible());
    Settle();
}

// Automatic translation through the fake service.
void AutoTranslate()
{
    // The fake service is started first so its URL can go into the INI file before the program
    // reads it. The DeepL FreeURL entry points requests at 127.0.0.1.
    FakeDeepL svc;
    TProgram p(true);
    {
        TIniFileEx ini(QStringLiteral("DeepL"), TAppDataCore::IniFile());
        ini.Write(QStringLiteral("FreeURL"), svc.Url());
    }
    // The English source lives in the user folder for this scenario.
    WriteFile(p.UserLang() + "English.ini", "[frmMain]\nbtnGo.Caption=Go\n");
    TfrmTranslEditor* e = TfrmTranslEditor::ShowEditor();
    const QString target = p.UserLang() + "German.ini";
    const QString temp = p.UserLang() + "_temp_source_.ini";
    // The connection is made before AutoTranslate starts, because the answer arrives
    // asynchronously. The run is either still Busy or already done. Disconnecting afterwards
    // matters because the slot captures done and ok by reference, and they end with this call.
    auto run = [&] {
        bool done = false, ok = false;
        auto c = QObject::connect(e, &TfrmTranslEditor::AutoTranslateDone, [&](bool Ok) {
            done = true;
            ok = Ok;
        });
        Boxes().Answers = {IDYES};
        e->AutoTranslate();
        EXPECT_TRUE(e->Busy() || done);
        EXPECT_TRUE(WaitFor([&] { return done; }, kEventLimitMs));
        QObject::disconnect(c);
        return ok;
    };

    // Input that stops before any request.
    struct Case { const char* lang; QString box; } stops[] = {
        {"", "Please enter or select a target language."},
        {"Klingon", "Language \"Klingon\" is not supported by DeepL.\nUse \"Manual translate\" for unsupported languages."},
        {"german", "Please configure your DeepL API key first."},  // no key yet
    };
    for (const Case& k : stops) {
        Boxes().Clear();
        e->sbxTargetLang->setText(QString::fromLatin1(k.lang));
        e->AutoTranslate();
        EXPECT_EQ(BoxTexts(), QStringList({k.box})) << k.lang;
        EXPECT_TRUE(svc.Batches().isEmpty()) << k.lang;
    }
    ASSERT_NE(frmDeepLSettings, nullptr) << "the settings window opened";
    TfrmDeepLSettings* st = frmDeepLSettings;
    // The key is masked in its field.
    EXPECT_EQ(st->edtApiKey->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ComponentTag(st), 128);
    EXPECT_TRUE(st->lblInfo->text().contains(QStringLiteral("https://www.deepl.com/")));
    Boxes().Clear();
    // OK with an empty key is refused with a box.
    st->btnOK->click();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Please enter an API key.")}));
    // Test Connection: a wrong key, then the right one.
    struct TestCase { const char* key; bool ok; const char* status; } tests[] = {
        {"wrong", false, "Failed: Authentication failed. Check your API key."},
        {"dl-key-77", true, "Connection successful!"},
    };
    // ok starts as the opposite of the expected result, so the check proves TestDone really set
    // it. While a test runs, the status says so and the button is disabled; afterwards the button
    // is enabled again.
    for (const TestCase& k : tests) {
        st->edtApiKey->setText(QString::fromLatin1(k.key));
        bool done = false, ok = !k.ok;
        auto c = QObject::connect(st, &TfrmDeepLSettings::TestDone, [&](bool Ok) {
            done = true;
            ok = Ok;
        });
        st->btnTest->click();
        EXPECT_EQ(st->lblStatus->text(), QStringLiteral("Testing connection...")) << k.key;
        EXPECT_FALSE(st->btnTest->isEnabled()) << k.key;
        EXPECT_TRUE(WaitFor([&] { return done; }, kEventLimitMs)) << k.key;
        QObject::disconnect(c);
        EXPECT_EQ(ok, k.ok) << k.key;
        EXPECT_EQ(st->lblStatus->text(), QString::fromLatin1(k.status)) << k.key;
        EXPECT_TRUE(st->btnTest->isEnabled()) << k.key;
    }
    // OK with the tested key accepts. After Settle, the key can be read back from the secret
    // store.
    st->btnOK->click();
    EXPECT_TRUE(st->ResultOK());
    Settle();
    EXPECT_EQ(Secrets().Lookup(RDeepLSettings::SecretName()).Value, QStringLiteral("dl-key-77"));

    // A new file: every text, then the editor on it.
    Boxes().Clear();
    // Counting before the run proves the whole file went out as exactly one batch.
    const int before = int(svc.Batches().size());
    e->sbxTargetLang->setText(QStringLiteral("German"));
    e->edtAuthor->setText(QStringLiteral("Ana"));
    EXPECT_TRUE(run()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Create new translation to German?\n\nAll entries will be "
                                                      "translated using DeepL API."),
                                       QStringLiteral("Translation completed!\nFile: ") + target}));
    ASSERT_EQ(svc.Batches().size(), before + 1);
    // The batch carries the main window's texts but never the author's name.
    EXPECT_TRUE(svc.Batches().last().contains(QStringLiteral("Größe")));
    EXPECT_FALSE(svc.Batches().last().contains(QStringLiteral("Ana"))) << "authors are never sent";
    TMemIniFile made(target);
    // The fake answers each text with a "DE:" prefix, so "DE:Go" shows that the value came from
    // the service.
    EXPECT_EQ(made.ReadString(QStringLiteral("frmMain"), QStringLiteral("btnGo.Caption"), QString()),
              QStringLiteral("DE:Go"));
    EXPECT_EQ(made.ReadString(QStringLiteral("Authors"), QStringLiteral("Name"), QString()), QStringLiteral("Ana"));
    EXPECT_TRUE(Bytes(target).contains("\n\n[frmMain]"));
    // The temporary source file is removed after a successful run.
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(e->lblInfo->text(), QStringLiteral("Translated: ") + target);

    // An existing file: only its gaps; kept values stay; backed up first.
    WriteFile(target, "[Authors]\nName=Bob\n[frmMain]\nbtnGo.Caption=Los\nbtnGo.Hint= \n");
    Boxes().Clear();
    EXPECT_TRUE(run());
    EXPECT_EQ(BoxTexts().first(), QStringLiteral("Update translation to German?\n\nExisting translations will be "
                                                 "preserved.\nOnly NEW entries will be translated using DeepL."));
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("Translation updated!\nNew entries have been translated."));
    const QStringList sent = svc.Batches().last();
    EXPECT_FALSE(sent.contains(QStringLiteral("Go"))) << sent.join('|').toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("Start it"))) << sent.join('|').toStdString();
    TMemIniFile updated(target);
    EXPECT_EQ(updated.ReadString(QStringLiteral("frmMain"), QStringLiteral("btnGo.Caption"), QString()), QStringLiteral("Los"));
    EXPECT_EQ(updated.ReadString(QStringLiteral("frmMain"), QStringLiteral("btnGo.Hint"), QString()),
              QStringLiteral("DE:Start it"));
    EXPECT_EQ(updated.ReadString(QStringLiteral("Authors"), QStringLiteral("Name"), QString()), QStringLiteral("Bob"));
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(QDir(p.UserLang() + "Backups").entryList(QDir::Files).isEmpty());

    // Quota: the error box, the file as it was, no temporary file.
    const QByteArray kept = "[frmMain]\nbtnGo.Caption=Los\n";
    // In quota mode the run fails with the service's message. The target keeps its bytes, the
    // temporary file is gone, and the button is enabled again.
    WriteFile(target, kept);
    svc.Mode = FakeDeepL::Quota;
    Boxes().Clear();
    EXPECT_FALSE(run());
    EXPECT_EQ(BoxTexts().last(),
              QStringLiteral("Translation failed: Quota exceeded. You have reached your character limit."));
    EXPECT_EQ(Bytes(target), kept);
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(e->btnAutoTranslate->isEnabled());

    // The key: only in the secret store's file.
    QStringList where;
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    // Every file under HOME, hidden ones included, is searched. Canonical paths make the
    // comparison with the secret file hold even through links.
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (Bytes(f).contains("dl-key-77")) where.append(QFileInfo(f).canonicalFilePath());
    }
    EXPECT_EQ(where, QStringList({QFileInfo(SecretFilePath()).canonicalFilePath()}));
    // The key must not reach the in-memory log either.
    EXPECT_FALSE(p.App->RamLog->GetAsText().contains(QStringLiteral("dl-key-77")));

    // Closing the window in the middle of a run: the answer is dropped, the
    // temporary file still goes.
    svc.Mode = FakeDeepL::Translate;
    // After the close, the editor's global pointer is null and the temporary file disappears.
    // Pumping for 200 ms gives a late answer time to show, yet only the confirmation box remains.
    Boxes().Clear();
    Boxes().Answers = {IDYES};
    e->AutoTranslate();
    EXPECT_TRUE(e->Busy());
    e->close();
    Settle();
    EXPECT_EQ(frmTranslEditor, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(temp); }, kEventLimitMs));
    Pump(200);
    EXPECT_EQ(Boxes().Boxes.size(), 1) << BoxTexts().join('|').toStdString();

    // The same when the answer is already queued as the window closes: the
    // worker is done before any event is handled.
    e = TfrmTranslEditor::ShowEditor();
    e->sbxTargetLang->setText(QStringLiteral("german"));
    Boxes().Clear();
    Boxes().Answers = {IDYES};
    e->AutoTranslate();
    ASSERT_TRUE(e->Busy());
    // The worker has ended once the pool is idle: its answer is queued.
    ASSERT_TRUE(LongWorkPool().waitForDone(kEventLimitMs));
    // Once the pool is idle, the worker has already removed the temporary file, even before the
    // queued answer is handled.
    EXPECT_FALSE(QFileInfo::exists(temp));
    e->close();
    Settle();
    EXPECT_EQ(frmTranslEditor, nullptr);
    Pump(200);
    EXPECT_EQ(Boxes().Boxes.size(), 1) << BoxTexts().join('|').toStdString();
}

// A key left in the INI file by an older version moves to the secret store
// when the settings window reads it.
void KeyMovesFromIni()
{
    // The INI file holds a plain key and an unticked free-API choice. Opening the settings fills
    // the field and the checkbox, removes the key from the INI file and writes it to the secret
    // file.
    TProgram p(true);
    {
        TIniFileEx ini(QStringLiteral("DeepL"), TAppDataCore::IniFile());
        ini.Write(QStringLiteral("ApiKey"), QStringLiteral("dl-key-77"));
        ini.Write(QStringLiteral("UseFreeAPI"), false);
    }
    TfrmDeepLSettings* st = TfrmDeepLSettings::ShowAsModal();
    EXPECT_EQ(st->edtApiKey->text(), QStringLiteral("dl-key-77"));
    EXPECT_FALSE(st->chkUseFreeAPI->isChecked());
    EXPECT_FALSE(Bytes(TAppDataCore::IniFile()).contains("dl-key-77"));
    EXPECT_TRUE(Bytes(SecretFilePath()).contains("dl-key-77"));
    // Cancel leaves the window with a negative result.
    st->btnCancel->click();
    EXPECT_FALSE(st->ResultOK());
    Settle();
}

// Pictures of the windows for a look, by hand: VELORA_TRANSL_CHILD=1 VELORA_SHOTS=<folder>
// test_ui --gtest_filter=TranslChild.Screenshots (with HOME and XDG folders of its own).
void Screenshots()
{
    // This scenario is left out of the instantiated list, so it runs only when started by hand.
    // Each window's picture is saved under its object name.
    TProgram p(true);
    WriteFile(p.UserLang() + "German.ini", "[Authors]\nName=Jo\n");
    WriteFile(p.UserLang() + "English.ini", "[Authors]\nName=Ana\n");
    const QString folder = QString::fromLocal8Bit(qgetenv("VELORA_SHOTS"));
    TfrmTranslSelector* s = TfrmTranslSelector::ShowAsModal();
    TfrmTranslEditor* e = TfrmTranslEditor::ShowEditor();
    QTest::keyClicks(e->sbxTargetLang, QStringLiteral("ish"));
    QTest::keyClick(e->sbxTargetLang, Qt::Key_Down);
    TfrmDeepLSettings* d = TfrmDeepLSettings::ShowAsModal();
    d->edtApiKey->setText(QStringLiteral("secret"));
    TfrmTranslatorIniEditor* r = TfrmTranslatorIniEditor::ShowEditor(p.UserLang() + "German.ini");
    // The values panel is opened so the raw editor's picture shows both sides.
    r->btnValues->click();
    Pump(100);
    for (QWidget* w : std::initializer_list<QWidget*>{s, e, d, r})
        EXPECT_TRUE(w->grab().save(folder + "/" + w->objectName() + ".png"));
}

// Maps each scenario name to its function. The static local is built once, on first call.
const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"SelectorFirstRun", SelectorFirstRun}, {"SelectorLists", SelectorLists}, {"Extraction", Extraction},
        {"AutoTranslate", AutoTranslate},       {"KeyMovesFromIni", KeyMovesFromIni},
        {"Screenshots", Screenshots},
    };
    return s;
}

// Initializing a namespace-scope constant runs the registration during static initialization,
// before any test starts.
const bool kRegistered = RegisterChildScenarios("TranslChild", kChildVar, Scenarios);

class TranslWindows : public ::testing::TestWithParam<const char*> {};

// Each parameter runs one scenario in a fresh child process. On failure, the child's output is
// attached to the message.
TEST_P(TranslWindows, Scenario)
{
    ChildProgram prog("TranslChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    const ChildRun r = prog.Run(GetParam());
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

// Screenshots is not listed here, so automatic runs skip it.
INSTANTIATE_TEST_SUITE_P(Transl, TranslWindows,
                         ::testing::Values("SelectorFirstRun", "SelectorLists", "Extraction", "AutoTranslate",
                                           "KeyMovesFromIni"));

}  // namespace
