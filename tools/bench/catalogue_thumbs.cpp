// The catalogue wizard browsing ten pages (300 thumbnails) from a local fake
// catalogue: time from the first "Fetch" to the last thumbnail shown, and
// peak RSS, beside curl fetching the same 300 thumbnails in turn with a
// 50 ms pause between them (the wizard's thumbnail pacing). Offscreen, in a
// temporary home. Goal: within 1.5 times curl's time.
#include "FormAlphaCodersWiz.h"
#include "QuillCore/AppData.h"
#include "Wall/AlphaCoders/API.h"
#include "support/LocalHttpServer.h"
#include "support/TempUserDirs.h"
#include "BenchCompare.h"
#include "BenchPictures.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <cstdio>
#include <cstdlib>

namespace {

// Ten pages of thirty make the 300 thumbnails; the API handler below stops its lists at kThumbs.
constexpr int kPages = 10;
constexpr int kPerPage = 30;
constexpr int kThumbs = kPages * kPerPage;

// A photograph as a W x H JPEG (quality 80), the catalogue's thumbnail.
QByteArray PhotoJpeg(int W, int H)
{
    // QBuffer writes the encoded JPEG straight into out, so the returned bytes are the whole file.
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    MakePicture(W, H, 0).save(&buf, "JPG", 80);
    return out;
}

// Polls Done, pumping events in 5 ms slices with a 0.5 ms sleep between; false only once more than
// Ms have passed without Done turning true.
template <class F> bool Until(F Done, int Ms)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > Ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, or the platform plugin is already chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TempUserDirs dirs;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);
    TAppDataCore::EndInitialization();
    LocalHttpServer srv;
    const QByteArray thumb = PhotoJpeg(350, 219);
    QStringList urls;
    // Every path serves the same JPEG bytes; urls keeps them in order for the curl list later.
    for (int i = 0; i < kThumbs; ++i) {
        const QString path = QStringLiteral("/thumb/%1.jpg").arg(i);
        srv.SetOk(path, thumb, "image/jpeg");
        urls.append(srv.Url(path));
    }
    srv.SetHandler(QStringLiteral("/api3.0"), [&](const LocalHttpServer::Request& r) {
        // Without a '?' indexOf gives -1 and mid(0) takes the whole target, so a missing offset
        // reads as 0.
        const int q = r.Target.indexOf('?');
        const int offset =
            QUrlQuery(QString::fromUtf8(r.Target.mid(q + 1))).queryItemValue(QStringLiteral("offset")).toInt();
        QByteArray list;
        // A page runs from offset to offset + 29, capped at 299: offset 270 gives 270..299, offset
        // 300 an empty list.
        for (int i = offset; i < offset + kPerPage && i < kThumbs; ++i) {
            if (!list.isEmpty()) list += ',';
            list += "{\"id\":\"" + QByteArray::number(i) + "\",\"width\":\"1920\",\"height\":\"1080\",\"url_image\":\"" +
                    srv.Url(QStringLiteral("/pic/%1.jpg").arg(i)).toUtf8() + "\",\"url_thumb\":\"" + urls[i].toUtf8() +
                    "\"}";
        }
        LocalHttpServer::Response a;
        a.Body = "{\"success\":true,\"wallpapers\":[" + list + "]}";
        return a;
    });
    std::printf("%d pages, %d thumbnails of %lld bytes from 127.0.0.1\n", kPages, kThumbs,
                static_cast<long long>(thumb.size()));

    // Ours: the wizard itself.
    auto* wiz = new TfrmAlphaCodersWiz();
    wiz->API().Handler().Client().BaseURL = srv.Url(QStringLiteral("/api3.0"));
    wiz->show();
    QElapsedTimer t;
    t.start();
    // Fetch asks for the first page; each of the nine Load More clicks waits until the wizard is
    // no longer busy, at most 30 s a page.
    wiz->btnFetchClick();
    for (int p = 1; p < kPages; ++p) {
        if (!Until([&] { return !wiz->Busy(); }, 30000)) {
            std::fprintf(stderr, "page %d did not arrive\n", p);
            return 1;
        }
        wiz->btnLoadMoreClick();
    }
    // Done only with all 300 items listed, no thumbnail queued or running, and the last item
    // holding an icon; up to 120 s.
    const bool done = Until(
        [&] {
            if (wiz->Busy() || wiz->lvResults->count() != kThumbs || wiz->PendingThumbs() || wiz->ThumbRunning())
                return false;
            return !wiz->lvResults->item(kThumbs - 1)->icon().isNull();
        },
        120000);
    const double ours = double(t.nsecsElapsed()) / 1e6;
    // VmHWM is this process's peak resident size in kB, the local server included.
    const long oursRss = SelfStatusKb("VmHWM:");
    int shown = 0;
    // Counts drawn icons separately, so a timeout still reports how many arrived.
    for (int i = 0; i < wiz->lvResults->count(); ++i) shown += wiz->lvResults->item(i)->icon().isNull() ? 0 : 1;
    delete wiz;
    if (!done || shown != kThumbs) {
        std::fprintf(stderr, "only %d of %d thumbnails shown\n", shown, kThumbs);
        return 1;
    }

    // The peer: curl, one thumbnail after the other with the same pause.
    QTemporaryDir tmp;
    const QString list = tmp.path() + QStringLiteral("/urls.txt");
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(urls.join(QLatin1Char('\n')).toUtf8() + '\n');
    f.close();
    const QString rssFile = tmp.path() + QStringLiteral("/rss.txt");
    // The shell loop stops at the first failing curl; sleep 0.05 copies the wizard's pacing.
    const QString script = QStringLiteral("while read u; do curl -s -o /dev/null \"$u\" || exit 1; sleep 0.05; done < '") +
                           list + QStringLiteral("'");
    // time -f %M writes the largest resident size in kB to rssFile; a non-positive result from
    // TimeCommand is taken as failure below.
    const double peer = TimeCommand(QStringLiteral("/usr/bin/time"),
                                    {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), rssFile,
                                     QStringLiteral("sh"), QStringLiteral("-c"), script},
                                    1);
    QFile rf(rssFile);
    long peerRss = -1;
    // peerRss stays -1 when the file cannot be read.
    if (rf.open(QIODevice::ReadOnly)) peerRss = QString::fromUtf8(rf.readAll()).trimmed().toLong();
    if (peer <= 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }
    std::printf("  wizard, Fetch to last thumbnail : %9.1f ms, peak RSS %ld kB (server in the same process)\n", ours,
                oursRss);
    std::printf("  curl in turn, 50 ms pauses      : %9.1f ms, peak RSS %ld kB (largest single process)\n", peer,
                peerRss);
    std::printf("  wizard / curl                   : %9.2f (goal: at most 1.50)\n", ours / peer);
    // Exit 0 within the 1.5 goal, 2 above it; failures earlier return 1.
    return ours <= peer * 1.5 ? 0 : 2;
}
