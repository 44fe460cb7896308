#pragma once
// Sound output of the video player: 48 kHz, two channels, 16-bit samples.
// OpenAudioSink picks PulseAudio's simple API when a server answers, else
// ALSA's default device, else a null sink that takes the samples at the
// real rate and plays nothing. Write blocks until the device has room, so
// the writer is paced by the sound card (or the null sink's clock);
// FramesPlayed is what has left the speakers so far, the audio clock of
// the player. A sink is used by one thread at a time; Discard may come
// from another.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;

class IAudioSink {
public:
    virtual ~IAudioSink() = default;
    // "pulse", "alsa" or "null".
    virtual QString Kind() const = 0;
    // Blocks until Frames frames (interleaved stereo) are taken.
    virtual bool Write(const int16_t* Samples, int Frames) = 0;
    // Frames written minus those still waiting in the device.
    virtual int64_t FramesPlayed() = 0;
};

// The null sink: consumes at 48 kHz by the steady clock. Frames taken in all
// null sinks of the process so far (tests read it).
class TNullAudioSink final : public IAudioSink {
public:
    TNullAudioSink();
    QString Kind() const override { return QStringLiteral("null"); }
    bool Write(const int16_t* Samples, int Frames) override;
    int64_t FramesPlayed() override;
    static int64_t TotalFrames();

private:
    int64_t FWritten = 0;
    int64_t FStartNs = 0;
};

// The first sink that opens (Pulse, ALSA, null); only the null sink while
// the test switch is on.
std::unique_ptr<IAudioSink> OpenAudioSink();
void ForceNullAudioSink(bool On);
