/*
 * Ties one monitor to its playlist, its current item, one effect plug-in and a set of overlays,
 * and paints the monitor's viewport bitmap onto the shared drawing form. Items come from the
 * playlist through ApplyWallpaper, which hands each one to a player plug-in (animated GIF or WebP,
 * video, frame folder), to the rain-drop plug-in, or to a static still plug-in. While doing so it
 * keeps the monitor list's TotalWallChanged and StillsWithdrawn counters in step when an item
 * turns out not to show. Stills that decode later report through StillArrived and StillFailed, and
 * players that fail report through ItemFailed; both rely on FStillCounted, FStillBefore,
 * FShownBefore and FExtendPending as set during the apply. A panic picture can replace everything,
 * leaving a memo in FPanic that LeavePanic uses to restore the effect, item and count-down, and
 * Save writes the monitor's state into its INI section.
 */
#include "VmMonitorEx.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Visual/CountDown.h"
#include "VmLog.h"
#include "VmDrawingForm.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "pluginPhotoPile.h"
#include "pluginSlideshow.h"
#include "VmWallpaper.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace {

// Resolves the drawing form before the base constructor receives it, so a null form throws here
// rather than reaching TVmMonitor.
TDrawingForm* RequireForm(TDrawingForm* Form)
{
    if (!Form)
        throw Exception(QStringLiteral("TVMMonitorEx.Create: aDrawingForm cannot be nil"));
    return Form;
}

// The four kinds that open a single item themselves through IOpensItem. efRainDrop is not among
// them, although SpecialPluginOf can also return it.
bool IsItemPlayerKind(TEffectType t)
{
    return t == efAnimGif || t == efAnimAvi || t == efAnimWebP || t == efAnimFrames;
}

// Text centred on the bitmap in the given font.
// An effect's name for the log.
QString EffectText(int Kind)
{
    // Falls back to the numeric kind when no class is registered, so an unknown stored value such
    // as 99 is logged as "effect 99" and no missing class is dereferenced.
    return IsPluginClassRegistered(Kind) ? PluginTypeToClass(Kind)->Name : QStringLiteral("effect %1").arg(Kind);
}

// Centres by halving the leftover space. A text 200 pixels wide on a bitmap 1920 pixels wide
// starts at x = (1920 - 200) / 2 = 860; a text wider than the bitmap gets a negative start.
// bsClear leaves the pixels behind the glyphs as they are.
void CenterText(TBitmap& Bmp, const QString& Text, const QString& FontName, int Size, TColor Color)
{
    TCanvas& c = Bmp.Canvas();
    c.Font.Name = FontName;
    c.Font.Size = Size;
    c.Font.Color = Color;
    c.Brush.Style = bsClear;
    const QSize ext = c.TextExtent(Text);
    c.TextOut((Bmp.Width() - ext.width()) / 2, (Bmp.Height() - ext.height()) / 2, Text);
}

}  // namespace

TVmMonitorEx::TVmMonitorEx(const TMonitor* aPhysMon, TMonitorsEx* aMonitors, TPlayList* aPlaylist,
                           TDrawingForm* aDrawingForm, QWidget* Panel)
    : TVmMonitor(aPhysMon, aMonitors, RequireForm(aDrawingForm), Panel)
{
    // Runs first so that FWallpaper already holds the playlist's last used item; LoadLastWallpaper
    // may replace it later.
    SetPlaylist(aPlaylist);
    // The INI wrapper is keyed by this monitor's ID. Save, Initialize, LoadLastWallpaper and the
    // settings dialogs all go through it.
    FIniFile = std::make_unique<TIniFileApp>(ID());
    // Monitors of one size start with one logo picture between them; the
    // first to draw on its own gets a copy of it.
    const QSize size(qMax(1, Width), qMax(1, Height));
    // The search stops as soon as a viewport exists. A candidate qualifies only if its picture has
    // the same size and still carries the cache key recorded when its logo was drawn, which means
    // nothing has been drawn on it since.
    for (int i = 0; i < aMonitors->Count() && !FViewport; ++i) {
        const TVmMonitorEx* m = aMonitors->Items(i);
        if (m->FViewport && m->FViewport->Image().size() == size && m->FViewport->Image().cacheKey() == m->FLogoKey) {
            FViewport = std::make_unique<TBitmap>();
            FViewport->Assign(*m->FViewport);
        }
    }
    if (!FViewport) {
        // The size was clamped to at least 1x1 above, so a monitor that reports zero width or
        // height still gets a usable bitmap.
        FViewport.reset(CreateBitmap(size.width(), size.height(), TColor(clBlack)));
        TCanvas& c = FViewport->Canvas();
        c.Font.Color = clWhite;
        c.Brush.Style = bsClear;
        const QString logo = QStringLiteral("< Velora >");
        const QSize ext = c.TextExtent(logo);
        c.TextOut((FViewport->Width() - ext.width()) / 2, (FViewport->Height() - ext.height()) / 2, logo);
    }
    // This key is what a later monitor compares against, to tell whether this viewport still shows
    // nothing but the logo.
    FLogoKey = FViewport->Image().cacheKey();
    // ViewportBMP is the non-owning alias that the painting methods use, while FViewport owns the
    // bitmap. The destructor clears the alias before resetting the owner.
    ViewportBMP = FViewport.get();
    // The overlays are sized to the viewport once, here. The callbacks below capture this, which
    // is why the destructor unhooks them before anything is freed.
    FOverlays = CreateMonitorOverlays(FViewport->Width(), FViewport->Height());
    FOverlays->OnParticleFrame = [this](const TBitmap& Frame) { PaintParticleFrame(Frame); };
    // Running particles are an animation of the desktop window.
    FOverlays->OnParticlesRunning = [this, area = QRect()](bool Running) mutable {
        if (Running) {
            // The rectangle is remembered when the particles start, so the stop report names the
            // same area even if ViewPortRect changed while they ran.
            area = ViewPortRect();
            DrawingForm()->AnimationStarted(area, FriendlyName());
        } else {
            DrawingForm()->AnimationStopped(area);
        }
    };
    // Overlays are drawn over still pictures only.
    FOverlays->OnOverlayRefresh = [this] {
        // A monitor with no plug-in yet ignores the refresh, because dynamic_cast of a null
        // pointer yields null.
        if (dynamic_cast<TPluginBaseStatic*>(FPlugin.get()))
            RefreshAfterOverlayChange();
    };
}

