/*
 * Keeps the list of monitors and drives what each one shows. TMonitors builds one TVmMonitorEx per
 * detected screen plus one made without a physical screen, numbers them by position, shifts their
 * coordinates to a zero origin, and chooses which are visible from the span style. It stores that
 * style with the change counter in the "Monitors" section, and it follows the playlist so that
 * monitors and the recent stack let go of removed items; SetPlaylist must come before
 * CreateMonitors, which asserts it. TMonitorsEx picks the next playlist items for each span style
 * and handles panic mode. It also composes every visible viewport into one desktop picture for the
 * root window and the wallpaper file, and feeds monitor sizes and item paths to the AI engine's
 * batch processing.
 */
#include "VmMonitors.h"

#include "Platform/CheckedSave.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Errors.h"
#include "Platform/Monitors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/IniFile.h"
#include "VmLog.h"
#include "VmDesktop.h"
#include "VmDrawingForm.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "VmSharedDecode.h"
#include "VmWallpaper.h"

#include <QApplication>
#include <QRegion>
#include <QCursor>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace {

// Section that holds TotalWallChanged and SpanStyle; the constructor reads it and SaveListSettings
// writes it.
const QString kSection = QStringLiteral("Monitors");

// The hourglass for the lifetime of the object.
class TBusyCursor {
public:
    // Only a QApplication has cursors; under a plain QCoreApplication, or with no application at
    // all, both ends do nothing, and the same test on both sides keeps override and restore
    // paired.
    TBusyCursor()
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TBusyCursor()
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
};

}  // namespace

QString SpanStyleToText(TSpanStyle Style)
{
    switch (Style) {
    case ssClone:
        return QStringLiteral("Clone wallpaper");
    case ssExpand:
        return QStringLiteral("Expand wallpaper");
    case ssIndiv:
        return QStringLiteral("Individual wallpaper");
    }
    return QStringLiteral("Unknown");
}

TSpanStyle SpanStyleFromInt(int Value)
{
    // Any integer outside the range, such as a damaged ini value of 7 or -1, becomes ssClone; the
    // range test treats the three styles as consecutive enum values.
    return Value >= ssClone && Value <= ssIndiv ? TSpanStyle(Value) : ssClone;
}

// Moves the layout so the smallest left and top become 0, and returns each rectangle's new corner
// plus the bounding size. Example: 1920x1080 at (-1920,0) and 2560x1440 at (0,0) give (0,0) and
// (1920,0) and a 4480x1440 desktop. Because the minima start at 0, a layout lying wholly at
// positive offsets is not moved and its gap counts in the size; an empty list gives 0x0.
RShiftedLayout ShiftCoordinates(const QList<QRect>& Monitors)
{
    RShiftedLayout r;
    int minLeft = 0, minTop = 0;
    for (const QRect& m : Monitors) {
        minLeft = std::min(minLeft, m.left());
        minTop = std::min(minTop, m.top());
    }
    QRect all;
    for (const QRect& m : Monitors) {
        const QPoint p(m.left() - minLeft, m.top() - minTop);
        r.Positions.append(p);
        all = all.united(QRect(QPoint(0, 0), QSize(p.x() + m.width(), p.y() + m.height())));
    }
    r.DesktopSize = all.size();
    return r;
}

TColor IdentifyColor(int N)
{
    // Indices 0 to 5 get their own colour; any other index, negatives included, gets white.
    static const TColor colors[] = {clBlue, clGreen, clRed, clYellow, 0xF255FF, 0x00DDDD};
    return N >= 0 && N < 6 ? colors[N] : clWhite;
}

// ---------------------------------------------------------------- TMonitors

TMonitors::TMonitors()
{
    // The drawing form is made before any monitor, since each monitor is later handed a pointer to
    // it, and it is sized to the desktop at once.
    FRecentStack = std::make_unique<TRecentStack>();
    FDrawingForm.reset(TDrawingForm::GetHiddenWindow(clBlack, true));
    FDrawingForm->SizeToDesktop();
    TIniFileApp ini(kSection);
    TotalWallChanged = ini.Read(QStringLiteral("TotalWallChanged"), 0);
    // No monitors exist yet, so this only stores the style; CreateMonitors applies it to the
    // monitors later.
    SetSpanStyle(SpanStyleFromInt(ini.Read(QStringLiteral("SpanStyle"), 0)));
    // Made last, after the settings are read; display changes then reach DisplaysChanged.
    FWatcher = std::make_unique<TDisplayWatcher>();
    connect(FWatcher.get(), &TDisplayWatcher::DisplaysChanged, this, &TMonitors::DisplaysChanged);
}

