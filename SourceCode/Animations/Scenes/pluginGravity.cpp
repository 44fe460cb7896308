/*
 * Runs the gravity particle effect: the settings are kept as integers in the monitor's INI
 * section, and each frame is simulated and then drawn incrementally. Start sizes the frame and
 * base bitmaps, builds the base (black, or the viewport resampled), resets the lit-pixel
 * bookkeeping and the particles, and draws one frame. After that, each DrawNextFrame fades the
 * trails, moves every particle toward the pointer, draws the particles, and then either copies the
 * whole frame or invalidates only the tiles flagged in FChangedTiles. Lit and FadeTrails keep
 * FLitBits, FLitCount and FLitTotal in step. While FMirror is set, every written pixel also goes
 * into the window's picture.
 */
#include "pluginGravity.h"

#include "FormGravityEditor.h"
#include "Platform/Errors.h"
#include "Platform/Pointer.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"
#include "TileDamage.h"
#include "VmDrawingForm.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

const QString kPrefix = QStringLiteral("RGravitySettings.");

QString Key(const char* Name)
{
    return kPrefix + QString::fromLatin1(Name);
}

// Hundredths read with the integer reader.
float ReadHundredths(TIniFileEx* Ini, const char* Name, int Default, float Min, float Max)
{
    // The stored integer is divided by 100 and then clamped, so a stored 91 gives 0.91 and a
    // stored 2000 for Damping is clamped to 0.99.
    return std::clamp(float(Ini->Read(Key(Name), Default)) / 100.0f, Min, Max);
}

void WriteHundredths(TIniFileEx* Ini, const char* Name, float Value)
{
    // Rounded to the nearest hundredth: 2.0 is written as 200, and 0.7 as 70.
    Ini->Write(Key(Name), double(std::lround(double(Value) * 100)));
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// On GCC for x86-64, FadeBytes is built twice, once for AVX2 and once generic, and the copy is
// chosen at load time by the CPU.
#define VELORA_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELORA_ROW_CLONES
#endif

// Taken apart by the sign of f - b so that it runs in 16-bit lanes.
VELORA_ROW_CLONES void FadeBytes(uchar* __restrict Frame, const uchar* __restrict Base, int Bytes, int Keep)
{
    const uint16_t keep = uint16_t(Keep);
    for (int i = 0; i < Bytes; ++i) {
        const uint8_t f = Frame[i], b = Base[i];
        // Keep times a byte difference is at most 255 * 255 = 65025, so it fits in 16 bits. With f
        // 200, b 100 and Keep 220: 22000 >> 8 = 85, giving 185.
        const uint16_t up = uint16_t(keep * uint16_t(f > b ? f - b : 0)) >> 8;
        // Below the background the step is symmetric: with f 50, b 100 and Keep 220, 11000 >> 8 =
        // 42, giving 58. The step never passes b.
        const uint16_t down = uint16_t(keep * uint16_t(b > f ? b - f : 0)) >> 8;
        Frame[i] = uchar(b + up - down);
    }
}

}  // namespace

/* ---- RGravitySettings */

void RGravitySettings::Reset()
{
    *this = RGravitySettings();
}

