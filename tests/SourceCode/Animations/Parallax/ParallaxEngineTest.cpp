// The parallax engine and its two scene forms: the "parallax.cfg" keys and
// their ranges, the ".plx2lr" file and its damage, the pictures'
// premultiplication, frames against hand-computed pixels, and the demo scene.
#include <gtest/gtest.h>

#include "Animations/Parallax/ParallaxEngine.h"
#include "Animations/Parallax/ParallaxPicture.h"
#include "Animations/Parallax/ParallaxScene.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/IniEngine.h"
#include "QuillCore/StreamMem.h"
#include "support/AllocWatch.h"
#include "support/ErrorOf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cmath>
#include <zlib.h>

namespace {

// Encodes the image as PNG bytes in memory through a QBuffer, so a test can build scene files and
// layer data without touching disk; the caller gets whatever Qt's PNG writer produced.
QByteArray PngOf(const QImage& Img)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    Img.save(&buf, "PNG");
    return out;
}

// A picture whose pixel (x, y) is red 10 x, green 10 y, blue 50.
QImage CoordPicture(int W, int H)
{
    // RGB32 makes every pixel opaque; with the small sizes used here (at most 10 x 8) each channel
    // stays below 256, so an expected colour can be worked out by hand from a coordinate, e.g.
    // picture (4, 4) is (40, 40, 50).
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixel(x, y, qRgb(10 * x, 10 * y, 50));
    return img;
}

void WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    // ASSERT_TRUE in a void helper only returns from the helper, so a failed open skips the write
    // and the calling test goes on to fail on the missing file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

// Builds a picture layer as a loaded one looks, with both the PNG bytes and the decoded bitmap, so
// the layer can be saved (saving needs PngData) and drawn.
TParallaxLayer PictureLayer(const QImage& Img, float MotionX = 0, float MotionY = 0)
{
    TParallaxLayer l;
    l.PngData = PngOf(Img);
    l.Bitmap = TParallaxEngine::PngToLayerBitmap(l.PngData);
    l.MotionX = MotionX;
    l.MotionY = MotionY;
    return l;
}

QRgb At(const TBitmap& B, int X, int Y)
{
    // Drops the alpha byte so pixels compare by colour alone; expected qRgb values are masked the
    // same way where they are compared.
    return B.Image().pixel(X, Y) & 0xFFFFFFu;
}

}  // namespace

// ----------------------------------------------------------- parallax.cfg

TEST(ParallaxEngine, LayerKeysTakeTheirRangesAndDefaults)
{
    // One case per configuration: the keys of the single layer section, and the motion factors,
    // drift speeds, kind and whether the layer swings that the engine should end up with.
    struct Case {
        const char* Comment;
        const char* Keys;  // the section "Layer1" of a clock layer
        float MotionX, MotionY, SpeedX, SpeedY;
        TParallaxLayerKind Kind;
        bool Swings;
    };
    // The table shows the rules: Depth fills both factors within 0..2 but only when no Motion key
    // is given (Depth 0.1 is ignored beside MotionX 5, which clamps to 2, while the missing
    // MotionY falls back to 0.5); drift clamps so -80 becomes -50; commas read as decimal points;
    // unreadable numbers fall back to defaults; the type matches "clock" in any case; and only a
    // positive Oscillation swings.
    const Case cases[] = {
        {"Depth only: both factors, no drift", "Type=clock\nDepth=0.7\nTimeSpeedX=9\n", 0.7f, 0.7f, 0, 0, plkClock, false},
        {"Depth 3 clamps to 2", "Type=clock\nDepth=3\n", 2, 2, 0, 0, plkClock, false},
        {"Depth -1 clamps to 0", "Type=clock\nDepth=-1\n", 0, 0, 0, 0, plkClock, false},
        {"no motion key at all: 0.5", "Type=clock\n", 0.5f, 0.5f, 0, 0, plkClock, false},
        {"MotionX 5 gives 2, missing MotionY 0.5", "Type=clock\nMotionX=5\nDepth=0.1\n", 2, 0.5f, 0, 0, plkClock, false},
        {"TimeSpeedX -80 gives -50", "Type=clock\nMotionX=1\nMotionY=-3\nTimeSpeedX=-80\nTimeSpeedY=7.5\n", 1, -2, -50, 7.5f, plkClock, false},
        {"comma decimal separator reads", "Type=clock\nMotionX=0,25\nMotionY=1,5\n", 0.25f, 1.5f, 0, 0, plkClock, false},
        {"unreadable number takes its default", "Type=clock\nMotionX=abc\nMotionY=1.2.3\n", 0.5f, 0.5f, 0, 0, plkClock, false},
        {"CLOCK in capitals is a clock", "Type=CLOCK\nDepth=1\n", 1, 1, 0, 0, plkClock, false},
        {"any other type is a picture", "Type=clocks\nDepth=1\nFile=p.png\n", 1, 1, 0, 0, plkStatic, false},
        {"negative oscillation: no swing", "Type=clock\nOscillation=-4\n", 0.5f, 0.5f, 0, 0, plkClock, false},
        {"positive oscillation swings", "Type=clock\nOscillation=3\n", 0.5f, 0.5f, 0, 0, plkClock, true},
    };
    // Each case gets a fresh folder. p.png is written every time so that the "clocks" case, which
    // loads as a picture, finds its file.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        WriteFile(dir.filePath("p.png"), PngOf(CoordPicture(4, 4)));
        WriteFile(dir.filePath("parallax.cfg"),
                  QByteArray("[Parallax]\nLayerCount=1\nMaxShift=33\n[Layer1]\n") + c.Keys);
        TParallaxEngine e;
        e.LoadFromFolder(dir.path());
        const TParallaxLayer& l = e.GetLayer(0);
        EXPECT_TRUE(l.MotionX == c.MotionX && l.MotionY == c.MotionY && l.TimeSpeedX == c.SpeedX
                    && l.TimeSpeedY == c.SpeedY && l.Kind == c.Kind && (l.Oscillation > 0) == c.Swings
                    && e.MaxShift == 33)
            << c.Comment << ": " << l.MotionX << " " << l.MotionY << " " << l.TimeSpeedX << " " << l.TimeSpeedY
            << " kind " << int(l.Kind) << " osc " << l.Oscillation;
    }
}

