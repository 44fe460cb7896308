/*
 * Keeps the playlist as an owned vector of wallpaper items plus a default wallpaper, and chooses
 * what to show next: in order, shuffled with play-once passes, by day or night, by a time in the
 * file name, or by animated type. A pick of an online item downloads it first. On the main thread
 * the download runs on a worker while queued calls run, and those calls may free the list or the
 * item, so pickers check the weak pointers of FAlive and the item's LifeToken after each one. New
 * names pass through filters for unsupported, ignored, size and duplicates. When invalid images
 * are rejected, the names wait in FAppendsWaiting as batches that a pool checks and the main
 * thread adds in their order. Removals tell the subscribed ref holders before an item is freed,
 * and changes raise OnChanged.
 */
#include "VmWallpaperList.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/RainShelter.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <QThread>
#include <QApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

namespace {

// WaitForAllDownloads counts its limit in polls of this step, not by the clock: time spent inside
// queued calls between polls does not count toward the 130000 ms.
constexpr int kWaitStepMs = 10;
constexpr int kWaitLimitMs = 130000;

// One generator for the whole process, seeded once from random_device; SeedRandom reseeds it so a
// sequence of random picks can be repeated.
std::mt19937& Rng()
{
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

// Only an existing regular file counts; an empty path or any folder, a frames folder included,
// does not.
bool FileThere(const QString& Path)
{
    return !Path.isEmpty() && QFileInfo(Path).isFile();
}

// Strips every trailing slash but never empties a lone "/": "/a//" gives "/a" and "/" stays "/".
QString WithoutTrailingDelimiter(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(u'/'))
        Path.chop(1);
    return Path;
}

// Hour and minute of the time of day in a date-time.
void HourMinute(TDateTime T, int& Hour, int& Minute)
{
    // TDateTime keeps days in the integer part and the time of day in the fraction: 0.75 gives
    // 64800000 ms, that is 18:00. A fraction that rounds up to a whole day (0.99999999) gives
    // 86400000 ms and is taken as midnight, so Hour stays in 0..23.
    double frac = T - std::floor(T);
    int64_t ms = std::llround(frac * MSecsPerDay);
    if (ms >= int64_t(MSecsPerDay))
        ms = 0;
    Hour = int(ms / 3600000);
    Minute = int(ms / 60000 % 60);
}

// The fraction of the day only, so sunrise, sunset and now compare on the clock alone, whatever
// their dates.
double TimeOfDay(TDateTime T)
{
    return T - std::floor(T);
}

// Whether the content of a file is a picture or video format that some
// reader on some machine knows, even if no decoder here can read it. Only a
// file that is none of these is proven junk.
bool HasKnownMediaContent(const QString& FileName)
{
    // A recognised graphic signature settles it at once. An exception from the read counts as
    // known content, so the file is never trashed for it.
    try {
        if (!DetectGraphSignature(FileName).isEmpty())
            return true;
    } catch (const std::exception&) {
        return true;  // unreadable now (permissions, I/O) is not proof of junk
    }
    // A file that cannot be opened here is likewise kept as possibly valid.
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    if (!QImageReader::imageFormat(&f).isEmpty())
        return true;
    // Rewinds after Qt's format probe so the MIME sniff reads from the start of the file.
    f.seek(0);
    const QMimeType mime = QMimeDatabase().mimeTypeForData(&f);
    const QString name = mime.name();
    // Falls back to the MIME database: any image/ or video/ type counts as known media, even
    // without a decoder here.
    return name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("video/"));
}

// Warnings are dropped while AppData does not exist, so the helpers may run before or after the
// application data.
void LogWarn(const QString& Msg)
{
    if (AppData)
        AppData->LogWarn(Msg);
}

}  // namespace

// Compares the last path component after trailing slashes are removed, so "/x/VMAnimate_sea/"
// matches. With no slash lastIndexOf gives -1 and the whole string is compared.
bool IsAnimFramesFolderName(const QString& Path)
{
    const QString p = WithoutTrailingDelimiter(Path);
    const QString last = p.mid(p.lastIndexOf(u'/') + 1);
    return last.startsWith(QLatin1String("VMAnimate_"), Qt::CaseInsensitive);
}

// ---------------------------------------------------------------- life

TWallpaperList::TWallpaperList()
{
    FDefaultWallpaper = TWallpaper::CreateDefaultWallpaper();
}

// FDestroying is set first so NotifyRemoving and NotifyChanged stay silent while items go, and
// FDownloadCanceled stops the chain of downloadNextAsync. Running downloads are waited for only on
// the main thread and only when their results are neither ignored nor abandoned.
TWallpaperList::~TWallpaperList()
{
    FDestroying = true;
    FDownloadCanceled = true;
    if (!TWallpaperBase::DownloadResultsIgnored && !FDownloadsAbandoned && IsMainThread())
        for (const auto& w : FItems)
            if (w->Downloading)
                w->WaitForDownload();
    // The holders go first, and the items are then freed directly rather than through Delete, so
    // no holder is told of them. The static default pointer is cleared before the object it points
    // to is freed.
    FRefHolders.clear();
    FItems.clear();
    TWallpaperBase::DefaultWallpaper = nullptr;
    FDefaultWallpaper.reset();
}

// A holder already subscribed keeps its first method; a second subscription of the same holder is
// ignored.
void TWallpaperList::SubscribeRefHolder(const void* Holder, TWallpaperNotify Method)
{
    Assert(bool(Method) && Holder != nullptr, QStringLiteral("SubscribeRefHolder: the method is not assigned!"));
    for (const RRefHolder& r : FRefHolders)
        if (r.Holder == Holder)
            return;
    FRefHolders.push_back({Holder, std::move(Method)});
}

void TWallpaperList::UnsubscribeRefHolder(const void* Holder)
{
    std::erase_if(FRefHolders, [Holder](const RRefHolder& r) { return r.Holder == Holder; });
}

// While the list is destroying, holders are not told of the removals.
void TWallpaperList::NotifyRemoving(TWallpaper* Wallpaper)
{
    if (FDestroying)
        return;
    // A holder may unsubscribe while being told: walk a copy.
    const std::vector<RRefHolder> holders = FRefHolders;
    for (const RRefHolder& r : holders)
        r.Method(this, Wallpaper);
}

