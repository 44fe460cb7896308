/*
 * Builds a background around a picture smaller than its output bitmap. It detects border colours,
 * fills the bands outside the centred picture in one of three shapes, and can fade the picture's
 * edge lines outward into those bands. FadeBorderAuto picks the sides from the two sizes, cuts off
 * a thin black frame and calls FadeBorder. FadeBorder chooses the colours (detected per side,
 * image average or user colour), draws the shape, draws the picture centred, then runs FadeEdges.
 * Fading goes line by line: PrepareFadeColor fills an RFadeState for one target colour, and
 * ProcessRow or ProcessColumn derive each line from the one just written through FadeLine. The
 * file also holds the black-line tests and the outer and inner frame helpers.
 */
#include "QuillVcl/Graph/BkgColor.h"

#include "Platform/Errors.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/Util.h"

#include <QRect>
#include <QRegion>
#include <QVector>
#include <algorithm>
#include <cstdlib>

namespace {

// Clamps to 0..255 and rounds half to even (independent of the FPU mode).
inline uint8_t RoundByte(double v)
{
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 255) return 255;
    int i = int(v);          // v > 0: truncation is floor
    const double frac = v - i;  // exact
    // Examples: 2.5 gives 2, 3.5 gives 4, 2.6 gives 3.
    if (frac > 0.5 || (frac == 0.5 && (i & 1))) ++i;
    return uint8_t(i);
}

// n / 2 rounded half to even.
int HalfRoundedEven(int n)
{
    // C++ division truncates toward zero, so for odd n the quotient is moved away from zero only
    // when it is odd. Examples: 5 gives 2, 7 gives 4, -5 gives -2, -7 gives -4.
    int q = n / 2;
    if (n % 2 != 0 && (q & 1)) q += n > 0 ? 1 : -1;
    return q;
}

// The line (one row or one column) as a kWorkFormat copy.
QImage WorkLine(const QImage& img, const QRect& r)
{
    const QImage line = img.copy(r);
    // Converts only when the copy is in another format. The callers read the result as four bytes
    // per pixel.
    return line.format() == kWorkFormat ? line : line.convertToFormat(kWorkFormat);
}

// Sums of the channels of a kWorkFormat line image; true when
// (R div n + G div n + B div n) div 3 <= Tolerance.
bool IsDark(const QImage& line, uint8_t Tolerance)
{
    int64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < line.height(); ++y) {
        const uint8_t* p = line.constScanLine(y);
        for (int x = 0; x < line.width(); ++x, p += 4) {
            // Bytes 0, 1 and 2 of each pixel are taken as blue, green and red, the same order
            // PrepareFadeColor uses for its targets.
            b += p[0];
            g += p[1];
            r += p[2];
        }
        n += line.width();
    }
    // A line with no pixels counts as dark.
    if (n == 0) return true;
    // Each channel mean is truncated before the three are averaged. For example, means of 10.9 on
    // every channel give (10+10+10)/3 = 10.
    return (r / n + g / n + b / n) / 3 <= Tolerance;
}

// One-pixel outline of r (clipped) on a 4-byte image.
void FramePixels(QImage& img, const QRect& r, uint32_t pixel)
{
    // Only the span is clipped. A side of r that lies outside the image is skipped by the range
    // checks in the lambdas, while the visible sides are drawn up to the image edge.
    const QRect c = r.intersected(img.rect());
    if (c.isEmpty()) return;
    auto fillRow = [&](int y) {
        if (y < c.top() || y > c.bottom()) return;
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        std::fill(p + c.left(), p + c.right() + 1, pixel);
    };
    auto setCol = [&](int x) {
        if (x < c.left() || x > c.right()) return;
        for (int y = c.top(); y <= c.bottom(); ++y) reinterpret_cast<uint32_t*>(img.scanLine(y))[x] = pixel;
    };
    // Corner pixels are written twice with the same value.
    fillRow(r.top());
    fillRow(r.bottom());
    setCol(r.left());
    setCol(r.right());
}

