// What the download check keeps of pictures followed by junk or holding
// metadata past the bound, and the time it takes, each with 150 MB of it:
// a PNG without its IEND chunk followed by zeros; WebPs whose RIFF size
// covers zeros, spaces or As; a PNG with a private chunk before IEND; a
// WebP with an XMP chunk; JP2, J2K and TIFF followed by As; an animated
// WebP whose 3840 x 2160 canvas is met only by frames holding no picture
// (one 17 x 9 frame, four empty frames of the canvas's size, 1.4 MB of
// XMP); a JPEG with comment segments of 64 KB, and a GIF with comment
// extensions of 1 MB. Each is streamed into a TPictureFile and committed,
// as a download is. Run with --compare.
#include "BenchCompare.h"

#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "library/QuillVcl/Graph/PictureFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <zlib.h>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

using PictureFiles::WebPLossless;

QImage Ramp(int W, int H)
{
    QImage img(W, H, QImage::Format_ARGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.setPixel(x, y, qRgb(x * 5 & 255, y * 3 & 255, (x ^ y) & 255));
    return img;
}

void PutLE(QByteArray& B, qsizetype At, uint32_t V, int Bytes)
{
    for (int i = 0; i < Bytes; ++i) B[At + i] = char(V >> (8 * i));
}

QByteArray RiffChunk(const char* Tag, const QByteArray& Payload)
{
    QByteArray c(Tag, 4);
    c.append(QByteArray(4, '\0')).append(Payload);
    PutLE(c, 4, uint32_t(Payload.size()), 4);
    if (Payload.size() & 1) c.append('\0');
    return c;
}

QByteArray AnmfHeader(int X, int Y, int W, int H)
{
    QByteArray h(16, '\0');
    PutLE(h, 0, uint32_t(X / 2), 3);
    PutLE(h, 3, uint32_t(Y / 2), 3);
    PutLE(h, 6, uint32_t(W - 1), 3);
    PutLE(h, 9, uint32_t(H - 1), 3);
    PutLE(h, 12, 100, 3);
    return h;
}

QByteArray Encoded(const QImage& Img, const char* Format) { return PictureFiles::QtEncoded(Img, Format); }

QByteArray PngWithoutIend()
{
    const QByteArray png = Encoded(Ramp(640, 480), "PNG");
    return png.left(png.size() - 12);
}

// A private chunk of Size spaces before the PNG's IEND.
QByteArray PngPrivateChunk(qsizetype Size)
{
    const QByteArray png = Encoded(Ramp(640, 480), "PNG");
    QByteArray chunk(4, '\0');
    for (int i = 0; i < 4; ++i) chunk[i] = char(uint32_t(Size) >> (24 - 8 * i));
    chunk.append("prVt").append(QByteArray(Size, ' '));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4));
    for (int i = 0; i < 4; ++i) chunk.append(char(crc >> (24 - 8 * i)));
    return png.left(png.size() - 12) + chunk + png.right(12);
}

QByteArray WebPRiffOver(const QByteArray& Junk)
{
    QByteArray w = WebPLossless(Ramp(640, 480)) + Junk;
    PutLE(w, 4, uint32_t(w.size() - 8), 4);
    return w;
}

// An extended WebP, its picture then an XMP chunk of Size spaces.
QByteArray WebPXmp(qsizetype Size)
{
    QByteArray vp8x(10, '\0');
    vp8x[0] = char(0x04);  // XMP
    PutLE(vp8x, 4, 640 - 1, 3);
    PutLE(vp8x, 7, 480 - 1, 3);
    const QByteArray picture = WebPLossless(Ramp(640, 480)).mid(12);
    return RiffChunk("RIFF", "WEBP" + RiffChunk("VP8X", vp8x) + picture + RiffChunk("XMP ", QByteArray(Size, ' ')));
}

QByteArray WebPEmptyFrames()
{
    QByteArray vp8x(10, '\0');
    vp8x[0] = char(0x02 | 0x04);  // animation, XMP
    PutLE(vp8x, 4, 3840 - 1, 3);
    PutLE(vp8x, 7, 2160 - 1, 3);
    QByteArray body("WEBP");
    body += RiffChunk("VP8X", vp8x);
    body += RiffChunk("ANIM", QByteArray(6, '\0'));
    const QByteArray frame = WebPLossless(Ramp(17, 9)).mid(12);
    body += RiffChunk("ANMF", AnmfHeader(0, 0, 17, 9) + frame);
    for (int i = 0; i < 4; ++i) body += RiffChunk("ANMF", AnmfHeader(0, 0, 3840, 2160));
    body += RiffChunk("XMP ", QByteArray(1400 * 1024, ' '));
    return RiffChunk("RIFF", body);
}

// A JPEG with comment segments of 65533 bytes of spaces, Size in all,
// before its tables.
QByteArray JpegComments(qsizetype Size)
{
    QByteArray jpeg = Encoded(Ramp(640, 480), "JPEG");
    QByteArray seg("\xFF\xFE\xFF\xFF", 4);
    seg.append(QByteArray(65533, ' '));
    return jpeg.insert(jpeg.indexOf("\xFF\xDB"), seg.repeated(Size / seg.size()));
}

