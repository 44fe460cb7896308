/*
 * Tests the parameter records used for image sizing, tiling, enhancement, spatial turns and
 * background fill. Each record's defaults and computed sizes are checked, then its stream round
 * trip, its older on-disk layouts and its errors on damaged input. Size tests call
 * ComputeOutputSize through the Out helper on a copy. Stream tests use the StreamFile fixture to
 * write raw bytes or whole records to a temporary file and read them back with TQuillStream. A
 * read must consume exactly one record, checked with Remaining() reaching zero.
 */
#include "QuillVcl/Graph/BkgColorParams.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/FX/Rotate.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillCore/StreamBuff.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/ErrorOf.h"
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Takes the params by value, so the caller's record is unchanged and its OutW/OutH keep their
// prior values; returns the size ComputeOutputSize stored.
QSize Out(RResizeParams p, int w, int h)
{
    p.ComputeOutputSize(w, h);
    return QSize(p.OutW, p.OutH);
}

// Gives each test a file in its own QTemporaryDir, which Qt deletes with the fixture, so tests
// never see each other's bytes.
class StreamFile : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path() const { return Dir.filePath(QStringLiteral("rec.bin")); }
    // Opening WriteOnly truncates the file, so each call replaces the previous record rather than
    // appending; a failed open aborts only this helper through the fatal assertion.
    void WriteBytes(const QByteArray& b) const
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    // An open failure is not checked here; readAll then yields an empty array, which the size
    // assertions catch.
    QByteArray Bytes() const
    {
        QFile f(Path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Builds the closing checkpoint area: up to 64 leading bytes of the pattern, then zero bytes
    // for any length beyond 64; Pad(63) drops the last pattern byte so a test can substitute a
    // wrong one.
    static QByteArray Pad(int n)
    {
        QByteArray p("<##Quillstone - Pattern of exactly 64 bytes for safety check.##>");
        p = p.left(std::min(n, 64));
        p.append(QByteArray(std::max(0, n - 64), '\0'));
        return p;
    }
    // Copies the value's bytes in host order, so these expected layouts assume a little-endian
    // host.
    static QByteArray Le32(int32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }
    static QByteArray LeF(float v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }
};

} // namespace

TEST(ResizeParams, DefaultsAndWorkedSizes)
{
    RResizeParams p;
    EXPECT_EQ(p.ResizeOpp, roAutoDetect);
    EXPECT_TRUE(p.MaxZoomUse);
    EXPECT_EQ(p.MaxZoomVal, 50);
    EXPECT_EQ(p.CustomZoom, 1.5f);
    EXPECT_EQ(p.FitTolerance, 10);
    EXPECT_EQ(QSize(p.MaxWidth, p.MaxHeight), QSize(1920, 1200));
    // -7777 marks an output size that has not been computed yet.
    EXPECT_EQ(p.OutW, -7777);

    // Examples against the default 1920x1200 box: 8000x2000 fits at 1920/8000 = 0.24 giving
    // 1920x480, then the 10 percent tolerance gives 2112x528.
    struct Case { int w, h; QSize out; };
    const Case autoCases[] = {
        {1920, 1200, {1920, 1200}},  // exactly the box
        {3840, 2400, {1920, 1200}},  // fill, coverage 100
        {1000, 1000, {1200, 1200}},  // zoom 1.2 not below the box: fit, enlarging, no tolerance
        {400, 300, {600, 450}},      // zoom capped at 1.5
        {8000, 2000, {2112, 528}},   // fit 1920x480 plus 10 %
        {4000, 1000, {1920, 480}},   // single(0.48) keeps 4000 x zoom below 1920
        {2560, 1440, {2112, 1188}},  // fit 1920x1080 plus 10 %
        {12000, 2000, {12000, 2000}}, // panorama keeps its size
    };
    for (const Case& c : autoCases) EXPECT_EQ(Out(p, c.w, c.h), c.out) << c.w << "x" << c.h;

    RResizeParams noTol;
    noTol.FitTolerance = 0;
    // With zero tolerance the fit result is returned unenlarged.
    EXPECT_EQ(Out(noTol, 8000, 2000), QSize(1920, 480));
    EXPECT_EQ(Out(noTol, 2560, 1440), QSize(1920, 1080));
    RResizeParams pano;
    pano.ResizePanoram = true;
    // With ResizePanoram set the panorama is fitted like any image: 1920/12000 = 0.16 gives
    // 1920x320, plus 10 percent gives 2112x352.
    EXPECT_EQ(Out(pano, 12000, 2000), QSize(2112, 352));
    // These cases put the panorama limit at a width-to-height ratio above 6, and a zero height
    // never counts as panoramic.
    EXPECT_FALSE(IsPanoramic(6000, 1000));
    EXPECT_TRUE(IsPanoramic(6001, 1000));
    EXPECT_FALSE(IsPanoramic(8000, 0));
}

