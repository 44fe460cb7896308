#include <gtest/gtest.h>

#include "Vcl/Imaging/GifDecoder.h"
#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureEnd.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/AllocWatch.h"
#include "support/TestAppData.h"
#include "support/TestJpeg.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <vector>
#include <zlib.h>

using namespace PictureFiles;

namespace {

QByteArray Encoded(const QImage& Img, const char* Format) { return QtEncoded(Img, Format); }

// A JPEG header that names an 800 x 600 picture, then no picture data.
QByteArray JpegHeaderOnly()
{
    QByteArray j = Jpeg(Ramp(800, 600));
    return j.left(j.indexOf("\xFF\xDA")) + QByteArray(20000, ' ');
}

// A PNG whose compressed pixels are overwritten.
QByteArray GarbledPng()
{
    QByteArray p = Png(Ramp(64, 48));
    const qsizetype idat = p.indexOf("IDAT");
    for (qsizetype i = idat + 4; i < p.size() - 20; ++i) p[i] = char(i * 7);
    return p;
}

QStringList FilesIn(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Writes Bytes in blocks as a download does; Commit's answer.
bool Stream(TPictureFile& F, const QByteArray& Bytes)
{
    for (qsizetype at = 0; at < Bytes.size(); at += 1000)
        if (!F.Write(Bytes.constData() + at, qMin<qsizetype>(1000, Bytes.size() - at))) return false;
    return F.Commit();
}

}  // namespace

// One check for every downloaded picture: a header that gives a size, and a
// decode; anything else leaves no file and says why.
TEST(PictureFile, KeepsPicturesOnlyAndSaysWhy)
{
    const QImage ramp = Ramp(120, 80);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* why;   // nullptr: kept
    } cases[] = {
        {"JPEG", Jpeg(ramp), nullptr},
        {"progressive JPEG", Jpeg(ramp, 90, true), nullptr},
        {"PNG", Png(ramp), nullptr},
        {"BMP", Bmp(ramp), nullptr},
        {"GIF", Gif({ramp}), nullptr},
        {"lossy WebP", WebPLossy(ramp), nullptr},
        {"lossless WebP", WebPLossless(ramp), nullptr},
        {"JPEG 2000 file", Jpeg2000(ramp, true), nullptr},
        {"JPEG 2000 code stream", Jpeg2000(ramp, false), nullptr},
        {"TIFF", Encoded(ramp, "TIFF"), nullptr},
        // A JPEG signature followed by spaces: no frame header.
        {"JPEG signature and spaces", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100000, ' '),
         "no picture size in its header"},
        {"spaces", QByteArray(100000, ' '), "no picture size in its header"},
        {"HTML page", QByteArray("<!DOCTYPE html><html><body>Not found</body></html>"), "no picture size in its header"},
        // The header gives a size, but the picture is not there.
        {"JPEG header without picture data", JpegHeaderOnly(), "the picture's end is not in the file"},
        {"PNG with garbled pixels", GarbledPng(), "the picture does not decode"},
        {"WebP cut after its header", WebPLossy(ramp).left(40), "the picture does not decode"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("picture.jpg"));
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        bool kept;
        QString why;
        {
            TPictureFile f(target, 1 << 20);
            kept = Stream(f, c.bytes);
            why = f.Why();
            if (kept) EXPECT_EQ(QSize(f.Width(), f.Height()), ramp.size()) << c.what;
        }
        EXPECT_EQ(kept, c.why == nullptr) << c.what << ": " << why.toStdString();
        EXPECT_EQ(WhyNoPicture(target).isEmpty(), kept) << c.what;
        if (c.why) EXPECT_EQ(why, QLatin1String(c.why)) << c.what;
        // Kept: the target alone; refused: nothing, no temporary file either.
        EXPECT_EQ(FilesIn(dir.path()), kept ? QStringList{QStringLiteral("picture.jpg")} : QStringList()) << c.what;
    }
}

// The cap holds at its byte: a picture of exactly Cap bytes is kept, one
// byte more is refused while it streams.
TEST(PictureFile, CapKeepsJustUnderAndRefusesJustOver)
{
    const QByteArray pic = Jpeg(Ramp(200, 150));
    for (const qint64 cap : {qint64(pic.size()), qint64(pic.size()) - 1}) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("p.jpg"));
        TPictureFile f(target, cap);
        const bool kept = Stream(f, pic);
        EXPECT_EQ(kept, cap == pic.size()) << cap;
        EXPECT_EQ(f.TooLarge(), cap < pic.size()) << cap;
        EXPECT_EQ(QFile::exists(target), kept) << cap;
        if (!kept) {
            EXPECT_EQ(f.Why(), QStringLiteral("the file is larger than %1 bytes").arg(cap));
            EXPECT_EQ(FilesIn(dir.path()), QStringList());
        }
    }
}

// A refused download leaves the file of that name as it was; an object
// dropped before Commit leaves nothing.
TEST(PictureFile, RefusalKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("old.png"));
    const QByteArray old = Png(Ramp(30, 20));
    ASSERT_TRUE(WriteFile(target, old));
    {
        TPictureFile f(target, 1 << 20);
        EXPECT_FALSE(Stream(f, QByteArray(5000, ' ')));
    }
    EXPECT_EQ(ReadFile(target), old);
    {
        TPictureFile f(dir.filePath(QStringLiteral("sub/new.png")), 1 << 20);
        ASSERT_TRUE(f.Write(old.constData(), old.size()));
        EXPECT_TRUE(QFile::exists(f.TempPath()));
    }
    EXPECT_EQ(FilesIn(dir.filePath(QStringLiteral("sub"))), QStringList());
}

// The content probe gives the header's size of every kind the check keeps.
TEST(PictureFile, ProbeReadsEveryKindsHeader)
{
    const QImage img = Ramp(97, 61);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"JPEG", Jpeg(img)},
        {"PNG", Png(img)},
        {"GIF", Gif({img})},
        {"BMP", Bmp(img)},
        {"WebP", WebPLossy(img)},
        {"TIFF", Encoded(img, "TIFF")},
        {"JP2", Jpeg2000(img, true)},
        {"J2K", Jpeg2000(img, false)},
    };
    for (const auto& c : cases) {
        QByteArray copy = c.bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        int w = 0, h = 0;
        EXPECT_TRUE(ProbeAnySize(buf, w, h)) << c.what;
        EXPECT_EQ(QSize(w, h), img.size()) << c.what;
        // Cut inside the header: no size, never a wrong one.
        QByteArray cut = c.bytes.left(20);
        QBuffer part(&cut);
        part.open(QIODevice::ReadOnly);
        if (ProbeAnySize(part, w, h)) EXPECT_EQ(QSize(w, h), img.size()) << c.what;
    }
}

