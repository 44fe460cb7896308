#pragma once
// The wallpaper item of the program: its factories and its record in the
// playlist file.

#include "VmWallpaperThumb.h"

#include <QString>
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

    // One record of the playlist file.
    void SaveToStream(TQuillStream* IOStream);
    void SaveToStream(TBrixMemStream* IOStream);
    void LoadFromStream(TQuillStream* IOStream);
    void LoadFromStream(TBrixMemStream* IOStream);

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
    template <class S> void SaveRecord(S* IOStream);
    template <class S> void LoadRecord(S* IOStream);
};
