#include "QuillVcl/Graph/Loader.h"
#include "QuillCore/ShownText.h"
#include "QuillVcl/Graph/Loader/Decodes.h"

#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/FastJpegDecHelper.h"
#include "Platform/Bitmap.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Resample.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/LogOnce.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/FX/Rotate.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "QuillVcl/Graph/Loader/WB1.h"
#include "QuillVcl/Graph/RainShelter.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/Jpeg2000.h"
#include "Vcl/Imaging/QtReader.h"
#include "Vcl/Imaging/Wic.h"

#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <libexif/exif-data.h>
#include <webp/decode.h>
#include <utility>

namespace {

void LogFault(const std::exception& E, const QString& FileName)
{
    if (!AppData) return;
    const auto* ex = dynamic_cast<const Exception*>(&E);
    const QString msg = ex ? ex->Message() : QString::fromLocal8Bit(E.what());
    LogFaultOnce(FileName, ExceptionClassName(E) + QStringLiteral(": ") + msg + QStringLiteral(" - ") + FileName);
}

// A picture the loader does not decode, and why.
void LogRefusal(const QString& Why, const QString& FileName)
{
    if (AppData) LogFaultOnce(FileName, Why + QStringLiteral(" - ") + FileName);
}

// A missing file is reported (a box only on the main thread) and gives nil:
// files vanish between listing and loading, and loading runs on workers too.
bool FileThere(const QString& FileName)
{
    QString msg;
    if (FileName.isEmpty())
        msg = QStringLiteral("No file specified!");
    else if (!QFileInfo(FileName).isFile())
        msg = QStringLiteral("File does not exist!") + QStringLiteral("\r\n") + FileName;
    else
        return true;
    if (AppData) AppData->LogError(msg);
    if (IsMainThread()) ShowMessageBox(TShownText(msg).Text(), ApplicationTitle() + QStringLiteral(" - Error"), MB_OK | MB_ICONERROR);
    return false;
}

// The common decoder pattern: load, check the size, copy into a new bitmap.
TBitmap* Decode(TGraphic& Dec, const QString& FileName, bool AnyPositiveSize = false)
{
    if (!FileThere(FileName)) return nullptr;
    try {
        Dec.LoadFromFile(FileName);
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        return nullptr;
    }
    const bool sizeOk = AnyPositiveSize ? Dec.Width() > 0 && Dec.Height() > 0 : PictureSideOk(Dec.Width(), Dec.Height());
    if (!sizeOk) {
        LogRefusal(PictureSideRefusal(Dec.Width(), Dec.Height()), FileName);
        return nullptr;
    }
    if (Dec.Empty()) return nullptr;
    TBitmap* bmp = nullptr;
    try {
        bmp = new TBitmap();
        Dec.AssignTo(bmp);
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        delete bmp;
        return nullptr;
    }
    return bmp;
}

// True when the JPEG's frame header, met before the first scan, is of a kind
// the fast decoder refuses (progressive, lossless, arithmetic, hierarchical):
// the file then goes to the general decoder without being read twice. Reads
// the marker headers only; false whenever it cannot tell. W and H get the
// frame header's size (0 when there is none).
bool FastDecoderRefuses(const QString& FileName, int& W, int& H)
{
    W = H = 0;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const int m = JpegFrameHeader(f, W, H);
    return m != 0 && m != 0xC0 && m != 0xC1;
}

// The EXIF orientation tag of the file (0 when there is none).
int FileExifOrientation(const QString& FileName)
{
    TExifData* exif = LoadExif(FileName);
    if (!exif) return 0;
    int orientation = 0;
    if (ExifEntry* e = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION))
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return orientation;
}

