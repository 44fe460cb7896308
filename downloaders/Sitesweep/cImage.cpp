/*
 * Handles the picture records of a crawl: status texts, size probes from bytes or a file, the
 * resolution and shape filter, the local file name, the two halves of a download and the record's
 * layout in a project stream. Each TImgTag reads the engine's options and bumps its counters
 * through Parent. PrepareDownload runs before a fetch and sets LocalFile; FinishDownload runs on
 * its answer, after the worker has written and checked the file. SaveToStream and LoadFromStream
 * must keep the same field order.
 */
#include "cImage.h"

#include "BrixTPU.h"
#include "SiteLog.h"
#include "cInternet.h"
#include "cSiteFetch.h"
#include "cSiteStripper.h"
#include "cStreamBuff.h"

#include "Platform/CodePage.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include <QFile>

#include <QBuffer>
#include <QFileInfo>
#include <QTime>

QString ImgStatusText(TImgStatus Status)
{
    switch (Status) {
    case TImgStatus::isUnkown: return QStringLiteral("Uknown status");
    case TImgStatus::isInvalid: return QStringLiteral("Invalid image / invalid file extension");
    case TImgStatus::isResTooSmall: return QStringLiteral("Resolution too small");
    case TImgStatus::isResTooBig: return QStringLiteral("Resolution too big");
    case TImgStatus::isResBaner: return QStringLiteral("Banner format");
    case TImgStatus::isDownFailed: return QStringLiteral("Download failed");
    case TImgStatus::isNotDown: return QStringLiteral("Image to be downloaded");
    case TImgStatus::isDownloaded: return QStringLiteral("Downloaded");
    }
    // Reached only by a value outside the enum, such as one cast from a stored integer; the caller
    // gets an empty text.
    return {};
}

namespace {

// A name with a picture extension (a script address has none) is probed by
// its content: every kind the loader shows, whichever of them the name says.
void ImageSizeFromDevice(QIODevice& dev, const QString& FileName, int& Width, int& Height)
{
    // Only names with a picture extension, or TIF and TIFF, are probed; any other name gives -1 x
    // -1 without reading the device.
    const QString ext = UpperExt(FileName);
    const bool picture = IsImage(FileName) || ext == QLatin1String(".TIF") || ext == QLatin1String(".TIFF");
    if (!picture || !ProbeAnySize(dev, Width, Height)) {
        Width = Height = -1;
        return;
    }
    // A negative dimension counts by its magnitude and each side is capped, so 40000 x -600 comes
    // out as 30000 x 600.
    Width = qMin(qAbs(Width), 30000);
    Height = qMin(qAbs(Height), 30000);
}

}  // namespace

void ImageSizeFromBytes(const QByteArray& Data, const QString& FileName, int& Width, int& Height)
{
    Width = Height = -1;
    // QBuffer needs a non-const array; it is opened read-only, so the copy never detaches from
    // Data.
    QByteArray copy = Data;   // shares the bytes
    QBuffer dev(&copy);
    if (dev.open(QIODevice::ReadOnly))
        ImageSizeFromDevice(dev, FileName, Width, Height);
}

void ImageSizeFromFile(const QString& Path, const QString& FileName, int& Width, int& Height)
{
    Width = Height = -1;
    QFile f(Path);
    if (f.open(QIODevice::ReadOnly))
        ImageSizeFromDevice(f, FileName, Width, Height);
}

// PublicKnown goes back to true, the same value SaveToStream always writes for it.
void TImgTag::Clear()
{
    URL.clear();
    LocalFile.clear();
    Referrer.clear();
    Alt.clear();
    Status = TImgStatus::isUnkown;
    Width = Height = -1;
    FromPublicAnswer = false;
    PublicKnown = true;
}

TShownText TImgTag::AsCSV() const
{
    return TShownText::Address(URL, Details());
}

