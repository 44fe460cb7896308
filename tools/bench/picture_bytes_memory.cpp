// Peak memory of the picture paths where the picture's size is not what
// costs: the thumbnail of thin pictures (1 x 30000 and 2 x 30000 PNG, a
// 2 x 30000 BMP, an 8 x 30000 JPEG), eight checks and eight thumbnails at once
// of a 147 MB PNG of noise (it does not deflate), and eight download checks
// at once of a JPEG 2000 and a TIFF each followed by 150 MB of zeros, and
// the blurred backdrop of a 40 x 3000 PNG filling a 1920 x 1080 monitor. Each
// row prints the peak resident memory above the process before the call
// (VmHWM after clear_refs) and its time, beside the 800 MB no path may
// reach (the ratio to it). Run with --compare.
#include "BenchCompare.h"

#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "VmWallpaper.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/BigPng.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <png.h>
#include <thread>
#include <vector>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

constexpr double kBoundMiB = 800;

// An RGB PNG of W x H noise, stored without compression (noise does not
// deflate): about W x H x 3 bytes.
void WriteNoisePng(const QString& Path, int W, int H)
{
    uint32_t seed = 2463534242u;
    BigPng::WriteRows(Path, W, H, 0, PNG_FILTER_NONE, [&](int, png_byte* Row) {
        for (png_byte* b = Row; b != Row + size_t(W) * 3; ++b) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            *b = png_byte(seed);
        }
    });
}

// A small picture in Format, then Extra zero bytes after it.
void WriteWithZeros(const QString& Path, const char* Format, qint64 Extra)
{
    QImage img(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    if (qstrcmp(Format, "JP2") == 0)
        PictureFiles::WriteFile(Path, PictureFiles::Jpeg2000(img, true));
    else
        img.save(Path, Format);
    QFile f(Path);
    if (!f.open(QIODevice::Append)) return;
    const QByteArray zeros(1 << 20, '\0');
    for (qint64 n = 0; n < Extra; n += zeros.size()) f.write(zeros);
}

// A W x H picture of a gradient.
void WriteThin(const QString& Path, const char* Format, int W, int H)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.setPixel(x, y, qRgb((y / 100) & 255, x * 100, 50));
    img.save(Path, Format);
}

struct RPeak {
    double MiB = 0, Ms = 0;
};

RPeak Peak(const std::function<void()>& F)
{
    malloc_trim(0);
    ResetPeakRss();
    const long before = SelfStatusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    F();
    RPeak p;
    p.Ms = double(t.nsecsElapsed()) / 1e6;
    p.MiB = double(SelfStatusKb("VmHWM:") - before) / 1024.0;
    return p;
}

bool Check(const QString& File, const QString& Kept)
{
    TPictureFile pic(Kept, qint64(400) << 20);
    QFile in(File);
    if (!in.open(QIODevice::ReadOnly)) return false;
    std::vector<char> block(1 << 20);
    for (qint64 n; (n = in.read(block.data(), qint64(block.size()))) > 0;)
        if (!pic.Write(block.data(), n)) break;
    const bool ok = pic.Commit();
    QFile::remove(Kept);
    return ok;
}

void EightAtOnce(const std::function<void(int)>& F)
{
    std::vector<std::thread> t;
    for (int i = 0; i < 8; ++i) t.emplace_back(F, i);
    for (std::thread& x : t) x.join();
}

void Row(const char* What, const RPeak& P, const QString& Result)
{
    std::printf("%-40s %10.1f %10.0f %10.0f %7.2f  %s\n", What, P.MiB, P.Ms, kBoundMiB, P.MiB / kBoundMiB,
                Result.toUtf8().constData());
}