namespace {

void Put16(QByteArray& B, int V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
void Put32(QByteArray& B, uint32_t V) { for (int i = 0; i < 4; ++i) B.append(char((V >> (8 * i)) & 0xFF)); }
void Put64(QByteArray& B, uint64_t V) { for (int i = 0; i < 8; ++i) B.append(char((V >> (8 * i)) & 0xFF)); }

// An OS/2 BMP (12-byte core header, 16-bit sides) of W x H at 24 bits, or
// at 1 bit (two palette entries) for the smallest files.
QByteArray Os2Bmp(int W, int H, int Bits)
{
    const int stride = ((W * Bits + 31) / 32) * 4, palette = Bits == 1 ? 6 : 0;
    QByteArray b("BM");
    Put32(b, uint32_t(26 + palette + stride * H));
    Put32(b, 0);
    Put32(b, uint32_t(26 + palette));
    Put32(b, 12);
    Put16(b, W);
    Put16(b, H);
    Put16(b, 1);
    Put16(b, Bits);
    if (Bits == 1) b.append("\0\0\0\xFF\xFF\xFF", 6);
    for (int i = 0; i < stride * H; ++i) b.append(char(i * 37));
    return b;
}

// A little-endian BigTIFF (magic 43, 8-byte offsets) of W x H grey pixels,
// uncompressed in one strip.
QByteArray BigTiff(int W, int H)
{
    QByteArray t("II");
    Put16(t, 43);
    Put16(t, 8);
    Put16(t, 0);
    Put64(t, 16);
    const struct {
        int tag, type;
        uint64_t value;
    } entries[] = {{256, 3, uint64_t(W)}, {257, 3, uint64_t(H)}, {258, 3, 8},   {259, 3, 1},
                   {262, 3, 1},           {273, 16, 0},         {277, 3, 1},   {278, 3, uint64_t(H)},
                   {279, 16, uint64_t(W) * H}};
    const uint64_t data = 16 + 8 + std::size(entries) * 20 + 8;
    Put64(t, std::size(entries));
    for (const auto& e : entries) {
        Put16(t, e.tag);
        Put16(t, e.type);
        Put64(t, 1);
        Put64(t, e.tag == 273 ? data : e.value);
    }
    Put64(t, 0);
    for (int i = 0; i < W * H; ++i) t.append(char(i * 11));
    return t;
}

// A GIF whose graphic control extension is empty (its first sub-block is
// the terminator), as some encoders write it.
QByteArray GifEmptyControl(const QImage& Img)
{
    QByteArray g = Gif({Img});
    return g.insert(13, QByteArray("\x21\xF9\x00", 3));
}

}  // namespace

// Every kind the loader shows: the content probe gives the loader's size,
// the download check keeps it, and the player's GIF reader agrees with the
// still paths on the GIF with an empty control block.
TEST(PictureFile, ProbeAgreesWithTheLoaderOnEveryKind)
{
    const QImage img = Ramp(97, 61);
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"baseline JPEG", Jpeg(img), img.size()},
        {"progressive JPEG", Jpeg(img, 90, true), img.size()},
        {"arithmetic-coded JPEG (SOF9)", JpegCoded(img, true, false), img.size()},
        {"progressive arithmetic-coded JPEG (SOF10)", JpegCoded(img, true, true), img.size()},
        {"PNG", Png(img), img.size()},
        {"GIF", Gif({img}), img.size()},
        {"GIF with an empty control block", GifEmptyControl(img), img.size()},
        {"BMP", Bmp(img), img.size()},
        {"OS/2 BMP", Os2Bmp(17, 9, 24), QSize(17, 9)},
        {"OS/2 BMP under 54 bytes", Os2Bmp(3, 2, 1), QSize(3, 2)},
        {"lossy WebP", WebPLossy(img), img.size()},
        {"lossless WebP", WebPLossless(img), img.size()},
        {"TIFF", Encoded(img, "TIFF"), img.size()},
        {"BigTIFF", BigTiff(17, 9), QSize(17, 9)},
        {"JP2", Jpeg2000(img, true), img.size()},
        {"J2K", Jpeg2000(img, false), img.size()},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        const QString path = dir.filePath(QStringLiteral("p%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        std::unique_ptr<TBitmap> shown(LoadGraph(path, true, true));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        int w = 0, h = 0;
        const bool probed = ProbeAnySize(f, w, h);
        EXPECT_TRUE(shown && probed && QSize(w, h) == shown->Image().size() && QSize(w, h) == c.size)
            << c.what << ": shown " << (shown ? shown->Width() : -1) << "x" << (shown ? shown->Height() : -1)
            << ", probed " << w << "x" << h;
        EXPECT_EQ(WhyNoPicture(path), QString()) << c.what;
        if (c.bytes.startsWith("GIF")) {
            TGifDecoder gif;
            QString error;
            EXPECT_TRUE(gif.Open(c.bytes, error) && gif.FrameCount() == 1) << c.what << ": " << error.toStdString();
        }
    }
}

// A picture followed by far more bytes than it holds: the download keeps
// the picture alone, the check of the uncut file refuses it; a JPEG whose
// end marker never comes is refused after reading in small blocks. The end
// is where the decoders stop reading: a PNG's image data when its IEND is
// missing, a WebP's last chunk when its RIFF size covers padding after it.
TEST(PictureFile, BytesPastThePicturesEndAreCutOrRefused)
{
    const QImage img = Ramp(80, 60);
    const QByteArray zeros(3 << 20, '\0');
    const QByteArray png = Png(img), noIend = png.left(png.size() - 12);
    // Empty chunks with a name, 12 bytes each, as far as the zeros go.
    QByteArray emptyChunks;
    while (emptyChunks.size() < zeros.size()) emptyChunks += QByteArray("\0\0\0\0tEXt\0\0\0\0", 12);
    const struct {
        const char* what;
        QByteArray picture;
        QByteArray after;
        bool riffOver = false;  // the WebP's RIFF size raised to cover what follows
    } cases[] = {
        {"JPEG and zeros", Jpeg(img), zeros},
        {"progressive JPEG and spaces", Jpeg(img, 90, true), QByteArray(200000, ' ')},
        {"PNG and zeros", png, zeros},
        {"PNG without IEND and zeros", noIend, zeros},
        {"PNG without IEND and empty chunks", noIend, emptyChunks},
        {"GIF and zeros", Gif({img}), zeros},
        {"WebP and zeros", WebPLossy(img), zeros},
        {"WebP whose RIFF size covers zeros", WebPLossy(img), zeros, true},
        {"lossless WebP whose RIFF size covers zeros", WebPLossless(img), zeros, true},
        {"animated WebP whose RIFF size covers zeros", WebPAnimated({img, img.mirrored()}, 100), zeros, true},
        {"BMP and zeros", Bmp(img), zeros},
        {"JPEG and a little", Jpeg(img), QByteArray(1000, '\0')},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("p.jpg"));
        const bool small = c.after.size() <= 64 * 1024;
        QByteArray bytes = c.picture + c.after;
        if (c.riffOver) {
            const uint32_t riff = uint32_t(bytes.size() - 8);
            for (int i = 0; i < 4; ++i) bytes[4 + i] = char(riff >> (8 * i));
        }
        size_t largest;
        bool kept;
        {
            TPictureFile f(target, 16 << 20);
            AllocWatch watch;
            kept = Stream(f, bytes);
            largest = watch.Largest();
            EXPECT_TRUE(kept) << c.what << ": " << f.Why().toStdString();
        }
        EXPECT_LT(largest, size_t(1) << 20) << c.what;
        EXPECT_EQ(ReadFile(target), small ? c.picture + c.after : c.picture) << c.what;
        const QString uncut = dir.filePath(QStringLiteral("uncut"));
        ASSERT_TRUE(WriteFile(uncut, bytes));
        EXPECT_EQ(WhyNoPicture(uncut),
                  small ? QString() : QStringLiteral("the file goes on for %1 bytes past its picture").arg(c.after.size()))
            << c.what;
    }
    // No end marker: refused, the header and the spaces read block by block.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.jpg"));
    const QByteArray jpeg = Jpeg(img);
    ASSERT_TRUE(WriteFile(path, jpeg.left(jpeg.indexOf("\xFF\xDA")) + QByteArray(3 << 20, ' ')));
    AllocWatch watch;
    EXPECT_EQ(WhyNoPicture(path), QStringLiteral("the picture's end is not in the file"));
    EXPECT_LT(watch.Largest(), size_t(1) << 20);
}

namespace {

void PutBE(QByteArray& B, uint64_t V, int Bytes)
{
    for (int i = Bytes - 1; i >= 0; --i) B.append(char((V >> (8 * i)) & 0xFF));
}
void SetLE32(QByteArray& B, qsizetype At, uint32_t V)
{
    for (int i = 0; i < 4; ++i) B[At + i] = char(V >> (8 * i));
}

QByteArray PngChunk(const char* Type, const QByteArray& Data)
{
    QByteArray c;
    PutBE(c, uint64_t(Data.size()), 4);
    c.append(Type, 4).append(Data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4));
    PutBE(c, crc, 4);
    return c;
}
// Chunk inserted before the first chunk of type Before.
QByteArray WithPngChunk(QByteArray Png, const char* Before, const QByteArray& Chunk)
{
    return Png.insert(Png.indexOf(QByteArray(Before, 4)) - 4, Chunk);
}

QByteArray RiffChunk(const char* Tag, const QByteArray& Payload)
{
    QByteArray c(Tag, 4);
    Put32(c, uint32_t(Payload.size()));
    c.append(Payload);
    if (Payload.size() & 1) c.append('\0');
    return c;
}
// An extended WebP: the header with Flags for W x H, then Chunks.
QByteArray ExtendedWebP(uint8_t Flags, int W, int H, const QByteArray& Chunks)
{
    QByteArray vp8x(1, char(Flags));
    vp8x.append(3, '\0');
    for (const int side : {W - 1, H - 1})
        for (int i = 0; i < 3; ++i) vp8x.append(char(side >> (8 * i)));
    const QByteArray body = "WEBP" + RiffChunk("VP8X", vp8x) + Chunks;
    return RiffChunk("RIFF", body);
}
// The RIFF size raised over all that follows.
QByteArray RiffOver(QByteArray W)
{
    SetLE32(W, 4, uint32_t(W.size() - 8));
    return W;
}

QByteArray Jp2Box(const char* Type, const QByteArray& Payload)
{
    QByteArray b;
    PutBE(b, uint64_t(Payload.size()) + 8, 4);
    return b.append(Type, 4).append(Payload);
}
// Box inserted before the code stream box.
QByteArray WithJp2Box(QByteArray Jp2, const QByteArray& Box) { return Jp2.insert(Jp2.indexOf("jp2c") - 4, Box); }
// The code stream box's length set to 0: it runs to the file's end.
QByteArray Jp2StreamToTheEnd(QByteArray Jp2)
{
    const qsizetype at = Jp2.indexOf("jp2c") - 4;
    for (int i = 0; i < 4; ++i) Jp2[at + i] = '\0';
    return Jp2;
}
// The code stream box's length raised over all that follows.
QByteArray Jp2StreamOver(QByteArray Jp2)
{
    const qsizetype at = Jp2.indexOf("jp2c") - 4;
    for (int i = 0; i < 4; ++i) Jp2[at + i] = char(uint32_t(Jp2.size() - at) >> (24 - 8 * i));
    return Jp2;
}

// A TIFF of W x H grey pixels in strips of Rows rows, uncompressed, written
// by hand in either byte order with its directory first; Tag (when not 0)
// adds a private tag of Extra bytes, Loop points the next directory at
// this one, StripAt (when not 0) moves the first strip there.
QByteArray HandTiff(int W, int H, bool Motorola, int Rows, int Tag = 0, qsizetype Extra = 0, bool Loop = false,
                    uint32_t StripAt = 0)
{
    const auto put16 = [Motorola](QByteArray& B, uint32_t V) { Motorola ? PutBE(B, V, 2) : Put16(B, int(V)); };
    const auto put32 = [Motorola](QByteArray& B, uint32_t V) { Motorola ? PutBE(B, V, 4) : Put32(B, V); };
    const int strips = (H + Rows - 1) / Rows;
    struct E {
        int tag, type;
        uint32_t count, value;
    };
    std::vector<E> e = {{256, 3, 1, uint32_t(W)}, {257, 3, 1, uint32_t(H)}, {258, 3, 1, 8},  {259, 3, 1, 1},
                        {262, 3, 1, 1},           {273, 4, uint32_t(strips), 0},   {277, 3, 1, 1},
                        {278, 3, 1, uint32_t(Rows)}, {279, 4, uint32_t(strips), 0}};
    if (Tag) e.push_back({Tag, 7, uint32_t(Extra), 0});
    const uint32_t ifdEnd = 8 + 2 + uint32_t(e.size()) * 12 + 4;
    // One strip's offset and length are in the directory, more are arrays after it.
    const uint32_t arrays = strips > 1 ? 4 * strips : 0;
    const uint32_t offsetsAt = ifdEnd, countsAt = offsetsAt + arrays, extraAt = countsAt + arrays;
    const uint32_t dataAt = extraAt + uint32_t(Extra);
    QByteArray t(Motorola ? "MM" : "II");
    put16(t, 42);
    put32(t, 8);
    put16(t, uint32_t(e.size()));
    const auto stripBytes = [&](int i) { return uint32_t(W * std::min(Rows, H - i * Rows)); };
    const auto stripAt = [&](int i) { return i == 0 && StripAt ? StripAt : dataAt + uint32_t(W * Rows * i); };
    for (const E& x : e) {
        put16(t, uint32_t(x.tag));
        put16(t, uint32_t(x.type));
        put32(t, x.count);
        if (x.tag == 273) {
            if (strips == 1)
                put32(t, stripAt(0));
            else
                put32(t, offsetsAt);
        } else if (x.tag == 279) {
            put32(t, strips == 1 ? stripBytes(0) : countsAt);
        } else if (x.tag == Tag) {
            put32(t, extraAt);
        } else {
            put16(t, x.value);  // a short in the first half of the field
            put16(t, 0);
        }
    }
    put32(t, Loop ? 8 : 0);
    if (strips > 1) {
        for (int i = 0; i < strips; ++i) put32(t, stripAt(i));
        for (int i = 0; i < strips; ++i) put32(t, stripBytes(i));
    }
    t.append(QByteArray(Extra, 'x'));
    for (int i = 0; i < W * H; ++i) t.append(char(i * 13));
    return t;
}

