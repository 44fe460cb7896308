/*
 * Checks the sound helpers against a recording sound service. Each beep pattern must record its
 * own list of frequency and duration steps, in call order. PlayWinSound must record a path only
 * when that path names an existing file.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Common/Sound.h"
#include "RecordingServices.h"

#include <QTemporaryDir>

TEST(Sound, BeepPatternsSendTheirToneSequences)
{
    ScopedRecordingServices rec;
    BeepError();
    BeepConfirm();
    BeepInvalid();
    BeepShort();
    BeepTone();
    BeepCustom(440, 12);
    BeepMelody();
    // The melody's four steps last 30 + 40 + 25 + 40 = 135 ms, and BeepMelody plays them twice,
    // which gives the 270 ms checked below.
    const QList<ToneStep> melody = {{1000, 30}, {1200, 40}, {890, 25}, {760, 40}};
    const QList<QList<ToneStep>> expected = {
        {{700, 70}, {0, 50}, {300, 300}},
        {{1100, 120}, {0, 10}, {1900, 170}},
        {{700, 50}, {0, 5}, {400, 110}},
        {{800, 50}},
        {{800, 300}},
        {{440, 12}},
        melody + melody,
    };
    EXPECT_EQ(rec.Sound.Tones, expected);
    int melodyMs = 0;
    for (const ToneStep& t : rec.Sound.Tones.last()) melodyMs += t.Duration;
    EXPECT_EQ(melodyMs, 270);
}

TEST(Sound, PlayWinSoundPlaysOnlyExistingFiles)
{
    ScopedRecordingServices rec;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ding.wav"));
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    PlayWinSound(QString());
    PlayWinSound(dir.filePath(QStringLiteral("missing.wav")));
    // A directory exists but is not a file, so it is dropped just like the empty path and the
    // missing file.
    PlayWinSound(dir.path());
    PlayWinSound(wav);
    EXPECT_EQ(rec.Sound.Files, QStringList{wav});
}