void TWallpaperList::NotifyChanged()
{
    if (!FDestroying && OnChanged)
        OnChanged(this);
}

// Drops the appends still waiting; checks still running for them later find an empty queue and add
// nothing. Items are deleted from the end, each through Delete, so every holder hears of every
// item. FMinPlayed returns to 0 so the next shuffle pass starts afresh.
void TWallpaperList::Clear()
{
    FAppendsWaiting.clear();
    FDefaultWallpaper->ResetGraphProperties();
    FMinPlayed = 0;
    while (!FItems.empty())
        Delete(Count() - 1);
    NotifyChanged();
}

TWallpaper* TWallpaperList::Items(int Index) const
{
    Assert(Index >= 0 && Index < Count(),
           QStringLiteral("TWallpaperList.Items. Index: ") + QString::number(Index) + QStringLiteral("  Count: ") +
               QString::number(Count()));
    return FItems[size_t(Index)].get();
}

// Returns the new item's index, always the last one.
int TWallpaperList::Add(std::unique_ptr<TWallpaper> Wallpaper)
{
    Assert(Wallpaper != nullptr, QStringLiteral("TWallpaperList.Add: Wallpaper is nil!"));
    FItems.push_back(std::move(Wallpaper));
    return Count() - 1;
}

// The holders are told while the pointer is still valid; erasing the unique_ptr then frees the
// item. OnChanged is not raised here: callers raise it once, after all their deletions.
void TWallpaperList::Delete(int Index)
{
    TWallpaper* w = Items(Index);
    NotifyRemoving(w);
    FItems.erase(FItems.begin() + Index);
}

// ---------------------------------------------------------------- selection

TDateTime TWallpaperList::CurrentTime() const
{
    // Time-based picks read the Clock function when one is set, else the system time, so they can
    // run against a set clock.
    return Clock ? Clock() : Now();
}

void TWallpaperList::SeedRandom(uint32_t Seed)
{
    Rng().seed(Seed);
}

// An online item is downloaded here when its file is missing, a retry is allowed and no download
// is running; a webcam item is downloaded when its image is obsolete. Returns nil only when the
// list or the item was freed during the download. A failed download still returns the item, with
// no file.
TWallpaper* TWallpaperList::GetWallpaper(int Index)
{
    Assert(!IsEmpty() && Index >= 0 && Index < Count(),
           QStringLiteral("GetWallpaper. Index: ") + QString::number(Index) + QStringLiteral("  Count: ") +
               QString::number(Count()));
    TWallpaper* w = FItems[size_t(Index)].get();
    const bool dueOnline = w->Location == flOnline && !FileThere(w->FilePath()) && w->CanRetryFailedDown() &&
                           !w->Downloading;
    const bool dueWebcam = w->Location == flDynamic && w->WebcamIsObsolete();
    if (dueOnline || dueWebcam) {
        // Queued calls run during the download and may free the item or
        // the list.
        const std::weak_ptr<int> list = FAlive;
        const std::weak_ptr<const int> item = w->LifeToken();
        DownloadWall(w);
        if (list.expired() || item.expired())
            return nullptr;
    }
    return w;
}

int TWallpaperList::RandomPos()
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.RandomPos: the list is empty!"));
    // Uniform over 0..Count-1. Callers assert first that the list is not empty.
    return std::uniform_int_distribution<int>(0, Count() - 1)(Rng());
}

int TWallpaperList::NextPos(int Index)
{
    return NextPosFor(Index, {});
}

// Without shuffle the filter is ignored and the position wraps: with Count 5, Index 4 gives 0, and
// any Index at or past the end also gives 0.
int TWallpaperList::NextPosFor(int Index, const TItemFilter& Usable)
{
    Assert(Index >= 0, QStringLiteral("TWallpaperList.NextPos Index < 0"));
    if (FShuffle)
        return ShufflePosFor(Usable);
    return Index + 1 >= Count() ? 0 : Index + 1;
}

namespace {

// An item that a pick may still show: its file is there, or it is an online
// item whose download may be tried now.
bool CanBeShown(TWallpaper* W)
{
    // A file on disk always qualifies; a missing local file never does. An online item qualifies
    // when it may retry, a webcam one whenever no download runs.
    if (FileThere(W->FilePath()))
        return true;
    if (W->Location == flLocal)
        return false;
    return !W->Downloading && (W->Location == flDynamic || W->CanRetryFailedDown());
}

}  // namespace

int TWallpaperList::ShufflePos()
{
    return ShufflePosFor({});
}

// In play-once mode FMinPlayed is the level of the current pass: an item is due while its Played
// is at most that level, so each usable item is shown once before any is shown twice. Outside that
// mode any random position is returned, whatever it holds.
int TWallpaperList::ShufflePosFor(const TItemFilter& Usable)
{
    Assert(FShuffle && !IsEmpty(), QStringLiteral("TWallpaperList.ShufflePos: shuffle is off or the list is empty!"));
    if (!FPlayJustOnce)
        return RandomPos();

    const int n = Count();
    // The random start p makes the pick random among the due items, taken in order from p with
    // wrap-around.
    const int p = RandomPos();
    // Items that cannot be shown (a missing file) or that the caller cannot
    // use (a video for a still pick) do not hold the pass open, or the pass
    // would never end.
    auto candidate = [&](TWallpaper* w) { return CanBeShown(w) && (!Usable || Usable(w)); };
    // The first due item from p on, wrapping.
    auto firstDue = [&]() {
        for (int k = 0; k < n; ++k) {
            const int i = (p + k) % n;
            TWallpaper* w = FItems[size_t(i)].get();
            if (w->Played <= FMinPlayed && candidate(w))
                return i;
        }
        return -1;
    };
    int i = firstDue();
    if (i >= 0)
        return i;

    // Every candidate is ahead of the pass: the next pass starts at the least
    // played of them, so nothing shown in this pass is picked twice.
    int32_t least = INT32_MAX;
    for (const auto& w : FItems)
        if (candidate(w.get()))
            least = std::min(least, w->Played);
    if (least == INT32_MAX)
        return p;  // nothing the caller can use: the pass stays as it is
    // Example: FMinPlayed 0 and the candidates played 3, 2 and 5 times make the level max(1, 2) =
    // 2, and the item played twice is picked. The max forces the level up even when least equals
    // FMinPlayed plus 1.
    FMinPlayed = std::max(FMinPlayed + 1, least);
    i = firstDue();
    // The search just after raising the level finds an item unless something changed in between; p
    // is the last resort.
    return i >= 0 ? i : p;
}

