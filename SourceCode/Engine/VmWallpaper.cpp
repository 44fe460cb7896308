/*
 * Builds wallpaper items and writes and reads each item's record in the playlist stream.
 * SaveRecord and LoadRecord are templates shared by both stream types, and the public Save/Load
 * overloads only forward to them. A record is a fixed header closed by 64 bytes of padding, then
 * the inheritance flag. Only an item with its own settings follows the flag with the five
 * parameter records, an optional animation block and a second padding. A final padding ends every
 * record. The reader checks the signature, the version, the location range and each padding, and
 * throws EReadError on a mismatch or a stream that is too short.
 */
#include "VmWallpaper.h"

#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"
#include "QuillCore/ShownUrl.h"

#include <cmath>
#include <cstring>

namespace {

// Stream forms of the parameter records, at most (the reader checks that
// they remain before each record so a cut file fails with a read error).
constexpr int kResizeSize = 1 + 1 + 4 + 4 + 4 + 4 + 1 + 1 + 64;
constexpr int kBkgColorSize = 4 + 4 + 4 + 4 * 4 + 64;
constexpr int kEnhanceSize = 2 + 2 + 2 + 1 + 1 + 64;
constexpr int kSpatialSize = 3 + 64;
constexpr int kTileSize = 4 + 4 + 64;

// Runs before each record's reader, so a truncated file throws a read error instead of reading
// past the end of the stream.
template <class S> void NeedBytes(S* IOStream, int64_t Count)
{
    if (IOStream->Remaining() < Count)
        throw EReadError(QStringLiteral("Stream read error"));
}

template <class S> void CheckPadding(S* IOStream, int Bytes)
{
    NeedBytes(IOStream, Bytes);
    IOStream->ReadPaddingValidation(Bytes);
}

// The animation block sits between the tile record and the block's closing
// padding. Its first byte is the delay type (0 or 1), never the '<' that
// opens the padding, so the stored bytes tell whether it is there.
template <class S> bool AnimBlockFollows(S* IOStream)
{
    // If fewer than 64 bytes remain, there is no block, and the CheckPadding after this call
    // reports the cut. The peek seeks back by the 64 bytes it read, so the stream position is
    // unchanged whatever the answer.
    if (IOStream->Remaining() < 64)
        return false;
    char buf[64];
    IOStream->Get(buf, 64);
    IOStream->Seek(-64, TSeekOrigin::soCurrent);
    return std::memcmp(buf, QuillStreamConst::ValidationPattern, 64) != 0;
}

QString ReadErrorText(const char* Format, qint64 A, qint64 B)
{
    return QString::asprintf(Format, A, B);
}

}  // namespace

// Only one default wallpaper may exist at a time. Inheriting items point at its records, and the
// base destructor clears DefaultWallpaper again.
std::unique_ptr<TWallpaper> TWallpaper::CreateDefaultWallpaper()
{
    Assert(DefaultWallpaper == nullptr,
           QStringLiteral("DefaultWallpaper already exists! Free it first to avoid memory leaks."));
    auto w = std::make_unique<TWallpaper>(true);
    DefaultWallpaper = w.get();
    return w;
}

// The address decides the kind: IsDynamic wins, then any address IsUrl accepts is online, and
// anything else is a local path. An online item gets a fresh name in DownloadFolder as both its
// path and its download target, so DownloadFolder must be set before this call.
std::unique_ptr<TWallpaper> TWallpaper::MakeWallpaper(const QString& ItemAddress, bool IsDynamic)
{
    Assert(!DownloadFolder.isEmpty(), QStringLiteral("Class var 'DownloadFolder' was not initialized!"));
    auto w = std::make_unique<TWallpaper>(false);
    if (IsDynamic)
        w->Location = flDynamic;
    else if (IsUrl(ItemAddress))
        w->Location = flOnline;
    else {
        w->Location = flLocal;
        w->FFilePath = ItemAddress;
    }
    if (w->IsOnline()) {
        w->FFileURL = ItemAddress;
        w->FFilePath = w->NewDownloadName();
        w->FDownloadTarget = w->FFilePath;
    }
    // A user's file may have any name Linux allows; the portable rules hold
    // only for the download names the program makes.
    const bool validPath = w->IsOnline() ? HasValidPathChars(w->FFilePath)
                                         : !w->FFilePath.isEmpty() && !w->FFilePath.contains(QChar(u'\0'));
    Assert(validPath,
           QStringLiteral("Invalid chars in ") + w->FFilePath + QStringLiteral(".   URL: ") + ShownUrl(w->FFileURL) +
               QStringLiteral("\r\nPlease report the steps to reproduce this error."));
    // Thumbnails are made at creation only when the installed service asks for it.
    if (ThumbnailService().GenerateOnCreate())
        w->GenerateThumbnail(false);
    return w;
}