// The part of a stored W x H picture that orientation O turns into Shown
// (as RotateExif turns it).
QRect StoredPart(const QRect& Shown, int W, int H, int O)
{
    const auto map = [&](int u, int v) {
        switch (O) {
        case 2: return QPoint(W - 1 - u, v);
        case 3: return QPoint(W - 1 - u, H - 1 - v);
        case 4: return QPoint(u, H - 1 - v);
        case 5: return QPoint(v, u);
        case 6: return QPoint(v, H - 1 - u);
        case 7: return QPoint(W - 1 - v, H - 1 - u);
        case 8: return QPoint(W - 1 - v, u);
        default: return QPoint(u, v);
        }
    };
    const QPoint a = map(Shown.left(), Shown.top()), b = map(Shown.right(), Shown.bottom());
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void ApplyExif(TBitmap* BMP, const QString& FileName)
{
    TExifData* exif = LoadExif(FileName);
    if (!exif) return;
    struct Unref {
        TExifData* e;
        ~Unref() { exif_data_unref(e); }
    } unref{exif};
    RotateExif(BMP, exif);
}

// The fast decoder's picture of FileName (Part of it; a null rectangle: the
// whole), or nil for the files it leaves to libjpeg and its faults (logged).
// Refused is set when the decode budget had no room: no other decoder is
// then to try.
TBitmap* LoadJpegFastPart(const QString& FileName, bool& Refused, const QRect& Part = QRect())
{
    Refused = false;
    int w = 0, h = 0;
    if (FastDecoderRefuses(FileName, w, h)) return nullptr;
    // The decoder's pixel rows, padded to whole blocks, become the bitmap;
    // the file is read beside them up to its end-of-image marker.
    const QRect area = Part.isNull() ? QRect(0, 0, w, h) : Part;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const int64_t need = int64_t(area.width() + 16) * (area.height() + 16) * 4 + PictureBytes(file);
    file.close();
    // More than the whole budget: the general decoder checks the data
    // before it refuses the picture.
    if (need > DecodeBudgetBytes()) return nullptr;
    TDecodeReservation held;
    QString why;
    const bool window = IsMainThread();
    if (!held.Reserve(need, why, window ? 0 : kDecodeBudgetWaitMs)) {
        // Started on the window thread all the same, as TGraphic::ReserveDecode
        // counts a refused one (the decoder counts those it runs).
        if (window) CountWindowThreadDecode();
        LogFault(EOutOfMemory(why), FileName);
        Refused = true;
        return nullptr;
    }
    try {
        QString error;
        QImage fast = LoadJpegFast(FileName, Part, error);
        if (!fast.isNull()) return new TBitmap(fast);
    } catch (const std::exception& e) {
        LogFault(e, FileName);
    }
    return nullptr;
}

// BMP turned by Orient; nil (BMP freed, the fault logged) when that raises.
template <class F> TBitmap* Oriented(TBitmap* BMP, const QString& FileName, F&& Orient)
{
    try {
        Orient(BMP);
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        delete BMP;
        return nullptr;
    }
    return BMP;
}

}  // namespace

QString DetectGraphSignature(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) return QString();
    uint8_t b[12];
    qint64 n = 0;
    try {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") + f.errorString());
        n = f.read(reinterpret_cast<char*>(b), sizeof(b));
        if (n < 0)
            throw EReadError(QStringLiteral("Cannot read file \"") + FileName + QStringLiteral("\". ") + f.errorString());
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        throw;
    }
    if (n < 4) {
        if (IsWB1(FileName)) return QStringLiteral(".wb1");
        if (IsRainDrop(FileName)) return QStringLiteral(".RainDrop");
        return QString();
    }
    if (b[0] == 'B' && b[1] == 'M') return QStringLiteral(".bmp");
    if (std::memcmp(b, "\x89PNG", 4) == 0) return QStringLiteral(".png");
    if (std::memcmp(b, "GIF8", 4) == 0) return QStringLiteral(".gif");
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return QStringLiteral(".jpg");
    if (std::memcmp(b, "%PDF", 4) == 0) return QStringLiteral(".pdf");
    if (std::memcmp(b, "II\x2A\0", 4) == 0 || std::memcmp(b, "MM\0\x2A", 4) == 0) return QStringLiteral(".tif");
    if (std::memcmp(b, "\xFF\x4F\xFF\x51", 4) == 0) return QStringLiteral(".jp2");
    if (n >= 8 && std::memcmp(b, "\0\0\0\x0CjP  ", 8) == 0) return QStringLiteral(".jp2");
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return QStringLiteral(".webp");
    if (IsJpeg2000(FileName)) return QStringLiteral(".jp2");
    if (IsWB1(FileName)) return QStringLiteral(".wb1");
    if (IsRainDrop(FileName)) return QStringLiteral(".RainDrop");
    return QString();
}

TBitmap* LoadGraph(const QString& FileName, bool ExifRotate, bool UseWic, TJPEGScale Scale)
{
    return LoadGraph(FileName, ExifRotate, UseWic, Scale, QSize());
}

