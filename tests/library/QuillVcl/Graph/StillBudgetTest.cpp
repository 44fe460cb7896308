// Still pictures within the decode budget: a huge PNG that deflates well is
// never held whole by the thumbnail maker, the download check or a still
// shown at a monitor's size (its rows are averaged as they are read); the
// stills decoded whole reserve from the budget the animations share, so
// decodes running at one time wait for each other, and one larger than
// the budget is refused.
#include <gtest/gtest.h>

#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/AllocWatch.h"
#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <png.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace PictureFiles;

namespace {

struct BudgetGuard {
    ~BudgetGuard() { SetDecodeBudgetBytes(0); }
};

void WriteToFile(png_structp Png, png_bytep Data, png_size_t N)
{
    auto* f = static_cast<FILE*>(png_get_io_ptr(Png));
    if (std::fwrite(Data, 1, N, f) != N) png_error(Png, "write failed");
}

void Flush(png_structp) {}

[[noreturn]] void Fail(png_structp, png_const_charp Msg) { throw std::runtime_error(Msg); }

// An 8-bit RGB PNG of W x H written row by row (the picture is never held):
// a colour ramp across, the same on every row (the rows filtered "up" are
// zeros, so the file is small); Interlaced: in Adam7's passes.
bool WriteRampPng(const QString& Path, int W, int H, bool Interlaced = false)
{
    FILE* f = std::fopen(QFile::encodeName(Path).constData(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = true;
    try {
        png_set_write_fn(png, f, WriteToFile, Flush);
        png_set_IHDR(png, info, png_uint_32(W), png_uint_32(H), 8, PNG_COLOR_TYPE_RGB,
                     Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, 0, PNG_FILTER_UP);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        const int passes = Interlaced ? png_set_interlace_handling(png) : 1;
        std::vector<png_byte> row(size_t(W) * 3);
        for (int x = 0; x < W; ++x) {
            row[size_t(x) * 3] = png_byte(x * 255 / W);
            row[size_t(x) * 3 + 1] = png_byte(255 - x * 255 / W);
            row[size_t(x) * 3 + 2] = png_byte((x / 64) & 255);
        }
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < H; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
    } catch (const std::exception&) {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

using BmpPtr = std::unique_ptr<TBitmap>;

}  // namespace

// A 20000 x 20000 PNG (1.6 GB as a picture) through every path that does
// not need it whole: each holds a few tens of MB at most, and gives what it
// would have given of the whole picture (sizes from the header).
TEST(StillBudget, HugePngIsNeverHeldWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(WriteRampPng(path, 20000, 20000));
    constexpr size_t kBound = size_t(64) << 20;
    const struct {
        const char* what;
        std::function<QString()> run;  // "" when the result is right
    } paths[] = {
        {"thumbnail",
         [&] {
             int w = 0, h = 0, frames = 0;
             BmpPtr t(LoadThumbnail(path, 200, w, h, frames));
             if (!t) return QStringLiteral("no thumbnail");
             if (t->Image().size() != QSize(200, 200) || w != 20000 || h != 20000 || frames != 1)
                 return QStringLiteral("thumbnail %1x%2 of %3x%4").arg(t->Width()).arg(t->Height()).arg(w).arg(h);
             return QString();
         }},
        {"download check", [&] { return WhyNoPicture(path); }},
        {"list check", [&] { return CanLoadGraph(path) ? QString() : QStringLiteral("refused"); }},
        // Shown filling a 1920 x 1080 monitor: decoded at the scale the
        // wallpaper's fit asks for, still covering the monitor.
        {"still on a monitor",
         [&] {
             const auto s = TJPEGScale(RequestReduction(TPictureRequest::Fill(QSize(1920, 1080)), QSize(20000, 20000)));
             BmpPtr b(LoadGraph(path, true, true, s));
             if (!b) return QStringLiteral("not decoded");
             if (b->Width() < 1920 || b->Height() < 1080) return QStringLiteral("%1 wide").arg(b->Width());
             return QString();
         }},
        // Shown 1:1 on a 1920 x 1080 monitor: only the centre decoded, the
        // ramp's columns from (20000 - 1920) / 2 on.
        {"centre shown 1:1",
         [&] {
             BmpPtr b(LoadPicture(path, TPictureRequest::Centre(QSize(1920, 1080))).Bitmap.release());
             if (!b) return QStringLiteral("not decoded");
             if (b->Image().size() != QSize(1920, 1080)) return QStringLiteral("%1 wide").arg(b->Width());
             for (const int x : {0, 1919}) {
                 const int at = (20000 - 1920) / 2 + x;
                 const QRgb px = b->Image().pixel(x, 1079);
                 if (qRed(px) != at * 255 / 20000 || qBlue(px) != ((at / 64) & 255))
                     return QStringLiteral("column %1 is not the picture's column %2").arg(x).arg(at);
             }
             return QString();
         }},
        {"preview at most a box",
         [&] {
             BmpPtr b(LoadPicture(path, TPictureRequest::Fit(QSize(1920, 1080))).Bitmap.release());
             if (!b) return QStringLiteral("not decoded");
             if (b->Height() < 1080 || b->Width() > 20000 / 4) return QStringLiteral("%1 high").arg(b->Height());
             return QString();
         }},
    };
    for (const auto& p : paths) {
        AllocWatch watch;
        EXPECT_EQ(p.run().toStdString(), "") << p.what;
        EXPECT_LT(watch.Largest(), kBound) << p.what;
    }
}

// The centre of an interlaced PNG (its passes each cover the whole
// picture) holds only the centre too, and reserves only its size: with a
// budget the whole picture does not fit in, the centre is decoded.
TEST(StillBudget, CentreOfAnInterlacedPngHoldsOnlyTheCentre)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("interlaced.png"));
    ASSERT_TRUE(WriteRampPng(path, 6000, 4000, true));  // 96 MB as a picture
    SetDecodeBudgetBytes(int64_t(48) << 20);
    EXPECT_FALSE(BmpPtr(LoadGraph(path, true, true))) << "whole, over the budget";
    AllocWatch watch;
    BmpPtr b(LoadPicture(path, TPictureRequest::Centre(QSize(1920, 1080))).Bitmap.release());
    ASSERT_TRUE(b);
    EXPECT_LT(watch.Largest(), size_t(16) << 20);
    ASSERT_EQ(b->Image().size(), QSize(1920, 1080));
    for (const int x : {0, 1, 7, 1919}) {
        const int at = (6000 - 1920) / 2 + x;
        EXPECT_EQ(qRed(b->Image().pixel(x, 0)), at * 255 / 6000) << x;
        EXPECT_EQ(qRed(b->Image().pixel(x, 1079)), at * 255 / 6000) << x;
    }
    EXPECT_EQ(DecodeBytesReserved(), 0);
}

// Stills decoded whole reserve what they hold: with the budget held by
// others, a decode of each format waits until it is given back (it ends
// only after the release), and one needing more than the whole budget is
// refused at once while its reduced decode is shown.
TEST(StillBudget, WholeStillsWaitForTheBudget)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    const QImage picture = Smooth(2600, 2000);  // 20 MB as a picture
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
    } files[] = {
        {"PNG", "a.png", Png(picture)},
        {"JPEG (the fast decoder)", "a.jpg", Jpeg(picture, 90)},
        {"progressive JPEG (libjpeg)", "p.jpg", Jpeg(picture, 90, true)},
        {"lossless WebP", "a.webp", WebPLossless(picture)},
        {"BMP (Qt's reader)", "a.bmp", Bmp(picture)},
    };
    SetDecodeBudgetBytes(int64_t(96) << 20);
    for (const auto& f : files) {
        const QString path = dir.filePath(QLatin1String(f.name));
        ASSERT_TRUE(WriteFile(path, f.data)) << f.what;
        TDecodeReservation others;
        QString error;
        ASSERT_TRUE(others.Reserve(int64_t(90) << 20, error, 0)) << f.what;
        std::atomic<bool> released{false}, releasedFirst{false};
        std::unique_ptr<TBitmap> got;
        std::thread decode([&] {
            got.reset(LoadGraph(path, true, true));
            releasedFirst = released.load();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        others.Release();
        decode.join();
        ASSERT_TRUE(got) << f.what;
        EXPECT_EQ(got->Image().size(), picture.size()) << f.what;
        EXPECT_TRUE(releasedFirst.load()) << f.what << ": decoded while the budget was held";
        EXPECT_EQ(DecodeBytesReserved(), 0) << f.what;
    }
    // On the window thread a still does not wait: refused at once. (Were
    // it to wait, the release below would let it through.)
    for (const auto& f : files) {
        const QString path = dir.filePath(QLatin1String(f.name));
        TDecodeReservation others;
        QString error;
        ASSERT_TRUE(others.Reserve(int64_t(90) << 20, error, 0)) << f.what;
        std::atomic<bool> returned{false};
        std::thread release([&] {
            for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            others.Release();
        });
        const BmpPtr got(LoadGraph(path, true, true));
        returned = true;
        release.join();
        EXPECT_FALSE(got) << f.what << ": decoded on the window thread after waiting";
    }
    // Larger than the whole budget: refused without waiting; reduced, shown.
    SetDecodeBudgetBytes(int64_t(16) << 20);
    const QString path = dir.filePath(QStringLiteral("a.png"));
    EXPECT_FALSE(BmpPtr(LoadGraph(path, true, true))) << "whole";
    BmpPtr reduced(LoadPicture(path, TPictureRequest::Fit(QSize(1280, 720))).Bitmap.release());
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->Image().size(), QSize(1300, 1000));
}

// The bytes a decode reads the file into count in the budget beside its
// picture: small pictures holding 30 MB more in their own structure (a
// decode reads a file only as far as its picture reaches: empty blocks in a
// PNG's image data, a gap before a BMP's pixels, comments in a JPEG's or a
// JPEG 2000's header) are refused on the window thread while others hold
// the budget, on every decoder and path that reads the file into memory,
// and load once it is free again. A decoder reading the file as a stream
// (PNG, JPEG 2000) holds none of it: loaded while others hold the budget.
TEST(StillBudget, FileBytesAreHeldInTheBudget)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    const QImage picture = Ramp(200, 150);
    const qsizetype more = 30 << 20;
    // Comment segments of 65,000 bytes, 30 MB of them, after the start marker.
    QByteArray comment("\xFF\xFE\xFD\xE6", 4);
    comment.append(QByteArray(65000 - 4, 'c'));
    const auto commented = [&](QByteArray Jpeg) { return Jpeg.insert(2, comment.repeated((30 << 20) / 65000 + 1)); };
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
        std::function<bool(const QString&)> load;
        bool streamed = false;  // the file read as a stream: none of it held
    } cases[] = {
        {"PNG, whole", "a.png", Enlarged(Png(picture), more),
         [](const QString& P) { return BmpPtr(LoadGraph(P, true, true)) != nullptr; }, true},
        {"PNG, thumbnail", "t.png", Enlarged(Png(picture), more),
         [](const QString& P) { return BmpPtr(LoadThumbnail(P, 64)) != nullptr; }, true},
        {"JPEG (the fast decoder)", "a.jpg", commented(Jpeg(picture, 90)),
         [](const QString& P) { return BmpPtr(LoadGraph(P, true, true)) != nullptr; }},
        {"progressive JPEG (libjpeg)", "p.jpg", commented(Jpeg(picture, 90, true)),
         [](const QString& P) { return BmpPtr(LoadGraph(P, true, true)) != nullptr; }},
        {"BMP (Qt's reader)", "a.bmp", Enlarged(Bmp(picture), more),
         [](const QString& P) { return BmpPtr(LoadGraph(P, true, true)) != nullptr; }},
        {"JPEG 2000", "a.jp2", Enlarged(Jpeg2000(picture, true), more),
         [](const QString& P) { return BmpPtr(LoadGraph(P, true, true)) != nullptr; }, true},
    };
    SetDecodeBudgetBytes(int64_t(64) << 20);
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.data)) << c.what;
        {
            TDecodeReservation others;
            QString error;
            ASSERT_TRUE(others.Reserve(int64_t(40) << 20, error, 0)) << c.what;
            if (c.streamed)
                EXPECT_TRUE(c.load(path)) << c.what << ": its file's bytes held in the budget";
            else
                EXPECT_FALSE(c.load(path)) << c.what << ": read while the budget had no room for its bytes";
        }
        EXPECT_TRUE(c.load(path)) << c.what;
        EXPECT_EQ(DecodeBytesReserved(), 0) << c.what;
    }
}

