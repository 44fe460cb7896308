#pragma once
// Thumbnails: every wallpaper item's small JPEG picture on disk, made from
// the item's file (or a logo, or a red-on-black placeholder), and loaded
// through a process-wide cache. This is the real thumbnail service behind
// the item's IThumbnailService (VmWallpaperThumb.h).
//
// Turning it on: SetThumbFolder with a folder installs the service for the
// whole process (the playlist grid does it with the application data folder
// + "Thumbs/"); an empty folder restores the probe-only default. Programs
// that never set a folder (the screen saver) make no thumbnail files.
//
// New items get no thumbnail when they are made: adding 10,000 pictures
// decodes none of them. The grid asks for the thumbnails of the cells it
// paints (on its pool) and the item learns its resolution then, or when a
// sort or the resolution column needs it.
//
// Files: ThumbFolder/<first two characters of the id>/<id>.jpg, quality 70.
// A file in the old flat place ThumbFolder/<id>.jpg moves into its shard on
// its first lookup. Every save writes a temporary file in the shard and
// renames it over the target, so a reader sees the old or the new
// thumbnail, never a missing or partial one.
//
// Threads: GenerateThumbnail, ThumbLoad and GetThumb may run on any thread
// (the grid's pool tasks, the parallel item creation); the item passed in
// belongs to the caller's thread for the call. Two threads never generate
// the same id at once: the second one answers with ThumbExists at once
// instead of waiting. The settings are set on the main thread.
//
// Placeholders: 24-bit, ThumbWidth x round(ThumbWidth * 0.6), black, one red
// line of Verdana 10 in the middle. Logo files of the program's "System"
// folder: "PrevLogo_Broken.jpg", "PrevLogo_NotFound.jpg",
// "PrevLogo_OnlineFail.png", "PrevLogo_OnlineImg.png".

#include "Platform/Bitmap.h"
#include "VmThumbCache.h"
#include "VmWallpaperThumb.h"

#include <QByteArray>
#include <QString>
#include <memory>

// ---- process-wide settings
// Empty until set. Setting a folder installs the thumbnail service; setting
// "" restores the probe-only default.
QString ThumbFolder();
void SetThumbFolder(const QString& Folder);
// Width of new thumbnails in pixels (192 at first; the grid follows its column width).
int ThumbWidth();
void SetThumbWidth(int Width);
// The process-wide cache of decoded thumbnails (200), keyed by id.
TThumbCache& ThumbCache();

// Log and placeholder texts.
inline const char* const InvalidThumbText = "Invalid thumbnail image!";
inline const char* const Wb1ThumbText = "WB1 only partially supported!";

// A black ThumbWidth x round(0.6 ThumbWidth) bitmap with Text in red.
std::unique_ptr<TBitmap> MakeThumbPlaceholder(const QString& Text, int Width);

class TThumbnails final : public IThumbnailService {
public:
    // ---- IThumbnailService
    // Not forced and the thumbnail exists: true at once. Otherwise makes the
    // id, claims it (busy elsewhere: answers ThumbExists) and writes the
    // thumbnail of the first case that applies: frames folder (first frame),
    // ".WB1" (placeholder, true), invalid item ("PrevLogo_Broken.jpg",
    // false), local file missing ("PrevLogo_NotFound.jpg", false), failed
    // download ("PrevLogo_OnlineFail.png", false), not downloaded
    // ("PrevLogo_OnlineImg.png", false), else the picture in thumbnail mode
    // (true; undecodable: the broken logo, false, and IsInvalid set).
    // Reports ResolutionX/Y, FrameCount and FileSize into the item.
    bool GenerateThumbnail(TWallpaperThumb& Item, bool ForceRegenerate) override;
    // The sharded file exists, or the legacy one could be moved there.
    bool ThumbExists(TWallpaperThumb& Item) override;
    // The sharded place; makes the id when it is empty.
    QString ThumbFullName(TWallpaperThumb& Item) override;
    // Deletes the sharded and the legacy file and clears the id.
    void DeleteThumb(TWallpaperThumb& Item) override;

    // ---- for the grid and the previews
    // The thumbnail (a copy from the cache, else decoded from the sharded
    // file and cached), or nil when there is none or it cannot be decoded
    // (verbose log line). The caller owns it.
    std::unique_ptr<TBitmap> ThumbLoad(TWallpaperThumb& Item);
    // ThumbLoad, or a placeholder when that gives nothing: "Invalid thumbnail
    // image!" for an undecodable file, the item's short name when the file is
    // missing; each with a warning in the log. Asserts ThumbWidth >= 1.
    std::unique_ptr<TBitmap> GetThumb(TWallpaperThumb& Item);
    // Writes Bmp (not owned; asserted) as the item's thumbnail through a
    // temporary file renamed over the target and drops the cached copy.
    // Failures are logged, not raised.
    void ThumbSave(TWallpaperThumb& Item, const TBitmap* Bmp);
    // The logo of the "System" folder (or a placeholder with its name when
    // the file is missing) saved as the item's thumbnail.
    void ThumbFromLogo(TWallpaperThumb& Item, const QString& LogoFile);
    // The old flat place of the item's thumbnail.
    QString LegacyThumbFullName(TWallpaperThumb& Item);
    // Makes the item's shard folder; false (logged) when it cannot.
    bool ForceThumbDir(TWallpaperThumb& Item);
    // True while some thread generates this id.
    bool InProgress(const QByteArray& ThumbID) const;

private:
    bool generateAnimFramesThumb(TWallpaperThumb& Item);
    bool GenerateClaimed(TWallpaperThumb& Item);
};

// The process-wide thumbnail service (installed by SetThumbFolder).
TThumbnails& Thumbnails();
