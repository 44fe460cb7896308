// The particle system with a seeded or scripted random source: spawn
// credit, the kinds' motion and exit rules, the gusts, the sprite sheets
// measured on their pixels and one particle's draw against an independent
// QPainter draw.
#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Overlays/VmParticleSystem.h"

#include <QPainter>
#include <cmath>
#include <random>

namespace {

// Always the same number.
TParticleRandom Constant(double V)
{
    // A constant source drives a random draw to one chosen point, such as the lowest or the middle
    // gust.
    return [V] { return V; };
}

TParticleRandom Seeded(unsigned Seed)
{
    // The engine is shared so that every copy of the returned callable draws from the same seeded
    // sequence.
    auto rng = std::make_shared<std::mt19937>(Seed);
    return [rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(*rng); };
}

// Names a kind for failure messages; any other value prints a question mark.
const char* KindName(TParticleKind K)
{
    switch (K) {
    case pkSnow: return "snow";
    case pkRain: return "rain";
    case pkLeaf: return "leaf";
    }
    return "?";
}

// One active particle in a pool of one (so nothing spawns), with the
// gusts held off.
struct OneParticle {
    TSkParticleSystem Sys;
    // Reset sizes the pool to one, so nothing else can spawn. The huge gust timer and zero
    // turbulence keep gusts and turbulence out of the frames.
    OneParticle(TParticleKind Kind, int W = 1000, int H = 1000) : Sys(W, H)
    {
        Sys.Random = Seeded(7);
        Sys.Reset(Kind, 1, W, H);
        Sys.Wind().GustTimer = 100000;
        Sys.Turbulence = 0;
        TParticle& p = Sys.Particles()[0];
        // The particle is cleared to the default and then placed at the centre with a long life
        // and alpha 200.
        p = TParticle{};
        p.Active = true;
        p.Life = 500;
        p.Alpha = 200;
        p.DepthScale = 1;
        p.X = W / 2.0f;
        p.Y = H / 2.0f;
    }
    TParticle& P() { return Sys.Particles()[0]; }
};

}  // namespace

TEST(ParticleSystem, SpawnCreditPerFrame)
{
    // The credit per frame is the pool size over the kind's divisor, times the speed. Snow 500/350
    // = 1.43 spawns 1 and carries 0.43; rain 500/30 = 16.67 spawns 16 and carries 0.67. Leaves at
    // 300 give 0.6, under one, so nothing spawns yet and 0.6 is kept. Rain at triple speed,
    // 1500/30 = 50, leaves nothing over.
    const struct {
        const char* Comment;
        TParticleKind Kind;
        int Max;
        float Speed;
        int Spawned;      // after the first frame
        float Remainder;  // credit carried
    } cases[] = {
        {"snow: 500 / 350", pkSnow, 500, 1.0f, 1, 500.0f / 350 - 1},
        {"snow at double speed", pkSnow, 500, 2.0f, 2, 1000.0f / 350 - 2},
        {"rain: 500 / 30, capped at 5 after spawning", pkRain, 500, 1.0f, 16, 500.0f / 30 - 16},
        {"leaves: 2000 / 500 x 0.5", pkLeaf, 2000, 0.5f, 2, 0.0f},
        {"leaves below one a frame spawn nothing yet", pkLeaf, 300, 1.0f, 0, 0.6f},
        {"rain at triple speed: 50 a frame", pkRain, 500, 3.0f, 50, 0.0f},
    };
    for (const auto& c : cases) {
        TSkParticleSystem sys;
        sys.Random = Seeded(1);
        sys.Reset(c.Kind, c.Max, 1920, 1080);
        sys.SpeedMultiplier = c.Speed;
        sys.Update();
        EXPECT_EQ(sys.ActiveCount(), c.Spawned) << c.Comment;
        EXPECT_NEAR(sys.SpawnAccum(), c.Remainder, 1e-4) << c.Comment;
        // Counting the Active flags by hand checks that ActiveCount agrees with the pool itself.
        int active = 0;
        for (const TParticle& p : sys.Particles()) active += p.Active;
        EXPECT_EQ(active, c.Spawned) << c.Comment;
    }
}

