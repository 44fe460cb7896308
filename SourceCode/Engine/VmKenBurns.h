#pragma once
// The Ken Burns motion: after a new picture is placed in a monitor's viewport
// bitmap, a slow zoom and pan over it for a set duration. TVmKenBurns makes a
// random start and end square (normalised picture coordinates), eases
// between them and renders one frame per timer tick back into the output
// bitmap; the slideshow presents it. The rectangles count in the pixels of a
// supersampled copy of the picture; that copy is made only when a frame
// shrinks the picture, else the frames sample the picture itself.
// RKenBurnsParams are the settings of one monitor ("KenBurns.*" keys of its
// section). Main thread only: the frames run on a QTimer.

#include "Platform/Bitmap.h"
#include "Vcl/Classes.h"

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <functional>

class QTimer;
class TIniFileEx;

enum TEasingType { etLinear, etSmoothStep, etEaseInOut, etEaseIn, etEaseOut };

// e(x) of the curve for x clamped to 0..1; unknown values are linear.
float Easing(TEasingType Kind, float X);
// "Linear", "Smooth", "Ease In/Out", "Ease In", "Ease Out"; "Unknown" else.
QString EasingToStr(TEasingType Kind);
// 0..4 to the type, anything else etSmoothStep.
TEasingType IntToEasing(int Value);

struct RKenBurnsRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct RKenBurnsPath {
    RKenBurnsRect StartRect;
    RKenBurnsRect EndRect;
};

// All zero: not initialised yet.
struct RKenBurnsState {
    bool Initialized = false;
    bool FrameChanged = false;
    float StartSrcX = 0, StartSrcY = 0, StartSrcW = 0, StartSrcH = 0;
    float DeltaX = 0, DeltaY = 0, DeltaW = 0, DeltaH = 0;
    float PrevSrcX = 0, PrevSrcY = 0, PrevSrcW = 0, PrevSrcH = 0;
};

struct RKenBurnsParams {
    int ZoomPercent = 30;
    int PanPercent = 25;
    int FrameInterval = 33;  // ms
    TEasingType Easing = etSmoothStep;
    quint32 DurationMs = 15000;

    void Reset() { *this = RKenBurnsParams(); }
    // The five "KenBurns.*" keys, as integers.
    void Save(TIniFileEx& Ini) const;
    // Each key, else its older "RSlideParams.KB*" key, else the default;
    // FrameInterval <= 0 becomes 33, Easing outside 0..4 etSmoothStep,
    // DurationMs clamped to 3000..60000.
    void Load(TIniFileEx& Ini);
};

// Uniform random numbers in [0, 1).
using TRandomSource = std::function<double()>;

// A random path (R1..R7 drawn in order) for zoom Z and pan P (fractions).
RKenBurnsPath MakeKenBurnsPath(double Z, double P, const TRandomSource& Random);
// The supersampling factor of an input of W x H: 2, capped so that no side
// exceeds 4096, at least 1.
double KenBurnsSupersampling(int W, int H);

// True when some frame of Path would show more pixels of an Input-sized
// picture than Output has: only then is the supersampled copy drawn from.
// Frames that enlarge sample the picture itself.
bool KenBurnsNeedsSupersampling(const QSize& Input, const QSize& Output, const RKenBurnsPath& Path);

// Renders the frame at Progress into Output (whole), from Source; the first
// call after a cleared State initialises it. Leaves Output untouched when the
// rectangle moved less than 0.3 source pixels on every edge.
void KenBurnsFrame(const TBitmap* Source, TBitmap* Output, const RKenBurnsPath& Path, RKenBurnsState& State,
                   TEasingType EasingKind, float Progress);
// The same with the rectangles (and State) in the pixels of a SourceW x
// SourceH source, sampled from Picture, which shows that source at its own size.
void KenBurnsFrameOf(const QImage& Picture, int SourceW, int SourceH, QImage& Output, const RKenBurnsPath& Path,
                     RKenBurnsState& State, TEasingType EasingKind, float Progress);
// Draws the source rectangle (x, y, w, h), fractional, over the whole of
// Output with bilinear sampling (fixed point, 1/256 pixel; rows on up to four
// threads; no allocation once the sizes are known). Both 4-byte formats.
void DrawSourceRect(const QImage& Source, QImage& Output, float X, float Y, float W, float H);

class TVmKenBurns {
public:
    TVmKenBurns();
    ~TVmKenBurns();
    TVmKenBurns(const TVmKenBurns&) = delete;
    TVmKenBurns& operator=(const TVmKenBurns&) = delete;

    // Input and output may be the same bitmap. Asserts both assigned and
    // non-empty ("TVmKenBurns.Start: ...").
    void Start(TBitmap* aInputBMP, TBitmap* aOutputBMP);
    // Halts without OnComplete; the output keeps the last frame drawn.
    void Stop();
    bool Active() const;
    // One timer tick (the timer calls it; tests may too).
    void Tick();

    TNotifyEvent OnFrame;
    TNotifyEvent OnComplete;
    RKenBurnsParams Params;
    RKenBurnsState State;
    RKenBurnsPath Path() const { return FPath; }
    float Progress = 0;
    int FrameCount = 0;
    int SkippedCount = 0;
    // What the frames are drawn from: the supersampled copy where a frame
    // shows more pixels than the output has, else a copy of the input.
    const TBitmap* SourceBMP() const { return FSourceBMP.get(); }
    // The supersampled size, in whose pixels State and its 0.3-pixel
    // threshold count.
    QSize SourceSize() const { return QSize(FSourceW, FSourceH); }

    // The random source of new paths (default: a seeded generator) and the
    // stopwatch in ms since Start (default: a monotonic clock). Tests set them.
    TRandomSource Random;
    std::function<qint64()> Elapsed;

private:
    std::unique_ptr<TBitmap> FSourceBMP;
    TBitmap* FOutputBMP = nullptr;
    int FSourceW = 0, FSourceH = 0;
    RKenBurnsPath FPath;
    QElapsedTimer FStopwatch;
    QTimer* FTimer = nullptr;
};
