// Peak memory of the still picture paths on large pictures that compress
// well: a 20000 x 20000 and a 12000 x 12000 PNG, a 100-megapixel JPEG, a
// 12000 x 12000 lossy WebP and a 6000 x 6000 JPEG 2000,
// through a still filling a 1920 x 1080 monitor (the wallpaper's decode
// scale, then its fit), a still shown 1:1 there (its centre), the
// thumbnail maker, the download check (a
// TPictureFile streamed and committed), a preview at most 800 x 600 (the
// downloaders') and four thumbnails and four checks at once. "whole" is
// each path decoding the whole picture as it did before (the decode budget
// lifted for it). Peak resident memory above the process before the call
// (VmHWM after clear_refs). Then the picture a still filling 1920 x 1080
// shows from the reduced decode against the one from a whole decode fitted
// the same way. Also the requests of the callers that drew a box, a centre,
// a preview or a zoom of a whole decode, against that whole decode (with
// its time). Run with --compare.
#include "BenchCompare.h"
#include "BenchWaves.h"

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/Jpeg.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/BigPng.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <png.h>
#include <webp/encode.h>
#include <thread>
#include <vector>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

// An RGB PNG of W x H written row by row: gradients with a little texture
// (it deflates to a few MB).
void WritePng(const QString& Path, int W, int H)
{
    BigPng::WriteRows(Path, W, H, -1, PNG_FILTER_UP, [&](int y, png_byte* Row) {
        for (int x = 0; x < W; ++x) {
            Row[size_t(x) * 3] = png_byte(x * 255 / W);
            Row[size_t(x) * 3 + 1] = png_byte(y * 255 / H);
            Row[size_t(x) * 3 + 2] = png_byte(((x / 50) ^ (y / 50)) & 1 ? 200 : 60);
        }
    });
}

// Detail at every scale: rings, fine stripes, gradients.
QImage Detailed(int W, int H)
{
    QImage img(W, H, kWorkFormat);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const double dx = x - W / 2.0, dy = y - H / 2.0;
            const int ring = int(127.5 + 127.5 * std::sin(std::sqrt(dx * dx + dy * dy) / 9.0));
            row[x] = qRgb(ring, (x * 255) / W, ((x / 3 + y / 5) & 1) ? 220 : 40);
        }
    }
    return img;
}

// Smoother detail, as photographs mostly have: waves of 30 to 400 pixels
// and a little grain.
QImage PhotoLike(int W, int H)
{
    QImage img(W, H, kWorkFormat);
    uint32_t seed = 12345;
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            const double v = 128 + 50 * std::sin(x / 61.0) * std::cos(y / 47.0) + 40 * std::sin((x + y) / 23.0)
                           + 30 * std::sin(x / 400.0 + y / 300.0);
            const int g = std::clamp(int(v) + grain, 0, 255);
            row[x] = qRgb(g, std::clamp(255 - g + grain, 0, 255), (x * 255) / W);
        }
    }
    return img;
}

void WriteJpeg(const QString& Path, const QImage& Img)
{
    TJPEGImage j;
    j.Assign(Img);
    j.SaveToFile(Path);
}

// A lossy WebP of Img (the encoder's fastest method).
void WriteWebP(const QString& Path, const QImage& Img)
{
    WebPConfig config;
    WebPConfigInit(&config);
    config.method = 0;
    config.quality = 75;
    // A picture this large overflows the first partition unless its
    // macroblock modes are coded cheaply.
    config.segments = 1;
    config.partition_limit = 100;
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = Img.width();
    pic.height = Img.height();
    WebPMemoryWriter out;
    WebPMemoryWriterInit(&out);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &out;
    if (WebPPictureImportBGRA(&pic, Img.constBits(), int(Img.bytesPerLine())) && WebPEncode(&config, &pic)) {
        QFile f(Path);
        if (f.open(QIODevice::WriteOnly)) f.write(reinterpret_cast<const char*>(out.mem), qint64(out.size));
    } else {
        std::printf("WebP encoder error %d\n", int(pic.error_code));
    }
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&out);
}