void RGravitySettings::Load(TIniFileEx* IniFile)
{
    Assert(IniFile != nullptr, QStringLiteral("RGravitySettings.Load: IniFile cannot be nil"));
    // Only the ParticleCount key decides; without it every field takes its default, even when the
    // other keys exist.
    if (!IniFile->ValueExists(Key("ParticleCount"))) {
        Reset();
        return;
    }
    ParticleCount = std::clamp(IniFile->Read(Key("ParticleCount"), 500), 50, 5000);
    GravityStrength = ReadHundredths(IniFile, "GravityStrength", 200, 0.1f, 10.0f);
    Damping = ReadHundredths(IniFile, "Damping", 91, 0.01f, 0.99f);
    Turbulence = ReadHundredths(IniFile, "Turbulence", 66, 0.0f, 3.0f);
    ParticleSize = std::clamp(IniFile->Read(Key("ParticleSize"), 2), 1, 10);
    TrailLength = std::clamp(IniFile->Read(Key("TrailLength"), 20), 0, 100);
    BounceElasticity = ReadHundredths(IniFile, "BounceElasticity", 70, 0.1f, 1.5f);
    // The clamp to 0..4 covers gcmRandom through gcmCycling, so a bad stored number still names a
    // valid mode.
    ColorMode = TGravityColorMode(std::clamp(IniFile->Read(Key("ColorMode"), int(gcmCycling)), 0, 4));
    TargetFPS = std::clamp(IniFile->Read(Key("TargetFPS"), 30), 15, 60);
    MouseRadius = std::clamp(IniFile->Read(Key("MouseRadius"), 0), 0, 2000);
    BackgroundMode = TGravityBkgMode(std::clamp(IniFile->Read(Key("BackgroundMode"), int(gbmBlack)), 0, 1));
}

void RGravitySettings::Save(TIniFileEx* IniFile) const
{
    Assert(IniFile != nullptr, QStringLiteral("RGravitySettings.Save: IniFile cannot be nil"));
    IniFile->Write(Key("ParticleCount"), ParticleCount);
    WriteHundredths(IniFile, "GravityStrength", GravityStrength);
    WriteHundredths(IniFile, "Damping", Damping);
    WriteHundredths(IniFile, "Turbulence", Turbulence);
    IniFile->Write(Key("ParticleSize"), ParticleSize);
    IniFile->Write(Key("TrailLength"), TrailLength);
    WriteHundredths(IniFile, "BounceElasticity", BounceElasticity);
    IniFile->Write(Key("ColorMode"), int(ColorMode));
    IniFile->Write(Key("TargetFPS"), TargetFPS);
    IniFile->Write(Key("MouseRadius"), MouseRadius);
    IniFile->Write(Key("BackgroundMode"), int(BackgroundMode));
}

/* ---- TPlgGravity */

TPlgGravity::TPlgGravity(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType), FFrameBMP(std::make_unique<TBitmap>(0, 0, pf32bit)),
      FBaseBMP(std::make_unique<TBitmap>(0, 0, pf32bit))
{
    Parameters.Reset();
    // The INI section is read only for a known monitor; otherwise the defaults from Reset stay.
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    // TargetFPS is at least 15 after Load or Reset, so the division is safe here: 30 gives a 33 ms
    // interval.
    FrameTimer->setInterval(1000 / Parameters.TargetFPS);
}

TPlgGravity::~TPlgGravity()
{
    // The QPointer reads null once the dialog has closed itself, and deleting null does nothing.
    delete FEditor.data();
    if (FrameTimer)
        Stop();
}

TfrmGravityEditor* TPlgGravity::Editor() const
{
    return FEditor.data();
}

void TPlgGravity::ShowEditorModal()
{
    // A second request brings the open dialog to the front instead of opening another one.
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmGravityEditor::ShowEditorModal(this);
}

void TPlgGravity::ApplyLiveSettings()
{
    // The guard keeps a TargetFPS of zero, set directly on Parameters, from dividing by zero.
    FrameTimer->setInterval(1000 / std::max(1, Parameters.TargetFPS));
}

void TPlgGravity::SaveParameters()
{
    if (IMonitorState* state = MonitorState())
        Parameters.Save(state->OpenIni().get());
}

void TPlgGravity::FadeRow(uchar* Frame, const uchar* Base, int Bytes, int Keep)
{
    // 256 is excluded here; TrailKeep can return 256, but FadeTrails returns before fading in that
    // case.
    Assert(Keep >= 0 && Keep < 256, QStringLiteral("TPlgGravity.FadeRow: Keep must be 0..255"));
    FadeBytes(Frame, Base, Bytes, Keep);
}

