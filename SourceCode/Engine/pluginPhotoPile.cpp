/*
 * Builds a photo-pile wallpaper: a grid of framed, randomly turned thumbnails of consecutive
 * playlist items laid over an optional blurred background in the monitor's viewport. BuildPile
 * queues one background job and one job per photo on a thread pool. Each result returns through
 * QueueOnMainThread tagged with the build's generation, so callbacks from a replaced build are
 * ignored. BackgroundReady and PhotoReady store the results in the current RPileBuild.
 * PlaceReadyPhotos then draws them strictly in cell order, at most one photo per event-loop turn,
 * and copies each to the window. After the last cell Complete hands over to overlays, the preview
 * and particles. Cancel drops the build and flags its workers. Queued callbacks hold a weak
 * pointer to FAlive so they skip a destroyed plugin.
 */
#include "pluginPhotoPile.h"

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/PixelOps.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/FX/RotateGr32.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Util.h"
#include "QuillVcl/Visual/CountDown.h"
#include "VmDrawingForm.h"
#include "VmMonitor.h"
#include "VmMonitorEx.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "pluginPhotoPileEditor.h"
#include "Platform/LongWorkPool.h"

#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Logging is skipped while AppData is null.
void Log(void (TAppDataCore::*Method)(const QString&), const QString& Msg)
{
    if (AppData)
        (AppData->*Method)(Msg);
}

// A uniform integer from a up to b - 1 (a when the range is empty).
int RandomRange(int a, int b)
{
    // bounded excludes b, so RandomRange(-5, 5) yields -5..4. RandomRange(0, 0) yields 0, which is
    // how a zero rotation or spacing setting gives no jitter.
    return b > a ? QRandomGenerator::global()->bounded(a, b) : a;
}

// What a worker needs to make one photo.
struct RPhotoJob {
    // Copied by value into each worker lambda, so a worker reads no plugin state. Angle is in
    // degrees.
    QString Path;
    int Width = 0;
    int FrameSize = 0;
    TColor FrameColor = 0;
    int Angle = 0;
    int Resampler = 3;
    int Kernel = 13;
    // What the photo's transparent pixels show: the monitor's background colour.
    TColor Under = clBlack;
};

// The thumbnail, framed, turned and ready to be drawn over the pile
// (premultiplied alpha, transparent around the turned photo). Null when the
// file is missing or cannot be read.
QImage MakePhoto(const RPhotoJob& Job)
{
    if (!QFileInfo(Job.Path).isFile())
        return {};
    std::unique_ptr<TBitmap> thumb(LoadThumbnail(Job.Path, Job.Width));
    if (!thumb || thumb->Empty())
        return {};
    // Transparency is flattened onto Under first because the pf24bit conversion that follows keeps
    // no alpha.
    FlattenOver(thumb->Image(), ColorToPixel(Job.Under));
    thumb->SetPixelFormat(pf24bit);
    ApplyBorderRectIn(thumb.get(), Job.FrameSize, Job.FrameColor);
    const int w = thumb->Width(), h = thumb->Height();
    int dw = w, dh = h;
    // The turned photo needs the bounding box of the rotated rectangle plus a 2-pixel margin. For
    // example, with w = 200, h = 100 at 30°, dw = ceil(173.2 + 50) + 2 = 226 and dh = ceil(100 +
    // 86.6) + 2 = 189.
    if (Job.Angle != 0) {
        const double a = Job.Angle * M_PI / 180.0;
        const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
        dw = int(std::ceil(w * c + h * s)) + 2;
        dh = int(std::ceil(w * s + h * c)) + 2;
    }
    QImage turned = AllocImage(dw, dh, QImage::Format_ARGB32);
    // Starting fully transparent leaves the corners around the turned photo transparent.
    turned.fill(0);
    // Blended onto transparent pixels the colours come out premultiplied.
    RotateBitmapGR32(&thumb->Image(), &turned, 0, 0, float(Job.Angle), Job.Resampler, Job.Kernel);
    // Only the format label changes; the pixels are already premultiplied from the blend.
    turned.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return turned;
}