int TWallpaperList::NextPosTry(int Index, bool Download)
{
    return NextPosTryFor(Index, Download, {});
}

// Tries at most Count positions. With Download set, GetWallpaper may download, and the queued
// calls that run meanwhile may remove items, so after it the list's life, its emptiness and the
// item's new index are checked again. Only an item whose path is an existing file is returned;
// otherwise -1.
int TWallpaperList::NextPosTryFor(int Index, bool Download, const TItemFilter& Usable)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.NextPosTry: the list is empty!"));
    const std::weak_ptr<int> alive = FAlive;
    const int tries = Count();
    for (int k = 0; k < tries; ++k) {
        Index = NextPosFor(Index, Usable);
        TWallpaper* w = FItems[size_t(Index)].get();
        if (Download) {
            // Continuing from the old Index after a vanished item is still in range, because
            // NextPosFor wraps any index at or past the end to 0.
            w = GetWallpaper(Index);
            if (alive.expired())
                return -1;
            if (IsEmpty())
                return -1;
            if (w == nullptr)
                continue;  // it went away while downloading
            Index = FindWallpaper(w);  // items before it may have gone too
        }
        if (FileThere(w->FilePath()))
            return Index;
    }
    return -1;
}

TWallpaper* TWallpaperList::NextWallpaperTry(int Index, bool Download)
{
    const int i = NextPosTry(Index, Download);
    return i < 0 ? nullptr : FItems[size_t(i)].get();
}

// The filter steers shuffle toward still images, but in playlist order NextPosFor ignores it, so
// each result is tested again and the search goes on from it up to Count times.
TWallpaper* TWallpaperList::NextStaticWallpaperTry(int Index, bool Download)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.NextStaticWallpaperTry: the list is empty!"));
    const TItemFilter still = [](TWallpaper* w) { return w->IsStaticImage(); };
    int i = Index;
    for (int k = 0; k < Count(); ++k) {
        i = NextPosTryFor(i, Download, still);
        if (i < 0)
            return nullptr;
        TWallpaper* w = FItems[size_t(i)].get();
        if (w->IsStaticImage())
            return w;
    }
    return nullptr;
}

// Day holds when sunrise <= now < sunset on the clock: with sunrise 0.25 (06:00), sunset 0.75 and
// now 0.5 it is day. When the sunset time is at or before sunrise, day never holds. Day wants
// items that are not dark, night wants dark ones.
TWallpaper* TWallpaperList::DayNightWallpaper(int Index, TDateTime SunriseTime, TDateTime SunsetTime)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DayNightWallpaper: the list is empty!"));
    const double now = TimeOfDay(CurrentTime());
    const bool isDay = TimeOfDay(SunriseTime) <= now && now < TimeOfDay(SunsetTime);
    const TItemFilter matches = [isDay](TWallpaper* w) { return w->IsDark() != isDay; };
    const std::weak_ptr<int> alive = FAlive;
    const int tries = Count();
    for (int k = 0; k < tries; ++k) {
        Index = NextPosFor(Index, matches);
        // In playlist order the filter is not applied by NextPosFor, so the item is tested here.
        if (!matches(FItems[size_t(Index)].get()))
            continue;
        if (TWallpaper* w = GetWallpaper(Index))
            return w;
        // The item went away while it was downloading.
        if (alive.expired() || IsEmpty())
            return nullptr;
    }
    // The missing-match warning is logged only for a night pick.
    if (!isDay)
        LogWarn(QStringLiteral("No 'night' wallpapers found in playlist."));
    return nullptr;
}

// Scans from the start for the first file whose name carries the current hour, and the current
// minute unless IgnoreMinute. An item with no path yet is downloaded first, which may reorder or
// shrink the list.
TWallpaper* TWallpaperList::NextTimedWallpaper(int& NewCursorPos)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.NextTimedWallpaper: the list is empty!"));
    int hour, minute;
    HourMinute(CurrentTime(), hour, minute);
    const std::weak_ptr<int> alive = FAlive;
    for (int i = 0; i < Count(); ++i) {
        TWallpaper* w = FItems[size_t(i)].get();
        if (w->FilePath().isEmpty()) {
            w = GetWallpaper(i);
            if (alive.expired())
                return nullptr;
            if (w == nullptr) {
                // Set to -1 so the loop increment restarts the scan at 0 after an item vanished.
                i = -1;  // it went away while downloading: start again
                continue;
            }
            i = FindWallpaper(w);  // items before it may have gone
        }
        if (!FileThere(w->FilePath()))
            continue;
        const TDateTime t = ExtractTimeFromFileName(w->FilePath());
        // ExtractTimeFromFileName yielding 0 is taken as no time in the name.
        if (t == 0)
            continue;
        int h, m;
        HourMinute(t, h, m);
        if (h == hour && (IgnoreMinute || m == minute)) {
            // NewCursorPos gets the item's position as it stands after any downloads.
            NewCursorPos = FindWallpaper(w);
            return w;
        }
    }
    // Logged whenever nothing matched, including when times were read but none fitted the current
    // hour.
    LogWarn(QStringLiteral("Time could not be extracted from wallpaper's name."));
    return nullptr;
}

namespace {

template <class Match> int FindFrom(int Count, int CursorPos, Match match)
{
    for (int i = CursorPos + 1; i < Count; ++i)
        if (match(i))
            return i;
    for (int i = 0; i <= CursorPos && i < Count; ++i)
        if (match(i))
            return i;
    return -1;
}

}  // namespace

// Downloads the found item when due and moves CursorPos to its index as it stands after the
// download; nil when nothing was found or the list or item was freed.
TWallpaper* TWallpaperList::FetchFound(int Index, int& CursorPos)
{
    if (Index < 0)
        return nullptr;
    const std::weak_ptr<int> alive = FAlive;
    TWallpaper* w = GetWallpaper(Index);
    if (alive.expired() || w == nullptr)
        return nullptr;
    CursorPos = FindWallpaper(w);
    return w;
}

TWallpaper* TWallpaperList::NextGifWallpaper(int& CursorPos)
{
    const int i = FindFrom(Count(), CursorPos, [this](int k) {
        TWallpaper* w = FItems[size_t(k)].get();
        return IsGIF(w->FilePath()) && w->IsAnimated();
    });
    return FetchFound(i, CursorPos);
}