// One new line: count positions, step bytes apart, from src to dst.
void FadeLine(const uint8_t* src, uint8_t* dst, ptrdiff_t step, int count, const RFadeState& st)
{
    // Byte offset of the two neighbours Dist positions either side. FadeLine reads them unchecked,
    // so its callers keep a margin of |Dist| at both ends. A negative Dist only swaps left and
    // right, which the symmetric formula ignores.
    const ptrdiff_t nb = ptrdiff_t(st.Dist) * step;
    if (st.IntSums) {
        const int w = int(st.Weight);
        const uint8_t* t0 = st.SumTable[0].data();
        const uint8_t* t1 = st.SumTable[1].data();
        const uint8_t* t2 = st.SumTable[2].data();
        // With a negative weight the sum can be negative, and base shifts it so the index starts
        // at SumMin. For example, with weight 2 the sums run 0..1275 and the index equals the sum;
        // with weight -1 base is 510.
        const int base = -st.SumMin;
        for (int i = 0; i < count; ++i, src += step, dst += step) {
            const uint8_t* l = src - nb;
            const uint8_t* r = src + nb;
            // Each table entry already holds the step table applied to RoundByte(sum / 3), so this
            // gives the same bytes as the double path below.
            dst[0] = t0[w * l[0] + src[0] + w * r[0] + base];
            dst[1] = t1[w * l[1] + src[1] + w * r[1] + base];
            dst[2] = t2[w * l[2] + src[2] + w * r[2] + base];
        }
        return;
    }
    const double* wt = st.WeightTimes;
    for (int i = 0; i < count; ++i, src += step, dst += step) {
        const uint8_t* l = src - nb;
        const uint8_t* r = src + nb;
        for (int ch = 0; ch < 3; ++ch) {
            // The weighted mean of the pixel and its two neighbours, rounded, then passed through
            // the channel's step table. The table moves the value by FadeSpeed toward the target
            // unless it is already within the EdgeSmear band.
            const double a = (wt[l[ch]] + src[ch] + wt[r[ch]]) / 3;
            dst[ch] = st.Step[ch][RoundByte(a)];
        }
    }
}

void CheckLineFormat(const TBitmap* BMP, const char* where)
{
    // Only the four-byte layout is checked; the line functions then index the buffer at four bytes
    // per pixel.
    Assert(IsFourByteFormat(BMP->Image().format()),
           QString::fromLatin1(where) + QStringLiteral(": OutBMP must be pf24bit"));
}

}  // namespace

// ---------------------------------------------------------------- detection

TColor GetBorderDominantColor(const TBitmap* BMP, int Side, int Tolerance)
{
    Assert(BMP != nullptr, QStringLiteral("GetBorderDominantColor: BMP parameter cannot be nil"));
    Assert(Side >= 0 && Side <= 3, QStringLiteral("GetBorderDominantColor: Invalid Side: ") + QString::number(Side));
    const int w = BMP->Width(), h = BMP->Height();
    // Pictures under 4 pixels on either side get the no-border value.
    if (w < 4 || h < 4) return kNoBorderColor;
    // Indexed by Side: 0 is the top row, 1 the bottom row, 2 the left column, 3 the right column.
    // FadeBorder passes its top, bottom, left and right index in directly.
    const QRect lines[4] = {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)};
    const QImage line = WorkLine(BMP->Image(), lines[Side]);

    struct RDot {
        TColor Color;
        int Count;
    };
    std::vector<RDot> dots;
    dots.reserve(100);
    for (int y = 0; y < line.height(); ++y) {
        const auto* p = reinterpret_cast<const uint32_t*>(line.constScanLine(y));
        for (int x = 0; x < line.width(); ++x) {
            const TColor c = PixelToColor(p[x]);
            // Grouping is greedy: a pixel joins the first group whose first colour SimilarColor
            // accepts. The result therefore depends on pixel order, and each group is compared
            // only with its founding colour.
            auto it = std::find_if(dots.begin(), dots.end(),
                                   [&](const RDot& d) { return SimilarColor(d.Color, c, Tolerance); });
            if (it != dots.end()) {
                ++it->Count;
                continue;
            }
            // Past the first 100 groups, capacity grows by 50 at a time.
            if (dots.size() == dots.capacity()) dots.reserve(dots.capacity() + 50);
            dots.push_back({c, 1});
        }
    }
    // Strictly greater: between equal counts the group made first wins.
    const RDot* best = &dots.front();
    // dots is never empty here, because the line has at least four pixels.
    for (const RDot& d : dots)
        if (d.Count > best->Count) best = &d;
    return best->Color;
}

