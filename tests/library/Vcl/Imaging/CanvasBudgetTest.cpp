// One memory budget for animated pictures: the cover of a canvas is the
// union of its frames, clipped; no canvas above 8K UHD; the first frame of
// the still paths takes one canvas; the decodes running at one time share
// a process-wide budget.
#include <gtest/gtest.h>

#include "support/AllocWatch.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/Graphic.h"
#include "Vcl/Imaging/Wic.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <webp/demux.h>

namespace {

// Restores the default budget whatever a test set.
struct BudgetGuard {
    ~BudgetGuard() { SetDecodeBudgetBytes(0); }
};

QImage Speckled(int W, int H, int Alpha, unsigned Seed)
{
    QImage img(W, H, QImage::Format_ARGB32);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgba(int(rng() & 255), (x * 3) & 255, (y * 5) & 255, x < W / 2 ? 255 : Alpha);
    }
    return img;
}

}  // namespace

TEST(CanvasCover, UnionOfFramesClippedToTheCanvas)
{
    struct Case {
        const char* What;
        QSize Canvas;
        QList<QRect> Frames;
        int64_t Least, Most;  // the count is within these
    };
    const QList<QRect> stacked(17, QRect(0, 0, 1000, 1000));
    const Case cases[] = {
        // Canvases of up to 512 a side count exactly.
        {"two overlapping", QSize(100, 100), {QRect(0, 0, 60, 60), QRect(40, 40, 60, 60)}, 6800, 6800},
        {"ten on one spot", QSize(100, 100), QList<QRect>(10, QRect(10, 10, 50, 50)), 2500, 2500},
        {"past the far corner", QSize(100, 100), {QRect(90, 90, 50, 50)}, 100, 100},
        {"before the origin", QSize(100, 100), {QRect(-20, -20, 40, 40)}, 400, 400},
        {"wholly outside", QSize(100, 100), {QRect(200, 0, 10, 10), QRect(0, 100, 10, 10)}, 0, 0},
        {"tiles", QSize(512, 300), {QRect(0, 0, 256, 300), QRect(256, 0, 256, 300)}, 512 * 300, 512 * 300},
        // Larger ones lose at most a cell along each edge of a frame.
        {"17 stacked on 8000x8000", QSize(8000, 8000), stacked, 968 * 968, 1000 * 1000},
        {"8K UHD whole", QSize(7680, 4320), {QRect(0, 0, 7680, 4320)}, 7680 * 4320, 7680 * 4320},
        {"8K UHD, its right strip", QSize(7680, 4320), {QRect(7000, 0, 680, 4320)}, 665 * 4320, 680 * 4320},
        {"8K UHD, a strip past its right side", QSize(7680, 4320), {QRect(7000, 0, 4000, 4320)}, 665 * 4320,
         680 * 4320},
        {"8K UHD, its bottom row", QSize(7680, 4320), {QRect(0, 4319, 7680, 1)}, 0, 7680},
    };
    for (const Case& c : cases) {
        TCanvasCover cover(c.Canvas);
        for (const QRect& r : c.Frames)
            cover.Add(r);
        const int64_t got = cover.Covered();
        EXPECT_TRUE(got >= c.Least && got <= c.Most) << c.What << ": " << got;
    }
}

TEST(CanvasCover, NoCanvasAboveEightKUhd)
{
    struct Case {
        QSize Canvas;
        bool Justified;
    };
    const Case cases[] = {
        {QSize(7680, 4320), true},  {QSize(4320, 7680), true},   {QSize(7681, 4320), false},
        {QSize(4320, 7681), false}, {QSize(5800, 5800), false},  {QSize(5700, 5700), true},
        {QSize(8000, 8000), false}, {QSize(20000, 100), true},  // within the free canvas
    };
    for (const Case& c : cases) {
        const int64_t pixels = int64_t(c.Canvas.width()) * c.Canvas.height();
        // Covered whole by a file of a byte a pixel: only the size decides.
        EXPECT_EQ(CanvasJustified(c.Canvas, pixels, pixels), c.Justified) << c.Canvas.width() << "x" << c.Canvas.height();
        EXPECT_EQ(CanvasRefusal(c.Canvas, pixels, pixels).isEmpty(), c.Justified);
    }
}

