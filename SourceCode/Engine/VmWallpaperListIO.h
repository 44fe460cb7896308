#pragma once
// The playlist file (".Velora"): the list body, the whole file as the
// playlist grid loads and saves it, the registry value that names the last
// playlist, and the small list builders.
//
// File: stream header ("VeloraPlaylist", 17), Integer cursor, Integer
// last-used index, the list body, 64 validation bytes. Body: "List_v14",
// Integer count, Integer FMinPlayed, Boolean Shuffle, 512 validation bytes,
// the default wallpaper's record, the items' records (TWallpaper).

#include "VmWallpaperList.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QString>
#include <cstdint>
#include <functional>

class TQuillStream;
class TBrixMemStream;

// What a successful load found besides the items.
struct RPlaylistPosition {
    int32_t Cursor = -1;     // the stored cursor index
    int32_t LastUsed = -1;   // last-used index, at most Count - 1
    bool MoveCursor = false; // Cursor names an item: the grid moves there
};

class TWallpaperListIO : public TWallpaperList {
public:
    static constexpr const char* Signature = "VeloraPlaylist";
    static constexpr uint16_t Version = 17;
    static constexpr const char* BodyHeader = "List_v14";
    static constexpr int64_t MinFileSize = 70;
    // Bytes per item the reader takes as plausible (a record needs more).
    static constexpr int64_t PlausibleRecordSize = 128;

    using TWallpaperList::TWallpaperList;

    // The list body. Save writes the online items' addresses as Kept
    // gives them; the loads put back the secrets the store keeps for the
    // addresses of File, the playlist file the body was read from
    // (PlaylistSecretsName).
    void Save(TQuillStream* IOStream, const TWallpaper::TUrlMap& Kept = {});
    void Save(TBrixMemStream* IOStream, const TWallpaper::TUrlMap& Kept = {});
    void LoadCurrent(TQuillStream* IOStream, const QString& File = QString());
    void LoadCurrent(TBrixMemStream* IOStream, const QString& File = QString());
    // Reads a list body for the thumbnail ids of its items only (the
    // thumbnail cleaner's scan of other playlists): builds no list and
    // leaves the class-wide default wallpaper alone, so it is safe while
    // items are made on other threads. Raises like LoadCurrent.
    static void ScanThumbIDs(TQuillStream* IOStream, QSet<QByteArray>& IDs);

    // The whole file. False (with a logged error, list untouched) for a
    // file that is too small, of the old v14 format or of another version.
    // The file is read whole before the list changes: BeforeReplace runs
    // once all of it was read, then the list is replaced. Faults anywhere
    // in the file raise (EReadError and the stream's errors) and leave the
    // list as it was. Names the file in the registry.
    bool LoadPlaylist(const QString& FileName, RPlaylistPosition& Position,
                      const std::function<void()>& BeforeReplace = {});
    // The online items' addresses go into the file without their
    // secrets, which the store keeps for each playlist file under
    // PlaylistSecretsName (a copy of the file finds them too); where the
    // store takes nothing they stay in the file.
    // Cleans the name (invalid path characters become spaces), makes sure
    // the folder exists and is writable (the folder helpers show their own
    // messages; then nothing is written and the result is empty), writes a
    // temporary file beside the target and renames it over the old one.
    // Returns the cleaned name it saved to and names it in the registry.
    QString SavePlaylist(const QString& FileName, int32_t Cursor, int32_t LastUsed);

    bool LoadFolder(const QString& Folder);
    void BuildPredefinedPlaylist(const QString& TxtFile);

    // A list body read whole, not yet in the list.
    struct RListBody;

private:
    template <class S> void SaveBody(S* IOStream, const TWallpaper::TUrlMap& Kept);
    template <class S> void LoadBody(S* IOStream, const QString& File);
    // Replaces the items, the default wallpaper's properties and the
    // play-once state with Body's.
    void TakeBody(RListBody& Body);
};

bool IsPlaylistFile(const QString& FileName);
// The secret store's name for the secrets of the playlists' addresses.
inline const char* const PlaylistSecretsName = "VeloraWallpaper/Playlist addresses";
// The program's "System" folder + "Online images/".
QString OnlineImagesFolder();
// The playlist names the grid uses: the user's own playlist (application data
// folder), the optional shipped one (program's "System" folder), the one made
// for a file given on the command line, and the one of the folder lock.
inline const char* const DefaultPlaylistName = "MyPlaylist.Velora";
inline const char* const CommandLinePlaylistName = "Commando.Velora";
inline const char* const LockOnFolderPlaylistName = "LockOnFolder.Velora";
QString DefaultPlaylistFile();
QString ShippedPlaylistFile();
QString CommandLinePlaylistFile();
QString LockOnFolderPlaylistFile();
// Wanted when no file has its name, else the first free "Name N.Velora"
// beside it: a new playlist never takes an existing file's place.
QString FreePlaylistFile(const QString& Wanted);
// A playlist file of this user that exists: the last one loaded or saved
// (registry store), the ones remembered before it, else the newest in the
// application-data folder. Empty when there is none.
QString FoundPlaylistFile();

// "Last playlist" under "Software\Brix\ZRQ" in the registry store.
void WriteLastPlaylistPath(const QString& Path);
QString ReadLastPlaylistPath();

// The playlist files loaded or saved lately, newest first (at most
// MaxKnownPlaylists, "Known playlists" beside "Last playlist"): the thumbnail
// cleaner keeps their thumbnails wherever the files live.
// LoadPlaylist and SavePlaylist remember their file.
constexpr int MaxKnownPlaylists = 16;
QStringList KnownPlaylistFiles();
void RememberPlaylistFile(const QString& Path);
