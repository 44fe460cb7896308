// Peak memory above idle of one path reading one animated picture, for the
// large canvases the canvas rule judges. `make Folder` writes the files
// (made with libwebp's encoder and the tests' GIF writer); `run Path File`
// reads File the way Path does and prints the peak resident memory above
// what the process held before (ru_maxrss), in MB. Paths:
//   still   the loader at full size (LoadGraph: the command line, the
//           slideshow);
//   thumb   the playlist and catalogue thumbnail (LoadThumbnail, 160 wide);
//   check   the download check (WhyNoPicture);
//   player  the animation player's decoder, its first 8 frames;
//   video   the video player, its first 4 frames at 640 x 360;
//   both    the player and two thumbnails of the file at one time;
//   thumbs6 six thumbnails of the file at one time (a catalogue page).
// One path a process: scripts/anim-canvas-memory.sh runs them all.
#include "AnimFiles.h"
#include "Animations/Items/AnimDecoders.h"
#include "Platform/VideoPlayer.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "library/QuillVcl/Graph/PictureFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

int64_t RssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4 : 0;
}

int64_t PeakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// W x H of one colour with its first NoiseRows rows random.
QImage Noisy(int W, int H, int NoiseRows, unsigned Seed)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(qRgb(40, 90, 160));
    std::mt19937 rng(Seed);
    for (int y = 0; y < std::min(H, NoiseRows); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgb(int(rng() & 255), int(rng() & 255), int(rng() & 255));
    }
    return img;
}

// Frames of Side x Side laid on a grid over the canvas from its corner.
QByteArray WebPGrid(const QSize& Canvas, int Frames, int Side, int NoiseRows, bool Stacked)
{
    QList<QImage> images;
    QList<QPoint> at;
    const int across = std::max(1, Canvas.width() / Side);
    for (int i = 0; i < Frames; ++i) {
        images.append(Noisy(Side, Side, NoiseRows, unsigned(i + 1)));
        at.append(Stacked ? QPoint(0, 0) : QPoint((i % across) * Side, (i / across) * Side));
    }
    return PictureFiles::WebPFramesAt(Canvas, images, at);
}

QByteArray GifGrid(const QSize& Screen, int Frames, int Side, int NoisePixels)
{
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, 255 - i, (i * 7) & 0xFF));
    AnimFiles::GifRawFile file{Screen, palette, 0, 0, {}};
    const int across = std::max(1, Screen.width() / Side);
    std::mt19937 rng(5);
    for (int i = 0; i < Frames; ++i) {
        AnimFiles::GifRawFrame f;
        f.Rect = QRect((i % across) * Side, (i / across) * Side, Side, Side);
        f.Indexes = QByteArray(Side * Side, char(i % 200));
        for (int k = 0; k < NoisePixels; ++k)
            f.Indexes[k] = char(rng() & 255);
        f.Disposal = 1;
        file.Frames.append(f);
    }
    return AnimFiles::GifRaw(file);
}

bool Make(const QString& Folder)
{
    QDir().mkpath(Folder);
    const auto put = [&](const char* Name, const QByteArray& Data) {
        const bool ok = !Data.isEmpty() && PictureFiles::WriteFile(Folder + QLatin1Char('/') + QLatin1String(Name), Data);
        std::printf("%-22s %10lld bytes%s\n", Name, (long long)Data.size(), ok ? "" : "  FAILED");
        return ok;
    };
    bool ok = true;
    // 17 lossless 1000 x 1000 frames on 8000 x 8000: their areas sum to just
    // over a quarter, the bytes to just over one a 24 pixels.
    ok &= put("webp-8000.webp", WebPGrid(QSize(8000, 8000), 17, 1000, 62, false));
    ok &= put("webp-12000.webp", WebPGrid(QSize(12000, 12000), 37, 1000, 62, false));
    ok &= put("webp-6000.webp", WebPGrid(QSize(6000, 6000), 9, 1000, 62, false));
    // 17 frames stacked on one spot of an 8K UHD canvas: a cover of 1/33.
    ok &= put("webp-stacked.webp", WebPGrid(QSize(7680, 4320), 9, 1000, 62, true));
    // The largest canvas the rule lets through, covered whole.
    ok &= put("webp-8k.webp", WebPGrid(QSize(7680, 4320), 32, 960, 62, false));
    ok &= put("gif-16000.gif", GifGrid(QSize(16000, 16000), 65, 1000, 125000));
    ok &= put("gif-8k.gif", GifGrid(QSize(7680, 4320), 36, 960, 60000));
    // A GIF under a video name: a 6000 x 6000 screen, two 8 x 8 images at
    // opposite corners, padded to 16 KB.
    QList<QRgb> palette{qRgb(255, 0, 0), qRgb(0, 0, 255)};
    AnimFiles::GifRawFrame a, b;
    a.Rect = QRect(0, 0, 8, 8);
    a.Indexes = QByteArray(64, char(0));
    b.Rect = QRect(5992, 5992, 8, 8);
    b.Indexes = QByteArray(64, char(1));
    QByteArray clip = AnimFiles::GifRaw(AnimFiles::GifRawFile{QSize(6000, 6000), palette, 0, 0, {a, b}});
    clip.append(QByteArray(16384 - clip.size(), '\0'));
    ok &= put("clip.mp4", clip);
    return ok;
}