TMonitors::~TMonitors()
{
    Teardown();
}

// Runs once, guarded by FTornDown, since both destructors call it. Order matters here: settings
// are saved first, the display watcher goes so no display change arrives midway, the playlist
// callback is unsubscribed before the monitors are freed, and the drawing form, whose pointer each
// monitor holds, is released only after the monitors.
void TMonitors::Teardown()
{
    if (FTornDown)
        return;
    FTornDown = true;
    SaveListSettings();
    FWatcher.reset();
    SetPlaylist(nullptr);
    FreeMonitors();
    FRecentStack.reset();
    FDrawingForm.reset();
}

void TMonitors::SaveListSettings()
{
    // Errors are logged rather than thrown, so Teardown, which runs from destructors, goes on to
    // free the rest.
    try {
        TIniFileApp ini(kSection);
        ini.Write(QStringLiteral("TotalWallChanged"), TotalWallChanged);
        ini.Write(QStringLiteral("SpanStyle"), int(FSpanStyle));
    } catch (const std::exception& e) {
        EngineLogError(QStringLiteral("Cannot save the monitor list: ") + QString::fromUtf8(e.what()));
    }
}

void TMonitors::SaveSettings()
{
    SaveListSettings();
    // From the end, as they go at the end.
    for (auto m = FItems.rbegin(); m != FItems.rend(); ++m) (*m)->SaveSettings();
}

void TMonitors::FreeMonitors()
{
    // One at a time, from the end: a monitor's plug-in may still look at
    // the list while it goes.
    while (!FItems.empty()) {
        // Taken out of FItems before it is destroyed, so while its destructor runs the list no
        // longer contains it.
        std::unique_ptr<TVmMonitorEx> m = std::move(FItems.back());
        FItems.pop_back();
        m.reset();
    }
}

void TMonitors::SetPlaylist(TPlayList* Value)
{
    // Setting the same list again returns here, so the holder is not subscribed twice to one list.
    if (Value == FPlaylist)
        return;
    if (FPlaylist)
        FPlaylist->Wallpapers()->UnsubscribeRefHolder(this);
    FPlaylist = Value;
    if (FPlaylist)
        FPlaylist->Wallpapers()->SubscribeRefHolder(this,
                                                    [this](void*, TWallpaper* Item) { ItemRemoved(Item); });
}

// Every monitor showing the removed item stops its plug-in and drops its reference, and the item
// leaves the recent stack; a null item is ignored.
void TMonitors::ItemRemoved(TWallpaper* Item)
{
    if (!Item)
        return;
    for (auto& m : FItems)
        if (m->Wallpaper() == Item) {
            m->StopPlugin();
            m->DropWallpaperRef();
        }
    FRecentStack->DeleteItem(Item);
}

void TMonitors::CreateMonitors(QWidget* Panel)
{
    Assert(Panel != nullptr, QStringLiteral("TMonitors.CreateMonitors: Panel cannot be nil"));
    // The old monitors go first. If detection finds nothing and the user declines a retry, or no
    // prompt handler is set, the list stays empty.
    FreeMonitors();
    TScreenInfo snapshot;
    for (;;) {
        RefreshScreen();
        snapshot = CurrentScreen();
        if (!snapshot.Monitors.isEmpty())
            break;
        const QString msg = QStringLiteral("Could not detect any monitors!");
        EngineLogError(msg);
        if (!OnPromptYesNo ||
            !OnPromptYesNo(msg + QStringLiteral(" If a valid monitor is connected please report this error.\r\nDo "
                                                "you want to attempt to redetect the monitors?")))
            return;
    }
    // Asserted only after detection, once at least one screen was found.
    Assert(FPlaylist != nullptr, QStringLiteral("Playlist not set yet!"));
    auto* self = static_cast<TMonitorsEx*>(this);
    for (const TMonitor& phys : snapshot.Monitors) {
        FItems.push_back(std::make_unique<TVmMonitorEx>(&phys, self, FPlaylist, FDrawingForm.get(), Panel));
        FItems.back()->ShowMonitorRes = FShowRes;
        FItems.back()->PowerSettings = PowerSettings;
    }
    // One more monitor with no physical screen, appended after the real ones, so it always takes
    // the last index.
    FItems.push_back(std::make_unique<TVmMonitorEx>(nullptr, self, FPlaylist, FDrawingForm.get(), Panel));
    FItems.back()->ShowMonitorRes = FShowRes;
    FItems.back()->PowerSettings = PowerSettings;
    // MonIndex equals the position in FItems, so an index and a position name the same monitor.
    for (int i = 0; i < Count(); ++i)
        FItems[size_t(i)]->SetMonIndex(i);
    ShiftCoordinates();
    // Only the real monitors get shifted coordinates, and their v-coordinates start equal to them.
    for (int i = 0; i < RealMonCount(); ++i) {
        TVmMonitorEx* m = Items(i);
        m->vLeft = m->sLeft;
        m->vTop = m->sTop;
    }
    FDrawingForm->SizeToDesktop();
    // A single screen forces ssIndiv, which also replaces FSpanStyle and so the style saved later.
    // With several screens the stored style is applied again so that visibility matches the new
    // monitors.
    if (RealMonCount() == 1)
        SetSpanStyle(ssIndiv);
    else
        SetSpanStyle(FSpanStyle);
}

