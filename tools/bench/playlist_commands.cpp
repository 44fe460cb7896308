// The playlist window's commands beside the same work on the grid alone,
// 10,000 real pictures (100 JPEGs of 640x400 under 100 names each), offscreen:
//   adding the folder (the window's AddFolders against TPlayList::AppendFolder)
//   and each sort and reorder (the action against the grid's call), best of
//   three, as a ratio; and the longest time the event loop could not run
//   while the busy panel was not shown (before it appears, after it goes).
//   bench_playlist_commands --shot DIR   pictures of the window with its busy
//   panel, the preset-list and the lock-on-folder dialogs, saved in DIR.
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "FormLockOnFolder.h"
#include "FormPlaylistActions.h"
#include "FormWallpaperList.h"
#include "InternetLabel.h"
#include "Platform/MainThread.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Mru.h"
#include "QuillVcl/Visual/FileListBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "VmPlayList.h"
#include "VmThumbnails.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kItems = 10000;
constexpr int kDistinct = 100;

// Times when the busy panel shows and hides.
class PanelWatch : public QObject {
public:
    QElapsedTimer Clock;
    qint64 Shown = -1, Hidden = -1;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) Shown = Clock.nsecsElapsed();
        if (e->type() == QEvent::Hide) Hidden = Clock.nsecsElapsed();
        return false;
    }
};

struct RWindow {
    QWidget Window;
    TPlayList* Grid;
    TPlaylistActions* Cmd;
    RWindow()
    {
        auto* l = new QVBoxLayout(&Window);
        Grid = new TPlayList(&Window);
        Grid->AutoSave = false;
        Grid->SetShowThumbs(false);
        Cmd = new TPlaylistActions(Grid, &Window);
        l->addWidget(Cmd->ToolStrip);
        l->addWidget(Grid, 1);
        Cmd->SetPanelParent(&Window);
        Window.resize(1280, 800);
        Window.show();
    }
};

// Our queued calls and the posted events (layouts, queued signals), Turns
// times 2 ms apart: never input, timers or deferred deletions, so nothing
// that Shots holds can be freed under it.
void Settle(int Turns = 1)
{
    for (int i = 0; i < Turns; ++i) {
        if (i) usleep(2000);
        RunQueuedCalls();
        QCoreApplication::sendPostedEvents();
    }
}

