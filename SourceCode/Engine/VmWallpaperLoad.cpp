// The item's picture, fitted to an output size.

#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "Platform/PixelOps.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "VmSharedDecode.h"
#include "VmWallpaper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

void MakeWorkFormat(QImage& img)
{
    if (img.format() != kWorkFormat)
        img = img.convertToFormat(kWorkFormat);
    if (img.isNull())
        throw EOutOfMemory(QStringLiteral("Out of memory"));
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


// The centre of the picture an output of Job's size shows unscaled, where
// only that part needs decoding; empty otherwise.
QSize CentreOf(const RFitJob& Job)
{
    const auto opp = Job.Resize.ResizeOpp;
    if ((opp != roNone && opp != roCustom) || Job.Spatial.Flip || Job.Spatial.Mirror) return QSize();
    int w = 0, h = 0;
    if (!ReducibleShownSize(Job.FilePath, Job.Spatial.Rotation == rtExif, w, h)) return QSize();
    QSize part(Job.OutputW, Job.OutputH);
    if (opp == roCustom && std::fabs(double(Job.Resize.CustomZoom) - 1) > 0.01) {
        // Zoomed, the centre is resampled on its own, its pixels a little
        // apart from the whole picture's: taken only for a picture whose
        // whole decode the budget cannot hold. A margin each side for the
        // resampling; the part's centre on the picture's.
        if (int64_t(w) * h * 4 <= DecodeBudgetBytes()) return QSize();
        const double z = std::max(double(Job.Resize.CustomZoom), 0.01);
        const auto side = [z](int Out, int Whole) {
            const int n = int(std::min<double>(std::ceil(Out / z) + 8, Whole));
            return n + (Whole - n) % 2;
        };
        part = QSize(side(Job.OutputW, w), side(Job.OutputH, h));
    }
    // The picture must cover the output both ways, else it is tiled or set
    // over a backdrop whole.
    if (part.width() >= w || part.height() >= h) return QSize();
    return part;
}

// What the fit of Job draws of its picture, framed by the picture's own size
// (Full, as shown; empty when its header does not tell it, and the picture is
// then decoded whole).
TPictureRequest RequestOf(const RFitJob& Job, QSize& Full)
{
    const bool exif = Job.Spatial.Rotation == rtExif;
    int w = 0, h = 0;
    Full = ReducibleShownSize(Job.FilePath, exif, w, h) ? QSize(w, h) : QSize();
    const QSize centre = CentreOf(Job);
    if (!centre.isEmpty()) return TPictureRequest::Centre(centre, exif);
    const QSize framed = FramedSize(Job.Resize, Job.Tile, Full, QSize(Job.OutputW, Job.OutputH));
    return framed.isEmpty() ? TPictureRequest::Whole(exif) : TPictureRequest::Stretch(framed, exif);
}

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
    return CentreOf(FitJob(OutputW, OutputH));
}

RFitJob TWallpaperBase::FitJob(int OutputW, int OutputH) const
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

std::unique_ptr<TBitmap> TWallpaperBase::LoadFromFile(int OutputW, int OutputH)
{
    Assert(OutputW >= 1 && OutputH >= 1, QStringLiteral("LoadFromFile: invalid output size"));
    if (!CanFit())
        return nullptr;
    // Made already by the fit that runs for several monitors at once.
    if (std::unique_ptr<TBitmap> ready = TParallelFit::TakeFitted(this, OutputW, OutputH))
        return ready;

    QString warning;
    std::unique_ptr<TBitmap> bmp = FitPicture(FitJob(OutputW, OutputH), warning);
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
    // as far as it still covers what the framing draws.
    QSize full;
    const TPictureRequest request = RequestOf(Job, full);
    std::unique_ptr<TBitmap> bmp;
    if (request.Kind == TPictureRequest::prCentre) {
        bmp = LoadPicture(Job.FilePath, request).Bitmap;
    } else {
        // A still WebP is resampled while it decodes when nothing comes
        // between the decode and the fit.
        bmp = LoadPictureShared(Job.FilePath, request, !SpatialParams->Flip && !SpatialParams->Mirror).Bitmap;
    }
    if (!bmp || bmp->Empty())
        return nullptr;
    QImage img = bmp->Image();
    // A picture whose size the header does not tell is decoded whole.
    const QSize framed = request.Kind == TPictureRequest::prCentre ? QSize()
                         : full.isEmpty() ? FramedSize(*ResizeParams, *TileParams, img.size(), QSize(OutputW, OutputH))
                                          : request.Size;

    if (SpatialParams->Flip)
        FlipRight(&img);
    if (SpatialParams->Mirror) {
        MakeWorkFormat(img);
        MirrorRightHalf(img);
    }

    if (!framed.isEmpty()) {
        if (img.size() != framed) Stretch(&img, framed.width(), framed.height());
        if (img.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    } else if (ResizeParams->ResizeOpp == roCustom) {
        StretchPercentX(&img, ResizeParams->CustomZoom);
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