namespace {

// The kind the signature of a file that is there gives; nothing when it is
// missing or cannot be read (both logged).
std::optional<QString> SignatureOf(const QString& FileName)
{
    if (!FileThere(FileName)) return std::nullopt;
    try {
        return DetectGraphSignature(FileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

TBitmap* LoadGraph(const QString& FileName, bool ExifRotate, bool UseWic, TJPEGScale Scale, QSize FitTo)
{
    if (Scale == jsFullSize && FitTo.isEmpty()) return LoadGraph(FileName, ExifRotate, UseWic);
    const std::optional<QString> found = SignatureOf(FileName);
    if (!found) return nullptr;
    const QString& kind = *found;
    // A reduced decode the budget refused is not tried again whole: that
    // would need more, after waiting as long.
    const int64_t refusals = DecodeRefusalsOnThisThread();
    const auto whole = [&]() -> TBitmap* {
        return DecodeRefusalsOnThisThread() != refusals ? nullptr : LoadGraph(FileName, ExifRotate, UseWic);
    };
    if (kind == QLatin1String(".webp")) {
        TWebPImage dec;
        dec.Reduction = int(Scale);
        dec.FitTo = FitTo;
        TBitmap* bmp = Decode(dec, FileName);
        return bmp ? bmp : whole();
    }
    if (kind == QLatin1String(".png") && Scale != jsFullSize) {
        // Reduced as its rows are read; a file the reduced decode refuses
        // is refused whole as well.
        TPNGObject dec;
        dec.Reduction = int(Scale);
        return Decode(dec, FileName);
    }
    if (kind == QLatin1String(".jp2") && Scale != jsFullSize) {
        // Only the lower resolution levels are decoded.
        TJpeg2000Image dec;
        dec.Reduction = int(Scale);
        TBitmap* bmp = Decode(dec, FileName);
        return bmp ? bmp : whole();
    }
    if (kind != QLatin1String(".jpg") || Scale == jsFullSize) return LoadGraph(FileName, ExifRotate, UseWic);
    TBitmap* bmp = LoadJpeg(FileName, Scale);
    if (!bmp) return whole();
    return ExifRotate ? Oriented(bmp, FileName, [&](TBitmap* B) { ApplyExif(B, FileName); }) : bmp;
}

namespace {

// Part (in the picture's coordinates as shown) of the whole picture, cut to
// the picture: the same pixels as the whole picture's; a JPEG, a PNG, a
// JPEG 2000 and a still WebP decode only that part (and reserve only what
// it needs from the decode budget), other formats whole. Full gets the picture's own size.
TBitmap* LoadPart(const QString& FileName, bool ExifRotate, bool UseWic, std::function<QRect(QSize)> PartOf, QSize& Full)
{
    const std::optional<QString> found = SignatureOf(FileName);
    if (!found) return nullptr;
    const QString& kind = *found;
    const auto whole = [&]() -> TBitmap* {
        try {
            TBitmap* bmp = LoadGraph(FileName, ExifRotate, UseWic);
            if (!bmp) return nullptr;
            Full = QSize(bmp->Width(), bmp->Height());
            const QRect part = PartOf(Full).intersected(QRect(QPoint(0, 0), Full));
            if (part.isEmpty()) {
                delete bmp;
                return nullptr;
            }
            if (part.size() == Full) return bmp;
            const QImage cut = bmp->Image().copy(part);
            delete bmp;
            return cut.isNull() ? nullptr : new TBitmap(cut);
        } catch (const std::exception& e) {
            LogFault(e, FileName);
            return nullptr;
        }
    };
    if (kind == QLatin1String(".png")) {
        // Its rows are read one at a time and only the part's columns kept.
        int w = 0, h = 0;
        if (!ReducibleShownSize(FileName, ExifRotate, w, h)) return whole();
        Full = QSize(w, h);
        const QRect part = PartOf(Full).intersected(QRect(0, 0, w, h));
        if (part.isEmpty()) return nullptr;
        if (part.size() == Full) return LoadGraph(FileName, ExifRotate, UseWic);
        TPNGObject dec;
        dec.Part = part;
        return Decode(dec, FileName);
    }
    if (kind == QLatin1String(".jp2") || kind == QLatin1String(".webp")) {
        // Only the code blocks (JPEG 2000) or the rows and columns (a still
        // WebP) over the part are decoded; an animated WebP whole.
        int w = 0, h = 0;
        if (!ReducibleShownSize(FileName, ExifRotate, w, h)) return whole();
        Full = QSize(w, h);
        const QRect part = PartOf(Full).intersected(QRect(0, 0, w, h));
        if (part.isEmpty()) return nullptr;
        if (part.size() == Full) return LoadGraph(FileName, ExifRotate, UseWic);
        if (kind == QLatin1String(".webp")) {
            TWebPImage dec;
            dec.Part = part;
            return Decode(dec, FileName);
        }
        TJpeg2000Image dec;
        dec.Part = part;
        return Decode(dec, FileName);
    }
    if (kind != QLatin1String(".jpg")) return whole();
    int w = 0, h = 0;
    {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly)) return whole();
        if (JpegFrameHeader(f, w, h) == 0 || w <= 0 || h <= 0) return whole();
    }
    const int orientation = ExifRotate ? FileExifOrientation(FileName) : 0;
    const bool quarter = orientation >= 5 && orientation <= 8;
    Full = quarter ? QSize(h, w) : QSize(w, h);
    const QRect shown = PartOf(Full).intersected(QRect(QPoint(0, 0), Full));
    if (shown.isEmpty()) return nullptr;
    if (shown.size() == Full) return LoadGraph(FileName, ExifRotate, UseWic);
    const QRect part = StoredPart(shown, w, h, orientation);
    // The decoder LoadGraph takes for the file decodes the part: the fast
    // one, and libjpeg for the files the fast one leaves to it.
    bool refused = false;
    TBitmap* bmp = LoadJpegFastPart(FileName, refused, part);
    if (refused) return nullptr;
    if (!bmp) {
        TJPEGImage dec;
        dec.Part = part;
        bmp = Decode(dec, FileName);
    }
    if (!bmp) return nullptr;
    return ExifRotate ? Oriented(bmp, FileName, [&](TBitmap* B) { RotateExif(B, orientation); }) : bmp;
}

// The centre a Cover-sized window shows of a Full picture unscaled and
// centred: at most Cover in each direction, from (side - Cover side) div 2 on.
QRect CentrePart(QSize Full, QSize Cover)
{
    const int cw = std::min(Full.width(), Cover.width()), ch = std::min(Full.height(), Cover.height());
    return QRect((Full.width() - cw) / 2, (Full.height() - ch) / 2, cw, ch);
}

}  // namespace

bool ReducibleShownSize(const QString& FileName, bool ExifRotate, int& Width, int& Height)
{
    Width = Height = -1;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.peek(12);
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        // The size is in the first chunks; an extended header comes first.
        const QByteArray start = f.read(64 * 1024);
        WebPBitstreamFeatures wf;
        if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(start.constData()), size_t(start.size()), &wf) != VP8_STATUS_OK
            || wf.has_animation || wf.width <= 0 || wf.height <= 0)
            return false;
        Width = wf.width;
        Height = wf.height;
        return true;
    }
    if (head.size() == 12 && head.startsWith("\x89PNG\r\n\x1a\n")) {
        const QByteArray ihdr = f.peek(24);
        if (ihdr.size() < 24 || ihdr.mid(12, 4) != "IHDR") return false;
        const auto be32 = [&](int At) {
            const auto* p = reinterpret_cast<const uint8_t*>(ihdr.constData()) + At;
            return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        };
        if (!PictureSideOk(be32(16), be32(20))) return false;
        Width = int(be32(16));
        Height = int(be32(20));
        return true;
    }
    if (head.startsWith("\xFF\x4F\xFF\x51") || head.startsWith(QByteArray("\0\0\0\x0CjP  ", 8)))
        return ProbeJpeg2000Size(f, Width, Height);
    if (JpegFrameHeader(f, Width, Height) == 0 || Width <= 0 || Height <= 0) return false;
    if (!ExifRotate) return true;
    f.close();
    const int orientation = FileExifOrientation(FileName);
    // Orientations 5 to 8 turn the picture a quarter.
    if (orientation >= 5 && orientation <= 8) std::swap(Width, Height);
    return true;
}

