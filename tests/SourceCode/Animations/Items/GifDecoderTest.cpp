// The streaming GIF decoder: every composed frame of a table of made GIFs
// against Qt's GIF reader or ffmpeg's (disposal methods, transparency, interlace,
// local tables, partial frames and frames reaching out of the screen, LZW
// tables that fill and clear); cut and damaged files end cleanly within
// the canvas's memory; the canvas is one buffer, copied only while a frame
// handed on is still held.
#include <gtest/gtest.h>

#include "Items/AnimDecoders.h"
#include "Vcl/Imaging/GifDecoder.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/AllocWatch.h"
#include "support/AnimFiles.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <optional>
#include <random>

namespace {

using AnimFiles::GifRawFile;
using AnimFiles::GifRawFrame;

// Indexes below Colours: runs of one index mixed with noise, so that the
// LZW strings are long and short and the code table fills and clears.
QByteArray Pattern(int W, int H, int Colours, unsigned Seed)
{
    std::mt19937 rng(Seed);
    QByteArray out(W * H, 0);
    int run = 0, v = 0;
    for (int i = 0; i < out.size(); ++i) {
        if (run-- <= 0) {
            run = int(rng() % 40);
            v = int(rng() % unsigned(Colours));
        }
        out[i] = char((rng() % 5 == 0) ? int(rng() % unsigned(Colours)) : v);
    }
    return out;
}

QByteArray Flat(int W, int H, int Index)
{
    return QByteArray(W * H, char(Index));
}

QList<QRgb> Palette(int N, unsigned Seed)
{
    std::mt19937 rng(Seed);
    QList<QRgb> p;
    for (int i = 0; i < N; ++i)
        p.append(qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    return p;
}

GifRawFrame Frame(QRect R, QByteArray Idx, int Disposal = 1, int Trans = -1)
{
    GifRawFrame f;
    f.Rect = R;
    f.Indexes = std::move(Idx);
    f.Disposal = Disposal;
    f.Transparent = Trans;
    return f;
}

// Qt's composed frames, each as ARGB32.
QList<QImage> QtFrames(const QString& File)
{
    QImageReader r(File, "gif");
    QList<QImage> out;
    QImage img;
    while (r.read(&img))
        out.append(img.convertToFormat(QImage::Format_ARGB32));
    return out;
}

// The first pixel where A and B differ ("" when none); pixels transparent
// in both are equal whatever their colour.
QString FirstDifference(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return QStringLiteral("size %1x%2 against %3x%4").arg(A.width()).arg(A.height()).arg(B.width()).arg(B.height());
    const QImage a = A.convertToFormat(QImage::Format_ARGB32), b = B.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p != q && (qAlpha(p) != 0 || qAlpha(q) != 0))
                return QStringLiteral("(%1,%2) %3 against %4").arg(x).arg(y).arg(p, 8, 16).arg(q, 8, 16);
        }
    return QString();
}

}  // namespace