TEST(DecodeBudget, ReservationsShareTheBudgetAndWaitForRoom)
{
    BudgetGuard guard;
    const int64_t MiB = int64_t(1) << 20;
    SetDecodeBudgetBytes(100 * MiB);
    QString error;
    {
        TDecodeReservation small;
        ASSERT_TRUE(small.Reserve(kSmallDecodeBytes, error));
        EXPECT_EQ(DecodeBytesReserved(), 0) << "small decodes are not counted";
    }
    TDecodeReservation a, b, c;
    ASSERT_TRUE(a.Reserve(60 * MiB, error)) << error.toStdString();
    ASSERT_TRUE(b.Reserve(30 * MiB, error)) << error.toStdString();
    EXPECT_EQ(DecodeBytesReserved(), 90 * MiB);
    // No room, and none given back: refused once the wait is over.
    EXPECT_FALSE(c.Reserve(20 * MiB, error, 50));
    EXPECT_FALSE(error.isEmpty());
    // More than the whole budget: refused at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.Reserve(101 * MiB, error, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // Room given back while it waits: the release wakes it, well before its
    // 20 s are over (a release that woke nobody would be seen only then).
    std::atomic<bool> released{false};
    std::thread other([&] {
        while (DecodeBytesReserved() != 90 * MiB)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
        a.Release();
    });
    const auto waitStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.Reserve(20 * MiB, error, 20000)) << error.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - waitStart, std::chrono::seconds(10));
    EXPECT_TRUE(released.load());
    other.join();
    EXPECT_EQ(DecodeBytesReserved(), 50 * MiB);
    b.Release();
    c.Release();
    EXPECT_EQ(DecodeBytesReserved(), 0);
}

