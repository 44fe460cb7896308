// The item's picture, fitted to an output size.

#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "Platform/PixelOps.h"
#include "Platform/Resample.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "VmSharedDecode.h"
#include "VmWallpaper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

void MakeWorkFormat(QImage& img)
{
    if (img.format() != kWorkFormat)
        img = img.convertToFormat(kWorkFormat);
    if (img.isNull())
        throw EOutOfMemory(QStringLiteral("Out of memory"));
}

// The decoded picture in the working format, what is transparent in it
// shown over Background.
void Flatten(QImage& img, TColor Background)
{
    FlattenOver(img, ColorToPixel(Background));
}

// A centre or the shown part of a zoomed picture: it comes out of the
// decode as drawn (turned when flipped or mirrored).
bool IsPartRequest(const TPictureRequest& Request)
{
    return Request.Kind == TPictureRequest::prCentre || Request.Kind == TPictureRequest::prRegion;
}

// The picture centred, in a 2-pixel black frame, over its own enlargement
// blurred and darkened to fill the output. The part of the picture the fill
// shows (its centre) is cut out first and scaled to the output alone: what
// the backdrop holds is bounded by the output, whatever the picture's
// proportions.
QImage BlurredBackdrop(const QImage& pic, int OutputW, int OutputH)
{
    RResizeParams rp;
    rp.ResizeOpp = roFill;
    rp.MaxWidth = OutputW;
    rp.MaxHeight = OutputH;
    rp.ComputeOutputSize(pic.width(), pic.height());
    const auto shown = [](int Out, int Filled, int Side) {
        const int64_t n = (int64_t(Out) * Side + Filled - 1) / std::max(1, Filled);
        return int(std::clamp<int64_t>(n, 1, Side));
    };
    const int partW = shown(std::min(OutputW, rp.OutW), rp.OutW, pic.width());
    const int partH = shown(std::min(OutputH, rp.OutH), rp.OutH, pic.height());
    const int x = (pic.width() - partW) / 2, y = (pic.height() - partH) / 2;
    // Read in place where the pixels are whole bytes without a colour table.
    QImage back = pic.depth() >= 24 ? QImage(pic.constScanLine(y) + size_t(x) * size_t(pic.depth() / 8), partW, partH,
                                             pic.bytesPerLine(), pic.format())
                                    : pic.copy(x, y, partW, partH);
    if (back.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    Stretch(&back, std::min(OutputW, rp.OutW), std::min(OutputH, rp.OutH));
    MakeWorkFormat(back);
    BlurPasses(back, 15, 3);
    ApplyDarkness(back, 15);

    TBitmap framed(pic);
    ApplyBorderRectOut(&framed, 2, clBlack, false);
    TCanvas canvas(&back);
    canvas.Draw((OutputW - framed.Width()) / 2, (OutputH - framed.Height()) / 2, framed.Image());
    return back;
}

}  // namespace