TEST(ResizeParams, ModesAndErrors)
{
    RResizeParams p;
    p.ResizeOpp = roFill;
    // Fill scales to cover the box by height: 1200/2000 = 0.6 gives 4800x1200; fit scales by width
    // to 1920x480.
    EXPECT_EQ(Out(p, 8000, 2000), QSize(4800, 1200));
    p.ResizeOpp = roFit;
    EXPECT_EQ(Out(p, 8000, 2000), QSize(1920, 480));
    p.ResizeOpp = roNone;
    EXPECT_EQ(Out(p, 77, 55), QSize(77, 55));
    p.ResizeOpp = roStretch;
    EXPECT_EQ(Out(p, 77, 55), QSize(1920, 1200));
    p.ResizeOpp = roCustom;
    EXPECT_EQ(Out(p, 100, 33), QSize(150, 50)); // 49.5 rounds up
    p.ResizeOpp = roForceWidth;
    // The forced sizes used here are the record's defaults: 900 x 800/1600 = 450, and 1600 x
    // 600/900 = 1066.67, which rounds to 1067.
    EXPECT_EQ(Out(p, 1600, 900), QSize(800, 450));
    p.ResizeOpp = roForceHeight;
    EXPECT_EQ(Out(p, 1600, 900), QSize(1067, 600));

    RResizeParams e;
    e.MaxWidth = 0;
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: MaxWidth must be > 0");
    // Reset restores defaults between cases so only one field is invalid at a time.
    e.Reset();
    e.MaxHeight = -1;
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: MaxHeight must be > 0");
    e.Reset();
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(0, 10); }), "ComputeOutputSize: Input width must be > 0");
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 0); }), "ComputeOutputSize: Input height must be > 0");
    e.ResizeOpp = roCustom;
    e.CustomZoom = 0;
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: CustomZoom must be > 0");
    // NaN is rejected with the same message as zero, so the check must not be a plain "<= 0" test
    // that NaN would pass.
    e.CustomZoom = NAN;
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: CustomZoom must be > 0");
    e.ResizeOpp = roForceWidth;
    e.ForcedWidth = 0;
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: ForcedWidth must be > 0");
    e.ResizeOpp = roForceHeight;
    e.ForcedHeight = 0;
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: ForcedHeight must be > 0");
    // The value 8 lies past the last defined operation and reaches the unknown-operation branch.
    e.ResizeOpp = TResizeOp(8);
    EXPECT_EQ(ErrorOf([&] { e.ComputeOutputSize(10, 10); }), "ComputeOutputSize: Unknown resize operation.");
    e.Reset();
    e.MaxZoomVal = -100;
    // A zoom limit of -100 is not reported as a message but trips an assertion; ReadFromStream
    // clamps stored values to -99 to stay clear of this.
    EXPECT_THROW(e.ComputeOutputSize(10, 10), EAssertionFailed);
}

TEST(ResizeParams, ConvertFromLegacyPair)
{
    // Each row maps an older resize option and fill type pair to the single operation Convert
    // should choose.
    struct Case { TResizeOpp_ r; TFillType_ f; TResizeOp want; };
    const Case cases[] = {
        {rsForceWidth, ftFill, roForceWidth}, {rsForceHeight, ftAuto, roForceHeight}, {rsForceWH, ftFit, roStretch},
        {rsNone, ftFill, roNone},             {rsCustom, ftAuto, roCustom},          {rsAutoDetect, ftAuto, roAutoDetect},
        {rsResizeUp, ftFill, roFill},         {rsResizeDown, ftFit, roFit},
    };
    for (const Case& c : cases) {
        RResizeParams p;
        p.Convert(c.r, c.f);
        EXPECT_EQ(p.ResizeOpp, c.want) << int(c.r) << "/" << int(c.f);
    }
}

