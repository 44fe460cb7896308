/*
 * Draws up to three texts onto a bitmap, top down: the wallpaper's name, a custom text and the
 * EXIF date of a JPEG. The settings are stored in an INI section. ShowTextOverlays resets
 * FLineOffset, and the name and custom text each advance it by their height plus 5, so the next
 * text lies below. EXIF dates come from one shared TExifDateCache, which reads a file again only
 * when its size or times change.
 */
#include "OverlayText.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/ShadowText.h"
#include "QuillVcl/Graph/Text.h"

#include <QFileInfo>

#include <libexif/exif-data.h>

namespace {

const QString kKeyCustomText = QStringLiteral("OverlayText CustomText");
const QString kKeyShowWallName = QStringLiteral("OverlayText ShowWallName");
const QString kKeyUseShadowText = QStringLiteral("OverlayText UseShadowText");
const QString kKeyShowExifDate = QStringLiteral("OverlayText ShowExifDate");
const QString kKeyOverlayPos = QStringLiteral("OverlayText OverlayPos");

// Once the cache holds this many files, a new file empties the whole cache before it is added.
constexpr int kMaxCachedFiles = 256;

QByteArray EntryText(ExifData* Data, ExifIfd Ifd, ExifTag Tag)
{
    // Returns the raw bytes of an ASCII entry. A missing tag, missing data or another format gives
    // an empty array.
    ExifEntry* e = exif_content_get_entry(Data->ifd[Ifd], Tag);
    if (!e || !e->data || e->format != EXIF_FORMAT_ASCII) return {};
    return QByteArray(reinterpret_cast<const char*>(e->data), int(e->size));
}

}  // namespace

TDateTime ParseExifDateTime(const QByteArray& Text)
{
    // "YYYY:MM:DD HH:MM:SS", NUL-terminated in the file.
    const QByteArray t = Text.left(19);
    // Fewer than 19 bytes means no date; a date without its time part gives 0.
    if (t.size() < 19) return 0;
    bool ok[6];
    // Fields are read at fixed offsets; the separators at 4, 7, 10, 13 and 16 are not checked.
    const int y = t.mid(0, 4).toInt(&ok[0]), m = t.mid(5, 2).toInt(&ok[1]), d = t.mid(8, 2).toInt(&ok[2]);
    const int h = t.mid(11, 2).toInt(&ok[3]), n = t.mid(14, 2).toInt(&ok[4]), s = t.mid(17, 2).toInt(&ok[5]);
    for (bool b : ok)
        if (!b) return 0;
    const QDate date(y, m, d);
    const QTime time(h, n, s);
    // QDate and QTime reject impossible values such as month 13 or hour 24, and those give 0.
    if (!date.isValid() || !time.isValid() || y < 1) return 0;
    return EncodeDateTime(y, m, d, h, n, s);
}