// The background picture's centre, its transparency over Under, blurred,
// centred on a viewport-sized picture in its own average colour. Null when
// it cannot be read.
QImage MakeBackground(const QString& Path, QSize Viewport, int Fuzzyness, TColor Under)
{
    // Only the part the viewport shows of it, unscaled.
    std::unique_ptr<TBitmap> bkg = LoadPicture(Path, TPictureRequest::Centre(Viewport)).Bitmap;
    // An unreadable background returns a null image, and BackgroundReady then clears the viewport
    // instead.
    if (!bkg || bkg->Empty())
        return {};
    FlattenOver(bkg->Image(), ColorToPixel(Under));
    bkg->SetPixelFormat(pf24bit);
    // Blurring happens only when Fuzzyness is positive.
    if (Fuzzyness > 0)
        BlurPasses(bkg->Image(), Fuzzyness, 1);
    // The average colour fills the parts of the viewport that the loaded centre does not cover.
    const TColor average = GetAverageColor(bkg.get(), true);
    std::unique_ptr<TBitmap> out(CreateBitmap(Viewport.width(), Viewport.height(), average));
    CenterBitmap(bkg.get(), out.get());
    return out->Image();
}

}  // namespace

// One growing pile.
struct RPileBuild {
    // Cells start as csSkipped, which is how empty cells stay. A cell is csPending while its
    // worker runs, and csFailed and csReady record the worker's outcome.
    enum TCellState { csSkipped, csPending, csFailed, csReady };
    struct RCell {
        TCellState State = csSkipped;
        QImage Photo;
    };
    // Equals FGeneration at creation; every queued callback compares its own generation against
    // it.
    int Generation = 0;
    RPileGeometry G;
    int SpacingRand = 0;
    // While this is true, PlaceReadyPhotos places nothing, so photos never land under a background
    // that has not arrived.
    bool BackgroundPending = false;
    // The whole viewport still has to reach the window.
    bool ShowAll = false;
    std::vector<RCell> Cells;
    // Next, X and Y advance only in cell order as PlaceReadyPhotos walks the grid.
    int Next = 0;  // the next cell to place
    int X = 0, Y = 0;
    // Workers skip what a cancelled build asked.
    std::shared_ptr<std::atomic<bool>> Cancelled = std::make_shared<std::atomic<bool>>(false);
};

// The monitor list's monitors as the pile's host.
class TMonitorExPileHost : public IPhotoPileMonitor {
public:
    explicit TMonitorExPileHost(TVmMonitorEx* M) : FMon(M) {}
    // Without a playlist grid the cursor reads as 0.
    int PlaylistCursor() override { return FMon->PlaylistGrid() ? FMon->PlaylistGrid()->CursorPosition() : 0; }
    void SetPlaylistCursor(int Index) override
    {
        if (FMon->PlaylistGrid())
            FMon->PlaylistGrid()->SetCursorPosition(Index);
    }
    void ClearViewport() override { FMon->ClearViewport(); }
    void DrawOverlays() override { FMon->DrawOverlays(); }
    bool ParticlesConfigured() override { return FMon->Overlays() && FMon->Overlays()->ParticleKind() != pokNone; }
    bool ParticlesActive() override { return FMon->Overlays() && FMon->Overlays()->ParticlesActive(); }
    void StopParticles() override
    {
        if (FMon->Overlays())
            FMon->Overlays()->StopParticles();
    }
    void StartParticles() override
    {
        // The finished viewport is captured as the particles' base before they start, so they
        // animate over the pile.
        if (!FMon->Overlays() || !FMon->ViewportBMP)
            return;
        FMon->Overlays()->CaptureBase(*FMon->ViewportBMP);
        if (!FMon->Overlays()->ParticlesActive())
            FMon->Overlays()->StartParticles();
    }
    void StillShown() override { FMon->StillChanged(); }

private:
    TVmMonitorEx* FMon;
};

