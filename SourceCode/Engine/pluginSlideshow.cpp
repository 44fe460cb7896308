/*
 * Runs the slideshow plug-in: each change picks the next playlist item by timing type, decodes and
 * fits it on a worker, then shows it directly, by a slide transition or by a Ken Burns motion. It
 * ends with the steps that follow a picture: preview, particles, CPU meter, still hand-over. A
 * generation number discards decodes overtaken by a later apply. A life token discards any decode
 * that arrives after the plug-in has gone. TryItems walks up to a fixed number of items per
 * change. A failed decode that arrives later resumes that walk, and while a change runs its errors
 * are collected into one summary. The monitor is reached through ISlideshowMonitor, either
 * implemented by the monitor itself or by an adapter for TVmMonitorEx.
 */
#include "pluginSlideshow.h"

#include "FormSlideShowEdt.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogOnce.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Visual/CountDown.h"
#include "VmDrawingForm.h"
#include "VmFrameServerCPU.h"
#include "VmMonitor.h"
#include "VmMonitorEx.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "VmSharedDecode.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <chrono>

namespace {

// The number of items one change may try before giving up.
constexpr int kMaxTries = 10;

// Logs through the global AppData and does nothing while it does not exist.
void Log(void (TAppDataCore::*Method)(const QString&), const QString& Msg)
{
    if (AppData)
        (AppData->*Method)(Msg);
}

}  // namespace

// The monitor list's monitors as the slideshow's host.
class TMonitorExSlideHost : public ISlideshowMonitor {
public:
    // Adapts TVmMonitorEx to ISlideshowMonitor; each call forwards to the monitor, its playlist
    // grid or its overlays.
    explicit TMonitorExSlideHost(TVmMonitorEx* M) : FMon(M) {}
    // Without a playlist grid the cursor reads as 0 and setting it does nothing.
    int PlaylistCursor() override { return FMon->PlaylistGrid() ? FMon->PlaylistGrid()->CursorPosition() : 0; }
    void SetPlaylistCursor(int Index) override
    {
        if (FMon->PlaylistGrid())
            FMon->PlaylistGrid()->SetCursorPosition(Index);
    }
    // The shown item is also pushed onto the monitor list's recent stack when the list has one.
    void WallpaperShown(TWallpaper* Wallpaper) override
    {
        FMon->SetWallpaper(Wallpaper);
        if (TMonitorsEx* list = FMon->List())
            if (TRecentStack* recent = list->RecentStack())
                recent->AddWall(Wallpaper);
    }
    void PrintError(const QString& Msg) override { FMon->PrintError(Msg); }
    void DrawOverlays() override { FMon->DrawOverlays(); }
    bool ParticlesConfigured() override { return FMon->Overlays() && FMon->Overlays()->ParticleKind() != pokNone; }
    bool ParticlesActive() override { return FMon->Overlays() && FMon->Overlays()->ParticlesActive(); }
    void StopParticles() override
    {
        if (FMon->Overlays())
            FMon->Overlays()->StopParticles();
    }
    // The viewport bitmap is captured as the particles' base before they start, so they run over
    // the new picture.
    void StartParticles() override
    {
        if (!FMon->Overlays() || !FMon->ViewportBMP)
            return;
        FMon->Overlays()->CaptureBase(*FMon->ViewportBMP);
        FMon->Overlays()->StartParticles();
    }
    void StillShown() override { FMon->StillChanged(); }
    void WallpaperFailed(TWallpaper* Wallpaper) override { FMon->StillFailed(Wallpaper); }
    void WallpaperArrived(TWallpaper* Wallpaper) override { FMon->StillArrived(Wallpaper); }

private:
    TVmMonitorEx* FMon;
};

/* ---- RSlideParams */

void RSlideParams::Save(TIniFileEx& Ini) const
{
    // The sunrise and sunset times are written as doubles and read back the same way in Load.
    Ini.Write(QStringLiteral("RSlideParams.TimingType"), int(TimingType));
    Ini.Write(QStringLiteral("RSlideParams.SlideDir"), int(SlideDir));
    Ini.Write(QStringLiteral("RSlideParams.SlideSpeed"), SlideSpeed);
    Ini.Write(QStringLiteral("RSlideParams.SunriseTime"), double(SunriseTime));
    Ini.Write(QStringLiteral("RSlideParams.SunsetTime"), double(SunsetTime));
    Ini.Write(QStringLiteral("RSlideParams.ShowCPU"), ShowCPU);
}