// Saves what a user sees of the commands' windows into Out.
int Shots(const QString& Out, const QString& Work)
{
    QDir().mkpath(Out);
    const QString pics = Work + QStringLiteral("/Holiday pictures/");
    QDir().mkpath(pics);
    for (int i = 0; i < 12; ++i)
        SaveJpeg(MakePicture(1600, 1000, i + 3), pics + QStringLiteral("IMG_%1.jpg").arg(4100 + i));
    const QString lists = Work + QStringLiteral("/Online images/");
    QDir().mkpath(lists);
    for (const char* name : {"Nature.txt", "Space.txt", "Cities.txt"}) {
        QFile f(lists + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("#*#") + QByteArray(name).chopped(4) + " wallpapers, hand picked\nhttp://127.0.0.1:9/a.jpg\n");
    }
    RWindow win;
    win.Cmd->Host.ShowStatus = [](const QString&) {};
    win.Grid->AppendFolder(pics);
    win.Grid->SetCursorPosition(2);
    Settle(400);
    bool ok = win.Window.grab().save(Out + QStringLiteral("/playlist.png"));
    {
        TPlaylistActions::TBusyPhase busy(*win.Cmd, QStringLiteral("Sorting files. This might take a while"));
        Settle();
        ok = win.Window.grab().save(Out + QStringLiteral("/busy.png")) && ok;
    }
    win.Cmd->PlaylistPopup->popup(win.Grid->mapToGlobal(QPoint(60, 60)));
    Settle();
    ok = win.Cmd->PlaylistPopup->grab().save(Out + QStringLiteral("/popup.png")) && ok;
    win.Cmd->PlaylistPopup->hide();
    auto* list = new TfrmWallpaperList(win.Grid, nullptr, lists);
    list->show();
    list->FileList->setCurrentRow(1);
    Settle();
    ok = list->grab().save(Out + QStringLiteral("/presetlists.png")) && ok;
    delete list;
    // Without an application object: the dialog as ShowEditor fills it.
    auto* lock = new TfrmLockOnFolder;
    lock->lblHowTo->SetLink(QString::fromLatin1(LockOnFolderArticle));
    lock->show();
    lock->edtTrackPath->SetPath(pics);
    lock->MRUFolders->AddItem(pics);
    Settle();
    ok = lock->grab().save(Out + QStringLiteral("/lockonfolder.png")) && ok;
    delete lock;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (argc == 3 && qstrcmp(argv[1], "--shot") == 0) {
        TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
        SetThumbFolder(dir.filePath(QStringLiteral("Thumbs/")));
        return Shots(QString::fromLocal8Bit(argv[2]), dir.path());
    }
    const QString pics = dir.filePath(QStringLiteral("pics/"));
    QDir().mkpath(pics);
    TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
    SetThumbFolder(dir.filePath(QStringLiteral("Thumbs/")));
    std::printf("making %d pictures under %d names...\n", kDistinct, kItems);
    for (int i = 0; i < kDistinct; ++i)
        SaveJpeg(MakePicture(640, 400, i + 1), pics + QStringLiteral("src%1.jpg").arg(i));
    for (int i = 0; i < kItems; ++i)
        link(QFile::encodeName(pics + QStringLiteral("src%1.jpg").arg(i % kDistinct)).constData(),
             QFile::encodeName(pics + QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0'))).constData());
    for (int i = 0; i < kDistinct; ++i) QFile::remove(pics + QStringLiteral("src%1.jpg").arg(i));

    // One list at a time (the default wallpaper is class-wide): the grid
    // alone first, then the window.
    std::printf("\n%-26s %12s %12s %8s\n", "10,000 items", "window ms", "grid ms", "ratio");
    auto row = [](const char* what, double ours, double grid) {
        std::printf("%-26s %12.1f %12.1f %8.3f\n", what, ours, grid, grid > 0 ? ours / grid : 0.0);
    };
    // Best of three; the shuffle before each run is not timed.
    auto best3 = [](auto prepare, auto op) {
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            prepare();
            const double ms = TimeMs([&] { op(); return true; });
            if (best < 0 || ms < best) best = ms;
        }
        return best;
    };
    struct RSort { const char* Name; const char* Action; void (TPlayList::*Op)(); };
    const RSort sorts[] = {
        {"sort by path", "actSortByPath", &TPlayList::SortByPath},
        {"sort by filename", "actSortByName", &TPlayList::SortByFilename},
        {"sort by width", "actSortByWidth", &TPlayList::SortByWidth},
        {"sort by height", "actSortByHeight", &TPlayList::SortByHeight},
        {"sort by rating", "actSortByRating", &TPlayList::SortByRating},
        {"sort by file size", "actSortBySize", &TPlayList::SortBySize},
        {"randomize", "actRandomize", &TPlayList::Randomize},
        {"reverse", "actReverse", &TPlayList::ReverseOrder},
    };
    double gridAdd = -1;
    std::vector<double> gridSort;
    {
        TPlayList alone;
        alone.AutoSave = false;
        alone.SetShowThumbs(false);
        alone.resize(1280, 800);
        alone.show();
        gridAdd = best3([&] { alone.Wallpapers()->Clear(); }, [&] { alone.AppendFolder(pics); });
        for (const RSort& s : sorts)
            gridSort.push_back(best3([&] { alone.Randomize(); }, [&] { (alone.*s.Op)(); }));
    }
    QCoreApplication::processEvents();

    RWindow win;
    PanelWatch watch;
    win.Cmd->pnlWaitOpperation->installEventFilter(&watch);
    double worstOutside = 0;
    auto timed = [&](const std::function<void()>& op) {
        watch.Clock.start();
        watch.Shown = watch.Hidden = -1;
        op();
        const qint64 end = watch.Clock.nsecsElapsed();
        if (watch.Shown >= 0 && watch.Hidden >= 0)
            worstOutside = std::max({worstOutside, double(watch.Shown) / 1e6, double(end - watch.Hidden) / 1e6});
    };
    const double winAdd = best3([&] { win.Grid->Wallpapers()->Clear(); }, [&] { timed([&] { win.Cmd->AddFolders(pics); }); });
    if (win.Grid->Count() != kItems) std::printf("added %d of %d\n", win.Grid->Count(), kItems);
    row("add folder", winAdd, gridAdd);
    for (size_t k = 0; k < std::size(sorts); ++k) {
        QAction* a = win.Cmd->FindAction(QString::fromLatin1(sorts[k].Action));
        const double ours = best3([&] { win.Grid->Randomize(); }, [&] { timed([&] { a->trigger(); }); });
        row(sorts[k].Name, ours, gridSort[k]);
    }
    std::printf("\nlongest event-loop stall outside the busy panel: %.2f ms\n", worstOutside);
    return 0;
}
