// The frames of animated pictures: the memory budget rule, the natural
// order of frame files, the GIF decoder against ffmpeg's own decoding, the
// GIF and WebP decoders against hand-made files (delays, disposal, cut and
// lying files), and a streamed source that decodes ahead and lets go.
#include <gtest/gtest.h>

#include "Items/AnimDecoders.h"
#include "Items/AnimSource.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Items/pluginAnimFrames.h"
#include "support/AllocWatch.h"
#include "support/AnimFiles.h"
#include "support/EventLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

namespace {

constexpr int64_t MiB = 1048576;
constexpr int64_t Big = 4096 * MiB;

// Largest channel difference; pixels transparent in both count as equal,
// a transparency difference counts 255.
int MaxDiff(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return 1000;
    const QImage a = A.convertToFormat(QImage::Format_ARGB32);
    const QImage b = B.convertToFormat(QImage::Format_ARGB32);
    int m = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            if ((qAlpha(p) == 0) != (qAlpha(q) == 0))
                return 255;
            m = std::max({m, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
        }
    return m;
}

std::vector<TAnimFrame> DecodeAll(IFrameDecoder& D)
{
    std::vector<TAnimFrame> out;
    for (int i = 0; i < D.Count(); ++i) {
        TAnimFrame f;
        QString e;
        if (!D.Decode(i, f, e))
            break;
        out.push_back(f);
    }
    return out;
}

QImage Flat(int W, int H, QRgb C)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(C);
    return img;
}

}  // namespace

TEST(AnimBudget, PercentOfPhysicalMemoryInWholeMiBWithinLimits)
{
    struct Case {
        uint64_t Physical;
        int Pct;
        int64_t WantMiB;
    };
    const Case cases[] = {
        {8ull << 30, 20, 1638},     // 8 GiB at 20 %
        {64ull << 30, 50, 4096},    // capped at 4096 MiB
        {128ull << 20, 1, 50},      // raised to 50 MiB
        {8ull << 30, 80, 4095},     // the percentage is clamped to 50 first (whole MiB, rounded down)
        {8ull << 30, 0, 81},        // and to 1
        {0, 20, 256},               // unknown memory: the fallback
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeRamBudgetBytes(c.Pct, c.Physical), c.WantMiB * MiB)
            << c.Physical << " bytes at " << c.Pct << " %";
}

TEST(AnimFrameOrder, DigitRunsByValueTextWithoutCase)
{
    struct Case {
        QStringList In;
        QStringList Want;
    };
    const Case cases[] = {
        // The classic: 2 before 10.
        {{"f1.png", "f10.png", "f2.png"}, {"f1.png", "f2.png", "f10.png"}},
        // Case does not decide the order of different names.
        {{"b1.png", "A2.png", "a1.png"}, {"a1.png", "A2.png", "b1.png"}},
        // Leading zeros count by value; a longer number is larger.
        {{"x0010.jpg", "x9.jpg", "x011.jpg"}, {"x9.jpg", "x0010.jpg", "x011.jpg"}},
        // Folders in the path are not compared.
        {{"/z/f2.png", "/a/f10.png"}, {"/z/f2.png", "/a/f10.png"}},
        // Text after equal numbers.
        {{"f1b.png", "f1a.png", "f1.png"}, {"f1.png", "f1a.png", "f1b.png"}},
    };
    for (const Case& c : cases) {
        QStringList got = c.In;
        std::sort(got.begin(), got.end(),
                  [](const QString& A, const QString& B) { return CompareFrameFileNames(A, B) < 0; });
        EXPECT_EQ(got, c.Want) << c.In.join(u',').toStdString();
    }
}

