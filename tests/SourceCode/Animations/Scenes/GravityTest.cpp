// The gravity effect's settings record and helpers without a monitor: keys,
// hundredths, clamping and the reset when the first key is missing; the
// trail's keep factor; the HSV colours of the cycling mode.
#include "Animations/Scenes/pluginGravity.h"
#include "QuillCore/INIFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace {

TEST(GravitySettings, LoadClampsResetsWithoutTheFirstKeyAndSavesHundredths)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.ini"));
    TIniFileEx ini(QStringLiteral("Mon"), path);
    struct TCase {
        const char* Comment;
        QList<QPair<const char*, int>> Stored;
        int Count, Fps, Trail;
        float Gravity, Bounce;
        TGravityColorMode Mode;
        TGravityBkgMode Bkg;
    };
    // Stored values in hundredths are divided by 100: GravityStrength 5000 becomes 50 and is
    // clamped to 10, and BounceElasticity 25 becomes 0.25. Whole numbers are clamped:
    // ParticleCount 10 rises to 50 and TargetFPS 100 falls to 60. An unknown ColorMode of 7 falls
    // back to Cycling.
    const TCase cases[] = {
        {"nothing stored: defaults", {}, 500, 30, 20, 2.0f, 0.7f, gcmCycling, gbmBlack},
        {"TargetFPS without ParticleCount is ignored", {{"TargetFPS", 100}, {"TrailLength", 5}}, 500, 30, 20, 2.0f,
         0.7f, gcmCycling, gbmBlack},
        {"ColorMode 7 reads Cycling", {{"ParticleCount", 800}, {"ColorMode", 7}}, 800, 30, 20, 2.0f, 0.7f, gcmCycling,
         gbmBlack},
        {"hundredths and ranges",
         {{"ParticleCount", 10}, {"GravityStrength", 5000}, {"BounceElasticity", 25}, {"TargetFPS", 100},
          {"TrailLength", 100}, {"ColorMode", 1}, {"BackgroundMode", 1}},
         50, 60, 100, 10.0f, 0.25f, gcmWarm, gbmWallpaper},
    };
    for (const TCase& c : cases) {
        ini.EraseSection(QStringLiteral("Mon"));
        for (const auto& kv : c.Stored) ini.Write(QStringLiteral("RGravitySettings.") + QString::fromUtf8(kv.first), kv.second);
        RGravitySettings s;
        // ParticleCount starts at 1, which no case expects, so a reset or a read always shows.
        s.ParticleCount = 1;
        s.Load(&ini);
        EXPECT_EQ(s.ParticleCount, c.Count) << c.Comment;
        EXPECT_EQ(s.TargetFPS, c.Fps) << c.Comment;
        EXPECT_EQ(s.TrailLength, c.Trail) << c.Comment;
        EXPECT_FLOAT_EQ(s.GravityStrength, c.Gravity) << c.Comment;
        EXPECT_FLOAT_EQ(s.BounceElasticity, c.Bounce) << c.Comment;
        EXPECT_EQ(s.ColorMode, c.Mode) << c.Comment;
        EXPECT_EQ(s.BackgroundMode, c.Bkg) << c.Comment;
    }
    ini.EraseSection(QStringLiteral("Mon"));
    RGravitySettings s;
    s.Damping = 0.5f;
    // The default strength 2.0 is saved as 200 and Damping 0.5 as 50. Turbulence's default is
    // written as 66, BounceElasticity 0.7 as 70, and the default Cycling colour mode as 4.
    s.Save(&ini);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    for (const char* line : {"RGravitySettings.ParticleCount=500", "RGravitySettings.GravityStrength=200",
                             "RGravitySettings.Damping=50", "RGravitySettings.Turbulence=66",
                             "RGravitySettings.BounceElasticity=70", "RGravitySettings.ColorMode=4"})
        EXPECT_TRUE(text.contains(QByteArray(line) + '\n') || text.contains(QByteArray(line) + "\r\n"))
            << line << "\n" << text.constData();
}

// Every frame byte against every base byte, for the keeps the trail
// lengths give and the ends of the range.
TEST(GravitySettings, FadeRowMovesEachByteByTheKeptShareRoundedTowardTheBase)
{
    // Base row f holds 0 to 255 across its columns, so each frame value meets every base value.
    std::vector<uchar> base(256 * 256), frame(256 * 256);
    for (int f = 0; f < 256; ++f)
        for (int b = 0; b < 256; ++b) base[size_t(f * 256 + b)] = uchar(b);
    for (int keep : {0, 1, 200, 211, 254, 255}) {
        for (int f = 0; f < 256; ++f)
            for (int b = 0; b < 256; ++b) frame[size_t(f * 256 + b)] = uchar(f);
        TPlgGravity::FadeRow(frame.data(), base.data(), int(frame.size()), keep);
        int wrong = 0;
        for (int f = 0; f < 256; ++f)
            for (int b = 0; b < 256; ++b) wrong += frame[size_t(f * 256 + b)] != b + keep * (f - b) / 256;
        EXPECT_EQ(wrong, 0) << "keep " << keep;
    }
}

TEST(GravitySettings, TrailKeepAndCyclingColours)
{
    struct TKeep { int Trail, Keep; };
    // 0 copies the background, 100 never fades.
    for (TKeep c : {TKeep{0, 0}, TKeep{1, 201}, TKeep{20, 211}, TKeep{99, 254}, TKeep{100, 256}})
        EXPECT_EQ(TPlgGravity::TrailKeep(c.Trail), c.Keep) << "trail " << c.Trail;

    struct THsv { double H; int R, G, B; };
    // Saturation 0.8, value 1: the low channel is 51.
    const THsv cases[] = {
        {0.0, 255, 51, 51}, {1.0 / 3, 51, 255, 51}, {2.0 / 3, 51, 51, 255},
        {1.25, 153, 255, 51},  // only the fraction counts: 0.25
        {0.5, 51, 255, 255},
    };
    for (const THsv& c : cases) {
        uint8_t r, g, b;
        TPlgGravity::HsvToRgb(c.H, 0.8, 1.0, r, g, b);
        EXPECT_EQ(r, c.R) << "hue " << c.H;
        EXPECT_EQ(g, c.G) << "hue " << c.H;
        EXPECT_EQ(b, c.B) << "hue " << c.H;
    }
}

}  // namespace
