// The whole program, each case in a process of its own, on the shared test
// X server's monitors: the slideshow's count-downs pass an animated GIF of
// the playlist, and leave alone the GIF effect a tile's chooser started in
// the clone style; every way out of the panic picture brings back each
// monitor's effect, count-down and tile controls and the wallpaper
// commands; a video on the command line, or handed over by a second start,
// joins the playlist and plays on the primary monitor.
#include "EffectEditors.h"
#include "FormPlaylist.h"
#include "FormWallType.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "ProgramRun.h"
#include "VmMonitorVis.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "Items/pluginAnimAvi.h"
#include "Platform/AudioOut.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"
#include "support/AnimFiles.h"
#include "support/ChildProcess.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr const char* kChildVar = "VELORA_PANIC_VIDEO_CHILD";

using namespace ProgramRun;

// The Wallpaper menu's entry in the main window's menu bar.
bool WallpaperMenuEnabled()
{
    auto* menu = frmVelora->findChild<QMenu*>(QStringLiteral("mnuWallpaper"));
    return menu && menu->menuAction()->isEnabled();
}

TPluginBaseStatic* Still(TVmMonitorEx* M) { return dynamic_cast<TPluginBaseStatic*>(M->PluginObj()); }

bool ControlsShown(TVmMonitorEx* M)
{
    return M->VisMonitor() && M->VisMonitor()->Strip() && !M->VisMonitor()->Strip()->isHidden();
}

