// The ten shader effects without a monitor: the GPU path (OpenGL ES; Mesa's
// llvmpipe without a graphics card) against the C++ path forced by
// VELORA_SHADER_CPU, and each effect's maths against what it is meant to
// draw, on both paths.
#include "Animations/Shaders/PluginShaderAurora.h"
#include "Animations/Shaders/PluginShaderFire.h"
#include "Animations/Shaders/PluginShaderKaleidoscope.h"
#include "Animations/Shaders/PluginShaderMetaballs.h"
#include "Animations/Shaders/PluginShaderNeonFlower.h"
#include "Animations/Shaders/PluginShaderPlasma.h"
#include "Animations/Shaders/PluginShaderStarfield.h"
#include "Animations/Shaders/PluginShaderTunnel.h"
#include "Animations/Shaders/PluginShaderWaterRipples.h"
#include "Animations/Shaders/PluginShaderWavescape.h"
#include "Animations/Shaders/FormShaderEditor.h"
#include "Animations/Shaders/ShaderRows.h"
#include "Platform/Bitmap.h"
#include "support/EnvGuard.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979;

struct TFixedClock {
    uint64_t Ms = 5000000;
    std::function<uint64_t()> Fn() { return [this] { return Ms; }; }
};

// An OpenGL ES 3.0 context can be made here (whatever VELORA_SHADER_CPU says).
bool GpuHere()
{
    static const bool here = [] {
        EnvGuard env;
        env.Set("VELORA_SHADER_CPU", "0");
        return VmSkiaInit();
    }();
    return here;
}

// An effect's animator with the plug-in's values applied, on the path the
// system offers (Gpu: the GPU, or the C++ fallback on a machine without an
// ES 3.0 context) or on the C++ path forced by VELORA_SHADER_CPU.
template <class TPlg, class TAnim>
std::unique_ptr<TAnim> MakeOn(bool Gpu, std::vector<float> Values = {})
{
    EnvGuard env;
    if (Gpu) env.Set("VELORA_SHADER_CPU", "0");
    else env.Set("VELORA_SHADER_CPU", "1");
    if (Values.empty())
        for (const auto& d : TPlg::ParamTable()) Values.push_back(d.Default);
    auto a = std::make_unique<TAnim>();
    TPlg::ApplyParams(Values, *a);
    a->Speed = Values[0];
    a->RenderScale = 1.0f;
    QString err;
    EXPECT_TRUE(a->CompileShader(err)) << TPlg::ClassName().toStdString() << ": " << err.toStdString();
    EXPECT_EQ(a->GpuAvailable(), Gpu && GpuHere());
    return a;
}

// Default values of a table, with some replaced.
template <class TPlg> std::vector<float> Values(std::initializer_list<std::pair<int, float>> Set)
{
    std::vector<float> v;
    for (const auto& d : TPlg::ParamTable()) v.push_back(d.Default);
    for (const auto& [i, x] : Set) v[size_t(i)] = x;
    return v;
}

QImage Render(TVmAnimShaderBase& A, int W, int H)
{
    A.Resize(W, H);
    TBitmap* b = A.RenderFrame();
    return b ? b->Image().copy() : QImage();
}

// Pixel channel in 0..1 (r, g, b).
double Chan(const QImage& Img, int X, int Y, int C)
{
    const QRgb p = Img.pixel(X, Y);
    return (C == 0 ? qRed(p) : C == 1 ? qGreen(p) : qBlue(p)) / 255.0;
}

// ---------------------------------------------------------------- agreement

struct TAgreeRow {
    const char* Name;
    // Both animators (GPU, C++), made with the plug-in's defaults.
    std::function<std::pair<std::unique_ptr<TVmAnimShaderBase>, std::unique_ptr<TVmAnimShaderBase>>()> Make;
    std::function<void(TVmAnimShaderBase&, float, float)> SetMouse;
    double MinShare;  // share of pixels within 2 levels per channel
    const char* Why;  // reason for a bound below 99.9 %
};

