// The item's picture, fitted to an output size.

#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "Platform/PixelOps.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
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
// blurred and darkened to fill the output.
QImage BlurredBackdrop(const QImage& pic, int OutputW, int OutputH)
{
    QImage back = pic.copy();
    RResizeParams rp;
    rp.ResizeOpp = roFill;
    rp.MaxWidth = OutputW;
    rp.MaxHeight = OutputH;
    SmartStretch(&back, rp);
    if (back.width() > OutputW || back.height() > OutputH)
        CropBitmap(&back, std::min(OutputW, back.width()), std::min(OutputH, back.height()));
    MakeWorkFormat(back);
    BlurPasses(back, 15, 3);
    ApplyDarkness(back, 15);

    TBitmap framed(pic);
    ApplyBorderRectOut(&framed, 2, clBlack, false);
    TCanvas canvas(&back);
    canvas.Draw((OutputW - framed.Width()) / 2, (OutputH - framed.Height()) / 2, framed.Image());
    return back;
}

int ReductionOf(const RFitJob& Job)
{
    if (Job.Resize.ResizeOpp == roCustom || Job.Resize.ResizeOpp == roNone)
        return jsFullSize;
    int w = 0, h = 0;
    if (!ReducibleShownSize(Job.FilePath, Job.Spatial.Rotation == rtExif, w, h))
        return jsFullSize;
    return FitDecodeScale(Job.Resize, w, h, Job.OutputW, Job.OutputH);
}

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

}  // namespace

int TWallpaperBase::DecodeReduction(int OutputW, int OutputH) const
{
    return ReductionOf(FitJob(OutputW, OutputH));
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

namespace {
std::atomic<int> gFitsRunning{0};
}  // namespace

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
    const bool exif = SpatialParams->Rotation == rtExif;
    const int reduction = ReductionOf(Job);
    // A picture the fit turns into the whole output is fitted while it decodes
    // (a still WebP), when nothing comes between the decode and the fit.
    QSize fitTo;
    int picW = 0, picH = 0;
    if (!SpatialParams->Flip && !SpatialParams->Mirror && ReducibleShownSize(Job.FilePath, exif, picW, picH))
        fitTo = FitDecodeSize(*ResizeParams, picW, picH, TJPEGScale(reduction), OutputW, OutputH);
    const QSize centre = CentreOf(Job);
    std::unique_ptr<TBitmap> bmp(centre.isEmpty() ? LoadGraphShared(Job.FilePath, exif, true, reduction, fitTo)
                                                  : LoadGraphCentre(Job.FilePath, exif, true, centre));
    if (!bmp || bmp->Empty())
        return nullptr;
    QImage img = bmp->Image();

    if (SpatialParams->Flip)
        FlipRight(&img);
    if (SpatialParams->Mirror) {
        MakeWorkFormat(img);
        MirrorRightHalf(img);
    }

    if (ResizeParams->ResizeOpp == roCustom) {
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
