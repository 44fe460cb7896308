// Peak memory and time of a wallpaper's custom zoom on a 1920 x 1080
// output (TWallpaper::LoadFromFile, to the fitted bitmap it returns) for
// zooms 0.05, 0.3, 2, 4 and 20 of a 5120 x 2880 JPEG, a 6000 x 6000 JPEG
// 2000 and an 11000 x 11000 PNG, with the size shown; beside it the whole
// decode of the same file (LoadGraph), the picture a viewer holds. Then the
// size the AI engine decodes a 3000 x 1000 picture at for a 1024 x 576
// generation on 1920 x 1080, as PNG, WebP and JPEG 2000. Peak resident
// memory above the process before the call (VmHWM after clear_refs). Then
// flipped zooms of 11000, 13000 and 20000 square PNGs beside the same zoom
// unflipped. Then photograph PNGs of hundreds of MB (a real photograph
// scaled up, with a grain of 33 levels: they deflate about as camera
// pictures do) fitted to 1920 x 1080 and at zoom 2, beside vipsthumbnail
// when it is installed; and the time of a load, a thumbnail and a check of
// cut pictures followed by 1 KB and by 1 MB of other bytes (a reader whose
// time follows the file's length shows a ratio near 1000, one that follows
// the structure near 1). Run with --compare; "--compare --photographs"
// runs these last two alone.
#include "BenchCompare.h"
#include "BenchWaves.h"

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "VmAIEngineImpl.h"
#include "VmWallpaper.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/BigPng.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

// Peak resident memory above the present, in MiB, of F; Seconds its time.
double PeakMiB(const std::function<void()>& F, double& Seconds)
{
    malloc_trim(0);
    ResetPeakRss();
    const long before = SelfStatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    F();
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(SelfStatusKb("VmHWM:") - before) / 1024.0;
}

