// The rain-drop effect's water and dialog without a monitor: the damping
// factor, one drop's wave step and refraction on a 5 x 5 field worked out
// by hand, random drops on pictures too small for their radius, the mask's
// scaling, the settings brought into range, and the dialog's presets, live
// edits and closing keys.
#include "Animations/Scenes/RainDropParamEditorForm.h"
#include "Animations/Scenes/RainWater.h"
#include "Animations/Scenes/pluginRainDrop.h"
#include "support/TestAppData.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

TEST(RainWater, DampingFactor)
{
    struct TCase { int Damping, K; };
    // 99 stops ripples almost at once, 1 lets them travel far.
    for (TCase c : {TCase{99, 2}, TCase{1, 253}, TCase{15, 217}, TCase{50, 128}})
        EXPECT_EQ(TRainWater::DampingFactor(c.Damping), c.K) << "damping " << c.Damping;
}

// Source pixel (x, y): red 100 + 10x, green 100 + 10y, blue 50.
QImage Ramp5()
{
    // The red channel follows x and the green channel follows y, so a refracted pixel's colour
    // shows which source cell it came from.
    QImage img(5, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) img.setPixel(x, y, qRgb(100 + 10 * x, 100 + 10 * y, 50));
    return img;
}

TEST(RainWater, OneDropOnAFiveByFiveFieldStepsAndRefractsAsWorkedOut)
{
    TEffectRandom rng;
    TRainWater w;
    w.SetSize(5, 5);
    // Strength 8, radius 0 at (1, 1), damping 50 (K 128).
    w.AddDrop(1, 1, 8, 0, rng);
    EXPECT_EQ(w.Cur(1, 1), 8);
    // Damping 50 gives K 128, which halves each new height.
    w.WaveStep(50);
    // Every cell with (1, 1) among its eight (edge-clamped) neighbours gets
    // (8 div 4) * 128 div 256 = 1; (1, 1) itself has no raised neighbour.
    const int field[5][5] = {
        {1, 1, 1, 0, 0},
        {1, 0, 1, 0, 0},
        {1, 1, 1, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(w.Cur(x, y), field[y][x]) << "cell " << x << "," << y;
            // After the step, Prev holds the heights from before it, so only the drop cell reads
            // 8.
            EXPECT_EQ(w.Prev(x, y), x == 1 && y == 1 ? 8 : 0) << "previous " << x << "," << y;
        }
    const QImage src = Ramp5();
    QImage out(5, 5, QImage::Format_ARGB32);
    out.fill(0);
    w.Refract(src, out);
    struct TPix { int X, Y; QRgb Want; const char* Why; };
    const TPix cases[] = {
        {3, 1, qRgb(139, 109, 49), "dx 1: source (4, 1), one darker"},
        {3, 2, qRgb(139, 119, 49), "dx 1: source (4, 2), one darker"},
        {2, 2, qRgb(129, 129, 49), "dx 1, dy 1: source (3, 3), one darker"},
        {0, 1, qRgb(109, 109, 49), "edge-clamped dx 1: source (1, 1)"},
        {2, 3, qRgb(120, 140, 50), "dy 1 only: source (2, 4), no shade"},
        {1, 1, qRgb(110, 110, 50), "flat around: itself"},
        {4, 4, qRgb(140, 140, 50), "still water: itself"},
    };
    // For (3, 1): dx = Cur(2, 1) - Cur(4, 1) = 1 and dy = 0, so the source is (4, 1) = (140, 110,
    // 50), and subtracting dx gives (139, 109, 49). A pixel whose dx is 0, such as (2, 3), keeps
    // its source colour unchanged.
    for (const TPix& c : cases) EXPECT_EQ(out.pixel(c.X, c.Y), c.Want) << c.Why;

    // A drop strong enough to point outside the picture leaves the pixel as it is.
    TRainWater big;
    big.SetSize(5, 5);
    // A strength of 400 with radius 1 raises a 3 x 3 patch, so the step leaves height differences
    // of 150.
    big.AddDrop(2, 2, 400, 1, rng);
    big.WaveStep(50);
    EXPECT_EQ(big.Cur(2, 2), 200);
    EXPECT_EQ(big.Cur(1, 2), 150);
    EXPECT_EQ(big.Cur(2, 0), 50);
    big.Refract(src, out);
    // At (1, 2), dx = Cur(0, 2) - Cur(2, 2) = 50 - 200 = -150, and 1 - 150 lies far left of the
    // picture.
    EXPECT_EQ(out.pixel(1, 2), src.pixel(1, 2)) << "dx -150 leaves the picture";
}

// The step and the refraction written out cell by cell in 64 bits, against
// the rows' 32-bit form for small heights and their 64-bit form for large
// ones, also across the switch between the two.
TEST(RainWater, StepAndRefractionMatchTheCellFormulaForSmallAndLargeHeights)
{
    struct TCase { const char* Comment; int Strength, Every, Big; };
    const TCase cases[] = {
        {"rain-sized drops: 32-bit rows throughout", 550, 1, 0},
        {"drops near the clamp: 64-bit rows throughout", 1 << 24, 1, 0},
        {"small drops, one huge drop halfway: rows switch and back", 300, 1, 1 << 24},
    };
    // Odd sizes of 67 x 41 make sure rows do not split evenly into any block width.
    const int w = 67, h = 41;
    QImage src(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.setPixel(x, y, qRgba((x * 7) & 255, (y * 11) & 255, (x * y) & 255, 200));
    for (const TCase& c : cases) {
        TEffectRandom rng;
        // A fixed seed gives the same drop places in every run.
        rng.Seed(11);
        TRainWater wat;
        wat.SetSize(w, h);
        for (int step = 0; step < 40; ++step) {
            if (step % c.Every == 0)
                wat.AddDrop(-1, -1, c.Strength, 1 + step % 4, rng);
            if (step == 20 && c.Big)
                wat.AddDrop(30, 20, c.Big, 2, rng);
            // The expected heights are computed from Cur and Prev before WaveStep overwrites them.
            std::vector<int64_t> want(size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int64_t n = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (dx || dy)
                                n += wat.Cur(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
                    // The eight edge-clamped neighbours are summed, divided by 4, and the old
                    // height is subtracted. The result is scaled by damping 15's factor 217 / 256
                    // and clamped to plus or minus 2^28. With the 5 x 5 field above this gives (8
                    // / 4 - 0) x 128 / 256 = 1.
                    want[size_t(y) * w + x] =
                        std::clamp<int64_t>((n / 4 - wat.Prev(x, y)) * 217 / 256, -(1 << 28), 1 << 28);
                }
            wat.WaveStep(15);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) wrong += wat.Cur(x, y) != want[size_t(y) * w + x];
            ASSERT_EQ(wrong, 0) << c.Comment << ", step " << step;

            QImage out(w, h, QImage::Format_ARGB32);
            out.fill(0);
            wat.Refract(src, out);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // dx is the left height minus the right height, and dy is the upper height
                    // minus the lower. Both are edge-clamped.
                    const int64_t dx = int64_t(wat.Cur(std::max(0, x - 1), y)) - wat.Cur(std::min(w - 1, x + 1), y);
                    const int64_t dy = int64_t(wat.Cur(x, std::max(0, y - 1))) - wat.Cur(x, std::min(h - 1, y + 1));
                    const int64_t sx = x + dx, sy = y + dy;
                    QRgb expect = src.pixel(x, y);
                    // When the offset points outside the picture, the pixel keeps its own source
                    // colour without any shade.
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                        const QRgb px = src.pixel(int(sx), int(sy));
                        // Each colour channel is lowered by dx and clamped to 0..255, while alpha
                        // is copied unchanged.
                        auto sh = [dx](int v) { return int(std::clamp<int64_t>(v - dx, 0, 255)); };
                        expect = qRgba(sh(qRed(px)), sh(qGreen(px)), sh(qBlue(px)), qAlpha(px));
                    }
                    wrong += out.pixel(x, y) != expect;
                }
            ASSERT_EQ(wrong, 0) << c.Comment << ", refraction after step " << step;
        }
    }
}