void RSlideParams::Load(TIniFileEx& Ini)
{
    // TimingType serves as the marker of a saved section; without it everything resets.
    if (!Ini.ValueExists(QStringLiteral("RSlideParams.TimingType"))) {
        Reset();
        return;
    }
    const RSlideParams d;
    const int timing = Ini.Read(QStringLiteral("RSlideParams.TimingType"), int(d.TimingType));
    TimingType = timing >= ttNone && timing <= ttFileName ? TTimingType(timing) : ttNone;
    const int dir = Ini.Read(QStringLiteral("RSlideParams.SlideDir"), int(d.SlideDir));
    // An out-of-range direction becomes sdDownTop, not the struct's default.
    SlideDir = dir >= sdNone && dir <= kLastSlideDirection ? TSlideDirection(dir) : sdDownTop;
    SlideSpeed = Ini.Read(QStringLiteral("RSlideParams.SlideSpeed"), d.SlideSpeed);
    // A speed of 0 or less becomes 1, the smallest step the transition can take.
    if (SlideSpeed <= 0)
        SlideSpeed = 1;
    SunriseTime = Ini.Read(QStringLiteral("RSlideParams.SunriseTime"), double(d.SunriseTime));
    SunsetTime = Ini.Read(QStringLiteral("RSlideParams.SunsetTime"), double(d.SunsetTime));
    ShowCPU = Ini.Read(QStringLiteral("RSlideParams.ShowCPU"), d.ShowCPU);
}

/* ---- TPlgSlideshow */

// An apply whose picture decodes: what showing it or reporting it needs.
struct TPlgSlideshow::RPendingApply {
    // Gen must match FPending's when the picture arrives; an apply made later replaced it.
    uint64_t Gen = 0;
    TWallpaper* Item = nullptr;
    // The item pointer is used only while this token has not expired.
    std::weak_ptr<const int> ItemAlive;
    QString Path, Name;
    RBkgColorParams BkgColor{};
    bool Panic = false, SkipSlideEffect = false;
    // InChange is copied from FInChange at apply time, because TryItems clears the flag before the
    // decode returns.
    bool InChange = false;
    // The time of the request feeds PictureStillComing's one-minute limit.
    std::chrono::steady_clock::time_point Asked = std::chrono::steady_clock::now();
};

bool TPlgSlideshow::PictureStillComing() const
{
    // A decode stuck longer (a dead network folder) no longer holds the show.
    return FPending && std::chrono::steady_clock::now() - FPending->Asked < std::chrono::minutes(1);
}

// The adapter is made only for a TVmMonitorEx. The Ken Burns and transition-timer handlers run
// through RunGuarded, each with a second action that stops the motion or ends the transition.
TPlgSlideshow::TPlgSlideshow(TVmMonitor* aMonitor, bool aStarTQuillCountDown, TPowerSettings* aPowerSettings)
    : TPluginBaseStatic(aMonitor, aStarTQuillCountDown, aPowerSettings, efSlideShow)
{
    if (auto* ex = dynamic_cast<TVmMonitorEx*>(aMonitor))
        FMonitorHost = std::make_unique<TMonitorExSlideHost>(ex);
    KenBurns = new TVmKenBurns();
    KenBurns->OnFrame = [this](QObject*) { RunGuarded([this] { KenBurnsFrameReady(); }, [this] { KenBurns->Stop(); }); };
    KenBurns->OnComplete = [this](QObject*) { RunGuarded([this] { KenBurnsComplete(); }); };
    FTransitionTimer = new QTimer(this);
    // A precise timer keeps the slide frames evenly spaced.
    FTransitionTimer->setTimerType(Qt::PreciseTimer);
    connect(FTransitionTimer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { TransitionTick(); }, [this] { EndTransition(false); }); });
    IMonitorState* state = MonitorState();
    // Both the slide and the Ken Burns settings come from the same ini of a known monitor;
    // otherwise both reset.
    if (state && state->MonitorIsKnown()) {
        std::unique_ptr<TIniFileEx> ini = state->OpenIni();
        Parameters.Load(*ini);
        KenBurns->Params.Load(*ini);
    } else {
        Parameters.Reset();
        KenBurns->Params.Reset();
    }
    ApplyTimingType();
}