// Throws on isUnkown or an out-of-range status, so only decided records get a text. A downloaded
// 800x600 picture gives ",  800x600,  ↓"; a size is shown only when Width is positive.
QString TImgTag::Details() const
{
    if (Status == TImgStatus::isUnkown)
        throw Exception(QStringLiteral("Unknown status!"));
    if (int(Status) >= ImgStatusCount)
        throw Exception(QStringLiteral("Unhandled status!"));
    QString s;
    if (Width > 0)
        s += QStringLiteral(",  ") + QString::number(Width) + QLatin1Char('x') + QString::number(Height);
    s += QStringLiteral(",  ") + (Status == TImgStatus::isDownloaded ? QStringLiteral("\u2193") : ImgStatusText(Status));
    return s;
}

// Returns isUnkown both for a picture that passes and for a size of -3, which is not decided.
// MinMp and MaxMp are megapixels: with MinMp 0.5, a 640x480 picture (307200 pixels) is too small.
// A 1000x200 picture that passes the size checks has ratio 5 and counts as a banner.
TImgStatus TImgTag::FilterOf(int Width, int Height, double MinMp, double MaxMp)
{
    if (Width == -3 || Height == -3)
        return TImgStatus::isUnkown;
    if (Width <= 0 || Height <= 0)
        return TImgStatus::isInvalid;
    // The product is taken in 64 bits so that any pair of int sides multiplies without overflow.
    const qint64 area = qint64(Width) * qint64(Height);
    if (MinMp * 1000000.0 > double(area))
        return TImgStatus::isResTooSmall;
    if (MaxMp * 1000000.0 < double(area))
        return TImgStatus::isResTooBig;
    const double ratio = double(Width) / double(Height);
    if (ratio < 0.25 || ratio > 4.0)
        return TImgStatus::isResBaner;
    return TImgStatus::isUnkown;
}

// Sets Status and logs only when the picture is filtered out, and returns true then; a passing
// picture keeps its Status, and the call returns false.
bool TImgTag::FilterlImage()
{
    ISiteLog* log = Parent->Log();
    Assert(log != nullptr, QStringLiteral("FilterlImage: no log"));
    const TImgStatus filtered = FilterOf(Width, Height, Parent->MinResolution, Parent->MaxResolution);
    const QString size = QString::number(Width) + QLatin1Char('x') + QString::number(Height);
    switch (filtered) {
    case TImgStatus::isInvalid:
        log->AddWarn(QStringLiteral("Cannot determine image resolution for: ") + URL);
        break;
    case TImgStatus::isResTooSmall:
        log->AddHint(QStringLiteral("Too small (") + size + QStringLiteral(") : ") + URL);
        break;
    case TImgStatus::isResTooBig:
        log->AddHint(QStringLiteral("Too big (") + size + QStringLiteral(") : ") + URL);
        break;
    case TImgStatus::isResBaner:
        log->AddVerb(QStringLiteral("Baner ignored: ") + URL + QStringLiteral("     ") + size);
        break;
    default:
        return false;
    }
    Status = filtered;
    return true;
}

