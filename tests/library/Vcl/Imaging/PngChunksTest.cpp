// A PNG whose text, profile or palette chunk claims far more bytes than the
// file holds: libpng would allocate the claimed length before it finds the
// data missing. Every PNG path refuses it within small allocations, and a
// sound file with a large chunk of its own still loads.
#include <gtest/gtest.h>

#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Vcl/Imaging/PngChunks.h"
#include "Vcl/Imaging/QtReader.h"
#include "support/AllocWatch.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <memory>
#include <zlib.h>

using namespace PictureFiles;

namespace {

QByteArray Chunk(const char* Type, const QByteArray& Data)
{
    QByteArray c;
    const uint32_t n = uint32_t(Data.size());
    for (int i = 0; i < 4; ++i) c.append(char(n >> (24 - 8 * i)));
    c.append(Type, 4).append(Data);
    const uint32_t crc = uint32_t(crc32(crc32(0, reinterpret_cast<const Bytef*>(Type), 4),
                                        reinterpret_cast<const Bytef*>(Data.constData()), uInt(Data.size())));
    for (int i = 0; i < 4; ++i) c.append(char(crc >> (24 - 8 * i)));
    return c;
}

// A 4 x 4 PNG's signature and header, then a chunk of Type claiming
// 0x7FFFFFF0 bytes with 13 behind it: 54 bytes.
QByteArray Claiming(const char* Type)
{
    const QByteArray ihdr("\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0", 13);
    QByteArray p = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr);
    p.append(QByteArray("\x7F\xFF\xFF\xF0", 4)).append(Type, 4).append(QByteArray("key\0value....", 13));
    return p;
}

// A sound PNG with a text chunk of Bytes before its data.
QByteArray WithText(int Bytes)
{
    const QByteArray png = Png(Ramp(40, 30));
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + Chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(Bytes, 'x')) + png.mid(idat);
}

// Every way a PNG file is decoded: true when it gave a picture.
struct RPath {
    const char* What;
    std::function<bool(const QString&)> Load;
};

const RPath kPaths[] = {
    {"loader's PNG reader", [](const QString& F) { return std::unique_ptr<TBitmap>(LoadPng(F)) != nullptr; }},
    {"general reader", [](const QString& F) { return std::unique_ptr<TBitmap>(LoadGraph(F, true, true)) != nullptr; }},
    {"thumbnail", [](const QString& F) { return std::unique_ptr<TBitmap>(LoadThumbnail(F, 64)) != nullptr; }},
    {"download check", [](const QString& F) { return WhyNoPicture(F).isEmpty(); }},
    {"Qt's reader",
     [](const QString& F) {
         TQtReaderImage img("png");
         try {
             img.LoadFromFile(F);
         } catch (const std::exception&) {
             return false;
         }
         return !img.Empty();
     }},
};

}  // namespace

TEST(PngChunks, ChunkRunningPastTheEndIsRefusedInEveryPath)
{
    QTemporaryDir dir;
    for (const char* type : {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT", "iCCP"}) {
        const QByteArray bad = Claiming(type);
        ASSERT_EQ(bad.size(), 54);
        const QString path = dir.filePath(QStringLiteral("bad-%1.png").arg(QLatin1String(type)));
        ASSERT_TRUE(WriteFile(path, bad));
        EXPECT_TRUE(WalkPngChunks(bad).Fault.contains(QLatin1String(type))) << type;
        for (const RPath& p : kPaths) {
            AllocWatch watch;
            EXPECT_FALSE(p.Load(path)) << type << ", " << p.What;
            EXPECT_LT(watch.Largest(), size_t(1) << 20) << type << ", " << p.What;
        }
    }
}

TEST(PngChunks, LargeChunksTheFileHoldsStillLoad)
{
    QTemporaryDir dir;
    for (const int bytes : {0, 300000}) {
        const QByteArray png = WithText(bytes);
        const QString path = dir.filePath(QStringLiteral("text-%1.png").arg(bytes));
        ASSERT_TRUE(WriteFile(path, png));
        const RPngChunks walk = WalkPngChunks(png);
        EXPECT_TRUE(walk.Fault.isEmpty()) << walk.Fault.toStdString();
        EXPECT_EQ(walk.End, png.size());
        for (const RPath& p : kPaths) EXPECT_TRUE(p.Load(path)) << bytes << " bytes of text, " << p.What;
        // Bytes after the picture's end are no chunks of it.
        EXPECT_EQ(WalkPngChunks(png + QByteArray(1000, '\0')).End, png.size());
    }
}

namespace {

struct RRead {
    const QByteArray* Data;
    size_t At = 0;
    char Message[200] = "";
};

void ReadData(png_structp Png, png_bytep Out, size_t N)
{
    auto* r = static_cast<RRead*>(png_get_io_ptr(Png));
    if (N > size_t(r->Data->size()) - r->At) png_error(Png, "data ended");
    std::memcpy(Out, r->Data->constData() + r->At, N);
    r->At += N;
}

void OnError(png_structp Png, png_const_charp Msg)
{
    std::snprintf(static_cast<RRead*>(png_get_error_ptr(Png))->Message, 200, "%s", Msg);
    png_longjmp(Png, 1);
}

// Reads the header chunks of Data with libpng under the chunk limit alone
// (no walk first); libpng's message.
bool ReadInfoLimited(RRead& R, png_structp Png, png_infop Info)
{
    if (setjmp(png_jmpbuf(Png))) return false;
    png_set_read_fn(Png, &R, ReadData);
    LimitPngChunks(Png, uint64_t(R.Data->size()));
    png_read_info(Png, Info);
    png_read_update_info(Png, Info);
    return true;
}

}  // namespace

// The second bound, for the readers that run libpng themselves: the chunk
// limit stops a chunk longer than the file before libpng allocates it.
TEST(PngChunks, LibpngLimitStopsTheClaimWithoutTheWalk)
{
    for (const char* type : {"tEXt", "zTXt", "iCCP"}) {
        const QByteArray bad = Claiming(type);
        RRead r{&bad};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, PngWarningLimit);
        png_infop info = png_create_info_struct(png);
        AllocWatch watch;
        EXPECT_FALSE(ReadInfoLimited(r, png, info)) << type;
        EXPECT_LT(watch.Largest(), size_t(1) << 20) << type << ": " << r.Message;
        png_destroy_read_struct(&png, &info, nullptr);
    }
}