TEST(ParticleSystem, FullPoolSpawnsNothingAndCapsTheCredit)
{
    // Rain over a tall area: no drop leaves before the pool is full.
    TSkParticleSystem sys;
    sys.Random = Seeded(2);
    // A height of a million keeps every drop on screen, so after 40 frames the pool of 60 is full
    // and stays full.
    sys.Reset(pkRain, 60, 800, 1000000);
    for (int i = 0; i < 40; ++i) sys.Update();
    ASSERT_EQ(sys.ActiveCount(), 60);
    for (int i = 0; i < 10; ++i) {
        // Each slot's Y before the frame; a slot that respawned would jump back up and fail the
        // greater-than check.
        std::vector<float> ys;
        for (const TParticle& p : sys.Particles()) ys.push_back(p.Y);
        sys.Update();
        EXPECT_EQ(sys.ActiveCount(), 60) << "frame " << i;
        // With no free slot, the spawn credit grows no further than 5.
        EXPECT_FLOAT_EQ(sys.SpawnAccum(), 5.0f) << "frame " << i;
        // Every slot moved on: none was spawned again at the top.
        for (int k = 0; k < 60; ++k) EXPECT_GT(sys.Particles()[k].Y, ys[k]) << "frame " << i << " slot " << k;
    }
}

TEST(ParticleSystem, RainFadesLowDown)
{
    // Drops below 85% of the height lose alpha by a factor of 0.93 each frame, rounded. 200
    // becomes 186 and 150 becomes 140. 11 becomes 10 and stays, while 10 becomes 9 and ends the
    // drop.
    const struct {
        const char* Comment;
        float YFraction;  // of the height, before the frame
        uint8_t Alpha;
        bool Stays;
        int AlphaAfter;
    } cases[] = {
        {"above 85 %: no fade", 0.5f, 200, true, 200},
        {"below 85 %: x 0.93", 0.9f, 200, true, 186},
        {"rounded to even: 150 x 0.93 = 139.5", 0.9f, 150, true, 140},
        {"10.23 rounds to 10: stays", 0.9f, 11, true, 10},
        {"9.3 rounds to 9: gone", 0.9f, 10, false, 9},
    };
    for (const auto& c : cases) {
        OneParticle one(pkRain);
        // The area is 1000 high, so the fraction converts straight to pixels.
        one.P().Y = c.YFraction * 1000;
        one.P().Alpha = c.Alpha;
        one.Sys.Update();
        EXPECT_EQ(one.P().Active, c.Stays) << c.Comment;
        EXPECT_EQ(one.P().Alpha, c.AlphaAfter) << c.Comment;
    }
}

TEST(ParticleSystem, OnlyLeavesTurn)
{
    // The angle after one frame is 10 plus angular speed 2.5 times the speed multiplier: 12.5 at
    // 1x and 17.5 at 3x. Snow and rain ignore the angular speed.
    const struct {
        const char* Comment;
        TParticleKind Kind;
        float Speed;
        float AngleAfter;
    } cases[] = {
        {"snow keeps its angle", pkSnow, 1.0f, 10.0f},
        {"rain keeps its angle", pkRain, 2.0f, 10.0f},
        {"a leaf turns by its angular speed", pkLeaf, 1.0f, 12.5f},
        {"a leaf at 3x speed turns three times as far", pkLeaf, 3.0f, 17.5f},
    };
    for (const auto& c : cases) {
        OneParticle one(c.Kind);
        one.Sys.SpeedMultiplier = c.Speed;
        one.P().Angle = 10;
        one.P().AngularVel = 2.5f;
        one.Sys.Update();
        EXPECT_FLOAT_EQ(one.P().Angle, c.AngleAfter) << c.Comment;
    }
    // A whole seeded run: snow and rain spawn and stay upright.
    for (TParticleKind k : {pkSnow, pkRain}) {
        TSkParticleSystem sys;
        sys.Random = Seeded(3);
        sys.Reset(k, 500, 640, 480);
        for (int i = 0; i < 300; ++i) sys.Update();
        ASSERT_GT(sys.ActiveCount(), 0) << KindName(k);
        // Inactive slots are included, so every slot in the pool must hold angle 0.
        for (const TParticle& p : sys.Particles()) EXPECT_EQ(p.Angle, 0.0f) << KindName(k);
    }
}