// Saves while the plug-in and overlays still exist, because Save reads FPanic, FPlugin, FWallpaper
// and FOverlays. A failure is logged rather than thrown, since an exception must not leave a
// destructor.
TVmMonitorEx::~TVmMonitorEx()
{
    try {
        Save();
    } catch (const std::exception& e) {
        EngineLogError(QStringLiteral("Cannot save the settings of monitor ") + ID() + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
    }
    // The particles stop and every callback is cleared before the plug-in and overlays go, so no
    // callback can reach this monitor while it is half destroyed.
    FOverlays->StopParticles();
    FOverlays->OnParticleFrame = nullptr;
    FOverlays->OnOverlayRefresh = nullptr;
    FOverlays->OnParticlesRunning = nullptr;
    FPlugin.reset();
    FOverlays.reset();
    FIniFile.reset();
    ViewportBMP = nullptr;
    FViewport.reset();
}

// Unlike the destructor, this also lets the plug-in store its own state through SaveOnEnd. A
// failure in either step is logged and swallowed.
void TVmMonitorEx::SaveSettings()
{
    try {
        Save();
        if (FPlugin) FPlugin->SaveOnEnd();
    } catch (const std::exception& e) {
        EngineLogError(QStringLiteral("Cannot save the settings of monitor ") + ID() + QStringLiteral(": ") +
                       QString::fromUtf8(e.what()));
    }
}

void TVmMonitorEx::Save()
{
    // Does nothing before the INI object exists.
    if (!FIniFile)
        return;
    FIniFile->Write(QStringLiteral("ShowHintRightClick"), ShowHintRight);
    // Under the panic picture: what it put aside.
    if (FPanic) {
        // While the panic picture is up, the memo's effect and path are written instead of the
        // panic slideshow's, so a restart comes back to what was shown before the panic.
        FIniFile->Write(QStringLiteral("LastPlugin"), int(FPanic->Effect));
        FIniFile->Write(QStringLiteral("LastWallpaperPath"), FPanic->ItemPath);
        FOverlays->Save(*FIniFile);
        return;
    }
    if (FPlugin)
        FIniFile->Write(QStringLiteral("LastPlugin"), int(FPlugin->EffectType()));
    // An item marked invalid is saved as an empty path, and LoadLastWallpaper treats an empty path
    // as no saved item.
    const bool keep = FWallpaper && !FWallpaper->IsInvalid();
    FIniFile->Write(QStringLiteral("LastWallpaperPath"), keep ? FWallpaper->FilePath() : QString());
    FOverlays->Save(*FIniFile);
}

// ---- settings and start-up

void TVmMonitorEx::SetPlaylist(TPlayList* Value)
{
    // The playlist must not be null, because the next lines dereference it.
    Assert(Value != nullptr, QStringLiteral("TVmMonitorEx.setPlaylist: Playlist cannot be nil"));
    FPlaylist = Value;
    FWallpaper = FPlaylist->LastUsedWall();
}

void TVmMonitorEx::SetWallpaper(TWallpaper* Value)
{
    // Clearing both pending pointers means that a StillArrived or StillFailed arriving for an
    // earlier item no longer matches and is ignored.
    FWallpaper = Value;
    // A slideshow apply begins: what an earlier one left waiting is void.
    FStillCounted = nullptr;
    FExtendPending = nullptr;
    if (FPlaylist)
        FPlaylist->SetLastUsedWall(Value);
}

bool TVmMonitorEx::MonitorIsKnown()
{
    // A monitor counts as known once the INI holds a section under its ID. Initialize and
    // LoadLastWallpaper read stored values only in that case.
    return FIniFile && FIniFile->SectionExists(ID());
}

std::unique_ptr<TIniFileEx> TVmMonitorEx::OpenIni()
{
    // A separate INI object for the same ID, owned by the caller and independent of FIniFile.
    return std::make_unique<TIniFileApp>(ID());
}

TWallpaperList* TVmMonitorEx::Playlist()
{
    return FPlaylist ? FPlaylist->Wallpapers() : nullptr;
}

IMonitorList* TVmMonitorEx::MonitorList()
{
    return Monitors();
}

void TVmMonitorEx::Initialize(bool AutoRunLastPlugin)
{
    if (ShowMonitorID)
        EngineLogVerb(QStringLiteral("Loading INI file for monitor ") + AsText());
    Assert(!ID().isEmpty(), QStringLiteral("No ID assigned to this monitor ") + AsText());
    // The order matters here: the overlays load first, then the last item is resolved, and only
    // then is the effect chosen, because CreatePlugin and CreateAnimPlugin both read FWallpaper.
    const bool known = MonitorIsKnown();
    if (known)
        FOverlays->Load(*FIniFile);
    else
        FOverlays->Reset();
    LoadLastWallpaper();

    // An unknown monitor and a missing entry both lead to the slideshow.
    int kind = known ? FIniFile->Read(QStringLiteral("LastPlugin"), int(efSlideShow)) : int(efSlideShow);
    if (!IsPluginClassRegistered(kind)) {
        EngineLogWarn(QStringLiteral("Initialize: the stored effect %1 of monitor %2 is unknown or not available; the "
                               "slideshow runs instead.")
                    .arg(kind)
                    .arg(FriendlyName()));
        kind = efSlideShow;
    }
    const TEffectType type = TEffectType(kind);
    EngineLogVerb(QStringLiteral("Monitor ") + FriendlyName() + QStringLiteral(" starts with its saved effect, the ") +
                  EffectText(kind) + QStringLiteral("; its last item: ") +
                  (FWallpaper ? FWallpaper->FilePath() : QStringLiteral("not known until the playlist is read")));
    // A hidden monitor gets the null plug-in, because CreatePlugin throws for any other kind on
    // it. The GIF, video and WebP kinds are opened with the saved item. Any other kind is created,
    // and started only when AutoRunLastPlugin asks for it.
    if (!Visible())
        CreateNullPlugin();
    else if (type != efAnimGif && type != efAnimAvi && type != efAnimWebP)
        CreatePlugin(type, AutoRunLastPlugin);
    else if (FWallpaper) {
        // A saved item that no longer plays gives way to the slideshow.
        if (!CreateAnimPlugin(type, FWallpaper))
            FallBackToSlideshow(nullptr, AutoRunLastPlugin);
    } else
        CreatePlugin(type, false);
}

void TVmMonitorEx::LoadLastWallpaper()
{
    // Matches the saved path exactly against the playlist, and the first equal FilePath wins. When
    // nothing matches, FWallpaper keeps the value SetPlaylist gave it.
    if (!MonitorIsKnown()) {
        EngineLogVerb(QStringLiteral("LoadLastWallpaper: Monitor not known: ") + AsText());
        return;
    }
    if (!FPlaylist)
        return;
    const QString path = FIniFile->Read(QStringLiteral("LastWallpaperPath"), QString());
    if (path.isEmpty()) {
        EngineLogVerb(QStringLiteral("LoadLastWallpaper: No saved wallpaper path for ") + AsText());
        return;
    }
    TWallpaperList* list = FPlaylist->Wallpapers();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->FilePath() == path) {
            FWallpaper = list->Items(i);
            EngineLogVerb(QStringLiteral("Monitor ") + FriendlyName() + QStringLiteral(" found its last item: ") + path);
            return;
        }
    // An empty list means the playlist has not been read yet, so the miss is logged only as
    // verbose. A filled list without the path is a warning.
    if (list->Count() > 0)
        EngineLogWarn(QStringLiteral("LoadLastWallpaper: Saved path not found in playlist: ") + path);
    else
        EngineLogVerb(QStringLiteral("Monitor ") + FriendlyName() +
                      QStringLiteral(" puts its last item back once the playlist is read: ") + path);
}