// A GIF of the ramp, its colours reduced to 256, then comment extensions
// of 4096 sub-blocks of spaces, Size in all, before its picture. Literal
// codes of 9 bits with a clear code every 254 codes.
QByteArray GifComments(qsizetype Size)
{
    const QImage idx =
        Ramp(640, 480).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QByteArray out("GIF89a");
    const auto le16 = [&out](int V) { out.append(char(V & 0xFF)).append(char(V >> 8)); };
    le16(idx.width());
    le16(idx.height());
    out.append(3, '\0');
    QByteArray comment("\x21\xFE", 2);
    for (int i = 0; i < 4096; ++i) comment.append(char(255)).append(QByteArray(255, ' '));
    comment.append('\0');
    out += comment.repeated(Size / comment.size());
    QList<QRgb> table = idx.colorTable();
    while (table.size() < 256) table.append(0);
    out.append(char(0x2C));
    le16(0);
    le16(0);
    le16(idx.width());
    le16(idx.height());
    out.append(char(0x87));
    for (const QRgb c : table) out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    out.append(char(8));
    QByteArray bits;
    uint32_t acc = 0;
    int nbits = 0, run = 0;
    const auto put = [&](int Code) {
        acc |= uint32_t(Code) << nbits;
        for (nbits += 9; nbits >= 8; nbits -= 8, acc >>= 8) bits.append(char(acc & 0xFF));
    };
    put(256);
    for (int y = 0; y < idx.height(); ++y)
        for (int x = 0; x < idx.width(); ++x) {
            if (run == 254) {
                put(256);
                run = 0;
            }
            put(idx.constScanLine(y)[x]);
            ++run;
        }
    put(257);
    if (nbits > 0) bits.append(char(acc & 0xFF));
    for (qsizetype i = 0; i < bits.size(); i += 255) {
        const int n = int(std::min<qsizetype>(255, bits.size() - i));
        out.append(char(n)).append(bits.mid(i, n));
    }
    out.append('\0').append(char(0x3B));
    return out;
}

void Compare()
{
    QTemporaryDir dir;
    const qsizetype junk = qsizetype(150) << 20;
    const struct {
        const char* What;
        std::function<QByteArray()> Bytes;
    } files[] = {
        {"PNG without IEND + 150 MB zeros", [=] { return PngWithoutIend() + QByteArray(junk, '\0'); }},
        {"WebP, RIFF size over 150 MB zeros", [=] { return WebPRiffOver(QByteArray(junk, '\0')); }},
        {"WebP, RIFF size over 150 MB spaces", [=] { return WebPRiffOver(QByteArray(junk, ' ')); }},
        {"WebP, RIFF size over 150 MB As", [=] { return WebPRiffOver(QByteArray(junk, 'A')); }},
        {"PNG, 150 MB private chunk", [=] { return PngPrivateChunk(junk); }},
        {"WebP, 150 MB XMP chunk", [=] { return WebPXmp(junk); }},
        {"JP2 + 150 MB As", [=] { return PictureFiles::Jpeg2000(Ramp(640, 480), true) + QByteArray(junk, 'A'); }},
        {"J2K + 150 MB As", [=] { return PictureFiles::Jpeg2000(Ramp(640, 480), false) + QByteArray(junk, 'A'); }},
        {"TIFF + 150 MB As", [=] { return Encoded(Ramp(640, 480), "TIFF") + QByteArray(junk, 'A'); }},
        {"WebP 3840x2160, empty ANMF, XMP", [] { return WebPEmptyFrames(); }},
        {"JPEG, 150 MB comment segments", [=] { return JpegComments(junk); }},
        {"GIF, 150 MB comment extensions", [=] { return GifComments(junk); }},
    };
    std::printf("%-40s %12s %12s %10s %10s  %s\n", "file", "bytes", "kept bytes", "wall ms", "cpu ms", "answer");
    for (const auto& file : files) {
        const struct {
            const char* What;
            QByteArray Bytes;
        } f{file.What, file.Bytes()};
        const QString target = dir.filePath(QStringLiteral("kept"));
        qint64 kept = 0;
        QString answer;
        const std::clock_t cpu = std::clock();
        const double ms = TimeMs([&] {
            TPictureFile pic(target, qint64(160) << 20);
            for (qsizetype at = 0; at < f.Bytes.size(); at += 64 * 1024)
                if (!pic.Write(f.Bytes.constData() + at, std::min<qsizetype>(64 * 1024, f.Bytes.size() - at))) break;
            answer = pic.Commit() ? QStringLiteral("kept") : pic.Why();
            return true;
        });
        const double cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        if (QFile::exists(target)) kept = QFile(target).size();
        QFile::remove(target);
        std::printf("%-40s %12lld %12lld %10.0f %10.0f  %s\n", f.What, qint64(f.Bytes.size()), kept, ms, cpuMs,
                    qPrintable(answer));
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
