/*
 * Produces a Ken Burns pan and zoom. A random path runs between two rectangles in unit coordinates
 * of the picture and is eased over a duration; each frame is a bilinear copy of the current source
 * rectangle into the output bitmap. TVmKenBurns owns a timer and a supersampled copy of the input.
 * Start builds the copy, the path and a fresh RKenBurnsState and draws frame 0, then each Tick
 * turns elapsed time into progress and calls KenBurnsFrame until progress reaches 1.
 * RKenBurnsState caches the path in source pixels and the last drawn rectangle, so a frame that
 * moved less than kMoveThreshold is not redrawn. RKenBurnsParams stores the settings in the INI
 * file.
 */
#include "VmKenBurns.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A frame whose source rectangle changes by less than this in every one of x, y, w and h is not
// redrawn.
constexpr float kMoveThreshold = 0.3f;  // source pixels
// Upper limit for either side of the supersampled source copy.
constexpr int kMaxSupersampledSide = 4096;

// The key, else the older key, else Default.
int ReadWithOlder(TIniFileEx& Ini, const QString& Key, const QString& Older, int Default)
{
    // The new key wins whenever it exists; the older key is read only when the new one is absent
    // and an older name was given.
    if (Ini.ValueExists(Key) || Older.isEmpty())
        return Ini.Read(Key, Default);
    return Ini.Read(Older, Default);
}

void ClampIntoUnit(RKenBurnsRect& R)
{
    // Shifts the rectangle back inside the unit square and keeps its size, e.g. Left -0.1 and
    // Right 0.7 become 0 and 0.8. The final clamps cut a side only when the rectangle is wider or
    // taller than 1.
    if (R.Left < 0) {
        R.Right += -R.Left;
        R.Left = 0;
    }
    if (R.Top < 0) {
        R.Bottom += -R.Top;
        R.Top = 0;
    }
    if (R.Right > 1) {
        R.Left -= R.Right - 1;
        R.Right = 1;
    }
    if (R.Bottom > 1) {
        R.Top -= R.Bottom - 1;
        R.Bottom = 1;
    }
    R.Left = std::max(R.Left, 0.0f);
    R.Top = std::max(R.Top, 0.0f);
    R.Right = std::min(R.Right, 1.0f);
    R.Bottom = std::min(R.Bottom, 1.0f);
}