TEST(AnimDecoders, GifFramesEqualFfmpegsDecoding)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("clip.mp4");
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=20:duration=0.5", "-pix_fmt",
                                   "yuv420p", src}));
    // A GIF from the clip (ffmpeg's encoder leaves unchanged pixels
    // transparent, so frames must be composed) and a hand-made GIF with
    // the disposal modes "keep" and "restore previous" and a transparent
    // colour. ("Restore to background" is left out: Qt's reader keeps the
    // pixels there where ffmpeg clears them.)
    const QString gif = dir.filePath("clip.gif");
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", src, gif}));
    QList<AnimFiles::GifFrame> frames;
    frames.append({Flat(32, 24, qRgb(40, 80, 120)), QPoint(0, 0), 10, 1});
    frames.append({Flat(8, 8, qRgb(250, 0, 0)), QPoint(4, 4), 10, 1});                // keep
    frames.append({Flat(10, 6, qRgb(0, 250, 0)), QPoint(12, 10), 10, 3});             // restore previous
    QImage holes = Flat(12, 12, qRgb(0, 0, 250));
    for (int y = 0; y < 12; y += 2)
        for (int x = 0; x < 12; ++x)
            holes.setPixel(x, y, qRgb(1, 2, 3));
    frames.append({holes, QPoint(16, 2), 10, 1, qRgb(1, 2, 3), true});               // keep, with holes
    frames.append({Flat(4, 4, qRgb(250, 250, 0)), QPoint(0, 18), 10, 0});
    const QString disposal = dir.filePath("disposal.gif");
    ASSERT_TRUE(PictureFiles::WriteFile(disposal, AnimFiles::Gif(QSize(32, 24), frames)));

    for (const QString& file : {gif, disposal}) {
        const QString out = dir.filePath(QFileInfo(file).baseName());
        QDir().mkpath(out);
        ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", file, "-fps_mode", "passthrough", out + "/f%03d.png"}));
        const QList<QImage> want = AnimFiles::ReadPngs(out);
        QString error;
        auto d = TGifFrameDecoder::Make(file, Big, error);
        ASSERT_TRUE(d) << error.toStdString();
        const std::vector<TAnimFrame> got = DecodeAll(*d);
        ASSERT_EQ(int(got.size()), want.size()) << file.toStdString();
        ASSERT_GE(want.size(), 5);
        for (int i = 0; i < want.size(); ++i)
            EXPECT_LE(MaxDiff(got[size_t(i)].Image, want[i]), 2) << file.toStdString() << " frame " << i;
    }
}

TEST(AnimDecoders, FrameDelaysAsTheFilesSayAndAsPlayed)
{
    QTemporaryDir dir;
    QList<AnimFiles::GifFrame> gf;
    for (int cs : {0, 4, 2, 25})
        gf.append({Flat(8, 8, qRgb(cs * 9, 0, 0)), QPoint(0, 0), cs, 1});
    const QString gif = dir.filePath("d.gif");
    ASSERT_TRUE(PictureFiles::WriteFile(gif, AnimFiles::Gif(QSize(8, 8), gf)));
    QList<QImage> wf;
    for (int i = 0; i < 4; ++i)
        wf.append(Flat(8, 8, qRgb(0, i * 50, 0)));
    const QString webp = dir.filePath("d.webp");
    ASSERT_TRUE(PictureFiles::WriteFile(webp, PictureFiles::WebPTimed(wf, {5, 40, 10, 250})));

    QString e, r, d;
    auto g = TGifFrameDecoder::Make(gif, Big, e);
    auto w = TWebPFrameDecoder::Make(webp, Big, r, d);
    ASSERT_TRUE(g && w);
    struct Case {
        const char* What;
        std::vector<TAnimFrame> Frames;
        QList<int> Played;
    };
    const Case cases[] = {
        // 0 cs plays 100 ms; 4 cs 40; 2 cs 20 (Qt's reader itself
        // stretches 1 cs to 100 ms).
        {"gif", DecodeAll(*g), {100, 40, 20, 250}},
        // 5 ms after the previous frame plays 100 ms.
        {"webp", DecodeAll(*w), {100, 40, 10, 250}},
    };
    for (const Case& c : cases) {
        QList<int> played;
        for (const TAnimFrame& f : c.Frames)
            played.append(PlayedDelay(f.DelayMs));
        EXPECT_EQ(played, c.Played) << c.What;
    }
}