// Count JPEG segments of marker Marker, each Id then filler to Size bytes
// with its marker and length.
QByteArray JpegSegments(int Marker, const QByteArray& Id, int Size, int Count)
{
    QByteArray seg("\xFF", 1);
    seg.append(char(Marker));
    PutBE(seg, uint64_t(Size - 2), 2);
    seg.append(Id).append(QByteArray(Size - 4 - Id.size(), 'm'));
    return seg.repeated(Count);
}
// The segments inserted at At, or before the JPEG's first quantization
// table (-1).
QByteArray WithJpegSegments(QByteArray Jpeg, const QByteArray& Segments, qsizetype At = -1)
{
    return Jpeg.insert(At < 0 ? Jpeg.indexOf("\xFF\xDB") : At, Segments);
}
// The start of the scan after the first one (its tables first).
qsizetype SecondScan(const QByteArray& Jpeg)
{
    const qsizetype sos = Jpeg.indexOf("\xFF\xDA"), dht = Jpeg.indexOf("\xFF\xC4", sos + 2);
    const qsizetype next = Jpeg.indexOf("\xFF\xDA", sos + 2);
    return dht >= 0 && dht < next ? dht : next;
}

// Count GIF extensions of label Label: Id as the first sub-block (when not
// empty), then Blocks sub-blocks of 255 bytes.
QByteArray GifExtensions(int Label, const QByteArray& Id, int Blocks, int Count)
{
    QByteArray e("\x21", 1);
    e.append(char(Label));
    if (!Id.isEmpty()) e.append(char(Id.size())).append(Id);
    for (int i = 0; i < Blocks; ++i) e.append(char(255)).append(QByteArray(255, 'm'));
    e.append('\0');
    return e.repeated(Count);
}
// One GIF comment extension of Size bytes (not 4 past a multiple of 256).
QByteArray GifComment(int Size)
{
    QByteArray e = GifExtensions(0xFE, {}, (Size - 3) / 256, 1);
    const int last = (Size - 3) % 256;
    return e.insert(e.size() - 1, char(last - 1) + QByteArray(last - 1, 'm'));
}

// A little-endian TIFF directory entry: a short alone is in the field's
// first half, anything else is the field.
struct RTiffEntry {
    int Tag, Type;
    uint32_t Count, Value;
};
QByteArray TiffDirectory(const std::vector<RTiffEntry>& Entries, uint32_t Next)
{
    QByteArray d;
    Put16(d, int(Entries.size()));
    for (const RTiffEntry& e : Entries) {
        Put16(d, e.Tag);
        Put16(d, e.Type);
        Put32(d, e.Count);
        if (e.Type == 3 && e.Count == 1) {
            Put16(d, int(e.Value));
            Put16(d, 0);
        } else {
            Put32(d, e.Value);
        }
    }
    Put32(d, Next);
    return d;
}
// The entries of a W x H grey picture in one strip at StripAt, and Extra.
std::vector<RTiffEntry> GreyEntries(int W, int H, uint32_t StripAt, std::vector<RTiffEntry> Extra = {})
{
    std::vector<RTiffEntry> e = {{256, 3, 1, uint32_t(W)}, {257, 3, 1, uint32_t(H)}, {258, 3, 1, 8},
                                 {259, 3, 1, 1},           {262, 3, 1, 1},           {273, 4, 1, StripAt},
                                 {277, 3, 1, 1},           {278, 3, 1, uint32_t(H)}, {279, 4, 1, uint32_t(W * H)}};
    e.insert(e.end(), Extra.begin(), Extra.end());
    return e;
}
// A 16 x 8 grey TIFF with two reduced 8 x 4 pictures named by its SubIFDs
// tag; the second one's pixels end the file.
QByteArray TiffWithSubIfds()
{
    const uint32_t array = 8 + 2 + 10 * 12 + 4, sub1 = array + 8, sub2 = sub1 + 2 + 9 * 12 + 4;
    const uint32_t strip = sub2 + 2 + 9 * 12 + 4, strip1 = strip + 16 * 8, strip2 = strip1 + 8 * 4;
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    t += TiffDirectory(GreyEntries(16, 8, strip, {{330, 4, 2, array}}), 0);
    Put32(t, sub1);
    Put32(t, sub2);
    t += TiffDirectory(GreyEntries(8, 4, strip1), 0) + TiffDirectory(GreyEntries(8, 4, strip2), 0);
    for (int i = 0; i < 16 * 8 + 2 * 8 * 4; ++i) t.append(char(i * 7));
    return t;
}
// A 97 x 61 TIFF's one directory: its sides, then 65,533 SubIFDs tags of
// 1,024 offsets sharing one array (each naming the directory itself).
QByteArray TiffOfSharedSubIfds()
{
    const uint32_t array = 8 + 2 + 65535 * 12 + 4;
    std::vector<RTiffEntry> e = {{256, 3, 1, 97}, {257, 3, 1, 61}};
    e.resize(65535, {330, 4, 1024, array});
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    t += TiffDirectory(e, 0);
    for (int i = 0; i < 1024; ++i) Put32(t, 8);
    return t;
}

// A chain of N grey 8 x 4 pictures, each directory naming the next, each
// picture's pixels after its directory.
QByteArray TiffChain(int N)
{
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    const uint32_t dirBytes = 2 + 9 * 12 + 4, each = dirBytes + 8 * 4;
    for (int i = 0; i < N; ++i) {
        const uint32_t at = 8 + uint32_t(i) * each;
        t += TiffDirectory(GreyEntries(8, 4, at + dirBytes), i + 1 < N ? at + each : 0);
        for (int k = 0; k < 8 * 4; ++k) t.append(char(i + k * 9));
    }
    return t;
}
// A 97 x 61 TIFF's directory whose SubIFDs tag names N empty directories
// (a count of 0, no next) one byte apart in a run of zeros: each reads 6
// bytes, together more than the file.
QByteArray TiffOfOverlappingDirectories(uint32_t N)
{
    const uint32_t array = 8 + 2 + 3 * 12 + 4, zeros = array + 4 * N;
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    t += TiffDirectory({{256, 3, 1, 97}, {257, 3, 1, 61}, {330, 4, N, array}}, 0);
    for (uint32_t i = 0; i < N; ++i) Put32(t, zeros + i);
    return t + QByteArray(qsizetype(N) + 6, '\0');
}

// A segment of Marker holding Body, inserted in the last tile-part's header.
QByteArray WithTilePartSegment(QByteArray J2k, int Marker, const QByteArray& Body)
{
    const qsizetype sot = J2k.lastIndexOf(QByteArray("\xFF\x90\x00\x0A", 4));
    QByteArray seg("\xFF", 1);
    seg.append(char(Marker));
    PutBE(seg, uint64_t(2 + Body.size()), 2);
    return J2k.insert(sot + 12, seg + Body);
}

// Bytes from the middle on set to zero: a download cut short, padded.
QByteArray ZerosFromTheMiddle(QByteArray B)
{
    for (qsizetype i = B.size() / 2; i < B.size(); ++i) B[i] = '\0';
    return B;
}

}  // namespace