// ---- applying items

TEffectType TVmMonitorEx::SpecialPluginOf(TWallpaper* aWallpaper)
{
    // The order of the tests decides the result. A frames folder is checked first, and GIF and
    // WebP count as players only when animated, so a single-frame GIF returns efUnknown and goes
    // to the still plug-in. efUnknown therefore means a still for a static plug-in.
    const QString path = aWallpaper->FilePath();
    if (IsAnimFramesFolder(path))
        return efAnimFrames;
    if (IsGIF(path) && aWallpaper->IsAnimated())
        return efAnimGif;
    if (IsWebP(path) && aWallpaper->IsAnimated())
        return efAnimWebP;
    if (IsVideo(path))
        return efAnimAvi;
    if (IsRainDrop(path))
        return efRainDrop;
    return efUnknown;
}

bool TVmMonitorEx::WillFitStill(TWallpaper* aWallpaper) const
{
    // True only when ApplyWallpaper would hand this item to a static still plug-in. A static
    // plug-in other than the slideshow, such as the photo pile, makes it false.
    if (!aWallpaper || !Visible() || SpecialPluginOf(aWallpaper) != efUnknown)
        return false;
    // A rain drop keeps its plug-in and takes the picture as its background.
    if (FPlugin && FPlugin->EffectType() == efRainDrop)
        return false;
    // Any other animation gives way to a new slideshow.
    return !FPlugin || FPlugin->EffectType() == efSlideShow || !dynamic_cast<TPluginBaseStatic*>(FPlugin.get());
}

bool TVmMonitorEx::ApplyWallpaper(TWallpaper* aWallpaper, bool SkipSlideEffect)
{
    // Returns false when the item was not shown. After the counter is raised, a player failure or
    // an unreadable still takes the count back before returning. A photo pile that reports false
    // keeps the count and goes on.
    Assert(Visible(), QStringLiteral("TVMMonitorEx: Cannot apply wallpaper to invisible monitor!"));
    Assert(aWallpaper != nullptr, QStringLiteral("NIL wallpaper in ApplyWallpaperToMonitor_No"));
    Assert(FPlugin != nullptr, QStringLiteral("TVMMonitorEx - Plugin cannot be Nil!"));
    // Applying an item ends a panic without restoring the panic's own item, because this item
    // takes its place.
    LeavePanic(false);

    const QString path = aWallpaper->FilePath();
    const TEffectType special = SpecialPluginOf(aWallpaper);
    // The slideshow refuses animations: an item without its player is skipped.
    if (special != efUnknown && !IsPluginClassRegistered(special)) {
        EngineLogWarn(QStringLiteral("ApplyWallpaper: no plug-in can show ") + path + QStringLiteral("; item skipped."));
        return false;
    }

    if (special != efUnknown && special != efRainDrop)
        EngineLogVerb(QStringLiteral("Monitor ") + FriendlyName() + QStringLiteral(" plays ") + path +
                      QStringLiteral(" with the ") + EffectText(special) + QStringLiteral(" player."));
    else if (IsGIF(path) || IsWebP(path))
        EngineLogVerb(QStringLiteral("Monitor ") + FriendlyName() + QStringLiteral(" shows ") + path +
                      QStringLiteral(" as a still picture: ") +
                      (aWallpaper->IsInvalid() ? QStringLiteral("the item is marked unreadable.")
                                               : QStringLiteral("its file holds one picture.")));

    // A counted still whose picture never came is not a change.
    if (auto* show = dynamic_cast<TPlgSlideshow*>(FPlugin.get()); FStillCounted && show && show->PictureDecoding())
        if (TMonitorsEx* list = List()) {
            // The previous still was counted, but the slideshow is still decoding it, so that
            // change is withdrawn: TotalWallChanged drops by one and StillsWithdrawn rises, before
            // this item is counted.
            --list->TotalWallChanged;
            ++list->StillsWithdrawn;
        }
    FStillCounted = nullptr;
    // Kept so that a failed player or an unreadable still can return to the item shown before.
    TWallpaper* const previous = FWallpaper;
    FWallpaper = aWallpaper;
    if (TMonitorsEx* list = List())
        ++list->TotalWallChanged;

    bool result = true;
    if (special == efRainDrop) {
        // The rain drop is requested even when it already runs; in that case CreatePlugin only
        // starts it again.
        CreatePlugin(efRainDrop, true);
    } else if (special != efUnknown) {
        if (!CreateAnimPlugin(special, aWallpaper)) {
            // Not played: counts as an item not shown; the count-down goes on.
            FallBackToSlideshow(previous, false);
            if (TMonitorsEx* list = List())
                --list->TotalWallChanged;
            return false;
        }
        // For a player that fails later (ItemFailed).
        FShownBefore = previous;
        // Tells ItemFailed that this start was counted and must be taken back if the player fails
        // later.
        FStartCounted = true;
    } else if (auto* bkg = dynamic_cast<IChangesBackground*>(FPlugin.get());
               bkg && FPlugin->EffectType() == efRainDrop && IsImage(path)) {
        // Reached only for a still item while the rain drop runs. A path that is not an image
        // falls through to the still branch below.
        bkg->ChangeBackground(path);
    } else {
        // Any non-static plug-in, such as a player, is replaced by an unstarted slideshow before
        // the still is handed over.
        if (!dynamic_cast<TPluginBaseStatic*>(FPlugin.get()))
            CreatePlugin(efSlideShow, false);
        auto* still = dynamic_cast<TPluginBaseStatic*>(FPlugin.get());
        Assert(still != nullptr, QStringLiteral("TVMMonitorEx: the slideshow is not a static plug-in"));
        result = still->ApplyWallpaper(aWallpaper, false, SkipSlideEffect);
        if (!result && !dynamic_cast<TPlgPhotoPile*>(still)) {
            // Not shown (unreadable): the monitor keeps its last picture.
            FWallpaper = previous;
            if (TMonitorsEx* list = List())
                --list->TotalWallChanged;
            return false;
        }
        // A slideshow picture still decoding or its transition still
        // playing, or a photo pile still growing, presents the picture,
        // starts the particles and reports the still itself when it ends.
        auto* show = dynamic_cast<TPlgSlideshow*>(still);
        auto* pile = dynamic_cast<TPlgPhotoPile*>(still);
        // Cleared again because the earlier reset came before the counter check. Only a still that
        // is still decoding stays counted here, so that StillArrived or StillFailed can settle it
        // later.
        FStillCounted = nullptr;
        if (show && show->PictureDecoding()) {
            FStillCounted = aWallpaper;
            // Records whether a list-wide change was running, which decides whether StillFailed
            // moves on to the next item.
            FStillFromChange = List() && List()->ChangeRunning();
            FStillBefore = previous;
            // The life token lets StillFailed check that the previous item still exists before
            // going back to it.
            FStillBeforeAlive = previous ? previous->LifeToken() : std::weak_ptr<const int>();
        }
        // While the picture is being presented, the plug-in draws and reports by itself, so the
        // form update and the particle restart here are skipped.
        const bool presenting = (show && show->PictureInProgress()) || (pile && pile->Growing());
        if (!presenting)
            UpdateDrawForm();
        // A pile is no picture of the item: no border fill over it. A picture
        // still decoding gets it once it came.
        if (result && !pile) {
            // Each still other than a pile gets the border extension: at once if it is already on
            // screen, or through StillArrived once its decode ends.
            if (show && show->PictureDecoding())
                FExtendPending = aWallpaper;
            else
                TryAIExtension(aWallpaper);
        }
        if (!presenting)
            RestartParticles();
    }
    // Reached only on the paths that leave aWallpaper as FWallpaper.
    if (FPlaylist)
        FPlaylist->SetLastUsedWall(FWallpaper);
    return result;
}

