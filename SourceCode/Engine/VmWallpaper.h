#pragma once
// The wallpaper item of the program: its factories and its record in the
// playlist file.

#include "VmWallpaperThumb.h"

#include <QString>
#include <functional>
#include <memory>

class TQuillStream;
class TBrixMemStream;

class TWallpaper : public TWallpaperThumb {
public:
    static constexpr int32_t RecordSignature = 123456789;
    static constexpr uint16_t RecordVersion = 14;
    // Smallest record: an inheriting item with empty strings.
    static constexpr int MinRecordSize = 185;

    explicit TWallpaper(bool AsDefault = false) : TWallpaperThumb(AsDefault) {}

    // Asserts that none exists; the result becomes DefaultWallpaper.
    static std::unique_ptr<TWallpaper> CreateDefaultWallpaper();
    // A local, online (URL) or webcam (IsDynamic) item for the address.
    static std::unique_ptr<TWallpaper> MakeWallpaper(const QString& ItemAddress, bool IsDynamic);

    // One record of the playlist file. An online item's address is written
    // as Kept gives it (without its secrets, which a secret book took) and
    // read as Given gives it back; as it is without them.
    using TUrlMap = std::function<QString(const QString&)>;
    void SaveToStream(TQuillStream* IOStream, const TUrlMap& Kept = {});
    void SaveToStream(TBrixMemStream* IOStream, const TUrlMap& Kept = {});
    void LoadFromStream(TQuillStream* IOStream, const TUrlMap& Given = {});
    void LoadFromStream(TBrixMemStream* IOStream, const TUrlMap& Given = {});

    // Every field of From's record (names, location, sizes, counters,
    // thumbnail id, inheritance and the own parameter records) becomes this
    // item's, as if this item had read From's record. The list's default
    // wallpaper takes a loaded file's default record over this way.
    void TakeRecord(const TWallpaper& From);

    // The reader takes a URL or path of at most 4096 bytes (a Linux path may
    // be that long) and a thumbnail id of at most 1024: a record with a
    // longer one could be written but never read back.
    static constexpr int MaxRecordPath = 4096;
    static constexpr int MaxRecordThumbID = 1024;
    bool RecordFits() const;

    // Whether the record of this item carries an animation block: decided
    // when the item is written.
    bool WritesAnimBlock();

    // Reads one record and returns its thumbnail id. Uses no class-wide
    // state (the default wallpaper), so it may run beside a live list.
    static QByteArray ScanRecordThumbID(TQuillStream* IOStream);

private:
    // Reading for ScanRecordThumbID: inheritance is read, not applied.
    bool FScanOnly = false;
    template <class S> void SaveRecord(S* IOStream, const TUrlMap& Kept = {});
    template <class S> void LoadRecord(S* IOStream, const TUrlMap& Given = {});
};
