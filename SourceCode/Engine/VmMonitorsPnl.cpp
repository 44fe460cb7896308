/*
 * The panel's side of the monitor list: the constructor makes the TMonitorsEx and wires its yes/no
 * prompt and span dialog, UpdateMonitors rebuilds the monitors with their tiles on this panel, and
 * ApplyLastPlugins restarts each visible monitor's effect or last item. ArrangeTiles hands every
 * tile one common scale factor derived from the desktop's extent, then shifts the whole group so
 * its bounding box is centred in the contents rect; resizeEvent runs it again. The playlist and
 * background colour are stored on the panel and forwarded to the list whenever the list exists,
 * which it does not after ReleaseMonitors.
 */
#include "VmMonitorsPnl.h"

#include <QPointer>
#include <QResizeEvent>
#include <climits>

#include "PluginBase.h"
#include "FormMultimonCfg.h"
#include "Platform/Monitors.h"
#include "VmDrawingForm.h"
#include "VmLog.h"
#include "VmMonitorVis.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "Platform/Bitmap.h"
#include "QuillCore/AppData.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Common/Dialogs.h"


TMonitorsPnl::TMonitorsPnl(QWidget* AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("MonitorOverview"));
    setMinimumHeight(30);
    setToolTip(QStringLiteral("Monitors overview"));
    FMonitors = std::make_unique<TMonitorsEx>();
    // The list's question when no monitor is found goes to the application's yes/no dialog.
    FMonitors->OnPromptYesNo = [](const QString& Msg) { return MesajYesNo(Msg); };
    // The span dialog lays the tiles out again after a new style.
    QPointer<TMonitorsPnl> self(this);
    FMonitors->MultiMonitorDialog = [self](TMonitors* List) {
        TfrmMultimonCfg::ShowEditor(List, [self] {
            if (!self)
                return;
            self->ArrangeTiles();
            // Monitors the new style shows get their plug-in and picture.
            self->ApplyLastPlugins();
        });
    };
    // The desktop window starts with the panel's background colour; SetBkgColor keeps the two in
    // step afterwards.
    if (TDrawingForm* form = FMonitors->DrawingForm()) form->Color = FBkgColor;
}

TMonitorsPnl::~TMonitorsPnl()
{
    // The list and its monitors are freed here, while the panel and its child tiles still exist.
    FMonitors.reset();
}

void TMonitorsPnl::SetPlaylist(TPlayList* Value)
{
    FPlaylist = Value;
    // FMonitors is null after ReleaseMonitors, so only the panel keeps the value then.
    if (FMonitors) FMonitors->SetPlaylist(Value);
}

void TMonitorsPnl::SetBkgColor(TColor Value)
{
    FBkgColor = Value;
    if (FMonitors && FMonitors->DrawingForm()) FMonitors->DrawingForm()->Color = Value;
}

void TMonitorsPnl::ReleaseMonitors()
{
    // Freed before the playlist, so each monitor writes its section while its items still exist.
    FMonitors.reset();
    FPlaylist = nullptr;
    update();
}

void TMonitorsPnl::UpdateMonitors(bool AutoRunLastPlugin)
{
    if (!FMonitors) return;
    // Only the monitors are recreated; the span style is then set again to its current value so
    // the fresh monitors take it.
    FMonitors->CreateMonitors(this);
    FMonitors->SetSpanStyle(FMonitors->SpanStyle());
    ArrangeTiles();
    // Count includes the expanded pseudo-monitor, so it is initialized too, each without starting
    // its plug-in.
    for (int i = 0; i < FMonitors->Count(); ++i) FMonitors->Items(i)->Initialize(false);
    update();
    if (AutoRunLastPlugin) ApplyLastPlugins();
}

void TMonitorsPnl::ApplyLastPlugins()
{
    if (!FMonitors) return;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible()) continue;
        // A monitor with no plug-in, or one whose effect type is efNone, gets the slideshow
        // effect.
        if (!m->PluginObj() || m->PluginObj()->EffectType() == efNone) m->CreatePlugin(efSlideShow, false);
        // The item comes from the monitor's own record first, then the playlist's last-used item,
        // then the item under the playlist cursor.
        if (!m->Wallpaper()) m->LoadLastWallpaper();
        if (!m->Wallpaper() && FPlaylist) {
            TWallpaper* last = FPlaylist->LastUsedWall();
            m->SetWallpaper(last ? last : FPlaylist->CurrentWallpaper());
        }
        TPluginBase* plugin = m->PluginObj();
        // An effect that needs no playlist starts even when no playlist is bound, so this branch
        // is tested before the playlist check.
        if (plugin && !plugin->NeedsPlaylist()) {
            EngineLogVerb(QStringLiteral("Start-up: monitor ") + m->FriendlyName() + QStringLiteral(" runs its effect ") +
                          plugin->Name());
            m->Start();
        } else if (!FPlaylist) {
            if (AppData) AppData->LogWarn(QStringLiteral("ApplyLastPlugins: Playlist is nil for monitor ") + m->AsText());
        } else if (m->Wallpaper()) {
            // One video plays at a time, on the primary monitor; the item
            // another monitor showed last is no reason to skip this one's.
            if (m->Wallpaper()->IsAnimatedVideo() && !m->Primary()) {
                if (AppData)
                    AppData->LogVerb(QStringLiteral("ApplyLastPlugins: Skipping animated video on non-primary monitor ")
                                     + m->AsText());
                continue;
            }
            // A stored item whose file or folder is gone is only logged, so a moved file does not
            // stop the other monitors from starting.
            if (TMonitorsEx::ItemOnDisk(m->Wallpaper())) {
                EngineLogVerb(QStringLiteral("Start-up: monitor ") + m->FriendlyName() + QStringLiteral(" (") +
                              (plugin ? plugin->Name() : QStringLiteral("no plug-in")) +
                              QStringLiteral(") gets its last item ") + m->Wallpaper()->FilePath());
                m->ApplyWallpaper(m->Wallpaper(), true);
            }
            else if (AppData) AppData->LogWarn(QStringLiteral("ApplyLastPlugins: the wallpaper is gone: ") + m->Wallpaper()->FilePath());
        } else if (AppData) {
            AppData->LogWarn(QStringLiteral("ApplyLastPlugins: No wallpaper for monitor ") + m->AsText());
        }
    }
    update();
}