void Compare()
{
    QTemporaryDir dir;
    std::printf("%-40s %10s %10s %10s %7s  %s\n", "path", "ours MiB", "ours ms", "bound MiB", "ratio", "result");
    const QString only = qEnvironmentVariable("ONLY");
    const auto wanted = [&](const char* Name) { return only.isEmpty() || QString::fromLatin1(Name).startsWith(only); };

    if (wanted("thin")) {
        const struct {
            const char* What;
            const char* Format;
            const char* Name;
            int W;
        } thin[] = {
            {"thin: thumbnail 160 of a 1x30000 PNG", "PNG", "t1.png", 1},
            {"thin: thumbnail 160 of a 2x30000 PNG", "PNG", "t2.png", 2},
            {"thin: thumbnail 160 of a 8x30000 JPEG", "JPG", "t8.jpg", 8},
            {"thin: thumbnail 160 of a 2x30000 BMP", "BMP", "t2.bmp", 2},
        };
        for (const auto& t : thin) {
            const QString path = dir.filePath(QString::fromLatin1(t.Name));
            WriteThin(path, t.Format, t.W, 30000);
            QString result;
            const RPeak p = Peak([&] {
                std::unique_ptr<TBitmap> b(LoadThumbnail(path, 160));
                result = b ? QStringLiteral("%1 x %2 (file %3 bytes)").arg(b->Width()).arg(b->Height()).arg(QFile(path).size())
                           : QStringLiteral("FAILED");
            });
            Row(t.What, p, result);
        }
    }

    if (wanted("backdrop")) {
        const QString path = dir.filePath(QStringLiteral("thin40.png"));
        WriteThin(path, "PNG", 40, 3000);
        const std::unique_ptr<TWallpaper> defaults = TWallpaper::CreateDefaultWallpaper();
        TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
        const std::unique_ptr<TWallpaper> w = TWallpaper::MakeWallpaper(path, false);
        w->SetInheritProp(false);
        w->TileParams->TileAuto = false;
        w->TileParams->BlurBackdrop = true;
        QString result;
        const RPeak p = Peak([&] {
            const std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
            result = b ? QStringLiteral("%1 x %2 (file %3 bytes)").arg(b->Width()).arg(b->Height()).arg(QFile(path).size())
                       : QStringLiteral("FAILED");
        });
        Row("backdrop: 40x3000 PNG at 1920x1080", p, result);
    }

    if (wanted("noise")) {
        const QString big = dir.filePath(QStringLiteral("noise.png"));
        WriteNoisePng(big, 7000, 7000);
        const QString size = QStringLiteral("file %1 MB").arg(double(QFile(big).size()) / 1e6, 0, 'f', 1);
        const QString kept = dir.filePath(QStringLiteral("kept"));
        std::atomic<int> n{0};
        RPeak p = Peak([&] { EightAtOnce([&](int i) { n += Check(big, kept + QString::number(i)); }); });
        Row("noise: 8 checks at once of a PNG", p, QStringLiteral("%1 of 8 kept, %2").arg(n.load()).arg(size));
        n = 0;
        p = Peak([&] { EightAtOnce([&](int) { n += std::unique_ptr<TBitmap>(LoadThumbnail(big, 160)) != nullptr; }); });
        Row("noise: 8 thumbnails at once of a PNG", p, QStringLiteral("%1 of 8 made, %2").arg(n.load()).arg(size));
    }

    if (wanted("zeros")) {
        const struct {
            const char* What;
            const char* Format;
            const char* Name;
        } padded[] = {
            {"zeros: 8 checks at once, JPEG 2000", "JP2", "z.jp2"},
            {"zeros: 8 checks at once, TIFF", "TIFF", "z.tif"},
        };
        for (const auto& z : padded) {
            const QString path = dir.filePath(QString::fromLatin1(z.Name));
            WriteWithZeros(path, z.Format, qint64(150) << 20);
            if (QFile(path).size() < (qint64(150) << 20)) {
                std::printf("%-40s no %s writer here\n", z.What, z.Format);
                continue;
            }
            const QString kept = dir.filePath(QStringLiteral("kz"));
            std::atomic<int> n{0};
            const RPeak p = Peak([&] { EightAtOnce([&](int i) { n += Check(path, kept + QString::number(i)); }); });
            Row(z.What, p, QStringLiteral("%1 of 8 kept").arg(n.load()));
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