void TMonitors::ShiftCoordinates()
{
    // The rectangles are gathered in list order, so Positions[i] belongs to Items(i).
    QList<QRect> rects;
    for (int i = 0; i < RealMonCount(); ++i)
        rects.append(QRect(Items(i)->Left, Items(i)->Top, Items(i)->Width, Items(i)->Height));
    const RShiftedLayout layout = ::ShiftCoordinates(rects);
    for (int i = 0; i < RealMonCount(); ++i) {
        Items(i)->sLeft = layout.Positions[i].x();
        Items(i)->sTop = layout.Positions[i].y();
    }
}

void TMonitors::SetSpanStyle(TSpanStyle Value)
{
    // Every plug-in is stopped before visibility changes.
    StopAll();
    FSpanStyle = Value;
    // ssExpand shows only the monitors that are Expanded; the other two styles show only those
    // that are not.
    for (auto& m : FItems)
        m->SetVisible(Value == ssExpand ? m->Expanded() : !m->Expanded());
    // Every tile is downsized, hidden ones included, but only visible monitors remake their
    // preview.
    for (auto& m : FItems) {
        if (m->VisMonitor())
            m->VisMonitor()->DownSize();
        if (m->Visible())
            m->UpdatePreviewViewport();
    }
}

// The visible monitors whose flag changed show it on their tile at once.
void TMonitors::SetShowMonitorRes(bool Value)
{
    FShowRes = Value;
    for (auto& m : FItems) {
        const bool changed = m->ShowMonitorRes != Value;
        m->ShowMonitorRes = Value;
        // The tile prints the resolution when it builds its preview: build it again.
        if (changed && m->Visible())
            m->UpdatePreviewViewport();
    }
}

TVmMonitorEx* TMonitors::GetPrimary() const
{
    for (const auto& m : FItems)
        if (m->Primary())
            return m.get();
    // Throws when no monitor in the list is primary, as with an empty list.
    throw Exception(QStringLiteral("GetPrimary: No primary monitor found!"));
}

TVmMonitorEx* TMonitors::GetExpanded() const
{
    for (const auto& m : FItems)
        if (m->Expanded())
            return m.get();
    throw Exception(QStringLiteral("GetExpanded: No expanded monitor found!"));
}

TVmMonitorEx* TMonitors::GetMonitor(int Index) const
{
    // Each condition is asserted on its own, so the message names the one that failed.
    Assert(Index >= 0, QStringLiteral("Invalid index: ") + QString::number(Index));
    Assert(Count() > 0, QStringLiteral("Invalid monitor count"));
    Assert(Index < Count(), QStringLiteral("Invalid index: %1. TotalCount: %2").arg(Index).arg(Count()));
    return Items(Index);
}

TVmMonitorEx* TMonitors::FindMonitorByID(const QString& ID) const
{
    // IDs compare without case; the first match wins, and nullptr means none matched.
    for (const auto& m : FItems)
        if (m->ID().compare(ID, Qt::CaseInsensitive) == 0)
            return m.get();
    return nullptr;
}

QString TMonitors::AsText() const
{
    const QString nl = QStringLiteral("\r\n");
    QString s;
    for (int i = 0; i < Count(); ++i)
        s += nl + QStringLiteral("Monitor: ") + QString::number(i) + nl + Items(i)->AsText() + QStringLiteral(" ") +
             nl + nl;
    return s;
}

void TMonitors::StopAll()
{
    for (auto& m : FItems)
        m->StopPlugin();
}

void TMonitors::FreeAllPlaylistPlugins()
{
    for (auto& m : FItems)
        m->FreeAllPlaylistPlugins();
}

void TMonitors::ShowMultiMonitorConfig()
{
    // Needs more than one real monitor; the dialog hook may be unset, and then nothing shows.
    Assert(RealMonCount() > 1, QStringLiteral("TMonitors.ShowMultiMonitorConfig: only one monitor"));
    if (MultiMonitorDialog)
        MultiMonitorDialog(this);
}

