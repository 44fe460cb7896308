/*
 * Stores one JPEG thumbnail per item in a shard subfolder of the thumbnail folder, with a
 * process-wide LRU cache of decoded bitmaps and shared state guarded by mutexes. To generate, a
 * thread claims the item's id in an in-progress set, so one thread builds a given thumbnail at a
 * time while others only check whether its file exists. A save writes a per-thread temporary file,
 * renames it over the target, then drops the cached bitmap and marks loads in flight as stale, so
 * a load that read the old file does not cache it. Setting a non-empty folder installs this
 * service, and an empty folder installs nullptr.
 */
#include "VmThumbnails.h"

#include "Vcl/Imaging/LibWebP.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/Text.h"
#include "VmLog.h"
#include "VmSharedDecode.h"
#include "VmWallpaperList.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

// A thumbnail file larger than this is no thumbnail of ours.
constexpr qint64 kMaxThumbFileSize = 64 * 1024 * 1024;
constexpr int kJpegQuality = 70;

// The state is a function-local static built on first use; the language makes that first
// construction thread-safe.
struct TThumbState {
    mutable std::mutex FolderLock;
    QString Folder;
    std::atomic<int> Width{192};
    // The shared cache holds at most 200 bitmaps.
    TThumbCache Cache{200};
    // The global thumbnail lock: the ids in progress, and the loads in
    // flight (a save in between marks them stale so they are not cached).
    mutable std::mutex Lock;
    std::set<QByteArray> InProgress;
    // Count is the number of loads of one id running now; Stale is set by a save during them, and
    // the entry is erased when Count returns to 0.
    struct RLoad {
        int Count = 0;
        bool Stale = false;
    };
    std::map<QByteArray, RLoad> Loading;
};

TThumbState& State()
{
    static TThumbState s;
    return s;
}

TThumbnails TheService;

// Unit finalization: the folder is cleared and the default service is back.
struct TFinalizer {
    ~TFinalizer()
    {
        // Resets the service only while this one is still installed, leaving any other one in
        // place.
        if (&ThumbnailService() == &TheService)
            SetThumbnailService(nullptr);
    }
} Finalizer;

bool FileThere(const QString& Path)
{
    return !Path.isEmpty() && QFileInfo(Path).isFile();
}

// Round half to even, as the placeholder height is specified.
int RoundEven(double V)
{
    // Under the default rounding mode nearbyint rounds to nearest, ties to even; width 192 gives
    // 115.2, so 115 rows.
    return int(std::nearbyint(V));
}

// A save of this id happened: cached and in-flight copies are stale.
void Invalidate(const QByteArray& ID)
{
    TThumbState& st = State();
    std::lock_guard<std::mutex> lock(st.Lock);
    const auto it = st.Loading.find(ID);
    if (it != st.Loading.end())
        it->second.Stale = true;
    // The cache's lock is taken while the state lock is held, the same order ThumbLoad uses when
    // it adds.
    st.Cache.Remove(QString::fromLatin1(ID));
}

}  // namespace

// ------------------------------------------------------------ settings

QString ThumbFolder()
{
    std::lock_guard<std::mutex> lock(State().FolderLock);
    return State().Folder;
}

void SetThumbFolder(const QString& Folder)
{
    {
        std::lock_guard<std::mutex> lock(State().FolderLock);
        State().Folder = Folder;
    }
    // An empty folder turns the thumbnail service off.
    SetThumbnailService(Folder.isEmpty() ? nullptr : &TheService);
}

int ThumbWidth()
{
    return State().Width.load();
}

void SetThumbWidth(int Width)
{
    State().Width.store(Width);
}

TThumbCache& ThumbCache()
{
    return State().Cache;
}

TThumbnails& Thumbnails()
{
    return TheService;
}

std::unique_ptr<TBitmap> MakeThumbPlaceholder(const QString& Text, int Width)
{
    // The placeholder is black, 24-bit, with red text, and its height is 0.6 of its width.
    auto bmp = std::make_unique<TBitmap>(Width, RoundEven(Width * 0.6), pf24bit);
    bmp->Image().fill(Qt::black);
    CenterText(bmp.get(), Text, QStringLiteral("Verdana"), 10, clRed);
    return bmp;
}

// ------------------------------------------------------------ names

QString TThumbnails::ThumbFullName(TWallpaperThumb& Item)
{
    // An id is generated on demand, so asking for the name changes Item.
    if (Item.ThumbID().isEmpty())
        Item.GenerateThumbID();
    return EnsureTrailingDelimiter(ThumbFolder()) + Item.ThumbShardDir() + QLatin1Char('/') + Item.ThumbName();
}

