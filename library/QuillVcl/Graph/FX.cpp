/*
 * Sets default values for the tiling and enhancement records, picks between tiling and fitting,
 * and edits QImages in place: cropping, flipping vertically and horizontally, and mirrored tiling.
 * Every TBitmap overload passes its bitmap's image to the QImage version through ApplyToImage.
 * TileBitmapMirror uses FlipRight and FlipDown to build its mirrored copies of the tile once, and
 * DrawTile copies those copies into a black output.
 */
#include "QuillVcl/Graph/FX.h"
#include "QuillCore/Math.h"
#include "Platform/Color.h"

#include <algorithm>
#include <cstring>
#include <vector>

void RTileParams::Reset()
{
    TileType = RTileType();
    TileAuto = true;
    TileThreshold = 40;
    BlurBackdrop = true;
}

void REnhanceParams::Reset()
{
    Smooth = false;
    Darkness = 0;
    Brightness = 0;
    Contrast = 0;
    Saturation = 255;
}

bool IsPf15To24(QImage::Format F)
{
    switch (F) {
    case QImage::Format_RGB555:
    case QImage::Format_RGB16:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
        return true;
    default:
        return false;
    }
}

bool IsPf32(QImage::Format F)
{
    return F == QImage::Format_ARGB32 || F == QImage::Format_ARGB32_Premultiplied;
}

int GetImageScale(const QImage* InputImage, int OutWidth, int OutHeight, const RTileParams& TileParams)
{
    if (!InputImage) throw Exception(QStringLiteral("GetImageScale: InputImage parameter cannot be nil"));
    return GetImageScale(InputImage->width(), InputImage->height(), OutWidth, OutHeight, TileParams);
}

int GetImageScale(int Width, int Height, int OutWidth, int OutHeight, const RTileParams& TileParams)
{
    // At 100 or more, every p below 100 would fall under the threshold and result 1 could never be
    // chosen, so the call throws instead.
    if (TileParams.TileThreshold >= 100)
        throw Exception(QStringLiteral("GetImageScale: TileThreshold cannot be >= 100%"));
    const long double p = Percent(qint64(Width) * Height, qint64(OutWidth) * OutHeight);
    // With the default threshold of 40, a picture that covers 25 % of the viewport gets 0, one
    // that covers 60 % gets 1, and one that covers 100 % or more gets 2.
    int result = p < TileParams.TileThreshold ? 0 : (p < 100 ? 1 : 2);
    // A picture is never tiled when one side already reaches the viewport: 2000 x 100 into 1000 x
    // 1000 covers only 20 % of the area but is wider, so it gets 1.
    if (result == 0 && (Width >= OutWidth || Height >= OutHeight)) result = 1;
    return result;
}

void CropBitmap(QImage* BMP, int X, int Y, int W, int H)
{
    Assert(BMP != nullptr, QStringLiteral("CropBitmap: BMP is nil"));
    Assert(W > 0, QStringLiteral("CropBitmap: W must be > 0"));
    Assert(H > 0, QStringLiteral("CropBitmap: H must be > 0"));
    Assert(X >= 0, QStringLiteral("CropBitmap: X must be >= 0"));
    Assert(Y >= 0, QStringLiteral("CropBitmap: Y must be >= 0"));
    const int bw = BMP->width(), bh = BMP->height();
    // Only the size is clamped to the bitmap; X and Y may lie beyond it.
    W = std::min(W, bw);
    H = std::min(H, bh);
    if (W <= 0 || H <= 0) return;
    // At the origin the crop is just the top-left W x H, and nothing is copied when that is
    // already the whole bitmap.
    if (X == 0 && Y == 0) {
        if (W != bw || H != bh) *BMP = BMP->copy(0, 0, W, H);
        return;
    }
    // The area moves to the top-left corner; what it does not reach keeps the
    // pixels that were there, then the bitmap is cut to W x H.
    QImage out = BMP->copy(0, 0, W, H);
    // cw x ch is the part of the area that lies inside the bitmap. For a 100-wide bitmap with X =
    // 80 and W = 50, cw = 20, so columns 20 to 49 of the result keep the pixels that were already
    // there.
    const int cw = std::min(W, bw - X), ch = std::min(H, bh - Y);
    if (cw > 0 && ch > 0) {
        // Whole-byte pixels are copied row by row. Pixels smaller than a byte go through
        // pixelIndex, which keeps valid indices because out is a copy of the same image and shares
        // its colour table.
        if (BMP->depth() >= 8) {
            const int bpp = BMP->depth() / 8;
            for (int y = 0; y < ch; ++y)
                std::memcpy(out.scanLine(y), BMP->constScanLine(Y + y) + size_t(X) * bpp, size_t(cw) * bpp);
        } else {
            const QImage part = BMP->copy(X, Y, cw, ch);
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) out.setPixel(x, y, part.pixelIndex(x, y));
        }
    }
    *BMP = out;
}