// The saved INI file's text.
QString IniText()
{
    QFile ini(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
    return ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString();
}

// A monitor's section of the saved INI file; empty when it has none.
QString IniSection(const QString& MonitorId)
{
    const QString text = IniText();
    const qsizetype at = text.indexOf(QStringLiteral("[") + MonitorId + QStringLiteral("]"));
    return at < 0 ? QString() : text.mid(at).section(QStringLiteral("\n["), 0, 0);
}

// The video handed to the child by the parent.
QString Clip() { return Env("VELORA_TEST_CLIP"); }

// The primary monitor plays Path.
void ExpectPlays(const QString& Path, const char* What)
{
    TVmMonitorEx* primary = frmVelora->Monitors()->GetPrimary();
    auto* player = dynamic_cast<TPlgAnimAvi*>(primary->PluginObj());
    ASSERT_NE(player, nullptr) << What << ": the video effect on the primary monitor";
    ASSERT_NE(player->Wallpaper, nullptr) << What;
    EXPECT_EQ(player->Wallpaper->FilePath().toStdString(), Path.toStdString()) << What;
    EXPECT_EQ(player->Status(), asRunning) << What;
    EXPECT_GE(frmPlaylist->PlayList->Wallpapers()->FindFile(Path), 0) << What << ": in the playlist";
}

// Runs Then once the monitors made Rounds more wallpaper changes than Before;
// each change is a phase of its own.
void AfterChanges(int Before, int Rounds, std::function<void()> Then)
{
    WhenTrue([=] { return frmVelora->Monitors()->TotalWallChanged - Before >= Rounds; }, std::move(Then), [=] {
        return QStringLiteral("%1 of %2 wallpaper changes").arg(frmVelora->Monitors()->TotalWallChanged - Before).arg(Rounds);
    });
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"PanicAndBack", [] {
             MakeIni();
             const QString a = MakePicture(QStringLiteral("a.jpg"), QColor(30, 60, 200));
             const QString b = MakePicture(QStringLiteral("b.jpg"), QColor(40, 170, 60));
             QString matrixMonitor;
             Run({a}, [&] {
                 frmPlaylist->PlayList->Wallpapers()->AppendFile(b);
                 frmPlaylist->PlayList->ListChanged();
                 const QList<TVmMonitorEx*> mons = VisibleMonitors();
                 ASSERT_GE(mons.size(), 2);
                 struct Way {
                     const char* What;
                     std::function<void()> Leave;
                 };
                 const Way ways[] = {
                     {"the panic command again (F1, the tray's Panic!)", [] { frmVelora->actPanic->trigger(); }},
                     {"restore (Ctrl+Alt+R, the tray)", [] { frmVelora->RestoreVelora(); }},
                     {"the window brought back from the taskbar", [] { frmVelora->showNormal(); }},
                     {"start slideshow (F11)", [] { frmVelora->actStartSlideshow->trigger(); }},
                     {"next wallpaper (Ctrl+Alt+N)", [] { frmVelora->ApplyNextItem(); }},
                 };
                 for (const Way& w : ways) {
                     // The first monitor shows a still with its count-down, the second runs the matrix.
                     mons[1]->CreatePlugin(efMatrix, true);
                     ASSERT_NE(Still(mons[0]), nullptr) << w.What;
                     Still(mons[0])->StarTQuillCountDown();
                     ASSERT_TRUE(WallpaperMenuEnabled()) << w.What;

                     frmVelora->actPanic->trigger();
                     ASSERT_TRUE(frmVelora->Monitors()->InPanic()) << w.What;
                     EXPECT_FALSE(WallpaperMenuEnabled()) << w.What;
                     EXPECT_FALSE(ControlsShown(mons[0])) << w.What;
                     EXPECT_FALSE(Still(mons[0])->CntDown->Enabled()) << w.What;

                     w.Leave();
                     EXPECT_FALSE(frmVelora->Monitors()->InPanic()) << w.What;
                     EXPECT_TRUE(WallpaperMenuEnabled()) << w.What;
                     for (TVmMonitorEx* m : mons) EXPECT_TRUE(ControlsShown(m)) << w.What << ", " << qPrintable(m->ID());
                     ASSERT_NE(Still(mons[0]), nullptr) << w.What;
                     EXPECT_EQ(mons[0]->PluginObj()->EffectType(), efSlideShow) << w.What;
                     EXPECT_TRUE(Still(mons[0])->CntDown->Enabled()) << w.What << ": the count-down runs";
                     EXPECT_NE(mons[0]->Wallpaper(), nullptr) << w.What << ": a picture of the playlist";
                     EXPECT_EQ(mons[1]->PluginObj()->EffectType(), efMatrix) << w.What;
                     EXPECT_EQ(mons[1]->PluginObj()->Status(), asRunning) << w.What;
                 }
                 // Closed under the panic picture (exit status checked by Run).
                 matrixMonitor = mons[1]->ID();
                 frmVelora->actPanic->trigger();
             });
             // The next start brings the effect back.
             const QString section = IniSection(matrixMonitor);
             ASSERT_FALSE(section.isEmpty()) << qPrintable(IniText());
             EXPECT_TRUE(section.contains(QStringLiteral("LastPlugin=%1").arg(int(efMatrix)))) << qPrintable(section);
         }},
        {"SlideshowPassesAnAnimatedGif", [] {
             MakeIni();
             const QString a = MakePicture(QStringLiteral("a.jpg"), QColor(30, 60, 200));
             const QString b = MakePicture(QStringLiteral("b.jpg"), QColor(40, 170, 60));
             const QString gif = Env("HOME") + QStringLiteral("/pics/anim.gif");
             {
                 QFile f(gif);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write(AnimFiles::FlatGif(QSize(160, 90), {QColor(220, 40, 40), QColor(40, 220, 40)}));
             }
             Run({a}, [&] {
                 // a.jpg, anim.gif, b.jpg; a one-second count-down on every monitor.
                 TPlayList* list = frmPlaylist->PlayList;
                 list->Wallpapers()->AppendFile(gif);
                 list->Wallpapers()->AppendFile(b);
                 list->ListChanged();
                 ASSERT_EQ(list->Count(), 3);
                 list->SetCursorPosition(0);
                 for (TVmMonitorEx* m : VisibleMonitors()) {
                     ASSERT_NE(Still(m), nullptr);
                     Still(m)->CntDown->SetStartValue(1000);
                     Still(m)->CntDown->Restart();
                 }
                 // Two changes on every monitor: the second passes the GIF.
                 const int before = frmVelora->Monitors()->TotalWallChanged;
                 AfterChanges(before, 2 * int(VisibleMonitors().size()), [before] {
                     for (TVmMonitorEx* m : VisibleMonitors()) {
                         EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow) << qPrintable(m->ID());
                         EXPECT_TRUE(Still(m) && Still(m)->CntDown->Enabled()) << qPrintable(m->ID());
                         EXPECT_TRUE(ControlsShown(m)) << qPrintable(m->ID());
                     }
                     EXPECT_GE(frmVelora->Monitors()->TotalWallChanged - before, 2 * VisibleMonitors().size())
                         << "the slideshow went on past the GIF";
                     EXPECT_FALSE(AppData->RamLog->GetAsText().contains(QStringLiteral("changes its effect to the Animated GIF")));
                     Close();
                 });
             }, false);
             // The next start is a slideshow again.
             const QString text = IniText();
             ASSERT_FALSE(text.isEmpty());
             EXPECT_FALSE(text.contains(QStringLiteral("LastPlugin=%1").arg(int(efAnimGif)))) << qPrintable(text);
         }},
        {"ChosenGifStaysInClone", [] {
             InstallMonitorTiles();
             InstallEffectEditors();
             MakeIni();
             const QString a = MakePicture(QStringLiteral("a.jpg"), QColor(30, 60, 200));
             const QString b = MakePicture(QStringLiteral("b.jpg"), QColor(40, 170, 60));
             const QString c = MakePicture(QStringLiteral("c.jpg"), QColor(170, 60, 40));
             const QString gif = Env("HOME") + QStringLiteral("/pics/anim.gif");
             {
                 QFile f(gif);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write(AnimFiles::FlatGif(QSize(160, 90), {QColor(220, 40, 40), QColor(40, 220, 40)}));
             }
             QString gifMonitor;
             Run({a}, [&] {
                 // A check that fails closes the program at once.
                 struct Close {
                     bool Armed = true;
                     ~Close()
                     {
                         if (Armed) {
                             ForceClose = true;
                             frmVelora->close();
                         }
                     }
                 } close;
                 ASSERT_EQ(frmVelora->Monitors()->SpanStyle(), ssClone);
                 TPlayList* list = frmPlaylist->PlayList;
                 list->Wallpapers()->AppendFile(gif);
                 list->Wallpapers()->AppendFile(b);
                 list->Wallpapers()->AppendFile(c);
                 list->ListChanged();
                 ASSERT_EQ(list->Count(), 4);
                 const QList<TVmMonitorEx*> mons = VisibleMonitors();
                 ASSERT_GE(mons.size(), 2);
                 gifMonitor = mons[0]->ID();
                 // The user selects the GIF and chooses the GIF effect in the first tile.
                 list->SetCursorPosition(list->Wallpapers()->FindFile(gif));
                 auto* tile = dynamic_cast<TMonitorVis*>(mons[0]->VisMonitor());
                 ASSERT_TRUE(tile && tile->btnEffects);
                 tile->btnEffects->click();
                 TfrmWallType* chooser = nullptr;
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* f = qobject_cast<TfrmWallType*>(w); f && f->isVisible()) chooser = f;
                 ASSERT_NE(chooser, nullptr);
                 ASSERT_NE(chooser->RowOf(efAnimGif), nullptr);
                 chooser->RowOf(efAnimGif)->Radio->click();
                 chooser->btnOK->click();
                 // A one-second count-down on the other monitors.
                 for (TVmMonitorEx* m : mons.mid(1)) {
                     ASSERT_NE(Still(m), nullptr) << qPrintable(m->ID());
                     Still(m)->CntDown->SetStartValue(1000);
                     Still(m)->CntDown->Restart();
                 }
                 const auto playsGif = [gif](TVmMonitorEx* m, const char* When) {
                     auto* p = m->PluginObj();
                     ASSERT_NE(p, nullptr) << When;
                     EXPECT_EQ(p->EffectType(), efAnimGif) << When << ": " << qPrintable(p->Name());
                     EXPECT_EQ(p->Status(), asRunning) << When;
                     EXPECT_TRUE(p->Wallpaper && p->Wallpaper->FilePath() == gif) << When;
                 };
                 const auto othersGoOn = [mons](int Before, const char* When) {
                     for (TVmMonitorEx* m : mons.mid(1)) {
                         EXPECT_EQ(m->PluginObj()->EffectType(), efSlideShow) << When << ", " << qPrintable(m->ID());
                         EXPECT_TRUE(Still(m) && Still(m)->CntDown->Enabled()) << When << ", " << qPrintable(m->ID());
                     }
                     EXPECT_GE(frmVelora->Monitors()->TotalWallChanged - Before, 2 * (mons.size() - 1))
                         << When << ": the other monitors' slideshow went on";
                 };
                 ASSERT_NO_FATAL_FAILURE(playsGif(mons[0], "chosen"));
                 close.Armed = false;
                 // Two rounds of the other monitors' count-downs.
                 const int rounds = 2 * int(mons.size() - 1);
                 const auto afterRounds = [rounds](int Before, std::function<void()> Then) {
                     AfterChanges(Before, rounds, std::move(Then));
                 };
                 const int before = frmVelora->Monitors()->TotalWallChanged;
                 afterRounds(before, [=] {
                     playsGif(mons[0], "after the count-downs");
                     othersGoOn(before, "after the count-downs");
                     // Panic and back: still the user's choice.
                     frmVelora->actPanic->trigger();
                     frmVelora->actPanic->trigger();
                     playsGif(mons[0], "back from the panic picture");
                     const int again = frmVelora->Monitors()->TotalWallChanged;
                     afterRounds(again, [=] {
                         playsGif(mons[0], "count-downs after the panic picture");
                         othersGoOn(again, "count-downs after the panic picture");
                         Close();
                     });
                 });
             }, false);
             // The choice is the monitor's last effect.
             const QString section = IniSection(gifMonitor);
             ASSERT_FALSE(section.isEmpty()) << qPrintable(IniText());
             EXPECT_TRUE(section.contains(QStringLiteral("LastPlugin=%1").arg(int(efAnimGif)))) << qPrintable(section);
         }},
        {"VideoOnTheCommandLine", [] {
             MakeIni();
             ForceNullAudioSink(true);
             Run({Clip()}, [] {
                 ExpectPlays(Clip(), "at the start");
                 EXPECT_FALSE(AppData->RamLog->GetAsText().contains(QStringLiteral("Invalid file in command line!")));
             });
         }},
        {"VideoHandedOver", [] {
             MakeIni();
             ForceNullAudioSink(true);
             Run({MakePicture(QStringLiteral("a.jpg"), QColor(30, 60, 200))}, [] {
                 // What a second start's parameter brings.
                 frmVelora->HandOver(Clip());
                 ExpectPlays(Clip(), "handed over while it runs");
             });
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("PanicVideoChild", kChildVar, Scenarios);

class ProgramPanicAndVideo : public ProgramRunTest {
protected:
    ProgramPanicAndVideo() : ProgramRunTest("PanicVideoChild", kChildVar) {}
    // A one-second clip in the child's home, for the child.
    std::map<QString, QString> WithClip()
    {
        const QString clip = FProg.Home() + QStringLiteral("/videos/clip one.mp4");
        QDir().mkpath(QFileInfo(clip).path());
        EXPECT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", clip}));
        return {{QStringLiteral("VELORA_TEST_CLIP"), clip}};
    }
};

}  // namespace

TEST_F(ProgramPanicAndVideo, EveryWayOutOfThePanicPictureBringsBackEffectsCountDownsControlsAndMenus)
{
    ExpectPasses("PanicAndBack");
}

TEST_F(ProgramPanicAndVideo, AnAnimatedGifInThePlaylistLeavesTheSlideshowRunning)
{
    ExpectPasses("SlideshowPassesAnAnimatedGif");
}

TEST_F(ProgramPanicAndVideo, AGifEffectChosenInCloneStyleOutlastsTheOtherMonitorsCountDowns)
{
    ExpectPasses("ChosenGifStaysInClone");
}

TEST_F(ProgramPanicAndVideo, AVideoOnTheCommandLinePlaysOnThePrimaryMonitor) { ExpectPasses("VideoOnTheCommandLine", WithClip()); }

TEST_F(ProgramPanicAndVideo, AVideoHandedOverWhileItRunsPlaysOnThePrimaryMonitor)
{
    ExpectPasses("VideoHandedOver", WithClip());
}
