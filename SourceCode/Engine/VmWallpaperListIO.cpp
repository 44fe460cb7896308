/*
 * Reads and writes the playlist file and its list body, and keeps the registry values that name
 * recent playlists. A save builds the whole file in memory, moves the addresses' secrets into the
 * secret store, and then writes the bytes through a checked save. A load reads a complete body
 * into an RListBody first; only then does TakeBody swap it into the list, so a read fault leaves
 * the list untouched. ScanThumbIDs walks the same layout but only collects thumbnail ids.
 * LoadPlaylist and SavePlaylist update "Last playlist" and "Known playlists" only after they
 * succeed.
 */
#include "VmWallpaperListIO.h"
#include "VmMainIni.h"

#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/Registry.h"
#include "Platform/AppFolders.h"
#include "Platform/CheckedSave.h"
#include "QuillCore/IniEngine.h"
#include "QuillCore/UrlSecrets.h"

#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <optional>
#include <vector>

namespace {

// One key under HKEY_CURRENT_USER holds both the last-playlist value and the known-playlists
// value.
const QString kRegKey = QStringLiteral("Software\\Brix\\ZRQ");
const QString kRegValue = QStringLiteral("Last playlist");
const QString kKnownValue = QStringLiteral("Known playlists");

// Messages are dropped when AppData is null.
void LogError(const QString& Msg)
{
    if (AppData)
        AppData->LogError(Msg);
}

// Checks the length first, so a stream too short for the padding raises EReadError before any
// padding is read.
template <class S> void CheckPadding(S* IOStream, int Bytes)
{
    if (IOStream->Remaining() < Bytes)
        throw EReadError(QStringLiteral("Stream read error"));
    IOStream->ReadPaddingValidation(Bytes);
}

}  // namespace

// ------------------------------------------------------------ list body

template <class S> void TWallpaperListIO::SaveBody(S* IOStream, const TWallpaper::TUrlMap& Kept)
{
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    // An item whose names are too long for the reader would make the whole
    // file unreadable: it is left out.
    std::vector<TWallpaper*> items;
    // Reserves room for every item, even though items whose records do not fit are left out below.
    items.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) {
        TWallpaper* w = Items(i);
        // A skipped item is logged with at most 200 characters of its shown name.
        if (w->RecordFits())
            items.push_back(w);
        else if (AppData)
            AppData->LogWarn(QStringLiteral("Playlist item not saved: its name is longer than 4096 bytes: ") +
                             w->ShownName().left(200));
    }
    IOStream->WriteChars(QByteArray(BodyHeader));
    // The count written is the number of kept items, not Count(), so it matches the records that
    // follow.
    IOStream->WriteInteger(int32_t(items.size()));
    IOStream->WriteInteger(FMinPlayed);
    IOStream->WriteBoolean(FShuffle);
    IOStream->WritePaddingValidation(512);
    // The default wallpaper's record comes before the items; ReadBody rejects it unless it is a
    // default that does not inherit.
    DefaultWallpaper()->SaveToStream(IOStream);
    for (TWallpaper* w : items)
        w->SaveToStream(IOStream, Kept);
}

// The body's fields before the records; the count is checked against the
// bytes that remain.
template <class S> int32_t ReadBodyHeader(S* IOStream, int32_t& MinPlayed, bool& Shuffle)
{
    const QByteArray header = IOStream->TryReadStringA(8);
    if (header != TWallpaperListIO::BodyHeader)
        throw EReadError(QStringLiteral("Playlist local header mismatch (read %1, expected %2). File is corrupt or "
                                        "not a current-version Velora playlist.")
                             .arg(QString::fromLatin1(header), QLatin1String(TWallpaperListIO::BodyHeader)));
    const int32_t count = IOStream->ReadInteger();
    MinPlayed = IOStream->ReadInteger();
    Shuffle = IOStream->ReadBoolean();
    CheckPadding(IOStream, 512);

    const int64_t remaining = IOStream->Remaining();
    // With 1280 bytes left after the padding, at most 1280 / 128 = 10 items pass, and a count of
    // 11 raises. This bound keeps the reserve in ReadBody from acting on a huge corrupt count.
    if (count < 0 || count > remaining / TWallpaperListIO::PlausibleRecordSize)
        throw EReadError(QStringLiteral("Playlist item count out of range (%1 items but only %2 bytes remain). File "
                                        "is corrupt or truncated.")
                             .arg(count)
                             .arg(remaining));
    return count;
}

struct TWallpaperListIO::RListBody {
    int32_t MinPlayed = 0;
    bool Shuffle = false;
    TWallpaper Default{true};
    std::vector<std::unique_ptr<TWallpaper>> Items;
};

