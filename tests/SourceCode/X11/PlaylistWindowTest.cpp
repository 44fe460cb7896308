// The playlist window inside the running program: floating and attaching,
// the drag-and-drop hint counter and the recent playlists across restarts.
// Each case runs the program in a process of its own against the shared
// test X server, with the dialogs scripted.
#include "EffectClasses.h"
#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "MainForm.h"
#include "VmPlayList.h"
#include "uInitialization.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Common/Mru.h"
#include "QuillVcl/Visual/AppData.h"
#include "ProgramRun.h"
#include "support/ChildProcess.h"
#include "support/RecordingDialogs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The registration below and the fixture constructor both use this variable name, so a child
// process and the test that starts it agree on which scenario to run.
constexpr const char* kChildVar = "VELORA_PLAYLIST_WINDOW_CHILD";

using namespace ProgramRun;

// The checks after each Run read this file back to see what the program left in it.
QString IniPath() { return AppDataDir() + QStringLiteral("Velora Wallpaper.ini"); }

// A later run; Text goes into the INI file, which a restart keeps.
void MakeLaterRunIni(const QByteArray& Text = QByteArray())
{
    // The INI is written only when it is missing, so a later scenario in the same home keeps the
    // file from an earlier one and its Text is ignored.
    if (!QFile::exists(IniPath())) MakeIni(Text);
}

// Makes p0.jpg to p2.jpg, each 640x360, under $HOME/pics and returns the folder with a trailing
// slash, so callers can append a file name directly.
QString PictureFolder()
{
    const QString dir = Env("HOME") + QStringLiteral("/pics/");
    QDir().mkpath(dir);
    for (int i = 0; i < 3; ++i) {
        const QString p = dir + QStringLiteral("p%1.jpg").arg(i);
        // Existing pictures are kept, so a second run finds the same files it saw before.
        if (QFile::exists(p)) continue;
        QImage img(640, 360, QImage::Format_RGB32);
        // The red channel steps 0, 40, 80, so each of the three pictures has a different colour.
        img.fill(QColor(40 * i, 90, 160));
        img.save(p, "JPG");
    }
    return dir;
}

// Counts every message box recorded so far whose text holds the drag-and-drop phrase, not just the
// latest one.
int HintBoxes()
{
    int n = 0;
    for (const auto& b : RecordingDialogs::Instance().Boxes)
        n += b.Text.contains(QStringLiteral("drag and drop images/folders")) ? 1 : 0;
    return n;
}