int TPlgGravity::TrailKeep(int TrailLength)
{
    // At 100 or more, pixels keep their value and trails never fade.
    if (TrailLength >= 100)
        return 256;
    // A Keep of 0 sends every lit pixel straight to the background in one frame.
    if (TrailLength <= 0)
        return 0;
    // For example, 1 gives 200 + nearbyint(0.545) = 201, 50 gives 200 + nearbyint(27.27) = 227,
    // and 99 gives 254.
    return 200 + int(std::nearbyint(TrailLength * 54.0 / 99.0));
}

void TPlgGravity::HsvToRgb(double H, double S, double V, uint8_t& R, uint8_t& G, uint8_t& B)
{
    // Only the fraction of the hue counts, so -0.25 turns into 0.75. A non-finite H gives NaN
    // here, and that is replaced with 0.
    double h = H - std::floor(H);
    if (!std::isfinite(h))
        h = 0;
    h *= 6;
    // The cap catches a fraction that rounds up to 1.0 (for example a tiny negative H), which
    // would otherwise give sector 6.
    const int sector = std::min(5, int(h));
    const double f = h - sector;
    const double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
    double r, g, b;
    switch (sector) {
    case 0: r = V; g = t; b = p; break;
    case 1: r = q; g = V; b = p; break;
    case 2: r = p; g = V; b = t; break;
    case 3: r = p; g = q; b = V; break;
    case 4: r = t; g = p; b = V; break;
    default: r = V; g = p; b = q; break;
    }
    auto ch = [](double v) { return uint8_t(std::clamp(std::nearbyint(v * 255), 0.0, 255.0)); };
    R = ch(r);
    G = ch(g);
    B = ch(b);
}

double TPlgGravity::FrameDt() const
{
    // FpsValue is the base class's measured rate; the cap means that at a measured 10 fps the step
    // is still 0.05 s, not 0.1 s.
    const double fps = FpsValue > 0 ? FpsValue : double(std::max(1, Parameters.TargetFPS));
    return std::min(0.05, 1.0 / fps);
}

void TPlgGravity::ParticleColor(TGravityParticle& P)
{
    switch (Parameters.ColorMode) {
    case gcmRandom:
        P.ColorR = uint8_t(128 + Rng.Random(128));
        P.ColorG = uint8_t(128 + Rng.Random(128));
        P.ColorB = uint8_t(128 + Rng.Random(128));
        break;
    case gcmWarm:
        P.ColorR = uint8_t(180 + Rng.Random(76));
        P.ColorG = uint8_t(80 + Rng.Random(120));
        P.ColorB = uint8_t(Rng.Random(80));
        break;
    case gcmCool:
        P.ColorR = uint8_t(Rng.Random(80));
        P.ColorG = uint8_t(80 + Rng.Random(120));
        P.ColorB = uint8_t(180 + Rng.Random(76));
        break;
    case gcmMono: {
        const uint8_t g = uint8_t(160 + Rng.Random(96));
        P.ColorR = P.ColorG = P.ColorB = g;
        break;
    }
    // Cycling particles are stored white; DrawParticles computes their real colour each frame.
    case gcmCycling: P.ColorR = P.ColorG = P.ColorB = 255; break;
    }
}

void TPlgGravity::InitParticles()
{
    // The count is clamped again here, because Parameters can be changed without Load.
    Particles.assign(size_t(std::clamp(Parameters.ParticleCount, 0, 5000)), TGravityParticle());
    for (TGravityParticle& p : Particles) {
        p.PosX = float(Rng.Real() * FWidth);
        p.PosY = float(Rng.Real() * FHeight);
        p.SpeedX = float((Rng.Real() - 0.5) * 2);
        p.SpeedY = float((Rng.Real() - 0.5) * 2);
        ParticleColor(p);
    }
}