double DefaultRandom()
{
    // Seeded once per process from random_device; values lie in [0, 1).
    static std::mt19937 rng{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

}  // namespace

float Easing(TEasingType Kind, float X)
{
    // Input is clamped to [0, 1], and every curve maps 0 to 0 and 1 to 1. At 0.25, SmoothStep
    // gives 0.15625 and EaseInOut 0.125; unknown kinds are linear.
    const float x = std::clamp(X, 0.0f, 1.0f);
    switch (Kind) {
    case etSmoothStep: return x * x * (3.0f - 2.0f * x);
    // Two quadratic halves meet at 0.5; at 0.75 the second half gives 1 - 0.5 * 0.5 / 2 = 0.875.
    case etEaseInOut: return x < 0.5f ? 2.0f * x * x : 1.0f - (2.0f - 2.0f * x) * (2.0f - 2.0f * x) / 2.0f;
    case etEaseIn: return x * x;
    case etEaseOut: return 1.0f - (1.0f - x) * (1.0f - x);
    default: return x;
    }
}

QString EasingToStr(TEasingType Kind)
{
    switch (Kind) {
    case etLinear: return QStringLiteral("Linear");
    case etSmoothStep: return QStringLiteral("Smooth");
    case etEaseInOut: return QStringLiteral("Ease In/Out");
    case etEaseIn: return QStringLiteral("Ease In");
    case etEaseOut: return QStringLiteral("Ease Out");
    }
    return QStringLiteral("Unknown");
}

TEasingType IntToEasing(int Value)
{
    // Relies on etLinear to etEaseOut being consecutive; any value outside falls back to
    // etSmoothStep, not to linear.
    return Value >= etLinear && Value <= etEaseOut ? TEasingType(Value) : etSmoothStep;
}

void RKenBurnsParams::Save(TIniFileEx& Ini) const
{
    // Only the KenBurns.* keys are written; Load still reads the RSlideParams.KB* names when the
    // new ones are missing.
    Ini.Write(QStringLiteral("KenBurns.ZoomPercent"), ZoomPercent);
    Ini.Write(QStringLiteral("KenBurns.PanPercent"), PanPercent);
    Ini.Write(QStringLiteral("KenBurns.FrameInterval"), FrameInterval);
    Ini.Write(QStringLiteral("KenBurns.Easing"), int(Easing));
    Ini.Write(QStringLiteral("KenBurns.DurationMs"), int(DurationMs));
}

void RKenBurnsParams::Load(TIniFileEx& Ini)
{
    // A default-constructed instance supplies the fallback for each key.
    const RKenBurnsParams d;
    ZoomPercent = ReadWithOlder(Ini, QStringLiteral("KenBurns.ZoomPercent"), QStringLiteral("RSlideParams.KBZoomPercent"),
                                d.ZoomPercent);
    PanPercent = ReadWithOlder(Ini, QStringLiteral("KenBurns.PanPercent"), QStringLiteral("RSlideParams.KBPanPercent"),
                               d.PanPercent);
    FrameInterval = ReadWithOlder(Ini, QStringLiteral("KenBurns.FrameInterval"),
                                  QStringLiteral("RSlideParams.KBFrameInterval"), d.FrameInterval);
    // A stored zero or negative interval is replaced by the default.
    if (FrameInterval <= 0)
        FrameInterval = d.FrameInterval;
    Easing = IntToEasing(
        ReadWithOlder(Ini, QStringLiteral("KenBurns.Easing"), QStringLiteral("RSlideParams.KBEasing"), int(d.Easing)));
    // Unsigned: a stored negative number is a huge duration, so the cap.
    const quint32 ms = quint32(Ini.Read(QStringLiteral("KenBurns.DurationMs"), int(d.DurationMs)));
    // E.g. a stored -1 reads as 4294967295 and ends as 60000, and 1000 becomes 3000.
    DurationMs = std::clamp<quint32>(ms, 3000, 60000);
}

RKenBurnsPath MakeKenBurnsPath(double Z, double P, const TRandomSource& Random)
{
    // Seven draws, always in this order, so a Random source that repeats its values gives the same
    // path.
    const double r1 = Random(), r2 = Random(), r3 = Random(), r4 = Random(), r5 = Random(), r6 = Random(),
                 r7 = Random();
    const double z = std::fabs(Z), p = std::fabs(P);
    // Side lengths as fractions of the picture: a shrinks by up to 0.2 * z, b by 0.6 to 1.0 times
    // z, and the swap chooses between zooming in and zooming out. With Z 0.5 and r1 and r2 at 0.5,
    // a is 0.95 and b is 0.6.
    double a = 1 - r1 * 0.2 * z;
    double b = 1 - z * (0.6 + 0.4 * r2);
    if (r3 > 0.5)
        std::swap(a, b);
    // No rectangle shows less than 40 % of a side, which also limits the magnification.
    a = std::clamp(a, 0.4, 1.0);
    b = std::clamp(b, 0.4, 1.0);
    // The start centre lies within p / 2 of the middle, and the end centre moves up to 0.75 * p
    // from it on each axis.
    const double cx = 0.5 + (r4 - 0.5) * p, cy = 0.5 + (r5 - 0.5) * p;
    const double ex = cx + (r6 - 0.5) * p * 1.5, ey = cy + (r7 - 0.5) * p * 1.5;
    RKenBurnsPath path;
    // Square in unit coordinates, so each rectangle keeps the picture's aspect ratio in pixels.
    path.StartRect = {float(cx - a / 2), float(cy - a / 2), float(cx + a / 2), float(cy + a / 2)};
    path.EndRect = {float(ex - b / 2), float(ey - b / 2), float(ex + b / 2), float(ey + b / 2)};
    ClampIntoUnit(path.StartRect);
    ClampIntoUnit(path.EndRect);
    return path;
}

double KenBurnsSupersampling(int W, int H)
{
    // Twice the input size unless a side would pass 4096, and never below 1. A 3000x2000 input
    // gets 4096 / 3000, about 1.365; a 5000-wide one stays at 1.
    double f = 2;
    if (W * f > kMaxSupersampledSide)
        f = double(kMaxSupersampledSide) / W;
    if (H * f > kMaxSupersampledSide)
        f = std::min(double(kMaxSupersampledSide) / H, f);
    return std::max(f, 1.0);
}

void DrawSourceRect(const QImage& Source, QImage& Output, float X, float Y, float W, float H)
{
    const int ow = Output.width(), oh = Output.height();
    const int sw = Source.width(), sh = Source.height();
    // Both images are read and written as 32-bit pixels, so both must have four bytes per pixel.
    if (ow < 1 || oh < 1 || sw < 1 || sh < 1)
        return;
    // Per column: the left source pixel and the weight of the right one
    // (8-bit fixed point); sample centres map to centres.
    std::vector<int> x0(ow);
    std::vector<uint16_t> wx(ow);
    const double sx = double(W) / ow, sy = double(H) / oh;
    for (int i = 0; i < ow; ++i) {
        // Maps the centre of the output pixel into the source rectangle. Clamping keeps ix + 1
        // inside the row, and for a one-column source ix stays 0.
        double fx = X + (i + 0.5) * sx - 0.5;
        fx = std::clamp(fx, 0.0, double(sw - 1));
        int ix = int(fx);
        if (ix >= sw - 1)
            ix = std::max(sw - 2, 0);
        x0[i] = ix;
        // Weight of the right neighbour out of 256: fx 10.25 gives ix 10 and weight 64.
        wx[i] = uint16_t(std::lround((fx - ix) * 256));
    }
    const bool oneColumn = sw == 1;
    // One thread: a wallpaper that moves for minutes leaves the other cores alone.
    std::vector<uint32_t> row(static_cast<size_t>(sw));
    {
        for (int y = 0; y < oh; ++y) {
            double fy = Y + (y + 0.5) * sy - 0.5;
            fy = std::clamp(fy, 0.0, double(sh - 1));
            int iy = int(fy);
            if (iy >= sh - 1)
                iy = std::max(sh - 2, 0);
            // Same as for columns: w1 is the lower row's weight out of 256, and a one-row source
            // reads row 0 twice.
            const uint32_t w1 = uint32_t(std::lround((fy - iy) * 256)), w0 = 256 - w1;
            const auto* a = reinterpret_cast<const uint32_t*>(Source.constScanLine(iy));
            const auto* b = reinterpret_cast<const uint32_t*>(Source.constScanLine(std::min(iy + 1, sh - 1)));
            // The vertical blend of the columns this row uses.
            const int from = x0.front(), to = std::min(x0.back() + 1, sw - 1);
            for (int x = from; x <= to; ++x) {
                const uint32_t pa = a[x], pb = b[x];
                // Red and blue are blended in one multiply, as are alpha and green, because each
                // 8-bit channel times a weight of at most 256 fits in its own 16 bits. Red 200 and
                // 100 with w1 64 give (200 * 192 + 100 * 64) >> 8 = 175.
                const uint32_t rb = (((pa & 0xFF00FF) * w0 + (pb & 0xFF00FF) * w1) >> 8) & 0xFF00FF;
                // Shifting down first leaves room for the product; the mask then keeps the high
                // byte of each 16-bit half, which is already the result in place.
                const uint32_t g = (((pa & 0xFF00FF00u) >> 8) * w0 + ((pb & 0xFF00FF00u) >> 8) * w1) & 0xFF00FF00u;
                row[size_t(x)] = rb | g;
            }
            auto* out = reinterpret_cast<uint32_t*>(Output.scanLine(y));
            for (int i = 0; i < ow; ++i) {
                // Horizontal blend of the two vertically blended neighbours, with the same 8-bit
                // arithmetic.
                const uint32_t pa = row[size_t(x0[i])], pb = oneColumn ? pa : row[size_t(x0[i] + 1)];
                const uint32_t v1 = wx[i], v0 = 256 - v1;
                const uint32_t rb = (((pa & 0xFF00FF) * v0 + (pb & 0xFF00FF) * v1) >> 8) & 0xFF00FF;
                const uint32_t g = (((pa & 0xFF00FF00u) >> 8) * v0 + ((pb & 0xFF00FF00u) >> 8) * v1) & 0xFF00FF00u;
                out[i] = rb | g;
            }
        }
    }
}

void KenBurnsFrame(const TBitmap* Source, TBitmap* Output, const RKenBurnsPath& Path, RKenBurnsState& State,
                   TEasingType EasingKind, float Progress)
{
    Assert(Source != nullptr, QStringLiteral("KenBurnsFrame: Source bitmap is nil"));
    Assert(Output != nullptr, QStringLiteral("KenBurnsFrame: Output bitmap is nil"));
    Assert(Source->Width() >= 1, QStringLiteral("KenBurnsFrame: Source has zero width"));
    Assert(Source->Height() >= 1, QStringLiteral("KenBurnsFrame: Source has zero height"));
    Assert(Output->Width() >= 1, QStringLiteral("KenBurnsFrame: Output has zero width"));
    Assert(Output->Height() >= 1, QStringLiteral("KenBurnsFrame: Output has zero height"));
    const float sw = float(Source->Width()), sh = float(Source->Height());
    if (Progress < 0)
        Progress = 0;
    // The path is turned into source pixels once, on the first call after the state was reset;
    // later calls with another Path or source size still use these cached values.
    if (!State.Initialized) {
        const RKenBurnsRect& s = Path.StartRect;
        const RKenBurnsRect& e = Path.EndRect;
        State.StartSrcX = s.Left * sw;
        State.StartSrcY = s.Top * sh;
        State.StartSrcW = (s.Right - s.Left) * sw;
        State.StartSrcH = (s.Bottom - s.Top) * sh;
        State.DeltaX = e.Left * sw - State.StartSrcX;
        State.DeltaY = e.Top * sh - State.StartSrcY;
        State.DeltaW = (e.Right - e.Left) * sw - State.StartSrcW;
        State.DeltaH = (e.Bottom - e.Top) * sh - State.StartSrcH;
        State.PrevSrcX = State.StartSrcX;
        State.PrevSrcY = State.StartSrcY;
        State.PrevSrcW = State.StartSrcW;
        State.PrevSrcH = State.StartSrcH;
        State.Initialized = true;
    }
    // Progress below 0 counts as 0 and above 1 as 1, so the last frame is exactly the end
    // rectangle.
    const float e = Easing(EasingKind, std::min(Progress, 1.0f));
    float x = State.StartSrcX + State.DeltaX * e;
    float y = State.StartSrcY + State.DeltaY * e;
    float w = State.StartSrcW + State.DeltaW * e;
    float h = State.StartSrcH + State.DeltaH * e;
    // Compared with the last drawn rectangle rather than the previous call, so slow motion builds
    // up until it reaches the threshold. When unchanged, Output keeps the previous frame.
    State.FrameChanged = std::fabs(x - State.PrevSrcX) >= kMoveThreshold || std::fabs(y - State.PrevSrcY) >= kMoveThreshold ||
                         std::fabs(w - State.PrevSrcW) >= kMoveThreshold || std::fabs(h - State.PrevSrcH) >= kMoveThreshold;
    if (!State.FrameChanged)
        return;
    State.PrevSrcX = x;
    State.PrevSrcY = y;
    State.PrevSrcW = w;
    State.PrevSrcH = h;
    // Keeps the rectangle inside the source and at least one pixel in size; the stored Prev values
    // stay unclamped.
    x = std::max(x, 0.0f);
    y = std::max(y, 0.0f);
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
    if (x + w > sw)
        w = sw - x;
    if (y + h > sh)
        h = sh - y;
    DrawSourceRect(Source->Image(), Output->Image(), x, y, w, h);
}

TVmKenBurns::TVmKenBurns() : Random(&DefaultRandom)
{
    // The timer has no Qt parent and is deleted in the destructor; the connection uses the timer
    // as its context, so it ends with the timer.
    FTimer = new QTimer();
    FTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { Tick(); });
    Params.Reset();
}