TEST(GifDecoder, EveryFrameAsTheOracleComposesIt)
{
    QTemporaryDir dir;
    const QList<QRgb> global = Palette(256, 1);
    const QList<QRgb> four = Palette(4, 2);
    struct Case {
        const char* Name;
        GifRawFile File;
        bool Ffmpeg = false;  // ffmpeg's frames are the oracle, else Qt's
        // Qt decodes this file instead: the same pictures written plainly.
        std::optional<GifRawFile> Plain = std::nullopt;
    };
    std::vector<Case> cases;
    {
        // Whole frames of 256 colours, kept: long and short strings, the
        // code table filled and cleared many times.
        GifRawFile f{QSize(320, 200), global, 0, 0, {}};
        for (unsigned i = 0; i < 3; ++i)
            f.Frames.append(Frame(QRect(0, 0, 320, 200), Pattern(320, 200, 256, 10 + i)));
        cases.push_back({"whole frames, 256 colours", f});
    }
    {
        // Four colours at the smallest code size; partial frames at offsets.
        GifRawFile f{QSize(97, 61), four, 2, 0, {}};
        GifRawFrame a = Frame(QRect(0, 0, 97, 61), Pattern(97, 61, 4, 3));
        a.CodeSize = 2;
        GifRawFrame b = Frame(QRect(13, 7, 40, 21), Pattern(40, 21, 4, 4));
        b.CodeSize = 2;
        GifRawFrame c = Frame(QRect(90, 60, 7, 1), Pattern(7, 1, 4, 5));
        c.CodeSize = 2;
        f.Frames = {a, b, c};
        cases.push_back({"code size 2, partial frames", f});
    }
    {
        // Restore to background without a transparent colour: the global
        // table's background colour; the first frame leaves the rest of
        // the screen in it too.
        GifRawFile f{QSize(64, 48), global, 7, 0, {}};
        f.Frames = {Frame(QRect(8, 8, 30, 20), Pattern(30, 20, 256, 6), 2),
                    Frame(QRect(20, 10, 30, 30), Pattern(30, 30, 256, 7), 2),
                    Frame(QRect(0, 0, 10, 10), Pattern(10, 10, 256, 8), 1)};
        cases.push_back({"restore to background colour", f});
    }
    {
        // Restore to background with transparency: cleared to transparent.
        GifRawFile f{QSize(64, 48), global, 7, 0, {}};
        f.Frames = {Frame(QRect(0, 0, 64, 48), Pattern(64, 48, 200, 9), 2, 255),
                    Frame(QRect(5, 5, 30, 30), Pattern(30, 30, 256, 10), 2, 255),
                    Frame(QRect(30, 20, 20, 20), Pattern(20, 20, 256, 11), 1, 255)};
        cases.push_back({"restore to background, transparent", f});
    }
    {
        // Restore to previous, over kept frames and after each other; the
        // first frame restored to the empty screen.
        GifRawFile f{QSize(80, 50), global, 3, 0, {}};
        f.Frames = {Frame(QRect(10, 10, 20, 20), Flat(20, 20, 40), 3),
                    Frame(QRect(0, 0, 80, 50), Pattern(80, 50, 256, 12), 1),
                    Frame(QRect(10, 5, 40, 30), Pattern(40, 30, 256, 13), 3),
                    Frame(QRect(30, 20, 40, 25), Pattern(40, 25, 256, 14), 3),
                    Frame(QRect(0, 0, 5, 5), Flat(5, 5, 9), 1)};
        cases.push_back({"restore to previous", f});
    }
    {
        // Transparent holes over what earlier frames left.
        GifRawFile f{QSize(60, 40), global, 0, 0, {}};
        f.Frames = {Frame(QRect(0, 0, 60, 40), Pattern(60, 40, 256, 15), 1),
                    Frame(QRect(4, 4, 50, 30), Pattern(50, 30, 8, 16), 1, 3),
                    Frame(QRect(10, 0, 40, 40), Pattern(40, 40, 8, 17), 0, 0)};
        cases.push_back({"transparent holes", f});
    }
    {
        // Interlaced frames whose heights end each pass at another place.
        GifRawFile f{QSize(33, 40), global, 0, 0, {}};
        for (int h : {40, 1, 2, 3, 5, 9, 17}) {
            GifRawFrame fr = Frame(QRect(h % 7, 40 - h, 33 - h % 7, h), Pattern(33 - h % 7, h, 256, unsigned(20 + h)));
            fr.Interlaced = true;
            f.Frames.append(fr);
        }
        // Qt's reader copies the rows of a small interlaced frame downward.
        cases.push_back({"interlaced", f, true});
    }
    {
        // Local tables of other sizes than the global one.
        GifRawFile f{QSize(50, 30), global, 0, 0, {}};
        GifRawFrame a = Frame(QRect(0, 0, 50, 30), Pattern(50, 30, 16, 30));
        a.Local = Palette(16, 31);
        GifRawFrame b = Frame(QRect(10, 5, 30, 20), Pattern(30, 20, 2, 32), 1, 1);
        b.Local = Palette(2, 33);
        GifRawFrame c = Frame(QRect(0, 0, 50, 30), Pattern(50, 30, 256, 34));
        f.Frames = {a, b, c};
        cases.push_back({"local tables", f});
    }
    {
        // Frames reaching past the screen's right and bottom, and one
        // wholly outside: only what lies on the screen is drawn.
        GifRawFile f{QSize(40, 30), global, 0, 0, {}};
        f.Frames = {Frame(QRect(0, 0, 40, 30), Pattern(40, 30, 256, 40)),
                    Frame(QRect(30, 20, 25, 25), Pattern(25, 25, 256, 41)),
                    Frame(QRect(50, 40, 10, 10), Pattern(10, 10, 256, 42)),
                    Frame(QRect(0, 25, 60, 12), Pattern(60, 12, 256, 43), 2)};
        // Interlaced, past the right and past the bottom: its rows keep
        // their places (the peers lay them as if the frame were cut to the
        // screen first), so the oracle is the visible rows written plainly.
        GifRawFrame i = Frame(QRect(35, 0, 9, 29), Pattern(9, 29, 256, 44));
        i.Interlaced = true;
        GifRawFrame j = Frame(QRect(2, 12, 10, 25), Pattern(10, 25, 256, 45));
        j.Interlaced = true;
        f.Frames.append(i);
        GifRawFile plain = f;
        f.Frames.append(j);
        plain.Frames.append(Frame(QRect(2, 12, 10, 18), j.Indexes.left(10 * 18)));
        cases.push_back({"frames out of the screen", f, false, plain});
    }
    {
        // No global table: the screen starts transparent.
        GifRawFile f{QSize(30, 30), {}, 0, -1, {}};
        GifRawFrame a = Frame(QRect(5, 5, 20, 20), Pattern(20, 20, 32, 50));
        a.Local = Palette(32, 51);
        GifRawFrame b = Frame(QRect(0, 0, 10, 30), Pattern(10, 30, 32, 52), 2);
        b.Local = Palette(32, 53);
        GifRawFrame c = Frame(QRect(20, 0, 10, 10), Pattern(10, 10, 32, 54));
        c.Local = Palette(32, 55);
        f.Frames = {a, b, c};
        // Qt's reader fills it black.
        cases.push_back({"no global table", f, true});
    }

    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.Name).replace(u' ', u'_') + ".gif");
        ASSERT_TRUE(PictureFiles::WriteFile(file, AnimFiles::GifRaw(c.File)));
        QList<QImage> want;
        if (c.Ffmpeg) {
            const QString out = dir.filePath(QString::fromLatin1(c.Name).replace(u' ', u'_'));
            QDir().mkpath(out);
            ASSERT_TRUE(AnimFiles::Ffmpeg({"-i", file, "-fps_mode", "passthrough", out + "/f%03d.png"})) << c.Name;
            want = AnimFiles::ReadPngs(out);
        } else if (c.Plain) {
            const QString plain = file + ".plain.gif";
            ASSERT_TRUE(PictureFiles::WriteFile(plain, AnimFiles::GifRaw(*c.Plain)));
            want = QtFrames(plain);
        } else {
            want = QtFrames(file);
        }
        ASSERT_EQ(want.size(), c.File.Frames.size()) << c.Name << ": the oracle reads every frame";
        QString error;
        auto d = TGifFrameDecoder::Make(file, int64_t(64) << 20, error);
        ASSERT_TRUE(d) << c.Name << ": " << error.toStdString();
        ASSERT_EQ(d->Count(), want.size()) << c.Name;
        EXPECT_EQ(d->CanvasSize(), c.File.Screen) << c.Name;
        // Twice round: the second after a rewind.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < want.size(); ++i) {
                TAnimFrame got;
                ASSERT_TRUE(d->Decode(i, got, error)) << c.Name << " frame " << i << ": " << error.toStdString();
                EXPECT_EQ(FirstDifference(got.Image, want[i]).toStdString(), "")
                    << c.Name << " frame " << i << " round " << round;
            }
            TAnimFrame past;
            EXPECT_FALSE(d->Decode(want.size(), past, error)) << c.Name << ": no frame after the last";
            ASSERT_TRUE(d->Rewind(error)) << c.Name;
        }
    }
}