// Junk after a picture of any kind, or metadata past the bound inside it:
// the kept file is the picture's own bytes and the metadata within the
// bound, whole chunks or boxes left out, and it decodes to the pixels of
// the picture as its encoder made it; what cannot be cut is refused.
TEST(PictureFile, KeepsThePictureAndMetadataWithinTheBound)
{
    const QImage img = Ramp(80, 60);
    const qsizetype junk = 3 << 20;
    const QByteArray zeros(junk, '\0'), spaces(junk, ' '), as(junk, 'A');
    const QByteArray over(kMetadataBound + 1, 'm'), within(kMetadataBound - 4096, 'm'), small(1000, 'm');
    const QByteArray png = Png(img), lossy = WebPLossy(img), lossless = WebPLossless(img);
    const QByteArray anim = WebPAnimated({img, img.mirrored()}, 100);
    const QByteArray vp8 = lossy.mid(12);  // the lossy picture's one chunk
    const QByteArray jp2 = Jpeg2000(img, true), j2k = Jpeg2000(img, false);
    const QByteArray tiledJ2k = Jpeg2000(img, false, 3, 32), tiff = Encoded(img, "TIFF");
    const QByteArray mmTiff = HandTiff(80, 60, true, 11), bigTiff = BigTiff(80, 60);
    const QByteArray text = PngChunk("tEXt", QByteArray("Comment\0", 8) + small);
    // A private chunk filling the bound but for less than 1 KB (beside the
    // encoder's own metadata), then chunks of 1 KB in a row, or each between
    // two frame chunks.
    const QByteArray fill = PngChunk("prVt", QByteArray(kMetadataBound - 1024, 'm'));
    QByteArray inARow, apart;
    for (int i = 0; i < 4100; ++i) {
        inARow += PngChunk("prVt", QByteArray(1024, 'm'));
        apart += PngChunk("prVt", QByteArray(1024, 'm')) + PngChunk("fdAT", QByteArray(4, '\0'));
    }
    // JPEG segments of 65000 bytes: 64 fill the bound, 70 go past it.
    const QByteArray jpeg = Jpeg(img), turned = Jpeg(img, 92, false, 6), progressive = Jpeg(img, 92, true);
    const QByteArray rgbJpeg = TestJpeg::Encode(TestJpeg::Of(img), {.rgb = true});
    const QByteArray comments = JpegSegments(0xFE, {}, 65000, 70), comments64 = comments.left(64 * 65000);
    // Comments filling the bound to its byte, then more.
    const QByteArray fullComments = comments64 + JpegSegments(0xFE, {}, kMetadataBound - 64 * 65000, 1)
                                    + JpegSegments(0xFE, {}, 65000, 6);
    // XMP, then a colour profile in 30 segments with comments between them:
    // the profile goes past the bound and is left out whole, the comments
    // after it stay.
    const QByteArray xmp = JpegSegments(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29), 65000, 40);
    const QByteArray comment1 = JpegSegments(0xFE, {}, kMetadataBound - 64 * 65000, 1);
    const QByteArray comment2 = JpegSegments(0xFE, {}, 1000, 1);
    const QByteArray xmpIcc = xmp + JpegSegments(0xE2, QByteArray("ICC_PROFILE\0", 12), 65000, 24) + comment1
                              + JpegSegments(0xE2, QByteArray("ICC_PROFILE\0", 12), 65000, 6) + comment2;
    const QByteArray adobe = JpegSegments(0xEE, QByteArray("Adobe\0\x64\0\0\0\0\x01", 12), 65000, 70);
    // GIF extensions of 1024003 bytes: 4 fill the bound, 6 go past it.
    const QByteArray gif = Gif({img}), gifAnim = Gif({img, img.mirrored()});
    const QByteArray gifComments = GifExtensions(0xFE, {}, 4000, 6), gifComments4 = gifComments.left(4 * 1024003);
    // XMP filling the bound to its byte (a comment the rest), then more.
    const QByteArray xmpBlocks4 =
        GifExtensions(0xFF, "XMP DataXMP", 4000, 4) + GifComment(int(kMetadataBound) - 4 * 1024015);
    const QByteArray xmpBlocks = xmpBlocks4 + GifExtensions(0xFF, "XMP DataXMP", 4000, 2);
    const QByteArray loopBlock = GifExtensions(0xFF, "NETSCAPE2.0", 0, 1).chopped(1) + QByteArray("\x03\x01\0\0\0", 5);
    // A colour profile of 81 segments (past the bound), of 20 (within it).
    const QByteArray icc81 = JpegSegments(0xE2, QByteArray("ICC_PROFILE\0", 12), 65000, 81);
    const QByteArray icc20 = icc81.left(20 * 65000);
    // EXIF segments after the picture's own: metadata.
    const QByteArray exifs = JpegSegments(0xE1, QByteArray("Exif\0\0", 6), 65000, 70);
    // A tile-part running to the end marker whose header holds FF D9.
    const QByteArray tileComment =
        LastTilePartToTheEnd(WithTilePartSegment(tiledJ2k, 0x64, QByteArray("\0\x01a\xFF\xD9z", 6)));
    const QByteArray tilePacketLengths =
        LastTilePartToTheEnd(WithTilePartSegment(tiledJ2k, 0x58, QByteArray("\0\xFF\xD9\x05", 4)));
    const QByteArray rle4 = RleBmp(40, 30, 4), bmp81 = Bmp(Ramp(81, 60)), tiff1025 = TiffChain(1025);
    ASSERT_EQ(bmp81.size(), 54 + 244 * 60);
    const QByteArray rle = RleBmp(40, 30), bigLossy = WebPLossy(Ramp(1280, 960), 100), subIfds = TiffWithSubIfds();
    // Colour profiles after a v5 BMP's pixels: 200 KB (past the slack for
    // what follows a picture), past the metadata bound.
    const QByteArray bmpIcc = BmpV5WithProfile(bmp81, QByteArray(200 * 1024, 'p'));
    const QByteArray bmpBigIcc = BmpV5WithProfile(bmp81, QByteArray(kMetadataBound + 1, 'p'));
    const QByteArray rleIcc = BmpV5WithProfile(rle, QByteArray(200 * 1024, 'p'));
    const struct {
        const char* what;
        QByteArray bytes;    // as downloaded
        QByteArray kept;     // the file kept; empty: refused
        QByteArray picture;  // as its encoder made it (its pixels are the kept file's)
        const char* why = nullptr;
    } cases[] = {
        // WebP: a RIFF size raised over junk that reads as a chunk running
        // past the file, over zeros.
        {"lossy WebP, RIFF size over spaces", RiffOver(lossy + spaces), lossy, lossy},
        {"lossless WebP, RIFF size over As", RiffOver(lossless + as), lossless, lossless},
        {"animated WebP, RIFF size over As", RiffOver(anim + as), anim, anim},
        {"animated WebP, RIFF size over zeros", RiffOver(anim + zeros), anim, anim},
        // WebP metadata: past the bound left out, its flag cleared.
        {"WebP, XMP past the bound", ExtendedWebP(0x04, 80, 60, vp8 + RiffChunk("XMP ", over)),
         ExtendedWebP(0, 80, 60, vp8), lossy},
        {"WebP, EXIF past the bound before its picture, XMP after",
         ExtendedWebP(0x0C, 80, 60, RiffChunk("EXIF", over) + vp8 + RiffChunk("XMP ", small)),
         ExtendedWebP(0x04, 80, 60, vp8 + RiffChunk("XMP ", small)), lossy},
        {"WebP, a private chunk past the bound before its picture, RIFF size over spaces",
         RiffOver(ExtendedWebP(0, 80, 60, RiffChunk("JUNK", over) + vp8) + spaces), ExtendedWebP(0, 80, 60, vp8),
         lossy},
        {"WebP, XMP within the bound", ExtendedWebP(0x04, 80, 60, vp8 + RiffChunk("XMP ", within)),
         ExtendedWebP(0x04, 80, 60, vp8 + RiffChunk("XMP ", within)), lossy},
        // PNG: private and text chunks past the bound left out whole.
        {"PNG, a private chunk past the bound before IEND", WithPngChunk(png, "IEND", PngChunk("prVt", over)), png,
         png},
        {"PNG, a private chunk past the bound before its data, text after",
         WithPngChunk(WithPngChunk(png, "IDAT", PngChunk("prVt", over)), "IEND", text),
         WithPngChunk(png, "IEND", text), png},
        {"PNG, a private chunk within the bound", WithPngChunk(png, "IEND", PngChunk("prVt", within)),
         WithPngChunk(png, "IEND", PngChunk("prVt", within)), png},
        {"PNG, small private chunks in a row past the bound", WithPngChunk(png, "IEND", fill + inARow),
         WithPngChunk(png, "IEND", fill), png},
        {"PNG, small private chunks apart past the bound", WithPngChunk(png, "IEND", fill + apart), {}, png,
         "more than 4096 blocks of metadata past 4194304 bytes"},
        {"PNG, a gamma chunk past the bound", WithPngChunk(png, "IDAT", PngChunk("gAMA", over)), {}, png,
         "chunk gAMA holds 4194317 bytes"},
        // JPEG 2000: the boxes, the code stream's end marker.
        {"JP2 and zeros", jp2 + zeros, jp2, jp2},
        {"JP2 and As", jp2 + as, jp2, jp2},
        {"J2K and spaces", j2k + spaces, j2k, j2k},
        {"JP2 whose code stream runs to the file's end, and spaces", Jp2StreamToTheEnd(jp2) + spaces,
         Jp2StreamToTheEnd(jp2), jp2},
        {"JP2 whose code stream box is raised over As", Jp2StreamOver(jp2 + as), jp2, jp2},
        {"JP2 whose code stream box is raised over As, an XML box past the bound after it",
         Jp2StreamOver(jp2 + as) + Jp2Box("xml ", over), jp2, jp2},
        {"JP2 whose code stream box is raised over zeros, an XML box past the bound before it",
         Jp2StreamOver(WithJp2Box(jp2, Jp2Box("xml ", over)) + zeros), jp2, jp2},
        {"tiled J2K whose last tile-part runs to the end marker, and As", LastTilePartToTheEnd(tiledJ2k) + as,
         LastTilePartToTheEnd(tiledJ2k), tiledJ2k},
        {"JP2, an XML box past the bound", WithJp2Box(jp2, Jp2Box("xml ", over)), jp2, jp2},
        {"JP2, an XML box within the bound, and zeros", WithJp2Box(jp2, Jp2Box("xml ", within)) + zeros,
         WithJp2Box(jp2, Jp2Box("xml ", within)), jp2},
        {"tiled J2K whose last tile-part runs to the end marker, FF D9 in its comment, and As", tileComment + as,
         tileComment, tiledJ2k},
        {"tiled J2K whose last tile-part runs to the end marker, FF D9 in its packet lengths, and As",
         tilePacketLengths + as, tilePacketLengths, tiledJ2k},
        {"J2K without its end marker, and As", j2k.left(j2k.size() - 2) + as, {}, j2k,
         "the picture's end is not in the file"},
        {"JP2 cut in its code stream", jp2.left(jp2.size() - 100), {}, jp2, "the picture's end is not in the file"},
        // JPEG: APPn and comment segments past the bound left out whole;
        // JFIF's, Adobe's and the first EXIF segment stay.
        {"JPEG, comments past the bound before its tables", WithJpegSegments(jpeg, comments),
         WithJpegSegments(jpeg, comments64), jpeg},
        {"JPEG, XMP and ICC past the bound before its EXIF orientation", WithJpegSegments(turned, xmpIcc, 2),
         WithJpegSegments(turned, xmp + comment1 + comment2, 2), turned},
        {"JPEG stored as RGB, comments past the bound before its Adobe segment",
         WithJpegSegments(rgbJpeg, fullComments, 2), WithJpegSegments(rgbJpeg, fullComments.left(kMetadataBound), 2),
         rgbJpeg},
        {"progressive JPEG, comments past the bound between its scans, and spaces",
         WithJpegSegments(progressive, comments, SecondScan(progressive)) + spaces,
         WithJpegSegments(progressive, comments64, SecondScan(progressive)), progressive},
        {"JPEG, comments within the bound", WithJpegSegments(jpeg, comments64), WithJpegSegments(jpeg, comments64),
         jpeg},
        {"JPEG, Adobe segments past the bound", WithJpegSegments(jpeg, adobe), {}, jpeg,
         "colour segments hold more than 4194304 bytes"},
        {"JPEG, a colour profile of 81 segments past the bound", WithJpegSegments(jpeg, icc81), jpeg, jpeg},
        {"JPEG, a colour profile within the bound, comments past it after", WithJpegSegments(jpeg, icc20 + comments),
         WithJpegSegments(jpeg, icc20 + comments.left(44 * 65000)), jpeg},
        {"JPEG, EXIF segments past the bound after its own", WithJpegSegments(turned, exifs),
         WithJpegSegments(turned, exifs.left(64 * 65000)), turned},
        // GIF: comment and application extensions past the bound left out
        // whole; the loop count's stays.
        {"GIF, comments past the bound before its picture", QByteArray(gif).insert(13, gifComments),
         QByteArray(gif).insert(13, gifComments4), gif},
        {"GIF, comments past the bound before its trailer, and As", gif.chopped(1) + gifComments + ";" + as,
         gif.chopped(1) + gifComments4 + ";", gif},
        {"animated GIF, XMP past the bound before its loop count",
         QByteArray(gifAnim).insert(13, xmpBlocks + loopBlock), QByteArray(gifAnim).insert(13, xmpBlocks4 + loopBlock),
         gifAnim},
        // GIF: a walk running off the file is no end.
        {"GIF cut in its picture, and spaces", gif.left(gif.size() / 2) + spaces, {}, gif,
         "the picture's end is not in the file"},
        {"GIF cut in its picture, and As", gif.left(gif.size() / 2) + as, {}, gif,
         "the picture's end is not in the file"},
        // BMP: run-length coded rows end at their end-of-bitmap code.
        {"RLE BMP and zeros", rle + zeros, rle, rle},
        {"RLE4 BMP and As", rle4 + as, rle4, rle4},
        // Without it, within the size its header gives, the bitmap is cut:
        // what follows a cut reads as runs.
        {"RLE BMP cut in half", rle.left(rle.size() / 2), {}, rle, "the picture's end is not in the file"},
        {"RLE BMP cut in half, and spaces", rle.left(rle.size() / 2) + spaces, {}, rle,
         "the picture's end is not in the file"},
        {"RLE4 BMP cut in half, and As", rle4.left(rle4.size() / 2) + as, {}, rle4,
         "the picture's end is not in the file"},
        {"RLE BMP without its end-of-bitmap code, and zeros", rle.chopped(2) + zeros, {}, rle,
         "the picture's end is not in the file"},
        // Uncompressed: every pixel its header names (81 wide: a byte of
        // padding a row, which a writer may leave out of the last one).
        {"24-bit BMP without its last row's padding", bmp81.chopped(1), bmp81.chopped(1), bmp81},
        {"24-bit BMP cut inside its last row", bmp81.chopped(2), {}, bmp81, "the picture's end is not in the file"},
        {"24-bit BMP cut a row short", bmp81.chopped(244), {}, bmp81, "the picture's end is not in the file"},
        // A v5 header's colour profile after the pixels is the picture's own.
        {"v5 BMP, a colour profile of 200 KB after its pixels", bmpIcc, bmpIcc, bmpIcc},
        {"v5 BMP, a colour profile of 200 KB after its pixels, and As", bmpIcc + as, bmpIcc, bmpIcc},
        {"v5 BMP cut in its colour profile", bmpIcc.chopped(1), {}, bmpIcc, "the picture's end is not in the file"},
        {"v5 BMP cut at its pixels' end", bmpIcc.left(138 + 244 * 60), {}, bmpIcc,
         "the picture's end is not in the file"},
        {"v5 BMP, a colour profile past the bound", bmpBigIcc, {}, bmpIcc, "the colour profile holds 4194305 bytes"},
        {"v5 RLE BMP, a colour profile of 200 KB after its pixels, and zeros", rleIcc + zeros, rleIcc, rleIcc},
        // WebP: a file cut and padded with zeros up to its RIFF size has a
        // whole file's structure (an encoder's flat picture ends in zeros
        // too): kept as it is, its lower half garbage.
        {"lossy WebP cut, zeros up to its RIFF size", ZerosFromTheMiddle(bigLossy), ZerosFromTheMiddle(bigLossy),
         ZerosFromTheMiddle(bigLossy)},
        // TIFF: the furthest block its directories point to.
        {"TIFF and zeros", tiff + zeros, tiff, tiff},
        {"TIFF and As", tiff + as, tiff, tiff},
        {"big-endian TIFF in strips, and spaces", mmTiff + spaces, mmTiff, mmTiff},
        {"BigTIFF and As", bigTiff + as, bigTiff, bigTiff},
        {"TIFF whose directory names itself next, and As", HandTiff(80, 60, false, 7, 0, 0, true) + as,
         HandTiff(80, 60, false, 7, 0, 0, true), mmTiff},
        {"TIFF, a private tag within the bound, and zeros", HandTiff(80, 60, true, 60, 65000, within.size()) + zeros,
         HandTiff(80, 60, true, 60, 65000, within.size()), mmTiff},
        {"TIFF, a private tag past the bound", HandTiff(80, 60, true, 60, 65000, over.size()), {}, mmTiff,
         "tag 65000 holds 4194305 bytes"},
        {"TIFF whose strip lies past the file", HandTiff(80, 60, false, 60, 0, 0, false, 1 << 30), {}, mmTiff,
         "the picture's end is not in the file"},
        {"TIFF whose second SubIFD's pixels end it, and zeros", subIfds + zeros, subIfds, subIfds},
        {"TIFF of 65,533 SubIFDs tags sharing 1,024 offsets", TiffOfSharedSubIfds(), {}, mmTiff,
         "more than 65536 links to directories"},
        // Directories in any number the file's length holds.
        {"TIFF of 1,025 pictures in a chain, and As", tiff1025 + as, tiff1025, tiff1025},
        {"TIFF naming 1,024 empty directories one byte apart", TiffOfOverlappingDirectories(1024), {}, mmTiff,
         "its directories hold more than the file's 5176 bytes"},
    };
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean")), target = dir.filePath(QStringLiteral("kept"));
    for (const auto& c : cases) {
        ASSERT_FALSE(c.picture.isEmpty()) << c.what;
        QFile::remove(target);
        QString why;
        {
            TPictureFile f(target, 32 << 20);
            AllocWatch watch;
            if (!Stream(f, c.bytes)) why = f.Why();
            // The decode reads what is kept; nothing reads what is not.
            EXPECT_LT(watch.Largest(), (size_t(2) << 20) + 2 * size_t(c.kept.size())) << c.what;
        }
        EXPECT_EQ(why.toStdString(), c.why ? c.why : "") << c.what;
        if (c.why) {
            EXPECT_FALSE(QFile::exists(target)) << c.what;
            continue;
        }
        const QByteArray kept = ReadFile(target);
        EXPECT_TRUE(kept == c.kept) << c.what << ": kept " << kept.size() << " bytes of " << c.bytes.size()
                                    << ", expected " << c.kept.size();
        ASSERT_TRUE(WriteFile(clean, c.picture));
        const std::unique_ptr<TBitmap> want(LoadGraph(clean, true, true)), got(LoadGraph(target, true, true));
        ASSERT_TRUE(want && got) << c.what;
        EXPECT_TRUE(want->Image() == got->Image()) << c.what;
    }
}