TAIViewport TVmMonitorEx::AIViewport() const
{
    TAIViewport v;
    // The AI engine reads this bitmap. StillPath stays empty for players, the rain drop and the
    // photo pile, so no extension is tied to them.
    v.Bitmap = ViewportBMP;
    // Only a still of an item is a picture that an extension belongs to.
    if (FWallpaper && FPlugin && dynamic_cast<TPluginBaseStatic*>(FPlugin.get())
        && !dynamic_cast<TPlgPhotoPile*>(FPlugin.get()))
        v.StillPath = FWallpaper->FilePath();
    return v;
}

void TVmMonitorEx::AfterAIReplacement()
{
    // The engine has written into the viewport, so the overlays are drawn on top again, then the
    // form and preview are refreshed, and running particles take the new picture as their base.
    DrawOverlays();
    UpdateDrawForm();
    UpdatePreviewViewport();
    if (FOverlays->ParticlesActive())
        FOverlays->CaptureBase(*ViewportBMP);
}

// Running particles only take the new picture as their base. Stopped ones are started if a kind is
// configured, and pokNone means no kind.
void TVmMonitorEx::RestartParticles()
{
    if (FOverlays->ParticlesActive())
        FOverlays->CaptureBase(*ViewportBMP);
    else if (FOverlays->ParticleKind() != pokNone) {
        FOverlays->CaptureBase(*ViewportBMP);
        FOverlays->StartParticles();
    }
}

// Keep is used only if it is a still, because the slideshow cannot show a player's item. Otherwise
// FWallpaper becomes null and the new slideshow starts without an item.
void TVmMonitorEx::FallBackToSlideshow(TWallpaper* Keep, bool AutoStart)
{
    // The slideshow shows still items only.
    FWallpaper = Keep && SpecialPluginOf(Keep) == efUnknown ? Keep : nullptr;
    CreatePlugin(efSlideShow, AutoStart);
}

bool TVmMonitorEx::CreateAnimPlugin(TEffectType PluginType, TWallpaper* aWallpaper)
{
    // Only one monitor runs the video player at a time. Every other monitor with efAnimAvi is
    // switched to an unstarted slideshow, or to the null plug-in if it is hidden.
    if (PluginType == efAnimAvi)
        if (TMonitorsEx* list = List())
            for (int i = 0; i < list->Count(); ++i) {
                TVmMonitorEx* m = list->Items(i);
                if (m == this || !m->FPlugin || m->FPlugin->EffectType() != efAnimAvi)
                    continue;
                if (m->Visible())
                    m->CreatePlugin(efSlideShow, false);
                else
                    m->CreateNullPlugin();
            }
    CreatePlugin(PluginType, false);
    // A null item leaves the player created but not opened, and the call still reports success.
    if (!aWallpaper) {
        EngineLogWarn(QStringLiteral("createAnimPlugin: Wallpaper is NIL after CreatePlugin. Plugin created without Open; "
                               "ApplyLastPlugins will retry."));
        return true;
    }
    auto* player = dynamic_cast<IOpensItem*>(FPlugin.get());
    // A kind outside IsItemPlayerKind, or a plug-in without IOpensItem, throws instead of
    // returning false.
    if (!IsItemPlayerKind(PluginType) || !player)
        throw Exception(QStringLiteral("This is not a video plugin!"));
    // On an Open or Start failure the player stays in place, and the caller is left to replace it.
    if (!player->Open(aWallpaper)) {
        EngineLogError(QStringLiteral("createAnimPlugin: Open failed for ") + aWallpaper->FilePath() +
                       QStringLiteral(" - Start skipped"));
        return false;
    }
    if (!FPlugin->Start()) {
        EngineLogError(QStringLiteral("createAnimPlugin: Start failed for ") + aWallpaper->FilePath() +
                       QStringLiteral("; item skipped"));
        return false;
    }
    return true;
}

bool TVmMonitorEx::ApplyNextItem()
{
    if (!FPlaylist)
        return false;
    // Tries at most ten items in one call: the first, then up to nine more while each one fails. A
    // later item missing from disk is skipped without being applied, but a first item missing from
    // disk ends the call at once.
    TWallpaper* item = FPlaylist->NextWallpaperTry(true);
    if (!item)
        return false;
    if (!TMonitorsEx::ItemOnDisk(item)) {
        EngineLogWarn(QStringLiteral("ApplyNextItem: item vanished from disk, skipped: ") + item->FilePath());
        return false;
    }
    bool result = ApplyWallpaper(item, false);
    // An item that cannot be shown gives way to the next within this change.
    for (int i = 1; i < 10 && !result && FPlaylist; ++i) {
        item = FPlaylist->NextWallpaperTry(true);
        if (!item)
            break;
        if (TMonitorsEx::ItemOnDisk(item))
            result = ApplyWallpaper(item, false);
    }
    // The next item is pre-downloaded whether or not this change succeeded.
    if (FPlaylist)
        FPlaylist->PreDownloadNext();
    return result;
}

