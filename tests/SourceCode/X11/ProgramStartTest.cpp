// The program's start and shut-down, each case in a process of its own (one
// application object per process), against the shared test X server's
// monitors, with the dialogs scripted and the shell recorded.
#include "EffectClasses.h"
#include "FormPlaylist.h"
#include "FormSplashScreen.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "ShellSettings.h"
#include "ShellWindows.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "uInitialization.h"
#include "ProgramRun.h"
#include "Platform/DesktopIntegration.h"
#include "Platform/Registry.h"
#include "Platform/Shell.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"
#include "ProgramChild.h"
#include "support/ChildProcess.h"
#include "support/ServiceSwap.h"
#include "support/TestPictures.h"
#include "support/RecordingDialogs.h"
#include "TestAppData.h"
#include "support/TempUserDirs.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Name of the environment variable that marks the child process; the registration and the fixture
// below both get it together with "StartChild", so all three must stay in step.
constexpr const char* kChildVar = "VELORA_START_CHILD";

using namespace ProgramRun;

// Calls OnShow when the watched window is shown.
class ShowWatch : public QObject {
public:
    // The callback is moved in and kept for the life of the watch, which must outlive the window
    // it is installed on.
    explicit ShowWatch(std::function<void()> OnShow) : FOnShow(std::move(OnShow)) {}
    // Runs for every event of each object the watch is installed on; only Show events reach the
    // callback.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Fires on every show, not only the first, so a caller that wants the first show guards
        // itself, as LaterRunPicture does with its -1 sentinel.
        if (Event->type() == QEvent::Show) FOnShow();
        // The base filter lets the event through, so the window still gets its Show event and is
        // really shown.
        return QObject::eventFilter(Watched, Event);
    }

private:
    // Called with no arguments; whatever it records comes from its own captures.
    std::function<void()> FOnShow;
};

// The trailing slash lets a file name be appended straight to the result.
QString DataHome() { return Env("XDG_DATA_HOME") + QStringLiteral("/"); }

// Shell settings that differ from the design ones only in asking for close-to-tray; the
// CloseToTray scenario installs them around its run.
class TraySettings : public TDesignShellSettings {
public:
    // With this on, a plain close of the main window minimizes it instead of closing the program.
    bool CloseToTray() const override { return true; }
};

// Registers every secondary-window kind with steps that record themselves.
QStringList& Steps()
{
    // One list for the whole process; each scenario runs in a child of its own, so it starts empty
    // and only FirstRunWindowOrder has to clear it between its two checks.
    static QStringList steps;
    return steps;
}

// Each of the eight kinds gets five hooks, and each hook appends "<Name>.<Hook>" to Steps(), so
// the list shows the order in which the program drives its windows.
void RegisterRecordingWindows()
{
    const std::pair<TShellWindow, QString> kinds[] = {
        {swSettings, QStringLiteral("Settings")},   {swPlaylistSettings, QStringLiteral("PlaylistSettings")},
        {swReminder, QStringLiteral("Reminder")},   {swUpdater, QStringLiteral("Updater")},
        {swLanguage, QStringLiteral("Language")},   {swFirstRun, QStringLiteral("FirstRun")},
        {swAgreement, QStringLiteral("Agreement")}, {swStyle, QStringLiteral("Style")}};
    // The structured binding names the pair's parts; the lambdas below copy the name because they
    // outlive the loop.
    for (const auto& [kind, name] : kinds) {
        RShellWindow e;
        // Captured by value: a reference to the loop variable would dangle once
        // RegisterShellWindow keeps the hook.
        e.Create = [n = name] { Steps().append(n + QStringLiteral(".Create")); };
        e.Free = [n = name] { Steps().append(n + QStringLiteral(".Free")); };
        e.Late = [n = name] { Steps().append(n + QStringLiteral(".Late")); };
        // Done is the caller's continuation; it is not called here but queued.
        e.ShowModal = [n = name](std::function<void()> Done) {
            Steps().append(n + QStringLiteral(".Modal"));
            // A zero-length single shot runs on the next turn of the event loop, so the caller
            // goes on from the loop and not from inside ShowModal.
            QTimer::singleShot(0, Done);  // closes later, as a real window would
        };
        // The default the program passes is recorded after a space, giving steps such as
        // "Style.ApplyLast Dark Auric.qss".
        e.ApplyLast = [n = name](const QString& Default) { Steps().append(n + QStringLiteral(".ApplyLast ") + Default); };
        // The same kind registered again takes the place of any hooks it had.
        RegisterShellWindow(kind, e);
    }
}