TPlgSlideshow::~TPlgSlideshow()
{
    // The token expires first, so decodes finishing after destruction return without touching this
    // object.
    FAlive.reset();
    FTransitionTimer->stop();
    FTransition.reset();
    // A still-raised drawing form is lowered directly here rather than deferred, since this object
    // is going away.
    if (FRaisedOn)
        FRaisedOn->TransitionEnded(ViewPortRect());
    delete KenBurns;
    delete CPUAnimator;
}

// A monitor that implements the interface itself wins over the adapter; without either the result
// is null and callers fall back to their own cursor and boxes.
ISlideshowMonitor* TPlgSlideshow::Host() const
{
    if (auto* own = dynamic_cast<ISlideshowMonitor*>(Monitor()))
        return own;
    return FMonitorHost.get();
}

bool TPlgSlideshow::PictureInProgress() const
{
    return FPending != nullptr || FTransition != nullptr || KenBurns->Active();
}

void TPlgSlideshow::SaveParameters()
{
    if (IMonitorState* state = MonitorState()) {
        std::unique_ptr<TIniFileEx> ini = state->OpenIni();
        Parameters.Save(*ini);
        KenBurns->Params.Save(*ini);
    }
}

void TPlgSlideshow::ShowEditorModal()
{
    TfrmSlideShowEdt::ShowEditorModal(this);
}

void TPlgSlideshow::ApplyTimingType()
{
    // Day/night and file-name timing impose fixed count-down start values; with ttNone the
    // count-down keeps the user's value and the time editor stays usable.
    if (Parameters.TimingType == ttDayNight)
        CntDown->SetStartValue(60000);
    else if (Parameters.TimingType == ttFileName)
        CntDown->SetStartValue(10000);
    if (btnShowTimeEdt)
        btnShowTimeEdt->setEnabled(Parameters.TimingType == ttNone);
}

// The transition ends incomplete, so its final picture stays without particles or meter before the
// base stops the count-down.
void TPlgSlideshow::Stop()
{
    KenBurns->Stop();
    EndTransition(false);
    TPluginBaseStatic::Stop();
    if (CPUAnimator)
        CPUAnimator->Stop();
}

// Stop's status is overwritten with paused.
void TPlgSlideshow::Pause()
{
    Stop();
    FStatus = asPaused;
}

// Every call counts toward FErrors. FNewErrors counts only faults that LogFaultOnce reports as
// new. While a change collects errors only the first is shown, and the summary in EndChange covers
// the rest. A missing file always gets a box; other faults go to the host's error line when there
// is a host.
void TPlgSlideshow::ReportError(const QString& Msg, bool MissingFile, const QString& Item)
{
    ++FErrors;
    if (LogFaultOnce(Item, Msg))
        ++FNewErrors;
    if (FCollectErrors && FErrors > 1)
        return;
    if (MissingFile)
        MessageError(Msg);
    else if (ISlideshowMonitor* host = Host())
        host->PrintError(Msg);
    else
        MessageError(Msg);
}

bool TPlgSlideshow::ApplyNextItem()
{
    if (!TPluginBaseStatic::ApplyNextItem())
        return false;
    // Counters restart for each change, which may try up to kMaxTries items.
    FErrors = 0;
    FNewErrors = 0;
    FTriesLeft = kMaxTries;
    return TryItems();
}