template <class TPlg, class TAnim> TAgreeRow Row(double MinShare = 0.999, const char* Why = "")
{
    TAgreeRow r;
    r.Name = nullptr;
    r.Make = [] {
        std::unique_ptr<TVmAnimShaderBase> g = MakeOn<TPlg, TAnim>(true);
        std::unique_ptr<TVmAnimShaderBase> c = MakeOn<TPlg, TAnim>(false);
        return std::make_pair(std::move(g), std::move(c));
    };
    r.SetMouse = [](TVmAnimShaderBase& A, float X, float Y) {
        if constexpr (requires(TAnim a) { a.MouseX; }) {
            static_cast<TAnim&>(A).MouseX = X;
            static_cast<TAnim&>(A).MouseY = Y;
        }
    };
    r.MinShare = MinShare;
    r.Why = Why;
    return r;
}

std::vector<std::pair<std::string, TAgreeRow>> AgreeRows()
{
    return {
        {"Starfield", Row<TPlgShaderStarfield, TVmAnimStarfield>()},
        {"Plasma", Row<TPlgShaderPlasma, TVmAnimPlasma>()},
        {"Fire", Row<TPlgShaderFire, TVmAnimFire>()},
        // A block's hash one rounding apart crosses the 0.998 star
        // threshold: at 64 x 36 one 2 x 2 block of 576 is 0.35 %.
        {"Aurora", Row<TPlgShaderAurora, TVmAnimAurora>(0.995, "star threshold")},
        {"Water Ripples", Row<TPlgShaderWaterRipples, TVmAnimWaterRipples>()},
        {"Metaballs", Row<TPlgShaderMetaballs, TVmAnimMetaballs>()},
        {"Wavescape", Row<TPlgShaderWavescape, TVmAnimWavescape>()},
        {"Tunnel", Row<TPlgShaderTunnel, TVmAnimTunnel>()},
        {"Kaleidoscope", Row<TPlgShaderKaleidoscope, TVmAnimKaleidoscope>()},
        {"Neon Flower", Row<TPlgShaderNeonFlower, TVmAnimNeonFlower>()},
    };
}

// The C++ path's rows built for AVX2 and FMA (where the processor has them)
// draw what the baseline rows draw: fused multiply-adds round once, so a
// channel may differ by a level where a value sits on a rounding edge (the
// noise of Fire and Aurora has many).
TEST(ShaderRows, AvxAndBaselineRowsDrawTheSame)
{
    const int W = 160, H = 90;
    for (const auto& [name, row] : AgreeRows()) {
        auto pair = row.Make();
        TVmAnimShaderBase& a = *pair.second;  // the C++ path
        row.SetMouse(a, 40.0f, 30.0f);
        TFixedClock clock;
        a.SetClock(clock.Fn());
        const QImage fast = Render(a, W, H);
        ShaderRows::ForceBaseline = true;
        const QImage base = Render(a, W, H);
        ShaderRows::ForceBaseline = false;
        ASSERT_EQ(fast.size(), QSize(W, H)) << name;
        ASSERT_EQ(base.size(), QSize(W, H)) << name;
        int off = 0, far = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(std::lround(255 * (Chan(fast, x, y, c) - Chan(base, x, y, c)))));
                    off += d > 0;
                    far += d > 2;
                }
        // As the GPU against the C++ path: a hash one rounding apart crosses
        // Aurora's star threshold.
        EXPECT_LE(far, W * H * 3 * (1 - row.MinShare)) << name << " " << row.Why;
        EXPECT_LE(off, W * H * 3 / 20) << name;
        if (!ShaderRows::HasAvx2()) {
            EXPECT_EQ(off, 0) << name << ": the same rows without AVX2";
        }
    }
}

class ShaderAgreement : public ::testing::TestWithParam<int> {};

