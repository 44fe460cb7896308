/*
 * Gathers the thumbnail ids referred to by the current list and by every reachable playlist file,
 * then deletes the thumbnail files in the two-hex-digit shard folders whose ids are not among
 * them. Playlist files are only scanned for ids through TWallpaperListIO, not built into lists. If
 * any playlist fails to read, the deleting step is skipped, but the stats of files found are still
 * filled in. After the orphans are deleted, temporary save files older than an hour are removed,
 * and an attempt is made to remove each shard folder.
 */
#include "VmThumbCleaner.h"

#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/StreamBuff.h"
#include "VmWallpaperListIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A temporary file of a save is this old only when the save never ended.
constexpr qint64 kStaleTempSecs = 3600;

void LogWarn(const QString& Msg)
{
    // Logging is skipped while AppData is null.
    if (AppData)
        AppData->LogWarn(Msg);
}

bool IsLowerHex(const QString& S)
{
    for (const QChar c : S)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    // The empty string passes the loop, so it is rejected here.
    return !S.isEmpty();
}

// The folders the program makes for thumbnails: two lower-case hex digits.
QStringList ShardFolders(const QString& ThumbFolder)
{
    QStringList out;
    const QDir root(ThumbFolder);
    // Symlinked folders are left out, so cleaning never follows a link out of the thumbnail
    // folder; hidden folders are included.
    for (const QFileInfo& fi : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        if (fi.fileName().size() == 2 && IsLowerHex(fi.fileName()))
            out << fi.absoluteFilePath();
    return out;
}

// "<id>.jpg" (an id: 32 lower-case hex digits) in the shard of its first two digits.
bool IsThumbName(const QString& Shard, const QString& Name, QString* Id = nullptr)
{
    // 36 characters are the 32 hex digits plus ".jpg".
    if (Name.size() != 36 || !Name.endsWith(QLatin1String(".jpg")))
        return false;
    const QString id = Name.left(32);
    // A thumbnail found in the wrong shard is not counted and never deleted.
    if (!IsLowerHex(id) || !id.startsWith(Shard))
        return false;
    if (Id)
        *Id = id;
    return true;
}

}  // namespace

void CollectThumbIDs(const TWallpaperList* List, TThumbIDSet& IDs)
{
    if (!List)
        return;
    for (int i = 0; i < List->Count(); ++i) {
        const QByteArray& id = List->Items(i)->ThumbID();
        // Items without an id add nothing.
        if (!id.isEmpty())
            IDs.insert(id);
    }
}