// Three sections: a picture with no File key, a bare clock section, and a clock section that sets
// every clock key.
TEST(ParallaxEngine, ClockKeysAndPictureLayerLoad)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("layer1.png"), PngOf(CoordPicture(6, 5)));
    WriteFile(dir.filePath("parallax.cfg"),
              "[Parallax]\nLayerCount=3\n[Layer1]\nDepth=1\n[Layer2]\nType=clock\n"
              "[Layer3]\nType=Clock\nClockFormat=hh:nn\nClockFontName=DejaVu Sans\nClockFontSize=20\n"
              "ClockFontColor=255\nClockX=10\nClockY=-5\nClockWidth=100\nClockHeight=40\n");
    TParallaxEngine e;
    e.LoadFromFolder(dir.path());
    ASSERT_EQ(e.LayerCount(), 3);
    // The folder path is kept with a trailing "/", which the error messages of the next test also
    // rely on.
    EXPECT_EQ(e.FolderPath(), dir.path() + "/");
    EXPECT_EQ(e.MaxShift, 40) << "no MaxShift key keeps the engine's value";
    EXPECT_EQ(e.GetLayer(0).FileName, "layer1.png") << "layer N's file defaults to layerN.png";
    EXPECT_EQ(e.GetLayer(0).Bitmap.size(), QSize(6, 5));
    const TParallaxLayer& d = e.GetLayer(1);
    EXPECT_TRUE(d.ClockFormat == "hh:nn:ss" && d.ClockFont == "Segoe UI" && d.ClockFontSize == 96
                && d.ClockColor == clWhite && d.ClockRect == (TRect{0, 0, 500, 150}))
        << "engine defaults of a clock section";
    const TParallaxLayer& c = e.GetLayer(2);
    // The clock box is left, top, right, bottom from ClockX/Y and Width/Height: 10 + 100 = 110 and
    // -5 + 40 = 35. Clock layers hold no bitmap.
    EXPECT_TRUE(c.ClockFormat == "hh:nn" && c.ClockFont == "DejaVu Sans" && c.ClockFontSize == 20
                && c.ClockColor == 255 && c.ClockRect == (TRect{10, -5, 110, 35}) && c.Bitmap.isNull());
}

TEST(ParallaxEngine, DamagedFoldersRaiseTheirErrors)
{
    struct Case {
        const char* Comment;
        const char* Cfg;  // nullptr: no file
        QString Expected; // "%1" is the folder with its trailing "/"
    };
    // Messages are compared as prefixes. The path cases are refused by name, before any file is
    // opened, and the huge LayerCount is refused by the same 256 limit before any storage is sized
    // for it.
    const Case cases[] = {
        {"no parallax.cfg", nullptr, "Parallax config not found: %1parallax.cfg"},
        {"no LayerCount", "[Parallax]\nMaxShift=3\n", "Parallax config: LayerCount must be >= 1"},
        {"LayerCount 0", "[Parallax]\nLayerCount=0\n", "Parallax config: LayerCount must be >= 1"},
        {"more than 256 layers is damage", "[Parallax]\nLayerCount=257\n", "Parallax config: LayerCount must be <= 256"},
        {"a huge LayerCount is refused before sizing", "[Parallax]\nLayerCount=2147483647\n",
         "Parallax config: LayerCount must be <= 256"},
        {"missing picture", "[Parallax]\nLayerCount=1\n[Layer1]\nFile=gone.png\n", "Layer file not found: %1gone.png"},
        {"a name leading out of the folder", "[Parallax]\nLayerCount=1\n[Layer1]\nFile=../x.png\n",
         "Layer file outside the scene folder: ../x.png"},
        {"an absolute name", "[Parallax]\nLayerCount=1\n[Layer1]\nFile=/etc/passwd\n",
         "Layer file outside the scene folder: /etc/passwd"},
        {"not a PNG", "[Parallax]\nLayerCount=1\n[Layer1]\nFile=bad.png\n", "PNG error: Not a PNG file"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // bad.png exists in every folder; only the last case names it, and it must fail as a PNG
        // rather than as a missing file.
        WriteFile(dir.filePath("bad.png"), "not a picture at all, just words");
        if (c.Cfg)
            WriteFile(dir.filePath("parallax.cfg"), c.Cfg);
        TParallaxEngine e;
        // ErrorOf yields the message of the exception thrown, or "<no exception>" when none is
        // thrown.
        const QString err = ErrorOf([&] { e.LoadFromFolder(dir.path()); });
        EXPECT_TRUE(err.startsWith(QString(c.Expected).replace("%1", dir.path() + "/")))
            << c.Comment << ": " << err.toStdString();
    }
}

TEST(ParallaxEngine, HostileScenesAreRefusedOrLoadWithinTheBudget)
{
    // One 2048 x 1024 picture takes 8 MiB decoded.
    QImage pic(2048, 1024, QImage::Format_RGB32);
    pic.fill(qRgb(7, 8, 9));
    // At 4 bytes per pixel, 2048 x 1024 decodes to 8 MiB. Twelve separate decodes would need 96
    // MiB, so the first case fits its 16 MiB budget only if the shared file is decoded once.
    const QByteArray png = PngOf(pic);
    const auto manyLayers = [](const char* File, int N) {
        QByteArray cfg = "[Parallax]\nLayerCount=" + QByteArray::number(N) + "\n";
        for (int i = 1; i <= N; ++i)
            cfg += "[Layer" + QByteArray::number(i) + "]\nFile=" + File + "\n";
        return cfg;
    };
    struct Case {
        const char* Comment;
        QByteArray Cfg;
        int64_t Budget;
        QString Expected;  // empty: loads
    };
    // Budgets are in bytes: 16 << 20 is 16 MiB and 4 << 20 is 4 MiB, half of the one picture. The
    // two 3 GiB files probe that file size is checked against the picture's claimed size and that
    // a zero header is refused before anything large is read.
    const Case cases[] = {
        {"one file named by 12 layers is decoded once", manyLayers("pic.png", 12), 16 << 20, QString()},
        {"one file beyond the budget", manyLayers("pic.png", 12), 4 << 20,
         "Parallax scene: the layer pictures take more than the memory budget of 4 MiB"},
        {"a link leading out of the folder", manyLayers("link.png", 1), 16 << 20,
         "Layer file outside the scene folder: link.png"},
        {"a link within the folder", manyLayers("inner.png", 2), 16 << 20, QString()},
        {"a 3 GB sparse file with a PNG header", manyLayers("sparse.png", 1), 16 << 20,
         "Layer file far larger than its 16 x 16 picture: "},
        {"a 3 GB sparse file of zeros", manyLayers("zeros.png", 1), 16 << 20, "PNG error: Not a PNG file"},
    };
    QTemporaryDir outer;
    WriteFile(outer.filePath("outside.png"), png);
    for (const Case& c : cases) {
        // Each scene is a subfolder of outer, so outside.png sits just beyond the scene folder
        // that link.png escapes to, while inner.png points at pic.png inside it.
        QTemporaryDir dir(outer.filePath("sceneXXXXXX"));
        WriteFile(dir.filePath("pic.png"), png);
        ASSERT_TRUE(QFile::link(outer.filePath("outside.png"), dir.filePath("link.png")));
        ASSERT_TRUE(QFile::link(dir.filePath("pic.png"), dir.filePath("inner.png")));
        {
            QImage small(16, 16, QImage::Format_RGB32);
            small.fill(0);
            WriteFile(dir.filePath("sparse.png"), PngOf(small));
            QFile sparse(dir.filePath("sparse.png")), zeros(dir.filePath("zeros.png"));
            // Resizing by name, without opening, extends the small PNG to 3 GiB; the added tail
            // reads as zeros and occupies no space on filesystems that support sparse files.
            ASSERT_TRUE(sparse.resize(int64_t(3) << 30));
            ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
            ASSERT_TRUE(zeros.resize(int64_t(3) << 30));
        }
        WriteFile(dir.filePath("parallax.cfg"), c.Cfg);
        TParallaxEngine e;
        e.MemoryBudget = c.Budget;
        // The watch covers only the load, so the largest single allocation it records belongs to
        // the engine's reading and decoding.
        AllocWatch watch;
        const QString err = ErrorOf([&] { e.LoadFromFolder(dir.path()); });
        const size_t largest = watch.Largest();
        if (c.Expected.isEmpty()) {
            EXPECT_EQ(err, "<no exception>") << c.Comment;
            // Every layer shows the one decoded picture.
            for (int i = 1; i < e.LayerCount(); ++i)
                EXPECT_EQ(e.GetLayer(i).Bitmap.constBits(), e.GetLayer(0).Bitmap.constBits()) << c.Comment << " " << i;
        } else {
            EXPECT_TRUE(err.startsWith(c.Expected)) << c.Comment << ": " << err.toStdString();
        }
        // Checked in every case, refused ones included: a failing load must also stay within the
        // budget and never allocate for a 3 GiB file.
        EXPECT_LE(largest, size_t(c.Budget)) << c.Comment;
    }
}

// A header claiming 16384 x 65536 and nothing after it: the reader fails on
// the missing data having allocated one row, not the 1 GiB part it was asked for.
TEST(ParallaxEngine, RowReaderAllocatesThePartOnlyOnceItsFirstRowIsThere)
{
    // The first 33 bytes of a PNG are the 8-byte signature and the IHDR chunk (length, type, 13
    // data bytes, CRC). Width sits at offset 16, height at 20, and the CRC at 29 covers the 17
    // bytes of type and data from offset 12, so it is recomputed after the patch.
    QByteArray head = PngOf(QImage(16, 16, QImage::Format_ARGB32)).left(33);
    const auto put32 = [&](int At, uint32_t V) {
        for (int i = 0; i < 4; ++i) head[At + i] = char(V >> (24 - 8 * i));
    };
    put32(16, 16384);
    put32(20, 65536);
    put32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(head.constData()) + 12, 17)));
    RPngHeader h;
    ASSERT_TRUE(ReadPngHeader(head, h));
    ASSERT_TRUE(PngRowsReadable(h));
    // Two inputs: the header alone, and the header followed by an IDAT chunk that claims 16 bytes
    // and carries 16 filler bytes with no CRC.
    for (const QByteArray& data : {head, head + QByteArray("\0\0\0\x10IDAT", 8) + QByteArray(16, 'x')}) {
        QByteArray bytes = data;
        QBuffer dev(&bytes);
        dev.open(QIODevice::ReadOnly);
        AllocWatch watch;
        // The asked part is 8192 x 32768 pixels of four bytes each, 1 GiB; a row of the whole
        // picture is 16384 x 4 = 64 KiB, so a watch under 1 MiB shows the part was never
        // allocated.
        const QString err = ErrorOf([&] { ReadPngPart(dev, h, QRect(4096, 16384, 8192, 32768), {}); });
        EXPECT_TRUE(err.startsWith(QStringLiteral("PNG error: "))) << err.toStdString();
        EXPECT_LT(watch.Largest(), size_t(1) << 20) << data.size() << " bytes";
    }
}

