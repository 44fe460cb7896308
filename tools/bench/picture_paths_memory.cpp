// Peak memory above idle of the picture paths for hostile files: a 54-byte
// PNG whose text chunk claims 0x7FFFFFF0 bytes, an 800 x 600 JPEG followed
// by 150 MB of zeros, a JPEG header followed by 150 MB of spaces and the
// 800 x 600 JPEG without its end-of-image marker followed by them; each
// through the command line's load (LoadGraph), the thumbnail maker
// (LoadThumbnail) and the download check (a TPictureFile streamed and
// checked), beside the plain readers those files went to before (libpng's
// simplified reader on the PNG, the whole file read for the JPEGs).
// Peak resident memory above the process before the call (VmHWM after
// clear_refs). Run with --compare.
#include "BenchCompare.h"

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <png.h>
#include <zlib.h>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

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

QByteArray ClaimingPng()
{
    QByteArray p = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", QByteArray("\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0", 13));
    return p + QByteArray("\x7F\xFF\xFF\xF0tEXtkey\0value....", 21);
}

QByteArray Jpeg800x600()
{
    QImage img(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) img.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    TJPEGImage j;
    j.Assign(img);
    return j.Encode();
}

// Peak resident memory above the present, in MiB, of F.
double PeakMiB(const std::function<void()>& F)
{
    ResetPeakRss();
    const long before = SelfStatusKb("VmRSS:");
    F();
    return double(SelfStatusKb("VmHWM:") - before) / 1024.0;
}

void Compare()
{
    QTemporaryDir dir;
    const QByteArray jpeg = Jpeg800x600();
    struct RFile {
        const char* What;
        QString Path;
        QByteArray Bytes;
    };
    std::vector<RFile> files;
    const auto add = [&](const char* What, const char* Name, const QByteArray& Bytes) {
        const QString path = dir.filePath(QLatin1String(Name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(Bytes) != Bytes.size()) std::abort();
        files.push_back({What, path, Bytes});
    };
    add("54-byte PNG, tEXt claims 2 GB", "claim.png", ClaimingPng());
    add("800x600 JPEG + 150 MB zeros", "zeros.jpg", jpeg + QByteArray(150 << 20, '\0'));
    add("JPEG header + 150 MB spaces", "spaces.jpg", jpeg.left(jpeg.indexOf("\xFF\xDA")) + QByteArray(150 << 20, ' '));
    add("JPEG scan, no end + 150 MB spaces", "scan.jpg", jpeg.left(jpeg.size() - 2) + QByteArray(150 << 20, ' '));
    std::printf("%-32s %-22s %10s %10s\n", "file", "path", "ours MiB", "before MiB");
    for (RFile& f : files) {
        const bool png = f.Bytes.startsWith("\x89PNG");
        // What the paths did with the file before: the whole file read, and
        // for the PNG libpng's simplified reader on it.
        const double before = PeakMiB([&] {
            QFile in(f.Path);
            in.open(QIODevice::ReadOnly);
            const QByteArray all = in.readAll();
            if (png) {
                png_image image;
                std::memset(&image, 0, sizeof image);
                image.version = PNG_IMAGE_VERSION;
                png_image_begin_read_from_memory(&image, all.constData(), size_t(all.size()));
                png_image_free(&image);
            }
        });
        f.Bytes = QByteArray();  // only the file from here
        const struct {
            const char* What;
            std::function<void()> Run;
        } paths[] = {
            {"command line load", [&] { delete LoadGraph(f.Path, true, true); }},
            {"thumbnail", [&] { delete LoadThumbnail(f.Path, 200); }},
            {"download check",
             [&] {
                 TPictureFile pic(dir.filePath(QStringLiteral("kept")), qint64(160) << 20);
                 QFile in(f.Path);
                 in.open(QIODevice::ReadOnly);
                 char block[64 * 1024];
                 for (qint64 n; (n = in.read(block, sizeof block)) > 0;)
                     if (!pic.Write(block, n)) break;
                 const bool kept = pic.Commit();
                 std::printf("    (download check: %s, %lld bytes kept)\n", kept ? "kept" : qPrintable(pic.Why()),
                             kept ? qint64(QFile(dir.filePath(QStringLiteral("kept"))).size()) : 0LL);
                 QFile::remove(dir.filePath(QStringLiteral("kept")));
             }},
        };
        for (const auto& p : paths) {
            const double ours = PeakMiB(p.Run);
            std::printf("%-32s %-22s %10.1f %10.1f\n", f.What, p.What, ours, before);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