TEST(AnimDecoders, CutGarbageAndOversizedFilesAreRefusedBeforeAllocating)
{
    QTemporaryDir dir;
    QList<QImage> frames;
    for (int i = 0; i < 3; ++i)
        frames.append(PictureFiles::Ramp(48, 32, i + 1));
    const QByteArray webp = PictureFiles::WebPTimed(frames, {50, 50, 50});
    const qsizetype one = PictureFiles::EndOfWebPFrame(webp, 1), two = PictureFiles::EndOfWebPFrame(webp, 2);
    ASSERT_GT(one, 0);
    ASSERT_GT(two, one);
    // Canvas fields set to W x H: the WebP's VP8X fields (24 bits each,
    // minus one, at 24 and 27), the GIF's logical screen (16 bits at 6, 8).
    const auto webpCanvas = [&webp](int W, int H) {
        QByteArray b = webp;
        for (int i = 0; i < 3; ++i) {
            b[24 + i] = char(((W - 1) >> (8 * i)) & 0xFF);
            b[27 + i] = char(((H - 1) >> (8 * i)) & 0xFF);
        }
        return b;
    };
    const QByteArray gif8 = AnimFiles::Gif(QSize(8, 8), {{Flat(8, 8, qRgb(1, 1, 1)), {}, 10, 0},
                                                         {Flat(8, 8, qRgb(9, 9, 9)), {}, 10, 0}});
    const auto gifScreen = [&gif8](int W, int H) {
        QByteArray b = gif8;
        b[6] = char(W & 0xFF);
        b[7] = char(W >> 8);
        b[8] = char(H & 0xFF);
        b[9] = char(H >> 8);
        return b;
    };
    const QByteArray hugeGif = gifScreen(65535, 65535);

    struct Case {
        const char* Name;
        QByteArray Data;
        bool Gif;
        int WantFrames;  // -1: refused
        bool WantCut;
        int64_t Budget = 64 * MiB;
    };
    const Case cases[] = {
        {"webp cut inside frame 2", webp.left(one + 20), false, 1, true},
        {"webp cut inside frame 3", webp.left(two + 20), false, 2, true},
        {"webp whole", webp, false, 3, false},
        {"webp canvas 16384 squared", webpCanvas(16384, 16384), false, -1, false},
        {"webp garbage", QByteArray("RIFF\x10\0\0\0WEBPVP8X garbage", 24), false, -1, false},
        {"webp empty", QByteArray(), false, -1, false},
        {"gif 65535 squared", hugeGif, true, -1, false},
        {"gif garbage", QByteArray("GIF89a\x01"), true, -1, false},
        {"gif cut after the header", hugeGif.left(13), true, -1, false},
        // Canvases within a 4 GiB budget that their frames do not justify.
        {"webp canvas 12000 squared over 48x32 frames", webpCanvas(12000, 12000), false, -1, false, Big},
        {"gif screen 16000 squared over 8x8 images", gifScreen(16000, 16000), true, -1, false, Big},
        {"gif screen 3000x2000 over 8x8 images", gifScreen(3000, 2000), true, -1, false, Big},
        // A canvas of up to 2 Mpixels plays whatever its frames.
        {"webp canvas 96x64 over 48x32 frames", webpCanvas(96, 64), false, 3, false, Big},
        {"gif screen 1000x1000 over 8x8 images", gifScreen(1000, 1000), true, 2, false, Big},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.Name).replace(u' ', u'_'));
        ASSERT_TRUE(PictureFiles::WriteFile(file, c.Data));
        // A 64 MiB budget.
        std::unique_ptr<IFrameDecoder> d;
        bool cut = false;
        if (c.Gif) {
            QString e;
            d = TGifFrameDecoder::Make(file, c.Budget, e);
        } else {
            QString r, x;
            auto w = TWebPFrameDecoder::Make(file, c.Budget, r, x);
            cut = w && w->Cut();
            d = std::move(w);
        }
        if (c.WantFrames < 0) {
            EXPECT_FALSE(d) << c.Name;
            continue;
        }
        ASSERT_TRUE(d) << c.Name;
        EXPECT_EQ(cut, c.WantCut) << c.Name;
        EXPECT_EQ(d->Count(), c.WantFrames) << c.Name;
        const std::vector<TAnimFrame> got = DecodeAll(*d);
        ASSERT_EQ(int(got.size()), c.WantFrames) << c.Name;
        for (int i = 0; i < c.WantFrames; ++i)
            if (c.Gif)
                EXPECT_EQ(got[size_t(i)].Image.size(), QSize(1000, 1000)) << c.Name << " frame " << i;
            else
                EXPECT_LE(MaxDiff(got[size_t(i)].Image.copy(0, 0, 48, 32), frames[i]), 0) << c.Name << " frame " << i;
    }
}

// The canvas is judged by the area its frames cover and by the file's
// bytes, not by the corner they reach: refused before the canvas is
// allocated, while animations with a whole first frame play.
TEST(AnimDecoders, CanvasJustifiedByTheFramesAreaAndTheFilesBytes)
{
    QTemporaryDir dir;
    for (const PictureFiles::AnimCanvasCase& c : PictureFiles::AnimCanvasCases()) {
        const std::string name = c.Name.toStdString() + " (" + std::to_string(c.Data.size()) + " bytes)";
        ASSERT_FALSE(c.Data.isEmpty()) << name;
        const QString file = dir.filePath(c.Gif ? QStringLiteral("a.gif") : QStringLiteral("a.webp"));
        ASSERT_TRUE(PictureFiles::WriteFile(file, c.Data));
        AllocWatch watch;
        std::unique_ptr<IFrameDecoder> d;
        QString e, r, x;
        if (c.Gif)
            d = TGifFrameDecoder::Make(file, Big, e);
        else
            d = TWebPFrameDecoder::Make(file, Big, r, x);
        if (!c.Justified) {
            EXPECT_FALSE(d) << name;
            EXPECT_LT(int64_t(watch.Largest()), 4 * MiB) << name;
            EXPECT_TRUE(c.Gif || r == QLatin1String("canvas")) << name << ": " << r.toStdString();
            continue;
        }
        ASSERT_TRUE(d) << name << ": " << e.toStdString() << r.toStdString() << " " << x.toStdString();
        EXPECT_EQ(d->Count(), c.Frames) << name;
        const std::vector<TAnimFrame> got = DecodeAll(*d);
        ASSERT_EQ(int(got.size()), c.Frames) << name;
        for (const TAnimFrame& f : got)
            EXPECT_EQ(f.Image.size(), c.Canvas) << name;
    }
}