// Every still decode started on the window thread counts once, the fast
// JPEG decoder's as the others', and one the budget refuses at once too.
TEST(StillBudget, EachWindowThreadDecodeCountsOnce)
{
    ASSERT_TRUE(IsMainThread());
    BudgetGuard guard;
    QTemporaryDir dir;
    const QImage picture = Ramp(2400, 2000);
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
        bool othersHold;  // the budget held by others: refused at once
    } cases[] = {
        {"JPEG (the fast decoder)", "a.jpg", Jpeg(picture, 90), false},
        {"progressive JPEG (libjpeg)", "p.jpg", Jpeg(picture, 90, true), false},
        {"PNG", "a.png", Png(picture), false},
        {"JPEG (the fast decoder), refused", "a.jpg", QByteArray(), true},
        {"PNG, refused", "a.png", QByteArray(), true},
    };
    SetDecodeBudgetBytes(int64_t(64) << 20);
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        if (!c.data.isEmpty()) ASSERT_TRUE(WriteFile(path, c.data)) << c.what;
        TDecodeReservation others;
        QString error;
        if (c.othersHold) ASSERT_TRUE(others.Reserve(int64_t(50) << 20, error, 0)) << c.what;
        const int64_t before = WindowThreadDecodes();
        const bool loaded = BmpPtr(LoadGraph(path, true, true)) != nullptr;
        EXPECT_EQ(loaded, !c.othersHold) << c.what;
        EXPECT_EQ(WindowThreadDecodes() - before, 1) << c.what;
    }
}