bool TPlgSlideshow::TryItems()
{
    // Without a playlist no tries remain, so a later failed decode cannot resume the walk.
    TWallpaperList* list = MonitorState() ? MonitorState()->Playlist() : nullptr;
    if (!list) {
        FTriesLeft = 0;
        return false;
    }
    // Checked after each pick, because picking can run queued work that deletes the list.
    const std::weak_ptr<const int> alive = list->LifeToken();
    ISlideshowMonitor* host = Host();
    FCollectErrors = true;
    // The guard clears FCollectErrors on every way out, including exceptions.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FCollectErrors};
    bool result = false;
    while (FTriesLeft > 0) {
        --FTriesLeft;
        // A stale cursor, for example one past the end after items were removed, starts over at 0.
        int cursor = host ? host->PlaylistCursor() : FOwnCursor;
        if (cursor < 0 || cursor >= list->Count())
            cursor = 0;
        TWallpaper* w = nullptr;
        switch (Parameters.TimingType) {
        case ttNone: w = list->NextStaticWallpaperTry(cursor, true); break;
        case ttDayNight: w = list->DayNightWallpaper(cursor, Parameters.SunriseTime, Parameters.SunsetTime); break;
        case ttFileName: {
            int pos = cursor;
            w = list->NextTimedWallpaper(pos);
            break;
        }
        // A timing type beyond the known three throws.
        default: throw Exception(QStringLiteral("Unknown TimingType!"));
        }
        // A download ran queued work: the list may be gone.
        if (alive.expired() || !w) {
            FTriesLeft = 0;
            return false;
        }
        // Marks applies made by this loop, so RPendingApply records that they belong to the
        // change.
        FInChange = true;
        struct InChange {
            bool& Flag;
            ~InChange() { Flag = false; }
        } inChange{FInChange};
        // A non-static item counts as a failed try.
        result = w->IsStaticImage() ? ApplyWallpaper(w, false, false) : false;
        // The cursor moves onto the tried item even when it failed, so the next try starts from
        // it.
        const int at = list->FindWallpaper(w);
        if (at >= 0) {
            if (host)
                host->SetPlaylistCursor(at);
            else
                FOwnCursor = at;
        }
        // True only means that the decode started; a failure reported later resumes the tries from
        // PictureArrived.
        if (result)
            break;
    }
    // A picture still decoding ends the change when it comes.
    if (!FPending)
        EndChange();
    return result;
}

void TPlgSlideshow::EndChange()
{
    FTriesLeft = 0;
    // The summary appears only for more than one error. It is a warning when any fault was new,
    // and quiet when all had been told before.
    if (FErrors > 1 && AppData) {
        const QString msg = QStringLiteral("%1 items of the playlist could not be shown in this change").arg(FErrors);
        if (FNewErrors > 0)
            AppData->LogWarn(msg);
        else
            AppData->LogQuiet(msg, lvWarnings);  // every one told before
    }
    FErrors = 0;
    FNewErrors = 0;
}

bool TPlgSlideshow::TransitionRunning() const
{
    return FTransition != nullptr;
}

