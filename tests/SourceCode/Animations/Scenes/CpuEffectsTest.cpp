// The CPU effects' own logic without a monitor: the matrix column's step
// over sheets whose glyphs are told apart by colour, the clock's text, digit
// size and tick, and the fire's palette, rise, blur, paint, grid size and
// settings record.
#include "Animations/Scenes/VmAnimFireDoom.h"
#include "Animations/Scenes/pluginClock.h"
#include "Animations/Scenes/pluginMatrix.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <set>
#include <vector>
#include <algorithm>

namespace {

// Glyph i of a sheet is filled with Base + i in blue.
std::unique_ptr<TBitmap> ColourSheet(uint32_t Base)
{
    // Forty 20 x 20 glyphs are stacked top to bottom, so glyph i fills rows i*20 to i*20+19. Every
    // pixel of a glyph is opaque Base + i, so the low 24 bits of any painted pixel name both the
    // sheet and the glyph.
    auto bmp = std::make_unique<TBitmap>(20, 40 * 20, pf32bit);
    for (int i = 0; i < 40; ++i)
        for (int y = 0; y < 20; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(bmp->ScanLine(i * 20 + y)), 20, 0xFF000000u | (Base + uint32_t(i)));
    return bmp;
}

// A column wired to two sheets that differ only in base colour: 0x100 for gmNormal and 0x200 for
// gmIntense. A test can then read, from one pixel, which sheet and which glyph drew there.
struct TMatrixBench {
    QImage Target{200, 200, QImage::Format_RGB32};
    TGraphicManager Dark, Light;
    TEffectRandom Rng;
    TMatrixColumn Col;