QString TThumbnails::LegacyThumbFullName(TWallpaperThumb& Item)
{
    if (Item.ThumbID().isEmpty())
        Item.GenerateThumbID();
    // The legacy layout kept files straight in the root, with no shard folder.
    return EnsureTrailingDelimiter(ThumbFolder()) + Item.ThumbName();
}

bool TThumbnails::ForceThumbDir(TWallpaperThumb& Item)
{
    const QString root = ThumbFolder();
    Assert(!root.isEmpty(), QStringLiteral("ThumbFolder is empty!"));
    Assert(!Item.ThumbID().isEmpty(), QStringLiteral("ThumbID must be set before calling ForceThumbDir!"));
    const QString folder = EnsureTrailingDelimiter(root) + Item.ThumbShardDir();
    // An existing folder returns true at once; a newly created one is checked again before the
    // result is given.
    if (DirectoryExistsStrict(folder))
        return true;
    if (!TryForceDirectories(folder)) {
        EngineLogError(QStringLiteral("Cannot create folder: ") + folder);
        return false;
    }
    return DirectoryExistsStrict(folder);
}

bool TThumbnails::ThumbExists(TWallpaperThumb& Item)
{
    const QString name = ThumbFullName(Item);
    if (QFileInfo::exists(name))
        return true;
    const QString legacy = LegacyThumbFullName(Item);
    // A legacy file is migrated by moving it into its shard; a failed rename leaves it in place
    // and reports no thumbnail.
    if (!QFileInfo::exists(legacy))
        return false;
    return ForceThumbDir(Item) &&
           std::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(name).constData()) == 0;
}

bool TThumbnails::InProgress(const QByteArray& ThumbID) const
{
    std::lock_guard<std::mutex> lock(State().Lock);
    return State().InProgress.count(ThumbID) > 0;
}

// ------------------------------------------------------------ save, load, delete

namespace {

// A full or read-only disk fails every save: its reason is logged once,
// and again only after a save went through.
std::mutex gSaveFailLock;
// This holds the last reason logged; the same reason again is suppressed until SaveSucceeded
// clears it.
QString gSaveFailure;

void SaveFailed(const QString& Reason, const QString& Detail)
{
    {
        std::lock_guard<std::mutex> lock(gSaveFailLock);
        if (gSaveFailure == Reason)
            return;
        gSaveFailure = Reason;
    }
    EngineLogWarn(QStringLiteral("ThumbSave: ") + Reason + QStringLiteral(": ") + Detail);
}

void SaveSucceeded()
{
    std::lock_guard<std::mutex> lock(gSaveFailLock);
    gSaveFailure.clear();
}

}  // namespace

void TThumbnails::ThumbSave(TWallpaperThumb& Item, const TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("The thumb is NIL!"));
    const QString name = ThumbFullName(Item);
    if (!ForceThumbDir(Item))
        return;
    TJPEGImage jpg;
    jpg.CompressionQuality = kJpegQuality;
    jpg.Assign(Bmp);
    const QByteArray data = jpg.Encode();
    // Every save, the first too, goes through a temporary file in the shard:
    // the thread id keeps writers of one shard apart.
    const QString temp = name + QLatin1Char('.') + QString::number(qint64(::gettid())) + QStringLiteral(".tmp");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        SaveFailed(f.errorString(), temp);
        return;
    }
    // A short write counts as a failure, just like an error reported on close.
    const bool written = f.write(data) == data.size();
    f.close();
    if (!written || f.error() != QFileDevice::NoError)
        SaveFailed(f.errorString(), temp);
    else if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData()) != 0)
        SaveFailed(QStringLiteral("atomic replace failed for"), QFileInfo(name).fileName());
    else
        SaveSucceeded();
    // After a successful rename the temporary path is gone, so this removes only what a failed
    // save left behind.
    QFile::remove(temp);
    // The invalidation runs whether or not the save succeeded.
    Invalidate(Item.ThumbID());
}

