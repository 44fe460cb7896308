#pragma once
// The thumbnail cleaner: deletes the thumbnail files that no playlist refers
// to any more. It keeps the thumbnails of the current list, of every
// playlist file in the playlist folder, of the playlist named "Last
// playlist" and of the playlists loaded or saved lately elsewhere
// (KnownPlaylistFiles). When one of those playlists cannot be read, nothing
// is deleted (the log names it): its thumbnails could still be in use.
//
// Main thread. Reading other playlists builds no second list and leaves the
// class-wide default wallpaper alone, so thumbnail and item threads may run
// meanwhile.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>

class TWallpaperList;

struct RThumbCleanStats {
    int32_t PlaylistsScanned = 0;
    int32_t ThumbsReferenced = 0;
    int32_t ThumbFilesFound = 0;
    int32_t OrphansDeleted = 0;
    int64_t BytesFreed = 0;
    // Playlists that could not be read (then nothing was deleted).
    int32_t PlaylistsFailed = 0;
};

using TThumbIDSet = QSet<QByteArray>;

enum TPlaylistScan {
    psScanned,      // ids added
    psNotPlaylist,  // too small or another kind of file: protects nothing
    psFailed,       // a playlist (signature found) that cannot be read
};

// Adds every non-empty ThumbID of the list's items.
void CollectThumbIDs(const TWallpaperList* List, TThumbIDSet& IDs);
// Adds the thumbnail ids of one playlist file. A fault is logged as
// "ThumbCleaner: failed to parse playlist — <message>"; never raises.
TPlaylistScan ScanPlaylistThumbsEx(const QString& PlaylistFile, TThumbIDSet& IDs);
// True when the file was read.
bool ScanPlaylistThumbs(const QString& PlaylistFile, TThumbIDSet& IDs);
// Deletes every thumbnail file ("<id>.jpg", the id 32 lower-case hex digits,
// in the shard folder named by its first two) under ThumbFolder whose id none
// of the playlists above holds, then leftover temporary files of interrupted
// saves and the shard folders left empty. Other files and folders are never
// touched. A file named "*.Velora" that is not a readable playlist counts as
// failed. CurrentList may be nil.
void CleanOrphanThumbs(const QString& ThumbFolder, const QString& PlaylistFolder, const TWallpaperList* CurrentList,
                       RThumbCleanStats& Stats);
