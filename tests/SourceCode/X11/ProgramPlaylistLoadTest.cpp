// Playlists loaded while the program runs: a damaged file handed over or
// opened leaves the current playlist, its file and its slideshows alone and
// the user is told; a good one keeps every monitor's plug-in running. Each
// case runs the whole program in a child process of its own.
#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "VmLockOnFolder.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "ProgramProcess.h"
#include "ProgramRun.h"
#include "TestAppData.h"
#include "VmPlayList.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Visual/CountDown.h"
#include "support/ChildProcess.h"
#include "support/RecordingDialogs.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QSplitter>
#include <gtest/gtest.h>

namespace {

// Names the environment variable that marks a process as the child running one scenario. The same
// name goes to RegisterChildScenarios and to the fixture's base, so the side that starts the child
// and the side that picks the scenario agree.
constexpr const char* kChildVar = "VELORA_PLAYLIST_LOAD_CHILD";
// Four rounds of a 0.7 s count-down past a video that fails on its player's
// thread: 3 s on a quiet machine, waited for far longer; the scenario's
// limit adds them to the start's.
constexpr int kRoundsMs = 90000;
// The child's limit for the locked-video case: the usual scenario limit plus kRoundsMs. The parent
// passes the same sum at 787, so neither side gives up before the other.
constexpr int kLockedVideoLimitMs = ProgramRun::kScenarioLimitMs + kRoundsMs;

using ProgramRun::Env;
using ProgramRun::VisibleMonitors;

// Gives an empty array when the file cannot be opened, so a missing file compares as empty rather
// than failing here.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so a shorter damaged playlist leaves no tail of the previous one. A failed open
// records a fatal failure that returns from this helper only; the caller goes on.
void WriteAll(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(Path);
    f.write(Bytes);
}

// Playlists A (three pictures) and B (two others) in the child's home,
// made by the parent before the program runs (a playlist needs the
// application object the program makes itself).
struct RLists {
    // Full paths of the two playlist files.
    QString A, B;
    // Pictures in playlist order: A holds p0 to p2, B holds p3 and p4.
    QStringList APics, BPics;
};

// One colour per picture index: p2 is darkMagenta, which the unreadable-picture case looks for at
// the centre of each viewport.
const QColor kColors[] = {Qt::darkCyan, Qt::darkYellow, Qt::darkMagenta, Qt::darkGreen, Qt::darkBlue};

// Builds the paths from the home alone, so parent and child compute the same names. With i from 0
// to 4, i < 3 sends p0, p1 and p2 to A and p3, p4 to B.
RLists ListPaths(const QString& Home)
{
    RLists r;
    for (int i = 0; i < 5; ++i) (i < 3 ? r.APics : r.BPics).append(Home + QStringLiteral("/pics/p%1.jpg").arg(i));
    r.A = Home + QStringLiteral("/lists/A.Velora");
    r.B = Home + QStringLiteral("/lists/B.Velora");
    return r;
}

// Child side: the paths match the files the parent made only when the child's HOME is the home the
// parent passed to MakeListFiles.
RLists MakeLists()
{
    return ListPaths(Env("HOME"));
}

// Parent side, run once per test before the child starts. Picture i gets kColors[i]; B's pictures
// take index i - 3, so p3 is B's first picture.
void MakeListFiles(const QString& Home)
{
    TestAppData();
    // Set only while the pictures and playlists are made, and cleared at 504 so nothing later sees
    // this folder.
    TWallpaperBase::DownloadFolder = Home + QStringLiteral("/dl/");
    const RLists r = ListPaths(Home);
    for (int i = 0; i < 5; ++i) ProgramProcess::MakePicture(i < 3 ? r.APics[i] : r.BPics[i - 3], kColors[i]);
    ProgramProcess::MakePlaylist(r.A, r.APics);
    ProgramProcess::MakePlaylist(r.B, r.BPics);
    TWallpaperBase::DownloadFolder.clear();
}

// The effect each visible monitor runs, with its count-down started.
QList<int> StartSlideshows()
{
    // A monitor without a plug-in fails the expectation and is left out, so the list can be
    // shorter than the monitors. SlideshowsDiffer then reports the monitor count.
    QList<int> kinds;
    for (TVmMonitorEx* m : VisibleMonitors()) {
        TPluginBase* p = m->PluginObj();
        EXPECT_NE(p, nullptr);
        if (!p) continue;
        // Only static plug-ins have a count-down to start; the others still record their effect
        // below.
        if (auto* st = dynamic_cast<TPluginBaseStatic*>(p)) st->StarTQuillCountDown();
        kinds.append(int(p->EffectType()));
    }
    return kinds;
}

// True when each visible monitor runs the effect of Kinds with its count-down on.
QString SlideshowsDiffer(const QList<int>& Kinds)
{
    // Gives an empty string when every visible monitor matches, otherwise the first difference
    // found. Monitors are compared by position, in the order VisibleMonitors returns them.
    const QList<TVmMonitorEx*> mons = VisibleMonitors();
    if (mons.size() != Kinds.size()) return QStringLiteral("monitor count");
    for (int i = 0; i < mons.size(); ++i) {
        TPluginBase* p = mons[i]->PluginObj();
        if (!p || int(p->EffectType()) != Kinds[i]) return QStringLiteral("monitor %1 runs another effect").arg(i);
        auto* st = dynamic_cast<TPluginBaseStatic*>(p);
        // Only static plug-ins are checked for a running count-down; other plug-ins pass on their
        // effect type alone.
        if (st && (!st->CntDown || !st->CntDown->Enabled())) return QStringLiteral("monitor %1's count-down stopped").arg(i);
    }
    return QString();
}

QStringList GridFiles()
{
    // Paths in grid order, so an equality check against APics also checks the order of the items.
    QStringList out;
    TPlayList* grid = frmPlaylist->PlayList;
    for (int i = 0; i < grid->Count(); ++i) out.append(grid->Wallpapers()->Items(i)->FilePath());
    return out;
}

const ChildScenarioMap& Scenarios()
{
    // Built once, on the first call, and handed to RegisterChildScenarios by reference.
    static const ChildScenarioMap s = {
        {"DamagedPlaylists", [] {
             ProgramRun::MakeIni();
             const RLists lists = MakeLists();
             const QByteArray good = ReadAll(lists.B);
             // The damage rows write up to 150 bytes from the end and zero everything after byte
             // 40, so the file must be longer than these offsets.
             ASSERT_GT(good.size(), 200);
             ProgramRun::Run({lists.A}, [&] {
                 ASSERT_EQ(GridFiles(), lists.APics);
                 const QList<int> kinds = StartSlideshows();
                 ASSERT_FALSE(kinds.isEmpty());
                 // Saved first so that aBytes is what Save writes for A, the same output the
                 // comparison at 580 makes after each row.
                 frmPlaylist->PlayList->Save();
                 const QByteArray aBytes = ReadAll(lists.A);
                 struct Row {
                     const char* Why;
                     std::function<QByteArray()> Damage;
                     bool HandOver;  // from a second instance, else opened
                 } rows[] = {
                     {"last byte changed, handed over", [&] { QByteArray b = good; b[b.size() - 1] = char(b.back() ^ 0x5A); return b; }, true},
                     {"last byte changed, opened", [&] { QByteArray b = good; b[b.size() - 1] = char(b.back() ^ 0x5A); return b; }, false},
                     {"second item's record damaged", [&] { QByteArray b = good; b[b.size() - 100] = char(b[b.size() - 100] ^ 0x33); b[b.size() - 150] = 'X'; return b; }, true},
                     {"body cut after the first item", [&] { return good.left(good.size() * 2 / 3); }, true},
                     {"body zeroed after the header", [&] { QByteArray b = good; for (int i = 40; i < b.size(); ++i) b[i] = 0; return b; }, true},
                 };
                 // Every row overwrites the same damaged.Velora, so each load sees only that row's
                 // damage.
                 for (const Row& r : rows) {
                     const QString bad = Env("HOME") + QStringLiteral("/lists/damaged.Velora");
                     WriteAll(bad, r.Damage());
                     // Cleared so the message check at 574 sees only the box raised by this row.
                     RecordingDialogs::Instance().Boxes.clear();
                     // A hand-over returns no result to check, so only the message and the
                     // unchanged state below tell whether it was refused.
                     if (r.HandOver) frmVelora->HandOver(bad);
                     else EXPECT_FALSE(frmPlaylist->LoadPlaylist(bad)) << r.Why;
                     ASSERT_FALSE(RecordingDialogs::Instance().Boxes.isEmpty()) << r.Why << ": the user is told";
                     EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.startsWith(QStringLiteral("Cannot load the playlist: ")))
                         << r.Why;
                     EXPECT_EQ(GridFiles(), lists.APics) << r.Why << ": the current playlist stays";
                     EXPECT_EQ(frmPlaylist->PlayList->FileName(), lists.A) << r.Why;
                     frmPlaylist->PlayList->Save();  // what AutoSave would write
                     EXPECT_EQ(ReadAll(lists.A), aBytes) << r.Why << ": A.Velora keeps A's items";
                     EXPECT_EQ(SlideshowsDiffer(kinds), QString()) << r.Why;
                 }
             });
         }},
        {"RunTimeLoad", [] {
             ProgramRun::MakeIni();
             const RLists lists = MakeLists();
             // Read inside the run and used after it ends, when the ini file has been written.
             int visible = 0;
             ProgramRun::Run({lists.A}, [&] {
                 visible = int(VisibleMonitors().size());
                 const QList<int> kinds = StartSlideshows();
                 ASSERT_FALSE(kinds.isEmpty());
                 RecordingDialogs::Instance().Boxes.clear();
                 // A good playlist loads with no message box, which 595 checks.
                 ASSERT_TRUE(frmPlaylist->LoadPlaylist(lists.B));
                 EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
                 EXPECT_EQ(GridFiles(), lists.BPics);
                 EXPECT_EQ(SlideshowsDiffer(kinds), QString()) << "every monitor runs the plug-in it ran before";
                 // The next change takes B's pictures.
                 frmVelora->ApplyNextItem();
                 // Each monitor's wallpaper after the change must be one of B's two pictures; a
                 // monitor without a wallpaper stops the scenario.
                 for (TVmMonitorEx* m : VisibleMonitors()) {
                     ASSERT_NE(m->Wallpaper(), nullptr);
                     EXPECT_TRUE(lists.BPics.contains(m->Wallpaper()->FilePath())) << qPrintable(m->Wallpaper()->FilePath());
                 }
             });
             QFile ini(ProgramRun::AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
             ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
             const QString text = QString::fromUtf8(ini.readAll());
             EXPECT_GE(text.count(QStringLiteral("LastPlugin=")), 2) << qPrintable(text);
             // Counts only lines that are exactly LastPlugin= followed by the null effect. With 4
             // LastPlugin lines and 2 visible monitors, at most 2 of them may be null.
             const int nulls = int(text.split(QLatin1Char('\n')).count(QStringLiteral("LastPlugin=%1").arg(int(efNone))));
             EXPECT_LE(nulls, text.count(QStringLiteral("LastPlugin=")) - visible) << "a visible monitor saved the null plug-in\n"
                                                                                  << qPrintable(text);
         }},
        {"PreviousOnTwoMonitors", [] {
             ProgramRun::MakeIni();
             const RLists lists = MakeLists();
             ProgramRun::Run({lists.A}, [&] {
                 // Two monitors are needed so that previous is checked on more than one of them.
                 ASSERT_GE(VisibleMonitors().size(), 2);
                 frmVelora->ApplyNextItem();
                 QStringList first;
                 // An empty entry for a monitor without a wallpaper keeps the list aligned with
                 // the monitors for the comparison at 626.
                 for (TVmMonitorEx* m : VisibleMonitors()) first.append(m->Wallpaper() ? m->Wallpaper()->FilePath() : QString());
                 frmVelora->ApplyNextItem();
                 // Only monitor 0 is checked, and it must have a wallpaper here, or the call
                 // faults before the assertion.
                 ASSERT_NE(VisibleMonitors()[0]->Wallpaper()->FilePath(), first[0]) << "the second change shows another picture";
                 frmVelora->actPrevWallpExecute();
                 QStringList now;
                 for (TVmMonitorEx* m : VisibleMonitors()) now.append(m->Wallpaper() ? m->Wallpaper()->FilePath() : QString());
                 EXPECT_EQ(now, first) << "previous shows the first picture again on every monitor";
             });
         }},
        {"UnreadablePictureSkipped", [] {
             ProgramRun::MakeIni();
             const RLists lists = MakeLists();
             // A's second picture is cut to a third after the playlist was made.
             const QByteArray whole = ReadAll(lists.APics[1]);
             // The child cuts the file before Run, so the playlist still lists p1, but p1 no
             // longer decodes.
             WriteAll(lists.APics[1], whole.left(whole.size() / 3));
             ProgramRun::Run({lists.A}, [&] {
                 const QList<TVmMonitorEx*> mons = VisibleMonitors();
                 ASSERT_GE(mons.size(), 2);
                 // Starts from the first item, so the next change must meet p1 before p2.
                 frmPlaylist->PlayList->SetCursorPosition(0);
                 frmVelora->actApplyCurWalExecute();
                 ASSERT_TRUE(ProgramRun::WaitStills());
                 for (TVmMonitorEx* m : mons) ASSERT_EQ(m->Wallpaper()->FilePath(), lists.APics[0]);
                 // Baseline for 653: with two monitors one change must add exactly 2, one per
                 // monitor showing p2, and nothing for the failed p1.
                 const int changes = TotalWallpapersChanged();
                 frmVelora->ApplyNextItem();
                 // The pictures decode, the unreadable one fails, the next one decodes.
                 ASSERT_TRUE(ProgramRun::WaitStills());
                 for (TVmMonitorEx* m : mons) {
                     ASSERT_NE(m->Wallpaper(), nullptr);
                     EXPECT_EQ(m->Wallpaper()->FilePath(), lists.APics[2]) << "the unreadable picture is passed over in the same change";
                     const QImage vp = m->ViewportBMP->Image();
                     // The centre pixel, away from any edge, must be p2's colour. A black viewport
                     // means the failed picture was drawn.
                     const QRgb centre = vp.pixel(vp.width() / 2, vp.height() / 2);
                     EXPECT_TRUE(ProgramProcess::Near(centre, Qt::darkMagenta)) << "the third picture on screen, not black: " << std::hex << centre;
                 }
                 EXPECT_EQ(TotalWallpapersChanged(), changes + int(mons.size())) << "only the shown picture counts";
             });
         }},
        {"SplitterRestore", [] {
             // Saved from a taller window: the monitors pane was 649 pixels high.
             ProgramRun::MakeIni("[SpecialSettings]\npnlTop.Height=649\n");
             const RLists lists = MakeLists();
             ProgramRun::Run({lists.A}, [&] {
                 TPlayList* grid = frmPlaylist->PlayList;
                 ASSERT_TRUE(frmVelora->isVisible());
                 EXPECT_GE(grid->height(), grid->DefaultRowHeight()) << "a full row of thumbnails stays visible";
                 EXPECT_TRUE(frmPlaylist->Commands->ToolStrip->isVisible());
                 // The proportions come back in another window size.
                 QSplitter* split = frmVelora->SplitterPlst;
                 const int total = split->height();
                 // Splits the height 40 to 60; a height of 500 gives 200 and 300. The save at 669
                 // stores these proportions.
                 split->setSizes({total * 40 / 100, total - total * 40 / 100});
                 frmVelora->SaveINIFile();
                 // The sizes are then moved far from 40 percent, and the window is made 120 pixels
                 // taller. Only proportions restored by LoadINIFile can bring the share back near
                 // 0.40.
                 split->setSizes({total - grid->DefaultRowHeight() - 60, grid->DefaultRowHeight() + 60});
                 frmVelora->resize(frmVelora->width(), frmVelora->height() + 120);
                 QApplication::processEvents();
                 frmVelora->LoadINIFile();
                 // Hidden and shown again so that the loaded layout is applied before pnlTop is
                 // measured.
                 frmVelora->hide();
                 frmVelora->show();
                 QApplication::processEvents();
                 const double share = double(frmVelora->pnlTop->height()) / split->height();
                 EXPECT_NEAR(share, 0.40, 0.05) << frmVelora->pnlTop->height() << " of " << split->height();
             });
         }},
        {"UnplayableVideoInALockedFolder", [] {
             // A locked folder: a video of random bytes before two pictures.
             const QString locked = Env("HOME") + QStringLiteral("/locked");
             QDir().mkpath(locked);
             {
                 QFile bad(locked + QStringLiteral("/a-bad.mp4"));
                 ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
                 // 64 KiB of bytes computed from their index, the same on every run, written under
                 // an .mp4 name.
                 QByteArray junk(64 * 1024, 0);
                 for (int i = 0; i < junk.size(); ++i) junk[i] = char((i * 2654435761u) >> 13);
                 bad.write(junk);
             }
             ProgramProcess::MakePicture(locked + QStringLiteral("/b1.jpg"), Qt::red);
             ProgramProcess::MakePicture(locked + QStringLiteral("/b2.jpg"), Qt::green);
             // Names the folder as locked in the ini file, so the program starts on that folder
             // with no playlist argument at 695.
             ProgramRun::MakeIni("[Playlist extra settings]\nLockedFolder=" + locked.toUtf8() + "\n");
             ProgramRun::Run({}, [&] {
                 ASSERT_TRUE(frmPlaylist->PlayList->LockObj()->Active());
                 // The locked folder holds three items: the video and the two pictures.
                 ASSERT_EQ(frmPlaylist->PlayList->Count(), 3);
                 const QList<TVmMonitorEx*> mons = VisibleMonitors();
                 ASSERT_FALSE(mons.isEmpty());
                 // A video tried at start fails on its player's thread: the
                 // slideshow comes back once the monitor hears of it.
                 EXPECT_TRUE(WaitUntil([&] {
                     // Waits until every monitor is back on a static plug-in, after the video
                     // tried at start has failed.
                     for (TVmMonitorEx* m : mons)
                         if (!dynamic_cast<TPluginBaseStatic*>(m->PluginObj()))
                             return false;
                     return true;
                 }, 60000));
                 // A short count-down on every monitor.
                 for (TVmMonitorEx* m : mons) {
                     auto* still = dynamic_cast<TPluginBaseStatic*>(m->PluginObj());
                     ASSERT_NE(still, nullptr);
                     // A 700 ms count-down on each monitor makes the rounds fast enough to pass
                     // the video several times within kRoundsMs.
                     still->CntDown->SetStartValue(700);
                     still->CntDown->Start();
                 }
                 // Baseline: the wait below needs at least four changes per monitor, for instance
                 // 8 with two monitors.
                 const int changes = TotalWallpapersChanged();
                 // Three rounds of the count-down pass the video each time.
                 const bool changing = WaitUntil([&] { return TotalWallpapersChanged() >= changes + 4 * int(mons.size()); },
                                                 kRoundsMs);
                 EXPECT_TRUE(changing) << "changes: " << TotalWallpapersChanged() - changes;
                 const QString log = AppData->RamLog->GetAsText();
                 EXPECT_TRUE(log.contains(QStringLiteral("External video player error"))) << "the video was tried";
                 // The player fails on its own thread: the monitor hears of it later and moves on.
                 EXPECT_TRUE(log.contains(QStringLiteral(" cannot play ") + locked + QStringLiteral("/a-bad.mp4; item skipped.")))
                     << "the failure reached the monitor";
                 for (TVmMonitorEx* m : mons) {
                     auto* still = dynamic_cast<TPluginBaseStatic*>(m->PluginObj());
                     ASSERT_NE(still, nullptr) << "the slideshow keeps the monitor";
                     EXPECT_TRUE(still->CntDown->Enabled()) << "the count-down goes on";
                     ASSERT_NE(m->Wallpaper(), nullptr);
                     // The wallpaper left on each monitor is a picture, never the video.
                     EXPECT_FALSE(m->Wallpaper()->FilePath().endsWith(QStringLiteral(".mp4")));
                 }
             }, true, kLockedVideoLimitMs);
         }},
        {"ResumeOnlyWhereLocked", [] {
             // This case writes its own ini file below, unlike the others, which call MakeIni
             // first.
             const RLists lists = MakeLists();
             // The Pictures folder exists and has pictures: it must not become a lock by itself.
             const QString pictures = GetMyPicturesFolder();
             // The Pictures folder must lie inside the test home, so the picture made there stays
             // in that home.
             ASSERT_TRUE(pictures.startsWith(Env("HOME"))) << qPrintable(pictures);
             ProgramProcess::MakePicture(pictures + QStringLiteral("/own.jpg"), Qt::gray);
             const QString locked = Env("HOME") + QStringLiteral("/locked");
             ProgramProcess::MakePicture(locked + QStringLiteral("/l1.jpg"), Qt::red);
             ProgramProcess::MakePicture(locked + QStringLiteral("/l2.jpg"), Qt::green);
             // Set by the parent for each row at 800: "yes" adds LockedFolder to the ini file,
             // anything else leaves only LastPlaylist.
             const bool wasLocked = Env("VELORA_LOCKED") == QStringLiteral("yes");
             QByteArray ini = "[Playlist extra settings]\nLastPlaylist=" + lists.A.toUtf8() + "\n";
             if (wasLocked) ini += "LockedFolder=" + locked.toUtf8() + "\n";
             ProgramRun::MakeIni(ini);
             ProgramRun::Run({}, [&] {
                 TPlayList* grid = frmPlaylist->PlayList;
                 if (wasLocked) {
                     // With a lock, the grid shows the lock's own playlist holding l1 and l2, not
                     // A.
                     EXPECT_EQ(grid->FileName(), LockOnFolderPlaylistFile());
                     EXPECT_TRUE(grid->LockObj()->Active());
                     EXPECT_EQ(grid->Count(), 2);
                 } else {
                     EXPECT_EQ(grid->FileName(), lists.A) << "the last playlist comes back";
                     EXPECT_EQ(GridFiles(), lists.APics);
                     EXPECT_FALSE(grid->LockObj()->Active());
                 }
             });
         }},
    };
    return s;
}

// Initialised at namespace scope, so the registration runs during static initialisation, before
// any test runs.
const bool kRegistered = RegisterChildScenarios("PlaylistLoadChild", kChildVar, Scenarios);

class ProgramPlaylistLoad : public ProgramRunTest {
protected:
    // The same scenario group name and variable as the registration at 764, so the child this
    // fixture starts finds the scenarios.
    ProgramPlaylistLoad() : ProgramRunTest("PlaylistLoadChild", kChildVar) {}
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        // Makes the playlists and pictures in the home the child will use, after the base SetUp
        // has prepared it and before any scenario starts.
        MakeListFiles(FProg.Home());
    }
};

}  // namespace