void TVmMonitorEx::ItemFailed(TPluginBase* Plugin)
{
    // A late word from a plug-in this monitor has already put aside.
    if (!Plugin || Plugin != FPlugin.get())
        return;
    // Comparing with FPlugin above ignores reports from plug-ins already replaced. While a dialog
    // is open, the handling is deferred and re-entered with the same plug-in, which is then
    // checked again.
    if (DialogBoxOpen()) {
        // Moving on frees the plug-in, whose code may wait for the box.
        AfterDialogBoxes(Plugin, [this, Plugin] { ItemFailed(Plugin); });
        return;
    }
    const QString path = Plugin->Wallpaper ? Plugin->Wallpaper->FilePath() : QString();
    EngineLogWarn(QStringLiteral("Monitor ") + FriendlyName() + QStringLiteral(" cannot play ") + path +
                  QStringLiteral("; item skipped."));
    // The item shown before stays, if the playlist still holds it.
    TWallpaper* before = nullptr;
    // FShownBefore may no longer be in the playlist. It is looked up with FindWallpaper and used
    // only when found, so no stale pointer comes back.
    if (FPlaylist && FShownBefore)
        if (const int at = FPlaylist->Wallpapers()->FindWallpaper(FShownBefore); at >= 0)
            before = FPlaylist->Wallpapers()->GetWallpaper(at);
    FShownBefore = nullptr;
    TMonitorsEx* list = List();
    // The start counted by ApplyWallpaper is taken back. A player set up without that count, with
    // FStartCounted false, changes no counter.
    if (list && FStartCounted)
        --list->TotalWallChanged;
    // Frees Plugin.
    FallBackToSlideshow(before, false);
    if (FPlaylist)
        FPlaylist->SetLastUsedWall(FWallpaper);
    // The monitor list then picks the next item for this monitor.
    if (list)
        list->MoveOnAfterFailedItem(this);
}

void TVmMonitorEx::ApplyPanicWallpaper()
{
    // A second panic keeps what the first one put aside.
    std::optional<RPanicMemo> memo = FPanic;
    // Saves a memo of the effect, item path, running state, count-down and chosen flag, blanks the
    // monitor, and shows Panic.png through a slideshow. FPanic stays reset during the call, so the
    // DropPanic inside CreatePlugin does nothing, and it is set again at the end.
    FPanic.reset();
    if (!memo && Visible() && FPlugin) {
        memo = RPanicMemo{};
        memo->Effect = FPlugin->EffectType();
        memo->ItemPath = FWallpaper ? FWallpaper->FilePath() : QString();
        memo->Running = FPlugin->Status() == asRunning;
        auto* still = dynamic_cast<TPluginBaseStatic*>(FPlugin.get());
        memo->CountDown = still && still->CntDown->Enabled();
        memo->Chosen = FEffectChosen;
    }
    SetWallpaper(nullptr);
    // A hidden monitor is only filled with black, and it returns before any panic memo is stored.
    if (!Visible()) {
        FillBitmap(ViewportBMP, clBlack);
        return;
    }
    BlankMonitor(QStringLiteral("Velora"));
    CreatePlugin(efSlideShow, false);
    auto panic = TWallpaper::MakeWallpaper(TAppDataCore::AppSysDir() + QStringLiteral("Panic.png"), false);
    if (auto* still = dynamic_cast<TPluginBaseStatic*>(FPlugin.get()))
        still->ApplyWallpaper(panic.get(), true, false);
    UpdateDrawForm();
    // The temporary item must leave no reference behind.
    if (TMonitorsEx* list = List())
        list->RecentStack()->DeleteItem(panic.get());
    if (FPlugin && FPlugin->Wallpaper == panic.get())
        FPlugin->Wallpaper = nullptr;
    if (FWallpaper == panic.get())
        FWallpaper = nullptr;
    panic.reset();
    if (FPlaylist)
        FPlaylist->SetLastUsedWall(nullptr);
    FPanic = memo;
}

TWallpaper* TVmMonitorEx::SelectedItem() const
{
    // Null when there is no playlist or the playlist is empty.
    return FPlaylist && !FPlaylist->IsEmpty() ? FPlaylist->CurrentWallpaper() : nullptr;
}

TWallpaper* TVmMonitorEx::ItemWithPath(const QString& Path) const
{
    // A linear search by exact path. An empty path, or no playlist, yields null.
    if (Path.isEmpty() || !FPlaylist)
        return nullptr;
    TWallpaperList* list = FPlaylist->Wallpapers();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->FilePath() == Path)
            return list->Items(i);
    return nullptr;
}

void TVmMonitorEx::DropPanic()
{
    // Forgets the memo without restoring anything, shows the strip again and tells the list.
    // CreatePlugin and Start use it when another effect replaces the panic picture.
    if (!FPanic)
        return;
    FPanic.reset();
    if (QWidget* strip = VisMonitor() ? VisMonitor()->Strip() : nullptr)
        strip->setVisible(true);
    if (TMonitorsEx* list = List())
        list->MonitorLeftPanic();
}

