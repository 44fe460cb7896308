// The crawl benchmark's site (500 pages, 2,000 pictures of 20-300 KB) crawled
// by the Sitesweep engine alone and from Sitesweep's window (offscreen, its
// progress events updating the lists, counts, status bar and preview), at
// ServerDelay 0: the window's share of the time. Run with --compare.
#include "BenchCompare.h"

#include "BrixTPU.h"
#include "FormStrip.h"
#include "QuietSiteLog.h"
#include "cSiteStripper.h"
#include "support/LocalHttpServer.h"
#include "support/TempUserDirs.h"
#include "support/TestSite.h"

#include "Platform/Dialogs.h"
#include "Platform/Shell.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Visual/Memo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Opens nothing.
class NoShell final : public IShellService {
public:
    // Every call answers without doing anything: empty results, ShowInFolder reporting success and
    // MoveToTrash failure.
    ShellResult StartProgram(const QString&, const QStringList&, const QString&) override { return {}; }
    ShellResult OpenWithDesktop(const QString&) override { return {}; }
    bool ShowInFolder(const QString&) override { return true; }
    bool MoveToTrash(const QString&) override { return false; }
    QStringList DisplaySettingsCommand() override { return {}; }
};

// Answers every box with its default and every file dialog with a path.
class SilentDialogs final : public IDialogService {
public:
    // The path every file dialog returns; set before the window is made.
    QString Project;
    // Every message box is answered IDOK.
    int MessageBox(const MessageBoxRequest&) override { return IDOK; }
    QStringList FileDialog(const FileDialogRequest&) override { return {Project}; }
};

// Runs the event loop, sleeping until events arrive, for as long as Busy holds; returns at once if
// it is already false, and never if it stays true.
void WaitIdle(const std::function<bool()>& Busy)
{
    while (Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

void Compare()
{
    TempUserDirs dirs;
    LocalHttpServer srv;
    TestSite site(srv);
    site.BuildGenerated(500, 2000, 20, 300, 1);
    // The window's internet test is pointed at this local answer below, so it needs no outside
    // network.
    srv.SetHtml(QStringLiteral("/ping"), "pong");
    const QString start = site.Url(QStringLiteral("/p0.html"));

    // The engine runs first in its own scope, so its crawl is gone before the window starts one.
    double engineMs = 0;
    int enginePictures = 0;
    {
        QuietCrawl crawl;
        TSiteStripper& e = crawl.E;
        QElapsedTimer t;
        t.start();
        e.Start(start);
        WaitIdle([&] { return e.Busy(); });
        engineMs = double(t.nsecsElapsed()) / 1e6;
        enginePictures = e.TotalDown;
    }

    AppData = TAppDataCore::Create(QStringLiteral("Sitesweep"), QString(), false);
    NoShell shell;
    // Both services are installed before the window is made and cleared only after its scope ends,
    // since they point at these stack objects.
    SetShellService(&shell);
    SilentDialogs dialogs;
    dialogs.Project = dirs.Home() + QStringLiteral("/Projects/Site.SWP");
    SetDialogService(&dialogs);
    double windowMs = 0;
    int windowPictures = 0;
    {
        TfrmDownloader w;
        // Written before waiting for the window to finish initializing.
        Brix::IniFile::WriteString(QStringLiteral("InternetTestURL"), srv.Url(QStringLiteral("/ping")));
        WaitIdle([&] { return w.Initializing(); });
        // ServerDelay 0, as the engine-alone crawl uses.
        w.spnServerDelay->setValue(0);
        w.mmoUrls->SetText(start);
        QElapsedTimer t;
        t.start();
        w.actStartExecute();
        // The crawl counts as done once the window's loop has exited.
        WaitIdle([&] { return !w.LoopExited(); });
        windowMs = double(t.nsecsElapsed()) / 1e6;
        // The picture count beside the engine's shows whether both crawls did the same work.
        windowPictures = w.Engine()->TotalDown;
        w.close();
    }
    SetDialogService(nullptr);
    SetShellService(nullptr);
    std::printf("engine alone: %.0f ms, %d pictures\n", engineMs, enginePictures);
    std::printf("from the window: %.0f ms, %d pictures\n", windowMs, windowPictures);
    // Above 1 is the window's cost: 2200 ms beside 2000 ms gives 1.100, at the goal.
    std::printf("window / engine: ratio %.3f (goal <= 1.10)\n", windowMs / engineMs);
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare, true); }
