/*
 * Holds the state that every wallpaper item shares and fetches an online item's picture. The
 * constructor makes each non-default item inherit DefaultWallpaper's six parameter records through
 * pointers. SetInheritProp switches those pointers between the default's records and the item's
 * own. Downloads go through FetchImage, either on the calling thread (DoDownload) or on a detached
 * thread whose result returns through a queued main-thread call to ApplyDownloadResult
 * (DoDownloadAsync). A weak handle to FAlive lets that late result, and WaitForDownload, notice
 * that the item is gone.
 */
#include "VmWallpaperBase.h"

#include "OnlineDownload.h"

#include "Platform/MainThread.h"
#include "Platform/PartFiles.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/Download.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "VmWallpaper.h"
#include "QuillCore/ShownUrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <thread>

namespace {

const QString kDefaultName = QStringLiteral("<DEFAULT>");

// Whole seconds between two date-times.
int64_t WholeSecondsBetween(TDateTime A, TDateTime B)
{
    // Example: 2.9996 s between the two times is 2999.6 ms, which rounds to 3000 ms and gives 3
    // whole seconds.
    const double d = A > B ? A - B : B - A;
    // Milliseconds first, rounded, so 0.1 s of float noise does not cost a second.
    return int64_t(d * 86400000.0 + 0.5) / 1000;
}

// Shows the busy cursor for the object's lifetime, but only when it is made on the main thread. A
// fetch on a worker thread leaves the cursor alone.
class TBusyCursor {
public:
    TBusyCursor() : FOn(IsMainThread()) { if (FOn) SetCursorBusy(); }
    ~TBusyCursor() { if (FOn) SetCursorDefault(); }
private:
    bool FOn;
};

// Downloads URL into Target through a temporary file beside it, so a reader
// never sees half a picture and a failed attempt leaves no file of its own.
// The file is named by its content (the address's extension may lie); Kept
// receives its name.
bool FetchImage(const QString& URL, const QString& Target, int64_t& Size,
                const std::shared_ptr<std::atomic<bool>>& Cancel = nullptr, bool FromPublicAnswer = false,
                QString* Kept = nullptr)
{
    // On every failure path Size stays -1 and Kept stays Target.
    Size = -1;
    if (Kept)
        *Kept = Target;
    // Beside the target (same file system), hidden, and short: the target's
    // own name may already use the whole name length.
    const QString part = QFileInfo(Target).absolutePath() + QStringLiteral("/.part-") + GenerateUniqueString(12);
    // The process's end removes it, should the download still run then.
    if (!AddPartFile(part))
        return false;
    qint64 got = -1;
    // "www.host/..." addresses count as URLs; they are fetched over http.
    RHttpOptions options;
    // The download polls the flag, and the flag is checked once more after the download returns. A
    // cancel that arrives late still discards the file.
    if (Cancel)
        options.Cancelled = [Cancel] { return Cancel->load(); };
    options.FromPublicAnswer = FromPublicAnswer;
    bool ok = DownloadImageFile(AddHttpPrefix(URL), part, got, options);
    if (ok && Cancel && Cancel->load())
        ok = false;
    if (ok) {
        // rename replaces an existing target in one step, so a reader sees either the old file or
        // the whole new one.
        ok = std::rename(QFile::encodeName(part).constData(), QFile::encodeName(Target).constData()) == 0;
        if (!ok && AppData)
            AppData->LogWarn(QStringLiteral("Cannot store the downloaded file: ") + Target);
    }
    // On any failure the part file is deleted and unregistered, and the target is left as it was.
    if (!ok) {
        QFile::remove(part);
        DropPartFile(part);
        return false;
    }
    DropPartFile(part);
    Size = got;
    // The file may be renamed after its content here, so callers must store Kept, not Target.
    const QString kept = RenameByContent(Target);
    if (Kept)
        *Kept = kept;
    return true;
}

}  // namespace

// ------------------------------------------------------------ RAnimationParams

void RAnimationParams::Reset()
{
    DelayType = fdAuto;
    DelayValue = 100;
    UseAverageClr = true;
    Color = 255;
    BlankDesktop = true;
}

// ------------------------------------------------------------ TWallpaperBase