TWallpaper* TWallpaperList::NextAviWallpaper(int& CursorPos)
{
    const int i = FindFrom(Count(), CursorPos, [this](int k) { return IsVideo(FItems[size_t(k)]->FilePath()); });
    return FetchFound(i, CursorPos);
}

TWallpaper* TWallpaperList::NextWebpWallpaper(int& CursorPos)
{
    const int i = FindFrom(Count(), CursorPos, [this](int k) {
        TWallpaper* w = FItems[size_t(k)].get();
        return IsWebP(w->FilePath()) && w->IsAnimated();
    });
    return FetchFound(i, CursorPos);
}

int TWallpaperList::FindItem(const QString& PartialLocalFilename) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->FilePath().contains(PartialLocalFilename, Qt::CaseInsensitive))
            return i;
    return -1;
}

int TWallpaperList::FindFile(const QString& aFileName) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->ItemName() == aFileName)
            return i;
    return -1;
}

int TWallpaperList::FindItemExact(const QString& ItemAddress) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->ItemName() == ItemAddress)
            return i;
    return -1;
}

int TWallpaperList::FindWallpaper(const TWallpaper* Wallpaper) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].get() == Wallpaper)
            return i;
    return -1;
}

// ---------------------------------------------------------------- downloads

bool TWallpaperList::DownloadWall(TWallpaper* Wallpaper)
{
    // Only online and webcam items may be downloaded; a local one raises an exception that carries
    // the shown name, without secrets of the address.
    Assert(Wallpaper != nullptr, QStringLiteral("TWallpaperList.DownloadWall: Wallpaper is nil!"));
    if (!Wallpaper->IsOnline())
        throw Exception(QStringLiteral("TWallpaperList.DownloadWall - This function should be applied only on online wallpapers! ") +
                        Wallpaper->ShownName());
    if (OnBeforeDownload)
        OnBeforeDownload(this, Wallpaper);
    bool ok;
    // On the main thread the worker transfer is waited for with queued calls running. If the list
    // or item is freed in that time the result is false and OnAfterDownload is not raised. Off the
    // main thread the download is synchronous.
    if (IsMainThread()) {
        // The transfer runs on a worker; the main thread keeps running queued
        // work while it waits (10 ms polls, 130 s at most).
        const std::weak_ptr<int> alive = FAlive;
        const std::weak_ptr<const int> item = Wallpaper->LifeToken();
        Wallpaper->DoDownloadAsync(nullptr);
        Wallpaper->WaitForDownload();
        if (alive.expired() || item.expired())
            return false;  // the list or the item went away while waiting
        // An item still downloading after the 130 s wait counts as failed and gets no new
        // thumbnail.
        ok = !Wallpaper->Downloading && !Wallpaper->FailedDownload;
        if (!Wallpaper->Downloading)
            Wallpaper->GenerateThumbnail(true);
    } else {
        ok = Wallpaper->DoDownload();
    }
    if (OnAfterDownload)
        OnAfterDownload(this, Wallpaper);
    return ok;
}

void TWallpaperList::DownloadWallAsync(TWallpaper* Wallpaper, std::function<void()> OnComplete)
{
    Assert(Wallpaper != nullptr, QStringLiteral("TWallpaperList.DownloadWallAsync: Wallpaper is nil!"));
    if (!Wallpaper->IsOnline())
        throw Exception(
            QStringLiteral("TWallpaperList.DownloadWallAsync - This function should be applied only on online wallpapers! ") +
            Wallpaper->ShownName());
    // A download already running is left alone: neither OnBeforeDownload nor OnComplete is raised
    // for this call.
    if (Wallpaper->Downloading)
        return;
    if (OnBeforeDownload)
        OnBeforeDownload(this, Wallpaper);
    const std::weak_ptr<int> alive = FAlive;
    // The completion holds the list weakly, so once the list is freed it neither raises
    // OnAfterDownload nor calls OnComplete.
    Wallpaper->DoDownloadAsync([this, alive, Wallpaper, OnComplete = std::move(OnComplete)]() {
        if (alive.expired())
            return;
        if (OnAfterDownload)
            OnAfterDownload(this, Wallpaper);
        if (OnComplete)
            OnComplete();
    });
}

void TWallpaperList::DownloadAllAsync(TDownloadIndexEvent OnEachComplete, std::function<void()> OnAllComplete)
{
    // Starts a chain that downloads one missing online item at a time, each completion starting
    // the next.
    FDownloadCanceled = false;
    FDownloadInProgress = true;
    downloadNextAsync(0, std::move(OnEachComplete), std::move(OnAllComplete));
}

void TWallpaperList::downloadNextAsync(int StartIndex, TDownloadIndexEvent OnEachComplete,
                                       std::function<void()> OnAllComplete)
{
    // Cancellation is read only between downloads: the running one finishes, no further one
    // starts, and OnAllComplete is not called.
    if (FDownloadCanceled) {
        FDownloadInProgress = false;
        return;
    }
    for (int i = std::max(StartIndex, 0); i < Count(); ++i) {
        TWallpaper* w = FItems[size_t(i)].get();
        // Skips webcam and local items, files already there, items that may not retry yet and
        // items already downloading.
        if (w->Location != flOnline || FileThere(w->FilePath()) || !w->CanRetryFailedDown() || w->Downloading)
            continue;
        const std::weak_ptr<int> alive = FAlive;
        w->DoDownloadAsync([this, alive, w, i, OnEachComplete, OnAllComplete]() {
            if (alive.expired())
                return;
            // The thumbnail is remade only after a successful download.
            if (!w->FailedDownload)
                w->GenerateThumbnail(true);
            // The index is the item's position when its download started; items may have moved
            // since.
            if (OnEachComplete)
                OnEachComplete(i);
            downloadNextAsync(i + 1, OnEachComplete, OnAllComplete);
        });
        return;
    }
    FDownloadInProgress = false;
    if (OnAllComplete)
        OnAllComplete();
}

// Unlike CancelDownloadAll, this also aborts the running downloads and marks them abandoned, so
// the destructor no longer waits for them.
void TWallpaperList::AbandonDownloads()
{
    FDownloadCanceled = true;
    FDownloadsAbandoned = true;
    for (const auto& w : FItems)
        if (w->Downloading)
            w->CancelDownload();
}