TPlaylistScan ScanPlaylistThumbsEx(const QString& PlaylistFile, TThumbIDSet& IDs)
{
    try {
        // A file named like a playlist that is not one may be a damaged
        // playlist: it counts as one that cannot be read.
        const bool named = PlaylistFile.endsWith(QLatin1String(".Velora"));
        // Opening a missing file throws, and the catch below turns that into psFailed.
        TQuillStream stream(PlaylistFile, TQuillStream::fmOpenRead, 32768);
        // A file that is too small or unsigned throws only when it has the playlist extension, so
        // it ends as psFailed; any other such file is psNotPlaylist and protects nothing.
        if (stream.Size() < TWallpaperListIO::MinFileSize) {
            if (named)
                throw EReadError(QStringLiteral("the file is too small to be a playlist"));
            return psNotPlaylist;
        }
        const uint16_t version = stream.ReadHeader(QByteArray(TWallpaperListIO::Signature));
        if (version == 0) {
            if (named)
                throw EReadError(QStringLiteral("no playlist signature"));
            return psNotPlaylist;
        }
        // A wrong version throws whatever the name is, because the signature already showed the
        // file to be a playlist.
        if (version != TWallpaperListIO::Version)
            throw EReadError(QStringLiteral("unsupported playlist version %1").arg(version));
        // The two integers ahead of the item data are read and discarded only to reach it.
        stream.ReadInteger();  // cursor
        stream.ReadInteger();  // last used
        // Ids go into a local set first, so a scan that throws partway adds nothing to IDs.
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
    // The stats are reset, so they describe this run alone.
    Stats = RThumbCleanStats();
    TThumbIDSet ids;
    CollectThumbIDs(CurrentList, ids);

    QStringList playlists;
    if (!PlaylistFolder.isEmpty() && DirectoryExistsStrict(PlaylistFolder))
        for (const QString& f : ListFilesOf(PlaylistFolder, QStringLiteral("*.Velora"), true, false))
            playlists << QFileInfo(f).absoluteFilePath();
    // The last playlist path goes first, and empty, missing and already listed files (compared by
    // absolute path) are skipped, so each file is scanned once.
    QStringList outside = KnownPlaylistFiles();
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
    // This counts distinct ids, not references.
    Stats.ThumbsReferenced = int32_t(ids.size());

    // Only the program's own files: "<id>.jpg" in the shard folders it made;
    // anything else a user keeps there is left alone.
    const bool folderThere = !ThumbFolder.isEmpty() && DirectoryExistsStrict(ThumbFolder);
    const QStringList shards = folderThere ? ShardFolders(ThumbFolder) : QStringList();
    QList<QPair<QString, QString>> thumbs;  // file, id
    for (const QString& shard : shards) {
        const QString prefix = QFileInfo(shard).fileName();
        for (const QFileInfo& fi : QDir(shard).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            QString id;
            if (IsThumbName(prefix, fi.fileName(), &id))
                thumbs.append({fi.absoluteFilePath(), id});
        }
    }
    Stats.ThumbFilesFound = int32_t(thumbs.size());
    // The check comes after the file count, so ThumbFilesFound is still reported; returning here
    // also skips the temp-file and shard cleanup.
    if (Stats.PlaylistsFailed > 0) {
        LogWarn(QStringLiteral("Thumb cleanup skipped: ") + QString::number(Stats.PlaylistsFailed) +
                QStringLiteral(" playlists could not be read, their thumbnails may still be in use."));
        return;
    }
    for (const auto& [f, id] : thumbs) {
        // The id holds only hex digits, so its Latin-1 bytes match the stored byte arrays.
        if (ids.contains(id.toLatin1()))
            continue;
        // The size is read before the removal, and only files actually removed add to BytesFreed.
        const qint64 size = QFileInfo(f).size();
        if (QFile::remove(f)) {
            ++Stats.OrphansDeleted;
            Stats.BytesFreed += size;
        }
    }
    const QDateTime old = QDateTime::currentDateTime().addSecs(-kStaleTempSecs);
    for (const QString& shard : shards) {
        const QString prefix = QFileInfo(shard).fileName();
        for (const QFileInfo& fi : QDir(shard).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            // A save's temporary file: "<id>.jpg" followed by its own suffix, ending ".tmp".
            const QString name = fi.fileName();
            // The first 36 characters must themselves be a valid thumbnail name for this shard, as
            // in "<id>.jpg.1234.tmp", which is the form ThumbSave writes.
            if (name.size() > 36 && name.endsWith(QLatin1String(".tmp")) && IsThumbName(prefix, name.left(36)) &&
                fi.lastModified() < old)
                QFile::remove(fi.absoluteFilePath());
        }
        // rmdir fails on a folder that is not empty, so shards still holding thumbnails or other
        // files stay.
        QDir().rmdir(shard);  // only when empty
    }
    if (AppData)
        AppData->LogVerb(QStringLiteral("Thumb cleanup: scanned ") + QString::number(Stats.PlaylistsScanned) +
                         QStringLiteral(" playlists, ") + QString::number(Stats.ThumbsReferenced) +
                         QStringLiteral(" referenced thumbs, deleted ") + QString::number(Stats.OrphansDeleted) +
                         QStringLiteral(" orphans (") + FormatBytes(Stats.BytesFreed) + QStringLiteral(")"));
}