TWallpaperBase::TWallpaperBase(bool AsDefault)
{
    FrameCount = -1;
    Category = 0;
    Rating = 1;
    Played = 0;
    FFileURL.clear();
    FFileSize = -1;
    ResolutionX = 0;
    ResolutionY = 0;
    Location = flLocal;
    ToBeDeleted = false;
    FailedDownload = false;
    Downloading = false;
    FIsInvalid = false;
    DownloadTime = 0;
    FDefault = false;
    FInheritProp = false;
    // SetIsDefault runs first, so a default item gets its own records and the <DEFAULT> names.
    // SetInheritProp(!FDefault) then makes every other item inherit, which asserts that
    // DefaultWallpaper exists.
    SetIsDefault(AsDefault);
    SetInheritProp(!FDefault);
    ResetGraphProperties();
}

TWallpaperBase::~TWallpaperBase()
{
    // The class-wide pointer is cleared only when this item is the default. Items made afterwards
    // then hit the assert instead of a freed object.
    if (static_cast<TWallpaperBase*>(DefaultWallpaper) == this)
        DefaultWallpaper = nullptr;
}

// Only the item's own records are reset; an inheriting item keeps pointing at the default's.
void TWallpaperBase::ResetGraphProperties()
{
    FTileParams.Reset();
    FColEnhance.Reset();
    FAnimParams.Reset();
    FResizeParams.Reset();
    FBkgClrParams.Reset();
    FSpatialParams.Reset();
}

void TWallpaperBase::SetIsDefault(bool Value)
{
    FDefault = Value;
    if (Value) {
        SetInheritProp(false);
        FFilePath = kDefaultName;
        FFileURL = kDefaultName;
    }
}

void TWallpaperBase::SetInheritProp(bool Value)
{
    if (FDefault && Value)
        throw Exception(QStringLiteral("DefaultWallpaper cannot inherit properties from itself"));
    // A null SpatialParams means the pointers have never been assigned, so even the first call
    // with an unchanged flag gets past this check.
    if (Value == FInheritProp && SpatialParams != nullptr)
        return;
    FInheritProp = Value;
    // The default's pointers are copied, not its fields. Later changes to the default wallpaper's
    // parameters therefore show through every inheriting item.
    if (Value && !FDefault) {
        Assert(DefaultWallpaper != nullptr, QStringLiteral("DefaultWallpaper not assigned!"));
        TWallpaperBase* d = DefaultWallpaper;
        SpatialParams = d->SpatialParams;
        TileParams = d->TileParams;
        ColEnhance = d->ColEnhance;
        BkgClrParams = d->BkgClrParams;
        ResizeParams = d->ResizeParams;
        AnimParams = d->AnimParams;
    } else {
        SpatialParams = &FSpatialParams;
        TileParams = &FTileParams;
        ColEnhance = &FColEnhance;
        BkgClrParams = &FBkgClrParams;
        ResizeParams = &FResizeParams;
        AnimParams = &FAnimParams;
    }
}

const QString& TWallpaperBase::FileURL() const
{
    Assert(IsOnline(), QStringLiteral("Trying to get the URL for a local file! ") + FFilePath);
    return FFileURL;
}

int64_t TWallpaperBase::FileSize() const
{
    if (FFileSize >= 0)
        return FFileSize;
    // An unknown size (-1) is looked up on disk on every call and never stored.
    return GetFileSizeSafe(FFilePath);
}

void TWallpaperBase::ChangeName(const QString& NewName)
{
    Assert(Location == flLocal, QStringLiteral("ChangeName"));
    FFilePath = NewName;
}

QString TWallpaperBase::ItemName() const
{
    switch (Location) {
    case flLocal: return FFilePath;
    case flOnline:
    case flDynamic: return FFileURL;
    }
    return QString();
}

QString TWallpaperBase::ShownName() const
{
    return Location == flLocal ? FFilePath : ShownUrl(FFileURL);
}

QString TWallpaperBase::ItemNameShort() const
{
    switch (Location) {
    case flLocal: return QFileInfo(FFilePath).fileName();
    case flOnline:
    case flDynamic: {
        // The path's name without the segment's parameters; an address
        // without one by its shown form.
        const QString name = UrlNameFile(FFileURL);
        return name.isEmpty() ? ExtractUrlFileName(ShownUrl(FFileURL), true) : name;
    }
    }
    return QString();
}