// An empty output folder gives an empty name, which PrepareDownload counts as a failure.
QString TImgTag::LocalFileName() const
{
    const TSiteStripper& e = *Parent;
    ISiteLog* log = e.Log();
    const QString output = e.OutputFolder();
    if (output.isEmpty())
        return {};
    // Named after the path alone: no query, fragment or segment's
    // parameters (";jsessionid=...").
    const QString local = Brix::UrlToLocalPath(URL);
    const QStringList parts = local.split(QLatin1Char('/'));
    QString name = Brix::UrlNameFile(URL);
    if (!name.isEmpty()) {
        // One rule for local names: escapes decoded once, then one safe
        // segment. The folders in local are local names already.
        const QString safe = Brix::LocalName(name);
        if (log && safe != Brix::DecodeNameEscapes(name))
            log->AddWarn(QStringLiteral("Invalid filename automatically fixed: ") + name);
        name = safe;
    }
    // Without subfolders, the two folders above the file go into its name: if local is
    // "host/gal/x/pic.jpg", the name becomes "gal x - pic.jpg". A one-part path still gets the " -
    // " prefix.
    if (!name.isEmpty() && !e.SaveInSubFolder) {
        const QString parent = parts.size() > 1 ? parts[parts.size() - 2] : QString();
        const QString grand = parts.size() > 2 ? parts[parts.size() - 3] : QString();
        name = parent + QStringLiteral(" - ") + name;
        if (!grand.isEmpty())
            name = grand + QLatin1Char(' ') + name;
    }
    // Time and counter go before the last dot, so "pic.jpg" becomes "pic 0007.jpg" when TotalDown
    // is 6; the counter is TotalDown + 1 and uses four digits, as Brix::LeadingZeros makes it.
    if (!name.isEmpty() && (e.AddTimeToFile || e.AddCountFile)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        QString stem = dot < 0 ? name : name.left(dot);
        const QString ext = dot < 0 ? QString() : name.mid(dot);
        if (e.AddTimeToFile)
            stem += QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("hh.mm.ss"));
        if (e.AddCountFile)
            stem += QLatin1Char(' ') + Brix::LeadingZeros(QString::number(e.TotalDown + 1), 4);
        name = stem + ext;
    }
    if (!name.isEmpty())
        name = Brix::SafePathSegment(name);   // the joined name fits NAME_MAX
    QString folder = output;
    if (!name.isEmpty()) {
        // The subfolder is local up to and including its last slash, added under output.
        if (e.SaveInSubFolder)
            folder = output + local.left(local.lastIndexOf(QLatin1Char('/')) + 1);
    } else {
        // With no usable name, the picture still gets a file: ten random characters plus ".jpg" in
        // "down noname/".
        if (log)
            log->AddError(QStringLiteral("Cannot compute filename for ") + ShownUrl(URL));
        folder = output + QStringLiteral("down noname/");
        name = Brix::RandomString(10, 10) + QStringLiteral(".jpg");
    }
    return Brix::PathInside(output, folder, name);
}

// Returns false in three cases. A bad address or an empty file name is counted as failed; an
// existing file that is to be skipped keeps its Status and is counted nowhere.
bool TImgTag::PrepareDownload()
{
    TSiteStripper& e = *Parent;
    ISiteLog* log = e.Log();
    // A record the crawl cannot fetch fails alone; the crawl goes on.
    if (!StorableUrl(URL)) {
        log->AddError(QStringLiteral("The URL must start with 'http': ") + URL);
        Status = TImgStatus::isDownFailed;
        ++e.FailedDown;
        return false;
    }
    LocalFile = LocalFileName();
    if (LocalFile.isEmpty()) {
        log->AddError(QStringLiteral("Cannot compute filename for ") + URL);
        Status = TImgStatus::isDownFailed;
        ++e.FailedDown;
        return false;
    }
    if (e.SkipExistent && QFileInfo::exists(LocalFile)) {
        log->AddInfo(QStringLiteral("File already exists on disk: ") + URL);
        return false;
    }
    return true;
}