TDateTime TExifDateCache::DateOf(const QString& FileName)
{
    const QFileInfo info(FileName);
    // Missing paths and non-files give 0 and are not cached.
    if (!info.isFile()) return 0;
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const qint64 changed = info.metadataChangeTime().toMSecsSinceEpoch();
    const auto it = FEntries.constFind(FileName);
    // A cached date is reused only when the size, modification time and metadata-change time all
    // match.
    if (it != FEntries.cend() && it->Size == size && it->Modified == modified && it->Changed == changed)
        return it->Date;

    // FReads counts real reads, including reads that find no date.
    ++FReads;
    TDateTime date = 0;
    if (ExifData* data = LoadExif(FileName)) {
        date = ParseExifDateTime(EntryText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
        // DateTimeOriginal in the EXIF directory wins; the DateTime tag of IFD0 is the fallback.
        if (date <= 0) date = ParseExifDateTime(EntryText(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME));
        exif_data_unref(data);
    }
    // Files without a date are cached as 0 as well, so they are not read again.
    if (FEntries.size() >= kMaxCachedFiles && !FEntries.contains(FileName)) FEntries.clear();
    FEntries.insert(FileName, TEntry{size, modified, changed, date});
    return date;
}

TExifDateCache& ExifDateCache()
{
    // A function-local static: one cache for the whole program, created on first use.
    static TExifDateCache cache;
    return cache;
}

// ---- record

void ROverlayText::Reset()
{
    OverlayPos = opCenter;
    CustomText.clear();
    ShowWallName = false;
    ShowExifDate = false;
    UseShadowText = true;
}

void ROverlayText::Load(TIniFileEx& Ini)
{
    CustomText = Ini.Read(kKeyCustomText, QString());
    ShowWallName = Ini.Read(kKeyShowWallName, false);
    UseShadowText = Ini.Read(kKeyUseShadowText, true);
    ShowExifDate = Ini.Read(kKeyShowExifDate, false);
    const int pos = Ini.Read(kKeyOverlayPos, 0);
    // A stored position outside opLeft..opRight falls back to opCenter, so loaded settings never
    // reach the throw in CalculateXPos.
    OverlayPos = pos >= opLeft && pos <= opRight ? TOverlayPos(pos) : opCenter;
}

void ROverlayText::Save(TIniFileEx& Ini) const
{
    Ini.Write(kKeyCustomText, CustomText);
    Ini.Write(kKeyShowWallName, ShowWallName);
    Ini.Write(kKeyUseShadowText, UseShadowText);
    Ini.Write(kKeyShowExifDate, ShowExifDate);
    Ini.Write(kKeyOverlayPos, int(OverlayPos));
}

// ---- drawing

void ROverlayText::ShowTextOverlays(TBitmap* BMP, const QString& FileName)
{
    Assert(BMP != nullptr, QStringLiteral("ShowTextOverlays: BMP is NIL"));
    // Each call starts the texts at the top of the bitmap.
    FLineOffset = 0;
    DrawWallName(BMP, ExtractOnlyName(FileName));
    DrawCustomText(BMP);
    // The date is looked up only for JPEG files with ShowExifDate set. Otherwise 0 is passed, and
    // DrawExif draws nothing.
    if (IsJPG(FileName))
        DrawExif(BMP, ShowExifDate ? ExifDateCache().DateOf(FileName) : 0);
}

int ROverlayText::CalculateXPos(TBitmap* BMP, const QString& sText) const
{
    Assert(BMP != nullptr, QStringLiteral("CalculateXPos: BMP is NIL"));
    const int w = BMP->Width();
    const int t = BMP->Canvas().TextWidth(sText);
    switch (OverlayPos) {
    // On a 1000-pixel-wide bitmap with text 200 wide: left gives 80, center 400, right 720.
    case opLeft: return 80;
    case opCenter: return (w - t) / 2;
    case opRight: return w - t - 80;
    }
    // Reached only for a value outside the enumeration.
    throw Exception(QStringLiteral("Unknown overlay position!"));
}

QString ROverlayText::ExifDateToStr(TDateTime DateTime)
{
    const QDate d = QDateTimeFromDateTime(DateTime).date();
    // Year, month and day, zero-padded to 4, 2 and 2 digits and joined by slashes.
    return QString::asprintf("%.4d/%.2d/%.2d", d.year(), d.month(), d.day());
}

void ROverlayText::DrawLine(TBitmap* BMP, const QString& Text, int X)
{
    // Shadow text goes at X and FLineOffset. The box variant is called without X or the offset,
    // and it first switches the bitmap to 24 bits.
    if (UseShadowText)
        DrawShadowText(&BMP->Canvas(), Text, X, FLineOffset, clWhite, clGray, 2);
    else {
        if (BMP->PixelFormat() != pf24bit) BMP->SetPixelFormat(pf24bit);
        DrawTextShadowBox(BMP, Text, true, clGray, 20, 2);
    }
}

void ROverlayText::DrawWallName(TBitmap* BMP, const QString& Text)
{
    Assert(BMP != nullptr, QStringLiteral("DrawWallName: BMP is NIL"));
    if (!ShowWallName) return;
    TFont& f = BMP->Canvas().Font;
    f.Color = clWhite;
    f.Size = 10;
    f.Style = TFontStyles{};
    // The font name is left as the canvas has it; only colour, size and style are set here.
    DrawLine(BMP, Text, CalculateXPos(BMP, Text));
    FLineOffset += BMP->Canvas().TextHeight(Text) + 5;
}

void ROverlayText::DrawCustomText(TBitmap* BMP)
{
    Assert(BMP != nullptr, QStringLiteral("DrawCustomText: BMP is NIL"));
    if (CustomText.isEmpty()) return;
    TFont& f = BMP->Canvas().Font;
    f.Name = QStringLiteral("Arial");
    f.Style = TFontStyles{fsBold};
    f.Size = 12;
    // Placed with CenterTextX, so OverlayPos has no effect on the custom text.
    DrawLine(BMP, CustomText, CenterTextX(BMP, CustomText));
    FLineOffset += BMP->Canvas().TextHeight(CustomText) + 5;
}

void ROverlayText::DrawExif(TBitmap* BMP, TDateTime ExifDate)
{
    Assert(BMP != nullptr, QStringLiteral("DrawExif: BMP is NIL"));
    // A zero or negative date means none was found.
    if (!ShowExifDate || ExifDate <= 0) return;
    TFont& f = BMP->Canvas().Font;
    f.Name = QStringLiteral("Arial");
    f.Size = 16;
    f.Style = TFontStyles{fsBold};
    const QString text = ExifDateToStr(ExifDate);
    // Placed 40 pixels in from the right edge at the current FLineOffset, which this text does not
    // advance.
    DrawLine(BMP, text, BMP->Width() - BMP->Canvas().TextWidth(text) - 40);
}