void TVmMonitorEx::LeavePanic(bool ShowItem)
{
    if (!FPanic)
        return;
    // The memo is copied before FPanic is reset, because the calls below may create plug-ins,
    // which would otherwise see a panic still in place.
    const RPanicMemo memo = *FPanic;
    FPanic.reset();
    if (QWidget* strip = VisMonitor() ? VisMonitor()->Strip() : nullptr)
        strip->setVisible(true);
    // The destructor of tell runs on every return below, so FEffectChosen and MonitorLeftPanic are
    // updated however the restore ends.
    struct Tell {
        TVmMonitorEx* M;
        bool Chosen;
        TEffectType Effect;
        // Chosen survives only if the plug-in left after the restore has the memo's kind. A
        // fallback slideshow clears it.
        ~Tell()
        {
            // A player the user chose stays chosen when it comes back.
            M->FEffectChosen = Chosen && M->FPlugin && M->FPlugin->EffectType() == Effect;
            if (TMonitorsEx* list = M->List())
                list->MonitorLeftPanic();
        }
    } tell{this, memo.Chosen, memo.Effect};
    // A hidden monitor, or an effect that cannot be created (unregistered, or needing a playlist
    // that is empty), restores nothing beyond what tell does.
    if (!Visible() || !CanCreatePlugin(memo.Effect))
        return;
    const bool stillEffect = memo.Effect == efSlideShow || memo.Effect == efPhotoPile;
    // With ShowItem false the caller is about to apply its own item, so only a still effect and
    // the count-down are restored.
    if (!ShowItem) {
        // The coming item decides the player; a still keeps the still effect.
        if (stillEffect)
            CreatePlugin(memo.Effect, false);
        if (auto* still = dynamic_cast<TPluginBaseStatic*>(FPlugin.get())) {
            // For a still effect the memo's count-down decides. Otherwise the panic slideshow
            // stays and its count-down is started.
            if (stillEffect && !memo.CountDown)
                still->StopCountDown();
            else
                still->StarTQuillCountDown();
        }
        return;
    }
    TWallpaper* item = ItemWithPath(memo.ItemPath);
    const bool onDisk = item && TMonitorsEx::ItemOnDisk(item);
    if (IsItemPlayerKind(memo.Effect) && onDisk) {
        // The player opens its item again; one that fails gives the slideshow.
        ApplyWallpaper(item, true);
        // A player whose item is still on disk reapplies it through ApplyWallpaper, and it is
        // paused again if it was paused before the panic.
        if (!memo.Running && FPlugin && FPlugin->EffectType() == memo.Effect)
            FPlugin->Pause();
        return;
    }
    // For other effects the item, possibly null, becomes current, and the effect is created
    // unstarted and given that item.
    FWallpaper = item;
    if (FPlaylist)
        FPlaylist->SetLastUsedWall(FWallpaper);
    CreatePlugin(memo.Effect, false);
    FPlugin->Wallpaper = FWallpaper;
    if (auto* still = dynamic_cast<TPluginBaseStatic*>(FPlugin.get())) {
        // A still item on disk is applied again. Otherwise the static plug-in moves on to its next
        // playlist item.
        if (onDisk && SpecialPluginOf(item) == efUnknown)
            ApplyWallpaper(item, true);
        else if (FPlaylist && !FPlaylist->IsEmpty())
            still->ApplyNextItem();
        // FPlugin is read again instead of reusing still, because the apply calls above may have
        // replaced the plug-in.
        if (auto* now = dynamic_cast<TPluginBaseStatic*>(FPlugin.get()))
            memo.CountDown ? now->StarTQuillCountDown() : now->StopCountDown();
        return;
    }
    // A non-static effect that was paused shows the cleared viewport with its logo. A running one
    // is started, and if the start fails the slideshow takes over, keeping the item if it is a
    // still.
    if (!memo.Running) {
        ClearViewport();
        UpdateDrawForm();
    } else if (!FPlugin->Start()) {
        FallBackToSlideshow(item, true);
    }
}

// ---- plug-ins

void TVmMonitorEx::CreatePlugin(TEffectType PluginType, bool AutoStart)
{
    // A hidden monitor may hold only efNone, and efUnknown is rejected outright. Both cases throw.
    if (!Visible() && PluginType != efNone)
        throw Exception(QStringLiteral(
            "Hidden monitor can only have efNone plugin. This monitor is hidden because we are in Expanded mode "
            "(physical monitor) or Clone/Individual mode (expanded monitor)."));
    if (PluginType == efUnknown)
        throw Exception(QStringLiteral("Undefined plugin for monitor \r\n") + AsText());
    // The same kind keeps the existing plug-in, with its item and state, and only starts it when
    // asked.
    if (FPlugin && FPlugin->EffectType() == PluginType) {
        if (AutoStart)
            FPlugin->Start();
        return;
    }
    // Looked up first: an unknown kind leaves the old plug-in in place.
    const TPluginClass cls = PluginTypeToClass(PluginType);
    // Another effect while the panic picture is up: the user's choice now.
    DropPanic();
    // "the Slideshow", but "The Matrix" as it is.
    const auto named = [](const QString& Name) {
        return Name.startsWith(QStringLiteral("The "), Qt::CaseInsensitive) ? Name : QStringLiteral("the ") + Name;
    };
    EngineLogVerb(QStringLiteral("Monitor ") + FriendlyName() + QStringLiteral(" changes its effect to ") +
                  named(cls->Name) + (FPlugin ? QStringLiteral(" (was ") + named(FPlugin->Name()) + QStringLiteral(").")
                                              : QStringLiteral(".")));
    // The old plug-in is freed before the new one is built. The three fields cleared next describe
    // the old plug-in's item, count and choice.
    FPlugin.reset();
    FShownBefore = nullptr;
    FStartCounted = false;
    FEffectChosen = false;
    // Particles keep running only under the null plug-in, the slideshow and the photo pile.
    if (FOverlays->ParticlesActive() && PluginType != efNone && PluginType != efSlideShow &&
        PluginType != efPhotoPile)
        FOverlays->StopParticles();
    Assert(VisMonitor() != nullptr, QStringLiteral("VisMonitor is nil!"));
    if (QWidget* panel = VisMonitor()->AnimationPanel())
        panel->hide();
    // The static constructor is used for the slideshow and the photo pile, and for any class that
    // has no regular constructor.
    if (cls->CreateStatic && (PluginType == efSlideShow || PluginType == efPhotoPile || !cls->Create))
        FPlugin.reset(cls->CreateStatic(this, true, PowerSettings));
    else
        FPlugin.reset(cls->Create(this));
    // A static plug-in shows still items only: after a player it starts
    // with the next still.
    const bool still = dynamic_cast<TPluginBaseStatic*>(FPlugin.get()) != nullptr;
    // A player's item is never handed to a static plug-in; in that case it starts without an item.
    FPlugin->Wallpaper = still && FWallpaper && SpecialPluginOf(FWallpaper) != efUnknown ? nullptr : FWallpaper;
    if (AutoStart)
        FPlugin->Start();
}

bool TVmMonitorEx::CanCreatePlugin(TEffectType PluginType)
{
    // Mirrors the conditions under which CreatePlugin throws, without throwing, and adds the rule
    // that some classes need a non-empty playlist.
    if (!Visible() && PluginType != efNone)
        return false;
    if (!IsPluginClassRegistered(PluginType))
        return false;
    const bool emptyList = !FPlaylist || FPlaylist->IsEmpty();
    return !(emptyList && PluginTypeToClass(PluginType)->NeedsPlaylist);
}