void TPlgGravity::MoveParticle(TGravityParticle& P, QPointF Target, double Dt)
{
    const RGravitySettings& s = Parameters;
    const double dx = Target.x() - P.PosX, dy = Target.y() - P.PosY;
    // Adding 1 avoids dividing by zero at the target. The pull is GravityStrength * 100 / d, so
    // with strength 2 and a distance of 99, d is 100 and a is 2.
    const double d = std::sqrt(dx * dx + dy * dy) + 1;
    // A positive MouseRadius limits the pull to particles within that distance; 0 pulls every
    // particle.
    const double a = (s.MouseRadius > 0 && d > s.MouseRadius) ? 0.0 : double(s.GravityStrength) * 100 / d;
    P.SpeedX = float(P.SpeedX + dx / d * a * Dt);
    P.SpeedY = float(P.SpeedY + dy / d * a * Dt);
    if (s.Turbulence > 0) {
        P.SpeedX = float(P.SpeedX + (Rng.Real() - 0.5) * s.Turbulence * Dt * 60);
        P.SpeedY = float(P.SpeedY + (Rng.Real() - 0.5) * s.Turbulence * Dt * 60);
    }
    // Damping is given per 1/60 s, so at Dt = 1/30 the factor is 0.91^2 = 0.8281.
    const double f = std::pow(double(s.Damping), Dt * 60);
    P.SpeedX = float(P.SpeedX * f);
    P.SpeedY = float(P.SpeedY * f);
    // Speeds are in pixels per 1/60 s, hence the Dt * 60 scale.
    P.PosX = float(P.PosX + P.SpeedX * Dt * 60);
    P.PosY = float(P.PosY + P.SpeedY * Dt * 60);
    // A particle past an edge is put back on the edge pixel and its speed is reversed, scaled by
    // BounceElasticity; values above 1 add speed on each bounce.
    if (P.PosX < 0 || P.PosX >= FWidth) {
        P.PosX = P.PosX < 0 ? 0.0f : float(FWidth - 1);
        P.SpeedX = -P.SpeedX * s.BounceElasticity;
    }
    if (P.PosY < 0 || P.PosY >= FHeight) {
        P.PosY = P.PosY < 0 ? 0.0f : float(FHeight - 1);
        P.SpeedY = -P.SpeedY * s.BounceElasticity;
    }
}

void TPlgGravity::ResetLit(bool AllLit)
{
    const int w = FFrameBMP->Width(), h = FFrameBMP->Height();
    // Both tile counts round up: a width of 1920 gives 30 columns, and a height of 1080 gives 68
    // rows, the last one only half used.
    FTilesX = (w + kTileW - 1) / kTileW;
    FTilesY = (h + kTileH - 1) / kTileH;
    FChangedTiles.assign(size_t(FTilesX) * size_t(FTilesY), 1);
    // One 64-bit word per tile column in every pixel row, so one tile is 16 consecutive words, one
    // per row.
    FLitBits.assign(size_t(FTilesX) * size_t(h), 0);
    FLitCount.assign(size_t(FTilesX) * size_t(FTilesY), 0);
    FLitTotal = 0;
    if (AllLit)
        for (int y = 0; y < h; ++y)
            for (int tx = 0; tx < FTilesX; ++tx) {
                const int n = std::min(kTileW, w - tx * kTileW);
                // A narrower last column sets only its low n bits. The n == 64 case is separate
                // because shifting by 64 is undefined.
                FLitBits[size_t(y) * FTilesX + tx] = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
                FLitCount[size_t(y / kTileH) * FTilesX + tx] += uint32_t(n);
                FLitTotal += size_t(n);
            }
    // A background of one colour is read from one row kept in the cache.
    const QImage& base = FBaseBMP->Image();
    // A flat base is assumed only when the base matches the frame's size and every pixel equals
    // the first one.
    FFlatBase = !base.isNull() && base.width() == w && base.height() == h;
    const uint32_t first = FFlatBase ? reinterpret_cast<const uint32_t*>(base.constBits())[0] : 0;
    for (int y = 0; y < h && FFlatBase; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(base.constScanLine(y));
        FFlatBase = std::all_of(row, row + w, [&](uint32_t v) { return v == first; });
    }
    FFlatRow.assign(size_t(FFlatBase ? w : 0), first);
}