// A kept file takes the extension of its content; names that already say
// it (any spelling) stay, and a file of that name is never replaced.
TEST(PictureFile, KeptFileIsNamedByItsContent)
{
    const QImage img = Ramp(30, 20);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* renamed;
    } cases[] = {
        {"a.jpg", Encoded(img, "TIFF"), "a.tif"},
        {"b.jpg", Png(img), "b.png"},
        {"c.png", Jpeg(img), "c.jpg"},
        {"d.jpeg", Jpeg(img), "d.jpeg"},
        {"e.JPG", Jpeg(img), "e.JPG"},
        {"f.tiff", Encoded(img, "TIFF"), "f.tiff"},
        {"g.gif", WebPLossy(img), "g.webp"},
        {"h", Png(img), "h.png"},
        {"i.jpg", QByteArray("not a picture"), "i.jpg"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        EXPECT_EQ(RenameByContent(path), dir.filePath(QLatin1String(c.renamed))) << c.name;
        EXPECT_EQ(ReadFile(dir.filePath(QLatin1String(c.renamed))), c.bytes) << c.name;
    }
    const QString taken = dir.filePath(QStringLiteral("b.jpg"));
    ASSERT_TRUE(WriteFile(taken, Png(img)));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("b.png")), QByteArray("kept")));
    EXPECT_EQ(RenameByContent(taken), taken);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("b.png"))), QByteArray("kept"));
}