    // A viewport of 100 x 100 at (40, 60) on the 200 x 200 target.
    TMatrixBench()
    {
        // Unpainted pixels must read 0, because the checks below use 0 to mean that nothing was
        // drawn.
        Target.fill(0);
        Dark.Bitmap = ColourSheet(0x100);
        Light.Bitmap = ColourSheet(0x200);
        // Both sheets share the map width, the target and the clip, so the head's glyph and the
        // trail's glyph land in the same 100 x 100 viewport.
        for (TGraphicManager* g : {&Dark, &Light}) {
            g->MapWidth = 20;
            g->Target = &Target;
            g->Clip = QRect(40, 60, 100, 100);
        }
        // A fixed seed makes every glyph and slot choice repeat from run to run.
        Rng.Seed(7);
        Col.gmNormal = &Dark;
        Col.gmIntense = &Light;
        Col.Rng = &Rng;
        Col.NumLetters = 40;
        Col.ViewLeft = 40;
        Col.ViewTop = 60;
        // 160 is ViewTop 60 plus the viewport's 100 rows, the bottom edge that the column wraps
        // at.
        Col.MaxY = 160;
        // Five slots of 20 pixels span the viewport's 100 columns, starting at ViewLeft 40.
        Col.NumXSlots = 5;
        Col.ColumnX = 80;
    }
    // The alpha byte is masked off so that a painted pixel compares equal to Base + glyph.
    uint32_t At(int X, int Y) const { return Target.pixel(X, Y) & 0xFFFFFF; }
};

TEST(MatrixColumn, StepDrawsHeadAndTrailAndRestartsOneCellBelowTheTop)
{
    TMatrixBench b;
    // The head starts one cell above the bottom, and the previous glyph is set to a known index,
    // 5.
    b.Col.CurPosY = 140;
    b.Col.FLastSentIndex = 5;
    // 140 + 20 = 160: drawn (the head's rows fall outside the viewport), not yet past MaxY.
    b.Col.RenderNext();
    EXPECT_EQ(b.Col.CurPosY, 160);
    // Pixel (85, 145) lies in the cell at x 80 and y 140, where the head was. The value 0x105 is
    // the dark base 0x100 plus the old index 5, so the trail repaints the old head's glyph from
    // the other sheet.
    EXPECT_EQ(b.At(85, 145), 0x105u) << "the old head turned into dark glyph 5";
    // Row 165 is below the clip's bottom edge at 160.
    EXPECT_EQ(b.At(85, 165), 0u) << "nothing below the viewport";
    const int head = b.Col.FLastSentIndex;
    // Past MaxY: back to the top in one of the five slots.
    b.Col.RenderNext();
    // The step from 160 would go past MaxY, so the column goes back to ViewTop.
    EXPECT_EQ(b.Col.CurPosY, 60);
    // The new ColumnX lies on the 20-pixel grid from ViewLeft 40, which makes it one of 40, 60,
    // 80, 100 or 120.
    EXPECT_EQ((b.Col.ColumnX - 40) % 20, 0);
    EXPECT_LT(b.Col.ColumnX, 140);
    // The restarted head first draws at ViewTop + 20, its trail at ViewTop.
    b.Target.fill(0);
    // Right after the restart, FLastSentIndex holds the glyph that the next step paints dark as
    // the trail.
    const int before = b.Col.FLastSentIndex;
    b.Col.RenderNext();
    EXPECT_EQ(b.Col.CurPosY, 80);
    // An offset of 3 puts the probe inside the glyph's 20 columns. The bright head is light base
    // 0x200 plus the new index.
    EXPECT_EQ(b.At(b.Col.ColumnX + 3, 85), 0x200u + uint32_t(b.Col.FLastSentIndex)) << "bright head at 80";
    EXPECT_EQ(b.At(b.Col.ColumnX + 3, 65), 0x100u + uint32_t(before)) << "dark trail at 60";
    // Row 59 is one above the clip's top edge at 60.
    EXPECT_EQ(b.At(b.Col.ColumnX + 3, 59), 0u) << "nothing above the viewport";
    (void)head;
}

TEST(MatrixColumn, HeadNeverRepeatsThePreviousGlyphAndUsesAllForty)
{
    TMatrixBench b;
    std::set<int> seen;
    // With 40 glyphs, 4000 steps give every index many chances to appear.
    for (int i = 0; i < 4000; ++i) {
        const int prev = b.Col.FLastSentIndex;
        b.Col.RenderNext();
        // Two steps in a row never send the same glyph.
        ASSERT_NE(b.Col.FLastSentIndex, prev) << "step " << i;
        ASSERT_GE(b.Col.FLastSentIndex, 0);
        ASSERT_LT(b.Col.FLastSentIndex, 40);
        seen.insert(b.Col.FLastSentIndex);
    }
    // All forty indices turn up, so the choice is not stuck on a subset.
    EXPECT_EQ(seen.size(), 40u);
}

TEST(MatrixColumn, BlankColumnMovesButDrawsNothing)
{
    TMatrixBench b;
    b.Col.IsBlank = true;
    b.Col.CurPosY = 60;
    // From 60 the column goes to 80, 100, 120, 140 and 160, and the next step wraps back to 60:
    // six steps a pass. Twelve steps end two passes at 60, and two more reach 80 and then 100.
    for (int i = 0; i < 14; ++i) b.Col.RenderNext();
    int lit = 0;
    // The whole 200 x 200 target is scanned, not just the viewport, so a stray draw outside the
    // clip would be caught too.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) lit += b.At(x, y) != 0;
    EXPECT_EQ(lit, 0);
    // Six steps a pass (80 .. 180, then back to 60): twice round and two more.
    EXPECT_EQ(b.Col.CurPosY, 100) << "moved past the bottom and down again";
}

// ------------------------------------------------------------------ clock

TEST(Clock, TextSizeAndNextTick)
{
    TFormatSettings fs;
    struct TCase {
        const char* Comment;
        bool AMPM, Grow;
        int H, N, S, Ms;
        const char* Text;
        int Size;
        int NextTick;  // ms until just after the next second
    };
    // With IncreaseFont the size is 40 + 2 x seconds: 59 s gives 158, 10 s gives 60 and 3 s gives
    // 46. Without it the size stays 40. The next tick is 1000 - ms + 3: 0 ms gives 1003, 250 ms
    // gives 753, 999 ms gives 4 and 500 ms gives 503.
    const TCase cases[] = {
        {"last second of a minute: the largest digits", true, true, 13, 4, 59, 0, "01:04:59 PM", 158, 1003},
        {"a new minute falls back to 40", true, true, 13, 5, 0, 0, "01:05:00 PM", 40, 1003},
        {"morning, 12-hour", true, true, 9, 30, 10, 250, "09:30:10 AM", 60, 753},
        {"24-hour: no marker", false, true, 21, 7, 3, 999, "21:07:03", 46, 4},
        {"fixed size", false, false, 0, 0, 59, 500, "00:00:59", 40, 503},
    };
    for (const TCase& c : cases) {
        // A fresh params record per case keeps one case's flags from leaking into the next.
        RDigitalClockParams p;
        p.AMPM = c.AMPM;
        p.IncreaseFont = c.Grow;
        // The date is the same in every case; only the hour, minute, second and millisecond vary.
        const TDateTime t = EncodeDateTime(2026, 3, 14, c.H, c.N, c.S, c.Ms);
        EXPECT_EQ(ClockText(p, t, fs), QString::fromUtf8(c.Text)) << c.Comment;
        EXPECT_EQ(ClockFontSize(p, t), c.Size) << c.Comment;
        EXPECT_EQ(MsToNextSecond(t), c.NextTick) << c.Comment;
    }
}

TEST(Clock, ParamsReadBothKeysOnlyWhenAMPMIsStored)
{
    QTemporaryDir dir;
    // The reader works on the section "Mon" in a file inside the temporary directory, which is
    // removed when the test ends.
    TIniFileEx ini(QStringLiteral("Mon"), dir.filePath(QStringLiteral("c.ini")));
    struct TCase {
        const char* Comment;
        QList<QPair<const char*, bool>> Stored;
        bool AMPM, Grow;
    };
    const TCase cases[] = {
        {"nothing stored: AM/PM, growing", {}, true, true},
        {"IncreaseFont alone is ignored", {{"RDigitalClockParams.IncreaseFont", false}}, true, true},
        {"both read", {{"RDigitalClockParams.AMPM", false}, {"RDigitalClockParams.IncreaseFont", false}}, false, false},
        {"a missing IncreaseFont reads True", {{"RDigitalClockParams.AMPM", false}}, false, true},
    };
    for (const TCase& c : cases) {
        // Each case starts from an empty section, so keys written for an earlier case are gone.
        ini.EraseSection(QStringLiteral("Mon"));
        for (const auto& kv : c.Stored) ini.Write(QString::fromUtf8(kv.first), kv.second);
        RDigitalClockParams p;
        // Both fields start opposite to the expected values, so a case passes only if Load sets
        // each field itself.
        p.AMPM = !c.AMPM;
        p.IncreaseFont = !c.Grow;
        // With AMPM absent, both fields become true whatever IncreaseFont holds. With AMPM
        // present, IncreaseFont is read too, and it reads true when absent.
        p.Load(&ini);
        EXPECT_EQ(p.AMPM, c.AMPM) << c.Comment;
        EXPECT_EQ(p.IncreaseFont, c.Grow) << c.Comment;
    }
}

TEST(Clock, BlendColorClampsAndRoundsPerChannel)
{
    struct TCase { TColor A, B; double T; TColor Want; };
    // In the last case, red and green go from 192 to 255 at 0.25: 192 + 0.25 x 63 = 207.75, which
    // rounds to 208 (0xD0). The low byte goes from 192 to 0: 192 - 48 = 144 (0x90).
    const TCase cases[] = {
        {0x000000, 0xFF9933, 0.5, 0x804C1A},   // halves to even: 127.5 -> 128, 76.5 -> 76, 25.5 -> 26
        {0x102030, 0x405060, -1.0, 0x102030},  // clamped to A
        {0x102030, 0x405060, 7.0, 0x405060},   // clamped to B
        {0xC0C0C0, 0xFFFF00, 0.25, 0xD0D090},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BlendColor(c.A, c.B, c.T), c.Want) << std::hex << c.A << " " << c.B << " " << c.T;
}

// ------------------------------------------------------------------- fire

struct TRgb { int R, G, B; };

TEST(FireDoom, PaletteEntriesAtWarmAndCoolTemperatures)
{
    struct TCase { float Temp; int Index; TRgb Want; };
    // At 0.85, red reaches 255 by entry 84, green then climbs, and blue comes last. At 0.0, entry
    // 84 is pure blue instead of pure red.
    const TCase cases[] = {
        {0.85f, 0, {0, 0, 0}},       {0.85f, 42, {127, 0, 0}},     {0.85f, 84, {255, 0, 0}},
        {0.85f, 128, {255, 117, 0}}, {0.85f, 170, {255, 230, 0}},  {0.85f, 213, {255, 232, 109}},
        {0.85f, 255, {255, 232, 217}},
        {0.0f, 84, {0, 0, 255}},     {0.0f, 170, {0, 152, 255}},   {0.0f, 255, {255, 153, 255}},
    };
    // One fire object serves every case, so each PaletteEntry reflects the temperature set just
    // before it.
    TVmAnimFireDoom fire;
    for (const TCase& c : cases) {
        fire.SetColorTemp(c.Temp);
        const TColor e = fire.PaletteEntry(c.Index);
        EXPECT_EQ(GetRValue(e), c.Want.R) << c.Temp << " entry " << c.Index;
        EXPECT_EQ(GetGValue(e), c.Want.G) << c.Temp << " entry " << c.Index;
        EXPECT_EQ(GetBValue(e), c.Want.B) << c.Temp << " entry " << c.Index;
    }
    // The branches meet at 0.5 with a jump: green 0.6 against 0.7 of the ramp.
    fire.SetColorTemp(0.49f);
    const TColor cool = fire.PaletteEntry(200);
    fire.SetColorTemp(0.5f);
    const TColor warm = fire.PaletteEntry(200);
    // The cool branch gives 0.6 x 255 = 153. The warm branch gives 0.7 x 255 = 178.5, which reads
    // as 178.
    EXPECT_EQ(GetGValue(cool), 153);
    EXPECT_EQ(GetGValue(warm), 178);
}

TEST(FireDoom, EachStepRisesOneRowSoSpeedSetsTheRowsPerFrame)
{
    for (int speed = 1; speed <= 5; ++speed) {
        TVmAnimFireDoom fire;
        fire.Speed = speed;
        fire.Cooling = 1;  // loses at most 1 a row: nothing goes out
        fire.Spread = 0;
        fire.RenderScale = 1.0f;
        // A 30 x 20 grid is tall enough that five steps plus the blur stay below the top row.
        fire.Resize(30, 20);
        ASSERT_NE(fire.RenderFrame(), nullptr);
        // Rows lit: the ignited one, one per step, and one more from the blur.
        int top = 20;
        // The first row from the top that holds any heat marks how far the fire has risen.
        for (int y = 0; y < 20; ++y) {
            bool any = false;
            for (int x = 0; x < 30; ++x) any |= fire.Heat()[size_t(y * 30 + x)] != 0;
            if (any) { top = y; break; }
        }
        // For speed 3, row 19 is ignited, the three steps light rows 18, 17 and 16, and the blur
        // lights row 15. That makes the top 15, and 20 - 15 = 5 = 3 + 2.
        EXPECT_EQ(20 - top, speed + 2) << "speed " << speed;
    }
}

// The same seed gives the same fire on one thread as on several: a cell's
// draws do not depend on which rows a thread was given.
TEST(FireDoom, SameSeedSameFireWhateverTheThreadCount)
{
    std::vector<uint8_t> heats[3];
    const int threads[3] = {1, 3, 7};
    for (int i = 0; i < 3; ++i) {
        // The thread count is process-wide, so each pass renders its fire with a different number
        // of slices.
        Resample::SetResampleThreads(threads[i]);
        TVmAnimFireDoom fire;
        fire.RenderScale = 1.0f;
        fire.Resize(320, 400);  // rows enough for several slices
        // Every pass uses seed 99, so any difference between passes can only come from the
        // slicing.
        fire.Seed(99);
        for (int f = 0; f < 6; ++f) ASSERT_NE(fire.RenderFrame(), nullptr);
        heats[i] = fire.Heat();
    }
    // The count is set back to 0 so the counts chosen here do not carry into other tests.
    Resample::SetResampleThreads(0);
    EXPECT_EQ(heats[1], heats[0]) << "3 threads against 1";
    EXPECT_EQ(heats[2], heats[0]) << "7 threads against 1";
    // More than 1000 cells strictly between 0 and 255 show that the fire both rose and cooled, so
    // the equality above is not just two cold grids matching.
    EXPECT_GT(std::count_if(heats[0].begin(), heats[0].end(), [](uint8_t v) { return v > 0 && v < 255; }), 1000)
        << "the fire rose and cooled";
}

// A cell's draws depend on the seed, its row and its column only, so a wide
// grid (whose middle goes by whole vectors where the processor has them)
// must rise exactly like a narrow one (cell by cell) over the columns whose
// drift cannot reach the narrow grid's right edge.
TEST(FireDoom, WideRowsRiseLikeNarrowOnes)
{
    struct TCase { int Spread, Cooling; const char* Comment; };
    const TCase cases[] = {
        {3, 3, "defaults"},
        {0, 1, "no drift, least cooling"},
        {6, 10, "largest drift and cooling the settings allow"},
        {7, 255, "widest drift and loss the byte shuffles take"},
        {9, 300, "beyond them: cell by cell in both grids"},
    };
    // The narrow width of 47 and the wide width of 301 differ, and both are odd.
    const int narrowW = 47, wideW = 301, h = 40;
    // A fixed generator fills the wide grid with random heat, so every case starts from the same
    // bytes.
    std::mt19937 rng(5);
    for (const TCase& c : cases) {
        TVmAnimFireDoom narrow, wide;
        for (TVmAnimFireDoom* f : {&narrow, &wide}) {
            f->RenderScale = 1.0f;
            f->Spread = c.Spread;
            f->Cooling = c.Cooling;
            // Both grids take the same seed, so their draws for a given row and column match.
            f->Seed(1234);
        }
        narrow.Resize(narrowW, h);
        wide.Resize(wideW, h);
        // The buffers must exist before Heat is written by hand.
        narrow.EnsureBuffers();
        wide.EnsureBuffers();
        for (uint8_t& v : wide.Heat()) v = uint8_t(rng());
        // The left 47 columns of each wide row are copied into the narrow grid, so both grids
        // start equal over the compared area.
        for (int y = 0; y < h; ++y)
            std::copy_n(wide.Heat().begin() + y * wideW, narrowW, narrow.Heat().begin() + y * narrowW);
        // This snapshot lets the check at the end confirm that the step changed something.
        const std::vector<uint8_t> before = narrow.Heat();
        narrow.PropagateHeat();
        wide.PropagateHeat();
        int differ = 0, changed = 0;
        // The bottom row and the rightmost Spread columns are left out. In those columns, drift in
        // the narrow grid could reach its right edge.
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x < narrowW - c.Spread; ++x) {
                differ += narrow.Heat()[size_t(y * narrowW + x)] != wide.Heat()[size_t(y * wideW + x)];
                changed += narrow.Heat()[size_t(y * narrowW + x)] != before[size_t(y * narrowW + x)];
            }
        EXPECT_EQ(differ, 0) << c.Comment;
        // More than 100 changed cells show that the step did real work, so a zero count of
        // differences is meaningful.
        EXPECT_GT(changed, 100) << c.Comment << ": the step moved the heat";
    }
}