TEST(GifDecoder, LoopCountDelaysAndOneCanvas)
{
    QTemporaryDir dir;
    const QList<QRgb> pal = Palette(16, 60);
    struct Case {
        const char* Name;
        int Loops;  // as written; -1 without the extension
    };
    for (const Case& c : {Case{"for ever", 0}, Case{"three times", 3}, Case{"no extension", -1}}) {
        GifRawFile f{QSize(16, 16), pal, 0, c.Loops, {}};
        for (int cs : {0, 1, 2, 7}) {
            GifRawFrame fr = Frame(QRect(0, 0, 16, 16), Pattern(16, 16, 16, unsigned(cs)));
            fr.DelayCs = cs;
            f.Frames.append(fr);
        }
        const QString file = dir.filePath(QString::fromLatin1(c.Name).replace(u' ', u'_') + ".gif");
        ASSERT_TRUE(PictureFiles::WriteFile(file, AnimFiles::GifRaw(f)));
        TGifDecoder d;
        QString error;
        ASSERT_TRUE(d.Open(file, error)) << c.Name;
        EXPECT_EQ(d.LoopCount(), c.Loops) << c.Name;
        // 0 cs stays 0 (played as 100 ms); 1 cs shows 100 ms as Qt's reader had it.
        QList<int> delays;
        int ms = 0;
        while (d.Next(ms, error))
            delays.append(ms);
        EXPECT_EQ(delays, (QList<int>{0, 100, 20, 70})) << c.Name;
    }

    // The canvas is one buffer: a frame let go of costs no copy; one still
    // held keeps its pixels while the next frame is composed elsewhere.
    GifRawFile f{QSize(64, 64), pal, 0, 0, {}};
    for (unsigned i = 0; i < 3; ++i)
        f.Frames.append(Frame(QRect(0, 0, 64, 64), Pattern(64, 64, 16, 70 + i)));
    const QString file = dir.filePath("canvas.gif");
    ASSERT_TRUE(PictureFiles::WriteFile(file, AnimFiles::GifRaw(f)));
    TGifDecoder d;
    QString error;
    int ms = 0;
    ASSERT_TRUE(d.Open(file, error));
    ASSERT_TRUE(d.Next(ms, error));
    const uchar* first = d.Canvas().constBits();
    ASSERT_TRUE(d.Next(ms, error));
    EXPECT_EQ(d.Canvas().constBits(), first) << "the same canvas for the next frame";
    const QImage held = d.Canvas();
    const QImage heldCopy = held.copy();
    ASSERT_TRUE(d.Next(ms, error));
    EXPECT_NE(d.Canvas().constBits(), held.constBits());
    EXPECT_EQ(held, heldCopy) << "a frame held elsewhere keeps its pixels";
}

