// The visual styles (style sheets in System/"Skins/"), the style selector and
// the agreement dialog, offscreen. The application object exists once per
// process, so each scenario runs in a child process with its own program
// folder and HOME (tests/support/ChildProcess.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "FormIntro.h"
#include "FormMinimalist.h"
#include "FormPower.h"
#include "FormSettings.h"
#include "FormSkinsDisk.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "FormUniversalEula.h"
#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillVcl/Visual/AppData.h"
#include "ShellWindows.h"
#include "support/ChildProcess.h"
#include "support/RecordingDialogs.h"
#include "support/EventLimit.h"

// gtest uses this overload to print QString values in failure messages, so a failed EXPECT_EQ on
// two QStrings shows quoted text rather than the object's bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The parent and the child both use this name: it is passed to RegisterChildScenarios and to each
// ChildProgram below.
const char* const kChildVar = "VELORA_STYLE_CHILD";

// Missing parent folders are created first, so a scenario can write into Skins/ or the program
// folder before either exists. A failed ASSERT here returns only from this helper, not from the
// calling scenario.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A valid sheet. Its background #102030 is the window colour Loading expects once a style is
// applied.
const QByteArray kGoodSheet = "QWidget { background-color: #102030; color: #f0e0d0; }\n";

// The scenarios Clear the recorder before each step, then read Boxes and Last() to see which
// message boxes the code under test raised.
RecordingDialogs& Boxes() { return RecordingDialogs::Instance(); }

// The window colour a new widget gets under the application's sheet.
QColor PolishedWindowColor()
{
    // The widget is never shown. ensurePolished still applies the application's current sheet, so
    // the palette it returns reflects that sheet.
    QWidget w;
    w.ensurePolished();
    return w.palette().color(QPalette::Window);
}

