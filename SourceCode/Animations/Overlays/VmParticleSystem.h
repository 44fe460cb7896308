#pragma once
// TSkParticleSystem: snow, rain or falling leaves as a fixed pool of sprite
// particles over an area the size of a monitor's viewport. Each kind has
// its own sprite sheet, spawn rate, motion law and exit rule; a small gust
// model (TWindModel) blows on all particles. The particle overlay
// (VmParticleOverlay.h) owns one system and drives it from its frame
// timer: one Update and one Render per frame.
//
// The sprites are drawn once per Reset into a premultiplied 32-bit sheet
// with QPainter; a frame draws each active particle as one transformed,
// faded image of its cell's drawn part (the transparent rest left out). Spawn, gust and sway draw from one injectable
// random source (Random), so tests can seed it.
//
// Main thread only (the overlay's timer).

#include <QImage>
#include <QRectF>
#include <QVector>
#include <cstdint>
#include <functional>

class QPainter;
class TBitmap;

enum TParticleKind { pkSnow, pkRain, pkLeaf };

struct TParticle {
    float X = 0, Y = 0;      // sprite centre on the area, pixels
    float VX = 0, VY = 0;    // pixels per frame
    uint8_t Alpha = 0;       // 0..255
    uint16_t Life = 0;       // frames left
    float Phase = 0;         // sway phase, radians
    float AngularVel = 0;    // degrees per frame at speed 1
    float Angle = 0;         // degrees
    uint8_t SpriteIdx = 0;
    float DepthScale = 1;    // scales size and fall speed
    bool Active = false;
};

// Uniform random numbers in [0, 1).
using TParticleRandom = std::function<double()>;

struct TWindModel {
    float BaseWind = 0;   // steady wind, pixels per frame
    int GustTimer = 1;    // frames until the next gust
    float GustValue = 0;  // current gust
    // Once per frame: a new gust when the timer runs out, then the decay.
    void Update(const TParticleRandom& Random);
};

class TSkParticleSystem {
public:
    // An area of Width x Height with no pool and no sprites yet.
    explicit TSkParticleSystem(int Width = 0, int Height = 0);

    // New kind, pool and area; all slots inactive; the sprite sheet rebuilt.
    void Reset(TParticleKind aKind, int aMaxParticles, int aWidth, int aHeight);
    // Advances the simulation by one frame.
    void Update();
    // Draws the active particles (source-over) onto the painter's device.
    void Render(QPainter& Painter) const;
    // BMP becomes a premultiplied 32-bit picture of the area holding just
    // the particles over transparency.
    void RenderOnBitmap(TBitmap& BMP) const;
    // The box (in area pixels, rounded outwards) one particle's sprite can
    // cover; empty for an inactive slot.
    QRect ParticleBox(int Index) const;

    int ActiveCount() const { return FActiveCount; }
    int MaxParticles() const { return FMaxParticles; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    TParticleKind Kind() const { return FKind; }
    int CellSize() const { return FCellSize; }
    int SpriteCount() const { return FSpriteCount; }
    float SpawnAccum() const { return FSpawnAccum; }
    // The sheet: one row of FSpriteCount cells (null before the first Reset).
    const QImage& SpriteAtlas() const { return FSpriteAtlas; }
    QRectF SpriteRect(int Index) const { return FSpriteRects.value(Index); }

    TWindModel& Wind() { return FWind; }
    const TWindModel& Wind() const { return FWind; }
    QVector<TParticle>& Particles() { return FParticles; }
    const QVector<TParticle>& Particles() const { return FParticles; }

    // The factors act from the next Update (or Render).
    float SpeedMultiplier = 1.0f;
    float SizeMultiplier = 1.0f;
    float GlobalOpacity = 1.0f;
    float Turbulence = 1.0f;

    // A process-wide generator unless a test sets its own.
    TParticleRandom Random;

    // Frames' spawn credit: MaxParticles / divisor x speed.
    static float SpawnDivisor(TParticleKind Kind);
    static constexpr float kMaxSpawnCredit = 5.0f;

private:
    void BuildSprites();
    void Spawn(TParticle& P);
    // False when the particle left.
    bool Move(TParticle& P) const;
    int RandomInt(int N) const;
    float R() const { return float(Random()); }

    QVector<TParticle> FParticles;
    int FMaxParticles = 0;
    int FActiveCount = 0;
    TParticleKind FKind = pkSnow;
    TWindModel FWind;
    int FWidth = 0, FHeight = 0;
    int FCellSize = 32;
    QImage FSpriteAtlas;
    QVector<QRectF> FSpriteRects;
    QVector<QImage> FSprites;         // each cell's drawn part on its own, for drawing
    QVector<QPoint> FSpriteOffsets;   // where each part lies in its cell
    int FSpriteCount = 0;
    float FSpawnAccum = 0;
};

// The sprite sheet of a kind: SpriteCount cells of CellSize in one row,
// premultiplied ARGB, antialiased.
QImage MakeParticleSprites(TParticleKind Kind);
// The leaves' fill colours (ARGB) by sprite index.
extern const uint32_t kLeafColors[8];