QList<TPluginBase*> TMonitors::Plugins()
{
    QList<TPluginBase*> r;
    // Monitors without a plug-in are left out, so the result may be shorter than Count().
    for (auto& m : FItems)
        if (m->PluginObj())
            r.append(m->PluginObj());
    return r;
}

// ---------------------------------------------------------------- TMonitorsEx

TMonitorsEx::TMonitorsEx()
{
    FAIEngine = CreateAIEngine();
    FAIEngine->OnSettingsChanged = [this] { UpdateBatchProcessing(); };
}

TMonitorsEx::~TMonitorsEx()
{
    // The engine goes before Teardown, while the object is still whole, since its callback
    // captures this.
    FAIEngine.reset();
    Teardown();
}

void TMonitorsEx::SetAIEngine(std::unique_ptr<IVmAIEngine> Engine)
{
    // A null engine is replaced by TVmAIEngineDisabled, so FAIEngine is not null afterwards; the
    // callback is set again on the new object.
    FAIEngine = Engine ? std::move(Engine) : std::make_unique<TVmAIEngineDisabled>();
    FAIEngine->OnSettingsChanged = [this] { UpdateBatchProcessing(); };
}

// An item counts as present when its path is a regular file, or a directory whose path does not
// end in a space; an empty path never counts. Example: a folder "pics" passes, "pics " does not.
bool TMonitorsEx::ItemOnDisk(TWallpaper* Wallpaper)
{
    const QString path = Wallpaper->FilePath();
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    if (fi.isFile())
        return true;
    return fi.isDir() && !path.endsWith(QLatin1Char(' '));
}

bool TMonitorsEx::ApplyNextItem()
{
    return ApplyNext(false);
}

bool TMonitorsEx::ApplyNextStill()
{
    return ApplyNext(true);
}

// Advances the playlist for one change in the current span style and tells whether the change
// took. Success is read from TotalWallChanged rather than from the apply calls, so an item counts
// only once the counter has moved.
bool TMonitorsEx::ApplyNext(bool StillsOnly)
{
    if (!Playlist() || Playlist()->IsEmpty()) {
        EngineLogWarn(QStringLiteral("ApplyNextItem skipped: playlist is empty."));
        // With nothing to play, the static plug-ins stop their countdown.
        for (auto& m : FItems)
            if (auto* still = dynamic_cast<TPluginBaseStatic*>(m->PluginObj()))
                still->StopCountDown();
        return false;
    }
    LeavePanic();
    const int before = TotalWallChanged;
    // Example: before = 5, and an earlier still is withdrawn during this call, lowering
    // TotalWallChanged to 4 and raising StillsWithdrawn by 1; changed() gives 4 + 1 = 5, still no
    // change, until this change's own item lifts the counter.
    const int withdrawn = StillsWithdrawn;
    // A still of an earlier change replaced before its picture came is taken
    // back from the count: that is no failure of this change's item.
    const auto changed = [&] { return TotalWallChanged + (StillsWithdrawn - withdrawn) != before; };
    // FLateFailures restarts with each ordinary change; a call made from MoveOnAfterFailedItem
    // keeps it, so the limit there counts failures in a row.
    if (!FMovingOn)
        FLateFailures = 0;
    const bool changing = FChanging;
    // Restores the earlier FChanging on every exit, exceptions included, so a nested call leaves
    // the outer call's flag set.
    struct Changing {
        bool& F;
        bool Old;
        ~Changing() { F = Old; }
    } changingFlag{FChanging, changing};
    FChanging = true;
    const auto next = [this, StillsOnly] {
        return StillsOnly ? Playlist()->NextStaticWallpaperTry(true) : Playlist()->NextWallpaperTry(true);
    };
    // An item that cannot be shown (an unreadable picture) gives way to the
    // next one within the same change.
    constexpr int kTries = 10;
    switch (SpanStyle()) {
    case ssClone:
        // An effect the user chose for one monitor stays; the others change.
        if (!AnyMonitorTakesItems())
            break;
        // Up to ten items are drawn until one moves the counter; a null item ends the tries, and
        // so does a playlist that went away in a handler.
        for (int i = 0; i < kTries && Playlist() && !changed(); ++i) {
            TWallpaper* w = next();
            if (!w)
                break;
            ApplyWallpaperToAllMonitors(w, true);
        }
        break;
    case ssExpand:
        for (int i = 0; i < kTries && Playlist() && !changed(); ++i) {
            TWallpaper* w = next();
            if (!w)
                break;
            ApplyWallpaperToMonitor(w, GetExpanded());
        }
        break;
    case ssIndiv:
        ApplyNextItemIndividually(next);
        break;
    }
    // The list may have lost its playlist in an event handler.
    if (Playlist())
        Playlist()->PreDownloadNext();
    // False also when all ten tries failed, so the caller learns that the change did not take.
    return changed();
}

