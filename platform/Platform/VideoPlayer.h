#pragma once
// The video player of the video wallpaper, over Debian's FFmpeg libraries.
// One thread per open file reads and decodes (libavcodec's frame threads
// inside), scales each picture with libswscale to the output size for the
// aspect mode (0 keeps the video's ratio, -1 fills the output, a positive
// value forces that width/height ratio; bars in the background colour) and
// hands it on by timestamp against the audio clock: a one-slot mailbox
// holds the newest frame due, a late frame replacing one not yet taken.
// Pictures wait in the decoder's own format (a 4:2:0 picture takes 1.5
// bytes a pixel), the one in the mailbox too: each is converted only when
// it is taken, on the taker's thread, straight into the taker's picture
// (TakeFrameInto: a window's shared image) or into an output picture that
// is reused once every holder has let go of it (TakeFrame; a picture taken
// stays as it is while held). A picture of the video's own size is only
// converted, without a scaling filter.
// At most a few pictures are decoded ahead and a second of sound waits;
// when the sound ends before the pictures, silence carries the clock on
// by the pictures' own timestamps.
// Sound goes to an audio thread that writes 48 kHz stereo to the sink of
// OpenAudioSink (AudioOut.h) with the volume (0..128) as a linear gain.
// At the end of the file the player seeks back to the start: it loops
// until stopped.
//
// Start opens the file on the player's own thread and plays it: the
// owner's thread never waits for the file, the stream probe or the codec;
// a file that cannot be played is told later through OnStartFailed. Open
// then Play do the same with the opening on the calling thread.
//
// Open, Start, Play, Pause, Resume, Stop, SetVolume, SetAspectRatio,
// TakeFrame and TakeFrameInto are for the owner's thread. OnFrame, OnError and OnStartFailed
// run on the decoding thread; they must only touch thread-safe state
// (queue a call to the owner). Set them before Start or Play. The counters
// are atomics.

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct AVFrame;

class TVideoPlayer {
public:
    TVideoPlayer();
    ~TVideoPlayer();
    TVideoPlayer(const TVideoPlayer&) = delete;
    TVideoPlayer& operator=(const TVideoPlayer&) = delete;

    // Opens the file and finds its streams on the calling thread; False
    // with LastError.
    bool Open(const QString& FileName);
    // Stops what played before, then opens the file and plays it, both on
    // the player's thread; returns at once. A file that cannot be opened
    // ends the thread and calls OnStartFailed with LastError, unless Stop
    // came first.
    void Start(const QString& FileName);
    // The file is open (after Open, or once Start's thread opened it).
    bool Opened() const { return FOpened.load(); }
    // The decoding thread is at work (False again once a start failed and
    // told so, or after Stop).
    bool Running() const { return FRunning.load(); }
    // The picture size the file reports (once opened; empty before).
    QSize FrameSize() const;
    bool HasAudio() const { return FHasAudio.load(); }
    // Output pictures are Size large; the picture sits in it by the aspect
    // mode, the rest is Background.
    void SetOutput(const QSize& Size, QRgb Background);
    // Starts the threads (after Open).
    bool Play();
    // Once Pause returned, no picture is delivered until Resume.
    void Pause();
    void Resume();
    bool Paused() const { return FPaused.load(); }
    // Ends the threads (an open under way is cut short) and closes the file.
    void Stop();

    void SetVolume(int Volume);
    int Volume() const { return FVolume.load(); }
    void SetAspectRatio(double Ratio);
    double AspectRatio() const;

    // The frame in the mailbox (taken, so the next call gives nothing until
    // a newer one is due); Number is its place in the file, from 0.
    bool TakeFrame(QImage& Out, int* Number = nullptr);
    // The same converted straight into Target (RGB32 of the output size,
    // written in place: a view of another picture's memory will do). False,
    // the frame left in the mailbox, when Target is of another size or
    // format; false when there is none.
    bool TakeFrameInto(QImage& Target, int* Number = nullptr);
    // Unpaced (before Play): every frame is handed on as soon as the one
    // before was taken, without waiting for its time (stepping, tests).
    void SetPaced(bool On) { FPaced = On; }
    QString LastError() const;

    std::function<void()> OnFrame;
    // Decoding errors during playback (decoding thread).
    std::function<void(const QString& Message)> OnError;
    // The file of Start cannot be played (decoding thread; the thread ends).
    std::function<void(const QString& Message)> OnStartFailed;

    std::atomic<int64_t> FramesDecoded{0};
    std::atomic<int64_t> FramesDelivered{0};
    std::atomic<int> Loops{0};
    // Sound frames of the loop decoding now (padding included); those of
    // the loop before.
    std::atomic<int64_t> AudioFramesThisLoop{0};
    std::atomic<int64_t> AudioFramesLastLoop{0};
    // Largest sample (after the volume) of the last chunk sent to the sink.
    std::atomic<int> LastLevel{0};
    // The most pictures decoded ahead and sound frames waiting for the
    // audio thread at any time: each has its own bound (a clip whose sound
    // ends early, or outlasts its pictures, holds no more).
    std::atomic<int> PeakQueued{0};
    std::atomic<int64_t> PeakRingFrames{0};
    // Output pictures allocated (each reused one counts once).
    std::atomic<int> PicturesMade{0};

    // The rectangle the picture takes in an output of Out for a W x H
    // video with sample aspect SarNum/SarDen in mode Ratio.
    static QRect PictureRect(const QSize& Out, int W, int H, int SarNum, int SarDen, double Ratio);

private:
    struct Impl;
    // A fresh state for a new file; the output settings stay.
    void Reset();
    // Open's work, on any thread; False with the error stored.
    bool OpenFile(const QString& FileName);
    // The sink and the audio thread, the clock's start.
    void BeginPlay();
    void DecodeLoop();
    // F's picture into Img by the aspect mode, bars in the background
    // colour; False when it cannot be converted.
    bool ConvertInto(const AVFrame* F, QImage& Img);
    void AudioLoop();

    std::unique_ptr<Impl> D;
    std::atomic<bool> FOpened{false};
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FHasAudio{false};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FQuit{false};
    std::atomic<int> FVolume{60};
    bool FPaced = true;
    std::thread FDecoder;
    std::thread FAudio;
};