namespace {

// Reads a whole body without touching any list: a fault part-way leaves
// the list and the class-wide default wallpaper as they were. The store is
// asked once, and only when an address may lack a secret.
template <class S> void ReadBody(S* IOStream, TWallpaperListIO::RListBody& Body, const QString& File)
{
    // The store is built and loaded only when the first address containing '@' or '=' is met;
    // other addresses come back unchanged.
    std::optional<TUrlSecretBook> secrets;
    const auto given = [&secrets, &File](const QString& Url) {
        if (!Url.contains(QLatin1Char('@')) && !Url.contains(QLatin1Char('=')))
            return Url;
        if (!secrets) {
            // Secrets are looked up for File; LoadCurrent passes an empty File by default.
            secrets.emplace(QString::fromLatin1(PlaylistSecretsName), File);
            secrets->Load();
        }
        return secrets->Give(Url);
    };
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    const int32_t count = ReadBodyHeader(IOStream, Body.MinPlayed, Body.Shuffle);
    Body.Default.LoadFromStream(IOStream);
    if (!Body.Default.IsDefault())
        throw EReadError(QStringLiteral("Header wallpaper should be default!"));
    if (Body.Default.InheritProp())
        throw EReadError(QStringLiteral("Header wallpaper should not inherit!"));
    // The reserve is bounded because ReadBodyHeader checked count against the remaining bytes.
    Body.Items.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // Items are built with false; the body's Default is built with true.
        auto w = std::make_unique<TWallpaper>(false);
        w->LoadFromStream(IOStream, given);
        Body.Items.push_back(std::move(w));
    }
}

}  // namespace

// Deleting from the end empties the list, then TakeRecord copies the whole default record, then
// the new items are added.
void TWallpaperListIO::TakeBody(RListBody& Body)
{
    // One change notice for the swap: an empty list in between would free
    // the monitors' plug-ins.
    while (!IsEmpty())
        Delete(Count() - 1);
    // The whole default record, so that a load and a save keep the file.
    DefaultWallpaper()->TakeRecord(Body.Default);
    FMinPlayed = Body.MinPlayed;
    FShuffle = Body.Shuffle;
    for (auto& w : Body.Items)
        Add(std::move(w));
    // The moved-from slots are null pointers; clearing leaves the body empty.
    Body.Items.clear();
    // One notice is sent after all the adds, rather than one for each change.
    NotifyChanged();
}

template <class S> void TWallpaperListIO::LoadBody(S* IOStream, const QString& File)
{
    RListBody body;
    // ReadBody may throw; TakeBody is reached only after a complete read.
    ReadBody(IOStream, body, File);
    TakeBody(body);
}

void TWallpaperListIO::ScanThumbIDs(TQuillStream* IOStream, QSet<QByteArray>& IDs)
{
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    int32_t minPlayed = 0;
    bool shuffle = false;
    // The header's play settings are read into locals and discarded; only the count is used.
    const int32_t count = ReadBodyHeader(IOStream, minPlayed, shuffle);
    // The default record is skipped, and its thumbnail id is not collected.
    TWallpaper::ScanRecordThumbID(IOStream);  // the default wallpaper
    for (int32_t i = 0; i < count; ++i) {
        const QByteArray id = TWallpaper::ScanRecordThumbID(IOStream);
        if (!id.isEmpty())
            IDs.insert(id);
    }
}

// Each overload instantiates the template for its stream type.
void TWallpaperListIO::Save(TQuillStream* IOStream, const TWallpaper::TUrlMap& Kept) { SaveBody(IOStream, Kept); }
void TWallpaperListIO::Save(TBrixMemStream* IOStream, const TWallpaper::TUrlMap& Kept) { SaveBody(IOStream, Kept); }
void TWallpaperListIO::LoadCurrent(TQuillStream* IOStream, const QString& File) { LoadBody(IOStream, File); }
void TWallpaperListIO::LoadCurrent(TBrixMemStream* IOStream, const QString& File) { LoadBody(IOStream, File); }

// ------------------------------------------------------------ whole file