bool PictureShownSize(const QString& FileName, bool ExifRotate, int& Width, int& Height)
{
    Width = Height = -1;
    bool jpeg = false;
    {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly) || !ProbeAnySize(f, Width, Height)) return false;
        jpeg = f.seek(0) && f.peek(2).startsWith("\xFF\xD8");
    }
    if (!jpeg || !ExifRotate) return true;
    // Orientations 5 to 8 turn the picture a quarter.
    const int orientation = FileExifOrientation(FileName);
    if (orientation >= 5 && orientation <= 8) std::swap(Width, Height);
    return true;
}

TJPEGScale CoverScale(int StoredWidth, int StoredHeight, int NeedW, int NeedH)
{
    for (TJPEGScale s : {jsEighth, jsQuarter, jsHalf}) {
        const int d = 1 << int(s);
        if ((StoredWidth + d - 1) / d >= NeedW && (StoredHeight + d - 1) / d >= NeedH) return s;
    }
    return jsFullSize;
}

TBitmap* LoadGraph(const QString& FileName, bool ExifRotate, bool UseWic)
{
    const std::optional<QString> found = SignatureOf(FileName);
    if (!found) return nullptr;
    const QString& kind = *found;

    if (kind == QLatin1String(".bmp")) return LoadBmp(FileName);
    if (kind == QLatin1String(".png")) return UseWic ? LoadGraphWic(FileName) : LoadPng(FileName);
    if (kind == QLatin1String(".gif")) return UseWic ? LoadGraphWic(FileName) : LoadGif(FileName);
    if (kind == QLatin1String(".jp2")) return LoadJpeg2000(FileName);
    if (kind == QLatin1String(".wb1")) return LoadWb1(FileName);
    if (kind == QLatin1String(".RainDrop")) {
        // A damaged document raises; the loader's callers get nil.
        try {
            return TRainShelter::LoadBitmap(FileName);
        } catch (const std::exception& e) {
            LogFault(e, FileName);
            return nullptr;
        }
    }
    if (kind != QLatin1String(".jpg")) return LoadGraphWic(FileName);

    bool refused = false;
    TBitmap* bmp = LoadJpegFastPart(FileName, refused);
    if (refused) return nullptr;
    if (!bmp) bmp = UseWic ? LoadGraphWic(FileName) : LoadJpeg(FileName, jsFullSize);
    if (bmp && ExifRotate) return Oriented(bmp, FileName, [&](TBitmap* B) { ApplyExif(B, FileName); });
    return bmp;
}