void CropBitmap(QImage* BMP, int W, int H)
{
    Assert(BMP != nullptr, QStringLiteral("CropBitmap: BMP is nil"));
    Assert(W > 0, QStringLiteral("CropBitmap: W must be > 0"));
    Assert(H > 0, QStringLiteral("CropBitmap: H must be > 0"));
    // The area is centred: a 101-wide bitmap cut to 50 starts at column 25, and a bitmap narrower
    // than W starts at 0.
    const int x = std::max(0, (BMP->width() - W) / 2);
    const int y = std::max(0, (BMP->height() - H) / 2);
    CropBitmap(BMP, x, y, W, H);
}

void FlipDown(QImage* BMP)
{
    Assert(BMP != nullptr, QStringLiteral("FlipDown: Bmp is nil"));
    const int h = BMP->height();
    if (BMP->width() == 0 || h <= 1) return;
    const size_t len = size_t(BMP->bytesPerLine());
    std::vector<uchar> tmp(len);
    // Rows are swapped in pairs from both ends, so the middle row of an odd height stays where it
    // is.
    for (int y = 0; y < h / 2; ++y) {
        uchar* a = BMP->scanLine(y);
        uchar* b = BMP->scanLine(h - 1 - y);
        std::memcpy(tmp.data(), a, len);
        std::memcpy(a, b, len);
        std::memcpy(b, tmp.data(), len);
    }
}

void FlipRight(QImage* BMP)
{
    Assert(BMP != nullptr, QStringLiteral("FlipRight: Bmp is nil"));
    if (BMP->width() == 0 || BMP->height() == 0) return;
    const QImage::Format former = BMP->format();
    // Pixels of whole bytes are reversed in place, in their own format;
    // other formats (a colour table) end up 32-bit.
    if (!IsPf15To24(former) && !IsPf32(former)) *BMP = BMP->convertToFormat(QImage::Format_ARGB32);
    const int w = BMP->width();
    const int bytes = BMP->depth() / 8;
    for (int y = 0; y < BMP->height(); ++y) {
        uchar* row = BMP->scanLine(y);
        // 4-byte pixels are reversed as whole words; 2- and 3-byte pixels are exchanged byte range
        // by byte range, from both ends towards the middle.
        if (bytes == 4) {
            uint32_t* p = reinterpret_cast<uint32_t*>(row);
            std::reverse(p, p + w);
            continue;
        }
        for (int l = 0, r = w - 1; l < r; ++l, --r)
            std::swap_ranges(row + size_t(l) * bytes, row + size_t(l + 1) * bytes, row + size_t(r) * bytes);
    }
}

namespace {

// Copies the whole of Tile to (X, Y) of Out, clipped.
void DrawTile(QImage& Out, const QImage& Tile, int X, int Y)
{
    const int x0 = std::max(0, X), y0 = std::max(0, Y);
    // The copy is clipped on all sides: a 100-wide tile at X = -30 in a 50-wide output copies
    // source columns 30 to 79 into columns 0 to 49.
    const int x1 = std::min(Out.width(), X + Tile.width()), y1 = std::min(Out.height(), Y + Tile.height());
    if (x1 <= x0 || y1 <= y0) return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(reinterpret_cast<uint32_t*>(Out.scanLine(y)) + x0,
                    reinterpret_cast<const uint32_t*>(Tile.constScanLine(y - Y)) + (x0 - X),
                    size_t(x1 - x0) * 4);
}

} // namespace