// The players hold their canvases within the budget shared by the decodes
// running at one time: the WebP player three (libwebp's two and the frame
// handed on) and the file's bytes it holds, the GIF player two (the canvas and a copy handed on or the
// pixels kept under a frame); each refused, without waiting, when the
// budget is smaller than that.
TEST(AnimDecoders, PlayersCountTheirCanvasesInTheSharedBudget)
{
    QTemporaryDir dir;
    // 2400x2000 (19.2 MB a canvas) tiled by four 1200x1000 frames whose
    // first rows are detailed.
    QList<QImage> tiles;
    QList<AnimFiles::GifRawFrame> images;
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, (i * 3) & 255, 255 - i));
    std::mt19937 rng(3);
    for (int i = 0; i < 4; ++i) {
        QImage t(1200, 1000, QImage::Format_RGB32);
        t.fill(qRgb(10, 20, 30));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 1200; ++x)
                t.setPixel(x, y, rng() & 0xFFFFFF);
        tiles.append(t);
        AnimFiles::GifRawFrame f;
        f.Rect = QRect(1200 * (i % 2), 1000 * (i / 2), 1200, 1000);
        f.Indexes = QByteArray(1200 * 1000, char(i));
        for (int k = 0; k < 80000; ++k)
            f.Indexes[k] = char(rng() & 255);
        images.append(f);
    }
    const QList<QPoint> at{QPoint(0, 0), QPoint(1200, 0), QPoint(0, 1000), QPoint(1200, 1000)};
    const QString webp = dir.filePath(QStringLiteral("tiles.webp")), gif = dir.filePath(QStringLiteral("tiles.gif"));
    ASSERT_TRUE(PictureFiles::WriteFile(webp, PictureFiles::WebPFramesAt(QSize(2400, 2000), tiles, at)));
    ASSERT_TRUE(PictureFiles::WriteFile(gif, AnimFiles::GifRaw({QSize(2400, 2000), palette, 0, 0, images})));
    const int64_t canvas = int64_t(2400) * 2000 * 4;
    struct Case {
        const char* What;
        bool Gif;
        int64_t Budget;
        bool Plays;
    };
    const Case cases[] = {
        {"webp, room for three canvases", false, 3 * canvas + MiB, true},
        {"webp, room for two", false, 3 * canvas - MiB, false},
        {"gif, room for two canvases", true, 2 * canvas + MiB, true},
        {"gif, room for one and a half", true, 2 * canvas - MiB, false},
    };
    for (const Case& c : cases) {
        SetDecodeBudgetBytes(c.Budget);
        std::unique_ptr<IFrameDecoder> d;
        QString e, r, x;
        if (c.Gif)
            d = TGifFrameDecoder::Make(gif, Big, e);
        else
            d = TWebPFrameDecoder::Make(webp, Big, r, x);
        ASSERT_TRUE(d) << c.What << ": " << e.toStdString() << r.toStdString() << x.toStdString();
        TAnimFrame f;
        EXPECT_EQ(d->Decode(0, f, e), c.Plays) << c.What << ": " << e.toStdString();
        // Refused for the budget's size at once, not after waiting for the others' decodes.
        if (!c.Plays)
            EXPECT_TRUE(e.contains(QStringLiteral(", more than the "))) << c.What << ": " << e.toStdString();
        if (c.Plays) {
            EXPECT_EQ(f.Image.size(), QSize(2400, 2000)) << c.What;
            // The WebP player holds the file's bytes too.
            EXPECT_EQ(DecodeBytesReserved(), c.Gif ? 2 * canvas : 3 * canvas + QFileInfo(webp).size()) << c.What;
        }
        d.reset();
        EXPECT_EQ(DecodeBytesReserved(), 0) << c.What;
    }
    SetDecodeBudgetBytes(0);
}

