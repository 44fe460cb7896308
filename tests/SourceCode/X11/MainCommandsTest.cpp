// The main window's wallpaper commands, tray and hot keys in the running
// program, each case in a child process of its own against the shared test
// X server's three monitors.
#include "FormPlaylist.h"
#include "HotKeyRegistrar.h"
#include "MainForm.h"
#include "MainTray.h"
#include "PluginBase.h"
#include "ProgramRun.h"
#include "ShellSettings.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "WallpaperCommands.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Visual/CountDown.h"
#include "Platform/DateTime.h"
#include "Vcl/Forms.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestTrayOwner.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/X.h>
#include <X11/keysym.h>

using namespace ProgramRun;

namespace {

// The environment variable that marks a process as the child; the same name is given to the
// registration and to the fixture.
constexpr const char* kChildVar = "VELORA_COMMANDS_CHILD";

// Shell settings that choose the text tray icon, so the tray text shows the count-down in minutes.
class TextTraySettings : public TDesignShellSettings {
public:
    TTrayIconKind TrayIcon() const override { return TTrayIconKind::Text; }
};

// Collects the still-picture plug-ins of the visible monitors in VisibleMonitors order; monitors
// running any other plug-in are skipped.
QList<TPluginBaseStatic*> StillPlugins()
{
    QList<TPluginBaseStatic*> out;
    for (TVmMonitorEx* m : VisibleMonitors())
        if (auto* s = dynamic_cast<TPluginBaseStatic*>(m->PluginObj())) out.append(s);
    return out;
}

// Three solid-colour pictures (red, green and blue); returns their paths in that order.
QStringList Pictures()
{
    return {MakePicture(QStringLiteral("a.jpg"), Qt::red), MakePicture(QStringLiteral("b.jpg"), Qt::green),
            MakePicture(QStringLiteral("c.jpg"), Qt::blue)};
}

// Appends the pictures through the playlist window; the index of the first.
int LoadPictures(const QStringList& Files)
{
    // The count before adding is the index that the first added picture takes; on a mismatch the
    // RAM log is printed.
    const int base = frmPlaylist->PlayList->Count();
    frmPlaylist->AddFiles(Files);
    EXPECT_EQ(frmPlaylist->PlayList->Count(), base + Files.size()) << AppData->RamLog->GetAsText().toStdString();
    return base;
}

// Counts the recorded message boxes whose text contains Text; comparing counts shows whether a
// question was asked again.
int BoxesWith(const QString& Text)
{
    int n = 0;
    for (const MessageBoxRequest& b : RecordingDialogs::Instance().Boxes)
        n += b.Text.contains(Text) ? 1 : 0;
    return n;
}

// Maps each scenario name to the body that the child process runs. The static map is built on the
// first call. Each body writes a fresh INI with MakeIni, and Run starts the program with the given
// pictures and calls the lambda inside it.
const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"TrayCountdown", [] {
             MakeIni();
             TextTraySettings text;
             Run({MakePicture(QStringLiteral("a.jpg"), Qt::red)}, [&] {
                 // The text icon is chosen before any count-down is read.
                 SetShellSettings(&text);
                 TTrayIcons* tray = frmVelora->Tray();
                 const QList<TPluginBaseStatic*> still = StillPlugins();
                 ASSERT_GE(still.size(), 2);
                 // Stopping the slideshow stops every count-down, and the tray then reads Off.
                 frmVelora->actStopSlideshowExecute();
                 EXPECT_EQ(tray->Text(), QStringLiteral("Off")) << "every count-down stopped";
                 // 61 000 ms rounds up to 2 minutes; exactly 60 000 ms gives 1.
                 still[1]->CntDown->SetStartValue(61000);
                 still[1]->CntDown->Restart();
                 frmVelora->UpdateTrayCountdown(0);
                 EXPECT_EQ(tray->Text(), QStringLiteral("2"));
                 still[1]->CntDown->SetStartValue(60000);
                 frmVelora->UpdateTrayCountdown(0);
                 EXPECT_EQ(tray->Text(), QStringLiteral("1"));
                 // A hidden monitor's count-down does not count.
                 still[1]->CntDown->Stop();
                 // The picture icon chosen: ticks leave the text alone.
                 SetShellSettings(nullptr);
                 // After the settings are reset to nullptr, a 10-minute count-down leaves the text
                 // at 1, because ticks no longer rewrite it.
                 still[0]->CntDown->SetStartValue(600000);
                 still[0]->CntDown->Restart();
                 frmVelora->UpdateTrayCountdown(0);
                 EXPECT_EQ(tray->Text(), QStringLiteral("1"));
             });
         }},
        {"EmptyPlaylist", [] {
             MakeIni();
             Run({}, [] {
                 const int base = LoadPictures(Pictures());
                 // Applying the next item pushes what was shown onto the recent stack, so previous
                 // is enabled exactly when the stack has entries.
                 frmVelora->ApplyNextItem();
                 TMonitorsEx* list = frmVelora->Monitors();
                 // The slideshow stacked what it showed before: previous follows the stack.
                 EXPECT_EQ(frmVelora->actPrevWallp->isEnabled(), list->RecentStack()->Count() > 0);
                 // Empties the stack by deleting its first entry until none is left.
                 while (list->RecentStack()->Count() > 0)
                     list->RecentStack()->DeleteItem(list->RecentStack()->Items(0));
                 EXPECT_FALSE(frmVelora->actPrevWallp->isEnabled()) << "nothing to go back to";
                 // Adding an entry to the stack is enough to enable previous, without a
                 // ToggleMenus call.
                 list->RecentStack()->AddWall(frmPlaylist->PlayList->Wallpapers()->Items(base));
                 EXPECT_TRUE(frmVelora->actPrevWallp->isEnabled()) << "the stack's change enables previous";
                 frmVelora->ToggleMenus(frmPlaylist->PlayList->CurrentWallpaper());
                 EXPECT_TRUE(frmVelora->actNexWallp->isEnabled());
                 EXPECT_TRUE(frmVelora->actPrevWallp->isEnabled());
                 // The visible monitors drop their wallpaper references before the list is
                 // cleared. ToggleMenus(nullptr) must then disable next, apply and previous, leave
                 // the stack empty, free the playlist plug-ins and set the status panel to a
                 // single space.
                 for (TVmMonitorEx* m : VisibleMonitors()) m->DropWallpaperRef();
                 frmPlaylist->PlayList->Wallpapers()->Clear();
                 frmPlaylist->PlayList->ListChanged();
                 frmVelora->ToggleMenus(nullptr);
                 EXPECT_FALSE(frmVelora->actNexWallp->isEnabled());
                 EXPECT_FALSE(frmVelora->actApplyCurWal->isEnabled());
                 EXPECT_FALSE(frmVelora->actPrevWallp->isEnabled());
                 EXPECT_EQ(list->RecentStack()->Count(), 0);
                 for (TVmMonitorEx* m : VisibleMonitors())
                     EXPECT_FALSE(m->PluginObj() && m->PluginObj()->NeedsPlaylist()) << "playlist plug-ins are freed";
                 EXPECT_EQ(frmVelora->StatusPanel0->text(), QStringLiteral(" "));
             });
         }},
        {"RenameShowsTheNewName", [] {
             MakeIni();
             Run({}, [] {
                 const int base = LoadPictures(Pictures());
                 TPlayList* grid = frmPlaylist->PlayList;
                 grid->SetCursorPosition(base);
                 frmVelora->ToggleMenus(grid->CurrentWallpaper());
                 EXPECT_TRUE(frmVelora->StatusPanel0->text().contains(QStringLiteral("a.jpg")))
                     << frmVelora->StatusPanel0->text().toStdString();
                 // The new name must reach the status panel without another ToggleMenus call.
                 ASSERT_TRUE(grid->RenameCurrentTo(QStringLiteral("renamed.jpg")));
                 EXPECT_TRUE(frmVelora->StatusPanel0->text().contains(QStringLiteral("renamed.jpg")))
                     << frmVelora->StatusPanel0->text().toStdString();
             });
         }},
        {"ShareAndFeedback", [] {
             MakeIni();
             RecordingShell shell;
             // A recording shell stands in, so opened pages are collected in shell.Opened instead
             // of being launched.
             ServiceSwap useShell(Shell, SetShellService, &shell);
             Run({}, [&] {
                 {
                     // Installed four days ago.
                     TIniFileApp ini(QStringLiteral("SpecialSettings"));
                     // Now() - 4 puts the install date four days back, which passes the three-day
                     // rule for feedback.
                     ini.WriteDate(QStringLiteral("InstallDate"), Now() - 4);
                 }
                 LoadPictures(Pictures());
                 TMonitorsEx* list = frmVelora->Monitors();
                 // Each apply changes every visible monitor, so one apply adds perChange to the
                 // total.
                 const int perChange = VisibleMonitors().size();
                 const QString question = QStringLiteral("Would you spread the word about Velora");
                 RecordingDialogs& dlg = RecordingDialogs::Instance();
                 // One change before 2000: no question, but the feedback button.
                 list->TotalWallChanged = 2000 - 2 * perChange;
                 frmVelora->ApplyNextItem();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_EQ(BoxesWith(question), 0);
                 EXPECT_TRUE(frmVelora->btnFeedback->isVisibleTo(frmVelora)) << "over 300 changes and 3 days";
                 // At exactly 2000: the question; No stores nothing.
                 dlg.Answers.push_back(IDNO);
                 frmVelora->ApplyNextItem();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_EQ(list->TotalWallChanged, 2000);
                 EXPECT_EQ(BoxesWith(question), 1);
                 EXPECT_FALSE(SocialShown);
                 // 2001 and on: none.
                 frmVelora->ApplyNextItem();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_EQ(BoxesWith(question), 1);
                 // At 3000 Yes opens the share page once.
                 list->TotalWallChanged = 3000 - perChange;
                 dlg.Answers.push_back(IDYES);
                 frmVelora->ApplyNextItem();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_EQ(BoxesWith(question), 2);
                 EXPECT_TRUE(SocialShown);
                 EXPECT_TRUE(shell.Opened.contains(TfrmVelora::SharePageUrl));
                 // The feedback button: used once, never again.
                 frmVelora->btnFeedback->click();
                 EXPECT_FALSE(frmVelora->btnFeedback->isVisibleTo(frmVelora));
                 EXPECT_TRUE(SendFeedbackShown);
                 EXPECT_TRUE(shell.Opened.contains(ProductSupportUrl()));
                 frmVelora->ApplyNextItem();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_FALSE(frmVelora->btnFeedback->isVisibleTo(frmVelora));
             });
         }},
        {"FeedbackNeedsThreeDays", [] {
             MakeIni();
             Run({}, [] {
                 LoadPictures(Pictures());
                 // Without a written install date, 5001 changes are not enough to show the
                 // feedback button.
                 frmVelora->Monitors()->TotalWallChanged = 5001;
                 frmVelora->ApplyNextItem();
                 EXPECT_FALSE(frmVelora->btnFeedback->isVisibleTo(frmVelora)) << "installed today";
             });
         }},
        {"PreviousAndSendTo", [] {
             MakeIni();
             Run({}, [] {
                 // On an empty playlist, previous only reports in the status panel.
                 frmVelora->actPrevWallpExecute();
                 EXPECT_EQ(frmVelora->StatusPanel0->text(), QStringLiteral("No previous wallpaper."));
                 const QStringList pics = Pictures();
                 const int base = LoadPictures(pics);
                 TRecentStack* stack = frmVelora->Monitors()->RecentStack();
                 TWallpaperList* list = frmPlaylist->PlayList->Wallpapers();
                 auto item = [&](int i) { return list->Items(base + i); };
                 while (stack->Count() > 0) stack->ExtractPrevWall();
                 stack->AddWall(item(0));
                 stack->AddWall(item(1));
                 stack->AddWall(item(2));
                 QFile::remove(pics[2]);  // the top entry's file is gone
                 // Previous skips the entry whose file is gone and shows b on the primary monitor;
                 // the playlist cursor moves to b as well.
                 frmVelora->actPrevWallpExecute();
                 TVmMonitorEx* primary = frmVelora->Monitors()->GetPrimary();
                 ASSERT_NE(primary->Wallpaper(), nullptr);
                 EXPECT_EQ(primary->Wallpaper()->FilePath(), pics[1]);
                 EXPECT_EQ(frmPlaylist->PlayList->CurrentWallpaper(), item(1)) << "the cursor follows";

                 // Send to monitor: one entry per visible monitor, tagged with its index.
                 QMenu* menu = frmVelora->mnuApplyToMonitor;
                 ASSERT_NE(menu, nullptr);
                 EXPECT_TRUE(menu->menuAction()->isVisible());
                 const QList<QAction*> entries = menu->actions();
                 ASSERT_EQ(entries.size(), VisibleMonitors().size());
                 // Entry texts are 1-based, so entry 1 reads 2.
                 EXPECT_EQ(entries[1]->text(), QStringLiteral("2"));
                 frmPlaylist->PlayList->MoveCursorTo(item(0));
                 entries[1]->trigger();
                 // The entry's component tag is the monitor index; triggering the entry applies
                 // the cursor item a to that monitor.
                 TVmMonitorEx* second = frmVelora->Monitors()->Items(ComponentTag(entries[1]));
                 ASSERT_NE(second->Wallpaper(), nullptr);
                 EXPECT_EQ(second->Wallpaper()->FilePath(), pics[0]);
                 EXPECT_FALSE(frmVelora->mnuTrayWallProps->isVisible()) << "more than one monitor";
             });
         }},
        {"ButtonColumn", [] {
             MakeIni();
             Run({MakePicture(QStringLiteral("a.jpg"), Qt::red)}, [] {
                 QVBoxLayout* col = qobject_cast<QVBoxLayout*>(frmVelora->pnlButtons->layout());
                 ASSERT_NE(col, nullptr);
                 int calls = 0;
                 // The dialog hook is replaced by a counter, so the monitor settings button opens
                 // nothing.
                 frmVelora->Monitors()->MultiMonitorDialog = [&](TMonitors*) { ++calls; };
                 struct Row {
                     QPushButton* Button;
                     QAction* Command;
                     const char* Why;
                 };
                 // The rows are in their expected layout order; index counts up with each row.
                 const Row rows[] = {
                     {frmVelora->btnPanic, frmVelora->actPanic, "panic heads the column"},
                     {frmVelora->btnMinimizeAll, frmVelora->actMinimizeAll, "minimize all follows"},
                     {frmVelora->btnMonitorSettings, frmVelora->actMultiMonitor, "monitor settings (three monitors)"},
                     {frmVelora->btnApplyCur, frmVelora->actApplyCurWal, "apply current wallpaper"},
                     {frmVelora->btnNext, frmVelora->actNexWallp, "next wallpaper"},
                 };
                 int index = 0;
                 for (const Row& r : rows) {
                     ASSERT_NE(r.Button, nullptr) << r.Why;
                     // Each button click must trigger its action exactly once; the buttons show
                     // only an icon.
                     QSignalSpy spy(r.Command, &QAction::triggered);
                     r.Button->click();
                     EXPECT_EQ(col->indexOf(r.Button), index++) << r.Why;
                     EXPECT_TRUE(r.Button->isVisibleTo(frmVelora)) << r.Why;
                     EXPECT_TRUE(r.Button->text().isEmpty() && !r.Button->icon().isNull()) << r.Why;
                     EXPECT_EQ(spy.count(), 1) << r.Why;
                     // Panic leaves every visible monitor without a playlist wallpaper.
                     if (r.Button == frmVelora->btnPanic)
                         for (TVmMonitorEx* m : VisibleMonitors())
                             EXPECT_EQ(m->Wallpaper(), nullptr) << "panic shows no playlist picture";
                 }
                 EXPECT_EQ(calls, 1) << "the monitor settings button opens the multi-monitor dialog";
             });
         }},
        {"ApplyCurrentAsksShare", [] {
             MakeIni();
             Run({}, [] {
                 LoadPictures(Pictures());
                 TMonitorsEx* list = frmVelora->Monitors();
                 // The first apply measures how much one apply adds; the total is then set so that
                 // the next apply lands on 2000 exactly.
                 const int before = list->TotalWallChanged;
                 frmVelora->actApplyCurWalExecute();
                 ASSERT_TRUE(WaitStills());
                 const int perApply = list->TotalWallChanged - before;
                 ASSERT_GT(perApply, 0);
                 const QString question = QStringLiteral("Would you spread the word about Velora");
                 RecordingDialogs::Instance().Answers.push_back(IDNO);
                 list->TotalWallChanged = 2000 - perApply;
                 frmVelora->actApplyCurWalExecute();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_EQ(list->TotalWallChanged, 2000);
                 EXPECT_EQ(BoxesWith(question), 1) << "asked at the 2000th change";
                 frmVelora->actApplyCurWalExecute();
                 ASSERT_TRUE(WaitStills());
                 EXPECT_EQ(BoxesWith(question), 1) << "not after it";
             });
         }},
        {"Greeting", [] {
             MakeIni();
             LocalHttpServer srv;
             QFile pic(MakePicture(QStringLiteral("greet.jpg"), Qt::yellow));
             ASSERT_TRUE(pic.open(QIODevice::ReadOnly));
             // The server serves the picture's bytes as image/jpeg at /greeting.jpg only;
             // /missing.jpg is not served.
             srv.SetOk(QStringLiteral("/greeting.jpg"), pic.readAll(), "image/jpeg");
             Run({MakePicture(QStringLiteral("a.jpg"), Qt::red)}, [&] {
                 struct Row {
                     const char* Path;
                     bool Served;
                     const char* Why;
                 };
                 const Row rows[] = {
                     {"/greeting.jpg", true, "the picture goes to every monitor"},
                     {"/missing.jpg", false, "a failed download is told in the status bar"},
                 };
                 // For each row, the greeting URL points at that path and the flag and button are
                 // reset. The wallpapers shown beforehand are remembered for the failing row.
                 for (const Row& r : rows) {
                     TfrmVelora::GreetingPictureUrl = srv.Url(QString::fromLatin1(r.Path));
                     EasterEggShown = false;
                     frmVelora->btnGreeting->setVisible(true);
                     const int count = frmPlaylist->PlayList->Count();
                     QList<TWallpaper*> shown;
                     for (TVmMonitorEx* m : VisibleMonitors()) shown.append(m->Wallpaper());
                     frmVelora->btnGreeting->click();
                     // A click hides the button, sets the flag and appends one item that becomes
                     // current, whether or not the download succeeds.
                     EXPECT_FALSE(frmVelora->btnGreeting->isVisibleTo(frmVelora)) << r.Why;
                     EXPECT_TRUE(EasterEggShown) << r.Why;
                     ASSERT_EQ(frmPlaylist->PlayList->Count(), count + 1) << r.Why;
                     TWallpaper* greeting = frmPlaylist->PlayList->Wallpapers()->Items(count);
                     EXPECT_EQ(frmPlaylist->PlayList->CurrentWallpaper(), greeting) << r.Why;
                     // Waits for exactly one request and for the download to end.
                     EXPECT_TRUE(WaitUntil([&] { return srv.Hits(QString::fromLatin1(r.Path)) == 1 && !greeting->Downloading; }))
                         << r.Why;
                     if (r.Served) {
                         EXPECT_TRUE(WaitUntil([&] {
                             for (TVmMonitorEx* m : VisibleMonitors())
                                 if (m->Wallpaper() != greeting) return false;
                             return true;
                         })) << r.Why;
                     } else {
                         EXPECT_TRUE(WaitUntil([] {
                             return frmVelora->StatusPanel0->text().startsWith(QStringLiteral("Cannot download: "));
                         })) << r.Why << " " << frmVelora->StatusPanel0->text().toStdString();
                         // After a failed download every visible monitor keeps the wallpaper it
                         // showed before.
                         int i = 0;
                         for (TVmMonitorEx* m : VisibleMonitors()) EXPECT_EQ(m->Wallpaper(), shown.value(i++)) << r.Why;
                     }
                 }
             });
         }},
        {"MonitorMenuByKeyboard", [] {
             MakeIni();
             Run({MakePicture(QStringLiteral("a.jpg"), Qt::red)}, [] {
                 const int count = frmPlaylist->PlayList->Count();
                 // Triggering a monitor-menu action directly, as a shortcut would, shows a message
                 // box and deletes nothing.
                 frmVelora->mnuDelFromPlaylist->trigger();  // not through the tile's menu
                 EXPECT_EQ(BoxesWith(QStringLiteral("This action should not be called by keyboard shortcuts!")), 1);
                 EXPECT_EQ(frmPlaylist->PlayList->Count(), count);
                 frmVelora->mnuCalendarMain->trigger();
                 EXPECT_EQ(BoxesWith(QStringLiteral("This function is per-monitor specific.")), 1);
             });
         }},
        {"HotKeys", [] {
             MakeIni();
             Run({}, [] {
                 LoadPictures(Pictures());
                 // The registrar in use must be the main form's own.
                 ASSERT_EQ(HotKeyRegistrar(), frmVelora->HotKeys());
                 IHotKeyRegistrar* reg = HotKeyRegistrar();
                 // Registered for the combinations typed below through the X server.
                 ASSERT_TRUE(reg->RegisterHotKey(hkNextWallpaper, TShortCut(scCtrl | scAlt | 0x4E)));
                 ASSERT_TRUE(reg->RegisterHotKey(hkRestore, TShortCut(scCtrl | scAlt | 0x52)));
                 XClient keyboard;
                 const int before = frmVelora->Monitors()->TotalWallChanged;
                 // The window is hidden first, to show that the hot key works without it.
                 frmVelora->hide();
                 keyboard.TypeCombo({XK_Control_L, XK_Alt_L, XK_n});
                 EXPECT_TRUE(WaitUntil([&] { return frmVelora->Monitors()->TotalWallChanged > before; }))
                     << "next wallpaper while the window is hidden";
                 // One press changes every visible monitor once, and the window stays hidden.
                 EXPECT_EQ(frmVelora->Monitors()->TotalWallChanged - before, VisibleMonitors().size()) << "once, on every monitor";
                 EXPECT_FALSE(frmVelora->isVisible());
                 keyboard.TypeCombo({XK_Control_L, XK_Alt_L, XK_r});
                 EXPECT_TRUE(WaitUntil([] { return frmVelora->isVisible(); })) << "restore";
                 reg->UnregisterHotKey(hkNextWallpaper);
                 // Once the hot key is unregistered, Ctrl+Alt+n (Mod1Mask is Alt) can be grabbed
                 // again, so the grab was released.
                 EXPECT_TRUE(keyboard.CanGrabKey(XK_n, ControlMask | Mod1Mask)) << "released";
             });
         }},
        {"TrayDocks", [] {
             MakeIni();
             // The test tray owner acts as the notification area that the icon docks in.
             TestTrayOwner owner;
             Run({}, [&] {
                 ASSERT_TRUE(TTrayIcons::Available());
                 frmVelora->showMinimized();
                 ASSERT_TRUE(WaitUntil([] { return !frmVelora->isVisible(); })) << "minimize hides";
                 ASSERT_TRUE(WaitUntil([&] { return owner.ProcessEvents() == 1; })) << "the icon docks";
                 Pump(300);
                 // The tip balloon lies over the icon at first: a click on it only closes it.
                 auto restored = [] { return frmVelora->isVisible() && !frmVelora->isMinimized(); };
                 owner.ClickIcon(0);
                 // If the first click only closed the balloon, a second click after one second
                 // restores the window.
                 if (!WaitUntil(restored, 1000)) owner.ClickIcon(0);
                 EXPECT_TRUE(WaitUntil(restored)) << "a click restores";
                 EXPECT_FALSE(frmVelora->Tray()->InTray());
             });
         }},
        {"HiddenInTrayRingsSleep", [] {
             MakeIni();
             TestTrayOwner owner;
             Run({}, [&] {
                 ASSERT_TRUE(TTrayIcons::Available());
                 const QList<TPluginBaseStatic*> still = StillPlugins();
                 ASSERT_GE(still.size(), 2);
                 // Count every count-down tick; the rings' turning shows in their frame.
                 int ticks = 0;
                 // Counts each tick and chains to the previous hook, which is put back at the end.
                 const auto oldTick = TPluginBaseStatic::OnCountDownTick;
                 TPluginBaseStatic::OnCountDownTick = [&](quint32 Left) {
                     ++ticks;
                     if (oldTick) oldTick(Left);
                 };
                 for (TPluginBaseStatic* p : still) {
                     p->CntDown->SetStartValue(300000);
                     p->CntDown->Restart();
                 }
                 TActivityIndicatorC* ring = still[0]->aciCountDown;
                 const int frame = ring->Frame();
                 // While the window is shown, every count-down must tick and the first ring's
                 // frame must change.
                 ASSERT_TRUE(WaitUntil([&] { return ticks >= int(still.size()) && ring->Frame() != frame; }))
                     << "shown, the count-downs tick and the rings turn";

                 // Each count-down's time left when its ring hid.
                 struct HideWatch : QObject {
                     TPluginBaseStatic* Still = nullptr;
                     qint64 LeftAtHide = -1;
                     bool eventFilter(QObject*, QEvent* Event) override
                     {
                         if (Event->type() == QEvent::Hide && LeftAtHide < 0) LeftAtHide = Still->CntDown->TimeLeft();
                         return false;
                     }
                 };
                 std::vector<std::unique_ptr<HideWatch>> watches;
                 for (TPluginBaseStatic* p : still) {
                     watches.push_back(std::make_unique<HideWatch>());
                     watches.back()->Still = p;
                     p->aciCountDown->installEventFilter(watches.back().get());
                 }
                 frmVelora->showMinimized();
                 ASSERT_TRUE(WaitUntil([] { return !frmVelora->isVisible(); })) << "minimize hides in the tray";
                 ASSERT_TRUE(WaitUntil([&] { return owner.ProcessEvents() >= 1; })) << "the icon docks";
                 for (TPluginBaseStatic* p : still) EXPECT_FALSE(p->aciCountDown->Turning()) << "a hidden ring rests";
                 QElapsedTimer sinceHidden;
                 sinceHidden.start();
                 // The second in progress when it hid ends with a tick; the long rest starts there.
                 ASSERT_TRUE(WaitUntil([&] {
                     for (const auto& w : watches)
                         if (w->LeftAtHide < 0 || qint64(w->Still->CntDown->TimeLeft()) >= w->LeftAtHide) return false;
                     return true;
                 })) << "each count-down ends the second it hid in";
                 // The filters are removed before the window is shown again, so later Hide events
                 // are not recorded.
                 for (const auto& w : watches) w->Still->aciCountDown->removeEventFilter(w.get());
                 const quint32 left = still[0]->CntDown->TimeLeft();
                 const int restingFrame = ring->Frame();
                 ticks = 0;
                 Pump(3000);
                 EXPECT_EQ(ticks, 0) << "hidden, no count-down woke (the next whole minute is far)";
                 EXPECT_EQ(ring->Frame(), restingFrame) << "hidden, the ring did not turn";

                 frmVelora->RestoreVelora();
                 ASSERT_TRUE(WaitUntil([&] { return ring->isVisible(); })) << "shown again";
                 const quint32 after = still[0]->CntDown->TimeLeft();
                 // The time spent hidden counts, in whole seconds, at most what really passed.
                 EXPECT_LE(after, left - 3000) << "caught up: " << after << " of " << left;
                 EXPECT_GE(after + quint32(sinceHidden.elapsed()) + 1000, left) << "not past the time: " << after;
                 EXPECT_TRUE(WaitUntil([&] { return ring->Turning() && ring->Frame() != restingFrame && ticks > 0; }))
                     << "shown, the rings turn and the count-downs tick again";
                 TPluginBaseStatic::OnCountDownTick = oldTick;
             });
         }},
        {"NoTrayMinimizes", [] {
             MakeIni();
             Run({}, [&] {
                 // No test tray owner is running here, so no notification area is available.
                 ASSERT_FALSE(TTrayIcons::Available());
                 frmVelora->showMinimized();
                 Pump(300);
                 EXPECT_TRUE(frmVelora->isVisible()) << "the window stays reachable";
                 EXPECT_TRUE(frmVelora->isMinimized());
             });
         }},
    };
    return s;
}