namespace {

// How much taller than wide a thumbnail may be: a thinner picture is fitted
// into Width x kThumbnailTallest * Width, never wider than that leaves it.
constexpr int kThumbnailTallest = 4;

// The size of the thumbnail Width wide of a ShownW x ShownH picture: its
// proportions kept (the height rounded), within the box above.
QSize ThumbnailSize(int64_t ShownW, int64_t ShownH, int Width)
{
    const int64_t tallest = int64_t(Width) * kThumbnailTallest;
    const int64_t h = (int64_t(Width) * ShownH * 2 + ShownW) / (ShownW * 2);
    if (h <= tallest) return QSize(Width, int(std::max<int64_t>(1, h)));
    const int64_t w = (tallest * ShownW * 2 + ShownH) / (ShownH * 2);
    return QSize(int(std::clamp<int64_t>(w, 1, Width)), int(tallest));
}

}  // namespace

namespace {

// The size a Full picture scaled to cover Box takes, proportions kept
// (each side at least 1, at most INT_MAX).
QSize FillCover(QSize Full, QSize Box)
{
    const int64_t fw = Full.width(), fh = Full.height(), bw = Box.width(), bh = Box.height();
    const auto side = [](int64_t V) { return int(std::clamp<int64_t>(V, 1, INT_MAX)); };
    // Wider than the box's proportions: the height decides.
    if (fw * bh > bw * fh) return QSize(side((fw * bh * 2 + fh) / (fh * 2)), side(bh));
    return QSize(side(bw), side((fh * bw * 2 + fw) / (fw * 2)));
}

}  // namespace

QSize RequestedSize(const TPictureRequest& Request, QSize Full)
{
    if (Full.isEmpty()) return QSize();
    const auto atLeastOne = [](QSize S) { return S.expandedTo(QSize(1, 1)); };
    switch (Request.Kind) {
    case TPictureRequest::prFit:
        if (Request.Size.isEmpty() || (Full.width() <= Request.Size.width() && Full.height() <= Request.Size.height()))
            return Full;
        return FitProportSize(Full.width(), Full.height(), Request.Size.width(), Request.Size.height());
    case TPictureRequest::prFill:
        // What covers the box is cut to it.
        return Request.Size.isEmpty() ? Full : FillCover(Full, Request.Size).boundedTo(Request.Size);
    case TPictureRequest::prStretch:
        return Request.Size.isEmpty() ? Full : Request.Size;
    case TPictureRequest::prZoom: {
        if (!(Request.Zoom > 0)) return Full;
        const auto side = [&](int V) { return int(std::clamp<double>(std::ceil(V * Request.Zoom), 1, INT_MAX)); };
        return QSize(side(Full.width()), side(Full.height()));
    }
    case TPictureRequest::prThumbnail: {
        if (Request.Size.width() <= 0) return Full;
        if (Request.Size.height() > 0) return atLeastOne(Full.scaled(Request.Size, Qt::KeepAspectRatio));
        return ThumbnailSize(Full.width(), Full.height(), Request.Size.width());
    }
    case TPictureRequest::prRegion:
        if (!Request.Size.isEmpty()) return Request.Region.intersected(QRect(QPoint(0, 0), Request.Size)).size();
        break;
    case TPictureRequest::prWhole:
    case TPictureRequest::prCheck:
    case TPictureRequest::prCentre:
        break;
    }
    return Full;
}

namespace {

// A part of the picture stretched: the window it makes (empty when it is
// outside the stretched picture).
QRect ScaledWindow(const TPictureRequest& Request)
{
    return Request.Region.intersected(QRect(QPoint(0, 0), Request.Size));
}

bool IsScaledPart(const TPictureRequest& Request)
{
    return Request.Kind == TPictureRequest::prRegion && !Request.Size.isEmpty();
}

// The reduction a part of a Full picture stretched is made from: the
// reduced whole picture where it covers the stretch and holds fewer pixels
// than the part the window reads at full size, else 0 (that part decoded).
int ScaledPartReduction(const TPictureRequest& Request, QSize Full)
{
    const QRect window = ScaledWindow(Request);
    if (Full.isEmpty() || window.isEmpty()) return 0;
    const int d = int(CoverScale(Full.width(), Full.height(), Request.Size.width(), Request.Size.height()));
    if (d == 0) return 0;
    const QRect reads = Resample::WindowReads(Full, Request.Size, window);
    const int64_t reduced = int64_t((Full.width() + (1 << d) - 1) >> d) * ((Full.height() + (1 << d) - 1) >> d);
    return reduced < int64_t(reads.width()) * reads.height() ? d : 0;
}

}  // namespace