void TileBitmapMirror(QImage* BMP, int OutWidth, int OutHeight, const RTileType& TileType)
{
    Assert(BMP != nullptr, QStringLiteral("TileBitmapMirror: BMP is nil"));
    Assert(BMP->width() > 0, QStringLiteral("TileBitmapMirror: BMP.Width must be > 0"));
    Assert(BMP->height() > 0, QStringLiteral("TileBitmapMirror: BMP.Height must be > 0"));
    Assert(OutWidth > 0, QStringLiteral("TileBitmapMirror: OutWidth must be > 0"));
    Assert(OutHeight > 0, QStringLiteral("TileBitmapMirror: OutHeight must be > 0"));
    QImage out(OutWidth, OutHeight, kWorkFormat);
    Assert(!out.isNull(), QStringLiteral("TileBitmapMirror: Failed to create output bitmap"));
    // Whatever no tile covers stays black, such as the bands above and below a single row.
    out.fill(Qt::black);

    const QImage tile = BMP->convertToFormat(kWorkFormat);
    const int w = tile.width(), h = tile.height();
    QImage lr, tb, both;
    // The mirrored copies are made once here rather than once per tile.
    if (TileType.Horizon) { lr = tile; FlipRight(&lr); }
    if (TileType.Vertical) { tb = tile; FlipDown(&tb); }
    if (TileType.Horizon && TileType.Vertical) { both = lr; FlipDown(&both); }

    if (TileType.OneRow) {
        // The single row is centred vertically; a tile taller than the output gets a negative y,
        // and DrawTile clips it at the top and the bottom.
        const int y = (OutHeight - h) / 2;
        // The bound is inclusive, so the right remainder is covered: 250 wide with a 100-wide tile
        // draws c = 0 to 2, and the third tile is clipped to 50. On an exact multiple, the last
        // tile lies wholly outside and DrawTile skips it.
        for (int c = 0; c <= OutWidth / w; ++c)
            DrawTile(out, (TileType.Horizon && (c & 1)) ? lr : tile, c * w, y);
    } else {
        for (int r = 0; r <= OutHeight / h; ++r)
            for (int c = 0; c <= OutWidth / w; ++c) {
                // Odd columns use the horizontal mirror and odd rows the vertical one, and a cell
                // that is odd in both uses the double mirror, so each tile meets its neighbours at
                // matching edges.
                const bool mx = TileType.Horizon && (c & 1), my = TileType.Vertical && (r & 1);
                DrawTile(out, mx && my ? both : mx ? lr : my ? tb : tile, c * w, r * h);
            }
    }
    *BMP = out;
}

int GetImageScale(const TBitmap* InputImage, int OutWidth, int OutHeight, const RTileParams& TileParams)
{
    // A nil bitmap is passed on as a null image, so the QImage overload throws its nil error.
    return GetImageScale(InputImage ? &InputImage->Image() : nullptr, OutWidth, OutHeight, TileParams);
}

void CropBitmap(TBitmap* BMP, int X, int Y, int W, int H)
{
    ApplyToImage(BMP, [&](QImage* img) { CropBitmap(img, X, Y, W, H); });
}

void CropBitmap(TBitmap* BMP, int W, int H)
{
    ApplyToImage(BMP, [&](QImage* img) { CropBitmap(img, W, H); });
}

void FlipDown(TBitmap* BMP)
{
    ApplyToImage(BMP, [](QImage* img) { FlipDown(img); });
}

void FlipRight(TBitmap* BMP)
{
    ApplyToImage(BMP, [](QImage* img) { FlipRight(img); });
}

void TileBitmapMirror(TBitmap* BMP, int OutWidth, int OutHeight, const RTileType& TileType)
{
    ApplyToImage(BMP, [&](QImage* img) { TileBitmapMirror(img, OutWidth, OutHeight, TileType); });
}