bool LineIsBlack(const TBitmap* BMP, int RowNo, uint8_t Tolerance)
{
    Assert(BMP != nullptr, QStringLiteral("LineIsBlack: BMP parameter cannot be nil"));
    if (RowNo < 0 || RowNo >= BMP->Height())
        AssertFail(QStringLiteral("LineIsBlack: RowNo is out of range: ") + QString::number(RowNo));
    return IsDark(WorkLine(BMP->Image(), QRect(0, RowNo, BMP->Width(), 1)), Tolerance);
}

bool ColumnIsBlack(const TBitmap* BMP, int ColNo, uint8_t Tolerance)
{
    Assert(BMP != nullptr, QStringLiteral("ColumnIsBlack: BMP parameter cannot be nil"));
    if (ColNo < 0 || ColNo >= BMP->Width())
        AssertFail(QStringLiteral("ColumnIsBlack: ColNo is out of range: ") + QString::number(ColNo));
    return IsDark(WorkLine(BMP->Image(), QRect(ColNo, 0, 1, BMP->Height())), Tolerance);
}

bool HasBlackBorder(const TBitmap* BMP, uint8_t Tolerance)
{
    Assert(BMP != nullptr, QStringLiteral("HasBlackBorder: BMP parameter cannot be nil"));
    Assert(BMP->PixelFormat() == pf24bit, QStringLiteral("HasBlackBorder: BMP must be pf24bit"));
    const int w = BMP->Width(), h = BMP->Height();
    if (w < 4 || h < 4) return false;
    // The frame must be thin: rows 0 and h-1 must be dark but rows 3 and h-4 must not, so a
    // picture that is dark through its edges does not count. The side columns only need their
    // outer line dark.
    return LineIsBlack(BMP, 0, Tolerance) && !LineIsBlack(BMP, 3, Tolerance)
        && LineIsBlack(BMP, h - 1, Tolerance) && !LineIsBlack(BMP, h - 4, Tolerance)
        && ColumnIsBlack(BMP, 0, Tolerance) && ColumnIsBlack(BMP, w - 1, Tolerance);
}

void RemoveBorder(TBitmap* BMP)
{
    Assert(BMP != nullptr, QStringLiteral("RemoveBorder: BMP parameter cannot be nil"));
    // Offset 1,1 with both sizes reduced by 2 drops one pixel on each side, the single outer line
    // that HasBlackBorder tested.
    CropBitmap(BMP, 1, 1, BMP->Width() - 2, BMP->Height() - 2);
}

// ---------------------------------------------------------------- frames

void ApplyBorderRectOut(TBitmap* BMP, int N, TColor Color, bool Bevel)
{
    Assert(BMP != nullptr, QStringLiteral("ApplyBorderRectOut: BMP parameter cannot be nil"));
    if (N <= 0) return;
    const int w = BMP->Width(), h = BMP->Height();
    // The new size, max side plus 2N, must fit an int; a larger request is treated as out of
    // memory.
    if (int64_t(std::max(w, h)) + 2 * int64_t(N) > INT32_MAX) throw EOutOfMemory(QStringLiteral("Out of memory"));
    QImage out = AllocImage(w + 2 * N, h + 2 * N, kWorkFormat);
    // The whole new image starts in Color. The picture then covers the middle, leaving a band N
    // wide all round.
    out.fill(ColorToPixel(Color));
    if (Bevel) {
        const uint32_t dark = ColorToPixel(ChangeBrightness(Color, 50));
        // Two shaded lines, one and two pixels in from the outer edge, form the bevel.
        FramePixels(out, out.rect().adjusted(1, 1, -1, -1), dark);
        FramePixels(out, out.rect().adjusted(2, 2, -2, -2), dark);
    }
    TCanvas(&out).Draw(N, N, BMP->Image());
    // Drawn after the picture, so this outline covers the picture's own outermost pixels, not the
    // border.
    FramePixels(out, QRect(N, N, w, h), ColorToPixel(ChangeBrightness(Color, 40)));
    BMP->Assign(out);
}

