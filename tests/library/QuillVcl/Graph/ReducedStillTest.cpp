// WebP and JPEG 2000 decoded reduced: the picture equals the whole decode
// area-averaged to the same size within a few levels, the loader offers
// them reduced, and a large one goes through the thumbnail, the download
// check and a preview without the whole picture ever being held.
#include <gtest/gtest.h>

#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/AllocWatch.h"
#include "Platform/Bitmap.h"
#include "Platform/Resample.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/Jpeg2000.h"
#include "Vcl/Imaging/Wic.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace PictureFiles;

namespace {

using BmpPtr = std::unique_ptr<TBitmap>;

// Waves across and down, the colours following them as a photograph's
// mostly do, over a ramp: detail a few blocks wide, which a decoder that
// samples instead of averaging gets tens of levels wrong.
QImage Waves(int W, int H)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const int l = int(128 + 50 * std::sin(x * 6.2832 / 64) + 50 * std::sin(y * 6.2832 / 48));
            row[x] = qRgb(l, l * 7 / 8 + 20, std::min(255, l * 3 / 4 + (x + y) * 60 / (W + H)));
        }
    }
    return img;
}

// Largest difference of any colour channel.
int MaxColourDiff(const QImage& A, const QImage& B)
{
    if (A.size() != B.size()) return 1 << 30;
    int d = 0;
    for (int y = 0; y < A.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(A.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x)
            d = std::max({d, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))});
    }
    return d;
}

// JPEG 2000's low band at 1/D lies on every D-th pixel, not on the middle
// of each D-block: the mean of the D x D blocks centred there (half a pixel
// before it; cut at the picture's sides).
QImage CentredMean(const QImage& Whole, int D, QSize Size)
{
    QImage out(Size, QImage::Format_RGB32);
    for (int oy = 0; oy < Size.height(); ++oy)
        for (int ox = 0; ox < Size.width(); ++ox) {
            int s[3] = {0, 0, 0}, n = 0;
            for (int y = std::max(0, oy * D - D / 2); y < std::min(Whole.height(), oy * D - D / 2 + D); ++y)
                for (int x = std::max(0, ox * D - D / 2); x < std::min(Whole.width(), ox * D - D / 2 + D); ++x, ++n) {
                    const QRgb p = reinterpret_cast<const QRgb*>(Whole.constScanLine(y))[x];
                    s[0] += qRed(p);
                    s[1] += qGreen(p);
                    s[2] += qBlue(p);
                }
            out.setPixel(ox, oy, qRgb((s[0] + n / 2) / n, (s[1] + n / 2) / n, (s[2] + n / 2) / n));
        }
    return out;
}

QImage Decoded(TGraphic& Dec, const QByteArray& Data)
{
    Dec.LoadFromData(Data);
    return Dec.Image().convertToFormat(QImage::Format_RGB32);
}

struct BudgetGuard {
    ~BudgetGuard()
    {
        SetDecodeBudgetBytes(0);
        SetImageMemoryLimit(0);
    }
};

}  // namespace

// Each reduced decode against the whole decode of the same file shrunk to
// the reduced size (sides rounded up, as a JPEG's reduction gives them).
// WebP: by the project's area average; libwebp scales the colour planes
// before it turns them to RGB, so a few levels apart (measured: 6 at a
// half, 1 lossless). JPEG 2000: its wavelet's low band, which lies on every
// 2^n-th pixel and is a little sharper than a mean (measured against the
// mean centred there: 7, 10, 16 levels at a half, a quarter, an eighth; the
// area average, half a block off, is up to 36 away).
TEST(ReducedStill, ReducedDecodeIsTheWholeDecodeAreaAveraged)
{
    const QImage picture = Waves(301, 203);
    const struct {
        const char* what;
        QByteArray data;
        bool jp2;
        int reduction;
        QSize size;     // what the reduced decode gives
        int tolerance;  // levels
    } cases[] = {
        // Lossy WebP, each reduction, sides not a multiple of it.
        {"lossy WebP 1/2", WebPLossy(picture, 95), false, 1, {151, 102}, 6},
        {"lossy WebP 1/4", WebPLossy(picture, 95), false, 2, {76, 51}, 6},
        {"lossy WebP 1/8", WebPLossy(picture, 95), false, 3, {38, 26}, 6},
        // Lossless WebP: scaled by libwebp from its whole ARGB picture.
        {"lossless WebP 1/2", WebPLossless(picture), false, 1, {151, 102}, 1},
        {"lossless WebP 1/8", WebPLossless(picture), false, 3, {38, 26}, 1},
        // JPEG 2000 in a JP2 box and as a bare code stream.
        {"JP2 1/2", Jpeg2000(picture, true), true, 1, {151, 102}, 8},
        {"JP2 1/4", Jpeg2000(picture, true), true, 2, {76, 51}, 12},
        {"J2K 1/8", Jpeg2000(picture, false), true, 3, {38, 26}, 18},
        // Two resolution levels only: an eighth asked, a half given.
        {"J2K of 2 levels, 1/8 asked", Jpeg2000(picture, false, 2), true, 3, {151, 102}, 8},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.data.isEmpty()) << c.what;
        TWebPImage webp, webpWhole;
        TJpeg2000Image jp2, jp2Whole;
        TGraphic& reduced = c.jp2 ? static_cast<TGraphic&>(jp2) : webp;
        TGraphic& whole = c.jp2 ? static_cast<TGraphic&>(jp2Whole) : webpWhole;
        webp.Reduction = jp2.Reduction = c.reduction;
        QImage got, all;
        ASSERT_NO_THROW(got = Decoded(reduced, c.data)) << c.what;
        ASSERT_NO_THROW(all = Decoded(whole, c.data)) << c.what;
        ASSERT_EQ(all.size(), picture.size()) << c.what;
        ASSERT_EQ(got.size(), c.size) << c.what;
        QImage expected(c.size, QImage::Format_RGB32);
        if (c.jp2)
            expected = CentredMean(all, (picture.width() + c.size.width() - 1) / c.size.width(), c.size);
        else
            Resample::AreaShrinkInto(all, expected, false);
        EXPECT_LE(MaxColourDiff(got, expected), c.tolerance) << c.what;
    }
}

