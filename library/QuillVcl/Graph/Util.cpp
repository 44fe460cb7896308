/*
 * Colour helpers that take TColor values apart with GetRValue, GetGValue and GetBValue, work on
 * each channel as an int, and put the result back together with RGBToColor. The drawing helpers
 * only set the pen colour (DrawPolygon) and pass points to Canvas->Polygon, so the brush set by
 * the caller fills the shape.
 */
#include "QuillVcl/Graph/Util.h"

#include "Platform/Errors.h"
#include "Platform/PixelOps.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

TColor GetAverageColor(const TBitmap* BMP, bool OddRowsOnly)
{
    Assert(BMP != nullptr, QStringLiteral("GetAverageColor: Bitmap cannot be nil"));
    Assert(BMP->PixelFormat() == pf24bit, QStringLiteral("GetAverageColor: Bitmap must be pf24bit"));
    if (BMP->Empty()) return clBlack;
    // Odd rows start at row 1 and step by 2; all rows start at 0 and step by 1.
    const RChannelSums s = SumChannels(BMP->Image(), OddRowsOnly ? 1 : 0, OddRowsOnly ? 2 : 1);
    if (s.Pixels == 0) return clBlack;  // a one-row bitmap has no odd rows
    return RGBToColor(uint8_t(s.R / uint64_t(s.Pixels)), uint8_t(s.G / uint64_t(s.Pixels)),
                      uint8_t(s.B / uint64_t(s.Pixels)));
}

TColor ChangeBrightness(TColor Color, uint8_t Percent)
{
    auto scale = [Percent](uint8_t c) -> uint8_t {
        const int v = int(c) * int(Percent);
        int q = v / 100;
        const int r = v % 100;
        // Rounds half to even: Percent 50 on 101 gives 5050, so q 50, r 50, and q stays 50 because
        // it is even; on 103 it gives 5150, so q 51 becomes 52. Percent above 100 can pass 255, as
        // 200 on 200 gives 400, clamped to 255.
        if (r > 50 || (r == 50 && (q & 1))) ++q;
        return uint8_t(std::min(q, 255));
    };
    return RGBToColor(scale(GetRValue(Color)), scale(GetGValue(Color)), scale(GetBValue(Color)));
}

bool SimilarColor(TColor Color1, TColor Color2, int Tolerance)
{
    // The test is strict, so Tolerance 1 needs equal channels and Tolerance 0 or less is never
    // true.
    return std::abs(int(GetRValue(Color1)) - int(GetRValue(Color2))) < Tolerance
        && std::abs(int(GetGValue(Color1)) - int(GetGValue(Color2))) < Tolerance
        && std::abs(int(GetBValue(Color1)) - int(GetBValue(Color2))) < Tolerance;
}

void SplitColorRGB(TColor Color, uint8_t& R, uint8_t& G, uint8_t& B)
{
    R = GetRValue(Color);
    G = GetGValue(Color);
    B = GetBValue(Color);
}

void DrawPolygon(TCanvas* Canvas, TColor Color, const QVector<int>& Points, int High)
{
    Assert(Canvas != nullptr, QStringLiteral("DrawPolygon: Canvas cannot be nil"));
    Assert(High < Points.size(), QStringLiteral("DrawPolygon: High is beyond the Points array"));
    // High is the index of the last value used, so High 5 gives 3 points; an even High such as 4
    // gives 2 points and leaves Points[4] unread.
    const int count = (High + 1) / 2;
    QVector<QPoint> pts;
    // The max keeps reserve from getting a negative count when High is below -2.
    pts.reserve(std::max(0, count));
    for (int i = 0; i < count; ++i) pts.append(QPoint(Points[2 * i], Points[2 * i + 1]));
    Canvas->Pen.Color = Color;
    Canvas->Polygon(pts);
}

void DrawTriangle(TCanvas* Canvas, int Width, int Height, int Margin)
{
    Assert(Canvas != nullptr, QStringLiteral("DrawTriangle: Canvas cannot be nil"));
    Canvas->Polygon({QPoint(Margin, Margin), QPoint(Margin, Height - Margin), QPoint(Width - Margin, Height / 2)});
}

bool IsVclStyleActive()
{
    // qApp is null before the application object exists, which gives false.
    return qApp && !qApp->styleSheet().isEmpty();
}

int GetScreenColorDepth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 24 is returned.
    return screen ? screen->depth() : 24;
}