void TWallpaperList::CancelDownloadAll()
{
    FDownloadCanceled = true;
}

void TWallpaperList::WaitForAllDownloads()
{
    // Waits at most 13000 polls while any item downloads, running only the queued calls in
    // between. It returns at once if those calls free the list.
    Assert(IsMainThread(), QStringLiteral("WaitForAllDownloads must be called from the main thread!"));
    const std::weak_ptr<int> alive = FAlive;
    auto anyDownloading = [this]() {
        return std::any_of(FItems.begin(), FItems.end(), [](const auto& w) { return w->Downloading; });
    };
    for (int waited = 0; waited < kWaitLimitMs && anyDownloading(); waited += kWaitStepMs) {
        QThread::msleep(kWaitStepMs);
        RunQueuedCalls();  // our queued calls only, not the event loop
        if (alive.expired())
            return;
    }
}

int TWallpaperList::OnlineWallpaperCount() const
{
    return int(std::count_if(FItems.begin(), FItems.end(), [](const auto& w) { return w->Location == flOnline; }));
}

void TWallpaperList::ResetDownloadInfo()
{
    for (const auto& w : FItems)
        w->ResetDownloadInfo();
}

void TWallpaperList::AcquireAllResolutions()
{
    for (const auto& w : FItems)
        w->AcquireImageResolution();
}

// ---------------------------------------------------------------- adding

void TWallpaperList::RemoveUnsupported(QStringList& Files)
{
    // Walks backward so removing a name does not skip the one after it; URLs and frames folders
    // are kept without looking at disk.
    for (int i = Files.size() - 1; i >= 0; --i) {
        const QString& f = Files[i];
        if (IsUrl(f) || IsAnimFramesFolder(f) || IsImage(f) || IsVideo(f) || TRainShelter::IsRainShelterFile(f))
            continue;
        LogWarn(QStringLiteral("File not supported: ") + f);
        Files.removeAt(i);
    }
}

void TWallpaperList::IgnoredFiles(QStringList& Files)
{
    // Filters only when the list has words and file or folder matching is on.
    if (IgnoreList.isEmpty() || !(IgnoreFiles || IgnoreFolders))
        return;
    for (int i = Files.size() - 1; i >= 0; --i) {
        const QString& f = Files[i];
        // Each non-empty word is a case-insensitive substring test on the file name, on the folder
        // path with its trailing delimiter, or on both: the word "thumb" with IgnoreFolders drops
        // "/pics/Thumbs/a.jpg".
        const QString name = QFileInfo(f).fileName();
        // Any name Linux allows: the folder part is taken as it is.
        const QString folder = IgnoreFolders ? EnsureTrailingDelimiter(QFileInfo(f).path()) : QString();
        bool drop = false;
        for (const QString& word : IgnoreList) {
            if (word.isEmpty())
                continue;
            if ((IgnoreFiles && name.contains(word, Qt::CaseInsensitive)) ||
                (IgnoreFolders && folder.contains(word, Qt::CaseInsensitive))) {
                drop = true;
                break;
            }
        }
        if (drop)
            Files.removeAt(i);
    }
}

void TWallpaperList::RemoveSmallWallpapers(QStringList& Files)
{
    // Thresholds are bytes and 0 turns one off. Only when at least one is set are missing local
    // files also dropped here, with a warning for each non-empty name.
    if (FileThreshSmall == 0 && FileThreshBig == 0)
        return;
    for (int i = Files.size() - 1; i >= 0; --i) {
        const QString f = Files[i];
        if (IsUrl(f) || IsVideo(f) || IsAnimFramesFolder(f))
            continue;
        if (!FileThere(f)) {
            if (!f.isEmpty())
                LogWarn(f + QStringLiteral(" - Cannot add file!"));
            Files.removeAt(i);
            continue;
        }
        const qint64 size = GetFileSizeSafe(f);
        // A size that cannot be read keeps the file.
        if (size < 0)
            continue;
        if (FileThreshSmall > 0 && size < qint64(FileThreshSmall)) {
            LogWarn(f + QStringLiteral(" - Ignored because its size is under the (") + FormatBytes(FileThreshSmall) +
                    QStringLiteral(") threshold. Change threshold in 'Settings->Playlist' tab."));
            Files.removeAt(i);
        } else if (FileThreshBig > 0 && size > qint64(FileThreshBig)) {
            LogWarn(f + QStringLiteral(" - Ignored because its size is over the (") + FormatBytes(FileThreshBig) +
                    QStringLiteral(") threshold. Change threshold in 'Settings->Playlist' tab."));
            Files.removeAt(i);
        }
    }
}

// Drops names already in the playlist by exact, case-sensitive match on ItemName, at most one copy
// per item; repeats within Files itself are not removed here.
void TWallpaperList::RemoveDuplicates(QStringList& Files)
{
    for (const auto& w : FItems) {
        const QString name = w->ItemName();
        for (int i = Files.size() - 1; i >= 0; --i)
            if (Files[i] == name) {
                Files.removeAt(i);
                break;
            }
    }
}

namespace {

// The workers of the checks for invalid images: a few at a time, whatever
// the number of files.
QThreadPool& CheckPool()
{
    // Half the ideal thread count, from 1 to 4: 12 cores give 4 checkers, 2 cores give 1.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        return p;
    }();
    return *pool;
}

// Counts check batches whose result is not yet queued to the main thread.
std::atomic<int> gChecksRunning{0};

// The workers that make playlist items from names (no picture is decoded):
// the window thread waits for them, so they never share a pool with decodes.
QThreadPool& ItemPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // The ideal thread count clamped to 2..8.
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
        return p;
    }();
    return *pool;
}

}  // namespace

// URLs, frames folders and videos always pass.
TWallpaperList::TImageCheck TWallpaperList::CheckImage(const QString& File)
{
    // Videos are not pictures the loader could test; they stay.
    if (IsUrl(File) || IsAnimFramesFolder(File) || IsVideo(File))
        return icValid;
    // A decode the budget refused says nothing of the file: it stays.
    const int64_t refusals = DecodeRefusalsOnThisThread();
    // The refusal counter is read on this same thread before and after the load, so a budget
    // refusal during this load passes the file instead of condemning it.
    if (CanLoadGraph(File) || DecodeRefusalsOnThisThread() != refusals)
        return icValid;
    // A file in a format that merely has no decoder here is the user's
    // picture: only content that is no known format at all may be trashed.
    return FileThere(File) && !HasKnownMediaContent(File) ? icNoKnownFormat : icInvalid;
}