TVmKenBurns::~TVmKenBurns()
{
    Stop();
    delete FTimer;
}

bool TVmKenBurns::Active() const
{
    return FTimer->isActive();
}

void TVmKenBurns::Start(TBitmap* aInputBMP, TBitmap* aOutputBMP)
{
    Assert(aInputBMP != nullptr, QStringLiteral("TVmKenBurns.Start: input bitmap is nil"));
    Assert(aOutputBMP != nullptr, QStringLiteral("TVmKenBurns.Start: output bitmap is nil"));
    Assert(aInputBMP->Width() >= 1, QStringLiteral("TVmKenBurns.Start: input has zero width"));
    Assert(aInputBMP->Height() >= 1, QStringLiteral("TVmKenBurns.Start: input has zero height"));
    Assert(aOutputBMP->Width() >= 1, QStringLiteral("TVmKenBurns.Start: output has zero width"));
    Assert(aOutputBMP->Height() >= 1, QStringLiteral("TVmKenBurns.Start: output has zero height"));
    // Stop first releases any earlier source copy and detaches the earlier output.
    Stop();
    FOutputBMP = aOutputBMP;
    // The input is resampled once to the supersampled size, so each frame only takes a bilinear
    // sample of that copy.
    const double f = KenBurnsSupersampling(aInputBMP->Width(), aInputBMP->Height());
    const int w = std::max(1, int(std::lround(aInputBMP->Width() * f)));
    const int h = std::max(1, int(std::lround(aInputBMP->Height() * f)));
    QImage in = aInputBMP->Image();
    // DrawSourceRect needs 32-bit pixels, so other formats are converted before resampling.
    if (!IsFourByteFormat(in.format()))
        in = in.convertToFormat(QImage::Format_RGB32);
    try {
        auto src = std::make_unique<TBitmap>(Resample::ResampleImage(in, w, h));
        src->SetPixelFormat(pf24bit);
        FSourceBMP = std::move(src);
    } catch (...) {
        FOutputBMP = nullptr;
        throw;
    }
    FPath = MakeKenBurnsPath(Params.ZoomPercent / 100.0, Params.PanPercent / 100.0, Random);
    // A fresh state makes KenBurnsFrame compute the path in source pixels of the new copy.
    State = RKenBurnsState();
    Progress = 0;
    FrameCount = 0;
    SkippedCount = 0;
    FStopwatch.start();
    // Frame 0 is drawn and reported at once, before the first timer tick.
    KenBurnsFrame(FSourceBMP.get(), FOutputBMP, FPath, State, Params.Easing, 0);
    ++FrameCount;
    if (OnFrame)
        OnFrame(nullptr);
    // An interval of 0 or less still gives a 1 ms timer.
    FTimer->start(std::max(1, Params.FrameInterval));
}