void TPlgGravity::Lit(int X, int Y, uint32_t Pixel)
{
    const size_t tile = size_t(Y / kTileH) * FTilesX + size_t(X / kTileW);
    FChangedTiles[tile] = 1;
    uint64_t& word = FLitBits[size_t(Y) * FTilesX + size_t(X / kTileW)];
    const uint64_t bit = uint64_t(1) << (X % kTileW);
    // The counts rise only when a bit is newly set, so drawing the same pixel twice does not count
    // it twice.
    if (!(word & bit)) {
        word |= bit;
        ++FLitCount[tile];
        ++FLitTotal;
    }
    if (FMirror)
        reinterpret_cast<uint32_t*>(FMirror->scanLine(Y))[X] = Pixel;
}

namespace {

// Rows ahead whose lit pixels' lines are fetched early.
constexpr int kPrefetchRows = 3;

// FadeRow's step for one pixel's four bytes, without branches.
inline uint32_t FadePixel(uint32_t F, uint32_t B, uint32_t Keep)
{
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const int32_t f = int32_t((F >> sh) & 0xFF), b = int32_t((B >> sh) & 0xFF);
        // The arithmetic shift makes s -1 for a negative d; (d ^ s) - s is then |d|.
        const int32_t d = f - b, s = d >> 31;  // s: -1 below the background, else 0
        // |d| scaled toward zero, the sign put back.
        const int32_t m = int32_t((Keep * uint32_t((d ^ s) - s)) >> 8);
        // Putting the sign back after truncating gives the same result as FadeBytes, so a pixel
        // moves toward the background and never past it.
        out |= uint32_t(b + ((m ^ s) - s)) << sh;
    }
    return out;
}

}  // namespace

void TPlgGravity::FadeTrails()
{
    const int keep = TrailKeep(Parameters.TrailLength);
    const int w = FFrameBMP->Width(), h = FFrameBMP->Height();
    // Nothing is done when there is no fade, when the frame is empty, when the sizes differ, or
    // when the lit arrays were not built for the current height.
    if (keep >= 256 || FFrameBMP->Empty() || FBaseBMP->Width() != w || FBaseBMP->Height() != h ||
        FLitBits.size() != size_t(FTilesX) * size_t(h))
        return;
    // Only the lit pixels (those that may differ from the background) are
    // faded, in memory order; one that reaches the background is no
    // longer lit.
    uchar* frame = FFrameBMP->Image().bits();
    const uchar* base = FBaseBMP->Image().constBits();
    const qsizetype fStride = FFrameBMP->Image().bytesPerLine(), bStride = FBaseBMP->Image().bytesPerLine();
    uchar* mirror = FMirror ? FMirror->bits() : nullptr;
    const qsizetype mStride = FMirror ? FMirror->bytesPerLine() : 0;
    std::vector<size_t>& gone = FGone;
    // One counter per tile row, so parallel ranges, which own separate rows, never write the same
    // slot.
    gone.assign(size_t(FTilesY), 0);
    // Many lit pixels (the start over the wallpaper) are shared out.
    Resample::ParallelRanges(FTilesY, FLitTotal > 100000 ? 4 : FTilesY, [&](int Begin, int End) {
        for (int ty = Begin; ty < End; ++ty) {
            const uint32_t* counts = FLitCount.data() + size_t(ty) * FTilesX;
            // A tile row with no lit pixels is skipped entirely.
            if (std::all_of(counts, counts + FTilesX, [](uint32_t n) { return n == 0; }))
                continue;
            // Every tile that still holds lit pixels is flagged, because the fade will change it.
            for (int tx = 0; tx < FTilesX; ++tx)
                if (counts[tx])
                    FChangedTiles[size_t(ty) * FTilesX + tx] = 1;
            for (int y = ty * kTileH; y < std::min(h, (ty + 1) * kTileH); ++y) {
                // The lit pixels are few and far apart: ask for the lines of
                // a few rows ahead before they are needed.
                if (const int ahead = y + kPrefetchRows; ahead < h) {
                    const uint64_t* next = FLitBits.data() + size_t(ahead) * FTilesX;
                    for (int tx = 0; tx < FTilesX; ++tx)
                        for (uint64_t bits = next[tx]; bits; bits &= ~(uint64_t(0xFFFF) << (__builtin_ctzll(bits) & ~15))) {
                            const int x = tx * kTileW + (__builtin_ctzll(bits) & ~15);
                            __builtin_prefetch(frame + fStride * ahead + x * 4, 1);
                            if (mirror)
                                __builtin_prefetch(mirror + mStride * ahead + x * 4, 1);
                        }
                }
                auto* f = reinterpret_cast<uint32_t*>(frame + fStride * y);
                // With a flat base, every row reads the same cached row.
                const auto* b = FFlatBase ? FFlatRow.data() : reinterpret_cast<const uint32_t*>(base + bStride * y);
                auto* m = mirror ? reinterpret_cast<uint32_t*>(mirror + mStride * y) : nullptr;
                uint64_t* words = FLitBits.data() + size_t(y) * FTilesX;
                for (int tx = 0; tx < FTilesX; ++tx) {
                    uint64_t word = words[tx], done = 0;
                    // No branch on the pixels: the loads of the next ones
                    // go out while this one's are still on the way.
                    for (uint64_t bits = word; bits; bits &= bits - 1) {
                        const int bit = __builtin_ctzll(bits), x = tx * kTileW + bit;
                        const uint32_t v = FadePixel(f[x], b[x], uint32_t(keep));
                        f[x] = v;
                        if (m)
                            m[x] = v;
                        // A pixel that now equals the background is noted, but its bit is cleared
                        // only after the loop, so the bits being walked stay unchanged.
                        done |= uint64_t(v == b[x]) << bit;
                    }
                    if (done) {
                        words[tx] = word & ~done;
                        const int n = __builtin_popcountll(done);
                        FLitCount[size_t(ty) * FTilesX + tx] -= uint32_t(n);
                        // Only this range's tile row is touched, so counts and gone need no
                        // locking.
                        gone[size_t(ty)] += size_t(n);
                    }
                }
            }
        }
    });
    // The total is reduced only after the parallel work, so it is never written from two threads
    // at once.
    for (const size_t g : gone) FLitTotal -= g;
}