TPlgPhotoPile::TPlgPhotoPile(TVmMonitor* aMonitor, bool aStarTQuillCountDown, TPowerSettings* aPowerSettings)
    : TPluginBaseStatic(aMonitor, aStarTQuillCountDown, aPowerSettings, efPhotoPile)
{
    // Only a TVmMonitorEx gets the adapter. Parameters come from the monitor's INI file when the
    // monitor is known, and are defaults otherwise.
    if (auto* ex = dynamic_cast<TVmMonitorEx*>(aMonitor))
        FMonitorHost = std::make_unique<TMonitorExPileHost>(ex);
    IMonitorState* state = MonitorState();
    if (state && state->MonitorIsKnown())
        Parameters.Load(*state->OpenIni());
    else
        Parameters.Reset();
}

TPlgPhotoPile::~TPlgPhotoPile()
{
    // Cancel(false) flags any running workers. Resetting FAlive then makes callbacks already
    // queued skip this object.
    Cancel(false);
    FAlive.reset();
}

IPhotoPileMonitor* TPlgPhotoPile::Host() const
{
    // A monitor that implements IPhotoPileMonitor itself takes precedence over the adapter. Host
    // may return null.
    if (auto* own = dynamic_cast<IPhotoPileMonitor*>(Monitor()))
        return own;
    return FMonitorHost.get();
}

void TPlgPhotoPile::SaveParameters()
{
    if (IMonitorState* state = MonitorState())
        Parameters.Save(*state->OpenIni());
}

void TPlgPhotoPile::ShowEditorModal()
{
    TfrmPhotoPile::ShowEditorModal(this, nullptr);
}

void TPlgPhotoPile::Stop()
{
    // Handover = true keeps the photos placed so far as the still.
    Cancel(true);
    TPluginBaseStatic::Stop();
}

void TPlgPhotoPile::Pause()
{
    // Pause is Stop followed by setting the paused status.
    Stop();
    FStatus = asPaused;
}

bool TPlgPhotoPile::ApplyNextItem()
{
    if (!TPluginBaseStatic::ApplyNextItem())
        return false;
    return BuildPile();
}

bool TPlgPhotoPile::ApplyWallpaper(TWallpaper*, bool Panic, bool)
{
    // ChangeGoesOn runs only for a non-panic change.
    if (!Panic)
        ChangeGoesOn();
    return BuildPile();
}

void TPlgPhotoPile::ClearViewport()
{
    // The host's own clearing is used when present; otherwise the viewport is filled black.
    if (IPhotoPileMonitor* host = Host()) {
        host->ClearViewport();
        return;
    }
    if (TBitmap* vp = ViewportBMP())
        FillBitmap(vp, clBlack);
}

