/*
 * Runs a video wallpaper on one monitor through TVideoPlayer. Open checks the file and paints
 * "Playing video" into the viewport bitmap. Start picks an item when none is open, builds a new
 * player, hands it to the drawing form's video panel with a per-frame callback and stops the base
 * frame timer so the player's frames drive drawing. Stop, StartFailed and the destructor all
 * release the panel and drop the player, and FStartToken is renewed on each start so late failure
 * reports from an older start are ignored. FVolume and FAspectRatio are pushed to any running
 * player and kept in the program INI's Monitors section.
 */
#include "pluginAnimAvi.h"

#include "FormVideoEditor.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/VideoPlayer.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "VmDrawingForm.h"
#include "VmLog.h"
#include "VmMonitorEx.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Each call opens a fresh handle on the "Monitors" section of the application INI; SaveToIni and
// LoadFromIni both go through it.
TIniFileEx MonitorsIni()
{
    return TIniFileEx(QStringLiteral("Monitors"), TAppDataCore::IniFile());
}

}  // namespace

TPlgAnimAvi::TPlgAnimAvi(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType)
{
    // The player paces itself: the frame timer stays off.
    if (AnimControlGui && AnimControlGui->btnNextFrame)
        AnimControlGui->btnNextFrame->setVisible(false);
    // Loading here sets FVolume and FAspectRatio before any Start hands them to a player.
    LoadFromIni();
}

TPlgAnimAvi::~TPlgAnimAvi()
{
    // Stop lets go of the panel, whose area gets the form's colour.
    Stop();
    // The other monitors' pictures come back; this one is blanked.
    if (auto* m = dynamic_cast<TVmMonitorEx*>(Monitor()))
        if (TMonitorsEx* list = m->List())
            for (int i = 0; i < list->Count(); ++i)
                if (list->Items(i) != m && list->Items(i)->Visible())
                    list->Items(i)->UpdateDrawForm();
    // The viewport bitmap that showed "Playing video" is filled with the monitor's background
    // colour and the preview is refreshed.
    if (TBitmap* vp = ViewportBMP()) {
        FillBitmap(vp, Monitor()->BkgColor);
        if (MonitorState())
            MonitorState()->UpdatePreviewViewport();
    }
}

void TPlgAnimAvi::ShowEditorModal()
{
    TfrmVideoEditor::ShowEditorModal(this);
}

bool TPlgAnimAvi::Open(TWallpaper* aWallpaper)
{
    Assert(aWallpaper != nullptr, QStringLiteral("TPlgAnimAvi.Open: no wallpaper"));
    // Stopping first drops any earlier player before Wallpaper changes.
    Stop();
    FrameCount = 0;
    Wallpaper = aWallpaper;
    // A missing file leaves the plug-in closed with no wallpaper, so a later Start searches for
    // another video.
    if (!QFileInfo(aWallpaper->FilePath()).isFile()) {
        EngineLogError(QStringLiteral("Video file not found: ") + aWallpaper->FilePath());
        Wallpaper = nullptr;
        FOpen = false;
        return false;
    }
    FOpen = true;
    if (TBitmap* vp = ViewportBMP()) {
        FillBitmap(vp, Monitor()->BkgColor);
        TCanvas& c = vp->Canvas();
        c.Font.Name = QStringLiteral("Segoe UI");
        c.Font.Size = 14;
        c.Font.Color = clWhite;
        c.Brush.Style = bsClear;
        const QString text = QStringLiteral("Playing video");
        const QSize ext = c.TextExtent(text);
        // The text is centred: on a 1920-pixel-wide viewport a 120-pixel-wide text starts at x =
        // (1920 - 120) / 2 = 900.
        c.TextOut((vp->Width() - ext.width()) / 2, (vp->Height() - ext.height()) / 2, text);
        if (MonitorState())
            MonitorState()->UpdatePreviewViewport();
    }
    return true;
}

bool TPlgAnimAvi::Start()
{
    // Chosen as the monitor's effect, the player finds the monitor's still
    // picture: it plays the video the user selected, else the next one.
    if (Wallpaper && !FOpen && !IsVideo(Wallpaper->FilePath()))
        Wallpaper = nullptr;
    if (!Wallpaper) {
        auto* m = dynamic_cast<TVmMonitorEx*>(Monitor());
        TWallpaper* next = m ? m->SelectedItem() : nullptr;
        // The selected item is used only when it is a video; otherwise the playlist grid's next
        // video is taken, or, without a grid, the monitor state's playlist's next one.
        if (!next || !IsVideo(next->FilePath())) {
            next = nullptr;
            if (m && m->PlaylistGrid())
                next = m->PlaylistGrid()->NextAviWallpaper();
            else if (MonitorState() && MonitorState()->Playlist()) {
                int pos = -1;
                next = MonitorState()->Playlist()->NextAviWallpaper(pos);
            }
        }
        if (!next) {
            EngineLogWarn(QStringLiteral("No video files found! Please drag some video files into the playlist."));
            return false;
        }
        if (!Open(next))
            return false;
    }
    // A video item given without Open (the monitor's own item).
    if (!FOpen && !Open(Wallpaper))
        return false;
    Assert(FOpen, QStringLiteral("No file was open yet!"));
    TDrawingForm* form = DrawingForm();
    Assert(form != nullptr, QStringLiteral("Draw form is gone!"));
    // The panel must stop presenting the old player before that player is destroyed on the next
    // line; ReleasePanel only does so when the panel holds this plug-in's player.
    ReleasePanel();
    FPlayer.reset();
    form->ShowPlayer(ViewPortRect());
    FPlayer = std::make_unique<TVideoPlayer>();
    FPlayer->SetVolume(FVolume);
    FPlayer->SetAspectRatio(FAspectRatio);
    FPlayer->SetOutput(ViewPortRect().size(), ToQColor(Monitor()->BkgColor).rgb());
    // Zero sizes make FramePresenting read the new video's size from its first frame.
    FrameWidth = 0;
    FrameHeight = 0;
    // The panel presents the frames; each one passes here first (main
    // thread), only while this plug-in lives.
    QPointer<TPlgAnimAvi> self(this);
    // The QPointer lets a callback that arrives after this plug-in is destroyed do nothing.
    form->pnlVideoDisplay.SetPlayer(FPlayer.get(), [self](QImage& Frame) {
        if (self)
            self->FramePresenting(Frame);
    });
    // The message is queued onto the main thread before it is logged.
    FPlayer->OnError = [](const QString& Msg) {
        QueueOnMainThread([Msg] { EngineLogError(QStringLiteral("Video decoder error: ") + Msg); });
    };
    // A new token per start; resetting it in Stop expires every weak copy handed to earlier
    // players.
    FStartToken = std::make_shared<int>(0);
    // this is captured raw; the weak token is checked on the main thread first, and Stop (also run
    // by the destructor) resets it, so a report queued before a Stop or a new Start finds it
    // expired.
    FPlayer->OnStartFailed = [this, token = std::weak_ptr<int>(FStartToken)](const QString& Msg) {
        QueueOnMainThread([this, token, Msg] {
            if (token.lock())
                StartFailed(Msg);
        });
    };
    FPlayer->Start(Wallpaper->FilePath());
    TPluginBaseAnim::Start();
    // No frame timer: the player's frames drive the drawing.
    FrameTimer->stop();
    if (AnimControlGui) {
        AnimControlGui->SetVisible(true);
        if (AnimControlGui->btnNextFrame)
            AnimControlGui->btnNextFrame->setVisible(false);
    }
    return true;
}