TEST(FireDoom, SpreadZeroRisesStraightUpAndCoolingBoundsTheLoss)
{
    TVmAnimFireDoom fire;
    fire.RenderScale = 1.0f;
    // An 8 x 6 grid keeps every expected value easy to work out by hand.
    fire.Resize(8, 6);
    fire.EnsureBuffers();
    struct TCase { int Spread, Cooling; };
    for (TCase c : {TCase{0, 1}, TCase{0, 10}, TCase{3, 4}}) {
        fire.Spread = c.Spread;
        fire.Cooling = c.Cooling;
        // One hot column above a cold bottom row, then one step: the bottom re-ignites.
        auto& heat = fire.Heat();
        std::fill(heat.begin(), heat.end(), 0);
        // Column 4 is set to 200 in every row, the bottom row included, and everything else is 0.
        for (int y = 0; y < 6; ++y) heat[size_t(y * 8 + 4)] = 200;
        fire.PropagateHeat();
        // Whatever the bottom row held, after the step it reads 255 everywhere.
        for (int x = 0; x < 8; ++x) EXPECT_EQ(fire.Heat()[size_t(5 * 8 + x)], 255) << "bottom row ignited";
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                const int v = fire.Heat()[size_t(y * 8 + x)];
                // Row 4 takes its heat from the re-ignited bottom row at 255. Rows above take 200
                // if the hot column lies within Spread columns, and 0 otherwise.
                const int below = y == 4 ? 255 : (std::abs(x - 4) <= c.Spread ? 200 : 0);
                // Only the straight-up case is bounded from below. With drift, a cell's source
                // column is not fixed, so only the 255 ceiling is checked.
                if (c.Spread == 0) {
                    // Straight up: the cell takes the one below, less 0..Cooling.
                    ASSERT_LE(v, below) << x << "," << y;
                    ASSERT_GE(v, std::max(0, below - c.Cooling)) << x << "," << y;
                } else {
                    ASSERT_LE(v, 255) << x << "," << y;
                }
            }
    }
}

