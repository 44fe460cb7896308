/*
 * Each beep hands a fixed list of (frequency, duration) steps to the platform Sound player, and
 * PlayWinSound plays a file. Nothing is checked or reported about playback itself.
 */
#include "QuillVcl/Common/Sound.h"

#include "Platform/Sound.h"

#include <QFileInfo>

void PlayWinSound(const QString& FileName)
{
    // An empty name, or a path that is not an existing regular file, returns silently without
    // asking the player.
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) return;
    Sound().PlayFile(FileName);
}

void BeepCustom(int Frequency, int Duration)
{
    Sound().PlayTones({{Frequency, Duration}});
}

void BeepError()
{
    Sound().PlayTones({{700, 70}, {0, 50}, {300, 300}});
}

void BeepConfirm()
{
    Sound().PlayTones({{1100, 120}, {0, 10}, {1900, 170}});
}

void BeepInvalid()
{
    Sound().PlayTones({{700, 50}, {0, 5}, {400, 110}});
}

void BeepShort()
{
    Sound().PlayTones({{800, 50}});
}

void BeepTone()
{
    Sound().PlayTones({{800, 300}});
}

void BeepMelody()
{
    const QList<ToneStep> once = {{1000, 30}, {1200, 40}, {890, 25}, {760, 40}};
    // The four steps are joined to themselves, so the phrase plays twice in a row.
    Sound().PlayTones(once + once);
}