// A text or profile chunk claiming 2 GB with a few bytes behind it: the row
// reader refuses it before libpng allocates the claim.
TEST(ParallaxEngine, RowReaderRefusesAChunkRunningPastTheEnd)
{
    const QByteArray head = PngOf(QImage(16, 16, QImage::Format_ARGB32)).left(33);
    RPngHeader h;
    ASSERT_TRUE(ReadPngHeader(head, h));
    ASSERT_TRUE(PngRowsReadable(h));
    for (const char* type : {"tEXt", "zTXt", "iCCP"}) {
        // The chunk length 0x7FFFFFF0 is just under 2 GiB, yet only 13 bytes follow the type, so
        // the length runs far past the end of the data.
        QByteArray bytes = head + QByteArray("\x7F\xFF\xFF\xF0", 4) + QByteArray(type, 4) + QByteArray(13, 'k');
        QBuffer dev(&bytes);
        dev.open(QIODevice::ReadOnly);
        AllocWatch watch;
        const QString err = ErrorOf([&] { ReadPngPart(dev, h, QRect(0, 0, 16, 16), {}); });
        // The message must name the chunk type, showing the refusal came from the length check
        // rather than a later decode failure.
        EXPECT_TRUE(err.startsWith(QStringLiteral("PNG error: chunk ") + QLatin1String(type))) << err.toStdString();
        EXPECT_LT(watch.Largest(), size_t(1) << 20) << type;
    }
}