QString TWallpaperBase::LocationAsText() const
{
    switch (Location) {
    case flLocal: return QStringLiteral("Local file");
    case flOnline: return QStringLiteral("Online file");
    case flDynamic: return QStringLiteral("Online webcam");
    }
    return QStringLiteral("Unknown");
}

QString TWallpaperBase::ResolutionAsText() const
{
    return QString::number(ResolutionX) + QLatin1Char('x') + QString::number(ResolutionY);
}

void TWallpaperBase::IncPlayed()
{
    // Played stops at 65535 instead of wrapping.
    if (Played < 65535)
        ++Played;
}

bool TWallpaperBase::CanRetryFailedDown() const
{
    if (!FailedDownload)
        return true;
    // The whole minutes must exceed 3: 239 s gives 3 and false, while 240 s gives 4 and true.
    return WholeSecondsBetween(Now(), DownloadTime) / 60 > 3;
}

bool TWallpaperBase::WebcamIsObsolete() const
{
    // True after more than 3 whole seconds since the last fetch; non-webcam items are never
    // obsolete.
    return Location == flDynamic && WholeSecondsBetween(Now(), DownloadTime) > 3;
}

void TWallpaperBase::ResetDownloadInfo()
{
    if (Location != flOnline)
        return;
    // The old path is kept as the download target, so the next download reuses that name.
    DownloadTime = 0;
    if (!FFilePath.isEmpty())
        FDownloadTarget = FFilePath;
    FFilePath.clear();
    ResolutionX = 0;
    ResolutionY = 0;
    FIsInvalid = false;
    FailedDownload = false;
    Downloading = false;
}

void TWallpaperBase::AcquireImageResolution()
{
    // A resolution known on either axis is kept, and videos and missing files are not probed.
    if (ResolutionX != 0 || ResolutionY != 0)
        return;
    if (IsVideo(FFilePath) || !QFileInfo(FFilePath).isFile())
        return;
    // If GetImageResolution leaves w and h at -1, the item stores -1. That value is nonzero, so
    // later calls do not probe again.
    int w = -1, h = -1;
    GetImageResolution(FFilePath, w, h);
    ResolutionX = w;
    ResolutionY = h;
}