void TMonitorsEx::ApplyNextItemIndividually()
{
    ApplyNextItemIndividually([this] { return Playlist()->NextWallpaperTry(true); });
}

// Each visible monitor draws up to ten items and keeps the first one it can show; hidden monitors
// draw none. A null from Next fails the apply and uses up a try. No counter is checked here, and
// AfterChange runs once more after all monitors, besides the calls made for each item.
void TMonitorsEx::ApplyNextItemIndividually(const std::function<TWallpaper*()>& Next)
{
    for (int i = 0; i < Count(); ++i) {
        TVmMonitorEx* m = Items(i);
        // An item that cannot be shown gives way to the next within this change.
        for (int k = 0; k < 10 && m->Visible() && Playlist(); ++k)
            if (ApplyWallpaperToMonitor(Next(), m))
                break;
    }
    if (AfterChange)
        AfterChange(this);
}

// Replaces an item that failed, at most ten times in a row: the eleventh call since the last
// ordinary change only logs and returns. The counter rises even when nothing is tried.
void TMonitorsEx::MoveOnAfterFailedItem(TVmMonitorEx* M)
{
    constexpr int kTries = 10;
    // A playlist of nothing but unplayable videos must not go round for ever.
    if (++FLateFailures > kTries) {
        EngineLogWarn(QStringLiteral("MoveOnAfterFailedItem: %1 items failed to play in a row; the next change "
                                     "tries again.").arg(kTries));
        return;
    }
    if (!M || !M->Visible() || !Playlist())
        return;
    struct Flag {
        bool& F;
        ~Flag() { F = false; }
    } flag{FMovingOn};
    // FMovingOn tells ApplyNext not to reset the counter; the guard sets it back to false, not to
    // its earlier value.
    FMovingOn = true;
    // In clone style all monitors move on through one ordinary change; otherwise only this monitor
    // draws up to ten items.
    if (SpanStyle() == ssClone) {
        ApplyNextItem();
        return;
    }
    for (int k = 0; k < kTries && M->Visible() && Playlist(); ++k)
        if (ApplyWallpaperToMonitor(Playlist()->NextWallpaperTry(true), M))
            break;
    if (Playlist())
        Playlist()->PreDownloadNext();
}

void TMonitorsEx::ApplyCurWallpaper(TWallpaper* Wallpaper)
{
    Assert(Wallpaper != nullptr, QStringLiteral("ApplyCurWallpaper: Wallpaper cannot be nil"));
    if (SpanStyle() == ssExpand)
        ApplyWallpaperToMonitor(Wallpaper, GetExpanded());
    else
        ApplyWallpaperToAllMonitors(Wallpaper);
    if (Playlist())
        Playlist()->PreDownloadNext();
}

namespace {
// The monitor runs an effect of its own: one that plays no playlist items,
// or a player the user chose in the effect chooser (an animated GIF playing
// there is the user's choice, not the playlist's).
bool RunsChosenEffect(TVmMonitorEx* M)
{
    // No plug-in, or one of type efNone, is no effect of the monitor's own; a static player the
    // user chose still takes items.
    const TPluginBase* p = M->PluginObj();
    if (!p || p->EffectType() == efNone)
        return false;
    return !p->NeedsPlaylist() || (M->EffectChosen() && !dynamic_cast<const TPluginBaseStatic*>(p));
}
}  // namespace

bool TMonitorsEx::AnyMonitorTakesItems() const
{
    // True as soon as one visible monitor does not run its own chosen effect.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Visible() && !RunsChosenEffect(Items(i)))
            return true;
    return false;
}

void TMonitorsEx::ApplyWallpaperToAllMonitors(TWallpaper* Wallpaper, bool KeepChosenEffects)
{
    Assert(Count() > 0, QStringLiteral("No monitors detected!"));
    // A null item logs and returns before AfterChange.
    if (!Wallpaper) {
        EngineLogWarn(QStringLiteral(
            "ApplyWallpaperToAllMonitors skipped: no valid wallpaper (empty or all files invalid)."));
        return;
    }
    // A video plays on the primary monitor only, also while its frame count
    // is still unknown (the playlist's thumbnail maker busy with it).
    if (IsVideo(Wallpaper->FilePath())) {
        // Even in clone style the other monitors keep what they show.
        ApplyWallpaperToMonitor(Wallpaper, GetPrimary());
    } else {
        // The monitors fit on workers, sharing the decode.
        for (int i = 0; i < Count(); ++i)
            if (Items(i)->Visible() && !(KeepChosenEffects && RunsChosenEffect(Items(i))))
                ApplyWallpaperToMonitor(Wallpaper, Items(i));
    }
    if (AfterChange)
        AfterChange(this);
}

