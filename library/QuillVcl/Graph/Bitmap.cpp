/*
 * Sizes, creates, fills and centres bitmaps, and turns an out-of-memory fault during sizing into a
 * user warning. SizeOrReport does the sizing for both SetLargeSize and creation. It checks the
 * arguments and predicts the RAM needed before resizing, so the warning can state it. It catches
 * only EOutOfMemory. NewBitmap owns a new bitmap until it is sized and deletes it on any fault, so
 * callers get either a finished bitmap or an exception. The coloured CreateBitmap skips the
 * default fill and paints once through FillBitmap.
 */
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillCore/ShownText.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/Loader/Resolution.h"

#include <algorithm>

namespace {

// A message box is shown only on the main thread. Other threads log the warning when AppData
// exists; with no AppData the message goes nowhere.
void ReportNoMemory(const QString& msg)
{
    if (IsMainThread())
        ShowMessageBox(TShownText(msg).Text(), ApplicationTitle() + QStringLiteral(" - Warning"), MB_OK | MB_ICONWARNING);
    else if (AppData)
        AppData->LogWarn(msg);
}

// SetLargeSize; Fill false leaves a new picture's pixels undefined.
bool SizeOrReport(TBitmap* BMP, int Width, int Height, bool Fill)
{
    if (!BMP) throw Exception(QStringLiteral("SetLargeSize: BMP parameter cannot be nil"));
    if (Width <= 0) throw Exception(QStringLiteral("SetLargeSize: Width parameter is invalid: ") + QString::number(Width));
    if (Height <= 0)
        throw Exception(QStringLiteral("SetLargeSize: Height parameter is invalid: ") + QString::number(Height));
    // Predicted before the resize so the report can name the RAM needed. An overflowing size
    // throws EIntOverflow here, before BMP is touched.
    const int64_t predicted = PredictBitmapRamSize(BMP, Width, Height);
    try {
        if (Fill)
            BMP->SetSize(Width, Height);
        else
            BMP->SetSizeUnfilled(Width, Height);
        return true;
    } catch (const EOutOfMemory&) {
        ReportNoMemory(QStringLiteral("Cannot set bitmap size to: ") + QString::number(Width) + QStringLiteral(" x ")
                       + QString::number(Height) + QStringLiteral("pixels.") + QStringLiteral("\r\n")
                       + QStringLiteral("Required RAM: ") + FormatBytes(predicted, 2));
        return false;
    }
}

TBitmap* NewBitmap(int Width, int Height, TPixelFormat PixelFormat, bool Fill)
{
    auto* bmp = new TBitmap();
    try {
        bmp->SetPixelFormat(PixelFormat);
        // False means the warning was already shown. Rethrowing as EOutOfMemory sends control to
        // the catch below, which frees bmp, so no half-made bitmap escapes.
        if (!SizeOrReport(bmp, Width, Height, Fill)) throw EOutOfMemory(QStringLiteral("Out of memory"));
    } catch (...) {
        delete bmp;
        throw;
    }
    return bmp;
}

}  // namespace

bool SetLargeSize(TBitmap* BMP, int Width, int Height)
{
    return SizeOrReport(BMP, Width, Height, true);
}

TBitmap* CreateBitmap(int Width, int Height, TPixelFormat PixelFormat)
{
    return NewBitmap(Width, Height, PixelFormat, true);
}

TBitmap* CreateBitmap(int Width, int Height, TColor Color, TPixelFormat PixelFormat)
{
    // Filled once, in Color.
    TBitmap* bmp = NewBitmap(Width, Height, PixelFormat, false);
    try {
        // A failing fill would leak the new bitmap, so it is deleted before the fault passes on.
        FillBitmap(bmp, Color);
    } catch (...) {
        delete bmp;
        throw;
    }
    return bmp;
}

void FillBitmap(TBitmap* BMP, TColor Color)
{
    if (!BMP) throw Exception(QStringLiteral("FillBitmap: BMP parameter cannot be nil"));
    // The brush is set before the empty check, so later canvas drawing on BMP uses Color even when
    // nothing is filled now.
    BMP->Canvas().Brush.Color = Color;
    BMP->Canvas().Brush.Style = bsSolid;
    if (BMP->Empty()) return;
    // Four-byte formats are filled straight in the image buffer; other formats go through the
    // canvas.
    if (IsFourByteFormat(BMP->Image().format())) {
        BMP->Image().fill(ColorToPixel(Color));  // whole scan lines, no painter
        return;
    }
    BMP->Canvas().FillRect(QRect(0, 0, BMP->Width(), BMP->Height()));
}

int64_t PredictBitmapRamSize(const TBitmap* BMP, int Width, int Height)
{
    if (!BMP) throw Exception(QStringLiteral("PredictBitmapRamSize: BMP parameter cannot be nil"));
    // Integer division, so bit counts below 8 give 0 bytes and a prediction of 0. For example,
    // 1000 x 500 at 24 bits gives 3 bytes per pixel and 1,500,000.
    const int64_t bytes = GetBitsPerPixel(BMP) / 8;
    int64_t area = 0, total = 0;
    // Both products are checked, so a huge Width x Height x bytes throws instead of wrapping
    // around.
    if (__builtin_mul_overflow(int64_t(Width), int64_t(Height), &area) || __builtin_mul_overflow(area, bytes, &total))
        throw EIntOverflow(QStringLiteral("Integer overflow"));
    return total;
}

void CenterBitmap(const TBitmap* Source, TBitmap* InDest)
{
    if (!Source) throw Exception(QStringLiteral("CenterBitmap: Source parameter cannot be nil"));
    if (!InDest) throw Exception(QStringLiteral("CenterBitmap: InDest parameter cannot be nil"));
    // Equal sizes need no offsets; the whole Source is assigned.
    if (Source->Width() == InDest->Width() && Source->Height() == InDest->Height()) {
        InDest->Assign(*Source);
        return;
    }
    // Per axis: a smaller source goes whole to the centre offset; a larger
    // one gives its middle part of the destination's length.
    auto axis = [](int src, int dst, int& srcPos, int& dstPos, int& len) {
        if (src < dst) {
            srcPos = 0;
            // For example, a source 100 wide in a destination 300 wide goes to x 100. A source 300
            // wide in a destination 100 wide gives its pixels 100..199. With an odd difference the
            // extra pixel lands on the far side.
            dstPos = (dst - src) / 2;
            len = src;
        } else {
            srcPos = (src - dst) / 2;
            dstPos = 0;
            len = dst;
        }
    };
    int sx, dx, w, sy, dy, h;
    axis(Source->Width(), InDest->Width(), sx, dx, w);
    axis(Source->Height(), InDest->Height(), sy, dy, h);
    InDest->Canvas().CopyRect(QRect(dx, dy, w, h), Source->Image(), QRect(sx, sy, w, h));
}

int GetOrientation(int Width, int Height)
{
    if (Width > Height) return 0;
    if (Width < Height) return 1;
    return 2;
}

bool IsLandscape(int Width, int Height)
{
    // Unlike GetOrientation, this counts a square as landscape.
    return Width >= Height;
}