std::unique_ptr<TBitmap> TThumbnails::ThumbLoad(TWallpaperThumb& Item)
{
    TThumbState& st = State();
    // A cache hit returns a copy without touching the disk; items with no id yet skip the cache.
    if (!Item.ThumbID().isEmpty())
        if (auto cached = st.Cache.TryGetCopy(QString::fromLatin1(Item.ThumbID())))
            return cached;
    const QString name = ThumbFullName(Item);
    // The id is read after ThumbFullName, which may have just generated it.
    const QByteArray id = Item.ThumbID();
    {
        std::lock_guard<std::mutex> lock(st.Lock);
        // The load is registered before the file is read, so a ThumbSave that lands meanwhile can
        // mark it stale.
        ++st.Loading[id].Count;
    }
    std::unique_ptr<TBitmap> bmp;
    try {
        QFile f(name);
        // A file that cannot be opened gives a null result without any log entry.
        if (f.open(QIODevice::ReadOnly)) {
            // Files over 64 MiB are rejected by throwing; the catch logs this and returns null.
            if (f.size() > kMaxThumbFileSize)
                throw Exception(QStringLiteral("Thumbnail file too large: ") + name);
            const QByteArray data = f.readAll();
            if (!data.isEmpty()) {
                TJPEGImage jpg;
                jpg.LoadFromData(data);
                if (!jpg.Empty()) {
                    bmp = std::make_unique<TBitmap>();
                    jpg.AssignTo(bmp.get());
                }
            }
        }
    } catch (const std::exception& e) {
        bmp.reset();
        EngineLogVerb(QStringLiteral("TWallpaperThumb.ThumbLoad: ") + QString::fromUtf8(e.what()));
    }
    std::lock_guard<std::mutex> lock(st.Lock);
    const auto it = st.Loading.find(id);
    // The entry exists because this load created or counted it above, and entries are erased only
    // when their count drops to zero.
    const bool stale = it->second.Stale;
    if (--it->second.Count == 0)
        st.Loading.erase(it);
    // The cache gets its own copy, so the returned bitmap stays entirely the caller's; a load
    // marked stale is returned but not cached.
    if (bmp && !stale) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*bmp);
        st.Cache.Add(QString::fromLatin1(id), std::move(copy));
    }
    return bmp;
}

std::unique_ptr<TBitmap> TThumbnails::GetThumb(TWallpaperThumb& Item)
{
    const int width = ThumbWidth();
    Assert(width >= 1, QStringLiteral("ThumbWidth is invalid!"));
    // GetThumb never returns null: whatever cannot be loaded becomes a placeholder.
    if (auto bmp = ThumbLoad(Item))
        return bmp;
    // The file may have gone between the caller's check and the load.
    if (!ThumbExists(Item)) {
        EngineLogWarn(QStringLiteral("Thumbnail does not exist: ") + Item.ShownName());
        return MakeThumbPlaceholder(Item.ItemNameShort(), width);
    }
    // Reached when a file exists but yields no bitmap, for example because its JPEG data does not
    // decode.
    EngineLogWarn(QStringLiteral("Invalid cached image. Please clear your cache!"));
    return MakeThumbPlaceholder(QLatin1String(InvalidThumbText), width);
}

void TThumbnails::DeleteThumb(TWallpaperThumb& Item)
{
    if (Item.ThumbID().isEmpty())
        return;
    QFile::remove(ThumbFullName(Item));
    const QString legacy = LegacyThumbFullName(Item);
    if (QFileInfo::exists(legacy))
        QFile::remove(legacy);
    Invalidate(Item.ThumbID());
    // With the id cleared, the next name request generates a fresh one.
    Item.SetThumbID(QByteArray());
}

void TThumbnails::ThumbFromLogo(TWallpaperThumb& Item, const QString& LogoFile)
{
    const QString file = TAppDataCore::AppSysDir() + LogoFile;
    std::unique_ptr<TBitmap> bmp;
    // A missing or undecodable logo falls back to a placeholder naming the logo file, at least 1
    // pixel wide.
    if (FileThere(file))
        bmp = LoadPicture(file, TPictureRequest::Whole(false)).Bitmap;
    if (!bmp)
        bmp = MakeThumbPlaceholder(QFileInfo(LogoFile).fileName(), std::max(1, ThumbWidth()));
    ThumbSave(Item, bmp.get());
}

// ------------------------------------------------------------ generating

bool TThumbnails::GenerateThumbnail(TWallpaperThumb& Item, bool ForceRegenerate)
{
    // This check before taking the lock skips the claim in the common case where the file already
    // exists.
    if (!ForceRegenerate && ThumbExists(Item))
        return true;
    if (Item.ThumbID().isEmpty())
        Item.GenerateThumbID();
    const QByteArray id = Item.ThumbID();
    TThumbState& st = State();
    bool busy;
    {
        std::lock_guard<std::mutex> lock(st.Lock);
        // insert reports false in second when the id is already claimed by another thread.
        busy = !st.InProgress.insert(id).second;
    }
    if (busy)
        return ThumbExists(Item);
    // The claim is released on every way out of this function, exceptions included; the referenced
    // id outlives the guard.
    struct TRelease {
        const QByteArray& ID;
        ~TRelease()
        {
            std::lock_guard<std::mutex> lock(State().Lock);
            State().InProgress.erase(ID);
        }
    } release{id};
    // The check is repeated after claiming, since another thread may have finished between the
    // first check and the claim.
    if (!ForceRegenerate && ThumbExists(Item))
        return true;
    return GenerateClaimed(Item);
}