bool TMonitorsEx::ApplyWallpaperToMonitor(TWallpaper* Wallpaper, TVmMonitor* VmMonitor)
{
    Assert(VmMonitor != nullptr, QStringLiteral("ApplyWallpaperToMonitor: VmMonitor cannot be NIL"));
    // A null item returns false without a log, so callers that draw items in a loop just try the
    // next one.
    if (!Wallpaper)
        return false;
    if (!ItemOnDisk(Wallpaper)) {
        // Gone between the pick and now: the next change tries again.
        EngineLogWarn(QStringLiteral("ApplyWallpaperToMonitor: item does not exist on disk, skipped: ") +
                Wallpaper->FilePath());
        return false;
    }
    auto* monitor = static_cast<TVmMonitorEx*>(VmMonitor);
    // The hooks run only when an item is applied; a missing file returns before them.
    if (BeforeChange)
        BeforeChange(this);
    const bool result = monitor->ApplyWallpaper(Wallpaper, false);
    if (AfterChange)
        AfterChange(this);
    return result;
}

bool TMonitorsEx::ApplyWallpaperToMonitor(TWallpaper* Wallpaper, int MonNumber)
{
    // Unlike the pointer overload, a bad number throws instead of asserting.
    if (MonNumber < 0 || MonNumber >= Count() || !Items(MonNumber))
        throw Exception(QStringLiteral("Monitor %1 not found!").arg(MonNumber));
    return ApplyWallpaperToMonitor(Wallpaper, static_cast<TVmMonitor*>(Items(MonNumber)));
}

void TMonitorsEx::OnApplyEvent(TWallpaper* Wallpaper)
{
    if (!Wallpaper) {
        EngineLogWarn(QStringLiteral("OnApplyEvent: Wallpaper is NIL"));
        return;
    }
    // Goes to the first monitor already showing this item, else to the primary, which throws when
    // none exists.
    TVmMonitorEx* m = FindMonitor(Wallpaper);
    ApplyWallpaperToMonitor(Wallpaper, static_cast<TVmMonitor*>(m ? m : GetPrimary()));
}

TVmMonitorEx* TMonitorsEx::FindMonitor(TWallpaper* Wallpaper) const
{
    for (const auto& m : FItems)
        if (m->Wallpaper() == Wallpaper)
            return m.get();
    return nullptr;
}

void TMonitorsEx::ApplyPanicWallpaper()
{
    // The busy cursor covers all monitors, and the hooks run once around them rather than once per
    // monitor.
    TBusyCursor busy;
    if (BeforeChange)
        BeforeChange(this);
    for (auto& m : FItems)
        m->ApplyPanicWallpaper();
    if (AfterChange)
        AfterChange(this);
}

bool TMonitorsEx::InPanic() const
{
    for (const auto& m : FItems)
        if (m->InPanic())
            return true;
    return false;
}

void TMonitorsEx::LeavePanic()
{
    // With no monitor in panic nothing happens, so ApplyNext can call this on every change.
    if (!InPanic())
        return;
    TBusyCursor busy;
    if (BeforeChange)
        BeforeChange(this);
    // Each monitor tells PanicLeft once the last one is back.
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->LeavePanic(true);
    if (AfterChange)
        AfterChange(this);
}

void TMonitorsEx::MonitorLeftPanic()
{
    // Called as each monitor leaves; OnPanicLeft fires only once none is still in panic.
    if (!InPanic() && OnPanicLeft)
        OnPanicLeft();
}