void ApplyBorderRectIn(TBitmap* BMP, int N, TColor Color)
{
    Assert(BMP != nullptr, QStringLiteral("ApplyBorderRectIn: BMP parameter cannot be nil"));
    if (N <= 0) return;
    TCanvas& cv = BMP->Canvas();
    cv.Brush.Color = Color;
    cv.Brush.Style = bsSolid;
    if (BMP->Empty()) return;
    const int w = BMP->Width(), h = BMP->Height();
    QImage& img = BMP->Image();
    const bool direct = IsFourByteFormat(img.format());
    for (int i = 1; i <= N; ++i) {
        // Frame i runs from (i-1, i-1) to (w-i, h-i), so N frames paint an inner band N wide over
        // the picture. For example, with w 10, frame 1 covers columns 0..9, frame 5 columns 4..5,
        // and frame 6 would be empty.
        const QRect r(QPoint(i - 1, i - 1), QPoint(w - i, h - i));
        if (r.width() <= 0 || r.height() <= 0) break;  // the frames met in the middle
        // Four-byte images are written straight into the buffer; other formats take four one-pixel
        // canvas fills per frame.
        if (direct) {
            FramePixels(img, r, ColorToPixel(Color));
            continue;
        }
        cv.FillRect(QRect(r.left(), r.top(), r.width(), 1));
        cv.FillRect(QRect(r.left(), r.bottom(), r.width(), 1));
        cv.FillRect(QRect(r.left(), r.top(), 1, r.height()));
        cv.FillRect(QRect(r.right(), r.top(), 1, r.height()));
    }
}

// ---------------------------------------------------------------- fill

void DrawShapeRectangles(TBitmap* OutBMP, TBorderSides Sides, const TColor (&Colors)[4])
{
    TCanvas& cv = OutBMP->Canvas();
    const int w = OutBMP->Width(), h = OutBMP->Height();
    cv.Pen.Width = 0;
    cv.Brush.Style = bsSolid;
    // Top and bottom take precedence: when either is set, the bitmap is split into top and bottom
    // halves in Colors[0] and Colors[1], and the left and right colours go unused.
    if (Sides & (sdTop | sdBottom)) {
        cv.Brush.Color = Colors[0];
        cv.Rectangle(0, 0, w, h / 2);
        cv.Brush.Color = Colors[1];
        cv.Rectangle(0, h / 2, w, h);
    } else if (Sides & (sdLeft | sdRight)) {
        cv.Brush.Color = Colors[2];
        cv.Rectangle(0, 0, w / 2, h);
        cv.Brush.Color = Colors[3];
        cv.Rectangle(w / 2, 0, w, h);
    }
}

void DrawShapeTriangles(TBitmap* OutBMP, int InpW, int InpH, const TColor (&Colors)[4])
{
    TCanvas& cv = OutBMP->Canvas();
    const int w = OutBMP->Width(), h = OutBMP->Height();
    // The picture's corner, with the halved margin rounded half to even. x1 and y1 lie one pixel
    // before it, and x2 and y2 lie InpW-2 and InpH-2 after it; these are the inner corners where
    // the four trapeziums meet.
    const int x0 = HalfRoundedEven(w - InpW), y0 = HalfRoundedEven(h - InpH);
    const int x1 = x0 - 1, x2 = x0 + InpW - 2, y1 = y0 - 1, y2 = y0 + InpH - 2;
    cv.Pen.Width = 1;
    cv.Brush.Style = bsSolid;
    const QVector<int> shapes[4] = {
        {0, 0, x1, y1, x2, y1, w - 1, 0},                  // top
        {w - 1, 0, w - 1, h - 1, x2, y2, x2, y1},          // right
        {w - 1, h - 1, 0, h - 1, x1, y2, x2, y2},          // bottom
        {0, h - 1, 0, 0, x1, y1, x1, y2},                  // left
    };
    // Reordered to match shapes (top, right, bottom, left) from Colors' top, bottom, left, right.
    // Every trapezium is painted, including sides not asked for, which FadeBorder gives black.
    const TColor colors[4] = {Colors[0], Colors[3], Colors[1], Colors[2]};
    for (int i = 0; i < 4; ++i) {
        cv.Brush.Color = colors[i];
        DrawPolygon(&cv, colors[i], shapes[i], int(shapes[i].size()) - 1);
    }
}