// WCAG's contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& A, const QColor& B)
{
    auto lum = [](const QColor& c) {
        // This is the sRGB channel linearisation from the WCAG relative-luminance formula; 0.03928
        // is where the linear segment meets the power curve.
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    // The +0.05 keeps the ratio finite for black. White against black gives (1.0+0.05)/(0+0.05) =
    // 21, and equal colours give 1.
    const double a = lum(A), b = lum(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QString StoredStyle() { return QuickReadString(QStringLiteral("LastStyle"), QStringLiteral("<none>")); }

/* ------------------------------------------------------------ scenarios */

// Style files as the start finds them; the main window does not exist yet.
void Loading()
{
    // StylesFolder must equal AppSysDir plus "Skins/", because the expected box text below is
    // built from it.
    TAppData* app = CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    const QString skins = StylesFolder();
    EXPECT_EQ(skins, TAppDataCore::AppSysDir() + QStringLiteral("Skins/"));
    // The non-ASCII name checks that file names pass unchanged through LoadLastStyle and
    // CurrentStyleName.
    WriteFile(skins + QStringLiteral("Good Ünïcode.qss"), kGoodSheet);
    WriteFile(skins + QStringLiteral("Broken.qss"), "QWidget { color: #fff; \n QPushButton {{{ ");
    WriteFile(skins + QStringLiteral("Latin1.qss"), "/* caf\xE9 */ QWidget { color: red; }");
    // The explicit length of 13 keeps the NUL and the two control bytes after it; building from a
    // C string would stop at the NUL.
    WriteFile(skins + QStringLiteral("Binary.qss"), QByteArray("QWidget {}\0\x01\x02", 13));
    // This baseline is taken before any sheet is applied. Every failed load below must leave the
    // window colour at this value.
    const QColor plain = PolishedWindowColor();

    struct Case {
        const char* Name;     // file in Skins/
        bool Loads;           // LoadStyle's result
        bool Box;             // "Style is not valid: " + path shown
    };
    // The missing file is the only case that raises no box; the three unreadable files each raise
    // exactly one.
    const Case cases[] = {
        {"Missing.qss", false, false},  // no file: nothing shown
        {"Broken.qss", false, true},    // the parser rejects it
        {"Latin1.qss", false, true},    // not UTF-8 text
        {"Binary.qss", false, true},    // not text at all
    };
    for (const Case& c : cases) {
        // Clearing on each pass means the count checked belongs to this file alone.
        Boxes().Clear();
        const QString name = QString::fromUtf8(c.Name);
        EXPECT_EQ(LoadStyle(name), c.Loads) << c.Name;
        EXPECT_EQ(Boxes().Boxes.size(), c.Box ? 1 : 0) << c.Name;
        // This guard keeps Last() from being read on an empty list when the count check has
        // already failed.
        if (c.Box && !Boxes().Boxes.isEmpty())
            EXPECT_EQ(Boxes().Last().Text, QStringLiteral("Style is not valid: ") + skins + name) << c.Name;
        EXPECT_TRUE(qApp->styleSheet().isEmpty()) << c.Name << ": the default look stays";
        EXPECT_EQ(PolishedWindowColor(), plain) << c.Name;
    }

    // Nothing stored: the default is applied, its palette in force.
    Boxes().Clear();
    // The argument is the fallback style. No LastStyle exists in this fresh HOME, so the fallback
    // is loaded and the window colour becomes kGoodSheet's #102030.
    LoadLastStyle(QStringLiteral("Good Ünïcode.qss"));
    EXPECT_EQ(CurrentStyleName(), QStringLiteral("Good Ünïcode.qss"));
    EXPECT_EQ(PolishedWindowColor(), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(Boxes().Boxes.isEmpty());

    // After the main window exists the call is refused with its reason.
    TQuillForm* main = nullptr;
    // Once the main window exists, LoadLastStyle throws EAssertionFailed. It is caught here so its
    // message can be compared word for word.
    app->CreateMainForm(main, false, false, asNone);
    QString raised;
    try {
        LoadLastStyle(QString());
    } catch (const EAssertionFailed& e) {
        raised = e.Message();
    }
    EXPECT_EQ(raised, QStringLiteral("LoadLastStyle must be called BEFORE AppData.CreateMainForm. Calling it after "
                                     "destroys the WM_POSTINIT message and FormPostInitialize never fires."));
}

// A stored default theme (under its name, or the name earlier versions
// stored) loads no sheet, even with a default given.
void DefaultThemeStored()
{
    CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    // A loadable file exists, so an empty sheet afterwards shows that the stored name stopped the
    // load, not that a file was absent.
    WriteFile(StylesFolder() + QStringLiteral("Dark Auric.qss"), kGoodSheet);
    for (const char* stored : {kDefaultStyleName, kOldDefaultStyleName}) {
        // The sheet is reset on each pass, so the second stored name is tested from the same empty
        // start as the first.
        qApp->setStyleSheet(QString());
        QuickWriteString(QStringLiteral("LastStyle"), QString::fromLatin1(stored));
        LoadLastStyle(QString::fromLatin1(kFirstRunStyle));
        // Both stored names are reported back as kDefaultStyleName.
        EXPECT_EQ(CurrentStyleName(), QString::fromLatin1(kDefaultStyleName)) << stored;
        EXPECT_TRUE(qApp->styleSheet().isEmpty()) << stored;
    }
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
}

// The shipped first-run style is a valid sheet that sets a dark window colour.
void ShippedStyle()
{
    CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    // The parent test below sets VELORA_SHIPPED_SYSTEM to the System folder next to the test
    // program.
    const QString shipped = qEnvironmentVariable("VELORA_SHIPPED_SYSTEM") + QStringLiteral("/Skins/") + kFirstRunStyle;
    ASSERT_TRUE(QFileInfo(shipped).isFile()) << shipped.toStdString();
    EXPECT_EQ(StyleSheetError(shipped), QString());
    QDir().mkpath(StylesFolder());
    // LoadLastStyle reads from StylesFolder, so the shipped file is first copied into this child's
    // own program folder.
    ASSERT_TRUE(QFile::copy(shipped, StylesFolder() + kFirstRunStyle));
    LoadLastStyle(QString::fromLatin1(kFirstRunStyle));
    // QColor lightness runs from 0 to 255, so a value under 60 means a dark window.
    EXPECT_LT(PolishedWindowColor().lightness(), 60);

    // Links and the frames of unchecked boxes read well on the dark background.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">Click for more hints...</a>"), &host);
    auto* check = new QCheckBox(QStringLiteral("Add images"), &host);
    auto* radio = new QRadioButton(QStringLiteral("Full user interface"), &host);
    layout->addWidget(link);
    layout->addWidget(check);
    layout->addWidget(radio);
    // Polishing the host first puts the sheet into the label's palette before its link colour is
    // read.
    host.ensurePolished();
    const QColor back = PolishedWindowColor();
    // 4.5 is the WCAG AA minimum contrast for normal-size text.
    EXPECT_GE(ContrastRatio(link->palette().color(QPalette::Link), back), 4.5) << link->palette().color(QPalette::Link).name().toStdString();
    const std::pair<QAbstractButton*, QStyle::SubElement> boxes[] = {{check, QStyle::SE_CheckBoxIndicator},
                                                                     {radio, QStyle::SE_RadioButtonIndicator}};
    for (const auto& [b, element] : boxes) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        // The grab is limited to the indicator rect, so the button's label text does not count
        // towards the contrast.
        const QRect indicator = b->style()->subElementRect(element, &opt, b);
        ASSERT_FALSE(indicator.isEmpty());
        const QImage shot = b->grab(indicator).toImage();
        // This starts at 1, the lowest possible ratio. A single frame pixel reaching 4.5 against
        // the background is enough to pass.
        double best = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) best = std::max(best, ContrastRatio(shot.pixelColor(x, y), back));
        EXPECT_GE(best, 4.5) << b->metaObject()->className() << ": the indicator's frame is faint";
    }
}

QStringList Entries(TfrmStyleDisk* f)
{
    QStringList out;
    // The texts are collected in display order, so the comparisons check both the entries and
    // their order.
    for (int i = 0; i < f->lBox->count(); ++i) out << f->lBox->item(i)->text();
    return out;
}

void Selector()
{
    TAppData* app = CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    WriteFile(StylesFolder() + QStringLiteral("B style.qss"), kGoodSheet);
    WriteFile(StylesFolder() + QStringLiteral("A style.qss"), kGoodSheet);
    // A file that does not end in .qss; it must not appear in the list.
    WriteFile(StylesFolder() + QStringLiteral("notes.txt"), "not a style");
    QuickWriteString(QStringLiteral("LastStyle"), QStringLiteral("B style.qss"));
    // B was stored, so the selector must open with B as its current item.
    LoadLastStyle(QString());
    TQuillForm* main = nullptr;
    app->CreateMainForm(main, false, false, asNone);
    // Post-initialisation clears Initializing. The ASSERT confirms this before the selector opens.
    main->HandlePostInitialize();
    ASSERT_FALSE(Initializing);

    TfrmStyleDisk* f = TfrmStyleDisk::ShowAsModal();
    // The default entry comes first, then the .qss files by name even though B was written first.
    EXPECT_EQ(Entries(f), (QStringList{"Desktop default theme", "A style.qss", "B style.qss"}));
    EXPECT_EQ(f->lBox->currentItem() ? f->lBox->currentItem()->text() : QString(), QStringLiteral("B style.qss"));
    EXPECT_EQ(f->lblTop->toolTip(), QStringLiteral("Style files are located in ") + StylesFolder());

    // The current entry: no box, nothing written.
    QuickWriteString(QStringLiteral("LastStyle"), QStringLiteral("marker"));
    Boxes().Clear();
    f->SkinChosen(QStringLiteral("B style.qss"));
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
    EXPECT_EQ(StoredStyle(), QStringLiteral("marker"));

    // Another entry: written at once, announced, the look unchanged.
    const QString sheet = qApp->styleSheet();
    f->SkinChosen(QStringLiteral("Desktop default theme"));
    EXPECT_EQ(StoredStyle(), QStringLiteral("Desktop default theme"));
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_TRUE(Boxes().Last().Text.startsWith(QStringLiteral("The new skin will be applied the next time you start ")))
        << Boxes().Last().Text.toStdString();
    EXPECT_TRUE(Boxes().Last().Text.endsWith(QStringLiteral(".\n\nClose and reopen the application to see the change.")));
    EXPECT_EQ(qApp->styleSheet(), sheet);

    // Closing stores the current style again.
    QuickWriteString(QStringLiteral("LastStyle"), QStringLiteral("marker"));
    // The QPointer becomes null only when the dialog is deleted, so the wait below ends on
    // destruction, not merely on hiding.
    QPointer<TfrmStyleDisk> alive(f);
    QTest::keyClick(f->lBox, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!alive, kEventLimitMs);
    // The marker was written again just before closing, so this value proves that closing wrote
    // the current style.
    EXPECT_EQ(StoredStyle(), QStringLiteral("Desktop default theme"));
}

void SelectorWithoutFolder()
{
    TAppData* app = CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    TQuillForm* main = nullptr;
    app->CreateMainForm(main, false, false, asNone);
    // This scenario writes no style file, so the Skins folder does not exist in its fresh program
    // folder.
    ASSERT_FALSE(QFileInfo::exists(StylesFolder()));
    TfrmStyleDisk* f = TfrmStyleDisk::ShowAsModal();
    EXPECT_EQ(Entries(f), QStringList{"Desktop default theme"});
    EXPECT_EQ(f->lblTop->text(), QStringLiteral("The styles directory could not be located! ") + StylesFolder() +
                                     QStringLiteral("\nAdd styles then click here to refresh the list."));
    f->lblTop->ensurePolished();
    // The colour checks need a high red and a lower green, so the label must carry a warm warning
    // tint; the exact colour is not fixed.
    EXPECT_GT(f->lblTop->palette().color(QPalette::Window).red(), 200);
    EXPECT_LT(f->lblTop->palette().color(QPalette::Window).green(), 160);
    // Styles added: a click on the label lists them.
    WriteFile(StylesFolder() + QStringLiteral("New.qss"), kGoodSheet);
    // The label itself acts as the refresh control. New.qss, written after the dialog opened, must
    // appear after the click.
    QTest::mouseClick(f->lblTop, Qt::LeftButton);
    EXPECT_EQ(Entries(f), (QStringList{"Desktop default theme", "New.qss"}));
    EXPECT_EQ(f->lblTop->text(), QStringLiteral("Click skin to load it"));
}

void Agreement()
{
    TAppData* app = CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    TQuillForm* main = nullptr;
    app->CreateMainForm(main, false, false, asNone);
    const QString eula = TAppDataCore::AppSysDir() + QStringLiteral("Eula.txt");
    // The text mixes non-ASCII characters with a CRLF, so decoding and line-ending handling are
    // tested together.
    const QString text = QStringLiteral("Agreement — ünïcode ✓\r\nline two");
    // WriteBom makes the encoder emit the UTF-16LE byte-order mark before the text.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder utf8(QStringEncoder::Utf8);

    struct Case {
        const char* What;
        // The loop tests isNull, so QByteArray() means no file, while an empty but non-null array
        // would write an empty file.
        QByteArray Bytes;  // null: no file
        QString Shown;
    };
    const Case cases[] = {
        {"UTF-16 with byte-order mark", QByteArray(utf16.encode(text)), text},
        {"UTF-8 without mark", QByteArray(utf8.encode(text)), text},
        {"1252 text", QByteArray("na\xEFve caf\xE9"), QStringLiteral("naïve café")},
        {"no file", QByteArray(), TfrmEULA::BuiltInText()},
    };
    for (const Case& c : cases) {
        // The file is removed on each pass, so an earlier case's file cannot leak into the "no
        // file" case.
        QFile::remove(eula);
        if (!c.Bytes.isNull()) WriteFile(eula, c.Bytes);
        TfrmEULA* f = TfrmEULA::ShowAsModal();
        // The memo stores line breaks as "\n", so the expected text has its CRLF converted first.
        EXPECT_EQ(f->mmoEULA->toPlainText(), QString(c.Shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
            << c.What;
        EXPECT_TRUE(f->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << c.What;
        EXPECT_TRUE(f->mmoEULA->isReadOnly()) << c.What;
        EXPECT_EQ(f->windowModality(), Qt::ApplicationModal) << c.What;
        QPointer<TfrmEULA> alive(f);
        // Return closes the dialog; the QPointer wait then confirms it was deleted.
        QTest::keyClick(f->mmoEULA, Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(!alive, c.What, kEventLimitMs);
    }
    EXPECT_TRUE(TfrmEULA::BuiltInText().contains(QStringLiteral("LICENSE AGREEMENT")));

    // Through the table: Done runs once, after the dialog is gone.
    RegisterAgreementWindow();
    int done = 0;
    // The call returns while the dialog is still open, so done must still be 0 and the dialog has
    // to be found among the visible top-level widgets.
    ShowShellWindowModal(swAgreement, [&] { ++done; });
    TfrmEULA* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<TfrmEULA*>(w); e && e->isVisible()) shown = e;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(done, 0);
    shown->btnOK->click();
    // The callback runs later, from the event loop, so the test polls until done reaches 1.
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, kEventLimitMs);
}

// Not a test: saves pictures of the windows into $VELORA_SHOT_DIR, under
// the shipped style and without one, to look at them.
void Screenshots()
{
    TAppData* app = CreateAppData(QStringLiteral("VeloraStyleTest"), QString(), true);
    const QString dir = qEnvironmentVariable("VELORA_SHOT_DIR") + QLatin1Char('/');
    const QString shipped = qEnvironmentVariable("VELORA_SHIPPED_SYSTEM") + QStringLiteral("/Skins/");
    QDir().mkpath(StylesFolder());
    for (const QString& f : QDir(shipped).entryList(QDir::Files)) QFile::copy(shipped + f, StylesFolder() + f);
    // This must come before CreateMainForm, since Loading shows that LoadLastStyle throws
    // afterwards.
    if (qEnvironmentVariableIsSet("VELORA_SHOT_STYLED")) LoadLastStyle(QString::fromLatin1(kFirstRunStyle));
    TQuillForm* main = nullptr;
    app->CreateMainForm(main, false, false, asNone);
    main->HandlePostInitialize();
    const QString suffix = qEnvironmentVariableIsSet("VELORA_SHOT_STYLED") ? QStringLiteral("-styled.png") : QStringLiteral(".png");
    auto shot = [&](QWidget* w, const char* name) {
        w->show();
        // 100 ms lets layout and painting settle before the grab.
        QTest::qWait(100);
        w->grab().save(dir + QString::fromLatin1(name) + suffix);
    };
    shot(TfrmStyleDisk::ShowAsModal(), "selector");
    shot(TfrmEULA::ShowAsModal(), "agreement");
    auto* intro = new TfrmIntro(nullptr);
    shot(intro, "wizard");
    // The wizard's second page is shown by hand: the playlist group is hidden, and the GUI group
    // and OK button are shown.
    intro->grpPlaylist->hide();
    intro->grpGUI->show();
    intro->btnOK->show();
    shot(intro, "wizard2");
    shot(new TFrmRemote(nullptr), "remote");
    TPowerSettings settings;
    QWidget tab;
    new QVBoxLayout(&tab);
    // The getter returns the local settings, which are declared before tab and so outlive the page
    // widget.
    TSettingsPage page = PowerPage([&] { return &settings; });
    tab.layout()->addWidget(page.Create(&tab));
    tab.resize(520, 380);
    shot(&tab, "power");
    // This raises the power notice, which the loop below finds by its "PowerNotice" object name.
    AnnouncePowerChange(QStringLiteral("Powered from batteries."));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("PowerNotice")) shot(w, "notice");
}

const ChildScenarioMap& Scenarios()
{
    // This function-local static is built on the first call and maps each scenario name the child
    // receives to its function.
    static const ChildScenarioMap s = {
        {"Loading", Loading},
        {"DefaultThemeStored", DefaultThemeStored},
        {"ShippedStyle", ShippedStyle},
        {"Selector", Selector},
        {"SelectorWithoutFolder", SelectorWithoutFolder},
        {"Agreement", Agreement},
        {"Screenshots", Screenshots},
    };
    return s;
}

// Initialising a namespace-scope constant runs the registration during static initialisation,
// before any test starts.
const bool kRegistered = RegisterChildScenarios("StyleChild", kChildVar, Scenarios);

// The test parameter is the name of the scenario the child process runs.
class StyleWindows : public ::testing::TestWithParam<const char*> {};

TEST_P(StyleWindows, Scenario)
{
    // Each parameter starts a fresh child process, so each scenario gets its own application
    // object, program folder and HOME.
    ChildProgram prog("StyleChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    // The System folder the build put beside this test program.
    const ChildRun r = prog.Run(
        GetParam(), {{QStringLiteral("VELORA_SHIPPED_SYSTEM"), QCoreApplication::applicationDirPath() + QStringLiteral("/System")}});
    // The child's output is attached, so a failure inside the child shows up in this test's
    // report.
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

// Screenshots is not among these values, so this suite never runs it.
INSTANTIATE_TEST_SUITE_P(Styles, StyleWindows,
                         ::testing::Values("Loading", "DefaultThemeStored", "ShippedStyle", "Selector",
                                           "SelectorWithoutFolder", "Agreement"));

}  // namespace