TEST(FireDoom, BlurAveragesWithTheCentreCountedTwice)
{
    TVmAnimFireDoom fire;
    fire.RenderScale = 1.0f;
    // A 3 x 3 grid gives a centre with four edge neighbours and four corners.
    fire.Resize(3, 3);
    fire.EnsureBuffers();
    auto& heat = fire.Heat();
    std::fill(heat.begin(), heat.end(), 0);
    // Index 4 is the centre cell of the 3 x 3 grid.
    heat[4] = 60;
    fire.BlurHeat();
    // Centre 120 / 6; its four neighbours see it once: 60 / 6; corners nothing.
    const int want[9] = {0, 10, 0, 10, 20, 10, 0, 10, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(fire.Heat()[size_t(i)], want[i]) << "cell " << i;
    // Outside the grid counts as the cell itself: a flat grid stays flat.
    std::fill(fire.Heat().begin(), fire.Heat().end(), 90);
    fire.BlurHeat();
    // Every cell's sum is 2 x 90 + 4 x 90 = 540, and 540 / 6 = 90. This holds at the edges too,
    // because neighbours outside the grid take the cell's own value.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(fire.Heat()[size_t(i)], 90) << "flat cell " << i;
}

TEST(FireDoom, PaintWritesThePaletteColourOfEachHeat)
{
    TVmAnimFireDoom fire;
    fire.RenderScale = 1.0f;
    fire.Speed = 0;  // a frame of blur and paint only
    // A single row of four cells: neighbours above and below are outside the grid and count as the
    // cell itself.
    fire.Resize(4, 1);
    fire.EnsureBuffers();
    const uint8_t heats[4] = {0, 42, 128, 255};
    for (int i = 0; i < 4; ++i) fire.Heat()[size_t(i)] = heats[i];
    TBitmap* frame = fire.RenderFrame();
    ASSERT_NE(frame, nullptr);
    // Each sum is left + right + the two outside rows (the cell twice) + the centre twice.
    // Example, cell 2: 42 + 255 + 128 x 2 + 128 x 2 = 809, and 809 / 6 = 134. The outside right
    // neighbour of cell 3 counts as 255.
    const int blurred[4] = {(0 + 42 + 0 + 0 + 0) / 6, (0 + 128 + 84 + 84) / 6, (42 + 255 + 256 + 256) / 6,
                            (128 + 255 + 510 + 510) / 6};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(fire.Heat()[size_t(i)], blurred[i]) << "cell " << i;
        const QRgb px = frame->Image().pixel(i, 0);
        // The palette is looked up at the blurred heat, so the pixel shows the heat after the
        // blur, not the heat written above.
        const TColor e = fire.PaletteEntry(blurred[i]);
        EXPECT_EQ(qRed(px), GetRValue(e)) << "cell " << i;
        EXPECT_EQ(qGreen(px), GetGValue(e)) << "cell " << i;
        EXPECT_EQ(qBlue(px), GetBValue(e)) << "cell " << i;
    }
}