void TPlgGravity::DrawParticles()
{
    // The hue moves a little each frame, and i / count spreads the particles across the whole hue
    // circle.
    if (Parameters.ColorMode == gcmCycling)
        FCycleHue += 0.001f;
    const int size = std::max(1, Parameters.ParticleSize);
    QImage& img = FFrameBMP->Image();
    const int w = img.width(), h = img.height();
    const size_t count = Particles.size();
    for (size_t i = 0; i < count; ++i) {
        const TGravityParticle& p = Particles[i];
        uint8_t r = p.ColorR, g = p.ColorG, b = p.ColorB;
        if (Parameters.ColorMode == gcmCycling)
            HsvToRgb(double(FCycleHue) + double(i) / double(count), 0.8, 1.0, r, g, b);
        const double fx = std::nearbyint(double(p.PosX)), fy = std::nearbyint(double(p.PosY));
        // A particle whose position became infinite or NaN is not drawn; clamping to ±1e6 keeps
        // the int conversion from overflowing.
        if (!std::isfinite(fx) || !std::isfinite(fy))
            continue;
        const int x0 = int(std::clamp(fx, -1e6, 1e6)), y0 = int(std::clamp(fy, -1e6, 1e6));
        // The size x size square is clipped to the frame; a particle entirely off the frame gives
        // an empty range.
        const int xa = std::max(0, x0), xb = std::min(w, x0 + size);
        const int ya = std::max(0, y0), yb = std::min(h, y0 + size);
        for (int y = ya; y < yb; ++y) {
            uchar* row = img.scanLine(y);
            for (int x = xa; x < xb; ++x) {
                // Bytes 0..2 of a 32-bit pixel hold blue, green and red, and the alpha byte is
                // left as it is.
                row[x * 4] = b;
                row[x * 4 + 1] = g;
                row[x * 4 + 2] = r;
                // Called after the bytes are written, so the mirror gets the pixel's final value.
                Lit(x, y, reinterpret_cast<const uint32_t*>(row)[x]);
            }
        }
    }
}

