#pragma once
// The parallax scene: a stack of layers drawn back to front into a monitor's
// viewport bitmap, each a picture with transparency or a clock text. The
// layers move against each other with the mouse, drift at a constant speed
// and can swing sideways. A scene comes from a scene folder ("parallax.cfg"
// beside PNG layers, played by the parallax plug-in and edited by the layer
// editor) or from one ".plx2lr" file (exported and imported by the editor).
//
// Both readers take outside files: every count is checked against the bytes
// that remain before anything is sized, a scene of more than 256 layers is
// refused, and a layer file must stay inside the scene folder, also when
// its links are followed. A layer file's header is checked before its body
// is read (a file far longer than its picture is refused unread); a file
// named by several layers is decoded once, the layers sharing the picture;
// the pictures of a scene together stay within MemoryBudget. Faults raise
// Exception.
//
// The engine has no timer: its owner calls UpdateMouse and Render once per
// frame. Main thread only. It owns the layer pictures.

#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "Platform/DateTime.h"
#include "QuillCore/StreamFormat.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TCustomIniFile;

enum TParallaxLayerKind : uint8_t { plkStatic, plkClock };

struct TParallaxLayer {
    // 32-bit premultiplied picture (Format_ARGB32_Premultiplied); null for a clock.
    QImage Bitmap;
    float MotionX = 0, MotionY = 0;        // factor of the mouse shift
    float TimeSpeedX = 0, TimeSpeedY = 0;  // drift, pixels a second
    TParallaxLayerKind Kind = plkStatic;
    QString FileName;  // relative to the scene folder (folder loads only)
    QByteArray PngData;
    TRect ClockRect;   // viewport pixels; Right and Bottom exclusive
    QString ClockFormat;
    TColor ClockColor = clWhite;
    QString ClockFont;
    int ClockFontSize = 0;
    float Oscillation = 0;  // swing amplitude in pixels; <= 0: none
};

// Scene limits.
constexpr int kParallaxMaxLayers = 256;
constexpr int kParallaxMaxLayerWidth = 16384;

class TParallaxEngine {
public:
    static constexpr const char* ConfigName = "parallax.cfg";

    TParallaxEngine();
    ~TParallaxEngine();
    TParallaxEngine(const TParallaxEngine&) = delete;
    TParallaxEngine& operator=(const TParallaxEngine&) = delete;

    // Loads a scene folder; raises on failure (the layers read so far stay).
    void LoadFromFolder(const QString& FolderPath);
    // Reads a ".plx2lr" file; raises on failure.
    void LoadFromFile(const QString& FilePath);
    // The same from bytes in memory.
    void LoadFromData(const QByteArray& Data);
    // Writes the layers as a ".plx2lr" file (temporary file + rename).
    // Every image layer must carry its PNG bytes.
    void SaveToFile(const QString& FilePath) const;
    QByteArray SaveToData() const;

    // Values below 1 become 1.
    void SetViewportSize(int W, int H);
    int ViewportW() const { return FViewportW; }
    int ViewportH() const { return FViewportH; }
    // One smoothing step toward the pointer (screen pixels).
    void UpdateMouse(int ScreenMouseX, int ScreenMouseY, int ViewportLeft, int ViewportTop);
    // One frame into Dest (made a viewport-sized 24-bit bitmap when its size differs).
    void Render(TBitmap& Dest);
    void Clear();
    // The layers, folder and Max Shift Other loaded (Other is left empty);
    // the drift starts again. Clocks, viewport and mouse stay.
    void TakeScene(TParallaxEngine& Other);
    // Appends a copy of ALayer.
    void AddLayer(const TParallaxLayer& ALayer);
    // Asserts "GetLayer: index out of range".
    const TParallaxLayer& GetLayer(int Index) const;
    int LayerCount() const { return int(FLayers.size()); }
    bool IsLoaded() const { return !FLayers.empty(); }
    const QString& FolderPath() const { return FFolderPath; }
    float SmoothedX() const { return FSmoothedX; }
    float SmoothedY() const { return FSmoothedY; }
    uint32_t FrameCount() const { return FFrameCount; }

    int MaxShift = 40;
    float SmoothFactor = 0.12f;
    int TargetFPS = 30;
    // Bytes the decoded pictures of one scene may take together; 0 is the
    // animations' budget (AnimRamBudgetBytes).
    int64_t MemoryBudget = 0;

    // The millisecond clock of the drift and the clock of the clock texts
    // (steady clock and local time by default; tests set their own).
    std::function<uint64_t()> TickClock;
    std::function<TDateTime()> DateClock;

    // A PNG decoded into a premultiplied 32-bit picture (palette and grey
    // pictures converted first); raises for pictures wider than 16384 pixels
    // and what the decoder raises.
    static QImage PngToLayerBitmap(const QByteArray& Png);
    // In place over a 32-bit picture: c := round(c * a / 255).
    static void PremultiplyAlpha(QImage& Img);
    // Nearest integer, halves to even.
    static int Nearest(double V);

private:
    void FreeLayers();
    struct TLoadedFile {
        QByteArray Png;
        QImage Bitmap;
    };
    // Files: the pictures loaded so far by their real path; Held: the bytes
    // they take.
    void ReadLayerSection(TCustomIniFile& Ini, int N, TParallaxLayer& L, std::map<QString, TLoadedFile>& Files,
                          int64_t& Held);
    // Raises when a W x H picture would take the scene past its budget.
    void CheckBudget(int64_t W, int64_t H, int64_t& Held) const;
    void DrawClockLayer(const TParallaxLayer& L, TBitmap& Dest, int X, int Y);
    uint64_t Now() const;

    std::vector<TParallaxLayer> FLayers;
    int FViewportW = 0, FViewportH = 0;
    float FSmoothedX = 0, FSmoothedY = 0;
    uint32_t FFrameCount = 0;
    QString FFolderPath;
    uint64_t FStartTick = 0;
    double FElapsedSec = 0;
};

// Blends the premultiplied rectangle (SrcX, SrcY, W, H) of Src onto Dest
// (4-byte pixels) at (DstX, DstY): d := s + d * (255 - sa) / 255, rounded.
// The caller clips.
void BlendPremultiplied(QImage& Dest, int DstX, int DstY, const QImage& Src, int SrcX, int SrcY, int W, int H);