// Sizes are compared in UTF-8 bytes, the form the stream stores. A local item's URL is not checked
// because SaveRecord writes an empty string for it.
bool TWallpaper::RecordFits() const
{
    return (!IsOnline() || FFileURL.toUtf8().size() <= MaxRecordPath) && FFilePath.toUtf8().size() <= MaxRecordPath &&
           FThumbID.size() <= MaxRecordThumbID;
}

// Default wallpapers and inheriting items never write the block. An inheriting item writes no
// parameter records at all.
bool TWallpaper::WritesAnimBlock()
{
    return !FInheritProp && !FDefault && IsAnimated();
}

template <class S> void TWallpaper::SaveRecord(S* IOStream, const TUrlMap& Kept)
{
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    // Decided first: the animation tests may learn the frame count, which is
    // written before the block.
    const bool anim = WritesAnimBlock();
    // The field order must match LoadRecord exactly, because there are no field tags. The reader
    // rejects any RecordVersion other than its own.
    IOStream->WriteInteger(RecordSignature);
    IOStream->WriteWord(RecordVersion);
    IOStream->WriteString(!IsOnline() ? QString() : Kept ? Kept(FFileURL) : FFileURL);
    IOStream->WriteString(FFilePath);
    IOStream->WriteByte(uint8_t(Location));
    IOStream->WriteWord(Category);
    IOStream->WriteInteger(ResolutionX);
    IOStream->WriteInteger(ResolutionY);
    // When the size is unknown, FileSize() probes the file on disk, so the stored value can differ
    // from FFileSize.
    IOStream->WriteInt64(FileSize());
    IOStream->WriteBoolean(FIsInvalid);
    IOStream->WriteStringA(FThumbID);
    IOStream->WriteInteger(FrameCount);
    IOStream->WriteDate(DownloadTime);
    IOStream->WriteBoolean(FailedDownload);
    IOStream->WriteInteger(Played);
    IOStream->WriteByte(Rating);
    IOStream->WritePaddingValidation(64);
    IOStream->WriteBoolean(FInheritProp);
    // An inheriting item stores only the flag. On load it points at the default wallpaper's
    // records again.
    if (!FInheritProp) {
        ResizeParams->WriteToStream(IOStream);
        BkgClrParams->WriteToStream(IOStream);
        ColEnhance->WriteToStream(IOStream);
        SpatialParams->WriteToStream(IOStream);
        TileParams->WriteToStream(IOStream);
        if (anim)
            AnimParams->WriteToStream(IOStream);
        IOStream->WritePaddingValidation(64);
    }
    IOStream->WritePaddingValidation(64);
}