// The still paths decode an animated WebP's first frame into one canvas,
// pixel for pixel what libwebp's animation decoder composes, without the
// decoder's two canvases.
TEST(DecodeBudget, FirstWebPFrameTakesOneCanvas)
{
    QTemporaryDir dir;
    struct Case {
        const char* What;
        QSize Canvas;
        QList<QImage> Frames;
        QList<QPoint> At;
    };
    const Case cases[] = {
        {"a frame with alpha at an offset", QSize(300, 200), {Speckled(120, 90, 0, 1), Speckled(300, 200, 255, 2)},
         {QPoint(40, 20), QPoint(0, 0)}},
        {"a half transparent frame at the far corner", QSize(300, 200), {Speckled(64, 64, 128, 3)},
         {QPoint(236, 136)}},
        {"a frame covering all", QSize(2400, 1200), {Speckled(2400, 1200, 255, 4), Speckled(50, 50, 255, 5)},
         {QPoint(0, 0), QPoint(10, 10)}},
    };
    for (const Case& c : cases) {
        const QByteArray data = PictureFiles::WebPFramesAt(c.Canvas, c.Frames, c.At);
        ASSERT_FALSE(data.isEmpty()) << c.What;
        // libwebp's own composition of frame 1.
        WebPAnimDecoderOptions opt;
        ASSERT_TRUE(WebPAnimDecoderOptionsInit(&opt));
        opt.color_mode = MODE_BGRA;
        WebPData wd{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
        std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(WebPAnimDecoderNew(&wd, &opt),
                                                                             &WebPAnimDecoderDelete);
        ASSERT_TRUE(dec) << c.What;
        uint8_t* buf = nullptr;
        int ts = 0;
        ASSERT_TRUE(WebPAnimDecoderGetNext(dec.get(), &buf, &ts)) << c.What;
        const QImage want = QImage(buf, c.Canvas.width(), c.Canvas.height(), QImage::Format_ARGB32).copy();
        dec.reset();

        const int64_t canvasBytes = int64_t(c.Canvas.width()) * c.Canvas.height() * 4;
        AllocWatch watch;
        TWebPImage img;
        img.LoadFromData(data);
        const size_t total = watch.Total();
        ASSERT_EQ(img.Image().size(), c.Canvas) << c.What;
        EXPECT_EQ(img.Image().convertToFormat(QImage::Format_ARGB32), want) << c.What;
        // One canvas and the frame libwebp decodes inside (lossless, the
        // first frame at most the canvas).
        EXPECT_LT(int64_t(total), 2 * canvasBytes + canvasBytes / 4 + (int64_t(1) << 20)) << c.What << ": " << total;
    }
}

// What each path counts against the shared budget: the still paths one
// canvas (and the frame inside libwebp), the WebP player three (libwebp's
// two and the frame handed on), the GIF player two.
TEST(DecodeBudget, StillPathsCountOneCanvas)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    // 2400x2000 (19.2 MB a canvas) tiled by four 1200x1000 frames.
    QList<QImage> tiles;
    for (int i = 0; i < 4; ++i)
        tiles.append(Speckled(1200, 1000, 255, unsigned(10 + i)).copy(0, 0, 1200, 1000));
    for (QImage& t : tiles)
        for (int y = 60; y < t.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(t.scanLine(y)), t.width(), qRgb(10, 20, 30));
    const QByteArray webp = PictureFiles::WebPFramesAt(QSize(2400, 2000), tiles,
                                                       {QPoint(0, 0), QPoint(1200, 0), QPoint(0, 1000), QPoint(1200, 1000)});
    const QString path = dir.filePath(QStringLiteral("tiles.webp"));
    ASSERT_TRUE(PictureFiles::WriteFile(path, webp));
    const int64_t MiB = int64_t(1) << 20;
    struct Case {
        int64_t Budget;
        bool Shown;
    };
    // The first frame: 19.2 MB of canvas and 4.8 MB of frame.
    for (const Case& c : {Case{26 * MiB, true}, Case{22 * MiB, false}}) {
        SetDecodeBudgetBytes(c.Budget);
        std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        EXPECT_EQ(bmp && !bmp->Empty(), c.Shown) << (c.Budget >> 20) << " MB";
    }
}

// Every still decoder counts a decode started on the window thread, none
// started on another thread.
TEST(DecodeBudget, WindowThreadDecodesCountEveryStillPath)
{
    QTemporaryDir dir;
    const QImage img = Speckled(64, 48, 255, 7);
    struct Case {
        const char* What;
        const char* Name;
        QByteArray Data;
    };
    const Case cases[] = {
        {"a baseline JPEG (the fast decoder)", "a.jpg", PictureFiles::Jpeg(img)},
        {"a progressive JPEG (libjpeg)", "p.jpg", PictureFiles::Jpeg(img, 90, true)},
        {"a PNG", "a.png", PictureFiles::Png(img)},
        {"a still WebP", "s.webp", PictureFiles::WebPLossless(img)},
        {"an animated WebP's first frame", "m.webp", PictureFiles::WebPAnimated({img, img.mirrored()}, 100)},
        {"a GIF", "a.gif", PictureFiles::Gif({img})},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(PictureFiles::WriteFile(path, c.Data)) << c.What;
        int64_t before = WindowThreadDecodes();
        std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        ASSERT_TRUE(bmp && !bmp->Empty()) << c.What;
        EXPECT_GE(WindowThreadDecodes() - before, 1) << c.What << ": not counted on the window thread";
        before = WindowThreadDecodes();
        std::thread([&] { bmp.reset(LoadGraph(path, true, true)); }).join();
        ASSERT_TRUE(bmp && !bmp->Empty()) << c.What;
        EXPECT_EQ(WindowThreadDecodes(), before) << c.What << ": counted on a worker";
    }
}