// A sound picture whose decode needs more than the decode budget is no
// broken file: the check says it is too large, and OverBudget tells it from
// a picture that does not decode.
TEST(PictureFile, PictureOverTheBudgetIsSaidTooLarge)
{
    struct Restore {
        ~Restore() { SetDecodeBudgetBytes(0); }
    } restore;
    SetDecodeBudgetBytes(int64_t(20) << 20);
    const QImage big = Ramp(2600, 2000);  // 20.8 MB as a picture, more held while Qt's reader reads it
    const struct {
        const char* what;
        QByteArray bytes;
        bool overBudget;
    } cases[] = {
        {"TIFF over the budget", Encoded(big, "TIFF"), true},
        {"BMP over the budget", Bmp(big), true},
        {"PNG with garbled pixels", GarbledPng(), false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        QTemporaryDir dir;
        TPictureFile f(dir.filePath(QStringLiteral("picture.tif")), qint64(64) << 20);
        EXPECT_FALSE(Stream(f, c.bytes)) << c.what;
        EXPECT_EQ(f.OverBudget(), c.overBudget) << c.what << ": " << f.Why().toStdString();
        if (c.overBudget)
            EXPECT_EQ(f.Why(), QStringLiteral("a picture of 2600 x 2000 needs more memory than its decode may take")) << c.what;
        else
            EXPECT_EQ(f.Why(), QStringLiteral("the picture does not decode")) << c.what;
    }
}

// Where a picture cut short ends: a WebP's image chunk running past the
// file leaves the RIFF size (nothing is cut, the decode decides).
TEST(PictureFile, PictureCutShortEndsWhereItsHeaderSays)
{
    const QImage img = Ramp(80, 60);
    const QByteArray vp8 = WebPLossy(img).mid(12);
    const QByteArray extended = ExtendedWebP(0, 80, 60, vp8), anim = WebPAnimated({img, img.mirrored()}, 100);
    const struct {
        const char* what;
        QByteArray bytes;
        int64_t end;
    } cases[] = {
        {"extended WebP cut in its picture", extended.chopped(100), extended.size()},
        {"animated WebP cut in its last frame", anim.chopped(100), anim.size()},
    };
    for (const auto& c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buf(&bytes);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        const RPictureEnd r = PictureEnd(buf);
        EXPECT_EQ(r.End, c.end) << c.what;
        EXPECT_TRUE(r.Fault.isEmpty()) << c.what << ": " << r.Fault.toStdString();
    }
}

// The check decodes a JPEG at an eighth: a picture whose full decode is
// over the budget is kept all the same.
TEST(PictureFile, JpegIsCheckedAtAnEighth)
{
    struct Restore {
        ~Restore() { SetDecodeBudgetBytes(0); }
    } restore;
    SetDecodeBudgetBytes(int64_t(20) << 20);
    const QByteArray jpeg = Jpeg(Smooth(3200, 2400));  // 30.7 MB as a picture, 0.5 MB at an eighth
    QTemporaryDir dir;
    TPictureFile f(dir.filePath(QStringLiteral("picture.jpg")), qint64(64) << 20);
    EXPECT_TRUE(Stream(f, jpeg)) << f.Why().toStdString();
    EXPECT_FALSE(f.OverBudget());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("picture.jpg"))), jpeg);
}

namespace {

// A picture of W x H in Colour, transparent from row OpaqueRows on (-1:
// none).
QImage Flat(int W, int H, QRgb Colour, int OpaqueRows = -1)
{
    QImage img(W, H, QImage::Format_ARGB32);
    img.fill(Colour);
    for (int y = OpaqueRows < 0 ? H : OpaqueRows; y < H; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)), W, qRgba(0, 0, 0, 0));
    return img;
}

QByteArray JpegOf(const QImage& Img, const TestJpeg::EncodeOpts& O) { return TestJpeg::Encode(TestJpeg::Of(Img), O); }

}  // namespace

// What real encoders write of flat, black, white and transparent pictures
// is kept whole by the check, whatever its bytes look like: a WebP's data
// may end in thousands of zeros (the alpha plane stored raw of a
// transparent half; a flat picture coded with one segment and no filter).
TEST(PictureFile, KeepsRealEncodersFlatPictures)
{
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), grey = qRgb(128, 128, 128);
    const WebPOptions plain{.Quality = 100, .Method = 0, .Plain = true};
    TestJpeg::EncodeOpts q100, progressive, arithmetic, arithmeticProgressive;
    q100.quality = 100;
    progressive.progressive = true;
    arithmetic.arith = true;
    arithmeticProgressive.arith = true;
    arithmeticProgressive.progressive = true;
    QImage greyTiff(1200, 900, QImage::Format_Grayscale8);
    greyTiff.fill(200);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        // cwebp -alpha_method 0: the raw alpha plane ends in 32,768 zeros.
        {"lossy WebP, transparent lower half, raw alpha", WebPWith(Flat(256, 256, qRgb(51, 102, 153), 128), {.RawAlpha = true})},
        {"lossy WebP, white, transparent lower half, raw alpha", WebPWith(Flat(512, 512, white, 256), {.RawAlpha = true})},
        // cwebp -q 100 -m 0 -segments 1 -sns 0 -f 0: the data ends in
        // 8,733 zeros (white), 2,186 (black).
        {"lossy WebP, flat white 2048 x 1536, plain", WebPWith(Flat(2048, 1536, white), plain)},
        {"lossy WebP, flat black 2048 x 1536, plain", WebPWith(Flat(2048, 1536, black), plain)},
        {"lossy WebP, flat grey 1024 x 768, plain", WebPWith(Flat(1024, 768, grey), plain)},
        // cwebp as it comes.
        {"lossy WebP, black 4000 x 3000", WebPWith(Flat(4000, 3000, black), {})},
        {"lossless WebP, transparent", WebPLossless(Flat(640, 480, qRgba(0, 0, 0, 0)))},
        // img2webp -lossy -q 100 -m 0 of two flat frames.
        {"animated lossy WebP, black then white", WebPAnimatedWith({Flat(640, 480, black), Flat(640, 480, white)}, 100, plain)},
        {"animated lossy WebP, black then white 4000 x 3000",
         WebPAnimatedWith({Flat(4000, 3000, black), Flat(4000, 3000, white)}, 100, {.Quality = 100, .Method = 0})},
        {"JPEG, black, quality 100", JpegOf(Flat(1024, 768, black), q100)},
        {"JPEG, white, quality 100", JpegOf(Flat(1024, 768, white), q100)},
        {"progressive JPEG, grey", JpegOf(Flat(1024, 768, grey), progressive)},
        // cjpeg -arithmetic of a small flat picture: within a byte every
        // 64 blocks.
        {"arithmetic JPEG, black 64 x 64", JpegOf(Flat(64, 64, black), arithmetic)},
        {"progressive arithmetic JPEG, white 96 x 64", JpegOf(Flat(96, 64, white), arithmeticProgressive)},
        {"arithmetic JPEG, photograph-like ramp 1024 x 768", JpegOf(Ramp(1024, 768), arithmetic)},
        {"PNG, black", Png(Flat(2000, 1500, black))},
        {"PNG, transparent", Encoded(Flat(800, 600, qRgba(0, 0, 0, 0)), "PNG")},
        {"GIF, white", Gif({Flat(800, 600, white)})},
        {"BMP, black", Bmp(Flat(801, 600, black))},
        {"TIFF, grey", Encoded(greyTiff, "TIFF")},
        {"JPEG 2000, black", Jpeg2000(Flat(640, 480, black), true)},
        {"JPEG 2000 code stream, white", Jpeg2000(Flat(640, 480, white), false)},
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kept"));
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        QFile::remove(target);
        TPictureFile f(target, 64 << 20);
        const bool kept = Stream(f, c.bytes);
        EXPECT_TRUE(kept && ReadFile(target) == c.bytes) << c.what << ": " << f.Why().toStdString();
    }
}

// Bytes between a JPEG's segments (libjpeg warns and goes on) and fill
// bytes before a marker (legal), any number of them before the frame
// header: its size, its thumbnail and the check are as for the file
// without them (one answer: the walk to the size and the decode's bytes
// pass over the same).
TEST(PictureFile, JpegWithBytesBetweenSegmentsIsAPicture)
{
    TestAppData();
    const QByteArray jpeg = Jpeg(Ramp(120, 80));
    ASSERT_TRUE(jpeg.startsWith(QByteArray("\xFF\xD8\xFF\xE0\x00\x10", 6)));
    const qsizetype app0End = 2 + 2 + 16;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a stray byte after APP0", QByteArray(jpeg).insert(app0End, "x")},
        {"16 stray bytes after APP0", QByteArray(jpeg).insert(app0End, QByteArray(16, 'x'))},
        {"200 KB of fill bytes after APP0", QByteArray(jpeg).insert(app0End, QByteArray(200 << 10, '\xFF'))},
        // More than a megabyte: past what follows a marker in the scans.
        {"2 MB of fill bytes after APP0", QByteArray(jpeg).insert(app0End, QByteArray(2 << 20, '\xFF'))},
        {"2 MB of zeros after APP0", QByteArray(jpeg).insert(app0End, QByteArray(2 << 20, '\0'))},
        {"fill bytes and stray bytes before the frame header",
         QByteArray(jpeg).insert(jpeg.indexOf("\xFF\xC0"), QByteArray(5, 'z') + QByteArray(1000, '\xFF'))},
    };
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain.jpg"));
    ASSERT_TRUE(WriteFile(plainPath, jpeg));
    const TPicture plain = LoadPicture(plainPath, TPictureRequest::Whole());
    ASSERT_TRUE(plain.Bitmap);
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("j%1.jpg").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        int w = 0, h = 0;
        const bool sized = PictureShownSize(path, true, w, h);
        const std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, 60));
        const QString why = WhyNoPicture(path);
        const TPicture whole = LoadPicture(path, TPictureRequest::Whole());
        EXPECT_TRUE(sized && QSize(w, h) == QSize(120, 80) && thumb && why.isEmpty() && whole.Bitmap)
            << c.what << ": size " << w << "x" << h << ", thumbnail " << (thumb ? "made" : "none") << ", check "
            << why.toStdString() << ", whole " << (whole.Bitmap ? "decoded" : "none");
        if (whole.Bitmap) EXPECT_EQ(Compare(whole.Bitmap->Image(), plain.Bitmap->Image()).Max, 0) << c.what;
    }
}