std::vector<std::unique_ptr<TBitmap>> Thumbs(const QString& File, int N)
{
    std::vector<std::unique_ptr<TBitmap>> out(static_cast<size_t>(N));
    std::vector<std::thread> workers;
    for (int i = 0; i < N; ++i)
        workers.emplace_back([&, i] { out[size_t(i)].reset(LoadThumbnail(File, 160)); });
    for (std::thread& t : workers)
        t.join();
    return out;
}

// The player's decoder and its first frames; "" when it plays.
QString Player(const QString& File)
{
    QString error, detail;
    std::unique_ptr<IFrameDecoder> d;
    if (File.endsWith(QLatin1String(".gif")))
        d = TGifFrameDecoder::Make(File, int64_t(4) << 30, error);
    else
        d = TWebPFrameDecoder::Make(File, int64_t(4) << 30, error, detail);
    if (!d)
        return error + QLatin1Char(' ') + detail;
    // The player holds a few frames at a time.
    std::vector<TAnimFrame> held;
    for (int i = 0; i < std::min(8, d->Count()); ++i) {
        TAnimFrame f;
        if (!d->Decode(i, f, error))
            return error;
        held.push_back(f);
        if (held.size() > 2)
            held.erase(held.begin());
    }
    return QString();
}

QString Video(const QString& File)
{
    TVideoPlayer p;
    p.SetOutput(QSize(640, 360), 0);
    if (!p.Open(File))
        return p.LastError();
    p.SetPaced(false);
    p.Play();
    int taken = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken < 4 && std::chrono::steady_clock::now() < until) {
        QImage frame;
        if (p.TakeFrame(frame))
            ++taken;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    p.Stop();
    return taken > 0 ? QString() : QStringLiteral("no frame");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("make"))
        return Make(args[2]) ? 0 : 1;
    if (args.size() != 4 || args[1] != QLatin1String("run")) {
        std::fprintf(stderr, "usage: %s make Folder | run still|thumb|check|player|video|both|thumbs6 File\n", argv[0]);
        return 2;
    }
    const QString path = args[2], file = args[3];
    // Warm the decoders' libraries so that idle holds them.
    delete LoadThumbnail(QStringLiteral("/nonexistent"), 16);
    const int64_t idle = RssKb();
    QString outcome;
    if (path == QLatin1String("still")) {
        std::unique_ptr<TBitmap> b(LoadGraph(file, true, true));
        outcome = b && !b->Empty() ? QStringLiteral("shown %1x%2").arg(b->Width()).arg(b->Height()) : QStringLiteral("refused");
    } else if (path == QLatin1String("thumb")) {
        std::unique_ptr<TBitmap> b(LoadThumbnail(file, 160));
        outcome = b && !b->Empty() ? QStringLiteral("made") : QStringLiteral("refused");
    } else if (path == QLatin1String("check")) {
        const QString why = WhyNoPicture(file);
        outcome = why.isEmpty() ? QStringLiteral("kept") : QStringLiteral("refused: ") + why;
    } else if (path == QLatin1String("player")) {
        const QString why = Player(file);
        outcome = why.isEmpty() ? QStringLiteral("plays") : QStringLiteral("refused: ") + why;
    } else if (path == QLatin1String("video")) {
        const QString why = Video(file);
        outcome = why.isEmpty() ? QStringLiteral("plays") : QStringLiteral("refused: ") + why;
    } else if (path == QLatin1String("both")) {
        QString why;
        std::thread player([&] { why = Player(file); });
        const auto thumbs = Thumbs(file, 2);
        player.join();
        int made = 0;
        for (const auto& t : thumbs)
            made += t && !t->Empty();
        outcome = (why.isEmpty() ? QStringLiteral("plays") : QStringLiteral("player refused")) +
                  QStringLiteral(", %1 of 2 thumbnails").arg(made);
    } else if (path == QLatin1String("thumbs6")) {
        const auto thumbs = Thumbs(file, 6);
        int made = 0;
        for (const auto& t : thumbs)
            made += t && !t->Empty();
        outcome = QStringLiteral("%1 of 6 thumbnails").arg(made);
    } else {
        std::fprintf(stderr, "unknown path %s\n", argv[2]);
        return 2;
    }
    const int64_t above = PeakKb() - idle;
    std::printf("%-8s %-20s %7.0f MB  %s\n", argv[2], qPrintable(QFileInfo(file).fileName()), above / 1024.0,
                qPrintable(outcome.left(110)));
    return 0;
}
