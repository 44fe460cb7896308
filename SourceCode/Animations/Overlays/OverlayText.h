#pragma once
// The text overlay of one monitor: up to three short texts written over the
// still wallpaper (the wallpaper's file name, a custom text and, for JPEG
// photos, the date the photo was taken). ROverlayText holds the settings,
// kept in the monitor's INI section, and draws the texts into the monitor's
// viewport bitmap. TExifDateCache reads a photo's date once per file
// version, so that Ken Burns frames do not read the file again.
//
// Main thread only (the monitor's overlay step).

#include "Platform/DateTime.h"

#include <QHash>
#include <QString>

class TBitmap;
class TIniFileEx;

enum TOverlayPos { opLeft, opCenter, opRight };

// The date a photo was taken: EXIF DateTimeOriginal, else the DateTime tag;
// 0 when the file has none (or cannot be read). Keyed by path, size and the
// file's modification and change times, so an edited file is read again.
class TExifDateCache {
public:
    TDateTime DateOf(const QString& FileName);
    // Files whose EXIF block was read since the start (for tests).
    int ReadCount() const { return FReads; }
    void Clear() { FEntries.clear(); }

private:
    struct TEntry {
        qint64 Size = -1;
        qint64 Modified = 0;
        qint64 Changed = 0;
        TDateTime Date = 0;
    };
    QHash<QString, TEntry> FEntries;
    int FReads = 0;
};
// The cache the overlays share.
TExifDateCache& ExifDateCache();
// The date of "YYYY:MM:DD HH:MM:SS" (0 when it is not a valid date).
TDateTime ParseExifDateTime(const QByteArray& Text);

struct ROverlayText {
    TOverlayPos OverlayPos = opCenter;
    QString CustomText;
    bool ShowWallName = false;
    bool ShowExifDate = false;
    bool UseShadowText = true;

    void Reset();
    void Load(TIniFileEx& Ini);
    void Save(TIniFileEx& Ini) const;

    // Draws the enabled texts onto BMP (the monitor's 24-bit viewport).
    void ShowTextOverlays(TBitmap* BMP, const QString& FileName);
    // Left edge of the file name for OverlayPos; raises "Unknown overlay
    // position!" for a value outside the enumeration.
    int CalculateXPos(TBitmap* BMP, const QString& sText) const;
    static QString ExifDateToStr(TDateTime DateTime);

private:
    void DrawWallName(TBitmap* BMP, const QString& Text);
    void DrawCustomText(TBitmap* BMP);
    void DrawExif(TBitmap* BMP, TDateTime ExifDate);
    void DrawLine(TBitmap* BMP, const QString& Text, int X);

    int FLineOffset = 0;   // running line offset from the top, pixels
};