// A picture refused by the loader's limit on a side (a BMP has none) or on
// an animation's canvas says so, in the log and in the check's answer.
TEST(PictureFile, LoadersLimitsAreSaid)
{
    TestAppData();
    QImage wide(40000, 300, QImage::Format_Grayscale8), tall(300, 40000, QImage::Format_Grayscale8);
    wide.fill(90);
    tall.fill(160);
    QImage bmp(40000, 8, QImage::Format_RGB32);
    bmp.fill(qRgb(1, 2, 3));
    const QImage red = Flat(16, 16, qRgb(255, 0, 0)), blue = Flat(16, 16, qRgb(0, 0, 255));
    const struct {
        const char* what;
        QByteArray bytes;
        const char* why;  // nullptr: kept
    } cases[] = {
        {"PNG of 40000 x 300", Encoded(wide, "PNG"), "a picture of 40000 x 300 has a side over the 32768 pixels a side may have"},
        {"PNG of 300 x 40000", Encoded(tall, "PNG"), "a picture of 300 x 40000 has a side over the 32768 pixels a side may have"},
        {"BMP of 40000 x 8", Encoded(bmp, "BMP"), nullptr},
        {"animated WebP on an 8000 x 2000 canvas", WebPFramesAt(QSize(8000, 2000), {red, blue}, {QPoint(0, 0), QPoint(16, 0)}),
         "a canvas of 8000 x 2000 pixels is larger than 7680 x 4320"},
        {"animated WebP, a 600 x 600 frame on a 2400 x 1200 canvas",
         WebPFramesAt(QSize(2400, 1200), {Flat(600, 600, qRgb(90, 20, 20)), red}, {QPoint(0, 0), QPoint(8, 8)}),
         "a canvas of 2400 x 1200 pixels is far larger than its frames (360000 pixels)"},
        {"GIF of two images on a 9000 x 600 screen", Gif({Flat(9000, 600, qRgb(1, 2, 3)), Flat(9000, 600, qRgb(3, 2, 1))}),
         "a canvas of 9000 x 600 pixels is larger than 7680 x 4320"},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("side%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const QString why = WhyNoPicture(path);
        const std::unique_ptr<TBitmap> shown(LoadGraph(path, true, true));
        EXPECT_EQ(why.toStdString(), c.why ? c.why : "") << c.what;
        EXPECT_EQ(shown != nullptr, c.why == nullptr) << c.what;
        if (c.why) EXPECT_TRUE(TestLogText().contains(QString::fromLatin1(c.why) + QStringLiteral(" - ") + path)) << c.what;
    }
}

namespace {

// A W x H RGB TIFF of one colour, its rows PackBits coded in one strip.
QByteArray FlatRgbTiff(int W, int H)
{
    QByteArray row;
    for (int left = 3 * W; left > 0; left -= 128) {
        const int run = std::min(128, left);
        row.append(char(1 - run)).append(char(0x5A));
    }
    const uint32_t bits = 8 + 2 + 10 * 12 + 4, strip = bits + 6;
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    t += TiffDirectory({{256, 4, 1, uint32_t(W)}, {257, 4, 1, uint32_t(H)}, {258, 3, 3, bits}, {259, 3, 1, 32773},
                        {262, 3, 1, 2}, {273, 4, 1, strip}, {277, 3, 1, 3}, {278, 4, 1, uint32_t(H)},
                        {279, 4, 1, uint32_t(row.size() * H)}, {284, 3, 1, 1}},
                       0);
    for (int i = 0; i < 3; ++i) Put16(t, 8);
    return t + row.repeated(H);
}

}  // namespace

// A TIFF Qt's reader would allocate more than its own 128 MB for is read:
// only the picture memory limit and the decode budget refuse pictures.
TEST(PictureFile, TiffOverQtsOwnLimitIsKept)
{
    const QByteArray tiff = FlatRgbTiff(5800, 5800);  // 134.6 MB as a picture
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.tif"));
    ASSERT_TRUE(WriteFile(path, tiff));
    EXPECT_EQ(WhyNoPicture(path), QString());
    const std::unique_ptr<TBitmap> shown(LoadGraph(path, true, true));
    ASSERT_TRUE(shown);
    EXPECT_EQ(QSize(shown->Width(), shown->Height()), QSize(5800, 5800));
    EXPECT_EQ(shown->Image().pixel(5799, 5799), qRgb(0x5A, 0x5A, 0x5A));
}

// Every prefix of a BMP cut before its pixels end (a run-length coded
// one's end-of-bitmap code, an uncompressed one's last pixel) has no end:
// the check refuses it.
TEST(PictureFile, EveryCutBmpIsRefused)
{
    const struct {
        const char* what;
        QByteArray bytes;
        qsizetype whole;  // the shortest prefix kept
    } cases[] = {
        {"RLE8 BMP", RleBmp(401, 37), RleBmp(401, 37).size()},
        {"RLE4 BMP", RleBmp(401, 37, 4), RleBmp(401, 37, 4).size()},
        // 81 wide at 24 bits: the last row's byte of padding may be missing.
        {"24-bit BMP", Bmp(Ramp(81, 20)), Bmp(Ramp(81, 20)).size() - 1},
        // Its colour profile after its pixels: every byte.
        {"v5 BMP with a colour profile", BmpV5WithProfile(Bmp(Ramp(81, 20)), QByteArray(3000, 'p')),
         BmpV5WithProfile(Bmp(Ramp(81, 20)), QByteArray(3000, 'p')).size()},
        {"v5 RLE8 BMP with a colour profile", BmpV5WithProfile(RleBmp(401, 37), QByteArray(3000, 'p')),
         BmpV5WithProfile(RleBmp(401, 37), QByteArray(3000, 'p')).size()},
    };
    for (const auto& c : cases) {
        int kept = 0, first = -1;
        for (qsizetype n = 54; n <= c.bytes.size(); ++n) {
            QByteArray cut = c.bytes.left(n);
            QBuffer buf(&cut);
            ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
            const RPictureEnd r = PictureEnd(buf);
            if (r.Fault.isEmpty()) {
                ++kept;
                if (first < 0) first = int(n);
            }
        }
        EXPECT_EQ(first, int(c.whole)) << c.what << ": " << kept << " prefixes kept";
    }
}

namespace {

// A W x H grey TIFF as ImageMagick lays it out: its pixels first, then its
// directory, then the data of its tags that do not fit in an entry
// (resolutions, white point, primary chromaticities).
QByteArray TiffWithTagDataLast(int W, int H)
{
    const uint32_t pixels = 8, ifd = pixels + uint32_t(W * H);
    const uint32_t data = ifd + 2 + 14 * 12 + 4;
    QByteArray t("II*\0", 4);
    Put32(t, ifd);
    for (int i = 0; i < W * H; ++i) t.append(char(i * 7));
    t += TiffDirectory({{256, 3, 1, uint32_t(W)}, {257, 3, 1, uint32_t(H)}, {258, 3, 1, 8}, {259, 3, 1, 1},
                        {262, 3, 1, 1}, {273, 4, 1, pixels}, {277, 3, 1, 1}, {278, 3, 1, uint32_t(H)},
                        {279, 4, 1, uint32_t(W * H)}, {282, 5, 1, data}, {283, 5, 1, data + 8}, {296, 3, 1, 2},
                        {318, 5, 2, data + 16}, {319, 5, 6, data + 32}},
                       0);
    // 72 dpi twice, D65's white point, the Rec. 709 primaries.
    for (uint32_t v : {72u, 1u, 72u, 1u, 3127u, 10000u, 3290u, 10000u, 64u, 100u, 33u, 100u, 30u, 100u, 60u, 100u,
                       15u, 100u, 6u, 100u})
        Put32(t, v);
    return t;
}

// Img (its RGB) as an uncompressed little-endian TIFF of Bits-bit samples
// (8 or 16; a 16-bit sample is the 8-bit one times 257): its colour planes
// stored apart, a strip a plane (PlanarConfiguration 2, as ImageMagick's
// -interlace plane writes it), or pixel by pixel in one strip.
QByteArray RgbTiff(const QImage& Img, int Bits, bool Planes)
{
    const int w = Img.width(), h = Img.height(), bytes = Bits / 8, strips = Planes ? 3 : 1;
    const uint32_t stripBytes = uint32_t(w * h * bytes * 3 / strips);
    const uint32_t bitsAt = 8 + 2 + 10 * 12 + 4, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * strips;
    const uint32_t pixelsAt = strips > 1 ? countsAt + 4 * strips : offsetsAt;
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    t += TiffDirectory({{256, 4, 1, uint32_t(w)}, {257, 4, 1, uint32_t(h)}, {258, 3, 3, bitsAt}, {259, 3, 1, 1},
                        {262, 3, 1, 2}, {273, 4, uint32_t(strips), strips == 1 ? pixelsAt : offsetsAt},
                        {277, 3, 1, 3}, {278, 4, 1, uint32_t(h)},
                        {279, 4, uint32_t(strips), strips == 1 ? stripBytes : countsAt}, {284, 3, 1, Planes ? 2u : 1u}},
                       0);
    for (int i = 0; i < 3; ++i) Put16(t, Bits);
    if (strips > 1) {
        for (int i = 0; i < strips; ++i) Put32(t, pixelsAt + uint32_t(i) * stripBytes);
        for (int i = 0; i < strips; ++i) Put32(t, stripBytes);
    }
    const QImage rgb = Img.convertToFormat(QImage::Format_RGB32);
    const auto sample = [&](int V) { Bits == 16 ? Put16(t, V * 257) : void(t.append(char(V))); };
    const auto channel = [](QRgb P, int C) { return C == 0 ? qRed(P) : C == 1 ? qGreen(P) : qBlue(P); };
    for (int plane = 0; plane < strips; ++plane)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = Planes ? plane : 0; c < (Planes ? plane + 1 : 3); ++c) sample(channel(rgb.pixel(x, y), c));
    return t;
}

RPictureEnd EndOf(QByteArray Bytes)
{
    QBuffer buf(&Bytes);
    buf.open(QIODevice::ReadOnly);
    return PictureEnd(buf);
}

// Bmp with the data size its header gives set to 0 (none given).
QByteArray WithoutDataSize(QByteArray Bmp)
{
    for (int i = 34; i < 38; ++i) Bmp[i] = 0;
    return Bmp;
}

}  // namespace