int RequestReduction(const TPictureRequest& Request, QSize Full)
{
    if (Request.Kind == TPictureRequest::prCheck) return int(jsEighth);
    if (IsScaledPart(Request)) return ScaledPartReduction(Request, Full);
    if (Full.isEmpty() || Request.Kind == TPictureRequest::prWhole || Request.Kind == TPictureRequest::prCentre
        || Request.Kind == TPictureRequest::prRegion)
        return 0;
    if (Request.Kind == TPictureRequest::prThumbnail && Request.Size.width() > 0)
        return int(ThumbnailScale(Full.width(), Full.height(), Request.Size.width(),
                                  Request.Size.height() > 0 ? Request.Size.height() : -1));
    const QSize need = Request.Kind == TPictureRequest::prFill && !Request.Size.isEmpty()
                           ? FillCover(Full, Request.Size)
                           : RequestedSize(Request, Full);
    return int(CoverScale(Full.width(), Full.height(), need.width(), need.height()));
}

QSize RequestFitTo(const TPictureRequest& Request, QSize Full)
{
    if (Request.Kind != TPictureRequest::prStretch || Full.isEmpty() || Request.Size.isEmpty()) return QSize();
    const int d = 1 << RequestReduction(Request, Full);
    const QSize reduced((Full.width() + d - 1) / d, (Full.height() + d - 1) / d);
    if (Request.Size.width() > reduced.width() || Request.Size.height() > reduced.height() || Request.Size == reduced)
        return QSize();
    return Request.Size;
}

void StretchToRequest(TPicture& Picture, const TPictureRequest& Request)
{
    // A part, stretched or not, comes out as drawn.
    if (!Picture.Bitmap || Picture.Bitmap->Empty() || Request.Kind == TPictureRequest::prWhole
        || Request.Kind == TPictureRequest::prCentre || Request.Kind == TPictureRequest::prRegion
        || Request.Kind == TPictureRequest::prCheck)
        return;
    const QSize to = RequestedSize(Request, Picture.Full);
    if (to.isEmpty() || (Picture.Bitmap->Width() == to.width() && Picture.Bitmap->Height() == to.height())) return;
    if (Request.Kind == TPictureRequest::prFill) {
        // Only the centre of the cover is made.
        const QSize cover = FillCover(Picture.Full, Request.Size);
        const QRect window((cover.width() - to.width()) / 2, (cover.height() - to.height()) / 2, to.width(), to.height());
        const QImage& bmp = Picture.Bitmap->Image();
        Picture.Bitmap->Assign(Resample::ResampleWindow(bmp, QPoint(0, 0), bmp.size(), cover, window));
        return;
    }
    Stretch(Picture.Bitmap.get(), to.width(), to.height());
}

namespace {

// The signature of a file that is there, without a report (the decode that
// follows reports what it meets); empty when it cannot be read.
QString QuietSignature(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) return QString();
    try {
        return DetectGraphSignature(FileName);
    } catch (const std::exception&) {
        return QString();
    }
}

// A JPEG's thumbnail: the general JPEG decoder's picture at Scale (it
// decodes at any reduction, the fast one whole only), turned by the file's
// EXIF orientation when ExifRotate. Nil when it fails (logged): no other
// decoder tries.
TBitmap* LoadJpegThumbnail(const QString& FileName, TJPEGScale Scale, bool ExifRotate)
{
    TJPEGImage dec;
    dec.Scale = Scale;
    TBitmap* bmp = Decode(dec, FileName);
    if (!bmp || !ExifRotate) return bmp;
    const int orientation = FileExifOrientation(FileName);
    return Oriented(bmp, FileName, [&](TBitmap* B) { RotateExif(B, orientation); });
}

// The window of a part stretched, made from Part, the pixels of a Whole
// picture from At on; nil when the window is outside the stretched picture
// or it cannot be made (logged).
std::unique_ptr<TBitmap> ScaledPartOf(const QString& FileName, std::unique_ptr<TBitmap> Part, QPoint At, QSize Whole,
                                      const TPictureRequest& Request)
{
    const QRect window = ScaledWindow(Request);
    if (window.isEmpty()) return nullptr;
    // A part cut from a picture that changed after its size was read does
    // not hold what the window reads.
    if (!QRect(At, Part->Image().size()).contains(Resample::WindowReads(Whole, Request.Size, window))) return nullptr;
    try {
        return std::make_unique<TBitmap>(Resample::ResampleWindow(Part->Image(), At, Whole, Request.Size, window));
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        return nullptr;
    }
}

// A JPEG 2000 of any size above 0 at Scale (a side over kMaxPictureSide
// too); nil when it fails (logged).
TBitmap* LoadJpeg2000AnySide(const QString& FileName, TJPEGScale Scale)
{
    TJpeg2000Image dec;
    dec.AnySize = true;
    dec.Reduction = int(Scale);
    return Decode(dec, FileName, true);
}

}  // namespace

