#pragma once
// The item with its thumbnail identity and the animation tests.
//
// Thumbnails themselves are made by a thumbnail service that the item calls
// through IThumbnailService. Until a real one is installed (SetThumbFolder
// in VmThumbnails.h installs the real one; tests may SetThumbnailService),
// the default service writes no files: "generating" only probes the file
// header for resolution and frame count, which is all the animation tests
// need.
//
// Thumbnail id: the lower-case hexadecimal MD5 of the UTF-8 item name with
// only the letters A to Z lower-cased. Made on first need, then kept (it is
// stored in the playlist file and survives renaming).

#include "VmWallpaperBase.h"

#include <QByteArray>
#include <QString>

class QFileInfo;
class TWallpaperThumb;

class IThumbnailService {
public:
    virtual ~IThumbnailService() = default;
    // Makes (or, forced, remakes) the item's thumbnail. Reports what it learns
    // into the item: ResolutionX/Y, FrameCount, FileSize, IsInvalid, ThumbID.
    virtual bool GenerateThumbnail(TWallpaperThumb& Item, bool ForceRegenerate) = 0;
    virtual bool ThumbExists(TWallpaperThumb& Item) = 0;
    // Full path of the item's thumbnail file (empty when there is none).
    virtual QString ThumbFullName(TWallpaperThumb& Item) = 0;
    // Deletes the thumbnail files and clears the ThumbID.
    virtual void DeleteThumb(TWallpaperThumb& Item) = 0;
    // Items made by TWallpaper::MakeWallpaper get their thumbnail at once
    // (a failure then leaves the file out of the list). The real service
    // says no: the grid makes the thumbnails of the cells it paints.
    virtual bool GenerateOnCreate() const { return false; }
};

// The installed service (the default one unless set). Not owned;
// nullptr restores the default.
IThumbnailService& ThumbnailService();
void SetThumbnailService(IThumbnailService* Service);

class TWallpaperThumb : public TWallpaperBase {
public:
    explicit TWallpaperThumb(bool AsDefault) : TWallpaperBase(AsDefault) {}

    const QByteArray& ThumbID() const { return FThumbID; }
    void SetThumbID(const QByteArray& Value) { FThumbID = Value; }
    // Sets ThumbID from the item name (asserts a name).
    void GenerateThumbID();
    // The shard folder name: the id's first two characters (asserts them).
    QString ThumbShardDir() const;

    // Base download, then a forced thumbnail whatever the result.
    bool DoDownload() override;

    bool GenerateThumbnail(bool ForceRegenerate) { return ThumbnailService().GenerateThumbnail(*this, ForceRegenerate); }
    bool ThumbExists() { return ThumbnailService().ThumbExists(*this); }
    void DeleteThumb() { ThumbnailService().DeleteThumb(*this); }
    QString ThumbName() const { return QString::fromLatin1(FThumbID) + QStringLiteral(".jpg"); }
    QString ThumbFullName() { return ThumbnailService().ThumbFullName(*this); }

    bool IsAnimated();
    bool IsAnimatedGifItem();
    bool IsAnimatedVideo();
    bool IsAnimatedWebP();
    bool IsStaticImage();
    QString GetProperties();

protected:
    QByteArray FThumbID;

private:
    // Whether the file, as it was when found still (its size and time),
    // is the file now: a still GIF is walked once, not at every question.
    bool StillGifUnchanged(const QFileInfo& Info) const;
    int64_t FStillGifSize = -1;
    qint64 FStillGifTime = 0;  // ms since the epoch
};

// The folder exists and its name starts with "VMAnimate_" (any case).
bool IsAnimFramesFolder(const QString& Path);