bool TPlgSlideshow::ApplyWallpaper(TWallpaper* aWallpaper, bool Panic, bool SkipSlideEffect)
{
    Assert(aWallpaper != nullptr, QStringLiteral("ApplyWallpaper has NIL wallpaper!"));
    Assert(MonitorState() && MonitorState()->Playlist(), QStringLiteral("Playlist not assigned!"));
    Assert(ViewPortRect().left() != kNotComputed, QStringLiteral("Viewport not computed!"));
    Assert(!aWallpaper->IsAnimatedGifItem(), QStringLiteral("No animated image allowed in SlideShow mode!"));
    Assert(!aWallpaper->IsAnimatedVideo(), QStringLiteral("No video allowed in SlideShow mode!"));

    // A picture still decoding for an earlier apply is not shown.
    ++FApplyGen;
    // Dropping the pending apply makes an earlier decode fail the generation check when it
    // arrives.
    FPending.reset();
    KenBurns->Stop();
    // A running transition ends on its own picture first.
    if (FTransition) {
        FTransitionTimer->stop();
        FTransition.reset();
        if (TDrawingForm* form = DrawingForm(); form && ViewportBMP())
            form->Draw(ViewPortRect().left(), ViewPortRect().top(), *ViewportBMP());
        RaiseForTransition(false);
    }
    // Panic stops the count-down; a normal apply restarts it and lets the change go on.
    if (Panic) {
        CntDown->Stop();
    } else {
        CntDown->Reset();
        ChangeGoesOn();
    }
    if (QWidget* strip = Monitor()->VisMonitor() ? Monitor()->VisMonitor()->Strip() : nullptr)
        strip->update();

    // Checked before Wallpaper is set, so a missing file leaves the previous item as the current
    // one.
    if (!QFileInfo(aWallpaper->FilePath()).isFile()) {
        ReportError(QStringLiteral("File does not exist!\r\n") + aWallpaper->FilePath(), true, aWallpaper->FilePath());
        return false;
    }

    ISlideshowMonitor* host = Host();
    // The item counts as played and the host is told before the decode finishes, even if the
    // picture later fails.
    Wallpaper = aWallpaper;
    aWallpaper->IncPlayed();
    if (host)
        host->WallpaperShown(aWallpaper);

    Assert(ViewportBMP() != nullptr, QStringLiteral("ApplyWallpaper: the monitor has no viewport bitmap"));
    // An item that cannot fit is reported at once and leaves no pending apply.
    if (!aWallpaper->CanFit()) {
        ReportError(QStringLiteral("Cannot load wallpaper ") + aWallpaper->FilePath(), false, aWallpaper->FilePath());
        return false;
    }
    // Decoded and fitted on a worker; this apply wins over any still decoding.
    auto pending = std::make_unique<RPendingApply>();
    pending->Gen = ++FApplyGen;
    pending->Item = aWallpaper;
    pending->ItemAlive = aWallpaper->LifeToken();
    pending->Path = aWallpaper->FilePath();
    pending->Name = aWallpaper->ItemName();
    // The colour settings are copied so the show does not depend on the item still existing.
    pending->BkgColor = *aWallpaper->BkgClrParams;
    pending->Panic = Panic;
    pending->SkipSlideEffect = SkipSlideEffect;
    pending->InChange = FInChange;
    // Panic hides the monitor's controls at once.
    if (Panic)
        if (QWidget* strip = Monitor()->VisMonitor() ? Monitor()->VisMonitor()->Strip() : nullptr)
            strip->setVisible(false);
    // The fit uses the viewport's size at request time.
    const int w = ViewPortRect().width(), h = ViewPortRect().height();
    const uint64_t gen = pending->Gen;
    FPending = std::move(pending);
    const std::weak_ptr<int> alive = FAlive;
    // The callback checks the plug-in's token, then passes its generation to PictureArrived.
    TWallpaperBase::FitPictureLater(aWallpaper->FitJob(w, h, Monitor()->BkgColor),
                                    [this, alive, gen](std::unique_ptr<TBitmap> Fitted, const QString& Warning) {
                                        // The bitmap is held in a shared_ptr so the copyable
                                        // lambda can carry it; PictureArrived then takes it over.
                                        auto held = std::make_shared<std::unique_ptr<TBitmap>>(std::move(Fitted));
                                        const auto arrive = [this, alive, gen, held, Warning] {
                                            if (alive.expired())
                                                return;
                                            RunGuarded([&] { PictureArrived(gen, std::move(*held), Warning); });
                                        };
                                        // Inside a box's own loop the change waits until its caller returned.
                                        AfterDialogBoxes(qApp, arrive);
                                    });
    // True means only that the decode is under way.
    return true;
}

// Fails or shows the picture of the apply still pending. On failure inside a change it calls
// TryItems again while tries remain, for example the 9th of 10 items after the 8th failed;
// otherwise it ends the change.
void TPlgSlideshow::PictureArrived(uint64_t Gen, std::unique_ptr<TBitmap> Fitted, const QString& Warning)
{
    // A later apply took over.
    if (!FPending || FPending->Gen != Gen)
        return;
    // FPending is taken first, so a TryItems from here can start a new apply.
    const std::unique_ptr<RPendingApply> p = std::move(FPending);
    const bool itemAlive = !p->ItemAlive.expired();
    // The item is marked invalid only while its token lives; the host then hears of the failure
    // with a null item if it has gone.
    if (!Fitted) {
        if (itemAlive)
            p->Item->SetIsInvalid(true);
        if (!Warning.isEmpty())
            Log(&TAppDataCore::LogWarn, Warning);
        {
            // Errors are collected only when this apply came from a change, so a manual apply
            // always shows its error.
            FCollectErrors = p->InChange;
            struct Reset {
                bool& Flag;
                ~Reset() { Flag = false; }
            } reset{FCollectErrors};
            ReportError(QStringLiteral("Cannot load wallpaper ") + p->Path, false, p->Path);
        }
        if (ISlideshowMonitor* host = Host())
            host->WallpaperFailed(itemAlive ? p->Item : nullptr);
        // A failure outside a change ends nothing, because there is no change to end.
        if (p->InChange) {
            if (FTriesLeft > 0)
                TryItems();
            else
                EndChange();
        }
        return;
    }
    // The count-down runs from the picture on.
    if (!p->Panic && CntDown->Enabled())
        CntDown->Reset();
    // The count-down was reset just before, so decoding time does not shorten the item's display
    // time.
    ShowFitted(Fitted.get(), p->BkgColor, p->Name, p->Panic, p->SkipSlideEffect);
    if (ISlideshowMonitor* host = Host())
        host->WallpaperArrived(itemAlive ? p->Item : nullptr);
    if (p->InChange)
        EndChange();
}