void TWallpaperList::CheckValidImagesLater(const std::shared_ptr<RAppendBatch>& Batch)
{
    // Checks is sized before the cells take pointers into it, and nothing resizes it later; the
    // batch stays alive through the captures until the result arrives.
    Batch->Checks.assign(size_t(Batch->Files.size()), icValid);
    // The cells are shared so they outlive this call while the pool maps over them.
    auto cells = std::make_shared<std::vector<std::pair<QString, TImageCheck*>>>();
    for (qsizetype i = 0; i < Batch->Files.size(); ++i)
        cells->emplace_back(Batch->Files[i], &Batch->Checks[size_t(i)]);
    const std::weak_ptr<int> alive = FAlive;
    ++gChecksRunning;
    // Each worker writes only its own cell. An exception makes the file invalid, which drops it
    // without trashing it.
    QtConcurrent::map(&CheckPool(), *cells, [](std::pair<QString, TImageCheck*>& c) {
        try {
            *c.second = CheckImage(c.first);
        } catch (...) {
            *c.second = icInvalid;
        }
    }).then([this, alive, Batch, cells] {
        // The continuation runs off the main thread, so the batch is marked checked and the
        // waiting appends run only in a queued call on the main thread.
        QueueOnMainThread([this, alive, Batch] {
            const auto arrive = [this, alive, Batch] {
                if (alive.expired())
                    return;
                Batch->Checked = true;
                RunWaitingAppends();
            };
            // Inside a box's own loop the items wait until its caller returned.
            AfterDialogBoxes(arrive);
        });
        // Decremented after the result is queued, so a ChecksRunning of 0 means every result is at
        // least queued.
        --gChecksRunning;
    });
}

int TWallpaperList::ChecksRunning()
{
    return gChecksRunning;
}

void TWallpaperList::DropInvalidImages(QStringList& Files, const std::vector<TImageCheck>& Checks)
{
    // Walks backward so the index stays aligned with Checks while names are removed.
    for (int i = int(Files.size()) - 1; i >= 0; --i) {
        const QString f = Files[i];
        if (Checks[size_t(i)] == icValid)
            continue;
        Files.removeAt(i);
        // Only content of no known format is trashed, and only with FDelInvalidFiles on and the
        // file still there. When the move fails, the file is warned about like any other dropped
        // one.
        if (FDelInvalidFiles && Checks[size_t(i)] == icNoKnownFormat && FileThere(f)) {
            if (RecycleItem(f, true, false, true)) {
                if (AppData)
                    AppData->LogImpo(QStringLiteral("Invalid file moved to Recycle Bin: ") + f);
                continue;
            }
        }
        LogWarn(QStringLiteral("Invalid file not added in the playlist: ") + f);
    }
}

void TWallpaperList::RunWaitingAppends()
{
    const std::weak_ptr<int> alive = FAlive;
    // Only the front batch may run, so a checked batch waits behind an earlier unchecked one and
    // files arrive in the order they were appended.
    while (!FAppendsWaiting.empty() && FAppendsWaiting.front()->Checked) {
        const std::shared_ptr<RAppendBatch> b = FAppendsWaiting.front();
        FAppendsWaiting.pop_front();
        // A batch from AfterAppends carries only a function; it may free the list, so the list's
        // life is checked before going on.
        if (b->Then) {
            b->Then();
            if (alive.expired())
                return;
            continue;
        }
        if (!b->Checks.empty())
            DropInvalidImages(b->Files, b->Checks);
        // Items added meanwhile may make some of these duplicates.
        if (b->IgnoreDuplicates)
            RemoveDuplicates(b->Files);
        AddFiltered(b->Files, b->IsDynamic, b->NamedByPublic);
    }
}

void TWallpaperList::AfterAppends(std::function<void()> Fn)
{
    // With nothing waiting Fn runs at once; otherwise it is queued as a batch already checked, so
    // it runs right after the appends queued before it.
    if (FAppendsWaiting.empty()) {
        Fn();
        return;
    }
    auto b = std::make_shared<RAppendBatch>();
    b->Then = std::move(Fn);
    b->Checked = true;
    FAppendsWaiting.push_back(std::move(b));
}

int TWallpaperList::AppendFiles(QStringList& Files, bool IsDynamic, const QSet<QString>& NamedByPublic)
{
    // The filters change Files in place, so the caller sees the filtered list.
    Assert(!Files.isEmpty(), QStringLiteral("TWallpaperList.AppendFiles: no files!"));
    RemoveUnsupported(Files);
    IgnoredFiles(Files);
    RemoveSmallWallpapers(Files);
    if (FIgnoreDuplicates)
        RemoveDuplicates(Files);
    // The validity check is needed only when rejection is on and at least one name is not a URL.
    const bool check = FRejInvalidFiles && std::any_of(Files.cbegin(), Files.cend(), [](const QString& f) {
        return !IsUrl(f);
    });
    // Adds at once and returns the count only when nothing needs checking and nothing waits; a
    // deferred batch returns 0.
    if (!check && FAppendsWaiting.empty())
        return AddFiltered(Files, IsDynamic, NamedByPublic);
    if (Files.isEmpty())
        return 0;
    // After the appends still waiting, in their order.
    auto b = std::make_shared<RAppendBatch>();
    b->Files = Files;
    b->IsDynamic = IsDynamic;
    b->NamedByPublic = NamedByPublic;
    b->IgnoreDuplicates = FIgnoreDuplicates;
    // A batch that needs no check is still queued when others wait, marked checked, so it keeps
    // its place behind them.
    b->Checked = !check;
    FAppendsWaiting.push_back(b);
    if (check)
        CheckValidImagesLater(b);
    return 0;
}

