/*
 * Computes the per-animation RAM budget from settings held in process-wide atomics, builds file
 * keys, and implements TAnimSource in two forms. A source made from a vector has no worker, and
 * FWorker.joinable() is how each method picks the lock-free preloaded path. A streamed source runs
 * Run on a worker that sleeps on FWake until a wanted frame is neither ready nor failed. The
 * worker then decodes that frame outside FLock, prepares it with FPrep, files it in FReady or
 * FFailed, and trims frames that are neither wanted nor recent. Keep-all sources can be registered
 * by key in a map of weak pointers guarded by SharedLock.
 */
#include "AnimSource.h"

#include "Platform/Bitmap.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "VmLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

// These are process-wide: the percentage read lazily from the INI file, whether it was read or
// set, a byte override that replaces the computed budget when positive, and the count of sources
// made.
std::atomic<int> BudgetPct{20};
std::atomic<bool> BudgetPctKnown{false};
std::atomic<int64_t> BudgetOverride{0};
std::atomic<int> SourcesMade{0};

std::mutex SharedLock;
// A function-local static map; its entries are weak, so the map never keeps a source alive.
std::map<QString, std::weak_ptr<TAnimSource>>& SharedSources()
{
    static std::map<QString, std::weak_ptr<TAnimSource>> m;
    return m;
}

int64_t BytesOf(const QImage& Img)
{
    // Counts 4 bytes per pixel whatever the image's format.
    return Img.isNull() ? 0 : int64_t(Img.width()) * Img.height() * 4;
}

// No exception leaves the worker: a frame that raises counts as failed.
bool SafeDecode(IFrameDecoder& Decoder, int Index, TAnimFrame& Out, QString& Error)
{
    try {
        return Decoder.Decode(Index, Out, Error);
    } catch (const std::exception& e) {
        Error = QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace

int64_t ComputeRamBudgetBytes(int Pct, uint64_t PhysicalBytes)
{
    constexpr int64_t MiB = 1048576;
    // Unknown physical memory gives a fixed 256 MiB.
    if (PhysicalBytes == 0)
        return 256 * MiB;
    const int pct = std::clamp(Pct, 1, 50);
    // Example: 16 GiB (17,179,869,184 bytes) at 20% gives 171,798,691 * 20 = 3,435,973,820 bytes,
    // which is 3276 whole MiB, inside 50..4096.
    const uint64_t bytes = PhysicalBytes / 100 * uint64_t(pct);
    const int64_t mib = std::clamp<int64_t>(int64_t(bytes / uint64_t(MiB)), 50, 4096);
    return mib * MiB;
}

int AnimRamBudgetPct()
{
    // Read from the program's settings on first use when nobody set it.
    if (!BudgetPctKnown.load() && AppData) {
        try {
            TIniFileEx ini(QStringLiteral("AnimFrames"), TAppDataCore::IniFile());
            BudgetPct.store(std::clamp(ini.Read(QStringLiteral("RAMBudgetPct"), 20), 1, 50));
        } catch (const std::exception&) {
            BudgetPct.store(20);
        }
        BudgetPctKnown.store(true);
    }
    return BudgetPct.load();
}

void SetAnimRamBudgetPct(int Pct)
{
    BudgetPct.store(std::clamp(Pct, 1, 50));
    BudgetPctKnown.store(true);
}

int64_t AnimRamBudgetBytes()
{
    // A positive override wins; zero or a negative value falls back to the computed budget.
    if (const int64_t o = BudgetOverride.load(); o > 0)
        return o;
    const uint64_t physical = PhysicalMemoryBytes();
    if (physical == 0)
        EngineLogWarn(QStringLiteral("AnimFrames: the physical memory is unknown; using fallback RAM budget"));
    return ComputeRamBudgetBytes(AnimRamBudgetPct(), physical);
}

void SetAnimRamBudgetOverride(int64_t Bytes)
{
    BudgetOverride.store(Bytes);
}

QString SourceKey(const QString& Path, const QString& Extra)
{
    const QFileInfo fi(Path);
    // A missing path gives an empty key, which FindShared and Share treat as never shared.
    if (!fi.exists())
        return QString();
    // A folder's size counts as 0. A change of file size or modification time gives a new key, so
    // a changed file is not matched to an old source.
    return fi.absoluteFilePath() + QLatin1Char('|') + QString::number(fi.isDir() ? 0 : fi.size()) +
           QLatin1Char('|') + QString::number(fi.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') + Extra;
}

// ---- TAnimSource

TAnimSource::TAnimSource(std::vector<TAnimFrame> Frames) : FCount(int(Frames.size())), FFrames(std::move(Frames))
{
    ++SourcesMade;
    // FFirstKnown is set even with no frames, leaving FFirst at its default.
    if (!FFrames.empty())
        FFirst = FFrames.front();
    FFirstKnown = true;
}

TAnimSource::TAnimSource(std::unique_ptr<IFrameDecoder> Decoder, int Count, const TAnimFrame& First, int KeepRecent,
                         TFramePrep Prep)
    : FCount(Count), FDecoder(std::move(Decoder)), FNext(1), FKeepRecent(std::max(0, KeepRecent)),
      FKeepAll(KeepRecent >= Count), FFirst(First), FFirstKnown(true), FPrep(std::move(Prep))
{
    ++SourcesMade;
    // With a prep, frame 0 is prepared by the worker before its loop, so FReady lacks it until
    // then; without one it is ready at once.
    if (FPrep)
        FFirstPending = true;
    else
        FReady[0] = First;
    // Frame 0 counts as recently shown, so Trim keeps it.
    FRecent.push_front(0);
    // The worker starts last, after every member it reads has been set.
    FWorker = std::thread([this] { Run(); });
}

TAnimSource::~TAnimSource()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        // FQuit is set under the lock so the worker's wait predicate sees it. A decode already in
        // progress finishes before join returns.
        FQuit = true;
    }
    FWake.notify_all();
    if (FWorker.joinable())
        FWorker.join();
}

TAnimSource::TAnimSource(std::unique_ptr<IFrameDecoder> Decoder, int Count, int KeepRecent, TFramePrep Prep)
    : FCount(Count), FDecoder(std::move(Decoder)), FNext(0), FKeepRecent(std::max(0, KeepRecent)),
      FKeepAll(KeepRecent >= Count), FPrep(std::move(Prep))
{
    ++SourcesMade;
    // Wanting frame 0 makes it the worker's first decode.
    FWanted.append(0);
    FWorker = std::thread([this] { Run(); });
}

TAnimFrame TAnimSource::First() const
{
    // A preloaded source has no worker, so nothing else writes FFirst and no lock is needed.
    if (!FWorker.joinable())
        return FFirst;
    std::lock_guard<std::mutex> lock(FLock);
    return FFirst;
}

bool TAnimSource::FirstKnown() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFirstKnown;
}