// Draws a numbered frame over each visible monitor on the drawing form, and nothing when the form
// has no handle yet.
void TMonitorsEx::IdentifyMonitors()
{
    TDrawingForm* form = DrawingForm();
    if (!form->HandleAllocated())
        return;
    form->Window()->Restack();
    TCanvas& c = form->Canvas();
    // The canvas's pen, font and brush are saved here and restored at the end, so other drawing
    // keeps its settings.
    const TPen oldPen = c.Pen;
    const TFont oldFont = c.Font;
    const TBrush oldBrush = c.Brush;
    // n counts visible monitors only, so the numbers shown run 1, 2, 3 without gaps, and each
    // takes the colour of the same index.
    int n = 0;
    for (auto& m : FItems) {
        if (!m->Visible())
            continue;
        c.Pen.Color = IdentifyColor(n);
        c.Brush.Style = bsSolid;
        c.Brush.Color = form->Color;
        // Inset 20 pixels on each side. Example: a 1920x1080 monitor at sLeft 1920, sTop 0 gets a
        // frame from (1940,20) to (3820,1060) and its number at (2880,540). The solid brush in the
        // form's colour fills the inside first; bsClear then draws the number without a background
        // box.
        c.Rectangle(m->sLeft + 20, m->sTop + 20, m->sLeft + m->Width - 20, m->sTop + m->Height - 20);
        c.Font.Color = clWhite;
        c.Font.Size = 30;
        c.Brush.Style = bsClear;
        c.TextOut(m->sLeft + m->Width / 2, m->sTop + m->Height / 2, QString::number(n + 1));
        form->Invalidate(m->ViewPortRect());
        ++n;
    }
    c.Pen = oldPen;
    c.Font = oldFont;
    c.Brush = oldBrush;
}

void TMonitorsEx::BlankDesktops(const QString& Logo)
{
    for (auto& m : FItems)
        m->BlankMonitor(Logo);
}

QString TMonitorsEx::TranscodedWallpaper()
{
    return TAppDataCore::AppDataFolder(true) + QStringLiteral("VeloraWallpaper.bmp");
}

QImage TMonitorsEx::ComposeDesktopPicture() const
{
    const RPhysicalDesktopInfo desk = GetPhysicalDesktopInfo();
    // At least 1x1, so a zero desktop size still gives a usable image.
    QImage pic(qMax(1, desk.Width), qMax(1, desk.Height), QImage::Format_RGB32);
    ComposeDesktopPicture(pic);
    return pic;
}

void TMonitorsEx::ComposeDesktopPicture(QImage& Target) const
{
    Assert(Target.format() == QImage::Format_RGB32, QStringLiteral("ComposeDesktopPicture: the target is not RGB32"));
    // Black where no viewport lies, then every viewport in list order.
    QRegion black(Target.rect());
    // Hidden monitors, those without a viewport, and viewports narrower than one pixel take no
    // part.
    std::vector<const TVmMonitorEx*> shown;
    for (const auto& m : FItems) {
        if (!m->Visible() || !m->ViewportBMP || m->ViewportBMP->Width() < 1)
            continue;
        shown.push_back(m.get());
        black -= QRect(m->sLeft, m->sTop, m->ViewportBMP->Width(), m->ViewportBMP->Height());
    }
    // Only the uncovered region is filled with opaque black, and since it is cut from
    // Target.rect() the fill stays inside the image.
    for (const QRect& r : black)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(Target.scanLine(y)) + r.left(), r.width(), QRgb(0xFF000000));
    // Copied in list order, so where viewports overlap the later one wins.
    for (const TVmMonitorEx* m : shown)
        CopyOpaque(Target, QPoint(m->sLeft, m->sTop), m->ViewportBMP->Image());
}

// Tells, without composing, whether Picture already equals what ComposeDesktopPicture would make.
// A picture or shown viewport that is not RGB32 gives false.
bool TMonitorsEx::HoldsDesktopPicture(const QImage& Picture) const
{
    if (Picture.format() != QImage::Format_RGB32)
        return false;
    QRegion black(Picture.rect());
    std::vector<const TVmMonitorEx*> shown;
    for (const auto& m : FItems) {
        if (!m->Visible() || !m->ViewportBMP || m->ViewportBMP->Width() < 1)
            continue;
        if (m->ViewportBMP->Image().format() != QImage::Format_RGB32)
            return false;
        shown.push_back(m.get());
        black -= QRect(m->sLeft, m->sTop, m->ViewportBMP->Width(), m->ViewportBMP->Height());
    }
    for (const QRect& r : black)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb* p = reinterpret_cast<const QRgb*>(Picture.constScanLine(y)) + r.left();
            // Only the colour bits are tested: a pixel of any alpha counts as black when its red,
            // green and blue are zero.
            if (std::any_of(p, p + r.width(), [](QRgb v) { return (v & 0x00FFFFFF) != 0; }))
                return false;
        }
    // In list order, as the composition draws them: a later viewport covers an earlier one.
    for (size_t i = 0; i < shown.size(); ++i) {
        const QImage& vp = shown[i]->ViewportBMP->Image();
        const QPoint at(shown[i]->sLeft, shown[i]->sTop);
        // Each viewport is compared only where the picture reaches and no later viewport covers
        // it, row by row at four bytes per pixel, alpha included. Example: with two overlapping
        // viewports, the first is checked only outside the second's rectangle.
        QRegion visible = QRegion(QRect(at, vp.size())).intersected(Picture.rect());
        for (size_t k = i + 1; k < shown.size(); ++k)
            visible -= QRect(QPoint(shown[k]->sLeft, shown[k]->sTop), shown[k]->ViewportBMP->Image().size());
        for (const QRect& r : visible)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (std::memcmp(Picture.constScanLine(y) + size_t(r.left()) * 4,
                                vp.constScanLine(y - at.y()) + size_t(r.left() - at.x()) * 4, size_t(r.width()) * 4)
                    != 0)
                    return false;
    }
    return true;
}

