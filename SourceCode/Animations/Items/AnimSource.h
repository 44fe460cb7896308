#pragma once
// The frames of an animated picture (an animated GIF or WebP, a frames
// folder) for the plug-ins that play them.
//
// A frame decoder (IFrameDecoder) reads one file or folder frame by frame.
// TAnimSource holds what the player shows: a worker thread owns the decoder
// and decodes the frames the player asks for next (Want), each made ready
// to show by the source's TFramePrep (scaled to the output size, laid on
// the background) on that worker too. It keeps every frame once decoded
// when all of them fit a small budget (KeepsAll), else only the few wanted
// and recently shown ones. The player takes frames with Frame(), which
// never decodes on the calling thread.
//
// A source that keeps all is shared: while one exists for a key (path,
// size and change time of the file and how frames are prepared, see
// SourceKey), FindShared hands it to the next plug-in, so several monitors
// showing the same file at the same size decode it once.
//
// TAnimSource: made and used on the main thread; its worker only decodes.
// Frames are QImages (implicitly shared, so handing one across is cheap).

#include <QImage>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct TAnimFrame {
    QImage Image;     // ARGB32 or RGB32
    int DelayMs = 0;  // the file's own delay of this frame (0 when it has none)
    bool Prepared = false;  // made ready to show by the source's TFramePrep
};

// Makes a decoded frame ready to show (worker thread); a null result leaves
// the frame as decoded.
using TFramePrep = std::function<QImage(QImage Decoded)>;

// Reads the frames of one animation. Used by one thread at a time.
class IFrameDecoder {
public:
    virtual ~IFrameDecoder() = default;
    virtual int Count() const = 0;
    // Bytes frame Index takes decoded (4 a pixel at its own size).
    virtual int64_t FrameBytes(int Index) const = 0;
    // True when frames come only in order (then Decode(i) follows Decode(i - 1)
    // or Rewind, which makes the next frame 0).
    virtual bool Sequential() const = 0;
    virtual bool Rewind(QString& Error) = 0;
    virtual bool Decode(int Index, TAnimFrame& Out, QString& Error) = 0;
};

// The memory budget of an animation, in bytes: Pct (clamped to 1..50) of
// PhysicalBytes, in whole MiB clamped to 50..4096; 256 MiB when
// PhysicalBytes is 0.
int64_t ComputeRamBudgetBytes(int Pct, uint64_t PhysicalBytes);
// Frames of one animation together up to this many bytes are all kept once
// decoded (and never above the budget); longer ones are streamed.
constexpr int64_t kKeepAllBytes = int64_t(64) << 20;

// The percentage every animation uses (default 20; TPlgAnimFrames keeps it).
int AnimRamBudgetPct();
void SetAnimRamBudgetPct(int Pct);
// The budget of this machine (a warning is logged when the physical memory
// is unknown). Tests may put a fixed number of bytes in its place (0 ends that).
int64_t AnimRamBudgetBytes();
void SetAnimRamBudgetOverride(int64_t Bytes);

// "path|size|change time|Extra" of an existing file or folder; empty when it
// does not exist.
QString SourceKey(const QString& Path, const QString& Extra = QString());

class TAnimSource {
public:
    // Every frame, decoded.
    explicit TAnimSource(std::vector<TAnimFrame> Frames);
    // Streams Count frames from Decoder on a worker. Decoder has delivered
    // frame 0 (First) already, as decoded. KeepRecent frames shown last stay
    // decoded; KeepRecent >= Count keeps every frame. Prep (may be empty)
    // runs on the worker over every frame, First included.
    TAnimSource(std::unique_ptr<IFrameDecoder> Decoder, int Count, const TAnimFrame& First, int KeepRecent,
                TFramePrep Prep = {});
    // The same with frame 0 still to decode: the worker's first frame.
    TAnimSource(std::unique_ptr<IFrameDecoder> Decoder, int Count, int KeepRecent, TFramePrep Prep);
    ~TAnimSource();
    TAnimSource(const TAnimSource&) = delete;
    TAnimSource& operator=(const TAnimSource&) = delete;

    int Count() const { return FCount; }
    // False when every frame stays once decoded.
    bool Streamed() const { return !FKeepAll; }
    // Frame 0 as the decoder gave it (before Prep). A source that decodes
    // frame 0 itself keeps only its delay (no picture), once FirstKnown.
    TAnimFrame First() const;
    bool FirstKnown() const;
    // Frame Index when it is decoded now. Failed tells that it cannot be
    // decoded (streamed sources only). Never decodes.
    bool Frame(int Index, TAnimFrame& Out, bool* Failed = nullptr);
    // The frames the player shows next, in order; a streamed source decodes
    // them ahead and lets go of frames neither wanted nor recently shown.
    void Want(const QList<int>& Indexes);
    // Streamed: waits up to TimeoutMs for Index to be decoded or to fail.
    bool WaitFor(int Index, int TimeoutMs);
    // Bytes the decoded frames held now take.
    int64_t BytesHeld() const;
    // What the players sharing this source share besides the frames (frame
    // 0's average colour, found by the worker).
    std::shared_ptr<std::atomic<uint32_t>> AverageShared;

    // The live preloaded source of Key, or nil.
    static std::shared_ptr<TAnimSource> FindShared(const QString& Key);
    static void Share(const QString& Key, const std::shared_ptr<TAnimSource>& Source);
    // Sources made so far (tests count decodes with it).
    static int Made();

private:
    void Run();
    void Trim();
    void NoteFirst(const TAnimFrame& Frame);

    int FCount = 0;
    std::vector<TAnimFrame> FFrames;  // preloaded
    std::unique_ptr<IFrameDecoder> FDecoder;
    int FNext = 0;                    // the sequential decoder's next frame
    int FFailFrom = 1 << 30;          // the first frame a sequential decoder failed at
    int FKeepRecent = 0;
    bool FKeepAll = true;
    TAnimFrame FFirst;
    bool FFirstKnown = false;
    TFramePrep FPrep;
    bool FFirstPending = false;  // frame 0 waits for Prep on the worker
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::map<int, TAnimFrame> FReady;
    std::set<int> FFailed;
    QList<int> FWanted;
    std::deque<int> FRecent;
    bool FQuit = false;
    std::thread FWorker;
};
