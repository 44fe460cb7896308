#pragma once
// Sound service: WAV files and tone sequences through the desktop's sound
// server (paplay, else aplay). Without a sound server both are silent no-ops.
// Replaceable so that tests record what would have sounded.

#include <QByteArray>
#include <QList>
#include <QString>

struct ToneStep {
    int Frequency = 0;  // Hz; 0 is a pause
    int Duration = 0;   // ms
    bool operator==(const ToneStep&) const = default;
};

class ISoundService {
public:
    virtual ~ISoundService() = default;
    // Starts playing a sound file and returns at once.
    virtual void PlayFile(const QString& fileName) = 0;
    // Plays the tones in order and returns when they have sounded.
    virtual void PlayTones(const QList<ToneStep>& tones) = 0;
    // Starts playing the tones in order and returns at once (the event
    // loop feeds the player). Services without their own form play them
    // as PlayTones does.
    virtual void StartTones(const QList<ToneStep>& tones) { PlayTones(tones); }
};

ISoundService& Sound();
// Installs a service (not owned); nullptr restores the desktop implementation.
void SetSoundService(ISoundService* service);

// True when a PulseAudio or PipeWire server answers for this user.
bool SoundServerRunning();
// The tones as 16-bit mono little-endian PCM samples at the given rate
// (sine waves with short fades so that steps do not click).
QByteArray SynthesizeTones(const QList<ToneStep>& tones, int sampleRate);