TPictureDecode PlanPicture(const QString& FileName, const TPictureRequest& Request)
{
    TPictureDecode plan;
    const bool thumbnail = Request.Kind == TPictureRequest::prThumbnail;
    if (thumbnail && IsVideo(FileName)) {
        plan.Way = TPictureDecode::pdVideo;
        return plan;
    }
    int w = 0, h = 0;
    if (ReducibleShownSize(FileName, Request.ExifRotate, w, h)) plan.Full = QSize(w, h);
    if (IsScaledPart(Request)) {
        // Without the picture's size it is decoded whole, then cut.
        plan.Scale = TJPEGScale(RequestReduction(Request, plan.Full));
        if (!plan.Full.isEmpty() && plan.Scale == jsFullSize) plan.Way = TPictureDecode::pdPart;
        return plan;
    }
    if ((Request.Kind == TPictureRequest::prCentre && !Request.Size.isEmpty())
        || (Request.Kind == TPictureRequest::prRegion && !Request.Region.isEmpty())) {
        plan.Way = TPictureDecode::pdPart;
        return plan;
    }
    plan.Scale = TJPEGScale(RequestReduction(Request, plan.Full));
    if (thumbnail) {
        const QString kind = QuietSignature(FileName);
        if (kind == QLatin1String(".gif")) {
            plan.Way = TPictureDecode::pdGif;
            plan.Scale = jsFullSize;
            return plan;
        }
        if (kind == QLatin1String(".jpg")) {
            plan.Way = TPictureDecode::pdJpegThumbnail;
            return plan;
        }
    }
    plan.FitTo = RequestFitTo(Request, plan.Full);
    return plan;
}

TPicture LoadPlannedPicture(const QString& FileName, const TPictureRequest& Request, const TPictureDecode& Plan,
                            const std::function<TBitmap*()>& Graph)
{
    TPicture out;
    out.Full = Plan.Full;
    switch (Plan.Way) {
    case TPictureDecode::pdVideo:
        out.Bitmap.reset(GetVideoPlaceholder());
        break;
    case TPictureDecode::pdGif:
        out.Bitmap.reset(LoadGif(FileName, out.Frames));
        break;
    case TPictureDecode::pdJpegThumbnail:
        // Its size comes from the header: without one there is no thumbnail.
        if (!Plan.Full.isEmpty()) out.Bitmap.reset(LoadJpegThumbnail(FileName, Plan.Scale, Request.ExifRotate));
        break;
    case TPictureDecode::pdPart: {
        const auto partOf = [&](QSize Full) {
            if (IsScaledPart(Request)) {
                const QRect window = ScaledWindow(Request);
                return window.isEmpty() ? QRect() : Resample::WindowReads(Full, Request.Size, window);
            }
            return Request.Kind == TPictureRequest::prCentre ? CentrePart(Full, Request.Size) : Request.Region;
        };
        // The size the part was cut by: a file changed since the plan read
        // its header is taken as it now is.
        QSize full;
        out.Bitmap.reset(LoadPart(FileName, Request.ExifRotate, Request.UseWic, partOf, full));
        if (!full.isEmpty()) out.Full = full;
        if (out.Bitmap && IsScaledPart(Request))
            out.Bitmap = ScaledPartOf(FileName, std::move(out.Bitmap), partOf(out.Full).topLeft(), out.Full, Request);
        break;
    }
    case TPictureDecode::pdGraph:
        if (Graph)
            out.Bitmap.reset(Graph());
        else if (Request.AnySide && QuietSignature(FileName) == QLatin1String(".jp2"))
            out.Bitmap.reset(LoadJpeg2000AnySide(FileName, Plan.Scale));
        else if (Plan.Scale == jsFullSize && Plan.FitTo.isEmpty())
            out.Bitmap.reset(LoadGraph(FileName, Request.ExifRotate, Request.UseWic));
        else
            out.Bitmap.reset(LoadGraph(FileName, Request.ExifRotate, Request.UseWic, Plan.Scale, Plan.FitTo));
        // A part stretched from the whole (or reduced) picture.
        if (out.Bitmap && !out.Bitmap->Empty() && IsScaledPart(Request)) {
            const QSize got(out.Bitmap->Width(), out.Bitmap->Height());
            if (out.Full.isEmpty()) out.Full = got;
            out.Bitmap = ScaledPartOf(FileName, std::move(out.Bitmap), QPoint(0, 0), got, Request);
        }
        break;
    }
    if (!out.Bitmap || out.Bitmap->Empty()) {
        out.Bitmap.reset();
        out.Frames = 0;
        return out;
    }
    if (out.Full.isEmpty()) out.Full = QSize(out.Bitmap->Width(), out.Bitmap->Height());
    if (Plan.Way == TPictureDecode::pdVideo)
        out.Frames = 2;
    else if (Plan.Way != TPictureDecode::pdGif)
        out.Frames = 1;
    return out;
}

TPicture LoadPicture(const QString& FileName, const TPictureRequest& Request)
{
    return LoadPlannedPicture(FileName, Request, PlanPicture(FileName, Request));
}

bool CanLoadGraph(const QString& FileName)
{
    // Every row is decoded at the smallest scale as at full size.
    return LoadPicture(FileName, TPictureRequest::Check()).Bitmap != nullptr;
}

