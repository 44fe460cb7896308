/*
 * Works out an item's thumbnail id, its shard folder and whether the item is animated, and sends
 * all thumbnail work through one process-wide service pointer. When no service is installed, a
 * built-in one writes no files and only probes the file for resolution and frame count. The
 * animation tests keep what they learn in FrameCount, and for a still GIF its size and time, so
 * asking again does not re-read the file. GetProperties collects these facts into a text block,
 * running the animation test before it prints FrameCount.
 */
#include "VmWallpaperThumb.h"

#include "Vcl/Imaging/GifProperties.h"
#include "Vcl/Imaging/LibWebP.h"
#include "Platform/DateTime.h"
#include "QuillCore.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/EllipsisText.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "QuillCore/ShownUrl.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <atomic>

namespace {

// Writes nothing: "generating" probes the file header for what the
// animation tests and the grid need (resolution, frame count).
class TProbeOnlyThumbs final : public IThumbnailService {
public:
    // A VMAnimate_ folder counts the image files it holds and fails when it holds none. A video or
    // a path that is not a file fails. An animated GIF always reports 2 frames, not its real
    // count, which is enough for the FrameCount > 1 tests.
    bool GenerateThumbnail(TWallpaperThumb& Item, bool) override
    {
        const QString path = Item.FilePath();
        if (IsAnimFramesFolder(path)) {
            const QStringList frames = QDir(path).entryList(
                {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.bmp"),
                 QStringLiteral("*.gif")},
                QDir::Files);
            Item.FrameCount = int32_t(frames.size());
            return !frames.isEmpty();
        }
        if (!QFileInfo(path).isFile() || IsVideo(path))
            return false;
        // The -1 start values keep ResolutionX/Y unchanged unless both dimensions come back
        // positive.
        int w = -1, h = -1;
        GetImageResolution(path, w, h);
        if (w > 0 && h > 0) {
            Item.ResolutionX = w;
            Item.ResolutionY = h;
        }
        if (IsGIF(path))
            Item.FrameCount = IsAnimatedGif(path) ? 2 : 1;
        else if (IsWebP(path))
            Item.FrameCount = GetWebPFrameCount(path);
        else
            Item.FrameCount = 1;
        return true;
    }
    // With no thumbnail ever reported, callers such as IsAnimatedGifItem pass ForceRegenerate as
    // false.
    bool ThumbExists(TWallpaperThumb&) override { return false; }
    QString ThumbFullName(TWallpaperThumb&) override { return QString(); }
    // No file exists to delete, so only the id is cleared.
    void DeleteThumb(TWallpaperThumb& Item) override { Item.SetThumbID(QByteArray()); }
};

TProbeOnlyThumbs DefaultThumbs;
// Not owned. The release store in SetThumbnailService and the acquire load in ThumbnailService let
// another thread see the installed service fully built.
std::atomic<IThumbnailService*> Installed{nullptr};

bool EndsWithCI(const QString& S, const char* Ext)
{
    return S.endsWith(QLatin1String(Ext), Qt::CaseInsensitive);
}

}  // namespace

IThumbnailService& ThumbnailService()
{
    IThumbnailService* s = Installed.load(std::memory_order_acquire);
    return s ? *s : DefaultThumbs;
}

void SetThumbnailService(IThumbnailService* Service)
{
    Installed.store(Service, std::memory_order_release);
}

bool IsAnimFramesFolder(const QString& Path)
{
    if (Path.isEmpty() || !DirectoryExistsStrict(Path))
        return false;
    QString p = Path;
    // Trailing separators are stripped so that "D:/x/VMAnimate_a/" gives the name "VMAnimate_a".
    // Requiring size > 1 keeps a lone "/" intact.
    while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\'))))
        p.chop(1);
    return QFileInfo(p).fileName().startsWith(QLatin1String("VMAnimate_"), Qt::CaseInsensitive);
}

void TWallpaperThumb::GenerateThumbID()
{
    QString name = ItemName();
    // Only ASCII A–Z are lowered, by adding 32, so "Photo.JPG" hashes as "photo.jpg" while
    // non-ASCII letters keep their case.
    for (QChar& c : name)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    Assert(!name.isEmpty(), QStringLiteral("Cannot generate ThumbID: wallpaper has no path or URL!"));
    // MD5 gives 16 bytes, which become 32 lower-case hex characters.
    FThumbID = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex();
}

QString TWallpaperThumb::ThumbShardDir() const
{
    Assert(FThumbID.size() >= 2, QStringLiteral("ThumbID too short for sharding!"));
    // For example, the id "3fa9…" gives the folder "3f".
    return QString::fromLatin1(FThumbID.left(2));
}

bool TWallpaperThumb::DoDownload()
{
    // The thumbnail is remade even when the download failed. The base result is still what is
    // returned.
    const bool ok = TWallpaperBase::DoDownload();
    GenerateThumbnail(true);
    return ok;
}

bool TWallpaperThumb::IsAnimated()
{
    // The tests short-circuit in this order, and each one may fill in FrameCount, so later tests
    // see what earlier ones stored.
    return IsAnimatedGifItem() || IsAnimatedVideo() || IsAnimatedWebP() ||
           (IsAnimFramesFolder(FFilePath) && FrameCount > 1);
}