void PrepareFadeColor(TColor Color, const RBkgColorParams& Params, RFadeState& State)
{
    // Scan-line order: blue, green, red.
    State.Target[0] = GetBValue(Color);
    State.Target[1] = GetGValue(Color);
    State.Target[2] = GetRValue(Color);
    // FadeSpeed is in hundredths: 150 moves a byte 1.5 per line toward the target before rounding.
    const double speed = Params.FadeSpeed / 100.0;
    for (int ch = 0; ch < 3; ++ch) {
        const int t = State.Target[ch];
        // Values within EdgeSmear of the target stay as they are. For example, with target 200 and
        // smear 10, the values 190..210 are unchanged, 230 maps to 230 - speed, and 100 maps to
        // 100 + speed.
        State.BandLo[ch] = uint8_t(std::max(0, t - int(Params.EdgeSmear)));
        State.BandHi[ch] = uint8_t(std::min(255, t + int(Params.EdgeSmear)));
        for (int a = 0; a < 256; ++a) {
            if (a >= State.BandLo[ch] && a <= State.BandHi[ch]) State.Step[ch][a] = uint8_t(a);
            else State.Step[ch][a] = RoundByte(t < a ? a - speed : a + speed);
        }
    }
    State.Dist = Params.NeighborDist;
    // NeighborWeight is also in hundredths: 50 weighs each neighbour at half the centre pixel.
    State.Weight = Params.NeighborWeight / 100.0;
    for (int v = 0; v < 256; ++v) State.WeightTimes[v] = State.Weight * v;

    // A whole weight (up to 10) makes every weighted sum an exact integer,
    // so a table over the sums gives the same bytes as the double formula.
    State.IntSums = Params.NeighborWeight % 100 == 0 && std::abs(Params.NeighborWeight) <= 1000;
    for (auto& t : State.SumTable) t.clear();
    if (!State.IntSums) return;
    const int w = Params.NeighborWeight / 100;
    // With a negative w the lowest sum is 510w (both neighbours 255), otherwise 0. The highest sum
    // is 255 + 510w for a positive w, otherwise 255. For example, weight 200 gives a table of 1276
    // entries per channel.
    State.SumMin = std::min(0, 510 * w);
    const int sumMax = 255 + std::max(0, 510 * w);
    for (int ch = 0; ch < 3; ++ch) {
        State.SumTable[ch].resize(size_t(sumMax - State.SumMin + 1));
        for (int s = State.SumMin; s <= sumMax; ++s)
            State.SumTable[ch][size_t(s - State.SumMin)] = State.Step[ch][RoundByte(double(s) / 3)];
    }
}

void ProcessRow(TBitmap* OutBMP, int CurRow, int NewRow, int Xoff, int Xend, const RFadeState& State)
{
    CheckLineFormat(OutBMP, "ProcessRow");
    const int h = OutBMP->Height();
    if (CurRow < 0 || CurRow >= h) AssertFail(QStringLiteral("ProcessRow: Invalid CurRow: ") + QString::number(CurRow));
    if (NewRow < 0 || NewRow >= h) AssertFail(QStringLiteral("ProcessRow: Invalid NewRow: ") + QString::number(NewRow));
    const int d = std::abs(State.Dist);
    // Dist pixels are kept clear at both ends so the neighbours FadeLine reads stay in the row,
    // and the span is limited to the picture's columns within the bitmap. For example, Xoff 40,
    // Xend 240 and Dist 2 give columns 42..237.
    const int first = std::max(Xoff, 0) + d, last = std::min(Xend, OutBMP->Width()) - d - 1;
    if (last < first) return;
    QImage& img = OutBMP->Image();
    uint8_t* bits = img.bits();
    const ptrdiff_t bpl = img.bytesPerLine();
    // CurRow is read and NewRow written in the same buffer, stepping four bytes per pixel.
    FadeLine(bits + CurRow * bpl + first * 4, bits + NewRow * bpl + first * 4, 4, last - first + 1, State);
}