// Without an ES 3.0 context the system's path is the C++ fallback: it must
// draw what the forced C++ path draws (each effect's maths is held against
// its formula by the oracles below, on both paths).
TEST_P(ShaderAgreement, GpuAndCppPathsAgree)
{
    const auto rows = AgreeRows();
    const auto& [name, row] = rows[size_t(GetParam())];
    auto [gpu, cpu] = row.Make();
    ASSERT_TRUE(gpu && cpu);
    TFixedClock clock;
    gpu->SetClock(clock.Fn());
    cpu->SetClock(clock.Fn());
    int largest = 0;
    double sum = 0, pixels = 0;
    struct TSize { int W, H; };
    for (TSize s : {TSize{64, 36}, TSize{640, 360}})
        for (uint64_t ms : {0ull, 1250ull, 100000ull, 3600000ull})
            for (int cursor = 0; cursor < 2; ++cursor) {
                // The viewport's centre, and off to the lower left.
                const float mx = cursor ? s.W * 0.2f : s.W * 0.5f;
                const float my = cursor ? s.H * 0.75f : s.H * 0.5f;
                row.SetMouse(*gpu, mx, my);
                row.SetMouse(*cpu, mx, my);
                gpu->ResetTime();
                cpu->ResetTime();
                clock.Ms += ms;
                const QImage g = Render(*gpu, s.W, s.H);
                const QImage c = Render(*cpu, s.W, s.H);
                clock.Ms -= ms;
                ASSERT_EQ(g.size(), QSize(s.W, s.H)) << name;
                ASSERT_EQ(c.size(), g.size()) << name;
                ASSERT_EQ(gpu->GpuAvailable(), GpuHere()) << name;
                qint64 off = 0;
                bool varied = false;
                for (int y = 0; y < s.H; ++y) {
                    const uint8_t* a = g.constScanLine(y);
                    const uint8_t* b = c.constScanLine(y);
                    for (int x = 0; x < s.W; ++x) {
                        int d = 0;
                        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[x * 4 + k]) - int(b[x * 4 + k])));
                        largest = std::max(largest, d);
                        sum += d;
                        off += d > 2;
                        varied |= std::memcmp(b + x * 4, c.constScanLine(0), 3) != 0;
                    }
                }
                pixels += double(s.W) * s.H;
                const double within = 1.0 - double(off) / (double(s.W) * s.H);
                EXPECT_GE(within, row.MinShare) << name << " " << s.W << "x" << s.H << " at " << ms << " ms, cursor "
                                                << cursor << (*row.Why ? " (" : "") << row.Why
                                                << (*row.Why ? ")" : "");
                EXPECT_TRUE(varied) << name << " draws one flat colour at " << s.W << "x" << s.H << ", " << ms
                                    << " ms";
            }
    std::printf("%-14s %s: largest difference %d levels, mean %.3f\n", name.c_str(),
                GpuHere() ? "GPU vs C++" : "C++ fallback vs C++", largest, sum / pixels);
}

INSTANTIATE_TEST_SUITE_P(TenEffects, ShaderAgreement, ::testing::Range(0, 10), [](const auto& Info) {
    std::string n = AgreeRows()[size_t(Info.param)].first;
    std::erase(n, ' ');
    return n;
});

// ------------------------------------------------------------------ oracles

// Both paths: the C++ one forced, and the system's (the GPU where a context
// can be made, else the C++ fallback).
class ShaderOracle : public ::testing::TestWithParam<bool> {
protected:
    bool Gpu() const { return GetParam(); }
    TFixedClock Clock;
};