TBitmap* LoadBmp(const QString& FileName)
{
    TBMPImage dec;
    return Decode(dec, FileName, true);
}

TBitmap* LoadPng(const QString& FileName)
{
    TPNGObject dec;
    return Decode(dec, FileName);
}

TBitmap* LoadGif(const QString& FileName, int& FrameCount)
{
    FrameCount = 0;
    TGIFImage dec;
    TBitmap* bmp = Decode(dec, FileName);
    if (bmp) FrameCount = dec.FrameCount();
    return bmp;
}

TBitmap* LoadGif(const QString& FileName)
{
    int frames;
    return LoadGif(FileName, frames);
}

TBitmap* LoadJpeg(const QString& FileName, TJPEGScale Scale)
{
    TJPEGImage dec;
    dec.Scale = Scale;
    return Decode(dec, FileName);
}

TBitmap* LoadJpeg2000(const QString& FileName)
{
    TJpeg2000Image dec;
    return Decode(dec, FileName);
}

TBitmap* LoadGraphWic(const QString& FileName)
{
    TWICImage dec;
    return Decode(dec, FileName);
}

TBitmap* LoadWb1(const QString& FileName)
{
    if (!FileThere(FileName)) return nullptr;
    TWb1Obj wb1;
    try {
        if (!wb1.LoadFromFile(FileName)) return nullptr;
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        return nullptr;
    }
    const TJPEGImage& jpg = *wb1.InternalJPG;
    if (!PictureSideOk(jpg.Width(), jpg.Height())) {
        LogRefusal(PictureSideRefusal(jpg.Width(), jpg.Height()), FileName);
        return nullptr;
    }
    if (jpg.Empty()) return nullptr;
    TBitmap* bmp = nullptr;
    try {
        bmp = new TBitmap();
        jpg.AssignTo(bmp);
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        delete bmp;
        return nullptr;
    }
    return bmp;
}

TExifData* LoadExif(const QString& FileName)
{
    if (!FileThere(FileName)) return nullptr;
    try {
        const QByteArray path = QFile::encodeName(FileName);
        return exif_data_new_from_file(path.constData());
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        return nullptr;
    }
}

TJPEGScale ThumbnailScale(int StoredWidth, int StoredHeight, int Width, int Height)
{
    const double rw = double(StoredWidth) / Width;
    const double r = Height == -1 ? rw : std::min(double(StoredHeight) / Height, rw);
    const int ratio = int(std::trunc(r));
    return ratio < 2 ? jsFullSize : ratio < 4 ? jsHalf : ratio < 8 ? jsQuarter : jsEighth;
}

TBitmap* GetVideoPlaceholder()
{
    TBitmap* bmp = CreateBitmap(192, 128, clBlack);
    const QString icon = TAppDataCore::AppSysDir() + QStringLiteral("video_player_icon.png");
    if (QFileInfo(icon).isFile()) {
        if (TBitmap* pic = LoadGraph(icon, false, true)) {
            CenterBitmap(pic, bmp);
            delete pic;
        }
    }
    TCanvas& c = bmp->Canvas();
    c.Font.Name = QStringLiteral("Verdana");
    c.Font.Size = 9;
    c.Font.Color = clLime;
    c.Brush.Color = clBlack;
    c.Brush.Style = bsSolid;
    const QString text = QStringLiteral("Video file");
    c.TextOut((bmp->Width() - c.TextWidth(text)) / 2, 4, text);
    return bmp;
}

TBitmap* ThumbnailOf(const QString& FileName, TPicture Picture, const TPictureRequest& Request, int& PicWidth,
                     int& PicHeight, int& FrameCount)
{
    PicWidth = PicHeight = -1;
    FrameCount = 0;
    if (!Picture.Bitmap || Picture.Full.isEmpty()) return nullptr;
    // The size follows the picture's own: a reduced decode rounds its
    // sides, which must not move the thumbnail's. Stretched at any size, so
    // every thumbnail has the resampler's pixel format.
    const QSize size = RequestedSize(Request, Picture.Full);
    try {
        Stretch(Picture.Bitmap.get(), size.width(), size.height());
    } catch (const std::exception& e) {
        LogFault(e, FileName);
        return nullptr;
    }
    PicWidth = Picture.Full.width();
    PicHeight = Picture.Full.height();
    FrameCount = Picture.Frames;
    return Picture.Bitmap.release();
}

TBitmap* LoadThumbnail(const QString& FileName, int Width, int& PicWidth, int& PicHeight, int& FrameCount)
{
    Assert(Width > 0, QStringLiteral("LoadThumbnail: Width must be > 0"));
    const TPictureRequest request = TPictureRequest::Thumbnail(Width);
    return ThumbnailOf(FileName, LoadPicture(FileName, request), request, PicWidth, PicHeight, FrameCount);
}

TBitmap* LoadThumbnail(const QString& FileName, int Width)
{
    int w, h, frames;
    return LoadThumbnail(FileName, Width, w, h, frames);
}