bool TPlgPhotoPile::BuildPile()
{
    TWallpaperList* list = MonitorState() ? MonitorState()->Playlist() : nullptr;
    // An empty playlist stops the countdown and warns instead of building.
    if (!list || list->IsEmpty()) {
        CntDown->Stop();
        MessageWarning(QStringLiteral("The playlist is empty!"));
        return false;
    }
    TBitmap* vp = ViewportBMP();
    if (!vp || vp->Empty())
        return false;
    const RPileGeometry g = PileGeometry(QSize(vp->Width(), vp->Height()), Parameters.PhotoWidth, Parameters.PhotoSpacing);
    if (!g.Valid) {
        Log(&TAppDataCore::LogError,
            QStringLiteral("TPlgPhotoPile.BuildPile: the photo size plus the spacing must be at least 1 pixel"));
        return false;
    }
    IPhotoPileMonitor* host = Host();
    // A cursor out of range restarts the pile from item 0.
    int cursor = host ? host->PlaylistCursor() : FOwnCursor;
    if (cursor < 0 || cursor >= list->Count())
        cursor = 0;

    QString background;
    if (Parameters.BackgroundType == btUnderCursor)
        background = list->Items(cursor)->FilePath();
    else if (Parameters.BackgroundType == btExternal)
        background = Parameters.ExternalBkgFile;
    // A media background is refused before Cancel, so the previous build keeps running.
    if (!background.isEmpty() && IsMediaFile(background)) {
        MessageInfo(QStringLiteral(
            "Video files not supported as Photopile background! Please choose a different file."));
        return false;
    }

    // Any previous build is cancelled and particles are stopped while the new pile grows; Complete
    // restarts them.
    Cancel(false);
    if (host && host->ParticlesActive())
        host->StopParticles();
    auto build = std::make_unique<RPileBuild>();
    // Raising FGeneration turns every callback of older builds stale.
    build->Generation = ++FGeneration;
    build->G = g;
    build->SpacingRand = Parameters.SpacingRand;
    build->X = g.LeftMargin;
    build->Y = g.TopMargin;
    // Every cell starts as csSkipped.
    build->Cells.resize(size_t(g.Cells()));
    // Count counts only photos actually drawn.
    Count = 0;

    const std::weak_ptr<int> alive = FAlive;
    const int generation = build->Generation;
    const auto cancelled = build->Cancelled;
    // The work for the pool, the background first (the photos wait for it).
    std::vector<std::function<void()>> jobs;
    const QSize size(vp->Width(), vp->Height());
    const TColor under = Monitor() ? Monitor()->BkgColor : clBlack;
    // A background job exists only for an existing file. Otherwise the viewport is cleared and
    // shown whole through ShowAll.
    if (!background.isEmpty() && QFileInfo(background).isFile()) {
        build->BackgroundPending = true;
        const int fuzzy = Parameters.Fuzzyness;
        jobs.push_back([background, size, fuzzy, under, generation, alive, this] {
            QImage picture;
            try {
                // On an exception the picture stays null, and BackgroundReady clears the viewport
                // so the photos still get placed.
                picture = MakeBackground(background, size, fuzzy, under);
            } catch (const std::exception& e) {
                Log(&TAppDataCore::LogWarn, QStringLiteral("Photo pile: cannot use the background ") + background +
                                                QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
            // FAlive is checked inside the queued call, on the main thread, before the plugin is
            // touched.
            QueueOnMainThread([alive, generation, picture = std::move(picture), this] {
                if (!alive.expired())
                    BackgroundReady(generation, picture);
            });
        });
    } else {
        // No background: the pile lies on the cleared viewport, shown on
        // the window from the event loop.
        ClearViewport();
        build->ShowAll = true;
    }
    // The index walks the playlist from the cursor with NextPos, and every cell uses up one item
    // whether or not a photo is made.
    int index = cursor;
    for (int cell = 0; cell < g.Cells(); ++cell) {
        TWallpaper* w = list->Items(index);
        Assert(w != nullptr, QStringLiteral("The wallpaper under cursor is invalid. Index: ") + QString::number(index));
        index = list->NextPos(index);
        const QString path = w->FilePath();
        // The background's own item and non-images leave their cell csSkipped.
        if (path == background || !IsImage(path))
            continue;  // the cell stays empty
        build->Cells[size_t(cell)].State = RPileBuild::csPending;
        // Each photo's angle is chosen here, in [-RotationRnd, RotationRnd - 1].
        RPhotoJob job{path,
                      Parameters.PhotoWidth,
                      Parameters.FrameSize,
                      Parameters.FrameColor,
                      RandomRange(-Parameters.RotationRnd, Parameters.RotationRnd),
                      Parameters.ResamplerClass,
                      Parameters.ResamplerKernel,
                      under};
        jobs.push_back([job, cell, generation, alive, this] {
            QImage photo;
            try {
                photo = MakePhoto(job);
            } catch (const std::exception& e) {
                Log(&TAppDataCore::LogWarn, QStringLiteral("Photo pile: cannot use ") + job.Path + QStringLiteral(": ") +
                                                QString::fromUtf8(e.what()));
            }
            QueueOnMainThread([alive, generation, cell, photo = std::move(photo), this] {
                if (!alive.expired())
                    PhotoReady(generation, cell, photo);
            });
        });
    }
    // The next pile goes on from here.
    if (host)
        host->SetPlaylistCursor(index);
    else
        FOwnCursor = index;
    // One hand-over to the pool; the jobs fan out from there, and those of a
    // cancelled pile do not start.
    LongWorkPool().start([jobs = std::move(jobs), cancelled] {
        for (const std::function<void()>& job : jobs) {
            if (cancelled->load())
                return;
            LongWorkPool().start([job, cancelled] {
                if (!cancelled->load())
                    job();
            });
        }
    });
    FBuild = std::move(build);
    // FAnimating keeps AnimationStarted from being called twice while an animation is open.
    if (TDrawingForm* form = DrawingForm(); form && !FAnimating) {
        form->AnimationStarted(ViewPortRect(), Monitor() ? Monitor()->FriendlyName() : QString());
        FAnimating = true;
    }
    // A pile of empty cells completes from the event loop too.
    QueueOnMainThread([alive, generation, this] {
        if (!alive.expired() && FBuild && FBuild->Generation == generation)
            PlaceReadyPhotos();
    });
    return true;
}

void TPlgPhotoPile::BackgroundReady(int Generation, const QImage& Background)
{
    // Results from a stale generation are dropped.
    if (!FBuild || FBuild->Generation != Generation)
        return;
    TBitmap* vp = ViewportBMP();
    if (!vp)
        return;
    // A null result, or one whose size no longer matches the viewport, clears the viewport
    // instead.
    if (Background.isNull() || Background.size() != vp->Image().size())
        ClearViewport();
    else
        vp->Assign(Background);
    FBuild->BackgroundPending = false;
    // ShowAll makes PlaceReadyPhotos copy the whole background to the window before any photo.
    FBuild->ShowAll = true;
    PlaceReadyPhotos();
}

void TPlgPhotoPile::PhotoReady(int Generation, int Cell, const QImage& Photo)
{
    // A stale generation or a cell index out of range is ignored.
    if (!FBuild || FBuild->Generation != Generation || Cell < 0 || Cell >= int(FBuild->Cells.size()))
        return;
    RPileBuild::RCell& c = FBuild->Cells[size_t(Cell)];
    // A null photo marks the cell failed, and placement then treats it like a skipped cell.
    c.State = Photo.isNull() ? RPileBuild::csFailed : RPileBuild::csReady;
    c.Photo = Photo;
    PlaceReadyPhotos();
}

void TPlgPhotoPile::PlaceReadyPhotos()
{
    if (!FBuild || FBuild->BackgroundPending)
        return;
    TBitmap* vp = ViewportBMP();
    const int generation = FBuild->Generation;
    // The whole viewport is copied to the window once per build.
    if (FBuild->ShowAll && vp) {
        FBuild->ShowAll = false;
        ShowOnWindow(vp->Image().rect());
    }
    bool placed = false;
    // The loop rechecks FBuild and the generation on each pass because OnPhotoPlaced may cancel or
    // replace the build.
    while (FBuild && FBuild->Generation == generation && FBuild->Next < int(FBuild->Cells.size())) {
        RPileBuild& b = *FBuild;
        RPileBuild::RCell& c = b.Cells[size_t(b.Next)];
        // Placement stops at the first pending cell, even if later cells are ready. That cell's
        // PhotoReady resumes the walk.
        if (c.State == RPileBuild::csPending)
            return;
        // One photo a turn: the event loop runs between the photos.
        if (c.State == RPileBuild::csReady && placed) {
            QueueOnMainThread([alive = std::weak_ptr<int>(FAlive), generation, this] {
                if (!alive.expired() && FBuild && FBuild->Generation == generation)
                    PlaceReadyPhotos();
            });
            return;
        }
        // With Columns = 4, cells 0–3 form row 0. Cell 4 resets X to LeftMargin, and Y advances
        // after cell 3.
        const int cell = b.Next++;
        const int col = cell % b.G.Columns;
        if (col == 0)
            b.X = b.G.LeftMargin;
        // A skipped item uses up its cell; x does not advance.
        if (c.State == RPileBuild::csReady && vp) {
            const QRect where(QPoint(b.X, b.Y), c.Photo.size());
            {
                QPainter p(&vp->Image());
                p.drawImage(where.topLeft(), c.Photo);
            }
            // The photo is released once drawn, since it is no longer needed.
            c.Photo = QImage();
            ++Count;
            placed = true;
            // X advances by TotalWidth plus a jitter in [-SpacingRand, SpacingRand - 1].
            b.X += b.G.TotalWidth + RandomRange(-b.SpacingRand, b.SpacingRand);
            // The copy is clipped to the viewport because a turned photo may hang over its edge.
            const QRect shown = where.intersected(vp->Image().rect());
            ShowOnWindow(shown);
            if (OnPhotoPlaced)
                OnPhotoPlaced(cell, where);
        }
        // b refers into FBuild, so the check guards against OnPhotoPlaced having reset it.
        if (FBuild && FBuild->Generation == generation && col == b.G.Columns - 1)
            b.Y += b.G.TotalHeight + RandomRange(-b.SpacingRand, b.SpacingRand);
    }
    // Complete runs only for the build that is still current.
    if (FBuild && FBuild->Generation == generation)
        Complete();
}

void TPlgPhotoPile::ShowOnWindow(const QRect& ViewportPart)
{
    TDrawingForm* form = DrawingForm();
    TBitmap* vp = ViewportBMP();
    // Nothing is copied while the window has no handle.
    if (!form || !form->HandleAllocated() || !vp || ViewportPart.isEmpty())
        return;
    const QPoint at = ViewPortRect().topLeft() + ViewportPart.topLeft();
    {
        QPainter p(form->Canvas().Target());
        // Source mode copies the viewport pixels as they are, alpha included, instead of blending
        // them over the window.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(at, vp->Image(), ViewportPart);
    }
    form->Invalidate(QRect(at, ViewportPart.size()));
}

void TPlgPhotoPile::Complete()
{
    // Resetting first makes any later callback of this generation find no build.
    FBuild.reset();
    IPhotoPileMonitor* host = Host();
    if (host)
        host->DrawOverlays();
    // The whole viewport is drawn again after the overlays.
    if (TDrawingForm* form = DrawingForm(); form && form->HandleAllocated() && ViewportBMP())
        form->Draw(ViewPortRect().left(), ViewPortRect().top(), *ViewportBMP());
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    // Particles restart after the overlays so their captured base includes the finished pile.
    if (host && host->ParticlesConfigured())
        host->StartParticles();
    if (FAnimating) {
        FAnimating = false;
        if (TDrawingForm* form = DrawingForm())
            form->AnimationStopped(ViewPortRect());
    }
    if (host)
        host->StillShown();
    if (OnPileComplete)
        OnPileComplete();
}

void TPlgPhotoPile::Cancel(bool Handover)
{
    // Without a build nothing happens, so a Stop after Complete leaves the preview alone.
    if (!FBuild)
        return;
    // The workers are flagged before the build is dropped; the flag lives on in the pool lambdas.
    FBuild->Cancelled->store(true);
    FBuild.reset();
    if (FAnimating) {
        FAnimating = false;
        if (TDrawingForm* form = DrawingForm())
            form->AnimationStopped(ViewPortRect());
    }
    // A cancel from a rebuild or from the destructor skips the preview update.
    if (!Handover)
        return;
    // The photos placed so far stay as the still.
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    if (IPhotoPileMonitor* host = Host())
        host->StillShown();
}