TEST_P(ShaderOracle, PlasmaWithComplexityThreeIsTheThreeLayerSumOverNine)
{
    auto a = MakeOn<TPlgShaderPlasma, TVmAnimPlasma>(Gpu(), Values<TPlgShaderPlasma>({{3, 3.0f}, {4, 0.5f}}));
    a->SetClock(Clock.Fn());
    Clock.Ms += 1250;
    const int W = 64, H = 36;
    const QImage img = Render(*a, W, H);
    ASSERT_EQ(img.size(), QSize(W, H));
    int off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double t = 1.25;
            double cx = (x + 0.5) / W * 5 - 2.5, cy = (y + 0.5) / H * 5 - 2.5, v = 0;
            for (int i = 0; i < 3; ++i) {
                const double s = std::sin(t + 0.5 * i), co = std::cos(0.7 * t + 0.3 * i);
                v += std::sin(cx * (1 + s) + t) + std::cos(cy * (1 + co) + 0.8 * t) + std::sin(cx * cy + 0.5 * t);
                cx = 1.1 * cx + 0.3 * s;
                cy = 1.1 * cy + 0.3 * co;
            }
            v /= 9;
            const double want[3] = {std::sin(kPi * v + 0.5) * 0.5 + 0.5, std::sin(kPi * v + 0.5 + 2.094) * 0.5 + 0.5,
                                    std::sin(kPi * v + 0.5 + 4.189) * 0.5 + 0.5};
            for (int c = 0; c < 3; ++c) off += std::abs(Chan(img, x, y, c) - want[c]) > 2.5 / 255;
        }
    EXPECT_EQ(off, 0);
    // Four layers would differ.
    auto b = MakeOn<TPlgShaderPlasma, TVmAnimPlasma>(Gpu(), Values<TPlgShaderPlasma>({{3, 4.0f}, {4, 0.5f}}));
    b->SetClock(Clock.Fn());
    EXPECT_NE(Render(*b, W, H), img);
}

TEST_P(ShaderOracle, KaleidoscopeWithThreeSegmentsRepeatsUnderA120DegreeTurn)
{
    const int W = 160, H = 90;
    // Cursor at the centre, t = 0: no turn.
    auto a = MakeOn<TPlgShaderKaleidoscope, TVmAnimKaleidoscope>(Gpu(), Values<TPlgShaderKaleidoscope>({{3, 3.0f}}));
    a->SetClock(Clock.Fn());
    a->MouseX = W / 2.0f;
    a->MouseY = H / 2.0f;
    const QImage img = Render(*a, W, H);
    ASSERT_EQ(img.size(), QSize(W, H));
    struct TTurn { double Deg; bool Same; };
    for (TTurn turn : {TTurn{120, true}, TTurn{240, true}, TTurn{90, false}}) {
        int off = 0, n = 0;
        const double c = std::cos(turn.Deg * kPi / 180), s = std::sin(turn.Deg * kPi / 180);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double dx = x + 0.5 - W / 2.0, dy = y + 0.5 - H / 2.0;
                const ShaderMath::TVec3 v = a->Shade(float(W / 2.0 + dx * c - dy * s), float(H / 2.0 + dx * s + dy * c));
                const double want[3] = {v.x, v.y, v.z};
                for (int k = 0; k < 3; ++k) off += std::abs(Chan(img, x, y, k) - std::clamp(want[k], 0.0, 1.0)) > 2.5 / 255;
                n += 3;
            }
        if (turn.Same) EXPECT_LE(off, n / 1000) << turn.Deg << " degrees";
        else EXPECT_GT(off, n / 4) << turn.Deg << " degrees is no symmetry of three wedges";
    }
    EXPECT_EQ(TfrmShaderEditor::FormatValue(TPlgShaderKaleidoscope::ParamTable()[3], 3.0f), QStringLiteral("3"));
}