// An animated WebP is accepted by its chunk headers and read with its first
// frame: what the file holds then must still match what was promised.
TEST(AnimDecoders, WebPReadWithItsFirstFrameKeepsThePromisedCanvas)
{
    QTemporaryDir dir;
    QList<QImage> small, large;
    for (int i = 0; i < 3; ++i) {
        small.append(PictureFiles::Ramp(48, 32, i + 1));
        large.append(PictureFiles::Ramp(96, 64, i + 1));
    }
    const QByteArray smallFile = PictureFiles::WebPTimed(small, {50, 50, 50});
    struct Case {
        const char* What;
        QByteArray Later;  // the file's bytes when the first frame is decoded
        bool Decodes;
    };
    const Case cases[] = {
        {"unchanged", smallFile, true},
        // Frames of another size than promised would overrun what the
        // player sized for them.
        {"replaced by a larger canvas", PictureFiles::WebPTimed(large, {50, 50, 50}), false},
        {"replaced by garbage", QByteArray("RIFF\x10\0\0\0WEBPVP8X garbage", 24), false},
        {"emptied", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("w.webp"));
        ASSERT_TRUE(PictureFiles::WriteFile(file, smallFile));
        QString r, x;
        auto d = TWebPFrameDecoder::Make(file, Big, r, x);
        ASSERT_TRUE(d) << c.What;
        EXPECT_EQ(d->CanvasSize(), QSize(48, 32)) << c.What;
        EXPECT_EQ(d->Count(), 3) << c.What;
        ASSERT_TRUE(PictureFiles::WriteFile(file, c.Later));
        TAnimFrame f;
        QString e;
        EXPECT_EQ(d->Decode(0, f, e), c.Decodes) << c.What << " " << e.toStdString();
        if (c.Decodes)
            EXPECT_EQ(f.Image.size(), QSize(48, 32)) << c.What;
        else
            EXPECT_FALSE(e.isEmpty()) << c.What;
    }
}

TEST(AnimSourceStream, DecodesAheadInPlayOrderLoopsAndHoldsFewFrames)
{
    QTemporaryDir dir;
    QList<QImage> frames;
    for (int i = 0; i < 40; ++i)
        frames.append(PictureFiles::Ramp(160, 120, i + 1));
    const QString webp = dir.filePath("s.webp");
    ASSERT_TRUE(PictureFiles::WriteFile(webp, PictureFiles::WebPAnimated(frames, 40)));
    QString r, x;
    auto d = TWebPFrameDecoder::Make(webp, Big, r, x);
    ASSERT_TRUE(d);
    TAnimFrame first;
    QString e;
    ASSERT_TRUE(d->Decode(0, first, e));
    TAnimSource s(std::move(d), 40, first, 0);
    ASSERT_TRUE(s.Streamed());
    const int64_t frameBytes = 160 * 120 * 4;
    // Twice round: the second round restarts the decoder at frame 0.
    for (int k = 1; k < 80; ++k) {
        const int i = k % 40;
        s.Want({i, (i + 1) % 40, (i + 2) % 40});
        ASSERT_TRUE(s.WaitFor(i, kEventLimitMs)) << "frame " << i;
        TAnimFrame f;
        bool failed = true;
        ASSERT_TRUE(s.Frame(i, f, &failed)) << "frame " << i;
        EXPECT_FALSE(failed);
        EXPECT_LE(MaxDiff(f.Image, frames[i]), 0) << "frame " << i;
        EXPECT_LE(s.BytesHeld(), 4 * frameBytes) << "frame " << i;
    }
}

// The WebP player reads and holds its RIFF's bytes: 32 MB of zeros after an
// animation are neither read nor held for the player's life.
TEST(AnimDecoders, WebPPlayerHoldsItsPictureNotWhatFollowsIt)
{
    QTemporaryDir dir;
    const QList<QImage> frames{PictureFiles::Ramp(48, 32, 1), PictureFiles::Ramp(48, 32, 2)};
    const QString file = dir.filePath(QStringLiteral("trailed.webp"));
    ASSERT_TRUE(PictureFiles::WriteFile(file, PictureFiles::WebPTimed(frames, {50, 50}) + QByteArray(32 * MiB, '\0')));
    AllocWatch watch;
    QString r, x;
    auto d = TWebPFrameDecoder::Make(file, Big, r, x);
    ASSERT_TRUE(d) << r.toStdString() << " " << x.toStdString();
    EXPECT_EQ(DecodeAll(*d).size(), 2u);
    EXPECT_FALSE(d->Cut());
    EXPECT_LT(int64_t(watch.Largest()), 1 * MiB);
}