TEST(GifDecoder, CutAndDamagedFilesEndCleanlyWithinTheCanvas)
{
    QTemporaryDir dir;
    GifRawFile base{QSize(120, 90), Palette(256, 80), 0, 0, {}};
    base.Frames = {Frame(QRect(0, 0, 120, 90), Pattern(120, 90, 256, 81), 1),
                   Frame(QRect(10, 10, 60, 40), Pattern(60, 40, 256, 82), 3, 5),
                   Frame(QRect(30, 20, 90, 70), Pattern(90, 70, 256, 83), 2)};
    GifRawFrame inter = Frame(QRect(0, 0, 120, 90), Pattern(120, 90, 256, 84));
    inter.Interlaced = true;
    base.Frames.append(inter);
    const QByteArray good = AnimFiles::GifRaw(base);
    const qsizetype blocks = 13 + 768 + 19;  // header, global table, loop extension
    ASSERT_EQ(good[blocks], char(0x21));
    const int64_t canvasBytes = 120 * 90 * 4;

    struct Case {
        QString Name;
        QByteArray Data;
    };
    std::vector<Case> cases;
    // Cut at many places, from inside the header to before the trailer.
    for (qsizetype n = 3; n < good.size(); n += std::max<qsizetype>(1, good.size() / 97))
        cases.push_back({QStringLiteral("cut at %1").arg(n), good.left(n)});
    // Bytes changed at random places (fixed seeds).
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        QByteArray b = good;
        for (int k = 0; k < 1 + int(seed % 6); ++k)
            b[blocks + qsizetype(rng() % unsigned(b.size() - blocks))] = char(rng());
        cases.push_back({QStringLiteral("damaged, seed %1").arg(seed), b});
    }
    // Code size out of range; codes past the table; a frame claiming the
    // largest rectangle over a few bytes; data that never ends a row.
    {
        QByteArray b = good;
        const qsizetype img = b.indexOf(char(0x2C), blocks);
        b[img + 10] = char(12);
        cases.push_back({QStringLiteral("code size 12"), b});
        b[img + 10] = char(0);
        cases.push_back({QStringLiteral("code size 0"), b});
    }
    {
        GifRawFile f{QSize(40, 40), Palette(4, 85), 0, 0, {}};
        f.Frames = {Frame(QRect(0, 0, 40, 40), Flat(40, 40, 1))};
        QByteArray b = AnimFiles::GifRaw(f);
        // After the clear code, codes far past the table (all bits set).
        const qsizetype img = b.indexOf(char(0x2C), 13 + 12);
        for (qsizetype i = img + 12 + 2; i < img + 12 + 8 && i < b.size() - 3; ++i)
            b[i] = char(0xFF);
        cases.push_back({QStringLiteral("codes past the table"), b});
    }
    {
        QByteArray b("GIF89a");
        b.append("\x28\x00\x1e\x00\x80\x00\x00", 7).append(QByteArray(6, '\x40'));
        for (int i = 0; i < 3; ++i)
            b.append("\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x4c\x01\x00", 15);
        b.append(char(0x3B));
        cases.push_back({QStringLiteral("65535 squared frames on a 40x30 screen"), b});
    }
    {
        QByteArray b("GIF89a");
        b.append("\x28\x00\x1e\x00\x80\x00\x00", 7).append(QByteArray(6, '\x40'));
        for (int i = 0; i < 2; ++i) {
            b.append("\x2c\x00\x00\x00\x00\x28\x00\x1e\x00\x40\x02", 11);
            for (int k = 0; k < 40; ++k)
                b.append(char(255)).append(QByteArray(255, char(0x55)));
            b.append(char(0));
        }
        cases.push_back({QStringLiteral("interlaced data running past the frame"), b});
    }
    cases.push_back({QStringLiteral("no blocks"), good.left(blocks) + char(0x3B)});
    cases.push_back({QStringLiteral("a byte no block starts with"), good.left(blocks) + "\x99" + good.mid(blocks)});

    int decodedSome = 0;
    for (const Case& c : cases) {
        const QString file = dir.filePath("case.gif");
        ASSERT_TRUE(PictureFiles::WriteFile(file, c.Data));
        AllocWatch watch;
        QString error;
        auto d = TGifFrameDecoder::Make(file, int64_t(64) << 20, error);
        if (!d)
            continue;
        const QSize canvas = d->CanvasSize();
        const int64_t canvasOf = int64_t(canvas.width()) * canvas.height() * 4;
        // Twice round; every frame the count promised comes, of the canvas's size.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < d->Count(); ++i) {
                TAnimFrame f;
                ASSERT_TRUE(d->Decode(i, f, error)) << c.Name.toStdString() << " frame " << i;
                EXPECT_EQ(f.Image.size(), canvas) << c.Name.toStdString();
                ++decodedSome;
            }
            ASSERT_TRUE(d->Rewind(error));
        }
        // The file's buffer, one frame's data, the canvas and the area kept
        // for restoring; nothing sized by what the descriptors claim.
        EXPECT_LE(int64_t(watch.Largest()), std::max<int64_t>(canvasOf, 1 << 16) + 1024) << c.Name.toStdString();
        EXPECT_LE(int64_t(watch.Total()), 4 * canvasOf + 2 * c.Data.size() + (1 << 20)) << c.Name.toStdString();
        EXPECT_LE(canvasOf, std::max<int64_t>(canvasBytes, int64_t(4) << 20)) << c.Name.toStdString();
    }
    EXPECT_GT(decodedSome, 200) << "most cut and damaged files keep frames to decode";
}