TEST_P(ShaderOracle, WaterRipplesWithDampingOneKeepsTheAmplitudeAtEveryDistance)
{
    const int W = 320, H = 180;
    const float amp = 0.05f, freq = 15.0f;
    struct TCase { float Damping; bool Undamped; };
    for (TCase k : {TCase{1.0f, true}, TCase{0.8f, false}}) {
        auto a = MakeOn<TPlgShaderWaterRipples, TVmAnimWaterRipples>(
            Gpu(), Values<TPlgShaderWaterRipples>({{3, freq}, {4, amp}, {5, k.Damping}}));
        a->SetClock(Clock.Fn());
        a->MouseX = 0;
        a->MouseY = 0;
        Clock.Ms += 2500;
        const QImage img = Render(*a, W, H);
        Clock.Ms -= 2500;
        ASSERT_EQ(img.size(), QSize(W, H));
        // The rings without decay: a sine of full amplitude at any distance.
        const double t = 2.5, aspect = double(W) / H;
        int off = 0;
        double farUndamped = 0, farDrawn = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double px = (x + 0.5) / W * aspect, py = (y + 0.5) / H;
                double wave = 0;
                for (int i = 0; i < 5; ++i) {
                    const double cx = (0.5 + 0.3 * std::cos(0.5 * t + 1.2566 * i)) * aspect;
                    const double cy = 0.5 + 0.3 * std::sin(0.7 * t + 1.5708 * i);
                    wave += std::sin(std::hypot(px - cx, py - cy) * freq - 3 * t + i) * amp;
                }
                const double dm = std::hypot(px, py);
                wave += std::sin(dm * freq * 1.5 - 4 * t) * amp * 1.5;
                const double drawn = a->Wave(x + 0.5f, y + 0.5f);
                if (dm > 1.2) {
                    farUndamped += wave * wave;
                    farDrawn += drawn * drawn;
                }
                double want[3];
                const double pa[3] = {0.05, 0.1, 0.15}, pb[3] = {0.3, 0.4, 0.5}, pd[3] = {0.0, 0.1, 0.2},
                             tint[3] = {0.8, 0.9, 1.0};
                for (int c = 0; c < 3; ++c)
                    want[c] = std::clamp(pa[c] + pb[c] * std::cos(6.28318 * (3 * wave + 0.1 * t + pd[c])) +
                                             wave * tint[c] * 2,
                                         0.0, 1.0);
                for (int c = 0; c < 3; ++c) off += std::abs(Chan(img, x, y, c) - want[c]) > 2.5 / 255;
            }
        if (k.Undamped) {
            EXPECT_LE(off, W * H * 3 / 1000) << "damping " << k.Damping;
            EXPECT_NEAR(farDrawn / farUndamped, 1.0, 1e-3) << "damping " << k.Damping;
        } else {
            EXPECT_GT(off, W * H / 10) << "damping " << k.Damping;
            EXPECT_LT(farDrawn / farUndamped, 0.5) << "damping " << k.Damping << " decays";
        }
    }
}

TEST_P(ShaderOracle, FireIsBrightestAtTheBottomBlueWhenCoolRedOrangeWhenWarm)
{
    const int W = 320, H = 180;
    struct TCase { float Temp; const char* What; };
    for (TCase k : {TCase{0.0f, "cool"}, TCase{1.0f, "warm"}}) {
        auto a = MakeOn<TPlgShaderFire, TVmAnimFire>(Gpu(), Values<TPlgShaderFire>({{5, k.Temp}}));
        a->SetClock(Clock.Fn());
        Clock.Ms += 7300;
        const QImage img = Render(*a, W, H);
        Clock.Ms -= 7300;
        ASSERT_EQ(img.size(), QSize(W, H));
        // Mean of each channel over the bottom and the top tenth.
        double bottom[3] = {}, top[3] = {};
        for (int y = 0; y < H / 10; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    top[c] += Chan(img, x, y, c);
                    bottom[c] += Chan(img, x, H - 1 - y, c);
                }
        const double n = double(W) * (H / 10);
        for (double& v : bottom) v /= n;
        for (double& v : top) v /= n;
        EXPECT_GT(bottom[0] + bottom[1] + bottom[2], 0.5) << k.What << ": flames at the bottom";
        EXPECT_LT(4 * (top[0] + top[1] + top[2]), bottom[0] + bottom[1] + bottom[2]) << k.What << ": dark at the top";
        if (k.Temp == 0.0f) {
            EXPECT_GT(bottom[2], bottom[1]) << "blue";
            EXPECT_GT(bottom[1], bottom[0]) << "blue";
        } else {
            EXPECT_GT(bottom[0], bottom[1]) << "red-orange";
            EXPECT_GT(bottom[1], bottom[2]) << "red-orange";
        }
    }
}