void TAnimSource::NoteFirst(const TAnimFrame& Frame)
{
    // Its delay only: holding its picture would keep a copy of frame 0.
    std::lock_guard<std::mutex> lock(FLock);
    // Only the first report counts; decoding frame 0 again after a rewind changes nothing.
    if (FFirstKnown)
        return;
    FFirst.DelayMs = Frame.DelayMs;
    FFirstKnown = true;
}

bool TAnimSource::Frame(int Index, TAnimFrame& Out, bool* Failed)
{
    if (Failed)
        *Failed = false;
    // An out-of-range index reports false, with Failed false.
    if (Index < 0 || Index >= FCount)
        return false;
    if (!FWorker.joinable()) {
        Out = FFrames[size_t(Index)];
        return true;
    }
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FReady.find(Index);
    if (it == FReady.end()) {
        if (Failed)
            *Failed = FFailed.count(Index) > 0;
        return false;
    }
    Out = it->second;
    // Moves Index to the front of the recent list, capped at max(1, KeepRecent): with KeepRecent
    // 2, showing 3, 4, 5 leaves [5, 4]. Frames dropped from the list are freed only at the next
    // Trim.
    FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), Index), FRecent.end());
    FRecent.push_front(Index);
    while (int(FRecent.size()) > std::max(1, FKeepRecent))
        FRecent.pop_back();
    return true;
}

void TAnimSource::Want(const QList<int>& Indexes)
{
    if (!FWorker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The new list replaces the old one. Duplicates and out-of-range indexes are dropped and
        // the order is kept, and that order is the worker's decode order.
        FWanted.clear();
        for (int i : Indexes)
            if (i >= 0 && i < FCount && !FWanted.contains(i))
                FWanted.append(i);
        Trim();
    }
    // The notify comes after the lock is released, so the woken worker can take the lock at once.
    FWake.notify_all();
}

bool TAnimSource::WaitFor(int Index, int TimeoutMs)
{
    // A preloaded source answers true at once for any valid index.
    if (!FWorker.joinable())
        return Index >= 0 && Index < FCount;
    std::unique_lock<std::mutex> lock(FLock);
    // Returns false on timeout if the frame is still neither ready nor failed; the worker's
    // notify_all also wakes this wait.
    return FWake.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                          [&] { return FReady.count(Index) > 0 || FFailed.count(Index) > 0; });
}

int64_t TAnimSource::BytesHeld() const
{
    int64_t sum = 0;
    if (!FWorker.joinable()) {
        for (const TAnimFrame& f : FFrames)
            sum += BytesOf(f.Image);
        return sum;
    }
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& [i, f] : FReady)
        sum += BytesOf(f.Image);
    return sum;
}

// Called with FLock held: drops the frames neither wanted nor recently shown.
void TAnimSource::Trim()
{
    // A keep-all source never drops frames.
    if (FKeepAll)
        return;
    for (auto it = FReady.begin(); it != FReady.end();) {
        const bool keep = FWanted.contains(it->first) ||
                          std::find(FRecent.begin(), FRecent.end(), it->first) != FRecent.end();
        it = keep ? std::next(it) : FReady.erase(it);
    }
}