// Puts the fitted picture into the viewport bitmap, with border fading from the item's colour
// settings, and then draws it at once or through a transition.
void TPlgSlideshow::ShowFitted(TBitmap* Fitted, const RBkgColorParams& BkgColor, const QString& Name, bool Panic,
                               bool SkipSlideEffect)
{
    TBitmap* vp = ViewportBMP();
    // The viewport bitmap holds the new picture from here on; transitions and Ken Burns read it as
    // their target.
    FadeBorderAuto(Fitted, vp, BkgColor);
    if (CPUAnimator)
        CPUAnimator->Stop();

    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated()) {
        Log(&TAppDataCore::LogWarn, QStringLiteral("ApplyWallpaper: DrawingForm handle not allocated for ") + Name);
        return;
    }
    ISlideshowMonitor* host = Host();
    // Ken Burns draws the overlays per frame instead of once here.
    if (Parameters.SlideDir != sdKenBurns && host)
        host->DrawOverlays();
    // Running particles stop so they do not keep the old picture as their base.
    if (host && host->ParticlesActive())
        host->StopParticles();

    // Panic or a skipped effect draws at once; Panic also keeps particles and the CPU meter off.
    if (Panic || SkipSlideEffect) {
        form->Draw(ViewPortRect().left(), ViewPortRect().top(), *vp);
        AfterPicture(Panic);
    } else {
        // The bitmap is set to 24 bits before any transition reads it.
        vp->SetPixelFormat(pf24bit);
        if (Parameters.SlideSpeed < 1)
            Parameters.SlideSpeed = 1;
        // sdNone counts as a transition of zero frames.
        if (Parameters.SlideDir == sdNone) {
            // No frames: the picture goes on at once, without copying the old one.
            TransitionFrames = 0;
            form->Draw(ViewPortRect().left(), ViewPortRect().top(), *vp);
            AfterPicture(false);
        } else {
            StartTransition(Parameters.SlideDir);
        }
    }
}

// Ken Burns animates the viewport bitmap in place, and its end runs KenBurnsComplete. Slides blend
// the window's current content into the new picture frame by frame.
void TPlgSlideshow::StartTransition(TSlideDirection Dir)
{
    TDrawingForm* form = DrawingForm();
    TBitmap* vp = ViewportBMP();
    if (Dir == sdKenBurns) {
        // The steps after the picture run at the motion's end; the preview now.
        if (MonitorState())
            MonitorState()->UpdatePreviewViewport();
        KenBurns->Start(vp, vp);
        return;
    }
    const QRect r = ViewPortRect();
    // The old picture is taken from the drawing form's canvas at the viewport's place, at the new
    // picture's size.
    const QImage old = form->Canvas().Target()->copy(QRect(r.topLeft(), vp->Image().size()));
    FTransition = std::make_unique<TSlideTransition>(Dir, Parameters.SlideSpeed, old, vp->Image());
    TransitionFrames = 0;
    // A transition with no frames finishes at once, without raising the form or starting the
    // timer.
    if (FTransition->Done()) {
        FinishTransition();
        return;
    }
    // The form is raised before the first frame is drawn.
    RaiseForTransition(true);
    // The first frame now, the others on the timer.
    TransitionTick();
    // The first tick may already have finished the transition; the interval is at least 1 ms.
    if (FTransition)
        FTransitionTimer->start(std::max(1, TransitionInterval));
}

// Draws one frame into the form's canvas and invalidates only the changed area. A lost form handle
// finishes the transition at once.
void TPlgSlideshow::TransitionTick()
{
    if (!FTransition)
        return;
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated()) {
        FinishTransition();
        return;
    }
    // The server still reads the last frame: this one comes on a later tick.
    if (form->Busy(ViewPortRect()))
        return;
    QRect dirty;
    QImage& target = *form->Canvas().Target();
    // Frames are counted only when something was drawn.
    if (FTransition->NextFrame(target, ViewPortRect().topLeft(), dirty) && !dirty.isEmpty()) {
        form->Invalidate(dirty);
        ++TransitionFrames;
    }
    if (FTransition->Done())
        FinishTransition();
}