// Calm water is skipped: RefractChanged writes only the tiles near moving
// water, yet its picture equals the whole refraction after every step, and
// copying just the parts it names keeps a second picture (the screen) equal
// too. Once the rain stops the water goes calm and nothing is written.
TEST(RainWater, ChangedPartsGiveTheWholeRefractionAndCalmWaterIsLeftAlone)
{
    struct TCase { const char* Comment; int Strength; bool Calms; };
    const TCase cases[] = {
        {"rain-sized drops: 32-bit rows", 550, true},
        {"drops near the clamp: 64-bit rows (still rippling at the end)", 1 << 24, false},
    };
    // Tiles cut at the right and bottom edges.
    const int w = 300, h = 170;
    QImage src(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.setPixel(x, y, qRgba((x * 5) & 255, (y * 3) & 255, (x ^ y) & 255, 255));
    for (const TCase& c : cases) {
        TEffectRandom rng;
        rng.Seed(21);
        TRainWater wat;
        wat.SetSize(w, h);
        // out is updated only where RefractChanged writes, whole is refracted in full each step,
        // and screen receives only the rectangles that are named as changed.
        QImage out(w, h, QImage::Format_ARGB32), screen(w, h, QImage::Format_ARGB32), whole(w, h, QImage::Format_ARGB32);
        out.fill(0);
        screen.fill(0);
        std::vector<QRect> changed;
        double leastLive = 1;
        size_t lastParts = 0;
        for (int step = 0; step < 260; ++step) {
            if (step < 100 && step % 7 == 0)
                wat.AddDrop(-1, -1, c.Strength + rng.Random(500), 1 + step % 3, rng);
            if (step == 50)
                wat.AddDrop(0, h - 1, c.Strength, 2, rng);  // on the corner: edge cells
            wat.WaveStep(15);
            // RefractChanged fills changed with the rectangles it wrote on this step.
            wat.RefractChanged(src, out, changed);
            whole.fill(0);
            wat.Refract(src, whole);
            // Partial updates must add up to exactly the full refraction at every step.
            ASSERT_EQ(out, whole) << c.Comment << ", step " << step;
            // Copying just the named rectangles must reproduce every change. A rectangle that was
            // written but not named would leave screen behind.
            for (const QRect& r : changed)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    std::copy_n(reinterpret_cast<const QRgb*>(out.constScanLine(y)) + r.left(), r.width(),
                                reinterpret_cast<QRgb*>(screen.scanLine(y)) + r.left());
            ASSERT_EQ(screen, out) << c.Comment << ": the named parts miss a change, step " << step;
            if (step > 20 && step < 100)
                leastLive = std::min(leastLive, wat.LiveShare());
            lastParts = changed.size();
        }
        EXPECT_LT(leastLive, 0.6) << c.Comment << ": calm tiles were skipped while it rained";
        if (c.Calms) {
            EXPECT_EQ(wat.LiveShare(), 0) << c.Comment << ": the water went calm";
            EXPECT_EQ(lastParts, 0u) << c.Comment << ": calm water writes nothing";
        }
        // After InvalidateOutput everything is written once more.
        wat.InvalidateOutput();
        // After the invalidation, one rectangle covers the whole picture.
        wat.RefractChanged(src, out, changed);
        ASSERT_EQ(changed.size(), 1u) << c.Comment;
        EXPECT_EQ(changed[0], QRect(0, 0, w, h)) << c.Comment;
    }
}

TEST(RainWater, RandomDropsFitPicturesTooSmallForTheirRadius)
{
    struct TCase { const char* Comment; int W, H, Radius, Fitted; };
    const TCase cases[] = {
        {"4 x 4 with radius 5", 4, 4, 5, 1},
        {"3 x 3 leaves a point", 3, 3, 5, 0},
        {"2 high (the least the field takes)", 200, 2, 5, 0},
        {"1 x 200", 1, 200, 5, 0},
        {"room enough", 200, 200, 5, 5},
    };
    TEffectRandom rng;
    for (const TCase& c : cases) {
        TRainWater w;
        w.SetSize(c.W, c.H);
        // FitRadius shrinks the radius to what the picture can hold: 1 on a 4 x 4 picture, 0 on
        // anything 3 wide or high or smaller, and the full 5 when there is room.
        EXPECT_EQ(w.FitRadius(c.Radius), c.Fitted) << c.Comment;
        // Three hundred drops at random places must all fit, even when the requested radius is
        // larger than the picture.
        for (int i = 0; i < 300; ++i) w.AddDrop(-1, -1, 10, c.Radius, rng);
        for (int i = 0; i < 5; ++i) w.WaveStep(15);
        int64_t sum = 0;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) sum += std::abs(w.Cur(x, y)) + std::abs(w.Prev(x, y));
        // A nonzero sum of heights shows the drops landed rather than being dropped.
        EXPECT_GT(sum, 0) << c.Comment << ": the drops landed";
    }
    // A field of one row is refused.
    TRainWater w;
    // SetSize needs at least two rows, as the 200 x 2 case above takes.
    EXPECT_THROW(w.SetSize(200, 1), EAssertionFailed);
}