int TWallpaperList::AddFiltered(QStringList& Files, bool IsDynamic, const QSet<QString>& NamedByPublic)
{
    if (Files.isEmpty())
        return 0;

    // One URL, GIF or frames folder makes the whole batch serial on this thread; otherwise items
    // are made on ItemPool.
    const bool serial = std::any_of(Files.cbegin(), Files.cend(), [](const QString& f) {
        return IsUrl(f) || IsGIF(f) || IsAnimFramesFolderName(f);
    });
    auto failed = [](const QString& f, const QString& msg) {
        LogWarn(QStringLiteral("Failed to load: ") + f + QStringLiteral(" - ") + msg);
    };

    if (serial) {
        for (const QString& f : Files) {
            try {
                std::unique_ptr<TWallpaper> w = TWallpaper::MakeWallpaper(f, IsDynamic);
                // Only the serial path sets FromPublicAnswer.
                w->FromPublicAnswer = NamedByPublic.contains(f);
                Add(std::move(w));
            } catch (const std::exception& e) {
                failed(f, QString::fromUtf8(e.what()));
            }
        }
    } else {
        // One slot per file; workers touch only their own slot, the main
        // thread adds the results in file order.
        struct RSlot {
            QString File;
            std::unique_ptr<TWallpaper> Item;
            QString Error;
        };
        std::vector<RSlot> cells(size_t(Files.size()));
        for (qsizetype i = 0; i < Files.size(); ++i)
            cells[size_t(i)].File = Files[i];
        // Blocks this thread until every slot is filled; the results are then added in the order
        // of Files.
        QtConcurrent::blockingMap(&ItemPool(), cells, [IsDynamic](RSlot& s) {
            try {
                s.Item = TWallpaper::MakeWallpaper(s.File, IsDynamic);
            } catch (const std::exception& e) {
                s.Error = QString::fromUtf8(e.what());
            } catch (...) {
                s.Error = QStringLiteral("Unknown error");
            }
        });
        for (RSlot& s : cells) {
            if (s.Item)
                Add(std::move(s.Item));
            else
                failed(s.File, s.Error);
        }
    }
    NotifyChanged();
    // Returns the number of names handed in, failed ones included.
    return int(Files.size());
}

int TWallpaperList::AppendFile(const QString& NewFile)
{
    QStringList files{NewFile};
    return AppendFiles(files, false);
}

QString FolderScanMasks()
{
    // Joined into "*.jpg;*.jpeg;…", each extension in the case written here.
    static const char* const kExts[] = {"jpg", "jpeg", "jpe",  "jp",  "jfif", "J2K", "JPC", "JP2", "BMP",
                                        "PNG", "GIF",  "WEBP", "WB1",  "RainDrop", "AVI", "MKV", "MPEG", "MP4", "MP",
                                        "MPG", "WMV",  "VOB",  "ASF", "OGM", "AVS", "MOV", "3GP", "RM",
                                        "RMVB", "NSV", "TP",   "TS",  "FLV", "DAT", "AVM"};
    QStringList masks;
    for (const char* e : kExts)
        masks << QStringLiteral("*.") + QLatin1String(e);
    return masks.join(u';');
}

void TWallpaperList::AppendFolder(const QString& Folder, bool AppendSubfolders)
{
    if (!DirectoryExistMsg(Folder))
        return;
    // A frames folder given directly becomes one item, not a scan of its files.
    if (IsAnimFramesFolderName(Folder)) {
        AppendFile(WithoutTrailingDelimiter(Folder));
        return;
    }
    try {
        QStringList files = ListFilesOf(Folder, FolderScanMasks(), true, AppendSubfolders);
        // With subfolders, the files inside frames folders are removed and each such folder is
        // added as one item instead.
        if (AppendSubfolders) {
            QStringList frameFolders;
            for (const QString& sub : ListFoldersOf(Folder, true, true))
                if (IsAnimFramesFolderName(sub))
                    frameFolders << WithoutTrailingDelimiter(sub);
            if (!frameFolders.isEmpty()) {
                QStringList prefixes;
                for (const QString& ff : frameFolders)
                    prefixes << EnsureTrailingDelimiter(ff).toUpper();
                files.removeIf([&prefixes](const QString& f) {
                    const QString up = f.toUpper();
                    return std::any_of(prefixes.cbegin(), prefixes.cend(),
                                       [&up](const QString& p) { return up.startsWith(p); });
                });
                files << frameFolders;
            }
        }
        if (!files.isEmpty())
            AppendFiles(files, false);
    } catch (const Exception& e) {
        // A path too long to list: the folder is skipped.
        LogWarn(QStringLiteral("Exception: ") + e.Message());
    }
}

// ---------------------------------------------------------------- deleting

void TWallpaperList::RecycleFiles(const QStringList& Files)
{
    if (Files.isEmpty())
        return;
    // One question lists all the names; each file is then recycled without asking again.
    if (DeleteConfirmation) {
        const QString question = (ToRecycle ? QStringLiteral("Move these items to the Trash?")
                                            : QStringLiteral("Delete these items permanently?")) +
                                 QStringLiteral("\r\n") + Files.join(QStringLiteral("\r\n"));
        if (!MesajYesNo(question))
            return;
    }
    for (const QString& f : Files)
        RecycleItem(f, ToRecycle, false);
}

void TWallpaperList::DeleteItem(int Index)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DeleteItem: the list is empty!"));
    Assert(Index >= 0 && Index < Count(), QStringLiteral("TWallpaperList.DeleteItem. Index: ") + QString::number(Index) +
                                              QStringLiteral("  Count: ") + QString::number(Count()));
    TWallpaper* w = FItems[size_t(Index)].get();
    // OnDeletingItem gets the thumbnail name before the thumbnail is deleted. OnChanged is not
    // raised here.
    if (OnDeletingItem)
        OnDeletingItem(this, w->ThumbName());
    w->DeleteThumb();
    Delete(Index);
}

void TWallpaperList::DeleteItem(TWallpaper* Wallpaper, bool Physically)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DeleteItem: the list is empty!"));
    Assert(Wallpaper != nullptr, QStringLiteral("TWallpaperList.DeleteItem: Wallpaper is nil!"));
    // The file is recycled first, with the user's confirmation setting; the item then goes,
    // whatever the answer.
    if (Physically && !Wallpaper->FilePath().isEmpty())
        RecycleItem(Wallpaper->FilePath(), ToRecycle, DeleteConfirmation);
    // Searches from the end and removes only the first match.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)].get() == Wallpaper) {
            Delete(i);
            break;
        }
    NotifyChanged();
}