// A JP2 of W x H (reversible, six resolution levels): the photo-like waves.
void WriteJp2(const QString& Path, int W, int H)
{
    PictureFiles::WriteFile(Path, PictureFiles::Jpeg2000(BenchWaves(W, H), true));
}

double PeakMiB(const std::function<void()>& F, double* Seconds = nullptr)
{
    // Memory freed by the run before goes back first, so it is not reused unseen.
    malloc_trim(0);
    ResetPeakRss();
    const long before = SelfStatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    F();
    if (Seconds) *Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(SelfStatusKb("VmHWM:") - before) / 1024.0;
}

// A caller's request, drawn at its size (ok when a picture came).
bool Asked(const QString& File, const TPictureRequest& Request)
{
    TPicture pic = LoadPicture(File, Request);
    if (!pic.Bitmap) return false;
    StretchToRequest(pic, Request);
    return true;
}

// The whole decode the callers made before, then drawn at Request's size
// (a centre or part cut out).
void AskedWhole(const QString& File, const TPictureRequest& Request)
{
    TPicture pic;
    pic.Bitmap.reset(LoadGraph(File, Request.ExifRotate, true));
    if (!pic.Bitmap) return;
    pic.Full = QSize(pic.Bitmap->Width(), pic.Bitmap->Height());
    if (Request.Kind == TPictureRequest::prCentre)
        CropBitmap(pic.Bitmap.get(), std::min(1920, pic.Full.width()), std::min(1080, pic.Full.height()));
    else
        StretchToRequest(pic, Request);
}

RResizeParams Fill(int W, int H)
{
    RResizeParams rp;
    rp.ResizeOpp = roFill;
    rp.MaxWidth = W;
    rp.MaxHeight = H;
    return rp;
}

// The still filling a 1920 x 1080 monitor: the decode scale the wallpaper
// takes (Whole: full size; Forced, when not negative: that scale), then its fit.
QImage Still(const QString& File, bool Whole, int Forced = -1)
{
    RResizeParams rp = Fill(1920, 1080);
    int w = 0, h = 0;
    const bool reducible = !Whole && ReducibleShownSize(File, true, w, h);
    QSize framed;
    if (reducible) {
        rp.ComputeOutputSize(w, h);
        framed = QSize(rp.OutW, rp.OutH);
    }
    const TPictureRequest request = TPictureRequest::Stretch(framed);
    const TJPEGScale s = !reducible ? jsFullSize : Forced >= 0 ? TJPEGScale(Forced) : TJPEGScale(RequestReduction(request, QSize(w, h)));
    const QSize fitTo = reducible && Forced < 0 ? RequestFitTo(request, QSize(w, h)) : QSize();
    std::unique_ptr<TBitmap> b(LoadGraph(File, true, true, s, fitTo));
    if (!b) return QImage();
    QImage img = b->Image();
    if (framed.isEmpty())
        SmartStretch(&img, rp);
    else if (img.size() != framed)
        Stretch(&img, framed.width(), framed.height());
    if (img.width() > 1920 || img.height() > 1080) CropBitmap(&img, 1920, 1080);
    return img;
}

bool Check(const QString& File, const QString& Kept)
{
    TPictureFile pic(Kept, qint64(160) << 20);
    QFile in(File);
    in.open(QIODevice::ReadOnly);
    char block[64 * 1024];
    for (qint64 n; (n = in.read(block, sizeof block)) > 0;)
        if (!pic.Write(block, n)) break;
    const bool ok = pic.Commit();
    QFile::remove(Kept);
    return ok;
}

// The whole decode the check made before, of a file streamed as above.
bool CheckWhole(const QString& File)
{
    std::unique_ptr<TBitmap> b(LoadGraph(File, false, true));
    return b != nullptr;
}

void FourAtOnce(const std::function<void(int)>& F)
{
    std::vector<std::thread> t;
    for (int i = 0; i < 4; ++i) t.emplace_back(F, i);
    for (std::thread& x : t) x.join();
}