void ProcessColumn(TBitmap* OutBMP, int CurColumn, int NewColumn, int Yoff, int Yend, const RFadeState& State)
{
    CheckLineFormat(OutBMP, "ProcessColumn");
    const int w = OutBMP->Width();
    if (CurColumn < 0) AssertFail(QStringLiteral("ProcessColumn: Invalid CurColumn: ") + QString::number(CurColumn));
    if (CurColumn >= w)
        AssertFail(QStringLiteral("ProcessColumn: Invalid CurColumn: ") + QString::number(CurColumn) +
                   QStringLiteral(". OutBMP.Width: ") + QString::number(w));
    if (NewColumn < 0 || NewColumn >= w)
        AssertFail(QStringLiteral("ProcessColumn: Invalid NewColumn: ") + QString::number(NewColumn));
    const int d = std::abs(State.Dist);
    const int first = std::max(Yoff, 0) + d, last = std::min(Yend, OutBMP->Height()) - d - 1;
    if (last < first) return;
    QImage& img = OutBMP->Image();
    uint8_t* bits = img.bits();
    const ptrdiff_t bpl = img.bytesPerLine();
    // The step is a whole scan line, so FadeLine walks down the column, with neighbours Dist rows
    // away.
    FadeLine(bits + first * bpl + CurColumn * 4, bits + first * bpl + NewColumn * 4, bpl, last - first + 1, State);
}

void FadeEdges(TBitmap* OutBMP, const RBkgColorParams& Params, TBorderSides Sides, const TColor (&Colors)[4],
               int Xoff, int Yoff, int Xend, int Yend)
{
    const int w = OutBMP->Width(), h = OutBMP->Height();
    const TBorderSide order[4] = {sdTop, sdBottom, sdLeft, sdRight};
    RFadeState state;
    for (int i = 0; i < 4; ++i) {
        // A side is skipped when it is not asked for or when its colour, read as a signed 32-bit
        // value, is negative.
        if (!(Sides & order[i]) || int32_t(Colors[i]) < 0) continue;
        PrepareFadeColor(Colors[i], Params, state);
        switch (order[i]) {
        case sdTop:
            // Works outward from the picture's top row: row r yields r-1, so each row comes from
            // the one just faded and drifts toward the target by FadeSpeed per row until row 0.
            // Rows and columns each cover only the picture's span, so the corner areas keep the
            // shape fill.
            for (int r = Yoff; r >= 1; --r) ProcessRow(OutBMP, r, r - 1, Xoff, Xend, state);
            break;
        case sdBottom:
            // Starts at the picture's last row and fills down to the bitmap's last row.
            for (int r = Yend - 1; r <= h - 2; ++r) ProcessRow(OutBMP, r, r + 1, Xoff, Xend, state);
            break;
        case sdLeft:
            for (int c = Xoff; c >= 1; --c) ProcessColumn(OutBMP, c, c - 1, Yoff, Yend, state);
            break;
        case sdRight:
            for (int c = Xend - 1; c <= w - 2; ++c) ProcessColumn(OutBMP, c, c + 1, Yoff, Yend, state);
            break;
        }
    }
}

