/*
 * Simulates and draws a fixed pool of snow, rain or leaf particles. Reset sets the kind, pool size
 * and area, then builds the sprite sheet and cuts each cell down to its drawn part plus a
 * transparent margin. Each Update ages the gust model, moves every active particle by its kind's
 * motion rule, retires those that leave, and then spends spawn credit on free slots. Render draws
 * each active particle's cut sprite through a transform that puts the part where it lay in its
 * cell, around the particle's centre.
 */
#include "VmParticleSystem.h"

#include "Platform/Bitmap.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

double DefaultRandom()
{
    // One generator serves the whole process, seeded once from random_device on first use.
    static std::mt19937 rng{std::random_device{}()};
    static std::uniform_real_distribution<double> dist(0.0, 1.0);
    return dist(rng);
}

// Round half to even, as the stored fades expect.
int RoundEven(double V)
{
    // Under the default rounding mode, nearbyint sends halves to the even neighbour: 2.5 gives 2
    // and 3.5 gives 4.
    return int(std::nearbyint(V));
}

int CellSizeOf(TParticleKind Kind)
{
    return Kind == pkLeaf ? 64 : 32;
}

int SpriteCountOf(TParticleKind Kind)
{
    return Kind == pkLeaf ? 8 : 4;
}

void DrawSnowflake(QPainter& P, QPointF C, int Index)
{
    static const double radii[] = {3, 5, 7, 10};
    // Index must be below four, which the loop in MakeParticleSprites keeps for snow. The gradient
    // runs from opaque white at the centre to transparent at radius r.
    const double r = radii[Index];
    QRadialGradient g(C, r);
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0.0, QColor(255, 255, 255, 255));
    g.setColorAt(1.0, QColor(255, 255, 255, 0));
    P.setPen(Qt::NoPen);
    P.setBrush(g);
    P.drawEllipse(C, r, r);
}

void DrawRaindrop(QPainter& P, QPointF C, int Index)
{
    static const double lengths[] = {8, 12, 16, 20};
    const double half = lengths[Index] / 2;
    QPen pen(QColor(255, 255, 255, 0xB0), 2.0, Qt::SolidLine, Qt::RoundCap);
    P.setPen(pen);
    P.drawLine(QPointF(C.x(), C.y() - half), QPointF(C.x(), C.y() + half));
}

void DrawLeaf(QPainter& P, QPointF C, int Index)
{
    struct Shape {
        double H, L;
        // The right side's control points as (dx in h, dy in l).
        double C1x, C1y, C2x, C2y;
    };
    static const Shape shapes[] = {
        {10, 24, 1.0, -1.0 / 4, 1.0, 1.0 / 4},
        {14, 20, 1.0, -1.0 / 3, 0.6, 1.0 / 3},
        {8, 26, 1.0, -1.0 / 6, 0.7, 1.0 / 3},
        {12, 16, 1.0, -1.0 / 2, 1.0, 1.0 / 2},
    };
    // Eight leaf sprites share four shapes. The fill still uses the full index 0..7 against the
    // eight-entry colour table.
    const int shapeIdx = Index % 4;
    const Shape& s = shapes[shapeIdx];
    const double cx = C.x(), cy = C.y(), h = s.H, l = s.L;
    const QPointF top(cx, cy - l / 2), bottom(cx, cy + l / 2);
    // Control points scale the half-width h sideways and the length l up and down. For shape 0 (h
    // 10, l 24), c1 lies 10 pixels right of and 6 above the centre.
    const QPointF c1(cx + s.C1x * h, cy + s.C1y * l), c2(cx + s.C2x * h, cy + s.C2y * l);
    // The left side mirrors the right about x = cx, in reverse order.
    const QPointF m1(2 * cx - c2.x(), c2.y()), m2(2 * cx - c1.x(), c1.y());
    QPainterPath path(top);
    path.cubicTo(c1, c2, bottom);
    path.cubicTo(m1, m2, top);
    path.closeSubpath();
    P.setPen(Qt::NoPen);
    P.setBrush(QColor::fromRgba(kLeafColors[Index]));
    P.drawPath(path);

    const QColor rib = QColor::fromRgba(0x60000000);
    P.setBrush(Qt::NoBrush);
    P.setPen(QPen(rib, 0.8, Qt::SolidLine, Qt::FlatCap));
    P.drawLine(QPointF(cx, cy - l / 2 + 3), QPointF(cx, cy + l / 2 - 3));
    // Only the first two shapes get side veins, each starting 2 pixels off the centre line.
    if (shapeIdx <= 1) {
        P.setPen(QPen(rib, 0.5, Qt::SolidLine, Qt::FlatCap));
        P.drawLine(QPointF(cx, cy - 2), QPointF(cx + 0.4 * h, cy - 0.15 * l));
        P.drawLine(QPointF(cx, cy + 2), QPointF(cx - 0.4 * h, cy + 0.15 * l));
    }
}

}  // namespace