bool TWallpaperListIO::LoadPlaylist(const QString& FileName, RPlaylistPosition& Position,
                                    const std::function<void()>& BeforeReplace)
{
    TQuillStream stream(FileName, TQuillStream::fmOpenRead, 32768);
    const int64_t size = stream.Size();
    // Files under MinFileSize (70 bytes) are rejected before any field is read.
    if (size < MinFileSize) {
        LogError(QStringLiteral("This playlist file seems to be corrupted. File size too small: ") +
                 QString::number(size) + QStringLiteral("\r\n") + FileName);
        return false;
    }
    // The old format: a one-byte length, then the signature.
    stream.SetPosition(1);
    // Skips the one-byte length of the old format and compares the next 14 bytes with Signature.
    if (stream.TryReadStringA(14) == Signature) {
        LogError(QStringLiteral("Velora v14 playlists are not supported! ") + FileName);
        return false;
    }
    // Rewinds so that ReadHeader sees the current header from its start.
    stream.SetPosition(0);
    const uint16_t version = stream.ReadHeader(QByteArray(Signature));
    if (version != Version) {
        LogError(QStringLiteral("Unsupported playlist version (") + QString::number(version) +
                 QStringLiteral("). The file is corrupted or was made with a different Velora version: ") + FileName);
        return false;
    }

    // The cursor and last-used index come before the body in the file.
    const int32_t cursor = stream.ReadInteger();
    int32_t lastUsed = stream.ReadInteger();
    RListBody body;
    ReadBody(&stream, body, FileName);
    // The trailing 64 validation bytes are checked before anything in the list changes.
    CheckPadding(&stream, 64);

    // All of the file was read: only now does the list change.
    if (BeforeReplace)
        BeforeReplace();
    // Downloads are cancelled only after the whole file was read, just before the swap.
    CancelDownloadAll();
    TakeBody(body);

    // Clamps to the new list: with 5 items a stored 9 becomes 4; with an empty list any value of 0
    // or more becomes -1.
    if (lastUsed >= Count())
        lastUsed = Count() - 1;
    Position.Cursor = cursor;
    Position.LastUsed = lastUsed;
    // The grid moves only when the stored cursor is a valid index.
    Position.MoveCursor = cursor >= 0 && cursor < Count();
    WriteLastPlaylistPath(FileName);
    RememberPlaylistFile(FileName);
    return true;
}

QString TWallpaperListIO::SavePlaylist(const QString& FileName, int32_t Cursor, int32_t LastUsed)
{
    Assert(!FileName.isEmpty(), QStringLiteral("SavePlaylist: no file name!"));
    // The cleaned name is the one saved to and returned.
    const QString name = ReplaceInvalidPathChars(FileName, QChar(u' '));
    const QString folder = ExtractFolderChecked(name);
    // Returns an empty string when the folder cannot be created or written; the helpers show their
    // own messages.
    if (!ForceDirectoriesMsg(folder) || !CanWriteToFolderMsg(folder))
        return QString();

    // The addresses' secrets go to the store, kept for this file; other
    // playlists' stay there.
    TUrlSecretBook secrets(QString::fromLatin1(PlaylistSecretsName), name);
    // The stream is optional so that write can start over: each emplace replaces the earlier
    // bytes.
    std::optional<TBrixMemStream> body;
    const auto write = [&](const TWallpaper::TUrlMap& Kept) {
        body.emplace();
        body->WriteHeader(QByteArray(Signature), Version);
        body->WriteInteger(Cursor);
        body->WriteInteger(LastUsed);
        Save(&*body, Kept);
        body->WritePaddingValidation(64);
    };
    // In the first pass the Kept map takes each address's secret into the store.
    write([&secrets](const QString& Url) { return secrets.Take(Url); });
    // When the store cannot be saved, the file is written again with an empty map, so the
    // addresses keep their secrets in the file.
    if (!secrets.Save(true)) {
        LogError(QStringLiteral("The keys in the playlist's addresses could not be moved to the secret store"));
        write({});
    }

    // A temporary file beside the target, synced and renamed over it: a
    // crash or a full disk leaves the old playlist as it was.
    TCheckedSave file(name);
    // Any failure of Open, Write or Commit raises EWriteError with the save's own error text; the
    // registry is then not updated.
    if (!file.Open() || !file.Write(body->Memory(), body->Size()) || !file.Commit())
        throw EWriteError(QStringLiteral("Cannot save the playlist ") + name + QStringLiteral(": ") + file.Error());
    WriteLastPlaylistPath(name);
    RememberPlaylistFile(name);
    return name;
}

// ------------------------------------------------------------ builders

bool TWallpaperListIO::LoadFolder(const QString& Folder)
{
    // The busy cursor stays for the whole call.
    auto busy = TCursorGuard::CursorBusy();
    if (!DirectoryExistsStrict(Folder))
        return false;
    // The list is cleared only once the folder is known to exist.
    Clear();
    AppendFolder(Folder, true);
    return true;
}

void TWallpaperListIO::BuildPredefinedPlaylist(const QString& TxtFile)
{
    if (!FileExistsMsg(TxtFile))
        return;
    // CRLF comes first in the alternation, so a Windows line end counts as a single break.
    QStringList lines = StringFromFile(TxtFile).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    QStringList kept;
    for (const QString& line : lines) {
        // Lines containing "#*#" are skipped.
        if (line.contains(QLatin1String("#*#")))
            continue;
        QString s;
        s.reserve(line.size());
        for (QChar c : line)
            if (c.unicode() >= 32)
                s += c;
        s = s.trimmed();
        if (!s.isEmpty())
            kept << s;
    }
    if (!kept.isEmpty())
        AppendFiles(kept, false);
}