TEST(ParticleSystem, GustTimerAndDecay)
{
    // The three cases fit a timer of 60 plus the whole part of R x 120 frames (0.9999 gives 179)
    // and a gust of 2R - 1. That gust is already decayed once by 0.98 in the frame that set it.
    const struct {
        const char* Comment;
        double R;
        int Timer;
        float Gust;  // after the restarting frame
    } cases[] = {
        {"lowest draw: 60 frames, gust -1", 0.0, 60, -1.0f * 0.98f},
        {"middle draw: 120 frames, no gust", 0.5, 120, 0.0f},
        {"highest draw: 179 frames", 0.9999, 179, 0.9998f * 0.98f},
    };
    for (const auto& c : cases) {
        TWindModel w;
        // A fresh wind model restarts its gust on the first update.
        w.Update(Constant(c.R));
        EXPECT_EQ(w.GustTimer, c.Timer) << c.Comment;
        EXPECT_NEAR(w.GustValue, c.Gust, 1e-5) << c.Comment;
        // Then it decays every frame until the timer runs out again.
        const float g = w.GustValue;
        // Timer - 1 more frames bring the timer down to 1 with no new gust, so the gust has
        // decayed by 0.98 on each of them.
        for (int i = 1; i < c.Timer; ++i) w.Update(Constant(c.R));
        EXPECT_EQ(w.GustTimer, 1) << c.Comment;
        EXPECT_NEAR(w.GustValue, g * std::pow(0.98f, c.Timer - 1), 1e-5) << c.Comment;
    }
}

TEST(ParticleSystem, EachKindLeavesByItsExitRule)
{
    // Area 1000 x 1000; cell 32 (snow, rain), 64 (leaves). No wind, no sway.
    const struct {
        const char* Comment;
        TParticleKind Kind;
        float X, Y;
        int Life;
        uint8_t Alpha;
        bool Stays;
    } cases[] = {
        {"snow inside", pkSnow, 500, 500, 500, 200, true},
        {"snow's last frame of life", pkSnow, 500, 500, 1, 200, false},
        {"snow below the bottom + cell", pkSnow, 500, 1040, 500, 200, false},
        {"snow just above bottom + cell", pkSnow, 500, 1030, 500, 200, true},
        {"snow left of -cell", pkSnow, -40, 500, 500, 200, false},
        {"snow right of width + cell", pkSnow, 1040, 500, 500, 200, false},
        {"snow within a cell of the side", pkSnow, -25, 500, 500, 200, true},
        {"rain far off to the side stays", pkRain, -500, 500, 500, 200, true},
        {"rain below the bottom + cell", pkRain, 500, 1040, 500, 200, false},
        {"rain's last frame of life", pkRain, 500, 100, 1, 200, false},
        {"leaf within two cells of the side", pkLeaf, -100, 500, 500, 200, true},
        {"leaf beyond two cells left", pkLeaf, -140, 500, 500, 200, false},
        {"leaf beyond two cells right", pkLeaf, 1140, 500, 500, 200, false},
        {"leaf below the bottom + cell", pkLeaf, 500, 1070, 500, 200, false},
        {"leaf's last frame of life", pkLeaf, 500, 500, 1, 200, false},
    };
    // Snow leaves one cell (32) past the bottom or either side: y 1040 goes and 1030 stays, x -40
    // goes and -25 stays. Rain has no side limit. Leaves may go two cells (128) sideways, so -100
    // stays and -140 goes, and one cell (64) below, so 1070 goes. Life 1 ends any kind in that
    // frame.
    for (const auto& c : cases) {
        OneParticle one(c.Kind);
        TParticle& p = one.P();
        p.X = c.X;
        p.Y = c.Y;
        p.Life = uint16_t(c.Life);
        p.Alpha = c.Alpha;
        p.Phase = 0;
        one.Sys.Update();
        EXPECT_EQ(p.Active, c.Stays) << c.Comment << " at " << p.X << "," << p.Y;
        EXPECT_EQ(one.Sys.ActiveCount(), c.Stays ? 1 : 0) << c.Comment;
    }
}