bool TThumbnails::GenerateClaimed(TWallpaperThumb& Item)
{
    const int width = ThumbWidth();
    Assert(width > 0, QStringLiteral("ThumbWidth is zero!"));
    const QString path = Item.FilePath();
    // The cases are tried in order: frames folder, WB1, already invalid, missing local file,
    // failed download, online file not yet fetched, then the unexpected state.
    if (IsAnimFramesFolder(path))
        return generateAnimFramesThumb(Item);
    if (IsWB1(path)) {
        ThumbSave(Item, MakeThumbPlaceholder(QLatin1String(Wb1ThumbText), width).get());
        return true;
    }
    // These placeholder cases save a thumbnail file yet return false.
    if (Item.IsInvalid()) {
        ThumbFromLogo(Item, QStringLiteral("PrevLogo_Broken.jpg"));
        return false;
    }
    const bool there = FileThere(path);
    if (Item.Location == flLocal && !there) {
        ThumbFromLogo(Item, QStringLiteral("PrevLogo_NotFound.jpg"));
        return false;
    }
    if (Item.IsOnline() && Item.FailedDownload) {
        ThumbFromLogo(Item, QStringLiteral("PrevLogo_OnlineFail.png"));
        return false;
    }
    if (Item.IsOnline() && !there) {
        ThumbFromLogo(Item, QStringLiteral("PrevLogo_OnlineImg.png"));
        return false;
    }
    if (!there) {
        EngineLogError(QStringLiteral("Invalid status in GenerateThumbnail!\r\n") + Item.GetProperties());
        return false;
    }
    // The file size is filled in only when it is still 0.
    if (Item.FileSize() == 0)
        Item.SetFileSize(GetFileSizeSafe(path));
    int w = -1, h = -1, frames = 0;
    // The returned pointer is taken into ownership here; w, h and frames come back through the out
    // parameters.
    std::unique_ptr<TBitmap> bmp(LoadThumbnailShared(path, width, w, h, frames));
    bool result;
    if (bmp) {
        Item.ResolutionX = w;
        Item.ResolutionY = h;
        Item.FrameCount = frames;
        ThumbSave(Item, bmp.get());
        result = true;
    } else {
        ThumbFromLogo(Item, QStringLiteral("PrevLogo_Broken.jpg"));
        result = false;
    }
    // For WebP files the frame count is read again when the decoder reported at most one frame.
    if (path.endsWith(QLatin1String(".webp"), Qt::CaseInsensitive) && Item.FrameCount <= 1)
        Item.FrameCount = GetWebPFrameCount(path);
    Item.SetIsInvalid(!result);
    return result;
}

bool TThumbnails::generateAnimFramesThumb(TWallpaperThumb& Item)
{
    const QString folder = Item.FilePath();
    QStringList files = ListFilesOf(folder, FolderScanMasks(), true, false);
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    Item.FrameCount = int32_t(files.size());
    std::unique_ptr<TBitmap> bmp;
    const int width = ThumbWidth();
    // A picture that decodes reduced comes at the thumbnail's size; the
    // resolution is then the header's.
    int shownW = 0, shownH = 0;
    // The header size is taken before decoding, because a reduced decode no longer carries the
    // full resolution.
    const bool reduced = !files.isEmpty() && ReducibleShownSize(files.first(), true, shownW, shownH);
    if (!files.isEmpty()) {
        try {
            bmp = LoadPicture(files.first(), TPictureRequest::Fit(QSize(width, width))).Bitmap;
        } catch (const std::exception& e) {
            EngineLogWarn(QStringLiteral("generateAnimFramesThumb: cannot decode ") + files.first() + QStringLiteral(" - ") +
                    QString::fromUtf8(e.what()));
        }
    }
    if (!bmp) {
        ThumbFromLogo(Item, QStringLiteral("PrevLogo_Broken.jpg"));
        Item.SetIsInvalid(true);
        return false;
    }
    Item.ResolutionX = reduced ? shownW : bmp->Width();
    Item.ResolutionY = reduced ? shownH : bmp->Height();
    // The first frame is decoded to fit a width×width box and then stretched in proportion; when
    // that yields null or an empty bitmap, the decoded one is saved instead.
    std::unique_ptr<TBitmap> fitted(StretchProportF(bmp.get(), width, width));
    ThumbSave(Item, fitted && !fitted->Empty() ? fitted.get() : bmp.get());
    return true;
}