// A frame made ready to show (a null picture when Prep fails).
static void Prepare(const TFramePrep& Prep, TAnimFrame& Frame)
{
    if (!Prep || Frame.Image.isNull())
        return;
    try {
        // The image is moved into Prep, so the prep's copy may be its only reference while it is
        // altered.
        QImage shown = Prep(std::move(Frame.Image));
        Frame.Prepared = !shown.isNull();
        Frame.Image = std::move(shown);
    } catch (const std::exception&) {
        Frame.Image = QImage();
    }
}

void TAnimSource::Run()
{
    // A frame 0 handed to the constructor is prepared here, on the worker, before any wanted
    // frame.
    if (FFirstPending) {
        TAnimFrame first = FFirst;
        Prepare(FPrep, first);
        {
            std::lock_guard<std::mutex> lock(FLock);
            FReady[0] = std::move(first);
            FFirstPending = false;
        }
        FWake.notify_all();
    }
    for (;;) {
        int target = -1;
        {
            std::unique_lock<std::mutex> lock(FLock);
            // Sleeps until told to quit, or until some wanted frame is neither ready nor failed.
            FWake.wait(lock, [&] {
                if (FQuit)
                    return true;
                for (int i : FWanted)
                    if (!FReady.count(i) && !FFailed.count(i))
                        return true;
                return false;
            });
            if (FQuit)
                return;
            // The first such frame in wanted order becomes the target.
            for (int i : FWanted)
                if (!FReady.count(i) && !FFailed.count(i)) {
                    target = i;
                    break;
                }
        }
        // Sequential decoders reach the target from the start or their position.
        QString error;
        TAnimFrame frame;
        bool ok = true;
        // A target at or past the frame where the sequential decoder failed is marked failed
        // without decoding.
        if (FDecoder->Sequential() && target >= FFailFrom) {
            ok = false;
        } else if (FDecoder->Sequential()) {
            // A target behind the decoder's position needs a rewind. A failed rewind leaves FNext
            // 0, which sets FFailFrom to 0 below, so every later request fails at once.
            if (target < FNext) {
                try {
                    ok = FDecoder->Rewind(error);
                } catch (const std::exception&) {
                    ok = false;
                }
                FNext = 0;
            }
            // Frames passed on the way are kept if all frames are kept, or if they are wanted and
            // not yet ready. Example: with FNext 3, target 1 rewinds, then decodes 0 and 1.
            while (ok && FNext <= target) {
                TAnimFrame f;
                ok = SafeDecode(*FDecoder, FNext, f, error);
                if (!ok)
                    break;
                if (FNext == 0)
                    NoteFirst(f);
                if (FNext == target)
                    frame = std::move(f);
                else {
                    bool keep;
                    {
                        std::lock_guard<std::mutex> lock(FLock);
                        // Only this check takes the lock; decoding and Prepare run without it, so
                        // the main thread is not held up.
                        keep = (FKeepAll || FWanted.contains(FNext)) && !FReady.count(FNext);
                    }
                    if (keep) {
                        Prepare(FPrep, f);
                        std::lock_guard<std::mutex> lock(FLock);
                        FReady[FNext] = std::move(f);
                    }
                }
                ++FNext;
            }
            if (!ok) {
                // Frames from here on cannot be reached.
                FFailFrom = std::min(FFailFrom, FNext);
                FNext = FCount;  // the next want rewinds
            }
        } else {
            // A random-access decoder goes straight to the target.
            ok = SafeDecode(*FDecoder, target, frame, error);
            if (ok && target == 0)
                NoteFirst(frame);
        }
        if (ok)
            Prepare(FPrep, frame);
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (ok)
                FReady[target] = std::move(frame);
            else
                FFailed.insert(target);
            // Trim runs after every store, so held frames stay limited to the wanted and recent
            // ones unless all are kept.
            Trim();
        }
        FWake.notify_all();
    }
}

std::shared_ptr<TAnimSource> TAnimSource::FindShared(const QString& Key)
{
    if (Key.isEmpty())
        return nullptr;
    std::lock_guard<std::mutex> lock(SharedLock);
    auto& m = SharedSources();
    auto it = m.find(Key);
    if (it == m.end())
        return nullptr;
    std::shared_ptr<TAnimSource> s = it->second.lock();
    // An entry whose source has died is erased on lookup.
    if (!s)
        m.erase(it);
    return s;
}

void TAnimSource::Share(const QString& Key, const std::shared_ptr<TAnimSource>& Source)
{
    if (Key.isEmpty() || !Source)
        return;
    std::lock_guard<std::mutex> lock(SharedLock);
    auto& m = SharedSources();
    // Expired entries are purged on each share, and an existing key is replaced by the new source.
    for (auto it = m.begin(); it != m.end();)
        it = it->second.expired() ? m.erase(it) : std::next(it);
    m[Key] = Source;
}

int TAnimSource::Made()
{
    // Counts constructor calls; a shared hit makes no new source and is not counted.
    return SourcesMade.load();
}