void TPlgSlideshow::FinishTransition()
{
    EndTransition(true);
}

// Both ends draw the whole final picture. A complete transition runs AfterPicture; a stopped one
// only updates the preview and hands the still over.
void TPlgSlideshow::EndTransition(bool Complete)
{
    if (!FTransition)
        return;
    FTransitionTimer->stop();
    FTransition.reset();
    TDrawingForm* form = DrawingForm();
    if (form && ViewportBMP())
        form->Draw(ViewPortRect().left(), ViewPortRect().top(), *ViewportBMP());
    if (Complete) {
        AfterPicture(false);
        RaiseForTransition(false);
        return;
    }
    // Stopped: the final picture stays, without particles or meter.
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    if (ISlideshowMonitor* host = Host())
        host->StillShown();
    RaiseForTransition(false);
}

void TPlgSlideshow::RaiseForTransition(bool On)
{
    // Makes repeated calls with the same state do nothing; FRaisedOn tells whether the form is
    // raised.
    if (On == (FRaisedOn != nullptr))
        return;
    if (On) {
        FRaisedOn = DrawingForm();
        if (FRaisedOn)
            FRaisedOn->TransitionStarted(ViewPortRect());
        return;
    }
    // After the still's hand-over has run: the environment shows it by then.
    QPointer<TDrawingForm> form = FRaisedOn;
    FRaisedOn = nullptr;
    // The QPointer and the timer's context both drop the call if the form is destroyed meanwhile.
    QTimer::singleShot(0, form, [form, area = ViewPortRect()] {
        if (form)
            form->TransitionEnded(area);
    });
}

// Runs after the picture is on the window, in order: preview, particles, CPU meter, still
// hand-over, OnPictureFinal.
void TPlgSlideshow::AfterPicture(bool Panic)
{
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    ISlideshowMonitor* host = Host();
    // Particles start only without panic and without a running Ken Burns motion, which would keep
    // changing their base.
    if (!Panic && host && host->ParticlesConfigured() && !KenBurns->Active())
        host->StartParticles();
    UpdateCPUAnimator(Panic);
    if (host)
        host->StillShown();
    if (OnPictureFinal)
        OnPictureFinal();
}

void TPlgSlideshow::UpdateCPUAnimator(bool Panic)
{
    ISlideshowMonitor* host = Host();
    const bool particles = host && host->ParticlesActive();
    // The animator is created only when it would run, then started or stopped; panic, the setting
    // off, Ken Burns or active particles keep it stopped.
    if (!Panic && Parameters.ShowCPU && !KenBurns->Active() && !particles && !CPUAnimator)
        CPUAnimator = new TFrameServerCPU(this);
    if (!CPUAnimator)
        return;
    if (Panic || !Parameters.ShowCPU || KenBurns->Active() || particles)
        CPUAnimator->Stop();
    else
        CPUAnimator->Start();
}

// Redraws the viewport on the window for each Ken Burns frame, overlays included.
void TPlgSlideshow::KenBurnsFrameReady()
{
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated())
        return;
    // Frames that did not change are skipped until the motion has reached its end.
    if (!KenBurns->State.FrameChanged && KenBurns->Progress < 1)
        return;
    if (ISlideshowMonitor* host = Host())
        host->DrawOverlays();
    form->Draw(ViewPortRect().left(), ViewPortRect().top(), *ViewportBMP());
}

// At the motion's end, configured particles take the place of the CPU meter. OnPictureFinal fires
// only now, not when the motion started.
void TPlgSlideshow::KenBurnsComplete()
{
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    ISlideshowMonitor* host = Host();
    const bool particles = host && host->ParticlesConfigured();
    if (Parameters.ShowCPU && !particles) {
        if (!CPUAnimator)
            CPUAnimator = new TFrameServerCPU(this);
        CPUAnimator->Start();
    }
    if (particles)
        host->StartParticles();
    if (host)
        host->StillShown();
    if (OnPictureFinal)
        OnPictureFinal();
}