void TVmKenBurns::Stop()
{
    FTimer->stop();
    FSourceBMP.reset();
    // The output bitmap is not owned; only the pointer is cleared.
    FOutputBMP = nullptr;
}

void TVmKenBurns::Tick()
{
    if (!FSourceBMP || !FOutputBMP)
        return;
    // Elapsed, when set, replaces the stopwatch as the clock.
    const qint64 ms = Elapsed ? Elapsed() : FStopwatch.elapsed();
    // A zero duration ends at once; 2500 ms of 10000 gives progress 0.25.
    Progress = Params.DurationMs == 0 ? 1.0f : std::min(1.0f, float(double(ms) / Params.DurationMs));
    KenBurnsFrame(FSourceBMP.get(), FOutputBMP, FPath, State, Params.Easing, Progress);
    ++FrameCount;
    // Counts ticks that did not redraw because the rectangle moved less than the threshold, except
    // the final frame.
    if (!State.FrameChanged && Progress < 1)
        ++SkippedCount;
    if (OnFrame)
        OnFrame(nullptr);
    // At the end the timer stops and the source copy is freed, so any further Tick returns early.
    // The output pointer stays set until Stop or the next Start.
    if (Progress >= 1) {
        FTimer->stop();
        FSourceBMP.reset();
        if (OnComplete)
            OnComplete(nullptr);
    }
}