// A decode whose file bytes and picture together are more than the whole
// budget is refused at once, off the window thread too: no wait could make
// room for both (its own file holds part of the budget). A decoder reading
// its file as a stream (PNG, JPEG 2000) holds the picture alone: loaded.
TEST(StillBudget, FileAndPictureOverTheBudgetAreRefusedAtOnce)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    // 40 MB of pixels after 30 MB of file, against 64 MB: each alone fits.
    const qsizetype more = 30 << 20;
    const QImage picture = Smooth(3200, 3200);
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
        bool streamed = false;
    } cases[] = {
        // 32 MB for Qt's picture and its copy after 42 MB of file.
        {"BMP (Qt's reader)", "big.bmp", Enlarged(Bmp(Smooth(2000, 2000)), more)},
        {"PNG", "big.png", Enlarged(Png(picture), more), true},
        // 46 MB as OpenJPEG decodes it.
        {"JPEG 2000", "big.jp2", Enlarged(Jpeg2000(Smooth(1700, 1700), true), more), true},
    };
    SetDecodeBudgetBytes(int64_t(64) << 20);
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.data)) << c.what;
        bool loaded = true;
        int64_t refusals = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&] {
            const int64_t before = DecodeRefusalsOnThisThread();
            loaded = BmpPtr(LoadGraph(path, true, true)) != nullptr;
            refusals = DecodeRefusalsOnThisThread() - before;
        });
        worker.join();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(loaded, c.streamed) << c.what;
        EXPECT_EQ(refusals, c.streamed ? 0 : 1) << c.what;
        // Far below the wait a refusal after waiting takes.
        EXPECT_LT(ms, kDecodeBudgetWaitMs / 2) << c.what << ": refused after waiting";
        EXPECT_EQ(DecodeBytesReserved(), 0) << c.what;
    }
}