TEST(RainDrop, MaskScalesAnyCoveredCellAndParamsComeIntoRange)
{
    // 4 x 2 mask with (3, 1) set, halved to 2 x 1: cell (1, 0) covers it.
    TPixelMap m(4, std::vector<bool>(2, false));
    m[3][1] = true;
    // Halving 4 x 2 to 2 x 1 maps source column 3 into target column 1.
    const TPixelMap half = ScalePixelMap(m, 2, 1);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_FALSE(half[0][0]);
    EXPECT_TRUE(half[1][0]);
    const TPixelMap twice = ScalePixelMap(m, 8, 4);
    int set = 0;
    for (const auto& col : twice) for (bool b : col) set += b;
    // The upper bound is inclusive: a cell also counts the next one it touches.
    EXPECT_EQ(set, 9) << "one cell becomes 3 x 3";
    // An empty map stays empty at any size.
    EXPECT_TRUE(ScalePixelMap({}, 5, 5).empty());

    struct TCase { const char* Comment; RRaindropParams In; RRaindropParams Want; };
    RRaindropParams wild;
    wild.TargetFPS = 0; wild.Damping = 0; wild.WaveAplitude = 100000; wild.WaveTravelDist = -5;
    wild.DropInterval = 0; wild.MouseDropInterv = 1;
    RRaindropParams tamed = wild;
    // Each wild value is clamped to its range: TargetFPS 0 rises to 1, Damping 0 rises to 1,
    // WaveAplitude 100000 falls to 20, WaveTravelDist -5 rises to 10, DropInterval 0 rises to 1,
    // and MouseDropInterv 1 rises to 10.
    tamed.TargetFPS = 1; tamed.Damping = 1; tamed.WaveAplitude = 20; tamed.WaveTravelDist = 10;
    tamed.DropInterval = 1; tamed.MouseDropInterv = 10;
    const TCase cases[] = {
        {"defaults stay", RRaindropParams(), RRaindropParams()},
        {"a document's wild values", wild, tamed},
    };
    for (const TCase& c : cases) {
        RRaindropParams p = c.In;
        ClampRainParams(p);
        EXPECT_EQ(p, c.Want) << c.Comment;
    }
}

