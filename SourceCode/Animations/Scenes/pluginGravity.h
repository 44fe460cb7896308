#pragma once
// "Gravity": a field of small square particles pulled towards the mouse
// pointer, with turbulence, friction, bouncing walls and fading trails,
// over black or over the monitor's wallpaper. The frame is finished in a
// 32-bit bitmap of the viewport's size and drawn onto the desktop window
// at the viewport's corner; the monitor's viewport bitmap is not written
// per frame. Only the pixels whose trails have not faded into the
// background yet are faded (a bit each, set where particles draw); each
// pixel written goes into the window's picture at once and only the tiles
// a frame changed are shown (the whole frame is copied after anything else
// drew over the viewport, and with the frame-rate label). RGravitySettings lives in the monitor's section;
// TfrmGravityEditor (FormGravityEditor.h) edits it. Floating-point faults
// give infinities or NaN, Linux's default, so nothing is masked here.
// Main thread only.

#include "EffectRandom.h"
#include "PluginBase.h"

#include <QPointF>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

class TIniFileEx;
class TfrmGravityEditor;

enum TGravityColorMode { gcmRandom, gcmWarm, gcmCool, gcmMono, gcmCycling };
enum TGravityBkgMode { gbmBlack, gbmWallpaper };

struct TGravityParticle {
    float PosX = 0, PosY = 0;      // pixels within the viewport
    float SpeedX = 0, SpeedY = 0;  // pixels per 1/60 s
    uint8_t ColorR = 255, ColorG = 255, ColorB = 255;
};

struct RGravitySettings {
    int ParticleCount = 500;        // 50..5000
    float GravityStrength = 2.0f;   // 0.1..10
    float Damping = 0.91f;          // 0.01..0.99
    float Turbulence = 0.66f;       // 0..3
    int ParticleSize = 2;           // 1..10
    int TrailLength = 20;           // 0..100
    float BounceElasticity = 0.7f;  // 0.1..1.5
    TGravityColorMode ColorMode = gcmCycling;
    int TargetFPS = 30;             // 15..60
    int MouseRadius = 0;            // 0 (no limit)..2000
    TGravityBkgMode BackgroundMode = gbmBlack;

    void Reset();
    // Every key (clamped) when "RGravitySettings.ParticleCount" exists, else Reset.
    void Load(TIniFileEx* IniFile);
    void Save(TIniFileEx* IniFile) const;
};

class TPlgGravity : public TPluginBaseAnim {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efGravity;
    static QString ClassName() { return QStringLiteral("Gravity"); }
    static bool ClassNeedsPlaylist() { return false; }

    explicit TPlgGravity(TVmMonitor* aMonitor);
    ~TPlgGravity() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    void ShowEditorModal() override;
    bool Start() override;
    void DrawNextFrame(QObject* Sender) override;
    // Frame timer 1000 div TargetFPS (the other values are read each frame).
    void ApplyLiveSettings();
    // Parameters into the monitor's section (creating it).
    void SaveParameters();

    // 0 for no trail, else 200 + nearest(TrailLength * 54 / 99); 256 never fades.
    static int TrailKeep(int TrailLength);
    // Frame's bytes moved toward Base's: b + Keep * (f - b) div 256, the
    // division toward zero; Keep 0..255.
    static void FadeRow(uchar* Frame, const uchar* Base, int Bytes, int Keep);
    // The standard six-sector conversion; hue in turns (its fraction counts).
    static void HsvToRgb(double H, double S, double V, uint8_t& R, uint8_t& G, uint8_t& B);
    // The step's time: 1 / the measured frame rate (1 / TargetFPS before
    // one is measured), at most 0.05 s.
    double FrameDt() const;
    // One particle's step towards Target (viewport pixels) over Dt seconds.
    void MoveParticle(TGravityParticle& P, QPointF Target, double Dt);
    // Fades the pixels whose trails have not reached the background yet.
    void FadeTrails();
    void DrawParticles();
    // Pixels that may differ from the background (the trails still fading).
    size_t LitPixels() const { return FLitTotal; }
    static constexpr int kTileW = 64, kTileH = 16;

    RGravitySettings Parameters;
    TEffectRandom Rng;
    std::vector<TGravityParticle> Particles;
    int FWidth = 0, FHeight = 0;
    float FCycleHue = 0;
    const TBitmap& FrameBMP() const { return *FFrameBMP; }
    const TBitmap& BaseBMP() const { return *FBaseBMP; }
    TfrmGravityEditor* Editor() const;

private:
    void InitParticles();
    void ParticleColor(TGravityParticle& P);

    // Lit pixels for the frame's size: all or none; every tile changed.
    void ResetLit(bool AllLit);
    // Pixel (X, Y) of the frame was drawn with Pixel: lit, its tile changed.
    void Lit(int X, int Y, uint32_t Pixel);

    std::unique_ptr<TBitmap> FFrameBMP;
    std::unique_ptr<TBitmap> FBaseBMP;
    QPointF FTarget;
    // The lit pixels, those that may differ from the background: a bit
    // each, one 64-bit word per tile column and frame row; their count per
    // tile (row by row) and in all. Per tile: changed by this frame. A
    // background of one colour is read from FFlatRow.
    int FTilesX = 0, FTilesY = 0;
    std::vector<uint64_t> FLitBits;
    std::vector<uint32_t> FLitCount;
    size_t FLitTotal = 0;
    std::vector<uint8_t> FChangedTiles;
    bool FFlatBase = false;
    std::vector<uint32_t> FFlatRow;
    // While a frame is made: the window's picture of the viewport, which
    // gets every pixel written (nil: the frame is drawn whole after).
    QImage* FMirror = nullptr;
    std::vector<size_t> FGone;  // per tile row: pixels that reached the background
    std::vector<QRect> FChanged;
    uint64_t FDrawMark = 0;
    bool FWholeFrame = true;
    bool FFpsShown = false;
    QPointer<TfrmGravityEditor> FEditor;
};