// The tunnel's centre in pixels: where the colour comes nearest its violet
// (0.1, 0.05, 0.15), refined by the centroid of the near-violet pixels
// around it (the fog fades to violet over a few pixels).
QPointF TunnelCentre(const QImage& Img)
{
    const auto dist = [&Img](int X, int Y) {
        return std::abs(Chan(Img, X, Y, 0) - 0.1) + std::abs(Chan(Img, X, Y, 1) - 0.05) +
               std::abs(Chan(Img, X, Y, 2) - 0.15);
    };
    QPoint best;
    double bestD = 1e9;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if (const double d = dist(x, y); d < bestD) {
                bestD = d;
                best = QPoint(x, y);
            }
    double sx = 0, sy = 0, sw = 0;
    for (int y = std::max(0, best.y() - 8); y <= std::min(Img.height() - 1, best.y() + 8); ++y)
        for (int x = std::max(0, best.x() - 8); x <= std::min(Img.width() - 1, best.x() + 8); ++x) {
            const double w = std::max(0.0, 0.1 - dist(x, y));
            sx += w * (x + 0.5);
            sy += w * (y + 0.5);
            sw += w;
        }
    return QPointF(sx / sw, sy / sw);
}

TEST_P(ShaderOracle, TunnelCentreMovesAgainstTheCursorByPointThree)
{
    const int W = 640, H = 360;
    auto a = MakeOn<TPlgShaderTunnel, TVmAnimTunnel>(Gpu());
    a->SetClock(Clock.Fn());
    a->MouseX = W / 2.0f;
    a->MouseY = H / 2.0f;
    const QPointF centred = TunnelCentre(Render(*a, W, H));
    // At t = 0 the bend is (0, 0.08) of the height: the centre sits above the middle.
    EXPECT_NEAR(centred.x(), W / 2.0, 1.5);
    EXPECT_NEAR(centred.y(), H / 2.0 - 0.08 * H, 1.5);
    struct TOffset { float Dx, Dy; };
    for (TOffset o : {TOffset{200, -100}, TOffset{-300, 150}}) {
        a->MouseX = W / 2.0f + o.Dx;
        a->MouseY = H / 2.0f + o.Dy;
        const QPointF moved = TunnelCentre(Render(*a, W, H));
        EXPECT_NEAR(moved.x() - centred.x(), -0.3 * o.Dx, 1.5) << o.Dx << "," << o.Dy;
        EXPECT_NEAR(moved.y() - centred.y(), -0.3 * o.Dy, 1.5) << o.Dx << "," << o.Dy;
    }
}

// Left of the centre the angle jumps by a whole turn: the picture goes on
// across that line as it does across the line to the right (a term that
// does not come round there draws a seam, a tear in every picture).
TEST_P(ShaderOracle, TheTunnelHasNoSeamLeftOfItsCentre)
{
    const int W = 640, H = 360;
    auto a = MakeOn<TPlgShaderTunnel, TVmAnimTunnel>(Gpu());
    a->SetClock(Clock.Fn());
    a->MouseX = W / 2.0f;
    a->MouseY = H / 2.0f;
    for (int step = 0; step < 4; ++step) {
        Clock.Ms += 700;
        const QImage img = Render(*a, W, H);
        const QPointF c = TunnelCentre(img);
        const int cy = qRound(c.y() - 0.5), cx = qRound(c.x());
        ASSERT_TRUE(cy >= 2 && cy + 2 < H && cx > 100 && cx < W - 100) << c.x() << "," << c.y();
        // Mean change across the line through the centre, two rows apart.
        const auto across = [&](int X0, int X1) {
            double sum = 0;
            for (int x = X0; x < X1; ++x)
                for (int ch = 0; ch < 3; ++ch) sum += std::abs(Chan(img, x, cy - 1, ch) - Chan(img, x, cy + 1, ch));
            return sum / (X1 - X0);
        };
        const double left = across(10, cx - 40), right = across(cx + 40, W - 10);
        EXPECT_LT(left, 2.0 * right + 0.02) << "at " << Clock.Ms << " ms: left " << left << ", right " << right;
    }
}