bool TPlgGravity::Start()
{
    TBitmap* vp = ViewportBMP();
    Assert(vp != nullptr, QStringLiteral("No destination image!"));
    Stop();
    FWidth = ViewPortRect().width();
    FHeight = ViewPortRect().height();
    FFrameBMP->SetSize(FWidth, FHeight);
    // The fill value is opaque black.
    FFrameBMP->Image().fill(0xFF000000u);
    FBaseBMP->SetSize(FWidth, FHeight);
    if (Parameters.BackgroundMode == gbmWallpaper && !vp->Empty() && FWidth > 0 && FHeight > 0) {
        QImage src = vp->Image().convertToFormat(QImage::Format_ARGB32);
        // The wallpaper base is the current viewport image, resampled to the frame's size.
        FBaseBMP->Image() = Resample::ResampleImage(src, FWidth, FHeight).convertToFormat(QImage::Format_ARGB32);
    } else {
        FBaseBMP->Image().fill(0xFF000000u);
    }
    FTarget = QPointF(FWidth / 2.0, FHeight / 2.0);
    // Black on black: nothing to fade until the particles draw.
    ResetLit(FBaseBMP->Image() != FFrameBMP->Image());
    // The first frame is always copied whole.
    FWholeFrame = true;
    InitParticles();
    FrameTimer->setInterval(1000 / std::max(1, Parameters.TargetFPS));
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return TPluginBaseAnim::Start();
}

void TPlgGravity::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated() || FFrameBMP->Empty())
        return;
    form->ReassertZOrder();
    UpdateFps();
    ++FrameCount;
    const QRect area(ViewPortRect().topLeft(), FFrameBMP->Image().size());
    // The whole frame is copied on the first frame, while the FPS label is shown, on the frame
    // after it was hidden (to erase it), or when something drew over the area since the last mark.
    const bool whole = FWholeFrame || ShowFPS || FFpsShown || form->DrawnOver(FDrawMark, area);
    // What changes goes into the window's picture as it is written; the
    // window then shows the tiles that changed.
    QImage view = whole ? QImage() : form->View(area);
    FMirror = view.isNull() ? nullptr : &view;
    // The guard clears FMirror on every exit, so it never points at the local view after this
    // call.
    struct TForget {
        QImage*& Mirror;
        ~TForget() { Mirror = nullptr; }
    } forget{FMirror};
    FadeTrails();
    QPoint at;
    // The pointer is turned into viewport coordinates; if it cannot be read at once, the last
    // target stays.
    if (Pointer().CursorPosNoWait(at))
        FTarget = QPointF(at.x() - ViewPortRect().left(), at.y() - ViewPortRect().top());
    const double dt = FrameDt();
    for (TGravityParticle& p : Particles)
        MoveParticle(p, FTarget, dt);
    DrawParticles();
    // Cleared before DrawFps, so the label is not mirrored; frames with the label are copied whole
    // anyway.
    FMirror = nullptr;
    DrawFps(FFrameBMP->Canvas());
    if (view.isNull()) {
        form->Draw(area.left(), area.top(), *FFrameBMP);
    } else {
        // The flagged tiles become rectangles, which are moved from frame coordinates to window
        // coordinates before invalidation.
        FlaggedTileRects(FChangedTiles, FTilesX, FTilesY, kTileW, kTileH, FFrameBMP->Width(), FFrameBMP->Height(),
                         FChanged);
        for (QRect& r : FChanged) r.translate(area.topLeft());
        form->Invalidate(FChanged);
    }
    // The flags are cleared for the next frame, which flags only what it changes.
    std::fill(FChangedTiles.begin(), FChangedTiles.end(), uint8_t(0));
    // The mark is kept for the next frame's DrawnOver check.
    FDrawMark = form->DrawMark();
    FWholeFrame = false;
    FFpsShown = ShowFPS;
}