TEST(TileParams, GetImageScale)
{
    RTileParams t;
    EXPECT_EQ(t.TileThreshold, 40);
    EXPECT_TRUE(t.TileType.Horizon && t.TileType.OneRow && !t.TileType.Vertical && t.TileAuto && t.BlurBackdrop);
    const QImage small(100, 100, QImage::Format_RGB32), wide(1920, 100, QImage::Format_RGB32),
        mid(1200, 1000, QImage::Format_RGB32), big(2000, 1200, QImage::Format_RGB32);
    // The expected scales are 0, 1 and 2 for growing image areas against a 1920x1200 viewport with
    // the default 40 threshold.
    EXPECT_EQ(GetImageScale(&small, 1920, 1200, t), 0);
    EXPECT_EQ(GetImageScale(&wide, 1920, 1200, t), 1); // P below the threshold but as wide as the viewport
    EXPECT_EQ(GetImageScale(&mid, 1920, 1200, t), 1);
    EXPECT_EQ(GetImageScale(&big, 1920, 1200, t), 2);
    EXPECT_EQ(ErrorOf([&] { GetImageScale(static_cast<QImage*>(nullptr), 1, 1, t); }), "GetImageScale: InputImage parameter cannot be nil");
    t.TileThreshold = 100;
    // A threshold of 100 or more is refused before any scale is computed.
    EXPECT_EQ(ErrorOf([&] { GetImageScale(&small, 1920, 1200, t); }), "GetImageScale: TileThreshold cannot be >= 100%");
}

TEST_F(StreamFile, RecordsRoundTripWithTheirSizes)
{
    RResizeParams rp;
    rp.ResizeOpp = roForceHeight; rp.MaxZoomUse = false; rp.MaxZoomVal = -20; rp.CustomZoom = 0.3f;
    rp.ForcedWidth = 1234; rp.ForcedHeight = 567; rp.ResizePanoram = true; rp.FitTolerance = 17;
    // MaxWidth is left out of the record, so the reader keeps its default of 1920.
    rp.MaxWidth = 10; // not stored
    RTileParams tp;
    tp.TileType = {false, true, false}; tp.TileAuto = false; tp.TileThreshold = 33; tp.BlurBackdrop = false;
    REnhanceParams ep;
    ep.Smooth = true; ep.Darkness = -5; ep.Brightness = -300; ep.Contrast = 42; ep.Saturation = 128;
    RSpatialParams sp;
    sp.Flip = true; sp.Mirror = true; sp.Rotation = rtRight;
    RBkgColorParams bp;
    bp.FillType = ftFade; bp.EffectShape = esTriangles; bp.EffectColor = ecUserColor; bp.FadeSpeed = 321;
    bp.EdgeSmear = 9; bp.NeighborWeight = 77; bp.NeighborDist = 4; bp.Tolerance = 12; bp.Color = 0x123456;
    {
        auto s = TQuillStream::CreateWrite(Path());
        rp.WriteToStream(s.get());
        tp.WriteToStream(s.get());
        ep.WriteToStream(s.get());
        sp.WriteToStream(s.get());
        bp.WriteToStream(s.get());
    }
    const QByteArray b = Bytes();
    // The total is the sum of the five record sizes in writing order, which the offsets below
    // reuse.
    ASSERT_EQ(b.size(), 84 + 72 + 72 + 67 + 92);
    EXPECT_EQ(b.left(20).toHex(), QByteArray("0600ecffffff9a99993ed2040000370200000111"));
    // The current tile record opens with -1, unlike the older tile layout whose first bytes are
    // flags.
    EXPECT_EQ(b.mid(84, 4), Le32(-1));
    // The background record opens with its version number 1, followed by the colour.
    EXPECT_EQ(b.mid(84 + 72 + 72 + 67, 4), Le32(1));
    EXPECT_EQ(b.mid(84 + 72 + 72 + 67 + 4, 4), Le32(0x123456));

    auto r = TQuillStream::CreateRead(Path());
    RResizeParams rp2; RTileParams tp2; REnhanceParams ep2; RSpatialParams sp2; RBkgColorParams bp2;
    rp2.ReadFromStream(r.get());
    tp2.ReadFromStream(r.get());
    ep2.ReadFromStream(r.get());
    sp2.ReadFromStream(r.get());
    bp2.ReadFromStream(r.get());
    EXPECT_EQ(rp2.ResizeOpp, rp.ResizeOpp); EXPECT_EQ(rp2.MaxZoomUse, false); EXPECT_EQ(rp2.MaxZoomVal, -20);
    EXPECT_EQ(rp2.CustomZoom, 0.3f); EXPECT_EQ(rp2.ForcedWidth, 1234); EXPECT_EQ(rp2.ForcedHeight, 567);
    EXPECT_TRUE(rp2.ResizePanoram); EXPECT_EQ(rp2.FitTolerance, 17); EXPECT_EQ(rp2.MaxWidth, 1920);
    EXPECT_EQ(tp2.TileType.Horizon, false); EXPECT_EQ(tp2.TileType.Vertical, true); EXPECT_EQ(tp2.TileType.OneRow, false);
    EXPECT_EQ(tp2.TileAuto, false); EXPECT_EQ(tp2.TileThreshold, 33); EXPECT_EQ(tp2.BlurBackdrop, false);
    EXPECT_TRUE(ep2.Smooth); EXPECT_EQ(ep2.Darkness, -5); EXPECT_EQ(ep2.Brightness, -300);
    EXPECT_EQ(ep2.Contrast, 42); EXPECT_EQ(ep2.Saturation, 128);
    EXPECT_TRUE(sp2.Flip); EXPECT_TRUE(sp2.Mirror); EXPECT_EQ(sp2.Rotation, rtRight);
    EXPECT_EQ(bp2.FillType, ftFade); EXPECT_EQ(bp2.EffectShape, esTriangles); EXPECT_EQ(bp2.EffectColor, ecUserColor);
    EXPECT_EQ(bp2.FadeSpeed, 321); EXPECT_EQ(bp2.EdgeSmear, 9); EXPECT_EQ(bp2.NeighborWeight, 77);
    EXPECT_EQ(bp2.NeighborDist, 4); EXPECT_EQ(bp2.Tolerance, 12); EXPECT_EQ(bp2.Color, 0x123456u);
    // Zero remaining bytes shows that each reader consumed exactly the bytes its writer produced.
    EXPECT_EQ(r->Remaining(), 0);
}

