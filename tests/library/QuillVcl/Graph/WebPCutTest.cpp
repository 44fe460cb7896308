// A WebP cut short and filled up to its sizes with other bytes, against
// valid files libwebp writes of flat, black, white and transparent
// pictures: the check refuses a cut where the file's structure shows it
// (an alpha chunk without its picture after it; a VP8 frame's header, whose
// lengths libwebp reads) and keeps every valid file.
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "QuillVcl/Graph/Loader/PictureEnd.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <webp/encode.h>

using namespace PictureFiles;

namespace {

// Img encoded by libwebp with the settings Set makes.
QByteArray Encode(const QImage& Img, const std::function<void(WebPConfig&)>& Set)
{
    const QImage src = Img.convertToFormat(QImage::Format_ARGB32);
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    Set(cfg);
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = src.width();
    pic.height = src.height();
    WebPMemoryWriter out;
    WebPMemoryWriterInit(&out);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &out;
    QByteArray data;
    if (WebPPictureImportBGRA(&pic, src.constBits(), int(src.bytesPerLine())) && WebPEncode(&cfg, &pic))
        data = QByteArray(reinterpret_cast<const char*>(out.mem), qsizetype(out.size));
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&out);
    return data;
}

QImage Flat(int W, int H, QRgb C)
{
    QImage img(W, H, QImage::Format_ARGB32);
    img.fill(C);
    return img;
}

// Transparent below its middle.
QImage HalfClear(const QImage& Img)
{
    QImage img = Img.convertToFormat(QImage::Format_ARGB32);
    for (int y = img.height() / 2; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgba(0, 0, 0, 0));
    return img;
}

// The first At bytes of W, then Fill bytes up to its RIFF size and 100 KB past it.
QByteArray CutAndFilled(const QByteArray& W, qsizetype At, char Fill)
{
    return W.left(At) + QByteArray(W.size() - At + 100 * 1024, Fill);
}

qsizetype ChunkAt(const QByteArray& W, const char* Tag) { return W.indexOf(Tag); }

// Where the first partition of the VP8 chunk's frame starts.
qsizetype FirstPartitionStart(const QByteArray& W) { return ChunkAt(W, "VP8 ") + 8 + 10; }

}  // namespace

TEST(WebPCut, CutsTheStructureShowsAreRefusedValidFilesKept)
{
    const QImage ramp = Ramp(640, 480), black = Flat(1024, 768, qRgb(0, 0, 0));
    const auto lossy = [](WebPConfig& C) { C.quality = 80; };
    const auto flat = [](WebPConfig& C) {
        // cwebp -q 100 -m 0 -segments 1 -sns 0 -f 0
        C.quality = 100;
        C.method = 0;
        C.segments = 1;
        C.sns_strength = 0;
        C.filter_strength = 0;
    };
    const auto lossless = [](WebPConfig& C) { C.lossless = 1; };
    const QByteArray alpha = Encode(HalfClear(ramp), lossy), ramp80 = Encode(ramp, lossy);
    const struct {
        const char* what;
        QByteArray bytes;
        QString why;  // empty: kept
    } cases[] = {
        // Valid files: flat, black, white, grey, transparent, as encoders write them.
        {"lossy black", Encode(black, lossy), {}},
        {"lossy black, flat settings", Encode(black, flat), {}},
        {"lossy white, flat settings", Encode(Flat(1024, 768, qRgb(255, 255, 255)), flat), {}},
        {"lossy grey, flat settings", Encode(Flat(1024, 768, qRgb(128, 128, 128)), flat), {}},
        {"lossy, transparent lower half", alpha, {}},
        {"lossless black", Encode(black, lossless), {}},
        {"lossless, transparent all over", Encode(Flat(640, 480, qRgba(0, 0, 0, 0)), lossless), {}},
        {"animated", WebPAnimated({ramp, black.scaled(640, 480)}, 100), {}},
        // Cut, and filled up to the RIFF size and past it.
        {"cut in its frame header, As", CutAndFilled(ramp80, ChunkAt(ramp80, "VP8 ") + 12, 'A'),
         QStringLiteral("no picture size in its header")},
        // libwebp reads its first partition's header from the filler.
        {"cut in its first partition, As", CutAndFilled(ramp80, FirstPartitionStart(ramp80) + 2, 'A'),
         QStringLiteral("the picture does not decode")},
        {"transparent lower half cut in its alpha, spaces", CutAndFilled(alpha, ChunkAt(alpha, "ALPH") + 20, ' '),
         QStringLiteral("the picture's end is not in the file")},
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("p.webp"));
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.what;
        // As a download: what follows the RIFF size is cut.
        TPictureFile f(target, 64 << 20);
        const bool kept = f.Write(c.bytes.constData(), c.bytes.size()) && f.Commit();
        EXPECT_EQ((kept ? QString() : f.Why()).toStdString(), c.why.toStdString()) << c.what;
        QFile::remove(target);
    }
}