// The frame count of Open's walk and the frames Next gives agree on
// extensions whose first sub-block is empty (its size byte is the
// terminator) and on extensions of several sub-blocks. The peers differ on
// the empty ones (ImageMagick shows the image after an empty control
// extension, ffmpeg the one after an empty application extension, Qt
// neither): the block structure decides.
TEST(GifDecoder, CountAndFramesAgreeOnEmptyAndLongExtensions)
{
    QTemporaryDir dir;
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); };
    const QByteArray head = QByteArray("GIF89a") + le16(4) + le16(4) + char(0x80) + char(0) + char(0) +
                            QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    const QByteArray image = QByteArray(1, ',') + le16(1) + le16(1) + le16(2) + le16(2) + char(0) +
                             AnimFiles::GifLzw(QByteArray(4, char(1)), 2);
    const QByteArray gce("\x21\xF9\x04\x00\x05\x00\x00\x00", 8);
    const QByteArray loop = QByteArray("\x21\xFF\x0BNETSCAPE2.0", 14);
    struct Case {
        const char* Name;
        QByteArray Data;
        int Frames;
        int Loops;
    };
    const Case cases[] = {
        {"empty graphic control extension", head + QByteArray("\x21\xF9\x00", 3) + image + ";", 1, -1},
        {"empty application extension", head + QByteArray("\x21\xFF\x00", 3) + image + ";", 1, -1},
        {"empty comments before two images",
         head + QByteArray("\x21\xFE\x00", 3) + image + QByteArray("\x21\xFE\x00", 3) + image + ";", 2, -1},
        {"empty unknown extension at the end", head + image + QByteArray("\x21\x01\x00", 3), 1, -1},
        {"loop extension with an empty first data block", head + loop + QByteArray(1, '\0') + image + ";", 1, -1},
        {"loop extension with a data block after", head + loop + QByteArray("\x03\x01\x02\x00\x02\xAA\xBB\x00", 8) +
                                                       image + ";", 1, 2},
        {"graphic control extension of two sub-blocks",
         head + gce.left(7) + QByteArray("\x01\x07\x00", 3) + image + image + ";", 2, -1},
        {"graphic control extension of 2 bytes", head + QByteArray("\x21\xF9\x02\x04\x00\x00", 6) + image + ";", 1, -1},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath("c.gif");
        ASSERT_TRUE(PictureFiles::WriteFile(file, c.Data));
        TGifDecoder d;
        QString error;
        ASSERT_TRUE(d.Open(file, error)) << c.Name;
        EXPECT_EQ(d.FrameCount(), c.Frames) << c.Name;
        EXPECT_EQ(d.LoopCount(), c.Loops) << c.Name;
        for (int round = 0; round < 2; ++round) {
            int frames = 0, ms = 0;
            while (d.Next(ms, error)) {
                EXPECT_EQ(d.Canvas().pixel(1, 1), 0xFFFFFFFFu) << c.Name << " frame " << frames;
                ++frames;
            }
            EXPECT_EQ(frames, c.Frames) << c.Name << " round " << round;
            ASSERT_TRUE(d.Rewind()) << c.Name;
        }
        TGifDecoder m;
        ASSERT_TRUE(m.Open(c.Data, error)) << c.Name;
        EXPECT_EQ(m.FrameCount(), c.Frames) << c.Name << ": from memory";
    }
}