TEST_F(ProgramPlaylistLoad, ADamagedPlaylistLeavesTheCurrentOneItsFileAndSlideshowsAndIsShown) { ExpectPasses("DamagedPlaylists"); }
TEST_F(ProgramPlaylistLoad, ARunTimeLoadKeepsEveryMonitorsPlugin) { ExpectPasses("RunTimeLoad"); }

TEST_F(ProgramPlaylistLoad, PreviousAfterTwoChangesShowsTheFirstPictureOnEveryMonitor) { ExpectPasses("PreviousOnTwoMonitors"); }

TEST_F(ProgramPlaylistLoad, AnUnreadablePictureIsPassedOverWithinTheChange) { ExpectPasses("UnreadablePictureSkipped"); }

TEST_F(ProgramPlaylistLoad, AnUnplayableVideoInALockedFolderKeepsTheCountDownChanging)
{
    // The longer limit matches the one the child passes to Run at 732.
    ExpectPasses("UnplayableVideoInALockedFolder", {}, kLockedVideoLimitMs);
}

TEST_F(ProgramPlaylistLoad, TheSplitterKeepsARowOfThumbnailsAndItsProportions) { ExpectPasses("SplitterRestore"); }

TEST_F(ProgramPlaylistLoad, TheLockResumesOnlyWhereTheUserLocked)
{
    struct Row {
        const char* Locked;
        const char* Why;
    } rows[] = {{"no", "no folder was locked: the last playlist, not the Pictures folder"},
                {"yes", "a locked folder: the lock resumes there"}};
    // Starts one child per row with VELORA_LOCKED set. Each run gets 60 s beyond the scenario
    // limit, and a failure prints that child's output with the reason.
    for (const Row& r : rows) {
        const ChildRun run = FProg.Run("ResumeOnlyWhereLocked", Env({{QStringLiteral("VELORA_LOCKED"), QString::fromLatin1(r.Locked)}}), {}, {},
                                        ProgramRun::kScenarioLimitMs + 60000);
        EXPECT_TRUE(run.Passed()) << r.Why << "\n" << run.Output.toStdString();
    }
}