void TVmMonitorEx::Start()
{
    Assert(FPlugin != nullptr, QStringLiteral("TVMMonitorEx.Start: Plugin is nil!"));
    DropPanic();
    TPluginBase* p = FPlugin.get();
    // Nothing more happens if Start fails, or if the plug-in was replaced during Start, which the
    // comparison with p detects.
    if (!p->Start() || p != FPlugin.get())
        return;
    // A player that found its item itself (the effect chooser's): the
    // monitor shows that item now.
    if (IsItemPlayerKind(p->EffectType()) && p->Wallpaper && p->Wallpaper != FWallpaper) {
        // FShownBefore lets ItemFailed return to the earlier item. SetWallpaper also clears the
        // pending still pointers and updates the playlist's last used item.
        FShownBefore = FWallpaper;
        SetWallpaper(p->Wallpaper);
    }
}

void TVmMonitorEx::StopPlugin()
{
    if (FPlugin)
        FPlugin->Stop();
}

void TVmMonitorEx::FreeAllPlaylistPlugins()
{
    // A plug-in that needs the playlist is replaced by the null plug-in.
    if (FPlugin && FPlugin->NeedsPlaylist())
        CreateNullPlugin();
}

void TVmMonitorEx::ShowPluginTypeForm()
{
    Assert(FIniFile != nullptr && FPlugin != nullptr, QStringLiteral("TVMMonitorEx - Plugin cannot be nil!"));
    if (!Visible()) {
        MessageInfo(QStringLiteral(
            "This monitor cannot show wallpaper effects in the current span mode.\r\n\r\nIn Expand mode, only the "
            "virtual expanded monitor is active.\r\nIn Clone or Individual mode, only the physical monitors are "
            "active.\r\n\r\nTo use this monitor, change the span mode from the \"Multimonitor config\" dialog."));
        return;
    }
    // EffectChooser is an optional callback, and the effect is saved only when it returns true.
    if (EffectChooser && EffectChooser(this) && FPlugin)
        FIniFile->Write(QStringLiteral("LastPlugin"), int(FPlugin->EffectType()));
}

// ---- overlays

void TVmMonitorEx::DrawOverlays()
{
    // The item's path is passed only when its file exists; otherwise the path is empty.
    const bool exists = FWallpaper && QFileInfo::exists(FWallpaper->FilePath());
    FOverlays->DrawOverlays(*ViewportBMP, exists ? FWallpaper->FilePath() : QString());
}

void TVmMonitorEx::RefreshAfterOverlayChange(std::function<void()> Then)
{
    // Each call raises FOverlayGen, and a fitted picture that arrives with an older generation is
    // dropped, so only the latest refresh paints. Then is called on the immediate paths but not
    // when an arrival is dropped.
    const uint64_t gen = ++FOverlayGen;
    if (!Visible() || !FWallpaper || !QFileInfo::exists(FWallpaper->FilePath()) || !DrawingForm()->HandleAllocated()) {
        if (Then)
            Then();
        return;
    }
    TWallpaper* item = FWallpaper;
    // An item that cannot be fitted goes straight to OverlayPictureArrived without a bitmap, which
    // redraws the overlays on the current viewport.
    if (!item->CanFit()) {
        OverlayPictureArrived(item, nullptr, QString(), Then);
        return;
    }
    // Decoded and fitted on a worker; a later refresh wins over this one.
    const std::weak_ptr<const int> alive = LifeToken();
    const std::weak_ptr<const int> itemAlive = item->LifeToken();
    TWallpaperBase::FitPictureLater(
        item->FitJob(Width, Height, BkgColor),
        [this, alive, gen, item, itemAlive, Then](std::unique_ptr<TBitmap> Fitted, const QString& Warning) {
            // The bitmap is held in a shared_ptr so that the lambda capturing it stays copyable.
            auto held = std::make_shared<std::unique_ptr<TBitmap>>(std::move(Fitted));
            const auto arrive = [this, alive, gen, item, itemAlive, Then, held, Warning] {
                // The monitor or its item went, or the monitor moved on meanwhile.
                if (alive.expired() || gen != FOverlayGen || itemAlive.expired() || item != FWallpaper)
                    return;
                // The plug-in may have become a player meanwhile, or the form may have lost its
                // handle.
                if (!dynamic_cast<TPluginBaseStatic*>(FPlugin.get()) || !Visible() || !DrawingForm()->HandleAllocated())
                    return;
                RunGuarded([&] { OverlayPictureArrived(item, std::move(*held), Warning, Then); });
            };
            // Inside a box's own loop the picture waits until its caller returned.
            AfterDialogBoxes(qApp, arrive);
        });
}

void TVmMonitorEx::OverlayPictureArrived(TWallpaper* Item, std::unique_ptr<TBitmap> Fitted, const QString& Warning,
                                         const std::function<void()>& Then)
{
    // A fitted bitmap is faded into the viewport. No bitmap, for an item that claims it can fit,
    // means decoding failed, so the item is marked invalid (Save then stores an empty path) and
    // the warning is logged.
    if (Fitted) {
        FadeBorderAuto(Fitted.get(), ViewportBMP, *Item->BkgClrParams);
    } else if (Item->CanFit()) {
        Item->SetIsInvalid(true);
        if (!Warning.isEmpty())
            EngineLogWarn(Warning);
    }
    DrawOverlays();
    UpdateDrawForm();
    UpdatePreviewViewport();
    if (FOverlays->ParticlesActive())
        FOverlays->CaptureBase(*ViewportBMP);
    // Then runs after painting, so a caller such as the particle editor captures the refreshed
    // picture.
    if (Then)
        Then();
}

void TVmMonitorEx::ShowCalendarSettings()
{
    // OK refreshes the picture through OnOverlayRefresh.
    FOverlays->ShowCalendarSettings(*FIniFile);
}

void TVmMonitorEx::ShowOverlayTextSettings()
{
    // OK refreshes the picture through OnOverlayRefresh.
    FOverlays->ShowOverlayTextSettings(*FIniFile);
}

void TVmMonitorEx::ShowHardwareSettings()
{
    // OK refreshes the picture through OnOverlayRefresh.
    FOverlays->ShowHardwareSettings(*FIniFile);
}

void TVmMonitorEx::ShowParticleSettings()
{
    // After Apply and after the editor closed (the particles are stopped
    // then): they run again over a still picture.
    FOverlays->ShowParticleSettings(*FIniFile, [this] {
        if (FOverlays->ParticleKind() != pokNone && dynamic_cast<TPluginBaseStatic*>(FPlugin.get())) {
            RefreshAfterOverlayChange([this] {
                // Checked again inside because the refresh finishes later, and by then the
                // particle kind or the plug-in may have changed.
                if (FOverlays->ParticleKind() == pokNone || !dynamic_cast<TPluginBaseStatic*>(FPlugin.get()))
                    return;
                FOverlays->CaptureBase(*ViewportBMP);
                FOverlays->StartParticles();
            });
        }
    });
}