class RainEditor : public ::testing::Test {
protected:
    // Each dialog test starts with the application data prepared by TestAppData.
    void SetUp() override { TestAppData(); }
};

TEST_F(RainEditor, PresetsSetTheFourValuesLive)
{
    struct TCase { int Pos, Radius, Strength, Interval, Damping; };
    // Each preset sets radius, strength, interval and damping. Higher positions give larger drops,
    // shorter intervals and less damping.
    const TCase cases[] = {
        {0, 1, 100, 200, 18}, {1, 2, 400, 150, 14}, {2, 3, 700, 50, 13}, {3, 4, 1000, 45, 12}, {4, 5, 1300, 40, 11},
    };
    RRaindropParams p;
    int closed = 0;
    // The callback counts how many times the dialog closes, which the checks below read.
    QPointer<TfrmRainEditor> dlg = TfrmRainEditor::ShowEditorModal(&p, [&] { ++closed; });
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Parameters"));
    EXPECT_EQ(p, RRaindropParams()) << "opening changes nothing";
    // A screenshot is taken only when the variable is set. The second click on the advanced button
    // restores the dialog's earlier state.
    if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::mouseClick(dlg->btnAdvanced, Qt::LeftButton);
        dlg->grab().save(QDir(dir).filePath(QStringLiteral("rain-editor.png")));
        QTest::mouseClick(dlg->btnAdvanced, Qt::LeftButton);
    }
    for (const TCase& c : cases) {
        // A QSlider emits valueChanged only when the value actually changes, so the slider is
        // first moved off the target position.
        dlg->trkIntensity->setValue(c.Pos == 1 ? 0 : 1);
        dlg->trkIntensity->setValue(c.Pos);
        EXPECT_EQ(p.WaveAplitude, c.Radius) << "preset " << c.Pos;
        EXPECT_EQ(p.WaveTravelDist, c.Strength) << "preset " << c.Pos;
        EXPECT_EQ(p.DropInterval, c.Interval) << "preset " << c.Pos;
        EXPECT_EQ(p.Damping, c.Damping) << "preset " << c.Pos;
    }
    // Only positions 0 to 4 have presets.
    EXPECT_THROW(TfrmRainEditor::Preset(5), Exception);
    EXPECT_EQ(closed, 0);
    dlg->close();
    // The dialog's deletion is posted, and delivering it here lets the QPointer read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(RainEditor, AdvancedControlsEditInPlaceWithinRangeAndEveryKeyCloses)
{
    struct TCase { const char* Comment; int Key; };
    const TCase cases[] = {
        {"Enter closes, values kept", Qt::Key_Return},
        {"Escape closes, values kept (no cancel)", Qt::Key_Escape},
        {"the Close button", 0},
    };
    for (const TCase& c : cases) {
        RRaindropParams p;
        p.WaveAplitude = 60;  // outside the dialog's 1..20
        int closed = 0;
        QPointer<TfrmRainEditor> dlg = TfrmRainEditor::ShowEditorModal(&p, [&] { ++closed; });
        ASSERT_NE(dlg, nullptr);
        // The advanced group starts hidden, and the button reveals it.
        EXPECT_TRUE(dlg->grpAdvanced->isHidden());
        // Entering advanced mode clamps WaveAplitude into the dialog's range, so 60 becomes 20.
        QTest::mouseClick(dlg->btnAdvanced, Qt::LeftButton);
        EXPECT_TRUE(p.AdvancedMode) << c.Comment;
        EXPECT_EQ(p.WaveAplitude, 20) << c.Comment << ": brought into range";
        dlg->trkDamping->setValue(99);
        // 250 is above the spin box's range and is held at 100, just as 5 below is raised to 10.
        dlg->spnFPS->setValue(250);
        dlg->chkFollowMouse->setChecked(true);
        dlg->spnMouseInterval->setValue(5);
        EXPECT_EQ(p.Damping, 99) << c.Comment;
        EXPECT_EQ(p.TargetFPS, 100) << c.Comment;
        EXPECT_TRUE(p.MouseDrops) << c.Comment;
        EXPECT_EQ(p.MouseDropInterv, 10) << c.Comment;
        // The key is sent to a slider, not the dialog, so a closing key works from any control
        // that has focus.
        if (c.Key) QTest::keyClick(dlg->trkDamping, Qt::Key(c.Key));
        else QTest::mouseClick(dlg->btnClose, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(closed, 1) << c.Comment;
        EXPECT_TRUE(dlg.isNull()) << c.Comment;
        EXPECT_EQ(p.Damping, 99) << c.Comment;
    }
}

}  // namespace