// The size File shows at Zoom on a 1920 x 1080 output (flipped when Flip),
// "none" or the fault.
QString ZoomShown(const QString& File, float Zoom, bool Flip)
{
    auto w = TWallpaper::MakeWallpaper(File, false);
    w->SetInheritProp(false);
    w->ResizeParams->ResizeOpp = roCustom;
    w->ResizeParams->CustomZoom = Zoom;
    w->SpatialParams->Flip = Flip;
    try {
        const std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
        return b ? QStringLiteral("%1x%2").arg(b->Width()).arg(b->Height()) : QStringLiteral("none");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// A W x H photograph: Source scaled up bilinearly row by row, with a grain
// of 33 levels. Level 6, all filters: as an encoder writes a photograph.
bool WritePhotoPng(const QString& Path, const QImage& Source, int W, int H)
{
    uint32_t seed = 88172645u;
    const int sw = Source.width(), sh = Source.height();
    return BigPng::WriteRows(Path, W, H, 6, PNG_ALL_FILTERS, [&](int Y, png_byte* Row) {
        const double fy = std::max(0.0, (Y + 0.5) * sh / H - 0.5);
        const int y0 = std::min(int(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const double wy = fy - y0;
        const auto* a = reinterpret_cast<const QRgb*>(Source.constScanLine(y0));
        const auto* b = reinterpret_cast<const QRgb*>(Source.constScanLine(y1));
        for (int x = 0; x < W; ++x) {
            const double fx = std::max(0.0, (x + 0.5) * sw / W - 0.5);
            const int x0 = std::min(int(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const double wx = fx - x0;
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int grain = int(seed % 33) - 16;
            for (int c = 0; c < 3; ++c) {
                const auto ch = [c](QRgb v) { return c == 0 ? qRed(v) : c == 1 ? qGreen(v) : qBlue(v); };
                const double top = ch(a[x0]) * (1 - wx) + ch(a[x1]) * wx, bottom = ch(b[x0]) * (1 - wx) + ch(b[x1]) * wx;
                Row[size_t(x) * 3 + size_t(c)] = png_byte(std::clamp(int(top * (1 - wy) + bottom * wy + 0.5) + grain, 0, 255));
            }
        }
    });
}

void Photographs(const QString& Dir)
{
    QImageReader reader(QStringLiteral("/usr/share/backgrounds/mate/nature/Storm.jpg"));
    const QImage source = reader.read().convertToFormat(QImage::Format_RGB32);
    if (source.isNull()) {
        std::printf("\nPhotograph PNGs: no photograph at /usr/share/backgrounds/mate/nature/Storm.jpg\n");
        return;
    }
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    std::printf("\nPhotograph PNGs (%dx%d photograph scaled up, grain), 1920x1080%s\n", source.width(), source.height(),
                vips.isEmpty() ? ", vipsthumbnail not installed" : "");
    std::printf("%-18s %9s %8s %12s %10s %8s %10s %8s %7s\n", "file", "MB", "zoom", "shown", "ours MiB", "ours s",
                "vips MiB", "vips s", "ratio");
    for (const int side : {11000, 16000}) {
        const QString path = Dir + QStringLiteral("/photo%1.png").arg(side);
        if (!WritePhotoPng(path, source, side, side)) {
            std::printf("photo%d.png: cannot be written\n", side);
            continue;
        }
        const double mb = double(QFileInfo(path).size()) / 1e6;
        for (const float zoom : {0.f, 2.f}) {
            QString shown;
            double s = 0;
            const double ours = PeakMiB(
                [&] {
                    auto w = TWallpaper::MakeWallpaper(path, false);
                    w->SetInheritProp(false);
                    w->ResizeParams->ResizeOpp = zoom > 0 ? roCustom : roFit;
                    w->ResizeParams->CustomZoom = zoom;
                    try {
                        const std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
                        shown = b ? QStringLiteral("%1x%2").arg(b->Width()).arg(b->Height()) : QStringLiteral("none");
                    } catch (const std::exception& e) {
                        shown = QString::fromUtf8(e.what());
                    }
                },
                s);
            double vs = -1, vm = -1;
            double vms = 0;
            if (!vips.isEmpty() && zoom == 0
                && MeasureCommand(vips, {path, QStringLiteral("-s"), QStringLiteral("1920x1080"), QStringLiteral("-o"), Dir + QStringLiteral("/vips.png")},
                                  vms, vm))
                vs = vms / 1000.0;
            else
                vm = -1;
            std::printf("%-18s %9.0f %8s %12s %10.1f %8.2f %10.1f %8.2f %7.2f\n", qPrintable(QFileInfo(path).fileName()), mb,
                        zoom > 0 ? "2" : "fit", qPrintable(shown), ours, s, vm, vs, vm > 0 ? ours / vm : 0.0);
        }
        QFile::remove(path);
    }
}

// Load, thumbnail and check of the first half of pictures followed by 1 KB
// and by 1 MB of other bytes: the time of each and the ratio.
void CutPictures(const QString& Dir)
{
    const QImage img = BenchWaves(613, 397);
    const QByteArray rle = PictureFiles::RleBmp(613, 397), gif = PictureFiles::Gif({img});
    const QByteArray png = PictureFiles::Png(img), j2k = PictureFiles::Jpeg2000(img, false);
    const QByteArray tiff = PictureFiles::QtEncoded(img, "TIFF");
    const struct {
        const char* What;
        QByteArray Cut;
    } kinds[] = {
        {"RLE8 BMP", rle.left(rle.size() / 2)}, {"GIF", gif.left(gif.size() / 2)}, {"PNG", png.left(png.size() / 2)},
        {"J2K", j2k.left(j2k.size() / 2)},      {"TIFF", tiff.left(tiff.size() / 2)},
    };
    const struct {
        const char* What;
        std::function<void(const QString&)> Read;
    } paths[] = {
        {"load", [](const QString& P) { LoadPicture(P, TPictureRequest::Whole()); }},
        {"thumbnail", [](const QString& P) { std::unique_ptr<TBitmap>(LoadThumbnail(P, 100)); }},
        {"check", [](const QString& P) { WhyNoPicture(P); }},
    };
    std::printf("\nCut pictures followed by other bytes (spaces), best of 5 ms\n%-10s %-10s %10s %10s %8s\n", "kind", "path",
                "1 KB ms", "1 MB ms", "ratio");
    const QString path = Dir + QStringLiteral("/cut");
    for (const auto& k : kinds) {
        for (const auto& p : paths) {
            double ms[2];
            for (int i = 0; i < 2; ++i) {
                PictureFiles::WriteFile(path, k.Cut + QByteArray(i ? 1 << 20 : 1 << 10, ' '));
                ms[i] = TimeOurs(
                    [&] {
                        p.Read(path);
                        return true;
                    },
                    5);
            }
            std::printf("%-10s %-10s %10.2f %10.2f %8.2f\n", k.What, p.What, ms[0], ms[1], ms[0] > 0 ? ms[1] / ms[0] : 0.0);
        }
    }
}

bool gPhotographsOnly = false;

void Compare()
{
    QTemporaryDir dir;
    const std::unique_ptr<TWallpaper> defaults = TWallpaper::CreateDefaultWallpaper();
    TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
    if (gPhotographsOnly) {
        Photographs(dir.path());
        CutPictures(dir.path());
        return;
    }
    const QString jpg = dir.filePath(QStringLiteral("5k.jpg"));
    const QString jp2 = dir.filePath(QStringLiteral("6000.jp2"));
    const QString png = dir.filePath(QStringLiteral("11000.png"));
    PictureFiles::WriteFile(jpg, PictureFiles::Jpeg(BenchWaves(5120, 2880), 90));
    {
        // One colour: a few KB, as a small file of a huge picture.
        QImage flat(6000, 6000, QImage::Format_RGB32);
        flat.fill(qRgb(70, 120, 180));
        PictureFiles::WriteFile(jp2, PictureFiles::Jpeg2000(flat, true));
    }
    BigPng::Write(png, 11000, 11000, QColor(90, 140, 60));
    std::printf("%-22s %6s %12s %10s %8s %12s %10s %7s\n", "file", "zoom", "shown", "ours MiB", "ours s", "whole MiB",
                "whole s", "ratio");
    for (const QString& file : {jpg, jp2, png}) {
        double wholeS = 0;
        const double whole = PeakMiB([&] { delete LoadGraph(file, true, true); }, wholeS);
        for (const float zoom : {0.05f, 0.3f, 2.f, 4.f, 20.f}) {
            auto w = TWallpaper::MakeWallpaper(file, false);
            w->SetInheritProp(false);
            w->ResizeParams->ResizeOpp = roCustom;
            w->ResizeParams->CustomZoom = zoom;
            QSize shown;
            QString fault;
            double s = 0;
            const double ours = PeakMiB(
                [&] {
                    try {
                        std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
                        if (b) shown = QSize(b->Width(), b->Height());
                    } catch (const std::exception& e) {
                        fault = QString::fromUtf8(e.what());
                    }
                },
                s);
            const QString size = !fault.isEmpty() ? fault
                                 : shown.isEmpty() ? QStringLiteral("none")
                                                   : QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height());
            std::printf("%-22s %6.2f %12s %10.1f %8.2f %12.1f %10.2f %7.2f\n", qPrintable(QFileInfo(file).fileName()),
                        double(zoom), qPrintable(size), ours, s, whole, wholeS, whole > 0 ? ours / whole : 0.0);
        }
    }

    // Flipped ("Flip wallpaper horizontally"), beside the same zoom unflipped.
    const QString png13 = dir.filePath(QStringLiteral("13000.png"));
    const QString png20 = dir.filePath(QStringLiteral("20000.png"));
    BigPng::Write(png13, 13000, 13000, QColor(60, 90, 140));
    BigPng::Write(png20, 20000, 20000, QColor(140, 60, 90));
    std::printf("\nFlipped, 1920x1080\n%-22s %6s %12s %10s %8s %12s %10s %7s\n", "file", "zoom", "shown", "flip MiB",
                "flip s", "no flip MiB", "no flip s", "ratio");
    const struct {
        QString File;
        float Zoom;
    } flips[] = {{png, 4}, {png, 20}, {png13, 0.3f}, {png13, 0.5f}, {png13, 1}, {png13, 2}, {png20, 2}};
    for (const auto& f : flips) {
        double flipS = 0, plainS = 0;
        QString shown;
        const double plain = PeakMiB([&] { ZoomShown(f.File, f.Zoom, false); }, plainS);
        const double flip = PeakMiB([&] { shown = ZoomShown(f.File, f.Zoom, true); }, flipS);
        std::printf("%-22s %6.2f %12s %10.1f %8.2f %12.1f %10.2f %7.2f\n", qPrintable(QFileInfo(f.File).fileName()),
                    double(f.Zoom), qPrintable(shown), flip, flipS, plain, plainS, plain > 0 ? flip / plain : 0.0);
    }

    Photographs(dir.path());
    CutPictures(dir.path());

    std::printf("\nAI generation decode, 3000x1000 on 1920x1080, provider max 1024x576\n");
    const QImage wide = BenchWaves(3000, 1000);
    const struct {
        const char* What;
        const char* Name;
        QByteArray Bytes;
    } formats[] = {
        {"PNG", "wide.png", PictureFiles::Png(wide)},
        {"WebP", "wide.webp", PictureFiles::WebPLossy(wide, 80)},
        {"JPEG 2000", "wide.jp2", PictureFiles::Jpeg2000(wide, true)},
    };
    for (const auto& f : formats) {
        const QString path = dir.filePath(QLatin1String(f.Name));
        PictureFiles::WriteFile(path, f.Bytes);
        QSize own;
        std::unique_ptr<TBitmap> got = AILoadForGeneration(path, 1920, 1080, QSize(1024, 576), own);
        std::printf("  %-10s %s\n", f.What,
                    got ? qPrintable(QStringLiteral("%1x%2").arg(got->Width()).arg(got->Height())) : "none");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // "--compare --photographs": the photographs and the cut pictures alone.
    gPhotographsOnly = TakeFlag(argc, argv, "--photographs");
    return RunBenchmarks(argc, argv, Compare);
}