void TVmMonitorEx::PaintParticleFrame(const TBitmap& Frame)
{
    TDrawingForm* form = DrawingForm();
    // Skipped when the form has no handle, or when this is the expanded monitor while the span
    // style is not ssExpand. The same rule applies in UpdateDrawForm.
    if (!form->HandleAllocated() || (Expanded() && List() && List()->SpanStyle() != ssExpand))
        return;
    form->ReassertZOrder();
    form->Draw(sLeft, sTop, Frame);
}

// ---- painting

void TVmMonitorEx::UpdateDrawForm()
{
    TDrawingForm* form = DrawingForm();
    if (!form->HandleAllocated())
        return;
    // In any span style other than ssExpand, the expanded monitor does not draw to the shared
    // form.
    if (Expanded() && List() && List()->SpanStyle() != ssExpand)
        return;
    form->ReassertZOrder();
    // The z order is reasserted before each draw, and the viewport lands at sLeft, sTop on the
    // shared form.
    form->Draw(sLeft, sTop, *ViewportBMP);
    // A running animation's frames stay on the window.
    if (!FPlugin || FPlugin->Stopped() || dynamic_cast<TPluginBaseStatic*>(FPlugin.get()))
        StillChanged();
}

void TVmMonitorEx::TryAIExtension(TWallpaper* aWallpaper)
{
    TMonitorsEx* list = List();
    if (!list || !list->AIEngine())
        return;
    // The callbacks look the monitor up by its ID when they run instead of capturing this, so a
    // monitor freed before the engine answers is simply not found.
    const QString id = ID();
    list->AIEngine()->TryExtendWallpaper(
        id, aWallpaper, Width, Height,
        [list](const QString& monitorId) -> TAIViewport {
            TVmMonitorEx* m = list->FindMonitorByID(monitorId);
            return m ? m->AIViewport() : TAIViewport();
        },
        [list, id] {
            // Resolved again: the list may have been rebuilt meanwhile.
            if (TVmMonitorEx* m = list->FindMonitorByID(id))
                m->AfterAIReplacement();
        });
}

void TVmMonitorEx::StillArrived(TWallpaper* Wallpaper)
{
    // The picture arrived, so clearing FStillCounted keeps the change that was counted.
    if (Wallpaper && Wallpaper == FStillCounted)
        FStillCounted = nullptr;
    // The extension runs only if the arrived item is the one waiting for it and is still the
    // monitor's item.
    if (!Wallpaper || Wallpaper != FExtendPending || Wallpaper != FWallpaper)
        return;
    FExtendPending = nullptr;
    TryAIExtension(Wallpaper);
}

void TVmMonitorEx::StillFailed(TWallpaper* Wallpaper)
{
    if (!Wallpaper || Wallpaper != FStillCounted)
        return;
    FStillCounted = nullptr;
    // Returns to the previous item only while its life token is alive; otherwise the monitor has
    // no item.
    if (FWallpaper == Wallpaper)
        FWallpaper = FStillBeforeAlive.expired() ? nullptr : FStillBefore;
    if (TMonitorsEx* list = List())
        --list->TotalWallChanged;
    if (FPlaylist && FWallpaper)
        FPlaylist->SetLastUsedWall(FWallpaper);
    // Within a change the next item takes its place, as for a player that failed.
    if (FStillFromChange)
        if (TMonitorsEx* list = List())
            list->MoveOnAfterFailedItem(this);
}

void TVmMonitorEx::StillChanged()
{
    if (TMonitorsEx* list = List())
        list->StillChanged();
}

void TVmMonitorEx::UpdatePreviewViewport()
{
    if (VisMonitor() && ViewportBMP)
        VisMonitor()->UpdatePreview(*ViewportBMP);
}

void TVmMonitorEx::FillViewport(TColor Color)
{
    FillBitmap(ViewportBMP, Color);
}

void TVmMonitorEx::ClearViewport()
{
    // The monitor's background colour plus a small green logo text in its centre.
    FillViewport(BkgColor);
    CenterText(*ViewportBMP, QStringLiteral("<Velora>"), QStringLiteral("Verdana"), 10, clLime);
}

void TVmMonitorEx::Clear(qint64 Color)
{
    TDrawingForm* form = DrawingForm();
    if (!form->HandleAllocated())
        return;
    TCanvas& c = form->Canvas();
    const TBrush old = c.Brush;
    c.Brush.Style = bsSolid;
    // A negative Color means the monitor's BkgColor. The old brush is restored afterwards, so
    // other painting on the shared canvas is unaffected.
    c.Brush.Color = Color < 0 ? BkgColor : TColor(Color);
    c.FillRect(ViewPortRect());
    c.Brush = old;
    form->Invalidate(ViewPortRect());
}

void TVmMonitorEx::BlankMonitor(const QString& Logo)
{
    Assert(FPlugin != nullptr, QStringLiteral("TVMMonitorEx - Plugin cannot be Nil!"));
    // Stops the plug-in before blanking, so no frame of it lands on the cleared viewport.
    FPlugin->Stop();
    if (VisMonitor())
        VisMonitor()->BlankMonitor(Logo);
    ClearViewport();
    UpdateDrawForm();
}

void TVmMonitorEx::PrintError(const QString& Msg)
{
    FillViewport(BkgColor);
    TCanvas& c = ViewportBMP->Canvas();
    c.Font.Color = clRed;
    c.Font.Size = 19;
    c.Brush.Style = bsClear;
    // The message starts 100 pixels from the left at half height. It goes into the viewport bitmap
    // only, and appears once UpdateDrawForm runs.
    c.TextOut(100, ViewportBMP->Height() / 2, Msg);
}

// ---- items

void TVmMonitorEx::DeleteWallpaper(bool Physically)
{
    if (!FWallpaper || !FPlaylist)
        return;
    // Physically is passed on to the playlist's DeleteItem unchanged.
    FPlaylist->Wallpapers()->DeleteItem(FWallpaper, Physically);
}

void TVmMonitorEx::DropWallpaperRef()
{
    // Clears the pointer to the current item held by this monitor, by its plug-in, and as the
    // playlist's last used item.
    FWallpaper = nullptr;
    if (FPlugin)
        FPlugin->Wallpaper = nullptr;
    if (FPlaylist)
        FPlaylist->SetLastUsedWall(nullptr);
}