// Two decodes each holding their file's bytes, each waiting for room for
// their picture that only the other's end would make: the second to wait
// is refused at once, and the first goes on (neither waits out its time).
TEST(StillBudget, DecodesHoldingTheirFilesDoNotWaitForEachOther)
{
    BudgetGuard guard;
    SetDecodeBudgetBytes(int64_t(100) << 20);
    const int64_t file = int64_t(40) << 20, picture = int64_t(30) << 20;
    std::atomic<int> holding{0}, done{0};
    bool got[2] = {false, false};
    QString why[2];
    std::vector<std::thread> decodes;
    for (int i = 0; i < 2; ++i)
        decodes.emplace_back([&, i] {
            TDecodeReservation bytes, pixels;
            QString error;
            if (!bytes.Reserve(file, error)) return;
            ++holding;
            while (holding.load() < 2) std::this_thread::yield();
            got[i] = pixels.Reserve(picture, why[i], kDecodeBudgetWaitMs, file);
            // The one refused gives its file back, as a decode that raises does.
            bytes.Release();
            ++done;
        });
    for (std::thread& t : decodes) t.join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_NE(got[0], got[1]) << "both decodes " << (got[0] ? "went on" : "were refused");
    // Refused for the wait that could not end, not after waiting its time out.
    const QString& refused = got[0] ? why[1] : why[0];
    EXPECT_TRUE(refused.endsWith(QLatin1String("each wait for another"))) << refused.toStdString();
    EXPECT_EQ(DecodeBytesReserved(), 0);
}

// A reduced decode the budget refuses is not tried again whole (which needs
// more, and would wait as long again): one refusal, no picture.
TEST(StillBudget, ReducedDecodeRefusedIsNotTriedWhole)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    // Its half (17.6 MB) is counted in the budget.
    const QImage picture = Smooth(4200, 4200);
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
    } files[] = {
        {"JPEG", "a.jpg", Jpeg(picture, 90)},
        {"lossy WebP", "a.webp", WebPLossy(picture)},
    };
    SetDecodeBudgetBytes(int64_t(32) << 20);
    for (const auto& f : files) {
        const QString path = dir.filePath(QLatin1String(f.name));
        ASSERT_TRUE(WriteFile(path, f.data)) << f.what;
        TDecodeReservation others;
        QString error;
        ASSERT_TRUE(others.Reserve(int64_t(32) << 20, error, 0)) << f.what;  // the whole budget
        const int64_t before = DecodeRefusalsOnThisThread();
        EXPECT_FALSE(BmpPtr(LoadGraph(path, true, true, jsHalf))) << f.what;
        EXPECT_EQ(DecodeRefusalsOnThisThread() - before, 1) << f.what;
    }
}