TEST(ParticleSystem, RendersTransparentWithoutSprites)
{
    // Both cases render an empty pool: one system was never reset, the other was reset but never
    // updated.
    const struct {
        const char* Comment;
        bool Reset;
        int Frames;
    } cases[] = {
        {"never reset: no sprite sheet", false, 0},
        {"reset, nothing spawned yet", true, 0},
    };
    for (const auto& c : cases) {
        TSkParticleSystem sys(64, 48);
        if (c.Reset) sys.Reset(pkSnow, 100, 64, 48);
        // The bitmap starts 5 x 5 in 24 bits, so the checks below show that rendering resizes it
        // to the system's area and switches it to premultiplied ARGB.
        TBitmap bmp(5, 5, pf24bit);
        sys.RenderOnBitmap(bmp);
        ASSERT_EQ(bmp.Width(), 64) << c.Comment;
        ASSERT_EQ(bmp.Height(), 48) << c.Comment;
        EXPECT_EQ(bmp.Image().format(), QImage::Format_ARGB32_Premultiplied) << c.Comment;
        bool clear = true;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) clear = clear && bmp.Image().pixel(x, y) == 0u;
        EXPECT_TRUE(clear) << c.Comment;
    }
}

namespace {

// Pixels of a row (or column) with alpha at least Min, between the first
// and the last of them.
int AlphaExtent(const QImage& Img, QPoint From, QPoint Step, int Count, int Min)
{
    // Gaps between the first and last qualifying pixels are counted in, and no qualifying pixel at
    // all gives 0.
    int first = -1, last = -1;
    for (int i = 0; i < Count; ++i) {
        const QPoint p = From + Step * i;
        if (qAlpha(Img.pixel(p)) >= Min) {
            if (first < 0) first = i;
            last = i;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace

TEST(ParticleSystem, SpriteSheets)
{
    // The snow sheet is four 32-pixel cells in one row, holding discs of radius 3, 5, 7 and 10.
    const QImage snow = MakeParticleSprites(pkSnow);
    ASSERT_EQ(snow.size(), QSize(4 * 32, 32));
    EXPECT_EQ(snow.format(), QImage::Format_ARGB32_Premultiplied);
    const int radii[] = {3, 5, 7, 10};
    for (int i = 0; i < 4; ++i) {
        // The row just below the centre line, across the whole cell: the
        // disc's diameter (the faint rim within one pixel).
        const int w = AlphaExtent(snow, QPoint(i * 32, 16), QPoint(1, 0), 32, 1);
        EXPECT_NEAR(w, 2 * radii[i], 1) << "snow sprite " << i;
        // Opaque white in the middle, fading outwards.
        const QRgb mid = snow.pixel(i * 32 + 16, 16);
        // (The pixel's centre lies half a pixel off the disc's.)
        EXPECT_GE(qAlpha(mid), 255 * (1 - 0.71 / radii[i]) - 3) << "snow sprite " << i;
        EXPECT_EQ(qRed(mid), qAlpha(mid)) << "white, premultiplied, sprite " << i;
        EXPECT_LT(qAlpha(snow.pixel(i * 32 + 16 + radii[i] - 1, 16)), qAlpha(mid)) << "snow sprite " << i;
        // The cell's corner pixel stays empty.
        EXPECT_EQ(qAlpha(snow.pixel(i * 32 + 1, 1)), 0) << "snow sprite " << i;
    }

    const QImage rain = MakeParticleSprites(pkRain);
    ASSERT_EQ(rain.size(), QSize(4 * 32, 32));
    const int lengths[] = {8, 12, 16, 20};
    for (int i = 0; i < 4; ++i) {
        // The column right of the stroke's axis: the length plus a round
        // cap of half the width at each end.
        const int h = AlphaExtent(rain, QPoint(i * 32 + 16, 0), QPoint(0, 1), 32, 0x40);
        EXPECT_NEAR(h, lengths[i] + 2, 1) << "rain sprite " << i;
        EXPECT_NEAR(qAlpha(rain.pixel(i * 32 + 16, 16)), 0xB0, 2) << "rain sprite " << i;
        // Four pixels right of the axis lies outside a stroke two pixels wide.
        EXPECT_EQ(qAlpha(rain.pixel(i * 32 + 20, 16)), 0) << "rain sprite " << i << ": two pixels wide";
    }

    const QImage leaves = MakeParticleSprites(pkLeaf);
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        for (const auto& [sheet, name] : {std::pair{snow, "SnowSprites.png"}, {rain, "RainSprites.png"}, {leaves, "LeafSprites.png"}})
            sheet.scaled(sheet.size() * 4).save(dir + QLatin1Char('/') + QLatin1String(name));
    // The leaf sheet is eight 64-pixel cells; lengths repeat every four cells, hence i % 4.
    ASSERT_EQ(leaves.size(), QSize(8 * 64, 64));
    const int lengthsL[] = {24, 20, 26, 16};
    for (int i = 0; i < 8; ++i) {
        // Beside the midrib at the centre: the opaque fill colour.
        const QRgb c = leaves.pixel(i * 64 + 34, 32);
        const QRgb want = kLeafColors[i];
        EXPECT_EQ(qAlpha(c), 255) << "leaf " << i;
        EXPECT_NEAR(qRed(c), qRed(want), 2) << "leaf " << i;
        EXPECT_NEAR(qGreen(c), qGreen(want), 2) << "leaf " << i;
        EXPECT_NEAR(qBlue(c), qBlue(want), 2) << "leaf " << i;
        // Tip to tip along the axis.
        const int len = AlphaExtent(leaves, QPoint(i * 64 + 32, 0), QPoint(0, 1), 64, 0x80);
        EXPECT_NEAR(len, lengthsL[i % 4], 2) << "leaf " << i;
        // The midrib darkens the axis.
        EXPECT_LT(qGreen(leaves.pixel(i * 64 + 32, 32)) + qRed(leaves.pixel(i * 64 + 32, 32)),
                  qGreen(c) + qRed(c) + 1)
            << "leaf " << i;
    }
}

TEST(ParticleSystem, OneParticleMatchesAnIndependentDraw)
{
    // Sprite is the cell index in the atlas row, and Angle is in degrees, as QPainter::rotate
    // takes it.
    const struct {
        const char* Comment;
        TParticleKind Kind;
        float X, Y, Depth, Size, Angle, Opacity;
        uint8_t Alpha;
        int Sprite;
    } cases[] = {
        {"snow upright at a whole pixel", pkSnow, 50, 40, 1.0f, 1.0f, 0, 1.0f, 255, 3},
        {"snow scaled and faded off the grid", pkSnow, 61.3f, 33.7f, 1.4f, 1.5f, 0, 0.8f, 200, 2},
        {"rain stretched", pkRain, 40.5f, 50.25f, 0.9f, 2.2f, 0, 0.5f, 180, 3},
        {"a leaf turned and scaled", pkLeaf, 70.4f, 55.6f, 1.25f, 1.2f, 37, 0.9f, 200, 1},
        {"a leaf upside down and shrunk", pkLeaf, 30, 30, 0.6f, 0.5f, 190, 1.0f, 230, 6},
    };
    for (const auto& c : cases) {
        const int W = 120, H = 100;
        TSkParticleSystem sys;
        sys.Reset(c.Kind, 1, W, H);
        sys.SizeMultiplier = c.Size;
        sys.GlobalOpacity = c.Opacity;
        TParticle& p = sys.Particles()[0];
        p = TParticle{};
        p.Active = true;
        p.X = c.X;
        p.Y = c.Y;
        p.DepthScale = c.Depth;
        p.Angle = c.Angle;
        p.Alpha = c.Alpha;
        p.SpriteIdx = uint8_t(c.Sprite);
        // One frame counts it active; then put it back where the case wants it.
        sys.Wind().GustTimer = 100000;
        // Update may move the particle, so a copy is kept and put back once the frame has counted
        // it active.
        const TParticle keep = p;
        sys.Update();
        ASSERT_EQ(sys.ActiveCount(), 1) << c.Comment;
        p = keep;
        TBitmap ours;
        sys.RenderOnBitmap(ours);

        // The cell drawn with the anchor at its centre, turned, scaled and
        // faded by a/255.
        const int cell = sys.CellSize();
        // The effective alpha is the particle's alpha times the global opacity, rounded and
        // clamped to 0 to 255: 200 x 0.8 = 160 and 180 x 0.5 = 90.
        const double a = std::clamp(std::round(double(c.Alpha) * c.Opacity), 0.0, 255.0);
        QImage want(W, H, QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::transparent);
        {
            // The reference draw uses plain QPainter: translate to the particle, rotate, scale by
            // size x depth, then draw the cell centred on the origin.
            QPainter q(&want);
            q.setRenderHint(QPainter::SmoothPixmapTransform);
            q.translate(c.X, c.Y);
            q.rotate(c.Angle);
            q.scale(c.Size * c.Depth, c.Size * c.Depth);
            q.setOpacity(a / 255.0);
            q.drawImage(QRectF(-cell / 2.0, -cell / 2.0, cell, cell), sys.SpriteAtlas(),
                        QRectF(c.Sprite * cell, 0, cell, cell));
        }
        ASSERT_EQ(ours.Image().size(), want.size()) << c.Comment;
        int close = 0, painted = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QRgb o = ours.Image().pixel(x, y), w = want.pixel(x, y);
                painted += qAlpha(w) > 0;
                // A pixel counts as close when every channel is within 3 of the reference.
                close += std::abs(qAlpha(o) - qAlpha(w)) <= 3 && std::abs(qRed(o) - qRed(w)) <= 3 &&
                         std::abs(qGreen(o) - qGreen(w)) <= 3 && std::abs(qBlue(o) - qBlue(w)) <= 3;
            }
        // At least 20 painted reference pixels, so an empty frame cannot pass on closeness alone.
        EXPECT_GT(painted, 20) << c.Comment;
        // 99% of the 12,000 pixels, that is 11,880, must match.
        EXPECT_GE(close, W * H * 99 / 100) << c.Comment;
    }
}

TEST(ParticleSystem, ParticleBoxHoldsItsSprite)
{
    // Everything a frame draws lies in the union of the particles' boxes.
    for (TParticleKind k : {pkSnow, pkRain, pkLeaf}) {
        TSkParticleSystem sys;
        sys.Random = Seeded(11);
        sys.Reset(k, 300, 400, 300);
        // A size multiplier above 1 checks that the boxes grow with the scaled sprites.
        sys.SizeMultiplier = 1.7f;
        for (int i = 0; i < 150; ++i) sys.Update();
        ASSERT_GT(sys.ActiveCount(), 10) << KindName(k);
        TBitmap bmp;
        sys.RenderOnBitmap(bmp);
        QImage mask(400, 300, QImage::Format_Mono);
        mask.fill(0);
        QVector<QRect> boxes;
        for (int i = 0; i < sys.Particles().size(); ++i)
            if (sys.Particles()[i].Active) boxes.append(sys.ParticleBox(i));
        int outside = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                // Only pixels the frame actually painted need to lie inside a particle's box.
                if (bmp.Image().pixel(x, y) == 0u) continue;
                bool in = false;
                for (const QRect& b : boxes) in = in || b.contains(x, y);
                outside += !in;
            }
        EXPECT_EQ(outside, 0) << KindName(k);
    }
}