template <class S> void TWallpaper::LoadRecord(S* IOStream, const TUrlMap& Given)
{
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    const int32_t sig = IOStream->ReadInteger();
    if (sig != RecordSignature)
        throw EReadError(ReadErrorText("Playlist record signature mismatch (read $%.8llX, expected $%.8llX). "
                                       "File is corrupt or not a Velora playlist.",
                                       qint64(uint32_t(sig)), qint64(RecordSignature)));
    const uint16_t version = IOStream->ReadWord();
    if (version != RecordVersion)
        throw EReadError(ReadErrorText("Playlist record version mismatch (read %lld, expected %lld). "
                                       "File was saved by an incompatible Velora version.",
                                       version, RecordVersion));
    FFileURL = IOStream->ReadString(MaxRecordPath);
    FFilePath = IOStream->ReadString(MaxRecordPath);
    const uint8_t loc = IOStream->ReadByte();
    if (loc > kFileLocationMax)
        throw EReadError(QString::asprintf("Playlist record has invalid Location value (%d). File is corrupt.", loc));
    Location = TFileLocation(loc);
    Category = IOStream->ReadWord();
    ResolutionX = IOStream->ReadInteger();
    ResolutionY = IOStream->ReadInteger();
    FFileSize = IOStream->ReadInt64();
    FIsInvalid = IOStream->ReadBoolean();
    FThumbID = IOStream->ReadStringA(MaxRecordThumbID);
    FrameCount = IOStream->ReadInteger();
    DownloadTime = IOStream->ReadDate();
    // A NaN or infinite date from a damaged file becomes 0, the value a new item starts with.
    if (!std::isfinite(DownloadTime))
        DownloadTime = 0;
    FailedDownload = IOStream->ReadBoolean();
    Played = IOStream->ReadInteger();
    Rating = IOStream->ReadByte();
    CheckPadding(IOStream, 64);
    // An online item's stored path is where its download lands, so the path also becomes the
    // download target. Given then restores the full address.
    if (IsOnline()) {
        FDownloadTarget = FFilePath;
        if (Given)
            FFileURL = Given(FFileURL);
    }

    const bool inherit = IOStream->ReadBoolean();
    // During a scan the flag is only read, because the scanning item is a default and
    // SetInheritProp(true) would throw for it. Otherwise the switch happens before the records are
    // read. The records then land in this item's own storage and never overwrite the default
    // wallpaper's.
    if (!FScanOnly)
        SetInheritProp(inherit);
    if (!inherit) {
        NeedBytes(IOStream, kResizeSize);
        ResizeParams->ReadFromStream(IOStream);
        NeedBytes(IOStream, kBkgColorSize);
        BkgClrParams->ReadFromStream(IOStream);
        NeedBytes(IOStream, kEnhanceSize);
        ColEnhance->ReadFromStream(IOStream);
        NeedBytes(IOStream, kSpatialSize);
        SpatialParams->ReadFromStream(IOStream);
        NeedBytes(IOStream, kTileSize);
        TileParams->ReadFromStream(IOStream);
        // The block is optional, so a record without it goes straight from the tile record to the
        // padding.
        if (AnimBlockFollows(IOStream)) {
            NeedBytes(IOStream, RAnimationParams::StreamSize);
            AnimParams->ReadFromStream(IOStream);
        }
        CheckPadding(IOStream, 64);
    }
    CheckPadding(IOStream, 64);
}

QByteArray TWallpaper::ScanRecordThumbID(TQuillStream* IOStream)
{
    // Built as a default so that its parameter pointers go to its own records and no
    // DefaultWallpaper is needed. Because CreateDefaultWallpaper is not used, the class-wide
    // pointer is never set.
    TWallpaper w(true);  // owns its records: needs no default wallpaper
    w.FScanOnly = true;
    w.LoadRecord(IOStream);
    return w.FThumbID;
}

// The own parameter records are copied by value before SetInheritProp. An item that switches to
// its own records therefore finds From's values there.
void TWallpaper::TakeRecord(const TWallpaper& From)
{
    FFileURL = From.FFileURL;
    FFilePath = From.FFilePath;
    Location = From.Location;
    Category = From.Category;
    ResolutionX = From.ResolutionX;
    ResolutionY = From.ResolutionY;
    FFileSize = From.FFileSize;
    FIsInvalid = From.FIsInvalid;
    FThumbID = From.FThumbID;
    FrameCount = From.FrameCount;
    DownloadTime = From.DownloadTime;
    FailedDownload = From.FailedDownload;
    Played = From.Played;
    Rating = From.Rating;
    FDownloadTarget = From.FDownloadTarget;
    FSpatialParams = From.FSpatialParams;
    FTileParams = From.FTileParams;
    FColEnhance = From.FColEnhance;
    FBkgClrParams = From.FBkgClrParams;
    FResizeParams = From.FResizeParams;
    FAnimParams = From.FAnimParams;
    SetInheritProp(From.FInheritProp);
}

void TWallpaper::SaveToStream(TQuillStream* IOStream, const TUrlMap& Kept) { SaveRecord(IOStream, Kept); }
void TWallpaper::SaveToStream(TBrixMemStream* IOStream, const TUrlMap& Kept) { SaveRecord(IOStream, Kept); }
void TWallpaper::LoadFromStream(TQuillStream* IOStream, const TUrlMap& Given) { LoadRecord(IOStream, Given); }
void TWallpaper::LoadFromStream(TBrixMemStream* IOStream, const TUrlMap& Given) { LoadRecord(IOStream, Given); }