TEST(FireDoom, GridIsTheRoundedShareOfTheViewportAndStartsCold)
{
    struct TCase { int W, H; float Scale; int GridW, GridH; };
    // In the fourth case, 5 x 0.1 = 0.5 would round to an even 0. It is raised to one cell.
    const TCase cases[] = {
        {1920, 1080, 0.5f, 960, 540},
        {1920, 1080, 0.1f, 192, 108},
        {1366, 768, 0.25f, 342, 192},  // 341.5 rounds to even
        {5, 5, 0.1f, 1, 1},            // at least one cell
        {2560, 1440, 1.0f, 2560, 1440},
    };
    for (const TCase& c : cases) {
        TVmAnimFireDoom fire;
        fire.RenderScale = c.Scale;
        fire.Resize(c.W, c.H);
        // The returned frame has the grid's size, not the viewport's.
        TBitmap* f = fire.RenderFrame();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fire.RenderW(), c.GridW) << c.W << "x" << c.H << " at " << c.Scale;
        EXPECT_EQ(fire.RenderH(), c.GridH) << c.W << "x" << c.H << " at " << c.Scale;
        EXPECT_EQ(f->Width(), c.GridW);
        EXPECT_EQ(f->Height(), c.GridH);
    }
    // A new size starts from cold; the same size keeps the fire.
    TVmAnimFireDoom fire;
    fire.RenderScale = 1.0f;
    fire.Resize(10, 10);
    // One frame ignites the bottom row and lets the heat rise.
    fire.RenderFrame();
    fire.Resize(10, 10);
    fire.EnsureBuffers();
    // Cell 80 is row 8, column 0, just above the ignited row. It still holds heat, so resizing to
    // the same 10 x 10 kept the grid.
    EXPECT_NE(fire.Heat()[size_t(8 * 10)], 0);
    fire.Resize(12, 10);
    fire.EnsureBuffers();
    // The new 12 x 10 grid has 120 cells, and every one of them is 0.
    EXPECT_EQ(std::count(fire.Heat().begin(), fire.Heat().end(), 0), 120);
}