TEST_F(StreamFile, LegacyLayouts)
{
    // Tile record of the older layout: flags in the first four bytes.
    WriteBytes(QByteArray::fromHex("01000100") + Le32(25) + Pad(64));
    {
        auto r = TQuillStream::CreateRead(Path());
        RTileParams t;
        t.ReadFromStream(r.get());
        EXPECT_TRUE(t.TileAuto); EXPECT_FALSE(t.TileType.Horizon); EXPECT_TRUE(t.TileType.OneRow);
        EXPECT_FALSE(t.TileType.Vertical); EXPECT_FALSE(t.BlurBackdrop); EXPECT_EQ(t.TileThreshold, 25);
        EXPECT_EQ(r->Remaining(), 0);
    }
    // Background record of the older layout: fractions in Singles, ties to even.
    struct Case { float fade, dist; int wantFade, wantDist; };
    // Per these expectations the older layout stores fade speed and neighbour distance as
    // fractions that are multiplied by 100 with ties to even: 0.125 gives 12.5, read as 12, and
    // 0.375 gives 37.5, read as 38.
    for (const Case c : {Case{2.0f, 0.02f, 200, 2}, Case{0.125f, 0.035f, 12, 4}, Case{0.375f, 0.5f, 38, 50}}) {
        // The older background record has no checkpoint padding, so these 28 bytes are a complete
        // record.
        WriteBytes(Le32(0) + Le32(0x00FF00) + QByteArray::fromHex("01000209") + LeF(c.dist) + Le32(5) + LeF(c.fade) +
                   Le32(66));
        auto r = TQuillStream::CreateRead(Path());
        RBkgColorParams b;
        b.ReadFromStream(r.get());
        EXPECT_EQ(b.FadeSpeed, c.wantFade) << c.fade;
        EXPECT_EQ(b.NeighborDist, c.wantDist) << c.dist;
        EXPECT_EQ(b.Color, 0x00FF00u); EXPECT_EQ(b.FillType, ftFade); EXPECT_EQ(b.EffectShape, esRectangles);
        EXPECT_EQ(b.EffectColor, ecUserColor); EXPECT_EQ(b.EdgeSmear, 9); EXPECT_EQ(b.Tolerance, 5);
        EXPECT_EQ(b.NeighborWeight, 66);
        EXPECT_EQ(r->Remaining(), 0);
    }
}

