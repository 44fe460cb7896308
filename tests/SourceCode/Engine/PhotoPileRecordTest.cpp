// The photo pile's settings record (keys, defaults, save order, what Load
// brings into range) and the pile's grid geometry.
#include "QuillCore/INIFile.h"
#include "pluginPhotoPileTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Dir is declared before Path and File, so it exists when their initializers use it. Each Ini gets
// its own empty temporary file.
struct Ini {
    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("t.ini"));
    std::unique_ptr<TIniFileEx> File = std::make_unique<TIniFileEx>(QStringLiteral("DISPLAY-1"), Path);
    TIniFileEx& operator*() { return *File; }
};

// Builds the full key names that Load and Save use, and that the Save test's pattern matches in
// the raw text.
QString K(const char* Name)
{
    return QStringLiteral("PhotoPileParams.") + QLatin1String(Name);
}

// The values Reset gives.
void ExpectResetValues(const RPhotoPileParams& p)
{
    EXPECT_EQ(p.BackgroundType, btNone);
    // Compared against DefaultPhotoPileBackground rather than a literal path. The Reset test
    // checks the actual file.
    EXPECT_EQ(p.ExternalBkgFile, DefaultPhotoPileBackground());
    EXPECT_EQ(p.PhotoWidth, 295);
    EXPECT_EQ(p.PhotoSpacing, 6);
    EXPECT_EQ(p.SpacingRand, 30);
    EXPECT_EQ(p.FrameSize, 6);
    EXPECT_EQ(p.RotationRnd, 15);
    EXPECT_EQ(p.FrameColor, 0xFFFFFFu);
    EXPECT_EQ(p.Fuzzyness, 1);
    EXPECT_EQ(p.ResamplerClass, 3);
    EXPECT_EQ(p.ResamplerKernel, 13);
}

}  // namespace

TEST(PhotoPileParams, ResetUsesTheProgramsOwnPicture)
{
    RPhotoPileParams p;
    // One changed field shows that Reset overwrites values already set, not just fresh ones.
    p.PhotoWidth = 1;
    p.Reset();
    ExpectResetValues(p);
    EXPECT_TRUE(p.ExternalBkgFile.endsWith(QStringLiteral("/System/Wallpapers/Velora Dusk.jpg")))
        << qPrintable(p.ExternalBkgFile);
    // The picture ships with the program (the System folder beside the test program).
    EXPECT_TRUE(QFileInfo(p.ExternalBkgFile).isFile()) << qPrintable(p.ExternalBkgFile);
}