// Runs during static initialisation, as the initialiser of a namespace-scope constant, so the
// scenarios are registered before any test or child body runs.
const bool kRegistered = RegisterChildScenarios("CommandsChild", kChildVar, Scenarios);

// The fixture uses the same name and variable as the registration, so the child it starts finds
// these scenarios.
class MainCommands : public ProgramRunTest {
protected:
    MainCommands() : ProgramRunTest("CommandsChild", kChildVar) {}
};

}  // namespace

// Each test runs one scenario by its key in Scenarios; a name that does not match a key finds no
// scenario.
TEST_F(MainCommands, TrayTextShowsMinutesRoundedUpOrOff) { ExpectPasses("TrayCountdown"); }
TEST_F(MainCommands, EmptyPlaylistDisablesNextApplyPreviousAndFreesPlaylistPlugins) { ExpectPasses("EmptyPlaylist"); }
TEST_F(MainCommands, TheStatusBarShowsARenamedItemsNewName) { ExpectPasses("RenameShowsTheNewName"); }
TEST_F(MainCommands, ShareQuestionAtRoundCountsAndFeedbackOnce) { ExpectPasses("ShareAndFeedback"); }
TEST_F(MainCommands, FeedbackWaitsThreeDaysAfterInstallation) { ExpectPasses("FeedbackNeedsThreeDays"); }
TEST_F(MainCommands, PreviousSkipsDeletedFilesAndSendToMonitorUsesTheTag) { ExpectPasses("PreviousAndSendTo"); }
TEST_F(MainCommands, ButtonColumnRunsPanicMinimizeAllMonitorSettingsApplyNext) { ExpectPasses("ButtonColumn"); }
TEST_F(MainCommands, ApplyCurrentAsksTheShareQuestionAtRoundCounts) { ExpectPasses("ApplyCurrentAsksShare"); }
TEST_F(MainCommands, GreetingAppendsThePictureAndAppliesItEverywhere) { ExpectPasses("Greeting"); }
TEST_F(MainCommands, MonitorMenuCommandsRefuseTheKeyboard) { ExpectPasses("MonitorMenuByKeyboard"); }
TEST_F(MainCommands, HotKeysChangeTheWallpaperAndRestore) { ExpectPasses("HotKeys"); }
TEST_F(MainCommands, TrayIconDocksMinimizeHidesClickRestores) { ExpectPasses("TrayDocks"); }
TEST_F(MainCommands, HiddenInTheTrayTheRingsAndCountDownsSleepAndCatchUpWhenShown) { ExpectPasses("HiddenInTrayRingsSleep"); }
TEST_F(MainCommands, WithoutNotificationAreaMinimizeIconifies) { ExpectPasses("NoTrayMinimizes"); }