bool TWallpaperBase::IsDark() const
{
    static const char* const words[] = {
        "afterglow", "afterlight", "bedtime", "black", "brink", "crepuscular", "dark", "dimness",
        "dusk", "ebb", "evening", "gloaming", "gloom", "half-light", "late-afternoon", "night",
        "obscur", "shadow", "sleep", "sundown", "sunset", "twilight", "witch"};
    // A case-insensitive substring match on the short name. "Sunset_Beach.jpg" counts as dark, and
    // "obscur" also matches "obscure".
    const QString name = ItemNameShort();
    for (const char* w : words)
        if (name.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// ------------------------------------------------------------ downloads

QString TWallpaperBase::NewDownloadName() const
{
    return DownloadFolder + UrlToLocalFileName(FFileURL, 6);
}

QString TWallpaperBase::DownloadTarget()
{
    // The stored target is kept only while its folder, after both paths are cleaned, is
    // DownloadFolder. Otherwise the current path is used if it lies there, or else a fresh name.
    // Example: after DownloadFolder changes, a target in the old folder is replaced.
    const QString folder = QDir::cleanPath(DownloadFolder);
    auto inFolder = [&](const QString& p) {
        return !p.isEmpty() && QDir::cleanPath(QFileInfo(p).absolutePath()) == folder;
    };
    if (!inFolder(FDownloadTarget))
        FDownloadTarget = inFolder(FFilePath) ? FFilePath : NewDownloadName();
    return FDownloadTarget;
}

bool TWallpaperBase::DoDownload()
{
    Assert(!DownloadFolder.isEmpty(), QStringLiteral("DownloadFolder filename is empty!"));
    TBusyCursor busy;
    const QString target = DownloadTarget();
    // The path points at the target during the fetch and is cleared on failure. Resolution is
    // reset so it is probed again from the new file.
    FFilePath = target;
    ResolutionX = 0;
    ResolutionY = 0;
    DownloadTime = Now();
    int64_t size = -1;
    QString kept;
    const bool ok = FetchImage(FFileURL, target, size, nullptr, FromPublicAnswer, &kept);
    FailedDownload = !ok;
    if (ok) {
        FFileSize = size;
        // Path and target both take the content-based name that FetchImage chose.
        FFilePath = FDownloadTarget = kept;
    } else {
        FFilePath.clear();
    }
    return ok;
}

void TWallpaperBase::ApplyDownloadResult(const QString& Target, bool Success, int64_t Size)
{
    FailedDownload = !Success;
    if (Success) {
        FFilePath = FDownloadTarget = Target;
        FFileSize = Size;
    } else {
        FFilePath.clear();
        FFileSize = -1;
    }
    Downloading = false;
}

void TWallpaperBase::DoDownloadAsync(std::function<void()> OnComplete)
{
    // A call made while a download runs does nothing, and its OnComplete never runs.
    if (Downloading)
        return;
    Assert(!DownloadFolder.isEmpty(), QStringLiteral("DownloadFolder filename is empty!"));
    Downloading = true;
    const QString url = FFileURL;
    const bool fromPublic = FromPublicAnswer;
    const QString target = DownloadTarget();
    FFilePath = target;
    ResolutionX = 0;
    ResolutionY = 0;
    DownloadTime = Now();
    // URL, target and flags are copied here on the main thread. The worker touches this item only
    // inside the queued call, after the alive check.
    const std::weak_ptr<int> alive = FAlive;
    // Each download gets a fresh flag, so CancelDownload reaches only the newest one.
    FCancel = std::make_shared<std::atomic<bool>>(false);
    std::thread([this, url, target, alive, fromPublic, cancel = FCancel, OnComplete = std::move(OnComplete)]() {
        int64_t size = -1;
        QString kept;
        const bool ok = FetchImage(url, target, size, cancel, fromPublic, &kept);
        QueueOnMainThread([this, kept, alive, ok, size, OnComplete]() {
            if (DownloadResultsIgnored)
                return;
            // The item may have been deleted while its file was downloading.
            if (alive.expired())
                return;
            // ApplyDownloadResult clears Downloading, which also ends WaitForDownload's loop.
            ApplyDownloadResult(kept, ok, size);
            if (!DownloadCallbacksSuppressed && OnComplete)
                OnComplete();
        });
    }).detach();
}

bool DownloadOnlineImage(const QString& URL, const QString& Folder, const std::shared_ptr<std::atomic<bool>>& Cancel,
                         bool FromPublicAnswer)
{
    QString folder = Folder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    int64_t size = -1;
    // The size is dropped; the caller learns only success or failure.
    return FetchImage(URL, folder + UrlToLocalFileName(URL, 6), size, Cancel, FromPublicAnswer);
}

void TWallpaperBase::CancelDownload()
{
    if (FCancel)
        FCancel->store(true);
}

// Copies location, names, download and validity flags, resolution, frame count and size. Category,
// rating, play count, thumbnail id and parameter records are left unchanged.
void TWallpaperBase::CopyThumbState(const TWallpaperBase& From)
{
    Location = From.Location;
    FFilePath = From.FFilePath;
    FFileURL = From.FFileURL;
    FailedDownload = From.FailedDownload;
    Downloading = From.Downloading;
    FIsInvalid = From.FIsInvalid;
    ResolutionX = From.ResolutionX;
    ResolutionY = From.ResolutionY;
    FrameCount = From.FrameCount;
    FFileSize = From.FFileSize;
}

void TWallpaperBase::WaitForDownload()
{
    Assert(IsMainThread(), QStringLiteral("WaitForDownload must be called from the main thread!"));
    int waited = 0;
    const std::weak_ptr<int> alive = FAlive;
    // At most 13,000 sleeps of 10 ms, about 130 s not counting the time spent in queued calls. On
    // timeout it returns with Downloading still true.
    while (Downloading && waited < 130000) {
        QThread::msleep(10);
        // Only our queued calls: the event loop could free the caller's objects.
        RunQueuedCalls();
        if (alive.expired())
            return;
        waited += 10;
    }
}