// ------------------------------------------------------------ helpers

bool IsPlaylistFile(const QString& FileName)
{
    return FileName.endsWith(QLatin1String(".Velora"), Qt::CaseInsensitive) &&
           QFileInfo(FileName).suffix().compare(QLatin1String("Velora"), Qt::CaseInsensitive) == 0;
}

QString OnlineImagesFolder()
{
    return TAppDataCore::AppSysDir() + QStringLiteral("Online images/");
}

QString DefaultPlaylistFile()
{
    return TAppDataCore::AppDataFolder() + QLatin1String(DefaultPlaylistName);
}

QString FreePlaylistFile(const QString& Wanted)
{
    const QFileInfo fi(Wanted);
    QString name = Wanted;
    // If "List.Velora" exists, this tries "List 2.Velora", then "List 3.Velora", and so on.
    // completeBaseName keeps any inner dots. A bare name has the path ".", giving "./List
    // 2.Velora".
    for (int i = 2; QFileInfo::exists(name); ++i)
        name = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(" %1.").arg(i) + fi.suffix();
    return name;
}

QString FoundPlaylistFile()
{
    // Candidates are tried in order: the last path, then the known list. The first that is an
    // existing file wins and is returned absolute.
    QStringList candidates{ReadLastPlaylistPath()};
    candidates += KnownPlaylistFiles();
    for (const QString& c : candidates)
        if (!c.isEmpty() && QFileInfo(c).isFile())
            return QFileInfo(c).absoluteFilePath();
    // The newest playlist file of the program's own folder.
    const QFileInfoList own = QDir(TAppDataCore::AppDataFolder())
                                  .entryInfoList({QStringLiteral("*.Velora")}, QDir::Files, QDir::Time);
    return own.isEmpty() ? QString() : own.first().absoluteFilePath();
}

QString ShippedPlaylistFile()
{
    return TAppDataCore::AppSysDir() + QLatin1String(DefaultPlaylistName);
}

QString CommandLinePlaylistFile()
{
    return TAppDataCore::AppDataFolder() + QLatin1String(CommandLinePlaylistName);
}

QString LockOnFolderPlaylistFile()
{
    return TAppDataCore::AppDataFolder() + QLatin1String(LockOnFolderPlaylistName);
}

void WriteLastPlaylistPath(const QString& Path)
{
    RegWriteString(HKEY_CURRENT_USER, kRegKey, kRegValue, Path, true);
}

QString ReadLastPlaylistPath()
{
    return RegReadString(HKEY_CURRENT_USER, kRegKey, kRegValue, QString());
}

QString MainProgramIniFile()
{
    const QString name = QString::fromLatin1(MainProgramName);
    // A portable program keeps its ini beside itself; otherwise the ini goes in a folder named
    // after the program under UserDataHome().
    return (Portable ? TAppDataCore::AppFolder() : UserDataHome() + name + u'/') + name + QStringLiteral(".ini");
}

QString ReadIniLastPlaylistPath()
{
    const QString ini = MainProgramIniFile();
    if (!QFileInfo(ini).isFile())
        return QString();
    // Read errors are logged, and the result is then empty.
    try {
        TMemIniFile f(ini);
        return f.ReadString(QString::fromLatin1(LastPlaylistSection), QString::fromLatin1(LastPlaylistKey), QString());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Cannot read ") + ini + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

QStringList KnownPlaylistFiles()
{
    // Paths are stored newline-separated; empty parts are dropped.
    return RegReadString(HKEY_CURRENT_USER, kRegKey, kKnownValue, QString()).split(u'\n', Qt::SkipEmptyParts);
}

void RememberPlaylistFile(const QString& Path)
{
    // A path containing a newline would split into two entries, so it is ignored.
    if (Path.isEmpty() || Path.contains(u'\n'))
        return;
    const QString path = QFileInfo(Path).absoluteFilePath();
    QStringList known = KnownPlaylistFiles();
    // Removing then prepending moves an existing entry to the front without a duplicate: with [A,
    // B, C], remembering B gives [B, A, C]. Past MaxKnownPlaylists, the oldest entries are
    // dropped.
    known.removeAll(path);
    known.prepend(path);
    while (known.size() > MaxKnownPlaylists)
        known.removeLast();
    RegWriteString(HKEY_CURRENT_USER, kRegKey, kKnownValue, known.join(u'\n'), true);
}