// A TIFF cut anywhere has no end: its directory, the data of its tags (a
// white point after the directory, resolutions after the pixels) and its
// pixels each lie past some prefix. Only the whole file is kept.
TEST(PictureFile, EveryCutTiffIsRefused)
{
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"tag data after the pixels and the directory", TiffWithTagDataLast(37, 11)},
        {"a TIFF written by libtiff (Qt's writer)", QtEncoded(Ramp(37, 11), "TIFF")},
        {"16-bit planes apart", RgbTiff(Ramp(37, 11), 16, true)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        int kept = 0, first = -1;
        for (qsizetype n = 8; n <= c.bytes.size(); ++n) {
            QByteArray cut = c.bytes.left(n);
            QBuffer buf(&cut);
            ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
            if (PictureEnd(buf).Fault.isEmpty()) {
                ++kept;
                if (first < 0) first = int(n);
            }
        }
        EXPECT_EQ(first, int(c.bytes.size())) << c.what << ": " << kept << " prefixes kept";
    }
}

// Qt's TIFF reader reads 16-bit samples stored a colour plane after another
// as if they were stored pixel by pixel: such a TIFF is refused, saying
// why, on every path (the check, the wallpaper, the thumbnail); the same
// picture at 8 bits a plane, or at 16 bits pixel by pixel, is shown right.
TEST(PictureFile, SixteenBitPlanesApartAreRefusedOthersShownRight)
{
    TestAppData();
    const QImage img = Ramp(96, 64);
    const char* const refusal = "a TIFF of 16-bit samples with its colour planes stored apart is not read";
    const struct {
        const char* what;
        QByteArray bytes;
        const char* why;  // nullptr: shown as img
    } cases[] = {
        {"16 bits, planes apart", RgbTiff(img, 16, true), refusal},
        {"8 bits, planes apart", RgbTiff(img, 8, true), nullptr},
        {"16 bits, pixel by pixel", RgbTiff(img, 16, false), nullptr},
        {"8 bits, pixel by pixel", RgbTiff(img, 8, false), nullptr},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("planes%1.tif").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        EXPECT_EQ(WhyNoPicture(path).toStdString(), c.why ? c.why : "") << c.what;
        const TPicture shown = LoadPicture(path, TPictureRequest::Fit(QSize(96, 64)));
        const std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, 48));
        EXPECT_EQ(bool(shown.Bitmap), c.why == nullptr) << c.what;
        EXPECT_EQ(bool(thumb), c.why == nullptr) << c.what;
        if (shown.Bitmap) EXPECT_LE(Compare(shown.Bitmap->Image(), img).Max, 1) << c.what;
        if (c.why) EXPECT_TRUE(TestLogText().contains(QString::fromLatin1(c.why) + QStringLiteral(" - ") + path)) << c.what;
    }
}

namespace {

// Data a lossy WebP's header claims W x H for: its VP8 frame header's
// sides set, its data as it was.
QByteArray LossyWebPClaiming(int W, int H)
{
    QByteArray b = WebPLossy(Ramp(64, 48));
    const qsizetype vp8 = b.indexOf("VP8 ");
    if (vp8 < 0) return {};
    const qsizetype at = vp8 + 8 + 6;  // after the frame tag and the start code
    b[at] = char(W & 0xFF);
    b[at + 1] = char(W >> 8);
    b[at + 2] = char(H & 0xFF);
    b[at + 3] = char(H >> 8);
    return b;
}

}  // namespace

// A decoder that refuses a picture by a rule of its own names the rule in
// the check's answer, as in the log: the check never says only that the
// picture does not decode when the decoder knows why.
// A flat 64 x 48 PNG whose header claims W x H (its checksum set again).
QByteArray FlatPngClaiming(quint32 W, quint32 H)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    if (!Flat(64, 48, qRgb(6, 6, 6)).save(&buf, "PNG")) return {};
    for (int i = 0; i < 4; ++i) {
        b[16 + i] = char(W >> (24 - 8 * i));
        b[20 + i] = char(H >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(b.constData() + 12), 17);
    for (int i = 0; i < 4; ++i) b[29 + i] = char(crc >> (24 - 8 * i));
    return b;
}

TEST(PictureFile, DecodersRulesAreSaid)
{
    TestAppData();
    TestJpeg::EncodeOpts arithmetic;
    arithmetic.arith = true;
    const struct {
        const char* what;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        // libjpeg codes a flat picture of any size in some 20 bytes.
        {"arithmetic JPEG, flat 1024 x 768", JpegOf(Flat(1024, 768, qRgb(6, 6, 6)), arithmetic),
         "data too short for a picture of 1024 x 768"},
        {"lossy WebP claiming 16000 x 12000", LossyWebPClaiming(16000, 12000),
         "data too short for a picture of 16000 x 12000"},
        {"TIFF of 16-bit samples, planes apart", RgbTiff(Ramp(40, 30), 16, true),
         "a TIFF of 16-bit samples with its colour planes stored apart is not read"},
        // Deflate makes at most 1032 bytes of one.
        {"PNG claiming 20000 x 20000", FlatPngClaiming(20000, 20000), "data too short for a picture of 20000 x 20000"},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        const QString path = dir.filePath(QStringLiteral("rule%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        TPictureFile f(dir.filePath(QStringLiteral("kept%1").arg(n)), 1 << 20);
        EXPECT_FALSE(Stream(f, c.bytes)) << c.what;
        EXPECT_EQ(f.Why().toStdString(), c.why) << c.what;
        EXPECT_EQ(WhyNoPicture(path).toStdString(), c.why) << c.what;
        EXPECT_TRUE(TestLogText().contains(QString::fromLatin1(c.why))) << c.what;
    }
}

// A run-length coded BMP's end-of-bitmap code is looked for only where a
// bitmap's codes can be: the first half of a 321 x 203 RLE8 BMP followed
// by random bytes has no end, whatever the bytes (a 00 01 among them at a
// code boundary is junk: runs past a row's end come first); nor has one
// whose codes go on past the data size its header gives, or past its last
// row where the header gives none. A whole one followed by the same bytes
// ends at its own code.
TEST(PictureFile, RleEndIsNotFoundInJunk)
{
    // Its rows are 6 bytes of codes (two runs and a row end) after 70 of
    // header: Rows101 ends at a row's end.
    const QByteArray rle = RleBmp(321, 203), half = rle.left(rle.size() / 2), rows101 = rle.left(70 + 6 * 101);
    // Moves of nothing (00 02 00 00) and row ends (00 00), then the end code.
    const QByteArray stay = QByteArray("\0\x02\0\0", 4).repeated(rle.size()), rows = QByteArray(2 * 203, '\0');
    const QByteArray end("\0\x01", 2);
    std::mt19937 gen(116);
    for (int seed = 0; seed < 300; ++seed) {
        QByteArray junk(4096, Qt::Uninitialized);
        for (char& b : junk) b = char(gen() & 0xFF);
        EXPECT_LT(EndOf(half + junk).End, 0) << "the first half and random bytes, try " << seed;
        EXPECT_EQ(EndOf(rle + junk).End, rle.size()) << "the whole and random bytes, try " << seed;
    }
    const struct {
        const char* what;
        QByteArray bytes;
        int64_t end;  // -1: none
    } cases[] = {
        {"101 rows, moves of nothing past its data size, the end code", rows101 + stay + end, -1},
        {"no data size given: 101 rows, row ends past its last row, the end code", WithoutDataSize(rows101) + rows + end,
         -1},
        {"no data size given: the whole and row ends", WithoutDataSize(rle) + rows, rle.size()},
        {"no data size given: 101 rows, a row end, the end code", WithoutDataSize(rows101) + rows.left(2) + end,
         rows101.size() + 4},
    };
    for (const auto& c : cases) {
        const RPictureEnd r = EndOf(c.bytes);
        EXPECT_EQ(r.End, c.end) << c.what;
        EXPECT_EQ(r.Fault.isEmpty(), c.end >= 0) << c.what;
    }
}

// Extended stills as libwebp's muxer writes them (cwebp -metadata): a
// lossless or lossy picture after its extended header, its metadata
// chunks after it. Each is kept as it is and decodes as the still alone.
TEST(PictureFile, KeepsExtendedStillsOfLibwebpsMuxer)
{
    const QImage img = Ramp(120, 90);
    const QByteArray exif = QByteArray("MM\0*", 4) + QByteArray(600, 'e'), xmp(3000, 'x');
    const QByteArray lossless = WebPLossless(img), lossy = WebPLossy(img);
    const struct {
        const char* what;
        QByteArray still;
        QList<QPair<QByteArray, QByteArray>> chunks;
    } cases[] = {
        {"lossless, EXIF", lossless, {{"EXIF", exif}}},
        {"lossless, EXIF and XMP", lossless, {{"EXIF", exif}, {"XMP ", xmp}}},
        {"lossy, EXIF", lossy, {{"EXIF", exif}}},
        {"lossy, XMP", lossy, {{"XMP ", xmp}}},
    };
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.webp")), target = dir.filePath(QStringLiteral("kept.webp"));
    for (const auto& c : cases) {
        const QByteArray file = WebPWithMetadata(c.still, c.chunks);
        ASSERT_TRUE(file.mid(12, 4) == "VP8X") << c.what;
        QString why;
        {
            TPictureFile f(target, 16 << 20);
            if (!Stream(f, file)) why = f.Why();
        }
        EXPECT_EQ(why.toStdString(), "") << c.what;
        EXPECT_TRUE(ReadFile(target) == file) << c.what;
        ASSERT_TRUE(WriteFile(clean, c.still));
        const std::unique_ptr<TBitmap> want(LoadGraph(clean, true, true)), got(LoadGraph(target, true, true));
        ASSERT_TRUE(want && got) << c.what;
        EXPECT_TRUE(want->Image() == got->Image()) << c.what;
    }
}