TEST(PhotoPileParams, LoadDefaultsAndRanges)
{
    // Stored writes keys into a fresh file and Check inspects what Load made of them. Cases that
    // need the stored values read write PhotoSpacing too, since without it Load ignores every key.
    struct Case {
        const char* Why;
        std::function<void(TIniFileEx&)> Stored;
        std::function<void(const RPhotoPileParams&)> Check;
    } cases[] = {
        {"no PhotoSpacing key: the Reset values, even with other keys present",
         [](TIniFileEx& i) {
             // These keys are present but ignored, because PhotoSpacing is missing.
             i.Write(K("PhotoWidth"), 100);
             i.Write(K("BackgroundType"), 2);
             i.Write(K("FrameColor"), 0x123456);
         },
         [](const RPhotoPileParams& p) { ExpectResetValues(p); }},
        {"only PhotoSpacing: the others read their own defaults, not the Reset ones",
         [](TIniFileEx& i) { i.Write(K("PhotoSpacing"), 10); },
         [](const RPhotoPileParams& p) {
             EXPECT_EQ(p.BackgroundType, btNone);
             EXPECT_EQ(p.ExternalBkgFile, QString());
             // Each key falls back to its own default here, not to the Reset value. PhotoWidth
             // ends at 1 instead of 0 because of the same rule the next case tests.
             EXPECT_EQ(p.PhotoWidth, 1);
             EXPECT_EQ(p.PhotoSpacing, 10);
             EXPECT_EQ(p.SpacingRand, 0);
             EXPECT_EQ(p.FrameSize, 0);
             EXPECT_EQ(p.RotationRnd, 0);
             EXPECT_EQ(p.FrameColor, 0u);
             EXPECT_EQ(p.Fuzzyness, 0);
             EXPECT_EQ(p.ResamplerClass, 0);
             EXPECT_EQ(p.ResamplerKernel, 0);
         }},
        {"PhotoWidth 0 loads as 1",
         [](TIniFileEx& i) {
             // PhotoSpacing is written only so Load reads the stored keys instead of resetting.
             i.Write(K("PhotoSpacing"), 6);
             i.Write(K("PhotoWidth"), 0);
         },
         [](const RPhotoPileParams& p) { EXPECT_EQ(p.PhotoWidth, 1); }},
        {"a negative PhotoWidth loads as 1",
         [](TIniFileEx& i) {
             i.Write(K("PhotoSpacing"), 6);
             i.Write(K("PhotoWidth"), -40);
         },
         [](const RPhotoPileParams& p) { EXPECT_EQ(p.PhotoWidth, 1); }},
        {"BackgroundType 5 loads as btNone",
         [](TIniFileEx& i) {
             i.Write(K("PhotoSpacing"), 6);
             i.Write(K("BackgroundType"), 5);
         },
         [](const RPhotoPileParams& p) { EXPECT_EQ(p.BackgroundType, btNone); }},
        {"BackgroundType -1 loads as btNone",
         [](TIniFileEx& i) {
             i.Write(K("PhotoSpacing"), 6);
             i.Write(K("BackgroundType"), -1);
         },
         [](const RPhotoPileParams& p) { EXPECT_EQ(p.BackgroundType, btNone); }},
        {"size 32 and spacing -100 (the dialog's extremes) are brought to a 1-pixel cell",
         [](TIniFileEx& i) {
             // 32 + -100 = -68 leaves no cell. The width is kept, and the spacing is raised to -31
             // so the cell is 1 pixel.
             i.Write(K("PhotoWidth"), 32);
             i.Write(K("PhotoSpacing"), -100);
         },
         [](const RPhotoPileParams& p) {
             EXPECT_EQ(p.PhotoWidth, 32);
             EXPECT_EQ(p.PhotoWidth + p.PhotoSpacing, 1);
         }},
        {"a clumping spacing that still leaves a cell is kept",
         [](TIniFileEx& i) {
             // 300 + -100 = 200 is still a positive cell, so the spacing stays.
             i.Write(K("PhotoWidth"), 300);
             i.Write(K("PhotoSpacing"), -100);
         },
         [](const RPhotoPileParams& p) { EXPECT_EQ(p.PhotoSpacing, -100); }},
        {"negative randomness, frame and rotation load as 0; a blur below -1 as off",
         [](TIniFileEx& i) {
             i.Write(K("PhotoSpacing"), 6);
             i.Write(K("SpacingRand"), -5);
             i.Write(K("FrameSize"), -2);
             i.Write(K("RotationRnd"), -15);
             // -9 is below the "off" value -1 and is brought up to it. Exactly -1 survives, as the
             // Save test shows.
             i.Write(K("Fuzzyness"), -9);
         },
         [](const RPhotoPileParams& p) {
             EXPECT_EQ(p.SpacingRand, 0);
             EXPECT_EQ(p.FrameSize, 0);
             EXPECT_EQ(p.RotationRnd, 0);
             EXPECT_EQ(p.Fuzzyness, -1);
         }},
        {"a resampler or kernel the rotation does not know gives the kernel resampler with Hermite",
         [](TIniFileEx& i) {
             i.Write(K("PhotoSpacing"), 6);
             // Both values are out of range; either way Load gives class 3 with kernel 13.
             i.Write(K("ResamplerClass"), 9);
             i.Write(K("ResamplerKernel"), 14);
         },
         [](const RPhotoPileParams& p) {
             EXPECT_EQ(p.ResamplerClass, 3);
             EXPECT_EQ(p.ResamplerKernel, 13);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        // A new Ini per case keeps keys from one case out of the next.
        Ini ini;
        c.Stored(*ini);
        RPhotoPileParams p;
        p.Load(*ini);
        c.Check(p);
    }
}

TEST(PhotoPileParams, SaveWritesTheKeysInOrderAndLoadsBack)
{
    Ini ini;
    RPhotoPileParams p;
    p.Reset();
    p.BackgroundType = btExternal;
    // Spaces, brackets, '=' and non-ASCII letters check that the path survives the trip through
    // the file unchanged.
    p.ExternalBkgFile = QStringLiteral("/home/u/Bilder/Ünïcode [1] =x.jpg");
    p.PhotoWidth = 200;
    p.PhotoSpacing = -20;
    p.SpacingRand = 7;
    p.FrameSize = 3;
    p.RotationRnd = 40;
    p.FrameColor = 0x00C0FF;
    p.Fuzzyness = -1;  // "Fuzzy background" unchecked
    p.ResamplerClass = 1;
    p.ResamplerKernel = 5;
    p.Save(*ini);
    // The file object is destroyed before its raw text is read back from disk.
    ini.File.reset();

    QFile f(ini.Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList keys;
    // Captures each key name in the order it appears in the file. BackgroundType is expected last,
    // after all the others.
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("PhotoPileParams\\.(\\w+)=")).globalMatch(text))
        keys << m.captured(1);
    EXPECT_EQ(keys, QStringList({"ExternalBkgFile", "PhotoWidth", "PhotoSpacing", "SpacingRand", "FrameSize",
                                 "RotationRnd", "FrameColor", "Fuzzyness", "ResamplerClass", "ResamplerKernel",
                                 "BackgroundType"}))
        << qPrintable(text);
    // The off value is written as a literal -1, not as a clamped or default value.
    EXPECT_TRUE(text.contains(QStringLiteral("PhotoPileParams.Fuzzyness=-1"))) << qPrintable(text);

    // A second object on the same path and with the same first argument reads back what the first
    // saved.
    TIniFileEx again(QStringLiteral("DISPLAY-1"), ini.Path);
    RPhotoPileParams q;
    q.Load(again);
    EXPECT_EQ(q.BackgroundType, p.BackgroundType);
    EXPECT_EQ(q.ExternalBkgFile, p.ExternalBkgFile);
    EXPECT_EQ(q.PhotoWidth, p.PhotoWidth);
    EXPECT_EQ(q.PhotoSpacing, p.PhotoSpacing);
    EXPECT_EQ(q.SpacingRand, p.SpacingRand);
    EXPECT_EQ(q.FrameSize, p.FrameSize);
    EXPECT_EQ(q.RotationRnd, p.RotationRnd);
    EXPECT_EQ(q.FrameColor, p.FrameColor);
    EXPECT_EQ(q.Fuzzyness, -1);
    EXPECT_EQ(q.ResamplerClass, p.ResamplerClass);
    EXPECT_EQ(q.ResamplerKernel, p.ResamplerKernel);
}

TEST(PhotoPileGeometry, CellsAndMargins)
{
    // Expected grid for a viewport, photo width and spacing. For the first case the cell is 295 +
    // 6 = 301 wide and 0.6 × 301 = 180.6, rounded to 181, high. 1920 / 301 gives 6 columns with
    // (1920 - 1806) / 2 = 57 left over, and 1080 / 181 gives 5 rows with (1080 - 905) / 2 = 87 on
    // top.
    struct Case {
        const char* Why;
        QSize Viewport;
        int Width, Spacing;
        bool Valid;
        int TotalW, TotalH, Cols, Rows, Left, Top;
    } cases[] = {
        {"1920x1080, 295 + 6: 30 cells", {1920, 1080}, 295, 6, true, 301, 181, 6, 5, 57, 87},
        {"the height rounds half to even (0.6 x 5 = 3)", {100, 100}, 4, 1, true, 5, 3, 20, 33, 0, 0},
        {"the height rounds half to even (0.6 x 25 = 15)", {100, 100}, 20, 5, true, 25, 15, 4, 6, 0, 5},
        {"a one-pixel cell is still a cell", {10, 10}, 32, -31, true, 1, 1, 10, 10, 0, 0},
        {"a portrait viewport", {1080, 1920}, 295, 6, true, 301, 181, 3, 10, 88, 55},
        {"photos wider than the viewport: no cell, no negative margin", {200, 100}, 295, 6, true, 301, 181, 0, 0, 100, 50},
        {"size + spacing 0 is refused", {1920, 1080}, 32, -32, false, 0, 0, 0, 0, 0, 0},
        {"size + spacing below 0 is refused", {1920, 1080}, 32, -100, false, -68, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        const RPileGeometry g = PileGeometry(c.Viewport, c.Width, c.Spacing);
        EXPECT_EQ(g.Valid, c.Valid);
        // For a refused cell only Valid is checked. The remaining numbers in those rows are not
        // compared.
        if (!c.Valid)
            continue;
        EXPECT_EQ(g.TotalWidth, c.TotalW);
        EXPECT_EQ(g.TotalHeight, c.TotalH);
        EXPECT_EQ(g.Columns, c.Cols);
        EXPECT_EQ(g.Rows, c.Rows);
        EXPECT_EQ(g.LeftMargin, c.Left);
        EXPECT_EQ(g.TopMargin, c.Top);
        EXPECT_GE(g.TopMargin, 0);
    }
}
