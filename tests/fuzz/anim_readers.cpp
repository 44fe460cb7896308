// Fuzz target of the moving-picture readers: the first byte picks the
// reader, the rest is the file (in memory, tmpfs):
//   0: the animated GIF decoder, 1: the animated WebP decoder, each opened,
//      then played twice round through a streamed animation source (its
//      worker thread, the restart at the loop); the GIF decoder also on
//      its own, every frame composed twice round on its one canvas;
//   2: the video player, unpaced, a few frames or one loop.
// A reader refuses or plays; no heap request on any thread exceeds what
// the input justifies, and every frame has the size promised.
#include "AllocLimit.h"
#include "Animations/Items/AnimDecoders.h"
#include "Vcl/Imaging/GifDecoder.h"
#include "Platform/AudioOut.h"
#include "Platform/VideoPlayer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

QString TempPath(const char* Ext)
{
    const QString shm = QStringLiteral("/dev/shm");
    return (QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/velora-fuzz-anim-") +
           QString::number(getpid()) + QLatin1String(Ext);
}

bool WriteFile(const QString& Path, const uint8_t* Data, size_t Size)
{
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    return f.write(reinterpret_cast<const char*>(Data), qint64(Size)) == qint64(Size);
}

// Plays the decoder's frames twice round (at most 24) from a streamed
// source; no frame is larger than the canvas the budget was counted for.
void PlayStreamed(std::unique_ptr<IFrameDecoder> Decoder, const QSize& Canvas)
{
    const int count = Decoder->Count();
    if (count < 1)
        return;
    TAnimFrame first;
    QString error;
    if (!Decoder->Decode(0, first, error))
        return;
    if (first.Image.width() > Canvas.width() || first.Image.height() > Canvas.height()) {
        std::fprintf(stderr, "frame 0 of %dx%d canvas %dx%d\n", first.Image.width(), first.Image.height(), Canvas.width(), Canvas.height());
        std::abort();
    }
    TAnimSource source(std::move(Decoder), count, first, 2);
    const int steps = std::min(2 * count, 24);
    for (int step = 1; step < steps; ++step) {
        const int i = step % count;
        source.Want({i, (i + 1) % count, (i + 2) % count});
        source.WaitFor(i, 2000);
        TAnimFrame f;
        bool failed = false;
        if (source.Frame(i, f, &failed) && (f.Image.width() > Canvas.width() || f.Image.height() > Canvas.height())) {
            std::fprintf(stderr, "frame %d %dx%d canvas %dx%d\n", i, f.Image.width(), f.Image.height(), Canvas.width(), Canvas.height());
            std::abort();
        }
    }
}

// The GIF decoder alone (no canvas rule): opening allocates nothing its
// header claims; a frame takes no request above the canvas its screen
// claims (skipped past Budget), or the file's own bytes; on a screen that
// is not empty, every frame the walk counted is composed, and no other.
void GifAlone(const QString& Path, size_t Size, int64_t Budget)
{
    TGifDecoder d;
    QString error;
    {
        AllocLimitAllThreads limit(size_t(1) << 20);
        if (!d.Open(Path, error))
            return;
    }
    // An empty screen has no canvas to compose on (the players refuse it).
    const QSize screen = d.Screen();
    const int64_t canvas = int64_t(screen.width()) * screen.height() * 4;
    if (screen.isEmpty() || canvas > Budget)
        return;
    AllocLimitAllThreads limit((size_t(1) << 20) + std::max(size_t(canvas), 2 * Size));
    for (int round = 0; round < 2; ++round) {
        int frames = 0, ms = 0;
        while (frames < 64 && d.Next(ms, error)) {
            if (d.Canvas().size() != screen) {
                std::fprintf(stderr, "canvas %dx%d, screen %dx%d\n", d.Canvas().width(), d.Canvas().height(),
                             screen.width(), screen.height());
                std::abort();
            }
            ++frames;
        }
        if (frames != std::min(d.FrameCount(), 64)) {
            std::fprintf(stderr, "%d frames decoded, %d counted\n", frames, d.FrameCount());
            std::abort();
        }
        if (!d.Rewind())
            return;
    }
}

void Video(const QString& Path)
{
    const QSize out(64, 48);
    TVideoPlayer p;
    p.SetOutput(out, 0);
    if (!p.Open(Path))
        return;
    std::atomic<bool> ended{false};
    p.OnError = [&](const QString& Msg) {
        if (Msg == QLatin1String("No picture could be decoded"))
            ended = true;
    };
    p.SetPaced(false);
    p.Play();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int taken = 0;
    while (!ended && taken < 12 && p.Loops.load() < 1 && std::chrono::steady_clock::now() < until) {
        QImage frame;
        if (p.TakeFrame(frame)) {
            if (frame.size() != out)
                std::abort();
            ++taken;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    p.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22))
        return 0;
    static const bool quiet = [] {
        ForceNullAudioSink(true);
        return true;
    }();
    (void)quiet;
    const int kind = data[0] % 3;
    ++data;
    --size;
    static const QString gifPath = TempPath(".gif"), webpPath = TempPath(".webp"), videoPath = TempPath(".mp4");
    const QString& path = kind == 0 ? gifPath : kind == 1 ? webpPath : videoPath;
    if (!WriteFile(path, data, size))
        return 0;
    if (kind == 2) {
        // A picture may take 12,288 pixels a byte of the file (at least one
        // Mpixel, at most 8K UHD), at up to 9 bytes a pixel; fixed tables of
        // the decoders take the rest.
        AllocLimitAllThreads limit((16u << 20) + std::min<size_t>(size * 12288, size_t(7680) * 4320) * 9);
        Video(path);
    } else {
        // What a file may cost, stated apart from the readers' rule: one
        // canvas of at most 8K UHD (7680 x 4320) at 4 bytes a pixel; a
        // GIF's no larger than its LZW codes can fill beyond a free 2
        // Mpixels (a 12-bit code for at most 4096 pixels), a WebP's any
        // (VP8 and VP8L code a flat picture in almost nothing). One request
        // holds one canvas (the WebP decoder keeps two, the streamed source
        // a few frames, each its own), the file's bytes or fixed tables.
        // The budget is far above that, so that only the readers' rule
        // keeps them within it.
        constexpr size_t kBudget = size_t(1) << 30;
        if (kind == 0)
            GifAlone(path, size, int64_t(8) << 20);
        const size_t uhd = size_t(7680) * 4320, lzw = size * 4096 * 2 / 3;
        const size_t canvasPixels = kind == 0 ? std::max<size_t>(size_t(1) << 21, std::min(lzw, uhd)) : uhd;
        const size_t bound = (1u << 20) + 4 * canvasPixels + 2 * size;
        AllocLimitAllThreads limit(bound);
        QString error, detail;
        if (kind == 0) {
            if (auto d = TGifFrameDecoder::Make(path, int64_t(kBudget), error)) {
                const QSize canvas = d->CanvasSize();
                PlayStreamed(std::move(d), canvas);
            }
        } else if (auto d = TWebPFrameDecoder::Make(path, int64_t(kBudget), error, detail)) {
            const QSize canvas = d->CanvasSize();
            PlayStreamed(std::move(d), canvas);
        }
    }
    QFile::remove(path);
    return 0;
}