void TMonitorsPnl::ArrangeTiles()
{
    // RealMonCount excludes the expanded pseudo-monitor; with no physical monitor there is nothing
    // to lay out.
    if (!FMonitors || FMonitors->RealMonCount() < 1)
        return;
    // A list older than the display (a change not rebuilt yet) is laid out
    // as it is; the displays-changed signal rebuilds it.
    const int screenCount = int(CurrentScreen().Monitors.size());
    if (screenCount != FMonitors->RealMonCount()) {
        // The warning is written once per distinct mismatching count; a matching count resets
        // FWarnedCount so a later mismatch warns again.
        if (FWarnedCount != screenCount) {
            FWarnedCount = screenCount;
            EngineLogWarn(QStringLiteral("The display has %1 monitors but the monitor list holds %2; the list is laid "
                                         "out until the display change rebuilds it.")
                              .arg(screenCount)
                              .arg(FMonitors->RealMonCount()));
        }
    } else {
        FWarnedCount = -1;
    }
    const QRect client = contentsRect();
    // A panel with no area yet (not shown) is skipped, which also keeps the divisions below away
    // from zero.
    if (client.width() <= 0 || client.height() <= 0)
        return;
    int ex = 0, ey = 0;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        // ex and ey become the right and bottom edges of the visible monitors in shifted desktop
        // coordinates; monitors whose position is still kNotComputed add nothing.
        if (!m->Visible() || m->sLeft == kNotComputed)
            continue;
        ex = std::max(ex, m->sLeft + m->Width);
        ey = std::max(ey, m->sTop + m->Height);
    }
    if (ex <= 0 || ey <= 0)
        return;
    // The larger of the two ratios wins, with 5% room across and 20% down: a 3840x1080 desktop in
    // a 400x150 panel gives max(10.08, 8.64) = 10.08.
    const double factor = std::max(ex * 1.05 / client.width(), ey * 1.2 / client.height());
    if (!(factor > 0))
        return;
    QList<TMonitorVis*> tiles;
    int index = 0;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible())
            continue;
        // MonIndex numbers only visible monitors, from 0, in list order; a monitor without a
        // TMonitorVis tile still takes its number.
        m->SetMonIndex(index++);
        auto* tile = dynamic_cast<TMonitorVis*>(m->VisMonitor());
        if (!tile)
            continue;
        tile->SetDownSizeFactor(factor);
        if (m->IsLandscape())
            tile->SetLandscapeResource(LandscapeRes);
        else
            tile->SetPortraitResource(PortraitRes);
        tiles.append(tile);
    }
    if (tiles.isEmpty())
        return;
    // The tiles have placed themselves by now; their bounding box is measured in panel
    // coordinates.
    int minL = INT_MAX, minT = INT_MAX, maxR = INT_MIN, maxB = INT_MIN;
    for (TMonitorVis* t : tiles) {
        minL = std::min(minL, t->x());
        minT = std::min(minT, t->y());
        maxR = std::max(maxR, t->x() + t->width());
        maxB = std::max(maxB, t->y() + t->height());
    }
    // The shift puts the box's centre on the contents centre: tiles spanning x 0..300 in a
    // 400-wide panel starting at 0 move by (400 - 300) / 2 - 0 = 50, to 50..350.
    const int dx = (client.width() + minL - maxR) / 2 - minL + client.left();
    const int dy = (client.height() + minT - maxB) / 2 - minT + client.top();
    for (TMonitorVis* t : tiles)
        t->move(t->x() + dx, t->y() + dy);
}

void TMonitorsPnl::resizeEvent(QResizeEvent* Event)
{
    QFrame::resizeEvent(Event);
    // Every size change scales and centres the tiles again.
    ArrangeTiles();
}