namespace {

// The size the fit scales a picture of its own size Full to in an Out
// output, before the cut to the output; empty where it is not scaled (1:1,
// a zoom of 1, tiled, set whole over a blurred backdrop, already the output).
QSize FramedSize(const RResizeParams& Resize, const RTileParams& Tile, QSize Full, QSize Out)
{
    if (Full.isEmpty() || Resize.ResizeOpp == roNone) return QSize();
    if (Resize.ResizeOpp == roCustom) {
        const QSize to = PercentSizeX(Full, Resize.CustomZoom);
        return to == Full ? QSize() : to;
    }
    if (Full == Out) return QSize();
    const int scale = GetImageScale(Full.width(), Full.height(), Out.width(), Out.height(), Tile);
    if ((scale == 0 && Tile.TileAuto) || (Tile.BlurBackdrop && scale != 2)) return QSize();
    RResizeParams rp = Resize;
    rp.MaxWidth = Out.width();
    rp.MaxHeight = Out.height();
    rp.ComputeOutputSize(Full.width(), Full.height());
    return QSize(rp.OutW, rp.OutH);
}


// The centre of a picture of its own size Full (empty: not known) that an
// output of Job's size shows unscaled, where only that part needs decoding
// (of the turned picture when flipped or mirrored: LoadTurnedWindow); empty
// otherwise.
QSize CentreOf(const RFitJob& Job, QSize Full)
{
    const auto opp = Job.Resize.ResizeOpp;
    if (Full.isEmpty() || (opp != roNone && opp != roCustom)) return QSize();
    // Zoomed, the picture is drawn from the part the output shows.
    if (opp == roCustom && PercentSizeX(Full, Job.Resize.CustomZoom) != Full) return QSize();
    // The picture must cover the output both ways, else it is tiled or set
    // over a backdrop whole.
    if (Job.OutputW >= Full.width() || Job.OutputH >= Full.height()) return QSize();
    return QSize(Job.OutputW, Job.OutputH);
}

// The picture's own size as shown, from its header; empty when the header
// does not tell it.
QSize HeaderSize(const RFitJob& Job)
{
    int w = 0, h = 0;
    return ReducibleShownSize(Job.FilePath, Job.Spatial.Rotation == rtExif, w, h) ? QSize(w, h) : QSize();
}

// The part of a picture zoomed to Framed that an Out output shows: its
// centre, cut to the output.
QRect ShownWindow(QSize Framed, QSize Out)
{
    const int w = std::min(Framed.width(), Out.width()), h = std::min(Framed.height(), Out.height());
    return QRect((Framed.width() - w) / 2, (Framed.height() - h) / 2, w, h);
}

// True when a custom zoom makes Framed of the picture and the output shows
// only a part of it: only that part is made, never the whole enlargement.
bool ZoomOverflows(const RResizeParams& Resize, QSize Framed, QSize Out)
{
    return Resize.ResizeOpp == roCustom && !Framed.isEmpty()
           && (Framed.width() > Out.width() || Framed.height() > Out.height());
}

// What the fit of Job draws of its picture, framed by the picture's own size
// (Full, as shown; empty when its header does not tell it, and the picture is
// then decoded whole).
TPictureRequest RequestOf(const RFitJob& Job, QSize& Full)
{
    const bool exif = Job.Spatial.Rotation == rtExif;
    Full = HeaderSize(Job);
    const QSize centre = CentreOf(Job, Full);
    if (!centre.isEmpty()) return TPictureRequest::Centre(centre, exif);
    const QSize out(Job.OutputW, Job.OutputH);
    const QSize framed = FramedSize(Job.Resize, Job.Tile, Full, out);
    // Flipped or mirrored, the same window of the turned picture
    // (LoadTurnedWindow).
    if (ZoomOverflows(Job.Resize, framed, out)) return TPictureRequest::Part(ShownWindow(framed, out), framed, exif);
    return framed.isEmpty() ? TPictureRequest::Whole(exif) : TPictureRequest::Stretch(framed, exif);
}

// The column of a W wide picture that its column X shows flipped (its
// columns reversed) and then mirrored (its right half the mirror image of
// its left half).
int TurnedColumn(int X, int W, bool Flip, bool Mirror)
{
    if (Mirror && X >= W / 2) X = W - 1 - X;
    return Flip ? W - 1 - X : X;
}

// The centre or the zoomed window Request asks of the picture File (of its
// own size Full) flipped and mirrored as Spatial says (or neither), its
// transparency over Background: the columns it reads of the turned picture
// are the picture's own, reversed or mirrored, so only those are decoded
// (or the reduced picture, where the loader takes it for the unturned
// window), turned, and the window made of them. No bitmap when the picture
// cannot be had, or when the decode met another picture than the one of
// size Full (the file changed after its header was read; Full of the result
// is then the size it met).
TPicture LoadTurnedWindow(const QString& File, const TPictureRequest& Request, QSize Full,
                          const RSpatialParams& Spatial, TColor Background)
{
    TPicture out;
    const bool flip = Spatial.Flip, mirror = Spatial.Mirror;
    const bool zoomed = Request.Kind == TPictureRequest::prRegion;
    const QRect window = zoomed ? Request.Region.intersected(QRect(QPoint(0, 0), Request.Size))
                                : ShownWindow(Full, Request.Size);
    if (window.isEmpty()) return out;
    const TPictureDecode plan = zoomed ? PlanPicture(File, Request) : TPictureDecode{TPictureDecode::pdPart};
    if (plan.Way != TPictureDecode::pdPart) {
        // The reduced picture, turned whole.
        TPicture got = LoadPlannedPicture(File, TPictureRequest::Whole(Request.ExifRotate), plan);
        out.Full = got.Full;
        if (!got.Bitmap || got.Full != Full) return out;
        QImage img = std::move(got.Bitmap->Image());
        Flatten(img, Background);
        if (flip) FlipRight(&img);
        if (mirror) MirrorRightHalf(img);
        got.Bitmap->Assign(Resample::ResampleWindow(img, QPoint(0, 0), img.size(), Request.Size, window));
        out.Bitmap = std::move(got.Bitmap);
        return out;
    }
    const QRect reads = zoomed ? Resample::WindowReads(Full, Request.Size, window) : window;
    std::vector<int> columns(size_t(reads.width()));
    for (int k = 0; k < reads.width(); ++k) columns[size_t(k)] = TurnedColumn(reads.left() + k, Full.width(), flip, mirror);
    const auto [lo, hi] = std::minmax_element(columns.begin(), columns.end());
    const QRect asked(*lo, reads.top(), *hi - *lo + 1, reads.height());
    TPicture got = LoadPicture(File, TPictureRequest::Part(asked, Request.ExifRotate));
    out.Full = got.Full;
    // The columns below are read by the part asked: another picture's part
    // is not turned.
    if (!got.Bitmap || got.Full != Full || got.Bitmap->Width() != asked.width() || got.Bitmap->Height() != asked.height())
        return out;
    QImage own = std::move(got.Bitmap->Image());
    Flatten(own, Background);
    QImage turned;
    if (!mirror) {
        // Flipped: the part's columns in reverse.
        if (flip) FlipRight(&own);
        turned = std::move(own);
    } else {
        turned = AllocImage(reads.width(), reads.height(), own.format());
        if (turned.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
        for (int y = 0; y < reads.height(); ++y) {
            const uint32_t* from = reinterpret_cast<const uint32_t*>(own.constScanLine(y));
            uint32_t* to = reinterpret_cast<uint32_t*>(turned.scanLine(y));
            for (int k = 0; k < reads.width(); ++k) to[k] = from[columns[size_t(k)] - *lo];
        }
        own = QImage();
    }
    got.Bitmap->Assign(zoomed ? Resample::ResampleWindow(turned, reads.topLeft(), Full, Request.Size, window) : turned);
    out.Bitmap = std::move(got.Bitmap);
    return out;
}

// What the fit of Job decodes for Request, its picture's own size being
// Full: the part it draws (turned), or the picture to frame.
TPicture DecodeFor(const RFitJob& Job, const TPictureRequest& Request, QSize Full)
{
    const bool turned = Job.Spatial.Flip || Job.Spatial.Mirror;
    // Made here from the part decoded, its transparency shown before it is
    // resampled.
    if (IsPartRequest(Request)) return LoadTurnedWindow(Job.FilePath, Request, Full, Job.Spatial, Job.Background);
    // A still WebP is resampled while it decodes when nothing comes
    // between the decode and the fit.
    return LoadPictureShared(Job.FilePath, Request, !turned);
}

std::atomic<TWallpaperBase::TFitHeaderHook> gFitHeaderHook{nullptr};

std::atomic<int> gFitsRunning{0};

}  // namespace

TPictureRequest TWallpaperBase::DecodeRequest(int OutputW, int OutputH, QSize& Full) const
{
    return RequestOf(FitJob(OutputW, OutputH), Full);
}

int TWallpaperBase::DecodeReduction(int OutputW, int OutputH) const
{
    QSize full;
    const TPictureRequest request = DecodeRequest(OutputW, OutputH, full);
    return RequestReduction(request, full);
}

QSize TWallpaperBase::DecodeCentre(int OutputW, int OutputH) const
{
    const RFitJob job = FitJob(OutputW, OutputH);
    return CentreOf(job, HeaderSize(job));
}

RFitJob TWallpaperBase::FitJob(int OutputW, int OutputH, TColor Background) const
{
    RFitJob job;
    job.FilePath = FFilePath;
    job.ItemName = ItemName();
    job.OutputW = OutputW;
    job.OutputH = OutputH;
    job.Spatial = *SpatialParams;
    job.Resize = *ResizeParams;
    job.Tile = *TileParams;
    job.Enhance = *ColEnhance;
    job.BkgColor = *BkgClrParams;
    job.Background = Background;
    return job;
}

bool TWallpaperBase::CanFit() const
{
    if (FInheritProp && DefaultWallpaper == nullptr) {
        if (AppData)
            AppData->LogError(QStringLiteral("LoadFromFile: DefaultWallpaper class VAR is NIL but InheritProp=TRUE for ") +
                              FFilePath +
                              QStringLiteral(" \u2014 inherited param pointers may dangle. Skipping this tick."));
        return false;
    }
    return true;
}

std::unique_ptr<TBitmap> TWallpaperBase::LoadFromFile(int OutputW, int OutputH, TColor Background)
{
    Assert(OutputW >= 1 && OutputH >= 1, QStringLiteral("LoadFromFile: invalid output size"));
    if (!CanFit())
        return nullptr;
    QString warning;
    std::unique_ptr<TBitmap> bmp = FitPicture(FitJob(OutputW, OutputH, Background), warning);
    if (!bmp) {
        FIsInvalid = true;
        if (!warning.isEmpty() && AppData)
            AppData->LogWarn(warning);
    }
    return bmp;
}

int TWallpaperBase::FitsRunning()
{
    return gFitsRunning;
}

void TWallpaperBase::SetFitHeaderHook(TFitHeaderHook Hook)
{
    gFitHeaderHook = Hook;
}

void TWallpaperBase::FitPictureLater(RFitJob Job,
                                     std::function<void(std::unique_ptr<TBitmap> Fitted, const QString& Warning)> Done)
{
    ++gFitsRunning;
    std::thread([Job = std::move(Job), Done = std::move(Done)] {
        auto fitted = std::make_shared<std::unique_ptr<TBitmap>>();
        QString warning;
        try {
            *fitted = FitPicture(Job, warning);
        } catch (const std::exception& e) {
            fitted->reset();
            warning = QStringLiteral("Cannot load ") + Job.FilePath + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
        QueueOnMainThread([fitted, warning, Done] { Done(std::move(*fitted), warning); });
        --gFitsRunning;
    }).detach();
}

std::unique_ptr<TBitmap> TWallpaperBase::FitPicture(const RFitJob& Job, QString& Warning)
{
    const int OutputW = Job.OutputW, OutputH = Job.OutputH;
    const RSpatialParams* SpatialParams = &Job.Spatial;
    const RResizeParams* ResizeParams = &Job.Resize;
    const RTileParams* TileParams = &Job.Tile;
    const REnhanceParams* ColEnhance = &Job.Enhance;
    // The framing comes from the picture's own size; the decode is reduced
    // as far as it still covers what the framing draws. A file replaced
    // after its header was read is framed again from the size the decode
    // met, once; not drawn when it changes again.
    QSize full;
    TPicture got;
    bool part = false;
    for (int tries = 0;; ++tries) {
        const TPictureRequest request = RequestOf(Job, full);
        if (const TFitHeaderHook hook = gFitHeaderHook.load()) hook(Job.FilePath);
        part = IsPartRequest(request);
        got = DecodeFor(Job, request, full);
        if (full.isEmpty() || got.Full.isEmpty() || got.Full == full) break;
        if (tries == 1) return nullptr;
    }
    std::unique_ptr<TBitmap> bmp = std::move(got.Bitmap);
    if (!bmp || bmp->Empty())
        return nullptr;
    // Taken out of the bitmap: changed in place, not beside a copy it keeps.
    QImage img = std::move(bmp->Image());
    Flatten(img, Job.Background);
    // A picture whose size the header does not tell is decoded whole.
    const QSize out(OutputW, OutputH);
    const QSize framed = part ? QSize() : FramedSize(*ResizeParams, *TileParams, full.isEmpty() ? img.size() : full, out);

    if (SpatialParams->Flip && !part)
        FlipRight(&img);
    if (SpatialParams->Mirror && !part)
        MirrorRightHalf(img);

    if (ZoomOverflows(*ResizeParams, framed, out)) {
        // Only the shown part of the zoomed picture is made.
        img = Resample::ResampleWindow(img, QPoint(0, 0), img.size(), framed, ShownWindow(framed, out));
    } else if (!framed.isEmpty()) {
        if (img.size() != framed) Stretch(&img, framed.width(), framed.height());
        if (img.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    } else if (part || ResizeParams->ResizeOpp == roCustom) {
        // Drawn unscaled.
    } else if (img.width() != OutputW || img.height() != OutputH) {
        const int scale = GetImageScale(&img, OutputW, OutputH, *TileParams);
        if (scale == 0 && TileParams->TileAuto) {
            TileBitmapMirror(&img, OutputW, TileParams->TileType.OneRow ? img.height() : OutputH, TileParams->TileType);
        } else if (TileParams->BlurBackdrop && scale != 2) {
            img = BlurredBackdrop(img, OutputW, OutputH);
        } else {
            RResizeParams rp = *ResizeParams;
            rp.MaxWidth = OutputW;
            rp.MaxHeight = OutputH;
            SmartStretch(&img, rp);
            if (img.isNull() || img.width() < 1 || img.height() < 1) {
                Warning = QStringLiteral("Cannot resample ") + Job.ItemName + QStringLiteral(". Please send the file to us.");
                return nullptr;
            }
        }
    }

    if (img.width() > OutputW || img.height() > OutputH)
        CropBitmap(&img, std::min(OutputW, img.width()), std::min(OutputH, img.height()));

    if (SpatialParams->Rotation == rtLeft)
        RotateBitmap(&img, 270, true, clBlack);
    else if (SpatialParams->Rotation == rtRight)
        RotateBitmap(&img, 90, true, clBlack);

    MakeWorkFormat(img);
    ApplyContrast(img, ColEnhance->Contrast);
    ApplyLightness(img, ColEnhance->Brightness);
    ApplyDarkness(img, ColEnhance->Darkness);
    ApplySaturation(img, ColEnhance->Saturation);
    if (ColEnhance->Smooth)
        AntiAlias(img);

    bmp->Assign(img);
    return bmp;
}