// Many calls before the event loop turns give one HandStillOver, queued on this object.
void TMonitorsEx::StillChanged()
{
    if (FStillPending)
        return;
    FStillPending = true;
    QTimer::singleShot(0, this, [this] { HandStillOver(); });
}

void TMonitorsEx::HandStillOver()
{
    // Cleared first, so a change made during the handover queues a new one.
    FStillPending = false;
    // The desktop window mostly shows the composed still already: the root
    // window then takes that picture without a copy of its own.
    TDesktopWindow* window = DrawingForm() ? DrawingForm()->Window() : nullptr;
    // The window path needs a valid shared-memory window whose picture has the current desktop
    // size and already holds the composed still; FLastStillFromWindow keeps which path was taken.
    FLastStillFromWindow = window && window->Valid() && window->UsesShm()
                           && window->Image().size() == CurrentScreen().DesktopRect.size()
                           && HoldsDesktopPicture(window->Image());
    if (FLastStillFromWindow)
        HandWindowStillToDesktop(*window, [this](QImage& Desktop) { ComposeDesktopPicture(Desktop); });
    else
        HandStillToDesktop([this](QImage& Desktop) { ComposeDesktopPicture(Desktop); });
}

void TMonitorsEx::PersistToDesktop()
{
    // Clears the flag so a later StillChanged queues anew; any pending handover is flushed before
    // the picture is written.
    FStillPending = false;
    FlushDesktopHandover();
    const RPhysicalDesktopInfo desk = GetPhysicalDesktopInfo();
    // The size comes from the physical desktop, at least 1 in each direction.
    const QSize size(qMax(1, desk.Width), qMax(1, desk.Height));
    // The window showing the composed still already gives the root and the
    // file their picture; else it is composed straight into the root's.
    TDesktopWindow* window = DrawingForm() ? DrawingForm()->Window() : nullptr;
    if (!(window && window->Valid() && window->UsesShm() && window->Image().size() == size
          && HoldsDesktopPicture(window->Image())))
        window = nullptr;
    const QString file = TranscodedWallpaper();
    QString reason;
    // On failure the reason is logged and the wallpaper style is left unchanged; only a written
    // file sets the span style.
    if (!PersistDesktopPicture(size, [this](QImage& Desktop) { ComposeDesktopPicture(Desktop); }, window, file,
                               &reason)) {
        EngineLogError(QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + reason);
        return;
    }
    SetWallpaperStyle(wsSpan, true);
    EngineLogVerb(QStringLiteral("Persisted desktop wallpaper to: ") + file);
}

// Runs only in background mode with the engine enabled; otherwise any batch is stopped. A missing
// or empty playlist returns without touching the engine.
void TMonitorsEx::UpdateBatchProcessing()
{
    const RAISettings& s = FAIEngine->Settings();
    if (s.ProcessingMode != pmBackground || !s.Enabled) {
        FAIEngine->StopBatchProcessing();
        return;
    }
    if (!Playlist() || Playlist()->IsEmpty())
        return;
    QList<TAIMonitorSize> sizes;
    // Each visible monitor with a positive size adds one entry, so two 1920x1080 monitors give two
    // equal entries.
    for (const auto& m : FItems)
        if (m->Visible() && m->Width >= 1 && m->Height >= 1)
            sizes.append({m->Width, m->Height});
    QStringList paths;
    TWallpaperList* list = Playlist()->Wallpapers();
    for (int i = 0; i < list->Count(); ++i) {
        TWallpaper* w = list->Items(i);
        // Only items that are not animated and whose path is an existing regular file go in;
        // directories are left out.
        if (!w->IsAnimated() && !w->FilePath().isEmpty() && QFileInfo(w->FilePath()).isFile())
            paths.append(w->FilePath());
    }
    // Nothing starts unless there is at least one size and one path.
    if (!sizes.isEmpty() && !paths.isEmpty())
        FAIEngine->StartBatchProcessing(sizes, paths);
}