void Compare()
{
    QTemporaryDir dir;
    struct RFile {
        const char* What;
        QString Path;
        bool FourWhole;  // four whole decodes at once measured (6.4 GB for the largest: not run)
        std::function<void(const QString&)> Write;
    };
    std::vector<RFile> files = {
        {"PNG 20000x20000", dir.filePath(QStringLiteral("a.png")), false, [](const QString& P) { WritePng(P, 20000, 20000); }},
        {"PNG 12000x12000", dir.filePath(QStringLiteral("b.png")), true, [](const QString& P) { WritePng(P, 12000, 12000); }},
        {"JPEG 10000x10000", dir.filePath(QStringLiteral("c.jpg")), true,
         [](const QString& P) { WriteJpeg(P, Detailed(10000, 10000)); }},
        {"WebP 12000x12000", dir.filePath(QStringLiteral("f.webp")), false,
         [](const QString& P) { WriteWebP(P, PhotoLike(12000, 12000)); }},
        {"JP2 6000x6000", dir.filePath(QStringLiteral("g.jp2")), false, [](const QString& P) { WriteJp2(P, 6000, 6000); }},
    };
    // ONLY=<start of a name> measures only the files named so.
    const QString only = qEnvironmentVariable("ONLY");
    if (!only.isEmpty() || qEnvironmentVariableIsSet("QUALITY_ONLY"))
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const RFile& f) { return only.isEmpty() || !QString::fromLatin1(f.What).startsWith(only); }),
                    files.end());
    for (const RFile& f : files) f.Write(f.Path);
    const auto lifted = [](const std::function<void()>& F) {
        SetDecodeBudgetBytes(int64_t(1) << 40);
        F();
        SetDecodeBudgetBytes(0);
    };
    std::printf("%-18s %-40s %10s %10s %8s %8s  %s\n", "file", "path", "ours MiB", "whole MiB", "ours s", "whole s",
                "result");
    for (const RFile& f : files) {
        const qint64 bytes = QFile(f.Path).size();
        std::printf("%s: %.1f MB file\n", f.What, double(bytes) / 1e6);
        const QString kept = dir.filePath(QStringLiteral("kept"));
        bool ok = false;
        const struct {
            const char* What;
            std::function<void()> Ours, Whole;
        } paths[] = {
            {"still at 1920x1080", [&] { ok = !Still(f.Path, false).isNull(); }, [&] { Still(f.Path, true); }},
            {"still 1:1 at 1920x1080",
             [&] { ok = std::unique_ptr<TBitmap>(LoadPicture(f.Path, TPictureRequest::Centre(QSize(1920, 1080))).Bitmap.release()) != nullptr; },
             [&] {
                 std::unique_ptr<TBitmap> b(LoadGraph(f.Path, true, true));
                 if (b) CropBitmap(b.get(), 1920, 1080);
             }},
            {"thumbnail 200", [&] { ok = std::unique_ptr<TBitmap>(LoadThumbnail(f.Path, 200)) != nullptr; },
             [&] {
                 std::unique_ptr<TBitmap> b(LoadGraph(f.Path, true, true));
                 if (b) StretchProport(b.get(), 200);
             }},
            {"download check", [&] { ok = Check(f.Path, kept); }, [&] { CheckWhole(f.Path); }},
            {"preview 800x600",
             [&] { ok = std::unique_ptr<TBitmap>(LoadPicture(f.Path, TPictureRequest::Fit(QSize(800, 600))).Bitmap.release()) != nullptr; },
             [&] { CheckWhole(f.Path); }},
            // The callers that drew a box of a whole decode.
            {"fit 1920x1080 (rain drop, AI, feedpull)", [&] { ok = Asked(f.Path, TPictureRequest::Fit({1920, 1080})); },
             [&] { AskedWhole(f.Path, TPictureRequest::Fit({1920, 1080})); }},
            {"fill 1920x1080 (desktop)", [&] { ok = Asked(f.Path, TPictureRequest::Fill({1920, 1080})); },
             [&] { AskedWhole(f.Path, TPictureRequest::Fill({1920, 1080})); }},
            {"centre 1920x1080 (velorass, photo pile)", [&] { ok = Asked(f.Path, TPictureRequest::Centre({1920, 1080})); },
             [&] { AskedWhole(f.Path, TPictureRequest::Centre({1920, 1080})); }},
            {"stretch 320x200 (velorass preview)", [&] { ok = Asked(f.Path, TPictureRequest::Stretch({320, 200})); },
             [&] { AskedWhole(f.Path, TPictureRequest::Stretch({320, 200})); }},
            {"zoom 5 % (custom zoom)", [&] { ok = Asked(f.Path, TPictureRequest::Scaled(0.05)); },
             [&] { AskedWhole(f.Path, TPictureRequest::Scaled(0.05)); }},
            {"4 thumbnails at once",
             [&] {
                 std::atomic<int> n{0};
                 FourAtOnce([&](int) { n += std::unique_ptr<TBitmap>(LoadThumbnail(f.Path, 200)) != nullptr; });
                 ok = n == 4;
             },
             [&] {
                 FourAtOnce([&](int) {
                     std::unique_ptr<TBitmap> b(LoadGraph(f.Path, true, true));
                     if (b) StretchProport(b.get(), 200);
                 });
             }},
            {"4 checks at once",
             [&] {
                 std::atomic<int> n{0};
                 FourAtOnce([&](int i) { n += Check(f.Path, kept + QString::number(i)); });
                 ok = n == 4;
             },
             [&] { FourAtOnce([&](int) { CheckWhole(f.Path); }); }},
        };
        for (const auto& p : paths) {
            ok = false;
            double oursS = 0, wholeS = -1;
            const double ours = PeakMiB(p.Ours, &oursS);
            const bool oursOk = ok;
            double whole = -1;
            if (f.FourWhole || std::strncmp(p.What, "4 ", 2) != 0) lifted([&] { whole = PeakMiB(p.Whole, &wholeS); });
            std::printf("%-18s %-40s %10.1f %10.1f %8.2f %8.2f  %s\n", "", p.What, ours, whole, oursS, wholeS,
                        oursOk ? "ok" : "FAILED");
        }
    }
    if (!only.isEmpty()) return;
    // Quality: a detailed 8000 x 6000 still filling 1920 x 1080, from the
    // reduced decode and from the whole one, each fitted the same way.
    std::printf("\nquality of a still filling 1920x1080 (reduced decode vs whole decode, same fit)\n");
    const QImage detail = Detailed(8000, 6000), photo = PhotoLike(8000, 6000);
    const struct {
        const char* What;
        QString Path;
    } stills[] = {
        {"PNG 8000x6000, fine detail", dir.filePath(QStringLiteral("d.png"))},
        {"JPEG 8000x6000, fine detail", dir.filePath(QStringLiteral("d.jpg"))},
        {"PNG 8000x6000, photo-like", dir.filePath(QStringLiteral("e.png"))},
        {"JPEG 8000x6000, photo-like", dir.filePath(QStringLiteral("e.jpg"))},
    };
    detail.save(stills[0].Path, "PNG");
    WriteJpeg(stills[1].Path, detail);
    photo.save(stills[2].Path, "PNG");
    WriteJpeg(stills[3].Path, photo);
    // At the scale the fit takes (a quarter here: 2000 x 1500 for a fit of
    // 1920 x 1440), and a step less reduced (a half) beside it.
    for (const int forced : {-1, 1})
    for (const auto& s : stills) {
        const QImage a = Still(s.Path, false, forced).convertToFormat(QImage::Format_RGB32);
        std::printf("%-14s ", forced < 0 ? "fit's scale" : "a half");
        QImage b;
        lifted([&] { b = Still(s.Path, true).convertToFormat(QImage::Format_RGB32); });
        if (a.size() != b.size()) {
            std::printf("%-18s sizes differ\n", s.What);
            continue;
        }
        double sum = 0, sq = 0;
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width() * 4; ++x) {
                if (x % 4 == 3) continue;
                const int d = std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
                sum += d;
                sq += double(d) * d;
                most = std::max(most, d);
            }
        const double n = double(a.width()) * a.height() * 3;
        const double psnr = sq > 0 ? 10 * std::log10(255.0 * 255.0 / (sq / n)) : 99;
        std::printf("%-28s mean %.2f levels, max %d, PSNR %.1f dB\n", s.What, sum / n, most, psnr);
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