// Played with a known viewport and Max Shift, a scene keeps of each picture
// only what its layers can bring into view, and draws exactly what the whole
// pictures draw, wherever the pointer, the drift and the swing take them.
TEST(ParallaxEngine, DrawnAreaKeepsOnlyWhatShowsAndDrawsTheSame)
{
    // A picture with varying colour and alpha, so every misplaced pixel shows.
    const auto picture = [](int W, int H, bool Alpha) {
        QImage img(W, H, QImage::Format_ARGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel(x, y, qRgba((x * 7) & 0xFF, (y * 5) & 0xFF, (x + y) & 0xFF,
                                         Alpha ? (x * 3 + y) % 256 : 255));
        return img;
    };
    // Viewport 160 x 90 with a Max Shift of 30. A layer with factor m moves up to m x 30 px each
    // way; the kept width is the viewport plus that travel and one spare pixel on each side, e.g.
    // 160 + 2 x (30 + 1) = 222 for factor 1.
    constexpr int kVW = 160, kVH = 90, kShift = 30;
    struct Case {
        const char* Comment;
        QByteArray Layers;  // the layer sections after [Parallax]
        int LayerCount;
        QSize MostKept;     // the stored picture of layer 1 is at most this
    };
    // Worked bounds: factor 0.2 gives 6 px; a swing of 12.5 rounds up to 13; MotionY 0.5 gives 15
    // px; drift along an axis keeps the whole picture along it; a picture smaller than the
    // viewport stays whole; and Depth 0 keeps just the viewport and a pixel around it, 162 x 92.
    const Case cases[] = {
        {"a wide back layer moving with the mouse", "[Layer1]\nFile=wide.png\nMotionX=1\nMotionY=0.5\n", 1,
         {kVW + 2 * (kShift + 1), 200}},
        {"a tall front layer over a back layer, negative factors",
         "[Layer1]\nFile=wide.png\nMotionX=0.2\nMotionY=0.2\n[Layer2]\nFile=tall.png\nMotionX=-2\nMotionY=-1.5\n", 2,
         {kVW + 2 * (6 + 1), 200}},
        {"a swinging layer keeps its swing's width",
         "[Layer1]\nFile=wide.png\nMotionX=0\nMotionY=0\nOscillation=12.5\n", 1, {kVW + 2 * (13 + 1), 200}},
        {"a drift across keeps the whole width", "[Layer1]\nFile=wide.png\nMotionX=0.5\nMotionY=0.5\nTimeSpeedX=40\n", 1,
         {1000, kVH + 2 * (15 + 1)}},
        {"a drift downward keeps the whole height", "[Layer1]\nFile=tall.png\nMotionX=0.5\nMotionY=0.5\nTimeSpeedY=-30\n",
         1, {kVW + 2 * (15 + 1), 700}},
        {"one file in two layers keeps what either shows",
         "[Layer1]\nFile=wide.png\nMotionX=0.1\nMotionY=0\n[Layer2]\nFile=wide.png\nMotionX=1\nMotionY=0\n", 2,
         {kVW + 2 * (kShift + 1), 200}},
        {"a picture smaller than the viewport stays whole, a clock between layers",
         "[Layer1]\nFile=small.png\nMotionX=1\nMotionY=1\n[Layer2]\nType=clock\nClockFontSize=12\nClockX=10\n"
         "ClockY=10\nClockFontName=DejaVu Sans\n[Layer3]\nFile=tall.png\nDepth=0.7\n",
         3, {50, 40}},
        {"a layer that does not move keeps the viewport and a pixel around it",
         "[Layer1]\nFile=tall.png\nDepth=0\n[Layer2]\nFile=small.png\nDepth=2\n", 2, {kVW + 2, kVH + 2}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        WriteFile(dir.filePath("wide.png"), PngOf(picture(1000, 200, false)));
        WriteFile(dir.filePath("tall.png"), PngOf(picture(230, 700, true)));
        WriteFile(dir.filePath("small.png"), PngOf(picture(50, 40, true)));
        WriteFile(dir.filePath("parallax.cfg"),
                  "[Parallax]\nLayerCount=" + QByteArray::number(c.LayerCount) + "\n" + c.Layers);
        // One tick counter feeds both engines, so their drift and swing advance alike from the
        // same time base.
        uint64_t tick = 5000;
        TParallaxEngine whole, part;
        // Only part gets a drawn area of viewport width, height and shift; whole keeps entire
        // pictures and serves as the reference.
        part.DrawnArea = {kVW, kVH, kShift};
        for (TParallaxEngine* e : {&whole, &part}) {
            e->TickClock = [&tick] { return tick; };
            // A fixed date keeps the clock text identical in both engines and across frames.
            e->DateClock = [] { return EncodeDateTime(2026, 1, 2, 3, 4, 5); };
            e->LoadFromFolder(dir.path());
            e->MaxShift = kShift;
            // MaxShift is set after the load to the same value the drawn area was built for. A
            // smoothing factor of 1 moves the smoothed pointer all the way to each new position,
            // so every frame reaches the extremes.
            e->SmoothFactor = 1;
            e->SetViewportSize(kVW, kVH);
        }
        const QSize kept = part.GetLayer(0).Bitmap.size();
        EXPECT_TRUE(kept.width() <= c.MostKept.width() && kept.height() <= c.MostKept.height())
            << c.Comment << ": kept " << kept.width() << " x " << kept.height();
        // Once the kept part is cut, the engine drops the PNG bytes, so the whole file is not held
        // beside the part.
        EXPECT_TRUE(part.GetLayer(0).PngData.isEmpty()) << c.Comment;
        // The pointer at the corners and the middle, time passing.
        const QPoint pointer[] = {{0, 0}, {kVW, kVH}, {kVW, 0}, {0, kVH}, {kVW / 2, kVH / 3}, {kVW, kVH}};
        int differ = 0, frames = 0;
        for (int round = 0; round < 40; ++round) {
            const QPoint at = pointer[round % 6];
            // One tick is a millisecond here, as the drift case of the frames test shows, so 40
            // rounds span 14.8 s of drift and swing.
            tick += 370;
            TBitmap a, b;
            for (TParallaxEngine* e : {&whole, &part})
                e->UpdateMouse(at.x(), at.y(), 0, 0);
            whole.Render(a);
            part.Render(b);
            ++frames;
            // Counts frames whose images differ anywhere, reported together after the loop.
            differ += a.Image() != b.Image();
        }
        EXPECT_EQ(differ, 0) << c.Comment << ": " << differ << " of " << frames << " frames differ";
    }
}

// One large file named by many layers costs the part a viewport shows, read
// row by row: never the whole picture, within a budget the whole would break.
TEST(ParallaxEngine, LargeLayerFileCostsWhatTheViewportShows)
{
    // 16384 x 1024 at four bytes per pixel is 64 MiB decoded. Rows from 300 down have alpha 160,
    // so the premultiplied check further on sees changed values.
    QImage big(16384, 1024, QImage::Format_ARGB32);
    for (int y = 0; y < big.height(); ++y) {
        auto* p = reinterpret_cast<uint32_t*>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x)
            p[x] = qRgba(x & 0xFF, y & 0xFF, 90, y < 300 ? 255 : 160);
    }
    // A greyscale PNG does not take the row-by-row path; the case table shows it is decoded whole,
    // at 64 MiB, against a budget of 24 or 80 MiB.
    QImage grey(16384, 1024, QImage::Format_Grayscale8);
    grey.fill(90);
    struct Case {
        const char* Comment;
        QImage Picture;
        int64_t Budget;
        bool Loads;
    };
    const Case cases[] = {
        {"RGBA rows read one by one", big, 24 << 20, true},
        {"a grey picture is decoded whole: beyond a budget below its 64 MiB", grey, 24 << 20, false},
        {"a grey picture within the budget", grey, 80 << 20, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        WriteFile(dir.filePath("big.png"), PngOf(c.Picture));
        QByteArray cfg = "[Parallax]\nLayerCount=12\n";
        for (int i = 1; i <= 12; ++i)
            cfg += "[Layer" + QByteArray::number(i) + "]\nFile=big.png\nMotionX=" + QByteArray::number(i * 0.1)
                + "\nMotionY=0.1\n";
        WriteFile(dir.filePath("parallax.cfg"), cfg);
        TParallaxEngine e;
        e.MemoryBudget = c.Budget;
        e.DrawnArea = {1920, 1080, 40};
        AllocWatch watch;
        const QString err = ErrorOf([&] { e.LoadFromFolder(dir.path()); });
        const size_t largest = watch.Largest();
        if (!c.Loads) {
            EXPECT_TRUE(err.startsWith("Parallax scene: the layer pictures take more than the memory budget of 24 MiB"))
                << c.Comment << ": " << err.toStdString();
            // A refused load must also have stayed within the budget, so the whole grey picture
            // was never allocated.
            EXPECT_LE(largest, size_t(c.Budget)) << c.Comment;
            continue;
        }
        ASSERT_EQ(err, "<no exception>") << c.Comment;
        // Layer 12 moves at most 48 px each way.
        const QImage& kept = e.GetLayer(0).Bitmap;
        // Width is bounded by 1920 + 2 x (48 + 1). The height stays whole at 1024 because the 1080
        // px viewport is taller than the picture.
        EXPECT_TRUE(kept.width() <= 1920 + 2 * 49 && kept.height() == 1024)
            << c.Comment << ": " << kept.width() << " x " << kept.height();
        // PictureSize keeps the full picture's size, while the stored bitmap holds only the kept
        // part.
        EXPECT_EQ(e.GetLayer(0).PictureSize, QSize(16384, 1024)) << c.Comment;
        for (int i = 1; i < 12; ++i)
            EXPECT_EQ(e.GetLayer(i).Bitmap.constBits(), kept.constBits()) << c.Comment << " " << i;
        if (c.Picture.format() == QImage::Format_ARGB32) {
            // The RGBA file is read by rows, so no single allocation comes near the 64 MiB of the
            // whole picture.
            EXPECT_LT(largest, size_t(16) << 20) << c.Comment << ": never the whole picture";
            // Pixel (x, y) of the kept part is the picture's (x + origin, y), premultiplied.
            const QPoint o = e.GetLayer(0).BitmapOrigin;
            QImage one = big.copy(o.x() + 17, 600, 1, 1);
            TParallaxEngine::PremultiplyAlpha(one);
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(kept.constScanLine(600))[17],
                      reinterpret_cast<const uint32_t*>(one.constScanLine(0))[0])
                << c.Comment;
        }
    }
}

TEST(ParallaxEngine, LayerWidthLimit)
{
    struct Case {
        const char* Comment;
        int Width;
        bool Loads;
    };
    // The edge of the width limit: 16384 pixels load, 16385 are refused.
    const Case cases[] = {
        {"16,384 pixels wide loads", 16384, true},
        {"one more fails", 16385, false},
    };
    for (const Case& c : cases) {
        QImage img(c.Width, 1, QImage::Format_RGB32);
        img.fill(qRgb(1, 2, 3));
        const QString err = ErrorOf([&] { TParallaxEngine::PngToLayerBitmap(PngOf(img)); });
        EXPECT_EQ(err == "<no exception>", c.Loads) << c.Comment << ": " << err.toStdString();
    }
}

TEST(ParallaxEngine, PicturesArePremultiplied)
{
    struct Case {
        const char* Comment;
        QImage::Format Format;
        QRgb In;
        uint32_t Out;  // premultiplied 0xAARRGGBB
    };
    // Worked numbers at alpha 128: 200 x 128 / 255 = 100.4 gives 0x64, 100 gives 50 = 0x32, and 51
    // gives 25.6, rounded to 26 = 0x1A. Grey 77 is 0x4D in every channel.
    const Case cases[] = {
        {"alpha 0 clears the colour", QImage::Format_ARGB32, qRgba(200, 100, 50, 0), 0x00000000u},
        {"alpha 128 scales with rounding", QImage::Format_ARGB32, qRgba(200, 100, 51, 128), 0x8064321Au},
        {"alpha 255 keeps the colour", QImage::Format_ARGB32, qRgba(200, 100, 51, 255), 0xFFC86433u},
        {"no alpha channel: opaque", QImage::Format_RGB32, qRgb(9, 8, 7), 0xFF090807u},
        {"grey picture converted", QImage::Format_Grayscale8, qRgb(77, 77, 77), 0xFF4D4D4Du},
        {"palette picture converted", QImage::Format_Indexed8, qRgb(10, 20, 30), 0xFF0A141Eu},
    };
    for (const Case& c : cases) {
        // A palette image needs a colour table, so it is built directly; every other format is
        // filled as ARGB32 and then converted, which drops or keeps alpha as the format requires.
        QImage img(3, 2, c.Format == QImage::Format_Indexed8 ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
        if (c.Format == QImage::Format_Indexed8) {
            img.setColorTable({c.In});
            img.fill(0);
        } else {
            img.fill(QColor::fromRgba(c.In));
            img = img.convertToFormat(c.Format);
        }
        const QImage out = TParallaxEngine::PngToLayerBitmap(PngOf(img));
        // Reads pixel (2, 1), the last one of the 3 x 2 picture, as a raw premultiplied word.
        const uint32_t got = reinterpret_cast<const uint32_t*>(out.constScanLine(1))[2];
        EXPECT_TRUE(out.format() == QImage::Format_ARGB32_Premultiplied && got == c.Out)
            << c.Comment << ": " << std::hex << got;
    }
}

TEST(ParallaxEngine, MouseSmoothing)
{
    struct Case {
        const char* Comment;
        int VW, VH, MouseX, MouseY;
        float SX, SY;
    };
    // The last two UpdateMouse arguments act as the viewport's origin: 1100 - 1000 = 100, the
    // right edge of a 100 px width, targets 1. A factor of 0.5 from the resting 0 yields 0.5. The
    // centre (50, 25) targets 0, and far outside clamps to -1, so -0.5.
    const Case cases[] = {
        {"right bottom corner: half way to 1", 100, 50, 1100, 550, 0.5f, 0.5f},
        {"far outside clamps to -1", 100, 50, -9000, -9000, -0.5f, -0.5f},
        {"centre: towards 0", 100, 50, 1050, 525, 0, 0},
        {"viewport under 2 px ignores the mouse", 1, 50, 1100, 550, 0, 0},
    };
    for (const Case& c : cases) {
        TParallaxEngine e;
        e.SmoothFactor = 0.5f;
        e.SetViewportSize(c.VW, c.VH);
        e.UpdateMouse(c.MouseX, c.MouseY, 1000, 500);
        EXPECT_TRUE(e.SmoothedX() == c.SX && e.SmoothedY() == c.SY)
            << c.Comment << ": " << e.SmoothedX() << ", " << e.SmoothedY();
    }
}

// ------------------------------------------------------------------ .plx2lr

TEST(ParallaxEngine, FileRoundTripKeepsLayers)
{
    TParallaxEngine a;
    a.MaxShift = 77;
    a.SmoothFactor = 0.125f;
    TParallaxLayer pic = PictureLayer(CoordPicture(5, 3), 1.5f, -0.25f);
    pic.TimeSpeedX = 3;
    pic.TimeSpeedY = -4;
    pic.Oscillation = 2;
    a.AddLayer(pic);
    TParallaxLayer clock;
    clock.Kind = plkClock;
    clock.MotionX = 0.5f;
    clock.ClockFormat = QString::fromUtf8("hh:nn — ü");
    clock.ClockFont = "DejaVu Sans";
    clock.ClockFontSize = 31;
    clock.ClockColor = 0x123456;
    clock.ClockRect = {7, 8, 107, 58};
    a.AddLayer(clock);
    QTemporaryDir dir;
    const QString file = dir.filePath("scene.plx2lr");
    a.SaveToFile(file);

    TParallaxEngine b;
    b.LoadFromFile(file);
    ASSERT_EQ(b.LayerCount(), 2);
    EXPECT_EQ(b.MaxShift, 77);
    // The factor is stored in hundredths, and 12.5 rounds half to even, to 12, which reads back as
    // 0.12.
    EXPECT_FLOAT_EQ(b.SmoothFactor, 0.12f) << "0.125 is stored as 12 (halves to even)";
    const TParallaxLayer& p = b.GetLayer(0);
    EXPECT_TRUE(p.Kind == plkStatic && p.MotionX == 1.5f && p.MotionY == -0.25f && p.TimeSpeedX == 3
                && p.TimeSpeedY == -4 && p.Oscillation == 2 && p.PngData == pic.PngData
                && p.Bitmap == pic.Bitmap && p.FileName.isEmpty());
    const TParallaxLayer& c = b.GetLayer(1);
    EXPECT_TRUE(c.Kind == plkClock && c.ClockFormat == clock.ClockFormat && c.ClockFont == "DejaVu Sans"
                && c.ClockFontSize == 31 && c.ClockColor == 0x123456 && c.ClockRect == clock.ClockRect
                && c.Bitmap.isNull());
}

TEST(ParallaxEngine, DamagedFilesAreRefused)
{
    TParallaxEngine a;
    a.AddLayer(PictureLayer(CoordPicture(2, 2)));
    // The known good file from which each damaged case is patched.
    const QByteArray good = a.SaveToData();
    // Offsets: magic 4, signature 4 + 6, version 2, three Integers, 64 validation, count.
    const int versionAt = 14, countAt = 16 + 12 + 64, pngCountAt = countAt + 4 + 1 + 20;
    const auto patched = [&](int At, uint32_t V) {
        QByteArray d = good;
        // Integers are stored little-endian, so the patch is written the same way.
        qToLittleEndian(V, d.data() + At);
        return d;
    };
    QByteArray otherSig = good;
    otherSig.replace(8, 6, "PLX2LS");
    QByteArray version2 = good;
    version2[versionAt] = 2;
    QByteArray badCheck = good;
    // Offset 82 lies inside the 64 validation bytes at 28..91.
    badCheck[countAt - 10] = 'x';
    QByteArray longString;
    {
        // Writes a file by hand in the same layout whose first layer carries a 1025-character
        // string, one over the limit the case expects.
        TBrixMemStream s;
        s.WriteHeader("PLX2LR", 1);
        s.WriteInteger(40);
        s.WriteInteger(12);
        s.WriteInteger(30);
        s.WritePaddingValidation(64);
        s.WriteInteger(1);
        s.WriteByte(1);
        for (int i = 0; i < 5; ++i) s.WriteSingle(0);
        s.WriteString(QString(1025, 'x'));
        // Padding makes the file long enough for one layer, so the load passes the count check and
        // reaches the string length check.
        s.WritePadding0(4000);
        longString = s.AsBytes();
    }
    struct Case {
        const char* Comment;
        QByteArray Data;
        QString Expected;
    };
    // The cut cases show the two failure paths: a cut inside the validation block fails while
    // reading, while a file shorter than one layer needs is refused by the up-front size check.
    const Case cases[] = {
        {"version 2", version2, "Invalid or unsupported .plx2lr file"},
        {"another signature", otherSig, "Invalid or unsupported .plx2lr file"},
        {"empty file", QByteArray(), "Invalid or unsupported .plx2lr file"},
        {"damaged validation bytes", badCheck, "Invalid checkpoint!!"},
        {"cut inside the validation block", good.left(16 + 12 + 30), "Stream read error"},
        {"257 layers", patched(countAt, 257), "Invalid or unsupported .plx2lr file"},
        {"negative layer count", patched(countAt, 0xFFFFFFFFu), "Invalid or unsupported .plx2lr file"},
        {"more layers than bytes", patched(countAt, 200), "Invalid or unsupported .plx2lr file"},
        {"PNG count beyond the data", patched(pngCountAt, 0x7FFFFFF0u), "Stream read error"},
        {"cut short: fewer bytes than a layer needs", good.left(pngCountAt + 20), "Invalid or unsupported .plx2lr file"},
        {"string over 1024 bytes", longString, "String too large: 1025 bytes"},
    };
    for (const Case& c : cases) {
        TParallaxEngine e;
        const QString err = ErrorOf([&] { e.LoadFromData(c.Data); });
        EXPECT_EQ(err, c.Expected) << c.Comment;
    }
    TParallaxEngine e;
    e.LoadFromData(good);
    EXPECT_EQ(e.LayerCount(), 1) << "the unpatched file loads";
}

TEST(ParallaxEngine, ExportingNeedsPngBytes)
{
    TParallaxEngine e;
    e.AddLayer(TParallaxLayer());
    // A picture layer without PNG bytes cannot be written, since the file embeds those bytes.
    EXPECT_EQ(ErrorOf([&] { e.SaveToData(); }), "SaveToFile: Layer PNG data is empty");
}

// ------------------------------------------------------------------- frames

TEST(ParallaxEngine, FramesShiftSwingAndBlend)
{
    // Viewport 8 x 6, Max Shift 4, the mouse taken half way to the right top
    // corner (smoothed 0.5, -0.5).
    uint64_t tick = 1000;
    // Each engine takes its time from the shared tick. UpdateMouse(8, 0, 0, 0) targets the
    // right-top corner (1, -1); with factor 0.5 the smoothed pointer is (0.5, -0.5), moving a
    // factor-1 layer by 0.5 x 4 = 2 px right and 2 px up.
    const auto make = [&tick](float SwingFront, float FrontMotionX, float BackDrift) {
        auto e = std::make_unique<TParallaxEngine>();
        e->TickClock = [&tick] { return tick; };
        // Clear takes the drift's time base from TickClock, so it must run after the clock is set
        // and before tick is advanced.
        e->Clear();  // the drift's time base from the test's clock
        e->MaxShift = 4;
        e->SmoothFactor = 0.5f;
        e->SetViewportSize(8, 6);
        e->UpdateMouse(8, 0, 0, 0);
        TParallaxLayer back = PictureLayer(CoordPicture(10, 8), 1, 1);
        back.TimeSpeedX = BackDrift;
        e->AddLayer(back);
        QImage front(2, 2, QImage::Format_ARGB32);
        front.fill(QColor(200, 100, 0, 128));
        TParallaxLayer f = PictureLayer(front, FrontMotionX, 0);
        f.Oscillation = SwingFront;
        e->AddLayer(f);
        return e;
    };
    // Back layer at X = 2 + (8 - 10) div 2 = 1, Y = -2 + (6 - 8) div 2 = -3:
    // viewport (x, y) shows picture (x - 1, y + 3). The front layer's pixel
    // (100, 50, 0, 128) premultiplied lands on d as 100 + d * 127 / 255.
    const auto over = [](int R, int G, int B) {
        // Alpha 128 leaves 255 - 128 = 127 of the destination, so m adds the premultiplied source
        // to the rounded share of the back pixel.
        const auto m = [](int s, int d) { return s + int(std::lround(d * 127 / 255.0)); };
        return qRgb(m(100, R), m(50, G), m(0, B));
    };
    struct Case {
        const char* Comment;
        float Swing, FrontMotion, Drift;
        uint64_t TickAdvance;
        int X, Y;
        QRgb Expected;
    };
    // Worked examples: viewport (5, 1) shows picture (4, 4) = (40, 40, 50); a drift of 3 px in one
    // second moves it to picture (1, 4). The 2 x 2 front centres at (8 - 2) / 2 = 3, (6 - 2) / 2 =
    // 2; FrontMotion -2 shifts it 0.5 x 4 x -2 = -4, to X = -1.
    const Case cases[] = {
        {"back layer shifted", 0, 0, 0, 0, 5, 1, qRgb(40, 40, 50)},
        {"left column uncovered: black", 0, 0, 0, 0, 0, 2, qRgb(0, 0, 0)},
        {"bottom row uncovered: black", 0, 0, 0, 0, 4, 5, qRgb(0, 0, 0)},
        {"drift 3 px/s after one second", 0, 0, 3, 1000, 5, 1, qRgb(10, 40, 50)},
        {"front centred at (3, 2), blended", 0, 0, 0, 0, 3, 2, over(20, 50, 50)},
        {"front's right column", 0, 0, 0, 0, 4, 3, over(30, 60, 50)},
        {"left of the front: untouched", 0, 0, 0, 0, 2, 2, qRgb(10, 50, 50)},
        {"swing 100 moves the front 2 px right", 100, 0, 0, 0, 5, 2, over(40, 50, 50)},
        {"swing 100: old place untouched", 100, 0, 0, 0, 3, 2, qRgb(20, 50, 50)},
        {"front shifted -4 to X = -1: its right column at 0", 0, -2, 0, 0, 0, 2, over(0, 0, 0)},
        {"front shifted -4: column 1 untouched", 0, -2, 0, 0, 1, 2, qRgb(0, 50, 50)},
    };
    for (const Case& c : cases) {
        tick = 1000;
        auto e = make(c.Swing, c.FrontMotion, c.Drift);
        // The tick is advanced after the engine is built, so Render sees the elapsed time since
        // Clear.
        tick += c.TickAdvance;
        TBitmap dest;
        e->Render(dest);
        ASSERT_EQ(dest.Image().size(), QSize(8, 6)) << c.Comment;
        EXPECT_EQ(At(dest, c.X, c.Y), c.Expected & 0xFFFFFFu)
            << c.Comment << ": " << std::hex << At(dest, c.X, c.Y) << " want " << (c.Expected & 0xFFFFFFu);
    }
}

// The blend against its formula for every source alpha, over rows whose
// lengths cross the vector widths: d := s + d (255 - a) / 255 rounded,
// capped at 255, alpha 255; a transparent source leaves d untouched.
TEST(ParallaxEngine, BlendMatchesItsFormulaForEveryAlpha)
{
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator makes every run use the same pixels, so a failure
    // reproduces.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int wrong = 0;
    for (int a = 0; a < 256; ++a) {
        // The lengths cross the vector widths of BlendRow, so both its wide path and any leftover
        // pixels are exercised.
        for (int n : {1, 3, 4, 7, 8, 13, 37}) {
            std::vector<uint32_t> src(static_cast<size_t>(n)), dst = src, want = src;
            for (int x = 0; x < n; ++x) {
                // Mostly valid premultiplied colours, some above alpha.
                const uint32_t lim = x % 5 == 4 ? 256 : uint32_t(a) + 1;
                src[x] = (uint32_t(a) << 24) | ((next() % lim) << 16) | ((next() % lim) << 8) | (next() % lim);
                // A third of the destinations start with alpha 255 and the rest with arbitrary
                // alpha; a blended result has alpha 255 either way.
                dst[x] = next() | (x % 3 == 0 ? 0xFF000000u : 0u);
                const uint32_t s = src[x], d = dst[x];
                // A fully transparent source leaves the destination word as it was, alpha
                // included.
                if (a == 0) {
                    want[x] = d;
                    continue;
                }
                uint32_t out = 0xFF000000u;
                for (int shift : {0, 8, 16}) {
                    const long c = long((s >> shift) & 0xFF) + std::lround(((d >> shift) & 0xFF) * (255 - a) / 255.0);
                    out |= uint32_t(std::min(255L, c)) << shift;
                }
                want[x] = out;
            }
            BlendRow(dst.data(), src.data(), n);
            for (int x = 0; x < n; ++x)
                if (dst[x] != want[x] && ++wrong < 5)
                    ADD_FAILURE() << "alpha " << a << " length " << n << " pixel " << x << ": " << std::hex << dst[x]
                                  << " want " << want[x];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A row opaque across the whole viewport hides the layers below it; a row
// with one see-through pixel, or a layer that leaves part of the row
// uncovered, does not.
TEST(ParallaxEngine, OpaqueRowsHideWhatLiesBelow)
{
    // No Max Shift or pointer is set, so layers are centred without shifting: the 10 x 8 back sits
    // at (-1, -1), the 10 x 4 wide layer at (-1, 1), covering rows 1..4, and the 4 x 6 narrow
    // layer at (2, 0), covering columns 2..5.
    TParallaxEngine e;
    e.SetViewportSize(8, 6);
    // Back: viewport (x, y) shows picture (x + 1, y + 1).
    e.AddLayer(PictureLayer(CoordPicture(10, 8)));
    // Wide: rows 1..4 of the viewport, red, green with a hole at picture x 8, green, green.
    QImage wide(10, 4, QImage::Format_ARGB32);
    wide.fill(qRgb(0, 200, 0));
    for (int x = 0; x < 10; ++x)
        wide.setPixel(x, 0, qRgb(200, 0, 0));
    // The hole at picture (8, 1) is viewport (7, 2), where the back shows picture (8, 3) = (80,
    // 30, 50).
    wide.setPixel(8, 1, qRgba(0, 0, 0, 0));
    e.AddLayer(PictureLayer(wide));
    // Narrow: columns 2..5, blue, over every row.
    QImage narrow(4, 6, QImage::Format_RGB32);
    narrow.fill(qRgb(0, 0, 200));
    e.AddLayer(PictureLayer(narrow));
    struct Case {
        const char* Comment;
        int X, Y;
        QRgb Expected;
    };
    const Case cases[] = {
        {"above the wide layer: the back", 0, 0, qRgb(10, 10, 50)},
        {"the wide layer's red row", 0, 1, qRgb(200, 0, 0)},
        {"the narrow layer over the red row", 3, 1, qRgb(0, 0, 200)},
        {"the hole shows the back", 7, 2, qRgb(80, 30, 50)},
        {"green beside the hole", 0, 2, qRgb(0, 200, 0)},
        {"green, then the narrow layer", 5, 4, qRgb(0, 0, 200)},
        {"below the wide layer: the back", 7, 5, qRgb(80, 60, 50)},
    };
    // Magenta marks every pixel the frame did not write; it appears in no layer.
    TBitmap dest(8, 6, pf24bit);
    dest.Image().fill(qRgb(255, 0, 255));
    e.Render(dest);
    for (const Case& c : cases)
        EXPECT_EQ(At(dest, c.X, c.Y), c.Expected & 0xFFFFFFu)
            << c.Comment << ": " << std::hex << At(dest, c.X, c.Y) << " want " << (c.Expected & 0xFFFFFFu);
    // Every pixel must be written, including rows hidden by opaque layers and rows covered only in
    // part.
    int unwritten = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            unwritten += At(dest, x, y) == 0xFF00FFu;
    EXPECT_EQ(unwritten, 0);
}

TEST(ParallaxEngine, ClockAsBackLayerClearsTheViewport)
{
    TParallaxEngine e;
    e.SetViewportSize(200, 80);
    TDateTime when = EncodeDateTime(2026, 3, 4, 12, 34, 56);
    e.DateClock = [&when] { return when; };
    TParallaxLayer clock;
    clock.Kind = plkClock;
    clock.ClockFormat = "hh:nn:ss";
    clock.ClockFont = "DejaVu Sans";
    clock.ClockFontSize = 20;
    clock.ClockColor = clWhite;
    clock.ClockRect = {0, 0, 200, 80};
    e.AddLayer(clock);
    // Red is chosen so that red and green both above 128 can only come from the white text.
    TBitmap dest(200, 80, pf24bit);
    dest.Image().fill(qRgb(255, 0, 0));
    e.Render(dest);
    // The text sits in the middle of the box; the corners are black.
    const QImage& img = dest.Image();
    int ink = 0, lo = 200, hi = -1;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(img.pixel(x, y)) > 128 && qGreen(img.pixel(x, y)) > 128) {
                ++ink;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    // With a clock as the only layer, the viewport is cleared to black first, so the red fill does
    // not survive at the corner.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFFu, 0u) << "the last frame is cleared to black";
    EXPECT_GT(ink, 50) << "the clock text is drawn";
    // The midpoint between the leftmost and rightmost ink column must lie within 6 px of 100, the
    // centre of the 200 px box.
    EXPECT_LT(std::abs((lo + hi) / 2 - 100), 6) << "centred in its box: " << lo << ".." << hi;
}

// ------------------------------------------------------------- demo scene

TEST(ParallaxScene, DemoSceneFilesAndTable)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("demo");
    GenerateDemoScene(folder, 1920, 1080);
    const QImage sky(folder + "/layer1.png"), hills(folder + "/layer3.png");
    // At a 1920 x 1080 viewport the sky is 1.2 times the viewport and the hills 1.1 times.
    EXPECT_EQ(sky.size(), QSize(2304, 1296));
    EXPECT_EQ(hills.size(), QSize(2112, 1188));
    EXPECT_FALSE(sky.hasAlphaChannel());
    EXPECT_TRUE(hills.hasAlphaChannel());
    // The first star of seed 42: seed 42 * 134775813 + 1, x = high word of seed * 2300.
    uint32_t seed = 42u * 134775813u + 1u;
    // The high 32 bits of seed x 2300 map the seed onto 0..2299, and 1292 onto 0..1291, leaving
    // room inside 2304 x 1296 for the star's far corner at +2.
    const int x0 = int((uint64_t(seed) * 2300u) >> 32);
    seed = seed * 134775813u + 1u;
    const int y0 = int((uint64_t(seed) * 1292u) >> 32);
    struct Pixel {
        const char* Comment;
        const QImage* Img;
        int X, Y;
        QRgb Expected;
    };
    // t = (x + y) / 3600; sky (t 120 + 30, (1 - t) 40 + 10, t 100 + 80).
    const Pixel pixels[] = {
        {"sky top left", &sky, 0, 0, qRgb(30, 50, 80)},
        {"sky at t = 0.5", &sky, 1800, 0, qRgb(90, 30, 130)},
        {"sky bottom right", &sky, 2303, 1295, qRgb(150, 10, 180)},
        {"first star's corner", &sky, x0, y0, qRgb(255, 255, 255)},
        {"first star's far corner", &sky, x0 + 2, y0 + 2, qRgb(255, 255, 255)},
        {"hills: sky above is transparent", &hills, 0, 0, qRgba(0, 0, 0, 0)},
        // Column 0: h = 1188 - 416 + 0 + round(sin 1.5 * 142.56) = 772 + 142 = 914.
        {"hills: just above the line", &hills, 0, 913, qRgba(0, 0, 0, 0)},
        {"hills: on the line, v = 40", &hills, 0, 914, qRgba(10, 40, 13, 255)},
        {"hills: deep down, v clamped to 90", &hills, 0, 1187, qRgba(22, 90, 30, 255)},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(p.Img->pixel(p.X, p.Y), p.Expected)
            << p.Comment << ": " << std::hex << p.Img->pixel(p.X, p.Y);

    // The generated config is read back as plain INI text, key by key, independent of the engine's
    // own reader.
    TMemIniFile ini(folder + "/parallax.cfg");
    struct Key {
        const char* Section;
        const char* Key;
        const char* Value;
    };
    const Key keys[] = {
        {"Parallax", "LayerCount", "3"},  {"Parallax", "MaxShift", "40"},
        {"Layer1", "File", "layer1.png"}, {"Layer1", "Depth", "1"},
        {"Layer1", "MotionX", "1"},       {"Layer1", "MotionY", "1"},
        {"Layer1", "TimeSpeedX", "0"},    {"Layer1", "TimeSpeedY", "0"},
        {"Layer2", "Type", "clock"},      {"Layer2", "Depth", "0.5"},
        {"Layer2", "MotionX", "0.5"},     {"Layer2", "MotionY", "0.5"},
        {"Layer2", "ClockFormat", "hh:nn:ss"}, {"Layer2", "ClockFontName", "Segoe UI"},
        {"Layer2", "ClockFontSize", "72"}, {"Layer2", "ClockFontColor", "16777215"},
        {"Layer2", "ClockX", "760"},      {"Layer2", "ClockY", "530"},
        {"Layer2", "ClockWidth", "400"},  {"Layer2", "ClockHeight", "120"},
        {"Layer2", "Oscillation", "2"},   {"Layer3", "File", "layer3.png"},
        {"Layer3", "Depth", "0.2"},       {"Layer3", "MotionX", "0.2"},
        {"Layer3", "MotionY", "0.2"},     {"Layer3", "TimeSpeedX", "0"},
        {"Layer3", "TimeSpeedY", "0"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(ini.ReadString(k.Section, k.Key, "<missing>"), k.Value) << k.Section << "/" << k.Key;
    // The listed Layer2 keys number 13, so the clock section carries no drift keys.
    EXPECT_EQ(ini.ReadSection("Layer2").size(), 13) << "no other key in the clock section";

    // The engine plays it; a second call leaves the scene alone.
    TParallaxEngine e;
    e.LoadFromFolder(folder);
    EXPECT_EQ(e.LayerCount(), 3);
    // With layer3.png removed, a rewrite would create it again; its absence shows the second call
    // left the existing scene alone.
    QFile::remove(folder + "/layer3.png");
    GenerateDemoScene(folder, 640, 480);
    EXPECT_FALSE(QFile::exists(folder + "/layer3.png")) << "a folder with a scene is not rewritten";
}

TEST(ParallaxScene, SmallViewportsGetTheMinimumDemo)
{
    QTemporaryDir dir;
    GenerateDemoScene(dir.path(), 10, 10);
    // Ten pixels times 1.2 would be 12, so the demo falls back to its minimum sky of 480 x 360.
    EXPECT_EQ(QImage(dir.filePath("layer1.png")).size(), QSize(480, 360));
    TMemIniFile ini(dir.filePath("parallax.cfg"));
    EXPECT_EQ(ini.ReadInteger("Layer2", "ClockX", -1), 0);
    EXPECT_EQ(ini.ReadInteger("Layer2", "ClockY", -1), 140);
}

TEST(ParallaxScene, ConfigMovesBetweenLocales)
{
    QTemporaryDir dir;
    std::vector<TLayerConfig> layers(2);
    layers[0].FileName = "a.png";
    layers[0].MotionX = 1.25f;
    layers[0].MotionY = -0.75f;
    layers[0].TimeSpeedX = 12.5f;
    layers[1].Kind = plkClock;
    layers[1].Oscillation = 3.5f;
    layers[1].ClockX = 17;
    const QLocale old;
    // Under a German locale the decimal separator is a comma; the saved file must still read back
    // under the C locale and contain "MotionX=1.25".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SaveSceneConfig(dir.path(), layers, 60);
    QLocale::setDefault(QLocale::c());
    std::vector<TLayerConfig> back;
    int maxShift = 0;
    LoadSceneConfig(dir.path(), back, maxShift);
    // The default locale is restored before any assertion can end the test, so later tests are not
    // run under another locale.
    QLocale::setDefault(old);
    QFile f(dir.filePath("parallax.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("MotionX=1.25")) << text.constData();
    // A layer whose swing is 0 writes no Oscillation key at all.
    EXPECT_FALSE(text.contains("Oscillation=0")) << "no swing, no key";
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(maxShift, 60);
    EXPECT_TRUE(back[0].MotionX == 1.25f && back[0].MotionY == -0.75f && back[0].TimeSpeedX == 12.5f
                && back[0].FileName == "a.png" && back[0].Kind == plkStatic);
    EXPECT_TRUE(back[1].Kind == plkClock && back[1].Oscillation == 3.5f && back[1].ClockX == 17
                && back[1].FileName.isEmpty());
}