// The loader offers both reduced: their stored size is reported, and a
// view's box gets the reduced decode that still covers it.
TEST(ReducedStill, LoaderDecodesThemReduced)
{
    QTemporaryDir dir;
    const QImage picture = Waves(640, 480);
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"a.webp", WebPLossy(picture, 90)},
        {"a.jp2", Jpeg2000(picture, true)},
        {"a.j2k", Jpeg2000(picture, false)},
    };
    for (const auto& f : files) {
        const QString path = dir.filePath(QLatin1String(f.name));
        ASSERT_TRUE(WriteFile(path, f.data)) << f.name;
        int w = 0, h = 0;
        EXPECT_TRUE(ReducibleShownSize(path, true, w, h)) << f.name;
        EXPECT_EQ(QSize(w, h), picture.size()) << f.name;
        const BmpPtr b(LoadPicture(path, TPictureRequest::Fit(QSize(200, 100))).Bitmap.release());
        ASSERT_TRUE(b) << f.name;
        EXPECT_EQ(b->Image().size(), QSize(160, 120)) << f.name;
    }
}

// A picture whose whole decode is more than the decode budget and the
// picture memory limit: refused whole, while the thumbnail, the download
// check and a preview decode it reduced, each holding far less than the
// whole picture (lossless WebP is left out: libwebp holds its whole
// picture whatever the scale).
TEST(ReducedStill, LargeOnesAreNeverHeldWhole)
{
    BudgetGuard guard;
    QTemporaryDir dir;
    const QImage picture = Waves(3000, 2400);  // 28.8 MB as a bitmap
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"big.webp", WebPLossy(picture, 70)},
        {"big.jp2", Jpeg2000(picture, true)},
    };
    constexpr size_t kBound = size_t(10) << 20;
    SetDecodeBudgetBytes(int64_t(24) << 20);
    SetImageMemoryLimit(uint64_t(24) << 20);
    for (const auto& f : files) {
        const QString path = dir.filePath(QLatin1String(f.name));
        ASSERT_TRUE(WriteFile(path, f.data)) << f.name;
        EXPECT_FALSE(BmpPtr(LoadGraph(path, true, true))) << f.name << ": decoded whole past the budget";
        const struct {
            const char* what;
            std::function<QString()> run;  // "" when the result is right
        } paths[] = {
            {"thumbnail",
             [&] {
                 int w = 0, h = 0, frames = 0;
                 BmpPtr t(LoadThumbnail(path, 200, w, h, frames));
                 if (!t) return QStringLiteral("no thumbnail");
                 if (t->Image().size() != QSize(200, 160) || w != 3000 || h != 2400)
                     return QStringLiteral("thumbnail %1x%2 of %3x%4").arg(t->Width()).arg(t->Height()).arg(w).arg(h);
                 return QString();
             }},
            {"download check", [&] { return WhyNoPicture(path); }},
            {"preview at most a box",
             [&] {
                 BmpPtr b(LoadPicture(path, TPictureRequest::Fit(QSize(640, 360))).Bitmap.release());
                 if (!b) return QStringLiteral("not decoded");
                 if (b->Image().size() != QSize(750, 600)) return QStringLiteral("%1 wide").arg(b->Width());
                 return QString();
             }},
        };
        for (const auto& p : paths) {
            AllocWatch watch;
            EXPECT_EQ(p.run().toStdString(), "") << f.name << ", " << p.what;
            EXPECT_LT(watch.Largest(), kBound) << f.name << ", " << p.what;
            EXPECT_EQ(DecodeBytesReserved(), 0) << f.name << ", " << p.what;
        }
    }
}