const uint32_t kLeafColors[8] = {0xFF2E8B57, 0xFFFF8C00, 0xFFCD853F, 0xFF8B0000,
                                 0xFFFF8C00, 0xFFCD853F, 0xFF8B0000, 0xFF2E8B57};

QImage MakeParticleSprites(TParticleKind Kind)
{
    const int cell = CellSizeOf(Kind), count = SpriteCountOf(Kind);
    QImage sheet(count * cell, cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        const QPointF c(i * cell + cell / 2.0, cell / 2.0);
        switch (Kind) {
        case pkSnow: DrawSnowflake(p, c, i); break;
        case pkRain: DrawRaindrop(p, c, i); break;
        case pkLeaf: DrawLeaf(p, c, i); break;
        }
    }
    return sheet;
}

namespace {

// Transparent pixels kept around a sprite's drawn part: the smoothing of a
// scaled, turned draw reads one beyond it.
constexpr int kSpriteMargin = 2;

// The smallest rectangle of Cell holding every pixel of Sheet with alpha.
QRect OpaqueBounds(const QImage& Sheet, const QRect& Cell)
{
    // The starting bounds are inverted, so a cell with no alpha leaves x1 below x0 and gives an
    // empty rectangle.
    int x0 = Cell.right() + 1, x1 = Cell.left() - 1, y0 = Cell.bottom() + 1, y1 = Cell.top() - 1;
    for (int y = Cell.top(); y <= Cell.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(Sheet.constScanLine(y));
        for (int x = Cell.left(); x <= Cell.right(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return x1 < x0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

}  // namespace

// ---- wind

void TWindModel::Update(const TParticleRandom& Random)
{
    if (--GustTimer <= 0) {
        // The next gust comes in 60 to 179 frames. The min keeps a random value of exactly 1 from
        // giving 180.
        GustTimer = 60 + std::min(119, int(Random() * 120));
        // The gust lies in [-1, 1) and loses 2% on each frame, so after 60 frames about 30% of it
        // remains.
        GustValue = (float(Random()) - 0.5f) * 2.0f;
    }
    GustValue *= 0.98f;
}

// ---- system

TSkParticleSystem::TSkParticleSystem(int Width, int Height)
    : Random(&DefaultRandom), FWidth(std::max(0, Width)), FHeight(std::max(0, Height))
{
}

float TSkParticleSystem::SpawnDivisor(TParticleKind Kind)
{
    switch (Kind) {
    case pkSnow: return 350.0f;
    case pkRain: return 30.0f;
    case pkLeaf: return 500.0f;
    }
    return 350.0f;
}

int TSkParticleSystem::RandomInt(int N) const
{
    if (N <= 0) return 0;
    return std::clamp(int(Random() * N), 0, N - 1);
}

void TSkParticleSystem::Reset(TParticleKind aKind, int aMaxParticles, int aWidth, int aHeight)
{
    FKind = aKind;
    FMaxParticles = std::max(0, aMaxParticles);
    FWidth = std::max(0, aWidth);
    FHeight = std::max(0, aHeight);
    FActiveCount = 0;
    FSpawnAccum = 0;
    FCellSize = CellSizeOf(aKind);
    // Every slot becomes an inactive default particle, so nothing survives a Reset. The pool size
    // is fixed until the next one.
    FParticles.fill(TParticle{}, FMaxParticles);
    // This also zeroes BaseWind, which ApplySettings sets again after the Reset.
    FWind = TWindModel{};
    BuildSprites();
}

void TSkParticleSystem::BuildSprites()
{
    FSpriteCount = SpriteCountOf(FKind);
    FSpriteAtlas = MakeParticleSprites(FKind);
    FSpriteRects.clear();
    FSprites.clear();
    FSpriteOffsets.clear();
    for (int i = 0; i < FSpriteCount; ++i) {
        FSpriteRects.append(QRectF(i * FCellSize, 0, FCellSize, FCellSize));
        // Only the drawn part of the cell, with a transparent margin for the
        // smoothing: a leaf fills a fifth of its cell, and a transformed draw
        // costs by the pixels it covers (Qt hands a tall one to its threads).
        const QRect cell(i * FCellSize, 0, FCellSize, FCellSize);
        const QRect used = OpaqueBounds(FSpriteAtlas, cell);
        // A cell with nothing drawn keeps a 1 x 1 transparent part, so the sprite indices still
        // line up.
        const QRect margin = used.isEmpty() ? QRect(cell.topLeft(), QSize(1, 1))
                                            : used.adjusted(-kSpriteMargin, -kSpriteMargin, kSpriteMargin, kSpriteMargin);
        // A margin beyond the cell stays transparent, as outside the cell.
        QImage part(margin.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        {
            const QRect inCell = margin.intersected(cell);
            QPainter p(&part);
            // Source mode copies the premultiplied pixels unchanged instead of blending them over
            // the transparent fill.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(inCell.topLeft() - margin.topLeft(), FSpriteAtlas, inCell);
        }
        FSprites.append(part);
        // The offset can be negative: a drawing touching the cell's left edge gives a margin that
        // starts 2 pixels before it, an offset of -2.
        FSpriteOffsets.append(margin.topLeft() - QPoint(i * FCellSize, 0));
    }
}

void TSkParticleSystem::Spawn(TParticle& P)
{
    P = TParticle{};
    P.Active = true;
    P.X = R() * FWidth;
    // New particles start up to one cell above the top edge, so they drift into view.
    P.Y = -R() * FCellSize;
    P.Phase = R() * kTwoPi;
    P.Alpha = uint8_t(180 + RandomInt(76));
    P.SpriteIdx = uint8_t(RandomInt(FSpriteCount));
    switch (FKind) {
    case pkSnow:
        P.DepthScale = R() + 0.5f;
        P.VX = 0;
        P.VY = (R() + 0.5f) * P.DepthScale;
        P.Life = uint16_t(600 + RandomInt(400));
        break;
    case pkRain:
        P.DepthScale = R() * 0.6f + 0.7f;
        P.VX = FWind.BaseWind * 0.5f;
        P.VY = (R() * 10 + 10) * P.DepthScale;
        P.Life = uint16_t(200 + RandomInt(100));
        P.Alpha = uint8_t(100 + RandomInt(100));
        break;
    case pkLeaf:
        P.DepthScale = R() * 0.8f + 0.6f;
        P.VX = (R() - 0.5f) * 2;
        P.VY = (R() * 0.7f + 0.3f) * P.DepthScale;
        P.Life = uint16_t(800 + RandomInt(400));
        P.Angle = R() * 360;
        P.AngularVel = (R() - 0.5f) * 4;
        break;
    }
}

bool TSkParticleSystem::Move(TParticle& P) const
{
    const float S = SpeedMultiplier, T = Turbulence, W = FWind.BaseWind, G = FWind.GustValue;
    const float C = float(FCellSize);
    switch (FKind) {
    case pkSnow:
        // Fall speed grows by 0.02 x speed per frame up to 2 x speed x depth. At depth 1 and speed
        // 1, a flake starting at 0.6 reaches 2 after 70 frames.
        P.VY = std::min(P.VY + 0.02f * S, 2 * S * P.DepthScale);
        P.Phase += 0.03f * S;
        P.VX = std::sin(P.Phase) * 0.8f * T + W + G;
        P.X += P.VX;
        P.Y += P.VY;
        --P.Life;
        return P.Life > 0 && P.Y <= FHeight + C && P.X >= -C && P.X <= FWidth + C;
    case pkRain:
        P.VY = std::min(P.VY + 0.5f * S, 25 * S * P.DepthScale);
        P.VX = (W * 2 + G) * P.DepthScale;
        P.X += P.VX;
        P.Y += P.VY;
        // Below 85% of the height, a drop loses 7% of its alpha per frame (180 becomes 167), and
        // it is retired once under 10.
        if (P.Y > 0.85f * FHeight) P.Alpha = uint8_t(RoundEven(P.Alpha * 0.93));
        --P.Life;
        return P.Life > 0 && P.Y <= FHeight + C && P.Alpha >= 10;
    case pkLeaf:
        P.VY = std::min(P.VY + 0.04f * S, 1.8f * S * P.DepthScale);
        P.Phase += 0.025f * S;
        // Three sines at different rates make the sway. Turbulence scales only the second and
        // third, so the main swing stays even at zero turbulence.
        P.VX = std::sin(P.Phase) * 2 + std::sin(2.3f * P.Phase + 1.7f) * 2 * 0.4f * T +
               std::sin(0.7f * P.Phase + 0.3f) * 2 * 0.2f * T + W + G;
        P.Angle += P.AngularVel * S;
        // For the stretch of each slow cycle where the sine exceeds 0.85, the fall speed is cut by
        // 40% on every frame.
        if (std::sin(0.5f * P.Phase) > 0.85f) P.VY *= 0.6f;
        P.X += P.VX;
        P.Y += P.VY;
        --P.Life;
        // Leaves may drift two cells past either side before they are retired, one more than snow.
        return P.Life > 0 && P.Y <= FHeight + C && P.X >= -2 * C && P.X <= FWidth + 2 * C;
    }
    return false;
}

void TSkParticleSystem::Update()
{
    FWind.Update(Random);
    FActiveCount = 0;
    for (TParticle& p : FParticles) {
        if (!p.Active) continue;
        if (Move(p))
            ++FActiveCount;
        else
            p.Active = false;
    }
    // The credit per frame is MaxParticles / divisor x speed. 500 snowflakes at speed 1 add about
    // 1.43, so one or two spawn per frame; 500 raindrops add about 16.7.
    FSpawnAccum += float(FMaxParticles) / SpawnDivisor(FKind) * SpeedMultiplier;
    int scan = 0;
    const int n = FParticles.size();
    while (FSpawnAccum >= 1.0f && FActiveCount < FMaxParticles) {
        while (scan < n && FParticles[scan].Active) ++scan;
        if (scan >= n) break;
        Spawn(FParticles[scan++]);
        ++FActiveCount;
        FSpawnAccum -= 1.0f;
    }
    // Credit that builds up while the pool is full is capped, so freed slots refill with at most
    // five particles beyond the frame's own rate.
    FSpawnAccum = std::min(FSpawnAccum, kMaxSpawnCredit);
}

namespace {

// Maps the cell's pixels (or a part's at Offset in the cell) to the area.
QTransform ParticleTransform(const TParticle& P, float SizeMult, int Cell, QPoint Offset = QPoint())
{
    const qreal s = qreal(SizeMult) * P.DepthScale;
    QTransform t;
    t.translate(P.X, P.Y);
    if (P.Angle != 0) t.rotate(P.Angle);
    t.scale(s, s);
    // Qt applies the last step first: the part is shifted so the cell's centre is the origin, then
    // scaled, turned and moved to the particle. With cell 32 and offset 14, the part's corner
    // starts 2 pixels left of and above the centre.
    t.translate(-Cell / 2.0 + Offset.x(), -Cell / 2.0 + Offset.y());
    return t;
}

}  // namespace

void TSkParticleSystem::Render(QPainter& Painter) const
{
    if (FSprites.isEmpty() || FActiveCount == 0) return;
    Painter.save();
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    int drawn = 0;
    for (const TParticle& p : FParticles) {
        if (!p.Active) continue;
        // Only FActiveCount slots are drawn, so a slot made active from outside since the last
        // Update may be skipped.
        if (drawn++ >= FActiveCount) break;
        // The particle's alpha is multiplied by the global opacity: 200 at opacity 0.8 gives 160.
        const int a = std::clamp(RoundEven(p.Alpha * GlobalOpacity), 0, 255);
        if (a == 0) continue;
        Painter.setOpacity(a / 255.0);
        const int idx = std::min<int>(p.SpriteIdx, FSprites.size() - 1);
        Painter.setTransform(ParticleTransform(p, SizeMultiplier, FCellSize, FSpriteOffsets[idx]));
        Painter.drawImage(QPointF(0, 0), FSprites[idx]);
    }
    Painter.restore();
}

void TSkParticleSystem::RenderOnBitmap(TBitmap& BMP) const
{
    QImage img;
    // A zero-sized area leaves the image null, so BMP ends up empty.
    if (FWidth > 0 && FHeight > 0) img = QImage(FWidth, FHeight, QImage::Format_ARGB32_Premultiplied);
    if (!img.isNull()) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        Render(p);
    }
    // Kept premultiplied, ready for per-pixel blending.
    BMP.Image() = QImage();
    BMP.SetPixelFormat(pf32bit);
    BMP.Image() = img;
}

QRect TSkParticleSystem::ParticleBox(int Index) const
{
    if (Index < 0 || Index >= FParticles.size() || !FParticles[Index].Active) return {};
    // The full cell is used rather than the cut part, so the box covers everything the sprite can
    // draw.
    const QTransform t = ParticleTransform(FParticles[Index], SizeMultiplier, FCellSize);
    // One pixel more for the smoothing of the scaled sprite.
    return t.mapRect(QRectF(0, 0, FCellSize, FCellSize)).toAlignedRect().adjusted(-1, -1, 1, 1);
}