// A PNG cut after its image data and followed by bytes that name no chunk
// (zeros: a download padded, a disk block): the walk stops there without a
// fault, the image data's end known, and every path shows the picture (but
// Qt's own reader, whose libpng refuses the name itself).
TEST(PngChunks, WalkStopsAtBytesThatNameNoChunk)
{
    QTemporaryDir dir;
    const QByteArray png = Png(Ramp(40, 30));
    const qsizetype iend = png.lastIndexOf("IEND") - 4;
    const struct {
        const char* what;
        QByteArray after;
    } cases[] = {
        {"1001 zeros (no whole chunk header at the end)", QByteArray(1001, '\0')},
        {"a length, then digits for a name", QByteArray("\0\0\0\x04" "1234" "abcd" "\0\0\0\0" "xyz", 19)},
    };
    for (const auto& c : cases) {
        const QByteArray data = png.left(iend) + c.after;
        const RPngChunks walk = WalkPngChunks(data);
        EXPECT_TRUE(walk.Fault.isEmpty()) << c.what << ": " << walk.Fault.toStdString();
        EXPECT_EQ(walk.ImageEnd, iend) << c.what;
        EXPECT_EQ(walk.End, -1) << c.what;
        const QString path = dir.filePath(QStringLiteral("padded.png"));
        ASSERT_TRUE(WriteFile(path, data));
        for (const RPath& p : kPaths)
            if (std::strcmp(p.What, "Qt's reader") != 0) EXPECT_TRUE(p.Load(path)) << c.what << ", " << p.What;
    }
}

// Text, EXIF and a colour profile are no reader's here: 24 MB of any of
// them, before the image data or after it, are passed over by libpng
// without being held (from memory, as from a file), and a file's load and
// thumbnail leave them out of the bytes they read.
TEST(PngChunks, MetadataChunksAreNotHeld)
{
    QTemporaryDir dir;
    const QByteArray png = Png(Ramp(40, 30)), big(24 << 20, 'x');
    const qsizetype idat = png.indexOf("IDAT") - 4, iend = png.indexOf("IEND") - 4;
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"text before the image data", png.left(idat) + Chunk("tEXt", QByteArray("Comment\0", 8) + big) + png.mid(idat)},
        {"compressed text before the image data",
         png.left(idat) + Chunk("zTXt", QByteArray("Comment\0\0", 9) + big) + png.mid(idat)},
        {"international text before the end",
         png.left(iend) + Chunk("iTXt", QByteArray("Comment\0\0\0\0\0", 12) + big) + png.mid(iend)},
        {"EXIF before the image data", png.left(idat) + Chunk("eXIf", QByteArray("MM\0*", 4) + big) + png.mid(idat)},
    };
    for (const auto& c : cases) {
        RRead r{&c.data};
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, PngWarningLimit);
        png_infop info = png_create_info_struct(p);
        {
            AllocWatch watch;
            EXPECT_TRUE(ReadInfoLimited(r, p, info)) << c.what << ": " << r.Message;
            EXPECT_LT(watch.Largest(), size_t(1) << 20) << c.what << ", libpng";
        }
        png_destroy_read_struct(&p, &info, nullptr);
        const QString path = dir.filePath(QStringLiteral("meta.png"));
        ASSERT_TRUE(WriteFile(path, c.data));
        for (const RPath& l : kPaths) {
            if (std::strcmp(l.What, "download check") == 0) continue;  // refuses what it would leave out
            AllocWatch watch;
            EXPECT_TRUE(l.Load(path)) << c.what << ", " << l.What;
            EXPECT_LT(watch.Largest(), size_t(1) << 20) << c.what << ", " << l.What;
        }
    }
}
