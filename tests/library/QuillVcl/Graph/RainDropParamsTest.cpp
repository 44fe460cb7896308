/*
 * Checks that the rain-drop settings come back from an INI file as they were saved, that keys
 * which are not stored give the defaults, that stored values out of range are clamped on load, and
 * that Save writes every key under the "RainDropParams." prefix in a fixed order.
 */
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Graph/RainDropParams.h"

#include <QTemporaryDir>

using namespace PictureFiles;

namespace {

TEST(RainDropParams, IniKeysDefaultsAndClamping)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("t.ini"));
    {
        TIniFileEx f(QStringLiteral("Rain"), ini);
        RRaindropParams p;
        p.Load(&f);  // nothing stored: the defaults
        EXPECT_EQ(p, RRaindropParams());
        EXPECT_EQ(p.TargetFPS, 24);
        EXPECT_EQ(p.Damping, 15);
        p.TargetFPS = 30; p.WaveAplitude = 4; p.WaveTravelDist = 9; p.DropInterval = 1;
        p.Damping = 50; p.AdvancedMode = true; p.MouseDrops = true; p.MouseDropInterv = 7;
        p.Save(&f);
        RRaindropParams q;
        q.Load(&f);
        EXPECT_EQ(q, p);
        // Written straight under the stored keys, one below and one above the range, so the next
        // Load shows the clamp: Damping 0 becomes 1 and TargetFPS 500 becomes 100.
        f.Write(QStringLiteral("RainDropParams.Damping"), 0);
        f.Write(QStringLiteral("RainDropParams.TargetFPS"), 500);
        q.Load(&f);
        EXPECT_EQ(q.Damping, 1);
        EXPECT_EQ(q.TargetFPS, 100);
    }
    const QByteArray text = ReadFile(ini);
    const char* keys[] = {"TargetFPS", "Damping", "WaveAplitude", "WaveTravelDist", "DropInterval",
                          "AdvancedMode", "MouseDrops", "MouseDropInterv"};
    // Starts below any offset, so the first key passes; a key that is missing gives -1 and fails.
    int at = -1;
    for (const char* k : keys) {
        const int i = text.indexOf(QByteArray("RainDropParams.") + k + "=");
        EXPECT_GT(i, at) << k;  // written in this order
        at = i;
    }
}

}  // namespace