TEST_P(ShaderOracle, AuroraLightsAboutOneBlockInFiveHundred)
{
    const int W = 1280, H = 720;
    auto a = MakeOn<TPlgShaderAurora, TVmAnimAurora>(Gpu());
    a->SetClock(Clock.Fn());
    Clock.Ms += 600;
    const QImage img = Render(*a, W, H);
    ASSERT_EQ(img.size(), QSize(W, H));
    // The top tenth is sky without curtains: a block is lit or plain sky.
    int lit = 0, blocks = 0;
    for (int by = 0; by < H / 20; ++by)
        for (int bx = 0; bx < W / 2; ++bx) {
            ++blocks;
            lit += qGreen(img.pixel(bx * 2, by * 2)) > 6;
        }
    const double share = double(lit) / blocks;
    EXPECT_GT(share, 0.0010) << lit << " of " << blocks;
    EXPECT_LT(share, 0.0030) << lit << " of " << blocks;
    // The threshold itself over a 1920 x 1080 screen of blocks.
    int stars = 0;
    for (int by = 0; by < 540; ++by)
        for (int bx = 0; bx < 960; ++bx) stars += ShaderMath::Hash({float(bx), float(by)}) >= 0.998f;
    EXPECT_NEAR(stars / (960.0 * 540.0), 0.002, 0.0003);
}

TEST_P(ShaderOracle, MetaballsAnimatorOnItsOwnRendersFullSizeWithSixBlobs)
{
    TVmAnimMetaballs own;
    EXPECT_FLOAT_EQ(own.RenderScale, 1.0f);
    EXPECT_FLOAT_EQ(own.Speed, 1.0f);
    EXPECT_FLOAT_EQ(own.BlobCount, 6.0f);
    ASSERT_EQ(own.ParamValues.size(), 7u);
    EXPECT_EQ(own.GetParamDefs()[3].Name, QStringLiteral("Blob Count"));
    // Edited without a plug-in: entries 3 to 6 reach the fields.
    own.ParamValues[3] = 9;
    own.ParamValues[6] = 1.5f;
    own.SyncFromParams();
    EXPECT_FLOAT_EQ(own.BlobCount, 9.0f);
    EXPECT_FLOAT_EQ(own.ColorShift, 1.5f);

    auto a = MakeOn<TPlgShaderMetaballs, TVmAnimMetaballs>(Gpu());
    a->SetClock(Clock.Fn());
    const QImage six = Render(*a, 96, 54);
    EXPECT_EQ(a->RenderW(), 96);
    EXPECT_EQ(a->RenderH(), 54);
    // The loop stops at ten whatever the uniform holds.
    a->BlobCount = 10;
    const QImage ten = Render(*a, 96, 54);
    a->BlobCount = 40;
    EXPECT_EQ(Render(*a, 96, 54), ten);
    EXPECT_NE(ten, six);
}

TEST_P(ShaderOracle, OneByOneRenderIsDefinedAtTheOrigin)
{
    // atan2(0, 0) at the only pixel's centre: both paths give 0.
    const auto check = [this](auto& A) {
        A.SetClock(Clock.Fn());
        const QImage img = Render(A, 1, 1);
        ASSERT_EQ(img.size(), QSize(1, 1));
        const ShaderMath::TVec3 v = A.Shade(0.5f, 0.5f);
        const double want[3] = {v.x, v.y, v.z};
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isfinite(want[c]));
            EXPECT_NEAR(Chan(img, 0, 0, c), std::clamp(want[c], 0.0, 1.0), 1.0 / 255) << c;
        }
    };
    check(*MakeOn<TPlgShaderKaleidoscope, TVmAnimKaleidoscope>(Gpu()));
    check(*MakeOn<TPlgShaderNeonFlower, TVmAnimNeonFlower>(Gpu()));
    check(*MakeOn<TPlgShaderTunnel, TVmAnimTunnel>(Gpu()));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ShaderOracle, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Gpu" : "Cpp"; });

}  // namespace
