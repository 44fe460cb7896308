/*
 * Implements the sound sinks: PulseAudio and ALSA sinks that call their libraries through function
 * pointers bound on first use, and a null sink paced by the steady clock. OpenAudioSink tries
 * Pulse, then ALSA, then falls back to the null sink, skipping the first two while
 * ForceNullAudioSink has set the shared flag. Each real sink counts the frames it wrote and
 * subtracts what the device still holds to report frames played.
 */
#include "AudioOut.h"
#include "LateLibrary.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <thread>

namespace {

// The sound servers' functions, from their libraries opened at the first
// sink (Platform/LateLibrary.h): the program starts without them.
#define VELORA_PULSE_FUNCTIONS(X) \
    X(pa_simple_drain) \
    X(pa_simple_free) \
    X(pa_simple_get_latency) \
    X(pa_simple_new) \
    X(pa_simple_write)
#define VELORA_ALSA_FUNCTIONS(X) \
    X(snd_pcm_close) \
    X(snd_pcm_delay) \
    X(snd_pcm_drain) \
    X(snd_pcm_open) \
    X(snd_pcm_recover) \
    X(snd_pcm_set_params) \
    X(snd_pcm_writei)
// decltype gives each pointer the exact type of the header's function, so calls through it are
// checked against the library's declaration.
#define VELORA_POINTER(Name) decltype(&::Name) Name = nullptr;
namespace pa {
VELORA_PULSE_FUNCTIONS(VELORA_POINTER)
}  // namespace pa
namespace alsa {
VELORA_ALSA_FUNCTIONS(VELORA_POINTER)
}  // namespace alsa
#undef VELORA_POINTER

bool PulseLoaded()
{
    // The function-local static runs the loading lambda once per process, so later calls reuse the
    // first result, a failure included.
    static const bool loaded = [] {
        TLateLibrary lib({"libpulse-simple.so.0"});
#define VELORA_BIND(Name) lib.Bind(pa::Name, #Name);
        VELORA_PULSE_FUNCTIONS(VELORA_BIND)
#undef VELORA_BIND
        return lib.Loaded();
    }();
    return loaded;
}

bool AlsaLoaded()
{
    static const bool loaded = [] {
        TLateLibrary lib({"libasound.so.2"});
#define VELORA_BIND(Name) lib.Bind(alsa::Name, #Name);
        VELORA_ALSA_FUNCTIONS(VELORA_BIND)
#undef VELORA_BIND
        return lib.Loaded();
    }();
    return loaded;
}

std::atomic<bool> NullForced{false};
std::atomic<int64_t> NullTotal{0};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TPulseSink final : public IAudioSink {
public:
    ~TPulseSink() override
    {
        if (FConn) {
            int err = 0;
            pa::pa_simple_drain(FConn, &err);
            pa::pa_simple_free(FConn);
        }
    }
    bool Open()
    {
        pa_sample_spec ss;
        ss.format = PA_SAMPLE_S16LE;
        ss.rate = kAudioRate;
        ss.channels = kAudioChannels;
        int err = 0;
        FConn = pa::pa_simple_new(nullptr, "Velora", PA_STREAM_PLAYBACK, nullptr, "Wallpaper video", &ss, nullptr,
                              nullptr, &err);
        return FConn != nullptr;
    }
    QString Kind() const override { return QStringLiteral("pulse"); }
    bool Write(const int16_t* Samples, int Frames) override
    {
        int err = 0;
        if (pa::pa_simple_write(FConn, Samples, size_t(Frames) * kAudioChannels * 2, &err) < 0)
            return false;
        FWritten += Frames;
        return true;
    }
    int64_t FramesPlayed() override
    {
        int err = 0;
        const pa_usec_t latency = pa::pa_simple_get_latency(FConn, &err);
        // Latency comes in microseconds: 20000 us at 48000 Hz is 960 frames still queued. The max
        // keeps a latency larger than what was written from giving a negative count.
        return std::max<int64_t>(0, FWritten - int64_t(latency) * kAudioRate / 1000000);
    }

private:
    pa_simple* FConn = nullptr;
    int64_t FWritten = 0;
};

class TAlsaSink final : public IAudioSink {
public:
    ~TAlsaSink() override
    {
        if (FPcm) {
            alsa::snd_pcm_drain(FPcm);
            alsa::snd_pcm_close(FPcm);
        }
    }
    bool Open()
    {
        if (alsa::snd_pcm_open(&FPcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            FPcm = nullptr;
            return false;
        }
        // The last two arguments turn soft resampling on and ask for 100000 us (0.1 s) of latency.
        if (alsa::snd_pcm_set_params(FPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kAudioChannels, kAudioRate,
                               1, 100000) < 0) {
            alsa::snd_pcm_close(FPcm);
            FPcm = nullptr;
            return false;
        }
        return true;
    }
    QString Kind() const override { return QStringLiteral("alsa"); }
    bool Write(const int16_t* Samples, int Frames) override
    {
        while (Frames > 0) {
            // writei may take fewer frames than asked, so the loop advances by n frames (n × 2
            // samples) until all are taken.
            snd_pcm_sframes_t n = alsa::snd_pcm_writei(FPcm, Samples, snd_pcm_uframes_t(Frames));
            if (n < 0)
                n = alsa::snd_pcm_recover(FPcm, int(n), 1);
            if (n < 0)
                return false;
            Samples += n * kAudioChannels;
            Frames -= int(n);
            FWritten += n;
        }
        return true;
    }
    int64_t FramesPlayed() override
    {
        snd_pcm_sframes_t delay = 0;
        if (alsa::snd_pcm_delay(FPcm, &delay) < 0)
            delay = 0;
        return std::max<int64_t>(0, FWritten - delay);
    }

private:
    snd_pcm_t* FPcm = nullptr;
    int64_t FWritten = 0;
};

}  // namespace

TNullAudioSink::TNullAudioSink() : FStartNs(NowNs()) {}

bool TNullAudioSink::Write(const int16_t*, int Frames)
{
    // Takes the samples when the clock reaches their end.
    // After a pause the clock starts again where the samples stopped.
    const int64_t now = NowNs();
    // played is when the frames so far end on the clock. If now is more than 0.1 s past it, the
    // writer paused, so the start moves forward by the gap and idle time is not counted. Example:
    // 48000 frames from start S, now S+1.5 s, gap 0.5 s, start becomes S+0.5 s.
    const int64_t played = FStartNs + FWritten * 1000000000 / kAudioRate;
    if (now - played > 100000000)
        FStartNs += now - played;
    FWritten += Frames;
    const int64_t due = FStartNs + FWritten * 1000000000 / kAudioRate;
    // Sleeping until the new frames' end keeps the writer at 48000 frames a second; 480 more
    // frames add 10 ms.
    const int64_t wait = due - NowNs();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    NullTotal += Frames;
    return true;
}

int64_t TNullAudioSink::FramesPlayed()
{
    const int64_t elapsed = (NowNs() - FStartNs) * kAudioRate / 1000000000;
    // Capped at FWritten so the clock never passes frames not yet handed over.
    return std::min(FWritten, elapsed);
}

int64_t TNullAudioSink::TotalFrames()
{
    return NullTotal.load();
}

std::unique_ptr<IAudioSink> OpenAudioSink()
{
    // Each candidate is made and opened in turn; a sink whose Open fails is destroyed, and its
    // destructor drains and closes only a handle that was opened.
    if (!NullForced.load()) {
        if (PulseLoaded()) {
            auto pulse = std::make_unique<TPulseSink>();
            if (pulse->Open())
                return pulse;
        }
        if (AlsaLoaded()) {
            auto alsa = std::make_unique<TAlsaSink>();
            if (alsa->Open())
                return alsa;
        }
    }
    return std::make_unique<TNullAudioSink>();
}

void ForceNullAudioSink(bool On)
{
    NullForced.store(On);
}