void TPlgAnimAvi::StartFailed(const QString& Error)
{
    EngineLogError(Error.isEmpty()
                       ? QStringLiteral("External video player error (reason reported separately via Video decoder error).")
                       : QStringLiteral("External video player error: ") + Error);
    IMonitorState* state = MonitorState();
    Stop();
    // Last: the monitor may put another plug-in in this one's place.
    if (state)
        state->ItemFailed(this);
}

void TPlgAnimAvi::ReleasePanel()
{
    // The panel may present another plug-in's player meanwhile: only ours
    // (or none) is let go.
    if (TDrawingForm* form = DrawingForm())
        if (form->pnlVideoDisplay.Player() == FPlayer.get())
            form->HidePlayer();
}

void TPlgAnimAvi::Stop()
{
    // The token goes first, so any failure report already queued is dropped once it runs.
    FStartToken.reset();
    ReleasePanel();
    if (FPlayer)
        FPlayer->Stop();
    FPlayer.reset();
    TPluginBaseAnim::Stop();
}

void TPlgAnimAvi::Pause()
{
    TPluginBaseAnim::Pause();
    if (FPlayer)
        FPlayer->Pause();
}

void TPlgAnimAvi::Resume()
{
    // Resuming a stopped plug-in runs a full Start with a new player.
    if (FStatus == asStopped) {
        Start();
        return;
    }
    TPluginBaseAnim::Resume();
    // The base Resume's timer is stopped again because the player paces the frames.
    FrameTimer->stop();
    if (FPlayer && FPlayer->Paused())
        FPlayer->Resume();
}

void TPlgAnimAvi::TogglePause()
{
    // Without a player there is nothing to pause or resume.
    if (!FPlayer)
        return;
    if (FPlayer->Paused())
        Resume();
    else
        Pause();
}

void TPlgAnimAvi::FramePresenting(QImage& Frame)
{
    // FrameWidth is zero only until the first frame after Start has been seen.
    if (FrameWidth == 0 && FPlayer) {
        FrameWidth = FPlayer->FrameSize().width();
        FrameHeight = FPlayer->FrameSize().height();
    }
    UpdateFps();
    if (ShowFPS) {
        // The FPS label is drawn into the frame image itself, before the panel shows it.
        TCanvas c(&Frame);
        DrawFps(c);
    }
    ++FramesShown;
}

void TPlgAnimAvi::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    // A frame is presented only while the form exists and its panel holds this plug-in's player.
    if (!form || !form->HandleAllocated() || !FPlayer || form->pnlVideoDisplay.Player() != FPlayer.get())
        return;
    form->pnlVideoDisplay.PresentNewest();
}

void TPlgAnimAvi::SetVolume(int Volume)
{
    // Out-of-range volumes are clamped, e.g. 200 becomes 128 and -5 becomes 0.
    FVolume = std::clamp(Volume, 0, 128);
    if (FPlayer)
        FPlayer->SetVolume(FVolume);
}

void TPlgAnimAvi::SetAspectRatio(double Ratio)
{
    // Not clamped: 0 keeps the original ratio, a negative value scales to fit, anything else is
    // forced.
    FAspectRatio = Ratio;
    if (FPlayer)
        FPlayer->SetAspectRatio(Ratio);
}

void TPlgAnimAvi::SaveToIni()
{
    TIniFileEx ini = MonitorsIni();
    ini.Write(QStringLiteral("VideoVolume"), FVolume);
    ini.Write(QStringLiteral("AspectRatio"), FAspectRatio);
}

void TPlgAnimAvi::LoadFromIni()
{
    TIniFileEx ini = MonitorsIni();
    // A missing key gives 60 and a stored value is clamped to 0..128; the aspect ratio defaults to
    // 0 (keep original) and is taken as stored.
    FVolume = std::clamp(ini.Read(QStringLiteral("VideoVolume"), 60), 0, 128);
    FAspectRatio = ini.Read(QStringLiteral("AspectRatio"), 0.0);
}