// The checks run in a fixed order. A write error comes first, then a failed answer, then the
// resolution filter, and only then the content check and commit. A filtered picture is counted as
// filtered and never committed.
bool TImgTag::FinishDownload(const Brix::RFetchResult& Answer, TPictureFile& File, int aWidth, int aHeight,
                            const QString& Speed)
{
    TSiteStripper& e = *Parent;
    ISiteLog* log = e.Log();
    const auto failed = [&] {
        // Not on the disk: failed, so that it is retried and not listed as saved.
        Status = TImgStatus::isDownFailed;
        ++e.FailedDown;
        return false;
    };
    if (File.WriteFailed()) {
        log->AddError(QStringLiteral("Cannot write ") + LocalFile + QStringLiteral(": ") + File.Why());
        return failed();
    }
    if (!Answer.Ok) {
        log->AddWarn(QStringLiteral("Download failed: ") + URL + QStringLiteral(" - ")
                     + (File.TooLarge() ? File.Why() : Answer.Error));
        return failed();
    }
    // Status is set to downloaded before the filter, so a picture that passes keeps it and a
    // filtered one is overwritten.
    Status = TImgStatus::isDownloaded;
    Width = aWidth;
    Height = aHeight;
    if (FilterlImage()) {
        ++e.FilteredImages;
        return false;
    }
    // The check decodes and the keeping syncs: both ran on the worker, never
    // here (Commit only gives the worker's answer).
    if (!File.Checked() || !File.Commit()) {
        // A commit that failed to write counts as a failed download and is retried; any other
        // failed check marks the picture invalid and counts it as filtered.
        if (File.WriteFailed()) {
            log->AddError(QStringLiteral("Cannot write ") + LocalFile + QStringLiteral(": ") + File.Why());
            return failed();
        }
        log->AddWarn(QStringLiteral("Not a picture (") + (File.Why().isEmpty() ? QStringLiteral("not checked") : File.Why())
                     + QStringLiteral("): ") + URL);
        Status = TImgStatus::isInvalid;
        ++e.FilteredImages;
        return false;
    }
    // TotalDown grows before OnDownloadImg, so the handler already sees the new count.
    ++e.TotalDown;
    if (e.OnDownloadImg)
        e.OnDownloadImg(*this, Speed);
    return true;
}

bool TImgTag::StorableUrl(const QString& URL)
{
    // Only http addresses with no "/../" segment are accepted, both for downloads and for records
    // read from a project.
    return Brix::IsHttp(URL) && !URL.contains(QLatin1String("/../"));
}

bool TImgTag::Storable() const
{
    // A record needs a decided status below ImgStatusCount as well as a storable address.
    return Status > TImgStatus::isUnkown && int(Status) < ImgStatusCount && StorableUrl(URL);
}

void TImgTag::SaveToStream(TWriteCachedStream& Stream, const TAddressText& Address) const
{
    // Each field here matches a read in LoadFromStream in the same order. Alt is written as ANSI
    // and the rest as Unicode, and URL and Referrer both pass through AddressText.
    Stream.WriteInteger(int32_t(Status));
    Stream.WriteStringU(AddressText(Address, URL));
    Stream.WriteStringA(ToAnsi(Alt));
    Stream.WriteStringU(LocalFile);
    Stream.WriteStringU(AddressText(Address, Referrer));
    Stream.WriteInteger(Width);
    Stream.WriteInteger(Height);
    Stream.WriteBoolean(FromPublicAnswer);
    Stream.WriteBoolean(true);   // the flag before is stored (older projects hold padding there)
    Stream.WritePadding(30);
}

void TImgTag::LoadFromStream(TReadCachedStream& Stream, const TAddressText& Address)
{
    // On a bad status nothing has been set yet. On a bad address, Status has already been replaced
    // before EReadError is thrown.
    const int32_t status = Stream.ReadInteger();
    // isUnkown only appears in damaged files; values beyond the last status too.
    if (status <= int32_t(TImgStatus::isUnkown) || status >= ImgStatusCount)
        throw EReadError(QStringLiteral("Invalid image status %1").arg(status));
    Status = TImgStatus(status);
    URL = AddressText(Address, Stream.ReadStringU());
    if (!StorableUrl(URL))
        throw EReadError(QStringLiteral("Invalid image address in the project"));
    Alt = FromAnsi(Stream.ReadStringA());
    LocalFile = Stream.ReadStringU();
    Referrer = AddressText(Address, Stream.ReadStringU());
    Width = Stream.ReadInteger();
    Height = Stream.ReadInteger();
    FromPublicAnswer = Stream.ReadBoolean();
    PublicKnown = Stream.ReadBoolean();
    Stream.ReadPadding(30);
}