bool TWallpaperThumb::IsAnimatedGifItem()
{
    if (FIsInvalid || !EndsWithCI(ItemName(), ".gif"))
        return false;
    // In FrameCount, 2 or more means animated, 1 means the decoder counted a single frame, and
    // anything lower means not yet known.
    if (FrameCount >= 2)
        return true;
    if (FrameCount == 1) {
        // The thumbnail's decode counts one frame whatever the file holds:
        // its blocks tell, once for each version of the file.
        const QFileInfo info(FFilePath);
        // A vanished file answers false, and so does a still GIF with the same size and time,
        // without walking its blocks again.
        if (!info.isFile() || StillGifUnchanged(info))
            return false;
        if (IsAnimatedGif(FFilePath)) {
            FrameCount = 2;
            return true;
        }
        // The still's size and time are recorded so the next call can skip the walk.
        FStillGifSize = info.size();
        FStillGifTime = info.lastModified().toMSecsSinceEpoch();
        return false;
    }
    // Unknown: the file's blocks tell. The thumbnail maker may be busy with
    // this very item (the playlist's worker at start-up) and then gives no
    // count; the picture is no still for that.
    const QFileInfo info(FFilePath);
    // Only a local file is walked directly. Other locations rely on the service below.
    if (Location == flLocal && info.isFile()) {
        if (IsAnimatedGif(FFilePath)) {
            FrameCount = 2;
            return true;
        }
        FStillGifSize = info.size();
        FStillGifTime = info.lastModified().toMSecsSinceEpoch();
    }
    // A local item whose generation fails is marked invalid, so every later animation test returns
    // false at once.
    if (!GenerateThumbnail(ThumbExists()) && Location == flLocal)
        FIsInvalid = true;
    return FrameCount > 1;
}

bool TWallpaperThumb::StillGifUnchanged(const QFileInfo& Info) const
{
    // A size of -1 means no still was ever recorded, so the first check always walks the file.
    return FStillGifSize >= 0 && Info.size() == FStillGifSize
           && Info.lastModified().toMSecsSinceEpoch() == FStillGifTime;
}

bool TWallpaperThumb::IsAnimatedVideo()
{
    if (FIsInvalid || !IsVideo(ItemName()))
        return false;
    // When the count is unknown the service is asked. A count still at 0 afterwards marks the item
    // invalid, so it is not asked again.
    if (FrameCount < 1) {
        const bool ok = GenerateThumbnail(ThumbExists());
        const bool result = ok && FrameCount > 1;
        if (FrameCount == 0)
            FIsInvalid = true;
        return result;
    }
    return FrameCount > 1;
}

bool TWallpaperThumb::IsAnimatedWebP()
{
    if (FIsInvalid || !EndsWithCI(ItemName(), ".webp"))
        return false;
    if (FrameCount >= 2)
        return true;
    if (!QFileInfo(FFilePath).isFile())
        return false;
    // No still result is cached here, so a single-frame WebP is read again on each call.
    const int n = GetWebPFrameCount(FFilePath);
    if (n >= 2) {
        FrameCount = n;
        return true;
    }
    return false;
}

bool TWallpaperThumb::IsStaticImage()
{
    // A dynamic (webcam) item never counts as a static image.
    return IsImage(FFilePath) && !IsAnimated() && Location != flDynamic;
}

QString TWallpaperThumb::GetProperties()
{
    const QString crlf = QStringLiteral("\r\n");
    QString s;
    s += QStringLiteral("  Location: ") + LocationAsText() + crlf;
    s += QStringLiteral("  FilePath: ") + ShortenStringMiddle(FFilePath, 150) + crlf;
    // The notice is added only when a path is set but nothing exists there.
    if (!FFilePath.isEmpty() && !QFileInfo::exists(FFilePath))
        s += QStringLiteral("  File not found!") + crlf;
    s += QStringLiteral("  File size: ") + FormatBytes(FileSize()) + crlf;
    if (IsOnline()) {
        s += QStringLiteral("  FileURL: ") + ShownUrl(FFileURL) + crlf;
        s += QStringLiteral("  Webcam: ") + (Location == flDynamic ? QStringLiteral("Yes") : QStringLiteral("No")) + crlf;
    }
    // An invalid item's report stops after the file facts.
    if (FIsInvalid)
        return s + QStringLiteral("  Image is invalid!");
    const bool hasThumb = ThumbExists();
    s += QStringLiteral("  Has thumbnail: ") + (hasThumb ? QStringLiteral("Yes") : QStringLiteral("No")) + crlf;
    if (hasThumb)
        s += QStringLiteral("  Thumbnail: ") + ShortenStringMiddle(ThumbnailService().ThumbFullName(*this), 50) + crlf;
    s += QStringLiteral("  Resolution: ") + ResolutionAsText() + crlf;
    s += QStringLiteral("  Played: ") + QString::number(Played) + crlf;
    s += crlf;
    // IsAnimated may probe the file and update FrameCount, so the count printed on the next line
    // reflects that probe.
    s += QStringLiteral("  Is animated: ") + (IsAnimated() ? QStringLiteral("Yes") : QStringLiteral("No")) + crlf;
    s += QStringLiteral("  FrameCount: ") + QString::number(FrameCount) + crlf;
    if (IsOnline())
        s += QStringLiteral("  Downloaded: ") +
             QLocale().toString(QDateTimeFromDateTime(DownloadTime), QLocale::ShortFormat) + crlf;
    return s;
}
