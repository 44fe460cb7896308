#pragma once
// Sound files and the fixed beep patterns of the suite, one per kind of event.
// The tones block the calling thread for their length; PlayWinSound does not.

#include <QString>

// Plays a sound file asynchronously; nothing for an empty name or a missing file.
void PlayWinSound(const QString& FileName);

void BeepCustom(int Frequency, int Duration);
void BeepError();     // a reminder cannot start its file
void BeepConfirm();   // settings saved
void BeepInvalid();   // nothing to select or delete
void BeepShort();     // a refused entry
void BeepTone();
void BeepMelody();    // a reminder's time is up
