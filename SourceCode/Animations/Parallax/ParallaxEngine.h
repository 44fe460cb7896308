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
// the pictures of a scene together stay within MemoryBudget. With DrawnArea
// set, a folder load keeps of each picture only the part that can reach the
// viewport, read row by row from the file. Faults raise Exception.
//
// The engine has no timer: its owner calls UpdateMouse and Render once per
// frame, or NextFrame on its own thread and Compose on any thread (a frame
// holds the scene's pictures shared, so composing needs nothing of the
// engine). Loads, mouse and frame state: one thread at a time. It owns the
// layer pictures.

#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "Platform/DateTime.h"
#include "QuillCore/StreamFormat.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TCustomIniFile;

enum TParallaxLayerKind : uint8_t { plkStatic, plkClock };

struct TParallaxLayer {
    // 32-bit premultiplied picture (Format_ARGB32_Premultiplied); null for a
    // clock. It may be the part of a larger picture that can ever show:
    // PictureSize is then the whole picture's size and BitmapOrigin where
    // the part lies in it.
    QImage Bitmap;
    QPoint BitmapOrigin;
    QSize PictureSize;  // empty: the Bitmap's size
    // Per row of Bitmap, 1 where the row hides what lies below it (worked
    // out once for each picture, shared like it).
    std::shared_ptr<const std::vector<uint8_t>> OpaqueRows;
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

// One frame's state, taken on the engine's thread by NextFrame; the layers
// are shared with the engine and never written while frames use them.
struct TParallaxFrame {
    std::shared_ptr<const std::vector<TParallaxLayer>> Layers;
    int ViewportW = 0, ViewportH = 0;
    int MaxShift = 0;
    float SmoothedX = 0, SmoothedY = 0;
    uint32_t FrameCount = 0;
    double ElapsedSec = 0;
    TDateTime ClockTime = 0;  // the clock texts' time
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
    // Reads a ".plx2lr" file; raises on failure. Decode false: the image
    // layers keep only their PNG bytes (checked by their headers), no
    // picture is decoded (an import that copies them out).
    void LoadFromFile(const QString& FilePath, bool Decode = true);
    // The same from bytes in memory.
    void LoadFromData(const QByteArray& Data, bool Decode = true);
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
    // One frame into Dest (made a viewport-sized 24-bit bitmap when its size
    // differs): Compose(NextFrame(), Dest).
    void Render(TBitmap& Dest);
    // The next frame's state: the frame counter and the drift's clock move
    // on. No layers (nothing to draw) when the scene is empty.
    TParallaxFrame NextFrame();
    // Draws Frame into Dest, as Render does; touches nothing but Dest, so
    // any thread may run it (rows are spread over the work pool).
    static void Compose(const TParallaxFrame& Frame, TBitmap& Dest);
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
    // The viewport and Max Shift the scene will be played with, set before a
    // folder load: each picture then keeps only the part that a layer naming
    // it can bring into the viewport (mouse factors at full shift, swing,
    // drift along an axis keeping that axis whole), read row by row from
    // its file, and no PNG bytes. Valid while SmoothFactor stays within
    // 0..1 and the viewport and Max Shift stay these. Width 0: whole pictures.
    struct TDrawnArea {
        int Width = 0, Height = 0, MaxShift = 0;
    } DrawnArea;
    // Asked between pictures and rows of a folder load; true ends the load
    // with an exception.
    std::function<bool()> Cancelled;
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
    struct TLayerFile;
    // The keys of layer N into L; a picture layer's file is checked and
    // entered in Files (by its real path) with the part L can show.
    void ReadLayerSection(TCustomIniFile& Ini, int N, TParallaxLayer& L, std::map<QString, TLayerFile>& Files,
                          std::vector<QString>& Order);
    // The part of a W x H picture that L can show in DrawnArea.
    QRect ReachOf(const TParallaxLayer& L, int64_t W, int64_t H) const;
    // Decodes one file for the layers naming it.
    void LoadLayerFile(TLayerFile& F, int64_t& Held);
    // Raises when Bytes more would take the scene past its budget.
    void CheckBudget(int64_t Bytes, int64_t Held) const;
    int64_t Budget() const;
    void CheckCancelled() const;
    static void DrawClockLayer(const TParallaxLayer& L, TBitmap& Dest, int X, int Y, TDateTime When);
    uint64_t Now() const;

    std::vector<TParallaxLayer> FLayers;
    // FLayers as frames share them; made again after any change.
    std::shared_ptr<const std::vector<TParallaxLayer>> FShared;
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