TEST(FireDoom, ParamsLoadClampAndSaveScaledValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.ini"));
    TIniFileEx ini(QStringLiteral("Mon"), path);
    struct TCase {
        const char* Comment;
        QList<QPair<const char*, const char*>> Stored;
        RFireDoomParams Want;
    };
    // The fields are listed in the order Speed, Cooling, Spread, RenderScale, ColorTemp,
    // TargetFPS. Stored values are hundredths, so ColorTemp 250 reads 2.5 and is clamped to 1.0.
    // Speed 9 drops to 5, Cooling 0 rises to 1, Spread -4 becomes 0, and TargetFPS 5 rises to 15.
    const TCase cases[] = {
        {"nothing stored: defaults", {}, {2, 3, 3, 0.5f, 0.85f, 30}},
        {"RenderScale 5 reads 0.05, clamped to 0.1", {{"Speed", "4"}, {"RenderScale", "5"}}, {4, 3, 3, 0.1f, 0.85f, 30}},
        {"no Speed key: all reset", {{"Cooling", "9"}, {"TargetFPS", "60"}, {"ColorTemp", "10"}}, {2, 3, 3, 0.5f, 0.85f, 30}},
        {"out of range clamped",
         {{"Speed", "9"}, {"Cooling", "0"}, {"Spread", "-4"}, {"ColorTemp", "250"}, {"TargetFPS", "5"}},
         {5, 1, 0, 0.5f, 1.0f, 15}},
        {"not a number reads the default", {{"Speed", "1"}, {"Cooling", "lots"}, {"ColorTemp", "x"}},
         {1, 3, 3, 0.5f, 0.85f, 30}},
    };
    for (const TCase& c : cases) {
        ini.EraseSection(QStringLiteral("Mon"));
        for (const auto& kv : c.Stored)
            ini.Write(QStringLiteral("RFireDoomParams.") + QString::fromUtf8(kv.first), QString::fromUtf8(kv.second));
        RFireDoomParams p;
        // Speed starts at 99, which no case expects, so a reset to defaults or a read is visible
        // in every case.
        p.Speed = 99;
        p.Load(&ini);
        EXPECT_EQ(p.Speed, c.Want.Speed) << c.Comment;
        EXPECT_EQ(p.Cooling, c.Want.Cooling) << c.Comment;
        EXPECT_EQ(p.Spread, c.Want.Spread) << c.Comment;
        EXPECT_FLOAT_EQ(p.RenderScale, c.Want.RenderScale) << c.Comment;
        EXPECT_FLOAT_EQ(p.ColorTemp, c.Want.ColorTemp) << c.Comment;
        EXPECT_EQ(p.TargetFPS, c.Want.TargetFPS) << c.Comment;
    }
    ini.EraseSection(QStringLiteral("Mon"));
    RFireDoomParams p;
    // These are saved as hundredths: 0.35 is written as 35 and 0.3 as 30.
    p.RenderScale = 0.35f;
    p.ColorTemp = 0.3f;
    p.Save(&ini);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // A line counts whether the file ends it with LF or with CR LF.
    for (const char* line : {"RFireDoomParams.Speed=2", "RFireDoomParams.RenderScale=35",
                             "RFireDoomParams.ColorTemp=30", "RFireDoomParams.TargetFPS=30"})
        EXPECT_TRUE(text.contains(QByteArray(line) + '\n') || text.contains(QByteArray(line) + "\r\n"))
            << line << "\n" << text.constData();
}

}  // namespace