// A picture whose whole decode the budget refuses still rains: decoded
// reduced to the screen it is fitted into, the fit that of its own size.
TEST(RainDropPicture, PictureOverTheDecodeBudgetIsFittedIntoTheScreen)
{
    // The guard resets the decode budget when the test leaves, even after a failed ASSERT.
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } guard;
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString name;
        QByteArray bytes;
    } cases[] = {
        {"PNG", QStringLiteral("big.png"), PictureFiles::Png(PictureFiles::Smooth(3000, 2000))},
        {"JPEG", QStringLiteral("big.jpg"), PictureFiles::Jpeg(PictureFiles::Smooth(3000, 2000), 85)},
    };
    // A 3000 x 2000 picture at 4 bytes a pixel is 24,000,000 bytes, which is over the 16 MiB
    // budget.
    SetDecodeBudgetBytes(int64_t(16) << 20);  // below the whole 24 MB
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(PictureFiles::WriteFile(path, c.bytes)) << c.what;
        // The picture is fitted into a 960 x 540 screen.
        const TRainPicture got = PrepareRainPicture(path, 960, 540);
        ASSERT_TRUE(got.Pic) << c.what << ": " << got.Error.toStdString();
        // The fit is min(960 / 3000, 540 / 2000) = min(0.32, 0.27) = 0.27, which gives 810 x 540.
        EXPECT_EQ(QSize(got.Pic->Width(), got.Pic->Height()), QSize(810, 540)) << c.what;
    }
}
