/*
 * Deletes thumbnail JPEG files that no playlist refers to. It gathers thumb IDs from the current
 * in-memory list and from every playlist file it finds: those in the playlist folder, the known
 * ones and the last-used one. It then removes each thumbnail whose base name is not among those
 * IDs, along with stale temporary files and empty folders. If any playlist fails to parse, nothing
 * is deleted.
 */
#include "VmThumbCleaner.h"

#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/StreamBuff.h"
#include "VmWallpaperListIO.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// A temporary file of a save is this old only when the save never ended.
constexpr qint64 kStaleTempSecs = 3600;

// Nothing is logged while AppData does not exist.
void LogWarn(const QString& Msg)
{
    if (AppData)
        AppData->LogWarn(Msg);
}

}  // namespace

void CollectThumbIDs(const TWallpaperList* List, TThumbIDSet& IDs)
{
    if (!List)
        return;
    for (int i = 0; i < List->Count(); ++i) {
        const QByteArray& id = List->Items(i)->ThumbID();
        // Items without a thumb ID add nothing to the set.
        if (!id.isEmpty())
            IDs.insert(id);
    }
}

TPlaylistScan ScanPlaylistThumbsEx(const QString& PlaylistFile, TThumbIDSet& IDs)
{
    try {
        TQuillStream stream(PlaylistFile, TQuillStream::fmOpenRead, 32768);
        // A file shorter than the smallest playlist, or whose header does not match the signature
        // (version 0), is counted as not a playlist and ignored, not as a failure.
        if (stream.Size() < TWallpaperListIO::MinFileSize)
            return psNotPlaylist;
        const uint16_t version = stream.ReadHeader(QByteArray(TWallpaperListIO::Signature));
        if (version == 0)
            return psNotPlaylist;
        // Another version throws, lands in the catch and counts as a failure, so the later cleanup
        // deletes nothing.
        if (version != TWallpaperListIO::Version)
            throw EReadError(QStringLiteral("unsupported playlist version %1").arg(version));
        // The two header integers are read only to move the stream forward to the thumb IDs.
        stream.ReadInteger();  // cursor
        stream.ReadInteger();  // last used
        // IDs are first gathered in a separate set and join the caller's set only after the whole
        // scan succeeds, so a file that throws midway adds none.
        TThumbIDSet found;
        TWallpaperListIO::ScanThumbIDs(&stream, found);
        IDs.unite(found);
        return psScanned;
    } catch (const std::exception& e) {
        LogWarn(QStringLiteral("ThumbCleaner: failed to parse playlist \u2014 ") + QString::fromUtf8(e.what()) +
                QStringLiteral(": ") + PlaylistFile);
        return psFailed;
    }
}

bool ScanPlaylistThumbs(const QString& PlaylistFile, TThumbIDSet& IDs)
{
    return ScanPlaylistThumbsEx(PlaylistFile, IDs) == psScanned;
}

void CleanOrphanThumbs(const QString& ThumbFolder, const QString& PlaylistFolder, const TWallpaperList* CurrentList,
                       RThumbCleanStats& Stats)
{
    Stats = RThumbCleanStats();
    TThumbIDSet ids;
    CollectThumbIDs(CurrentList, ids);

    QStringList playlists;
    // Paths are made absolute so that a file found both in the folder and in the known list is
    // scanned only once.
    if (!PlaylistFolder.isEmpty() && DirectoryExistsStrict(PlaylistFolder))
        for (const QString& f : ListFilesOf(PlaylistFolder, QStringLiteral("*.Velora"), true, false))
            playlists << QFileInfo(f).absoluteFilePath();
    QStringList outside = KnownPlaylistFiles();
    // The last-used playlist is checked first among the files outside the folder; empty or missing
    // paths are dropped.
    outside.prepend(ReadLastPlaylistPath());
    for (const QString& f : outside)
        if (!f.isEmpty() && QFileInfo(f).isFile() && !playlists.contains(QFileInfo(f).absoluteFilePath()))
            playlists << QFileInfo(f).absoluteFilePath();

    for (const QString& f : playlists) {
        switch (ScanPlaylistThumbsEx(f, ids)) {
        case psScanned: ++Stats.PlaylistsScanned; break;
        case psFailed: ++Stats.PlaylistsFailed; break;
        case psNotPlaylist: break;
        }
    }
    Stats.ThumbsReferenced = int32_t(ids.size());

    const bool folderThere = !ThumbFolder.isEmpty() && DirectoryExistsStrict(ThumbFolder);
    const QStringList thumbs = folderThere ? ListFilesOf(ThumbFolder, QStringLiteral("*.jpg"), true, true) : QStringList();
    Stats.ThumbFilesFound = int32_t(thumbs.size());
    // One unreadable playlist stops everything before any deletion, though the counts gathered so
    // far stay in Stats.
    if (Stats.PlaylistsFailed > 0) {
        LogWarn(QStringLiteral("Thumb cleanup skipped: ") + QString::number(Stats.PlaylistsFailed) +
                QStringLiteral(" playlists could not be read, their thumbnails may still be in use."));
        return;
    }
    for (const QString& f : thumbs) {
        const QFileInfo fi(f);
        // A thumbnail is kept when its file name without extension, as Latin-1 bytes, equals a
        // referenced ID.
        if (ids.contains(fi.completeBaseName().toLatin1()))
            continue;
        // The size is read before removal, and only files actually removed add to the counters.
        const qint64 size = fi.size();
        if (QFile::remove(f)) {
            ++Stats.OrphansDeleted;
            Stats.BytesFreed += size;
        }
    }
    if (folderThere) {
        // Temporary files last modified more than an hour ago count as leftovers of a save that
        // never ended.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-kStaleTempSecs);
        for (const QString& f : ListFilesOf(ThumbFolder, QStringLiteral("*.tmp"), true, true))
            if (QFileInfo(f).lastModified() < old)
                QFile::remove(f);
        RemoveEmptyFolders(ThumbFolder);
    }
    if (AppData)
        AppData->LogVerb(QStringLiteral("Thumb cleanup: scanned ") + QString::number(Stats.PlaylistsScanned) +
                         QStringLiteral(" playlists, ") + QString::number(Stats.ThumbsReferenced) +
                         QStringLiteral(" referenced thumbs, deleted ") + QString::number(Stats.OrphansDeleted) +
                         QStringLiteral(" orphans (") + FormatBytes(Stats.BytesFreed) + QStringLiteral(")"));
}
