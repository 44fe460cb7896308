// 10,000 picture files dropped onto the main window (a text/uri-list in
// real drag-enter and drop events) beside the playlist's AddFiles of the
// same list, in the whole program on a private Xvfb with a temporary home.
// Prints both times and the drop's extra time in percent (goal: under 10 %).
#include "EffectClasses.h"
#include "FormPlaylist.h"
#include "FormSettings.h"
#include "FormSettingsPlst.h"
#include "MainForm.h"
#include "VmPlayList.h"
#include "uInitialization.h"
#include "Platform/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "support/TempUserDirs.h"
#include "support/TestXServer.h"
#include "BenchCompare.h"
#include "BenchPictures.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
constexpr int kRuns = 6;

class PrintedBoxes : public IDialogService {
public:
    int MessageBox(const MessageBoxRequest& req) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(req.Text));
        return IDOK;
    }
    QStringList FileDialog(const FileDialogRequest&) override { return {}; }
};

// The program's System folder beside this benchmark, as an installation has it.
void CopySystemFolder()
{
    const QString from = QStringLiteral(VELORA_SYSTEM_DIR);
    const QString to = QCoreApplication::applicationDirPath() + QStringLiteral("/System");
    for (const QString& sub : {QString(), QStringLiteral("/Wallpapers")}) {
        QDir().mkpath(to + sub);
        for (const QString& f : QDir(from + sub).entryList(QDir::Files))
            if (!QFile::exists(to + sub + QLatin1Char('/') + f))
                QFile::copy(from + sub + QLatin1Char('/') + f, to + sub + QLatin1Char('/') + f);
    }
}

// kFiles distinct names of one JPEG photograph (hard links: real sizes, little disk).
QStringList MakePictures(const QString& Folder)
{
    QDir().mkpath(Folder);
    const QString first = BenchPhoto(Folder + QStringLiteral("/picture 00000.jpg"), 0, QSize(640, 360));
    SayBenchPhoto(QStringLiteral("picture 00000.jpg ") + BenchPhotoText(0, QSize(640, 360), TBenchFormat::Jpeg));
    QStringList out{first};
    for (int i = 1; i < kFiles; ++i) {
        const QString name = Folder + QStringLiteral("/picture %1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0)
            QFile::copy(first, name);
        out.append(name);
    }
    return out;
}

void DropOnMainWindow(const QStringList& Files)
{
    QMimeData data;
    QList<QUrl> urls;
    urls.reserve(Files.size());
    for (const QString& f : Files) urls.append(QUrl::fromLocalFile(f));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frmVelora, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frmVelora, &drop);
    // The window queues the drop's work to itself (the source hears first
    // that the drop is over): run that call alone, not the event loop.
    QCoreApplication::sendPostedEvents(frmVelora, QEvent::MetaCall);
}

int Count() { return frmPlaylist->PlayList->Wallpapers()->Count(); }

void RunComparison(const QStringList& Files, int& Status)
{
    std::vector<double> add, drop;
    // The playlist's count after a side that fell short (-1: none did).
    int addShort = -1, dropShort = -1;
    auto timeAdd = [&] {
        frmPlaylist->PlayList->Wallpapers()->Clear();
        add.push_back(TimeMs([&] {
            frmPlaylist->AddFiles(Files);
            return Count() == kFiles;
        }));
        if (add.back() < 0) addShort = Count();
    };
    auto timeDrop = [&] {
        frmPlaylist->PlayList->Wallpapers()->Clear();
        drop.push_back(TimeMs([&] {
            DropOnMainWindow(Files);
            return Count() == kFiles;
        }));
        if (drop.back() < 0) dropShort = Count();
    };
    // The first add of a run is far slower than the later ones (caches
    // filling): a warm-up outside both sides' figures.
    frmPlaylist->PlayList->Wallpapers()->Clear();
    const double warm = TimeMs([&] {
        frmPlaylist->AddFiles(Files);
        return Count() == kFiles;
    });
    std::printf("  warm-up AddFiles: %.1f ms\n", warm);
    // Alternating which goes first, so neither side gets the warmer caches.
    for (int r = 0; r < kRuns; ++r) {
        if (r % 2) {
            timeDrop();
            timeAdd();
        } else {
            timeAdd();
            timeDrop();
        }
    }
    for (size_t i = 0; i < add.size(); ++i) std::printf("  run %zu: AddFiles %.1f ms, drop %.1f ms\n", i + 1, add[i], drop[i]);
    if (addShort >= 0 || dropShort >= 0) {
        if (addShort >= 0) std::fprintf(stderr, "AddFiles did not add all %d files (playlist: %d)\n", kFiles, addShort);
        if (dropShort >= 0) std::fprintf(stderr, "the drop did not add all %d files (playlist: %d)\n", kFiles, dropShort);
        Status = 1;
        return;
    }
    const double a = Median(add), d = Median(drop);
    std::printf("%d files, median of %d runs\n", kFiles, kRuns);
    std::printf("  AddFiles on the playlist : %9.1f ms\n", a);
    std::printf("  drop on the main window  : %9.1f ms\n", d);
    std::printf("  drop vs AddFiles         : %+8.1f %% (goal: under +10 %%)\n", (d / a - 1) * 100);
    Status = d < a * 1.10 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    TempUserDirs dirs;
    TestXServer server;
    if (const QString err = server.Start(); !err.isEmpty()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
        return 1;
    }
    setenv("DISPLAY", server.DisplayName().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    QApplication app(argc, argv);
    PrintedBoxes boxes;
    SetDialogService(&boxes);
    CopySystemFolder();

    // A later run with the global hot keys off: the X server is private, the settings are not.
    const QString dataDir = dirs.DataHome() + QStringLiteral("/Velora Wallpaper/");
    QDir().mkpath(dataDir);
    QFile ini(dataDir + QStringLiteral("Velora Wallpaper.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[AppData Settings]\n[frmSettings]\nchkHotNextW=0\nchkHotHideIco=0\nchkHotTskBr=0\nchkHotPanic=0\n"
                  "chkHotRestore=0\n");
    ini.close();
    const QStringList files = MakePictures(dirs.Home() + QStringLiteral("/pics"));

    RegisterEffectClasses();
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();

    int status = 1;
    bool ran = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The start-up is over once its last step logged its summary.
        if (ran || !frmVelora || Initializing || !AppData ||
            !AppData->RamLog->GetAsText().contains(QStringLiteral(" * Total wallpapers changed: ")))
            return;
        ran = true;
        poll.stop();
        QTimer::singleShot(300, [&] {
            RunComparison(files, status);
            ForceClose = true;
            if (frmVelora) frmVelora->close();
        });
    });
    poll.start();
    QTimer::singleShot(600000, [] {
        std::fprintf(stderr, "still running after 10 minutes\n");
        ForceClose = true;
        if (frmVelora) frmVelora->close();
    });
    StartProgram({});
    SetDialogService(nullptr);
    if (!ran) std::fprintf(stderr, "the program did not finish its start-up\n");
    return status;
}