// Built once on first call and handed to RegisterChildScenarios as a function, so the map exists
// only when a scenario is looked up.
const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"FirstRun", [] {
             // The recording shell takes the shell service's place, so opened addresses land in
             // shell.Opened instead of a browser.
             RecordingShell shell;
             ServiceSwap useShell(Shell, SetShellService, &shell);
             // The one scripted answer: the Pictures folder question gets No, which leaves the
             // shipped wallpapers as the playlist.
             RecordingDialogs::Instance().Answers.push_back(IDNO);  // not the Pictures folder
             const QString pic = MakePicture(QStringLiteral("picture.jpg"), Qt::red);
             // The picture is named on the command line only to show that a first run ignores it.
             Run({pic}, [&] {
                 TPlayList* list = frmPlaylist->PlayList;
                 // A command-line picture would have produced a playlist named Commando.Velora, as
                 // LaterRunPicture shows.
                 EXPECT_FALSE(list->FileName().endsWith(QStringLiteral("Commando.Velora"))) << "the command line is ignored";
                 EXPECT_EQ(list->Count(), 5) << "the shipped wallpapers";
                 // value_or turns a missing value into an empty string, so its absence fails the
                 // comparison instead of throwing.
                 EXPECT_EQ(RegStore::ReadString(QStringLiteral("Software\\Brix\\ZRQ"), QStringLiteral("INI path")).value_or(QString()),
                           TAppDataCore::IniFile());
                 EXPECT_TRUE(shell.Opened.contains(ProductWelcomeUrl())) << shell.Opened.join(',').toStdString();
             });
             // Checked after Run has returned, so the desktop shortcut, the menu entry and the
             // file association were written by the start, not by its close.
             EXPECT_FALSE(QDir(UserDesktopFolder()).entryList({QStringLiteral("*.desktop")}).isEmpty());
             EXPECT_FALSE(QDir(UserApplicationsFolder()).entryList({QStringLiteral("*.desktop")}).isEmpty());
             QFile mimeapps(Env("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
             ASSERT_TRUE(mimeapps.open(QIODevice::ReadOnly));
             EXPECT_TRUE(mimeapps.readAll().contains("application/x-velora-file"));
         }},
        {"FirstRunWindowOrder", [] {
             RegisterRecordingWindows();
             RecordingDialogs::Instance().Answers.push_back(IDNO);
             Run({}, [] {
                 // Order: the style is applied with its default before any window exists; the
                 // three windows used later are created; Settings gets its late step; the
                 // first-run windows run modally one after another; the updater is created last,
                 // after them.
                 EXPECT_EQ(Steps(), (QStringList{"Style.ApplyLast Dark Auric.qss", "Settings.Create",
                                                 "PlaylistSettings.Create", "Reminder.Create", "Settings.Late",
                                                 "FirstRun.Modal", "Agreement.Modal", "Style.Modal", "Updater.Create"}))
                     << Steps().join(',').toStdString();
                 // Five items here means the shipped playlist was loaded only once the modal
                 // windows had finished.
                 EXPECT_EQ(frmPlaylist->PlayList->Count(), 5) << "the playlist is loaded after the first-run windows";
                 // Cleared so the check after Run sees only the steps of the shut-down.
                 Steps().clear();
             });
             // The frees run in the reverse of the creates: Updater, created last, goes first.
             // Language, FirstRun, Agreement and Style were never created, so they have nothing to
             // free.
             EXPECT_EQ(Steps(), (QStringList{"Updater.Free", "Reminder.Free", "PlaylistSettings.Free", "Settings.Free"}))
                 << "the clean-up runs once, in order: " << Steps().join(',').toStdString();
         }},
        {"CloseWhileInitializing", [] {
             // An INI already there makes this a later run, so no first-run windows or questions
             // stand in the way.
             MakeIni();
             RegisterEffectClasses();
             // Queued before the post-initialization message: the window closes first.
             QTimer::singleShot(0, [] {
                 // Queued before StartProgram, this runs at the first turn of its event loop, when
                 // the main window exists but its initialization has not finished.
                 ASSERT_NE(frmVelora, nullptr);
                 EXPECT_TRUE(Initializing);
                 // Without ForceClose the close could be refused and the program would not end.
                 ForceClose = true;
                 frmVelora->close();
             });
             // A close this early still ends the program with status 0.
             EXPECT_EQ(StartProgram({}), 0);
             QFile ini(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
             ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
             const QByteArray text = ini.readAll();
             // The main window never finished initializing, so its sections must not be written;
             // CloseToTray below checks that a normal close does write them.
             EXPECT_FALSE(text.contains("[SpecialSettings]")) << text.constData();
             EXPECT_FALSE(text.contains("[frmVelora]")) << text.constData();
         }},
        {"LaterRunPicture", [] {
             // Addresses whose secrets are in the store: read without the web client.
             MakeIni("[SpecialSettings]\nAI.ServerURL=http://alice:@ai.example.com/sd api?api_key=&q=100%\n"
                     "[AlphaCoders]\nBaseUrl=https://wall.example.com/api3.0?api_key=&sig=&lang=en\n");
             const QString pic = MakePicture(QStringLiteral("picture.jpg"), QColor(20, 200, 40));
             // -1 means "not seen yet"; iconAtPostInit starts true, so a hook that never ran fails
             // its check instead of passing.
             int changesAtPostInit = -1;
             int changesAtShow = -1;
             bool iconAtPostInit = true;
             // Only the first show counts: later shows keep the number recorded then.
             ShowWatch watch([&] {
                 if (changesAtShow < 0) changesAtShow = TotalWallpapersChanged();
             });
             // Runs inside the post-initialization, so it counts the changes made before its end
             // and installs the watch in time for the main window's first show.
             TfrmVelora::OnPostInitialized = [&] {
                 changesAtPostInit = TotalWallpapersChanged();
                 iconAtPostInit = !frmVelora->btnNext->icon().isNull();
                 frmVelora->installEventFilter(&watch);
             };
             Run({pic}, [&] {
                 // Zero here and at least one at the show put the first wallpaper between the
                 // post-initialization and the window's appearance.
                 EXPECT_EQ(changesAtPostInit, 0) << "nothing is applied inside the post-initialization";
                 EXPECT_GE(TotalWallpapersChanged(), 1);
                 EXPECT_GE(changesAtShow, 1) << "the wallpaper goes up before the main window is shown";
                 // The style's icons are read after the wallpaper is on its way.
                 EXPECT_FALSE(iconAtPostInit) << "the buttons' icons are not read before the first wallpaper";
                 for (QPushButton* b : {frmVelora->btnNext, frmVelora->btnPanic, frmVelora->btnMinimizeAll})
                     EXPECT_FALSE(b->icon().isNull()) << qPrintable(b->objectName()) << " has its icon";
                 // A still wallpaper needs neither the video nor the sound
                 // libraries, nor the web client's and the keyring's.
                 QFile maps(QStringLiteral("/proc/self/maps"));
                 ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
                 const QByteArray mapped = maps.readAll();
                 for (const char* lib : {"libavcodec", "libavformat", "libswscale", "libpulse", "libasound", "libcurl",
                                         "libsecret", "libgio", "libgnutls", "libssl"})
                     EXPECT_FALSE(mapped.contains(lib)) << lib << " is loaded at the start";
                 TPlayList* list = frmPlaylist->PlayList;
                 EXPECT_EQ(list->Count(), 1);
                 // The command-line picture becomes a one-item playlist under this name.
                 EXPECT_TRUE(list->FileName().endsWith(QStringLiteral("Commando.Velora")));
                 const QList<TVmMonitorEx*> mons = VisibleMonitors();
                 ASSERT_FALSE(mons.isEmpty());
                 // Every visible monitor shows the command-line picture.
                 for (TVmMonitorEx* m : mons) {
                     ASSERT_NE(m->Wallpaper(), nullptr);
                     EXPECT_EQ(m->Wallpaper()->FilePath(), pic);
                 }
             });
         }},
        {"RefusedPlaylist", [] {
             MakeIni();
             const QString a = MakePicture(QStringLiteral("a.jpg"), Qt::darkCyan);
             const QString b = MakePicture(QStringLiteral("b.jpg"), Qt::darkYellow);
             // The playlist starts with a, gets b appended and is saved under its own name, so a
             // refused load can be told apart from a reload.
             Run({a}, [&] {
                 TPlayList* grid = frmPlaylist->PlayList;
                 QStringList more{b};
                 grid->AppendFiles(more, false);
                 const QString kept = Env("HOME") + QStringLiteral("/kept.Velora");
                 grid->SaveAs(kept);
                 ASSERT_EQ(grid->Count(), 2);
                 // The count-down of every static plugin is started, so the check after each
                 // failed load shows that a refused playlist stops none of them.
                 QList<TPluginBaseStatic*> stat;
                 for (TVmMonitorEx* m : VisibleMonitors())
                     if (auto* st = dynamic_cast<TPluginBaseStatic*>(m->PluginObj())) {
                         st->StarTQuillCountDown();
                         stat.append(st);
                     }
                 ASSERT_FALSE(stat.isEmpty());
                 struct Row {
                     QByteArray Bytes;
                     const char* Why;
                 } rows[] = {{QByteArray("xx"), "too small"},
                             {QByteArray(4096, 'z'), "not a playlist"}};
                 for (const Row& r : rows) {
                     const QString bad = Env("HOME") + QStringLiteral("/bad.Velora");
                     QFile f(bad);
                     // Truncate makes each row's file hold only that row's bytes.
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                     f.write(r.Bytes);
                     f.close();
                     // Emptied so Last() is the box of this load and not of an earlier one.
                     RecordingDialogs::Instance().Boxes.clear();
                     EXPECT_FALSE(frmPlaylist->LoadPlaylist(bad)) << r.Why;
                     ASSERT_FALSE(RecordingDialogs::Instance().Boxes.isEmpty()) << r.Why;
                     EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.startsWith(QStringLiteral("Cannot load the playlist: ")));
                     EXPECT_EQ(grid->Count(), 2) << r.Why << ": the playlist stays";
                     // The current playlist keeps both its items and its file name.
                     EXPECT_EQ(grid->FileName(), kept) << r.Why;
                     for (TPluginBaseStatic* st : stat)
                         EXPECT_TRUE(st->CntDown->Enabled()) << r.Why << ": the slideshows that ran go on";
                 }
             });
         }},
        {"LaterRunMissingFile", [] {
             MakeIni();
             // A picture path that does not exist names nothing on the command line.
             Run({Env("HOME") + QStringLiteral("/none/missing.jpg")}, [&] {
                 // Counted in the in-memory log: exactly one warning, not one per attempt.
                 EXPECT_EQ(AppData->RamLog->GetAsText().count(QStringLiteral("Invalid file in command line!")), 1);
                 EXPECT_TRUE(frmPlaylist->PlayList->IsEmpty());
                 EXPECT_EQ(TotalWallpapersChanged(), 0);
             });
         }},
        {"BackgroundType", [] {
             // The value comes from VELORA_BT, set for each child by
             // OnlyTheDesktopSlideshowValueIsTurnedOff.
             MakeIni();
             const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Wallpapers");
             const int before = Env("VELORA_BT").toInt();
             RegStore::WriteInteger(key, QStringLiteral("BackgroundType"), before);
             Run({}, [&] {
                 // Only 2 changes: 2 becomes 0, while 1 stays 1 and 0 stays 0.
                 EXPECT_EQ(RegStore::ReadInteger(key, QStringLiteral("BackgroundType")).value_or(-1), before == 2 ? 0 : before);
             });
         }},
        {"Splash", [] {
             MakeIni();
             // "shipped" leaves the copied System files alone; the other two modes change them
             // before the start.
             const QString mode = Env("VELORA_SPLASH");
             const QString sys = TAppDataCore::AppSysDir();
             if (mode == QStringLiteral("wrong size")) {
                 // A picture of another size written over the copied Splash.png.
                 QImage other(100, 50, QImage::Format_RGB32);
                 other.fill(Qt::blue);
                 ASSERT_TRUE(other.save(sys + QStringLiteral("Splash.png")));
             } else if (mode == QStringLiteral("no splash")) {
                 // Opening for writing creates the file empty; the file's presence alone is the
                 // marker.
                 QFile f(sys + QStringLiteral("NoSplashScreen"));
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             }
             bool shown = false;
             // Checked inside the post-initialization, while a splash would still be up.
             TfrmVelora::OnPostInitialized = [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     shown = shown || (w->objectName() == QStringLiteral("frmSplash") && w->isVisible());
             };
             Run({}, [] {});
             // Only the shipped picture, with no marker, may bring the splash up.
             EXPECT_EQ(shown, mode == QStringLiteral("shipped")) << qPrintable(mode);
         }},
        {"Greeting", [] {
             MakeIni();
             Run({}, [] {
                 struct Row {
                     QDate Day;
                     bool Visible;
                 } rows[] = {{QDate(2026, 12, 22), false}, {QDate(2026, 12, 23), true}, {QDate(2026, 12, 31), true},
                             {QDate(2027, 1, 1), true},     {QDate(2027, 1, 5), true},    {QDate(2027, 1, 6), false},
                             {QDate(2027, 6, 15), false}};
                 for (const Row& r : rows) {
                     // The greeting reads its day through this clock, so each row sets the day
                     // before asking for an update.
                     SetGreetingClock([d = r.Day] { return d; });
                     UpdateSeasonalGreeting();
                     EXPECT_EQ(frmVelora->btnGreeting->isVisibleTo(frmVelora), r.Visible) << qPrintable(r.Day.toString());
                 }
                 // A day inside the period: the button shows, is clicked, and must stay hidden on
                 // the next update.
                 SetGreetingClock([] { return QDate(2026, 12, 24); });
                 UpdateSeasonalGreeting();
                 frmVelora->btnGreeting->click();
                 UpdateSeasonalGreeting();
                 EXPECT_FALSE(frmVelora->btnGreeting->isVisibleTo(frmVelora)) << "never after its click";
                 EXPECT_TRUE(EasterEggShown);
             });
         }},
        {"CloseToTray", [] {
             MakeIni();
             TraySettings tray;
             // The tray settings stay installed for the whole Run, so every close inside it is a
             // tray close.
             SetShellSettings(&tray);
             Run({}, [] {
                 frmVelora->close();
                 // Lets the refused close and the minimizing take effect before the checks.
                 QApplication::processEvents();
                 ASSERT_NE(frmVelora, nullptr);
                 EXPECT_FALSE(frmVelora->Cleaned()) << "the close was refused";
                 EXPECT_TRUE(frmVelora->isMinimized());
             });
             // Reset after Run so no later code reads the tray settings.
             SetShellSettings(nullptr);
             EXPECT_EQ(frmVelora, nullptr) << "force-close closed the program";
             QFile ini(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
             ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
             const QByteArray text = ini.readAll();
             // A real close, unlike the one during initialization, writes the main window's
             // sections.
             EXPECT_TRUE(text.contains("[SpecialSettings]"));
             EXPECT_TRUE(text.contains("[frmVelora]"));
         }},
        {"StayOnTopRestored", [] {
             // The stored state checks the stay-on-top action at the start.
             MakeIni("[frmVelora]\nactStayOnTop=1\n");
             Run({}, [] {
                 // Restored through the command (the window manager's state),
                 // not a Qt flag that unchecking would leave behind.
                 EXPECT_TRUE(frmVelora->actStayOnTop->isChecked());
                 // The state goes through the window manager, so the window's Qt flags stay clear
                 // both after the restore and after unchecking.
                 EXPECT_FALSE(frmVelora->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "restored";
                 frmVelora->actStayOnTop->setChecked(false);
                 EXPECT_FALSE(frmVelora->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "unchecked";
             });
         }},
        {"Resume", [] {
             MakeIni();
             Run({MakePicture(QStringLiteral("b.jpg"), Qt::darkYellow)}, [] {
                 QList<TPluginBaseStatic*> stat;
                 for (TVmMonitorEx* m : VisibleMonitors())
                     if (auto* s = dynamic_cast<TPluginBaseStatic*>(m->PluginObj())) stat.append(s);
                 // Two monitors at least: one count-down runs, the other is stopped.
                 ASSERT_GE(stat.size(), 2);
                 stat[0]->StarTQuillCountDown();
                 // The start value and a restart give the running one exactly 50000 left at first.
                 stat[0]->CntDown->SetStartValue(50000);
                 stat[0]->CntDown->Restart();
                 stat[1]->StopCountDown();
                 // The stopped one's remaining time, which the wake-up must not touch.
                 const quint32 stoppedLeft = stat[1]->CntDown->TimeLeft();
                 // Once the running count-down has ticked, the computer wakes.
                 WhenTrue([stat] { return stat[0]->CntDown->TimeLeft() < 50000u; }, [stat, stoppedLeft] {
                     EXPECT_LT(stat[0]->CntDown->TimeLeft(), 50000u);
                     // The wake-up restarts each count-down that was running from its start value
                     // and leaves stopped ones as they were.
                     frmVelora->ResumedFromSleep();
                     EXPECT_TRUE(stat[0]->CntDown->Enabled());
                     EXPECT_EQ(stat[0]->CntDown->TimeLeft(), 50000u) << "a running count-down starts again";
                     EXPECT_FALSE(stat[1]->CntDown->Enabled()) << "a stopped one stays stopped";
                     EXPECT_EQ(stat[1]->CntDown->TimeLeft(), stoppedLeft);
                     // The scenario ends the program itself once the checks after the wake-up have
                     // run.
                     ForceClose = true;
                     frmVelora->close();
                 });
             }, false);
         }},
    };
    return s;
}

// Run at the program's static initialization, before any test, so a child started with the
// variable set can find its scenario by name.
const bool kRegistered = RegisterChildScenarios("StartChild", kChildVar, Scenarios);

class ProgramStart : public ProgramRunTest {
protected:
    // Same group name and variable as the registration, so ExpectPasses starts this file's
    // scenarios.
    ProgramStart() : ProgramRunTest("StartChild", kChildVar) {}
};

}  // namespace

// Each of these runs its scenario in a child process and passes when the child passes.
TEST_F(ProgramStart, FirstRunWritesShortcutsAssociationAndIniPathAndIgnoresTheCommandLine) { ExpectPasses("FirstRun"); }
TEST_F(ProgramStart, SecondaryWindowsStartAndCloseInTheirOrder) { ExpectPasses("FirstRunWindowOrder"); }
TEST_F(ProgramStart, CloseWhileInitializingWritesNoMainWindowSettings) { ExpectPasses("CloseWhileInitializing"); }
TEST_F(ProgramStart, LaterRunAppliesTheCommandLinePictureAfterPostInitialization) { ExpectPasses("LaterRunPicture"); }
TEST_F(ProgramStart, ARefusedPlaylistKeepsTheCurrentOneAndItsSlideshows) { ExpectPasses("RefusedPlaylist"); }
TEST_F(ProgramStart, LaterRunWithAMissingFileWarnsOnceAndLoadsNothing) { ExpectPasses("LaterRunMissingFile"); }

TEST_F(ProgramStart, OnlyTheDesktopSlideshowValueIsTurnedOff)
{
    // One child for each stored value, 2 first.
    for (const char* bt : {"2", "1", "0"}) ExpectPasses("BackgroundType", {{QStringLiteral("VELORA_BT"), QString::fromLatin1(bt)}});
}

TEST(ProgramStartSplash, ShownOnlyWhenItIsTheShippedPicture)
{
    for (const char* mode : {"shipped", "wrong size", "no splash"}) {
        // The splash modes change files in the program's System folder, so each mode needs a fresh
        // folder instead of the fixture's shared one.
        ChildProgram prog("StartChild", kChildVar);  // a program folder of its own per case
        ASSERT_TRUE(prog.Valid());
        const QString from = QCoreApplication::applicationDirPath() + QStringLiteral("/System");
        const QString to = prog.ProgramDir() + QStringLiteral("System");
        QDir().mkpath(to + QStringLiteral("/Wallpapers"));
        // Only the top-level System files are copied; Wallpapers is made as an empty folder.
        for (const QString& rel : QDir(from).entryList(QDir::Files)) QFile::copy(from + '/' + rel, to + '/' + rel);
        QDir().mkpath(prog.Home() + QStringLiteral("/run"));
        // Owner-only access is what a runtime folder needs under the XDG rules; the child gets it
        // as its XDG_RUNTIME_DIR.
        QFile::setPermissions(prog.Home() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Without the fixture, the child is told the shared test X server's display and its
        // runtime folder by hand.
        const ChildRun r = prog.Run("Splash",
                                    {{QStringLiteral("VELORA_SPLASH"), QString::fromLatin1(mode)},
                                     {QStringLiteral("XDG_RUNTIME_DIR"), prog.Home() + QStringLiteral("/run")},
                                     {QStringLiteral("VELORA_TEST_DISPLAY"), QString::fromLatin1(TestXServer::Shared().DisplayName())}},
                                    {}, {}, ProgramRun::kChildRunLimitMs);
        EXPECT_TRUE(r.Passed()) << mode << "\n" << r.Output.toStdString();
    }
}

TEST_F(ProgramStart, GreetingFrom23DecemberTo5JanuaryUntilClicked) { ExpectPasses("Greeting"); }
TEST_F(ProgramStart, CloseToTrayMinimizesForceCloseCloses) { ExpectPasses("CloseToTray"); }
TEST_F(ProgramStart, ResumeRestartsOnlyRunningCountDowns) { ExpectPasses("Resume"); }
TEST_F(ProgramStart, RestoredStayOnTopCanBeUnchecked) { ExpectPasses("StayOnTopRestored"); }

// The INI the program tests write names every web address the program reads
// from its settings, at a port nothing listens on: a key renamed on either
// side would send a test's program to the internet again.
TEST(ProgramTestHarness, ItsIniSendsEveryWebAddressTheProgramReadsNowhere)
{
    // Test paths for the application data and temporary user folders, so the INI is written under
    // them and not in the real home.
    TestAppData();
    TempUserDirs home;
    QDir().mkpath(QFileInfo(TAppDataCore::IniFile()).path());
    QFile ini(TAppDataCore::IniFile());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The section holds the same offline addresses the program tests write.
    ini.write("[AppData Settings]\n" + OfflineWebAddresses());
    ini.close();
    const struct {
        const char* what;
        // Each entry reads its address through the program's own getter, so a renamed key on
        // either side shows up as a real address here.
        QString (*url)();
    } reads[] = {
        {"news", ProductNewsUrl},
        {"download", ProductDownloadUrl},
        {"connectivity", ProductConnectivityUrl},
        {"privacy", ProductPrivacyUrl},
        {"feature request", ProductFeatureRequestUrl},
        {"similar programs", CompanySimilarProgramsUrl},
        {"twitter", ProductTwitterUrl},
        {"facebook", ProductFacebookUrl},
    };
    // Every getter must return the one unreachable local address; the row's name tells which one
    // did not.
    for (const auto& r : reads) EXPECT_EQ(r.url().toStdString(), "http://127.0.0.1:1/") << r.what;
}