void FadeBorder(TBitmap* InpBMP, TBitmap* OutBMP, const RBkgColorParams& BkgClrParams, TBorderSides Sides)
{
    Assert(InpBMP != nullptr, QStringLiteral("FadeBorder: InpBmp parameter cannot be nil"));
    Assert(OutBMP != nullptr, QStringLiteral("FadeBorder: OutBMP parameter cannot be nil"));
    const int inpW = InpBMP->Width(), inpH = InpBMP->Height();
    const int outW = OutBMP->Width(), outH = OutBMP->Height();
    // A picture under 12 pixels on a side leaves OutBMP untouched.
    if (inpW < 12 || inpH < 12) return;
    // A picture at least as wide as the output is only worth filling above or below; the next line
    // applies the same rule to height.
    if (inpW >= outW && !(Sides & (sdTop | sdBottom))) return;
    if (inpH >= outH && !(Sides & (sdLeft | sdRight))) return;
    Assert(InpBMP->PixelFormat() == pf24bit, QStringLiteral("FadeBorder: InpBMP must be pf24bit"));
    Assert(OutBMP->PixelFormat() == pf24bit, QStringLiteral("FadeBorder: OutBMP must be pf24bit"));

    const int xoff = (outW - inpW) / 2, yoff = (outH - inpH) / 2;
    // A picture larger than the output on some axis is just drawn centred and cropped, with no
    // fill.
    if (xoff < 0 || yoff < 0) {
        OutBMP->Canvas().Draw(xoff, yoff, *InpBMP);
        return;
    }
    const int xend = std::min(xoff + inpW, outW), yend = std::min(yoff + inpH, outH);

    // Top, bottom, left, right.
    TColor colors[4];
    switch (BkgClrParams.EffectColor) {
    case ecAutoDetBorder: {
        const TBorderSide order[4] = {sdTop, sdBottom, sdLeft, sdRight};
        for (int i = 0; i < 4; ++i)
            colors[i] = (Sides & order[i]) ? GetBorderDominantColor(InpBMP, i, BkgClrParams.Tolerance) : clBlack;
        break;
    }
    case ecImageAverage:
        std::fill(std::begin(colors), std::end(colors), GetAverageColor(InpBMP, false));
        break;
    case ecUserColor:
        std::fill(std::begin(colors), std::end(colors), BkgClrParams.Color);
        break;
    }

    switch (BkgClrParams.EffectShape) {
    case esRectangles:
        DrawShapeRectangles(OutBMP, Sides, colors);
        break;
    case esTriangles:
        DrawShapeTriangles(OutBMP, inpW, inpH, colors);
        break;
    case esOneColor: {
        // The first side that is filled gives the colour (a side that is
        // not filled has no colour of its own).
        int first = 0;
        while (first < 3 && !(Sides & (1 << first))) ++first;
        // Only the bands: the picture covers the rest next.
        TCanvas& c = OutBMP->Canvas();
        c.Brush.Color = colors[first];
        c.Brush.Style = bsSolid;
        // The output rectangle minus the picture rectangle leaves the bands around it. They are
        // written directly, and the picture area is left for the Draw below.
        const QRegion bands = QRegion(OutBMP->Image().rect()) - QRect(xoff, yoff, inpW, inpH);
        const uint32_t pixel = ColorToPixel(colors[first]);
        for (const QRect& r : bands)
            for (int y = r.top(); y <= r.bottom(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(OutBMP->ScanLine(y));
                std::fill(row + r.left(), row + r.right() + 1, pixel);
            }
        break;
    }
    }
    // Drawn after the shape so it covers the middle; the fade then starts from its edge lines.
    OutBMP->Canvas().Draw(xoff, yoff, *InpBMP);

    if (BkgClrParams.FillType == ftFade) FadeEdges(OutBMP, BkgClrParams, Sides, colors, xoff, yoff, xend, yend);
}

void FadeBorderAuto(TBitmap* InpBMP, TBitmap* OutBMP, RBkgColorParams BkgClrParams)
{
    Assert(InpBMP != nullptr, QStringLiteral("FadeBorderAuto: InpBmp parameter cannot be nil"));
    Assert(OutBMP != nullptr, QStringLiteral("FadeBorderAuto: OutBMP parameter cannot be nil"));
    // Both bitmaps are converted first, so FadeBorder's pf24bit checks hold.
    InpBMP->SetPixelFormat(pf24bit);
    OutBMP->SetPixelFormat(pf24bit);
    const int inpW = InpBMP->Width(), inpH = InpBMP->Height();
    const int outW = OutBMP->Width(), outH = OutBMP->Height();
    TBorderSides sides;
    // The sides follow from where the output has room: above and below only, beside only, or both.
    if (inpW >= outW && inpH < outH) sides = sdTop | sdBottom;
    else if (inpW < outW && inpH >= outH) sides = sdLeft | sdRight;
    else if (inpW < outW && inpH < outH) sides = kAllSides;
    else if (inpW == outW && inpH == outH && InpBMP->Image().format() == OutBMP->Image().format()) {
        OutBMP->Image() = InpBMP->Image();  // the same pixels, shared until one of them is written
        return;
    } else {
        // The picture is at least as large on both axes but differs in size or format, so it is
        // drawn centred and cropped, with no fill.
        OutBMP->Canvas().Draw((outW - inpW) / 2, (outH - inpH) / 2, *InpBMP);
        return;
    }
    // InpBMP itself loses one pixel on each side, so the outer lines that GetBorderDominantColor
    // and the fade read are the picture's own and not the frame's.
    if (HasBlackBorder(InpBMP, 6)) RemoveBorder(InpBMP);
    FadeBorder(InpBMP, OutBMP, BkgClrParams, sides);
}