void TWallpaperList::DeleteByFileName(const QString& aFileName)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DeleteByFileName: the list is empty!"));
    // Exact match on ItemName; only the first such item is removed.
    const int i = FindFile(aFileName);
    if (i >= 0)
        Delete(i);
    NotifyChanged();
}

void TWallpaperList::DeleteDuplicates()
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DeleteDuplicates: the list is empty!"));
    // Walk from the end: the last of equal names is kept.
    QSet<QString> seen;
    // Walking from the end keeps the last of equal names: with names A, B, A the first A goes.
    for (int i = Count() - 1; i >= 0; --i) {
        const QString name = FItems[size_t(i)]->ItemName();
        if (seen.contains(name))
            Delete(i);
        else
            seen.insert(name);
    }
    NotifyChanged();
}

void TWallpaperList::DeleteDeadFiles()
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DeleteDeadFiles: the list is empty!"));
    for (int i = Count() - 1; i >= 0; --i) {
        TWallpaper* w = FItems[size_t(i)].get();
        // Only local items are checked; an existing folder, a frames folder for one, keeps its
        // item.
        if (w->Location != flLocal)
            continue;
        const QFileInfo fi(w->FilePath());
        if (w->FilePath().isEmpty() || !(fi.isFile() || fi.isDir()))
            Delete(i);
    }
    NotifyChanged();
}

void TWallpaperList::DeleteRange(const TGridRect& Selection, int ColCount, bool Physically)
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.DeleteRange: the list is empty!"));
    QStringList files;
    // Grid cells map row-major to index col + ColCount * row (ColCount 4, row 2, col 1 gives 9).
    // Walking from the bottom-right deletes higher indexes first, so cells yet to visit keep their
    // items.
    for (int row = Selection.Bottom; row >= Selection.Top; --row)
        for (int col = Selection.Right; col >= Selection.Left; --col) {
            const int index = col + ColCount * row;
            if (index < 0 || index >= Count())
                continue;
            if (Physically && !FItems[size_t(index)]->FilePath().isEmpty())
                files << FItems[size_t(index)]->FilePath();
            DeleteItem(index);
        }
    // Paths are taken before their items go and recycled together afterwards, under a single
    // confirmation.
    if (Physically)
        RecycleFiles(files);
    NotifyChanged();
}

void TWallpaperList::ResetPlayed()
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.ResetPlayed: the list is empty!"));
    // Leaves FMinPlayed as it is.
    for (const auto& w : FItems)
        w->Played = 0;
}

void TWallpaperList::RemovePlayed()
{
    Assert(!IsEmpty(), QStringLiteral("TWallpaperList.RemovePlayed: the list is empty!"));
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)]->Played > 0)
            Delete(i);
    NotifyChanged();
}

// ---------------------------------------------------------------- order

template <class Less> void TWallpaperList::SortItems(Less less)
{
    // Stable, so items with equal keys keep their current order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&less](const std::unique_ptr<TWallpaper>& a, const std::unique_ptr<TWallpaper>& b) {
                         return less(*a, *b);
                     });
    NotifyChanged();
}

void TWallpaperList::SortBySize()
{
    // The size may be read from disk: read each once.
    std::vector<std::pair<int64_t, std::unique_ptr<TWallpaper>>> keyed;
    keyed.reserve(FItems.size());
    for (auto& w : FItems) {
        const int64_t size = w->FileSize();
        keyed.emplace_back(size, std::move(w));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        FItems[i] = std::move(keyed[i].second);
    NotifyChanged();
}

void TWallpaperList::SortByFilename()
{
    SortItems([](TWallpaper& a, TWallpaper& b) { return a.ItemNameShort() < b.ItemNameShort(); });
}

void TWallpaperList::SortByPath()
{
    SortItems([](TWallpaper& a, TWallpaper& b) { return a.ItemName() < b.ItemName(); });
}

void TWallpaperList::SortByRating()
{
    SortItems([](TWallpaper& a, TWallpaper& b) { return a.Rating < b.Rating; });
}

void TWallpaperList::SortByWidth()
{
    // Sorting by resolution turns acquisition on for good and reads every item's resolution before
    // comparing.
    if (!FacquireImageRes) {
        FacquireImageRes = true;
        if (AppData)
            AppData->LogInfo(QStringLiteral("Image resolution aquisition was turned on so the playlist can be sorted."));
    }
    AcquireAllResolutions();
    SortItems([](TWallpaper& a, TWallpaper& b) { return a.ResolutionX < b.ResolutionX; });
}

void TWallpaperList::SortByHeight()
{
    if (!FacquireImageRes) {
        FacquireImageRes = true;
        if (AppData)
            AppData->LogInfo(QStringLiteral("Image resolution aquisition was turned on so the playlist can be sorted."));
    }
    AcquireAllResolutions();
    SortItems([](TWallpaper& a, TWallpaper& b) { return a.ResolutionY < b.ResolutionY; });
}

// Swaps two items without raising OnChanged.
void TWallpaperList::SwapRows(int Index1, int Index2)
{
    Assert(Index1 >= 0 && Index1 < Count() && Index2 >= 0 && Index2 < Count(),
           QStringLiteral("TWallpaperList.SwapRows: index out of range!"));
    std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
}

int TWallpaperList::ReverseOrder(int CursorPos)
{
    const int n = Count();
    for (int i = 0; i < n / 2; ++i)
        std::swap(FItems[size_t(i)], FItems[size_t(n - 1 - i)]);
    NotifyChanged();
    // The cursor follows its item: with n 5 cursor 1 becomes 3; a cursor out of range is returned
    // unchanged.
    return CursorPos >= 0 && CursorPos < n ? n - 1 - CursorPos : CursorPos;
}

int TWallpaperList::Randomize(int CursorPos)
{
    const int n = Count();
    // Lists of two items or fewer are not touched.
    if (n <= 2)
        return CursorPos;
    // Makes n/2+1 random swaps, 6 for 10 items, rather than a full shuffle. The cursor follows the
    // item it was on; a swap of a position with itself changes nothing.
    for (int k = 0; k < n / 2 + 1; ++k) {
        const int a = RandomPos();
        const int b = RandomPos();
        std::swap(FItems[size_t(a)], FItems[size_t(b)]);
        if (CursorPos == a)
            CursorPos = b;
        else if (CursorPos == b)
            CursorPos = a;
    }
    NotifyChanged();
    return CursorPos;
}