TEST_F(StreamFile, DamagedRecordsGiveTheReadersErrors)
{
    // Writes the given bytes, runs one reader on them and returns the message of the error it
    // raised.
    auto readErr = [&](const QByteArray& bytes, const std::function<void(TQuillStream*)>& read) {
        WriteBytes(bytes);
        auto r = TQuillStream::CreateRead(Path());
        return ErrorOf([&] { read(r.get()); });
    };
    auto resize = [](TQuillStream* s) { RResizeParams p; p.ReadFromStream(s); };
    auto bkg = [](TQuillStream* s) { RBkgColorParams p; p.ReadFromStream(s); };
    QByteArray good;
    {
        auto s = TQuillStream::CreateWrite(Path());
        RResizeParams().WriteToStream(s.get());
    }
    good = Bytes();
    QByteArray badOp = good;
    // Byte 0 holds the resize operation; 8 is the first undefined value.
    badOp[0] = 8;
    EXPECT_EQ(readErr(badOp, resize), "ReadFromStream: Invalid ResizeOp value in stream: 8");
    QByteArray badPad = good;
    // Byte 30 falls inside the closing checkpoint area, which occupies the last 64 of the record's
    // 84 bytes.
    badPad[30] = 'x';
    EXPECT_EQ(readErr(badPad, resize), "Invalid checkpoint!!");
    // Cut records: the reader raises, nothing reads as a record.
    EXPECT_EQ(readErr(good.left(50), resize), "Read beyond stream!");  // inside the closing padding
    EXPECT_EQ(readErr(good.left(10), resize), "Stream read error");

    // A stored zoom limit below -99 is clamped, so sizing never asserts.
    QByteArray lowZoom = good;
    const int32_t v = -5000;
    // Bytes 2 to 5 of the resize record hold MaxZoomVal.
    std::memcpy(lowZoom.data() + 2, &v, 4);
    WriteBytes(lowZoom);
    {
        auto r = TQuillStream::CreateRead(Path());
        RResizeParams p;
        p.ReadFromStream(r.get());
        EXPECT_EQ(p.MaxZoomVal, -99);
        // Per this expectation the limit factor becomes 0.01, so 400x300 shrinks to 4x3.
        EXPECT_EQ(Out(p, 400, 300), QSize(4, 3)); // the limit factor becomes 0.01
    }

    // Version 1 background fields without the 64-byte checkpoint: version, colour, the fill type,
    // shape and colour-mode bytes plus one more byte, then four integers.
    const QByteArray v1 = Le32(1) + Le32(0) + QByteArray::fromHex("00020100") + Le32(1) + Le32(2) + Le32(3) + Le32(4);
    EXPECT_EQ(readErr(Le32(2) + v1.mid(4), bkg), "RBkgColorParams.ReadFromStream: Unknown version 2. Expected <= 1");
    EXPECT_EQ(readErr(v1 + Pad(63) + "Z", bkg), "Invalid checkpoint!!");
    // Offsets 8, 9 and 10 hold FillType, EffectShape and EffectColor; each test writes one value
    // past that field's range.
    QByteArray f = v1; f[8] = 2;
    EXPECT_EQ(readErr(f + Pad(64), bkg), "RBkgColorParams.ReadFromStream: Invalid FillType value: 2");
    QByteArray sh = v1; sh[9] = 3;
    EXPECT_EQ(readErr(sh + Pad(64), bkg), "RBkgColorParams.ReadFromStream: Invalid EffectShape value: 3");
    QByteArray ec = v1; ec[10] = 7;
    EXPECT_EQ(readErr(ec + Pad(64), bkg), "RBkgColorParams.ReadFromStream: Invalid EffectColor value: 7");
    // Version 0 selects the older layout, which has its own EffectColor range check and message.
    QByteArray lg = v1; lg.replace(0, 4, Le32(0)); lg[10] = 3;
    EXPECT_EQ(readErr(lg, bkg), "RBkgColorParams.ReadFromStream: Invalid EffectColor value in legacy format: 3");
    // The older layout rejects a NaN neighbour distance instead of converting it.
    QByteArray nan = Le32(0) + Le32(0) + QByteArray(4, '\0') + LeF(NAN) + Le32(0) + LeF(1) + Le32(0);
    EXPECT_TRUE(readErr(nan, bkg).startsWith("RBkgColorParams.ReadFromStream: Invalid NeighborDist value in legacy format"));

    // A turn byte out of range reads as no turn.
    WriteBytes(QByteArray::fromHex("010009") + Pad(64));
    auto r = TQuillStream::CreateRead(Path());
    RSpatialParams sp;
    sp.ReadFromStream(r.get());
    EXPECT_EQ(sp.Rotation, rtNone);
    EXPECT_TRUE(sp.Flip);
    EXPECT_FALSE(sp.Mirror);
}