const ChildScenarioMap& Scenarios()
{
    // Built once on the first call; each key is the name that ExpectPasses gives to a child
    // process.
    static const ChildScenarioMap s = {
        {"FloatHidden", [] {
             // actAttach=0 starts the playlist floating, and PlstWasVisible=0 keeps it hidden at
             // startup.
             MakeLaterRunIni("[frmPlaylist]\nactAttach=0\n[Playlist extra settings]\nPlstWasVisible=0\n");
             // Answers the first startup question with no, as in HintAndRecentFirst, so no dialog
             // blocks the run.
             RecordingDialogs::Instance().Answers.push_back(IDNO);
             Run({}, [] {
                 EXPECT_FALSE(frmPlaylist->actAttach->isChecked());
                 EXPECT_EQ(frmPlaylist->Container->window(), frmPlaylist) << "floating";
                 EXPECT_FALSE(frmPlaylist->isVisible()) << "hidden until shown from the main window";
                 // Attaching moves the container into the main window and hides this one.
                 frmPlaylist->actAttach->trigger();
                 EXPECT_TRUE(frmPlaylist->actAttach->isChecked());
                 EXPECT_EQ(frmPlaylist->Container->window(), frmVelora);
                 EXPECT_FALSE(frmPlaylist->isVisible());
             });
         }},
        {"AttachWhileInitializing", [] {
             MakeLaterRunIni();
             RecordingDialogs::Instance().Answers.push_back(IDNO);
             Run({}, [] {
                 frmPlaylist->DetachPlaylist(true, true);
                 QApplication::processEvents();
                 ASSERT_TRUE(frmPlaylist->isVisible());
                 const int height = frmVelora->height();
                 // Initializing is true only around the attach call; the height taken before
                 // detaching must still hold after the events are processed.
                 Initializing = true;
                 frmPlaylist->DetachPlaylist(false, true);
                 Initializing = false;
                 QApplication::processEvents();
                 EXPECT_EQ(frmVelora->height(), height) << "not grown while initializing";
                 EXPECT_EQ(frmPlaylist->Container->window(), frmVelora);
             });
         }},
        {"DetachLow", [] {
             MakeLaterRunIni();
             RecordingDialogs::Instance().Answers.push_back(IDNO);
             Run({}, [] {
                 // availableGeometry leaves out panels; placing the main window 500 px above the
                 // bottom leaves little room below it.
                 const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
                 // The main window low on its monitor: the playlist window
                 // goes below it, as far as the monitor lets it.
                 frmVelora->move(area.left() + 100, area.bottom() - 500);
                 frmPlaylist->DetachPlaylist(true, true);
                 ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPlaylist, kEventLimitMs));
                 // The frame is asked from a separate X client, so it is where the server placed
                 // the window, not what Qt believes.
                 const QRect frame = XClient().Geometry(frmPlaylist->winId());
                 EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                   << frame.height();
                 EXPECT_EQ(frame.left(), frmVelora->x());
             });
         }},
        {"HintAndRecentFirst", [] {
             MakeLaterRunIni();
             auto& dlg = RecordingDialogs::Instance();
             dlg.Answers.push_back(IDNO);  // not the Pictures folder
             const QString pics = PictureFolder();
             Run({}, [&] {
                 dlg.FileAnswers.push_back({pics + QStringLiteral("p0.jpg")});
                 frmPlaylist->Commands->actAddFile->trigger();
                 dlg.FileAnswers.push_back({pics});
                 frmPlaylist->Commands->actAddFolder->trigger();
                 // One hint box for adding the file and one for adding the folder: 2.
                 EXPECT_EQ(HintBoxes(), 2);
                 const QString saved = Env("HOME") + QStringLiteral("/Saved.Velora");
                 dlg.FileAnswers.push_back({saved});
                 frmPlaylist->Commands->actSaveAs->trigger();
                 // Save As makes the saved playlist the only recent entry.
                 EXPECT_EQ(frmVelora->MruPlaylists->RecentFiles, QStringList({saved}));
             });
             TMemIniFile ini(IniPath());
             // The hint counter stored on exit matches the two boxes shown.
             EXPECT_EQ(ini.ReadInteger(QStringLiteral("Playlist extra settings"), QStringLiteral("ShowHintDragDrop"), -1), 2);
             EXPECT_EQ(ini.ReadString(QStringLiteral("MRU List"), QStringLiteral("1"), QString()),
                       Env("HOME") + QStringLiteral("/Saved.Velora"));
         }},
        {"HintAndRecentSecond", [] {
             // No INI is made here: the one written by HintAndRecentFirst is reused, which makes
             // this a restart.
             auto& dlg = RecordingDialogs::Instance();
             const QString pics = PictureFolder();
             Run({}, [&] {
                 ASSERT_EQ(frmVelora->MruPlaylists->EntryActions().size(), 1) << "the recent playlist is back";
                 EXPECT_EQ(frmPlaylist->PlayList->FileName(), Env("HOME") + QStringLiteral("/Saved.Velora"));
                 dlg.FileAnswers.push_back({pics + QStringLiteral("p1.jpg")});
                 frmPlaylist->Commands->actAddFile->trigger();
                 // The counter starts from 2; this add raises it to 3 but shows no box.
                 EXPECT_EQ(HintBoxes(), 0) << "the count went on from the first run";
                 // A recent playlist deleted meanwhile is forgotten at the end.
                 QFile::remove(Env("HOME") + QStringLiteral("/Saved.Velora"));
                 // With AutoSave off, the deleted playlist is not written back on exit, so it
                 // stays missing when the recent list is saved.
                 frmPlaylist->PlayList->AutoSave = false;
             });
             TMemIniFile ini(IniPath());
             EXPECT_EQ(ini.ReadInteger(QStringLiteral("Playlist extra settings"), QStringLiteral("ShowHintDragDrop"), -1), 3);
             // The default "x" makes a missing key fail the check; the first slot must be present
             // and empty.
             EXPECT_EQ(ini.ReadString(QStringLiteral("MRU List"), QStringLiteral("1"), QStringLiteral("x")), QString());
         }},
    };
    return s;
}

// The bool constant makes registration happen during static initialisation, before any test runs.
const bool kRegistered = RegisterChildScenarios("PlaylistWindowChild", kChildVar, Scenarios);

class PlaylistWindow : public ProgramRunTest {
protected:
    PlaylistWindow() : ProgramRunTest("PlaylistWindowChild", kChildVar) {}
};

}  // namespace

TEST_F(PlaylistWindow, FloatingWithPlstWasVisibleFalseStaysHidden) { ExpectPasses("FloatHidden"); }
TEST_F(PlaylistWindow, AttachingWhileInitializingDoesNotGrowTheMainWindow) { ExpectPasses("AttachWhileInitializing"); }
TEST_F(PlaylistWindow, DetachedBelowALowMainWindowStaysOnTheMonitor) { ExpectPasses("DetachLow"); }

// Both scenarios run in this order within one test, because the second relies on the INI and saved
// playlist that the first leaves in the home folder.
TEST_F(PlaylistWindow, DragDropHintCountAndRecentPlaylistsSurviveARestart)
{
    ExpectPasses("HintAndRecentFirst");
    ExpectPasses("HintAndRecentSecond");
}
