/*
 * Draws a scaled map of the visible monitors in a frame. Each monitor appears as a rectangle with
 * a shrunken copy of its current viewport picture, a border, and its number and size, and its tile
 * widget lies over the rectangle's bottom edge. The panel owns the TMonitorsEx list:
 * UpdateMonitors builds the monitors and their tiles, and ApplyLastPlugins then gives each visible
 * monitor a plug-in and a wallpaper and starts it. MapOf is recomputed on every paint and arrange,
 * so no layout is cached. A one-second timer compares fingerprints of the viewport pictures with
 * those cached in FPreviews and repaints only on change.
 */
#include "VmMonitorsPnl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include "PluginBase.h"
#include "VmDrawingForm.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "Platform/Bitmap.h"
#include "QuillCore/AppData.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Common/Dialogs.h"

namespace {
// How often the map of the monitors is repainted while it is shown (ms).
constexpr int kPreviewMs = 1000;

// The tile widget of a monitor, when its tile is a widget.
QWidget* TileWidget(TVmMonitor* M)
{
    // Null when the monitor has no tile or its tile is not a QWidget; only widget tiles are placed
    // by ArrangeTiles.
    return M && M->VisMonitor() ? dynamic_cast<QWidget*>(M->VisMonitor()) : nullptr;
}
}  // namespace

TMonitorsPnl::TMonitorsPnl(QWidget* AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("MonitorOverview"));
    setMinimumHeight(30);
    setToolTip(QStringLiteral("Monitors overview"));
    FMonitors = std::make_unique<TMonitorsEx>();
    // Yes/no questions from the monitors go to MesajYesNo.
    FMonitors->OnPromptYesNo = [](const QString& Msg) { return MesajYesNo(Msg); };
    if (TDrawingForm* form = FMonitors->DrawingForm()) form->Color = FBkgColor;
    auto* preview = new QTimer(this);
    preview->setInterval(kPreviewMs);
    connect(preview, &QTimer::timeout, this, [this] {
        // Repaints only when the panel can be seen and a viewport picture's fingerprint differs
        // from the one last painted.
        if (isVisible() && !window()->isMinimized() && PreviewsChanged()) update();
    });
    preview->start();
}

TMonitorsPnl::~TMonitorsPnl()
{
    // The monitors are freed first, before the panel's other members are destroyed.
    FMonitors.reset();
}

void TMonitorsPnl::SetPlaylist(TPlayList* Value)
{
    // The playlist is kept even when there are no monitors.
    FPlaylist = Value;
    if (FMonitors) FMonitors->SetPlaylist(Value);
}

void TMonitorsPnl::SetBkgColor(TColor Value)
{
    FBkgColor = Value;
    if (FMonitors && FMonitors->DrawingForm()) FMonitors->DrawingForm()->Color = Value;
}

void TMonitorsPnl::ReleaseMonitors()
{
    // After this the panel has no monitors: UpdateMonitors, ApplyLastPlugins and the preview check
    // do nothing, and paints show only the frame.
    FMonitors.reset();
    FPlaylist = nullptr;
    FPreviews.clear();
    update();
}

void TMonitorsPnl::UpdateMonitors(bool AutoRunLastPlugin)
{
    if (!FMonitors) return;
    // Monitors and their tiles are created for this panel; the tiles are laid out before each
    // monitor is initialized.
    FMonitors->CreateMonitors(this);
    FMonitors->SetSpanStyle(FMonitors->SpanStyle());
    ArrangeTiles();
    for (int i = 0; i < FMonitors->Count(); ++i) FMonitors->Items(i)->Initialize(false);
    update();
    if (AutoRunLastPlugin) ApplyLastPlugins();
}

void TMonitorsPnl::ApplyLastPlugins()
{
    if (!FMonitors) return;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        // Hidden monitors are left alone.
        if (!m->Visible()) continue;
        // A monitor without a plug-in, or with one whose type is efNone, gets a slideshow.
        if (!m->PluginObj() || m->PluginObj()->EffectType() == efNone) m->CreatePlugin(efSlideShow, false);
        // Wallpaper order: the monitor's own last one, else the playlist's last used one, else its
        // current one.
        if (!m->Wallpaper()) m->LoadLastWallpaper();
        if (!m->Wallpaper() && FPlaylist) {
            TWallpaper* last = FPlaylist->LastUsedWall();
            m->SetWallpaper(last ? last : FPlaylist->CurrentWallpaper());
        }
        TPluginBase* plugin = m->PluginObj();
        // A plug-in that needs no playlist starts right away. The others need a playlist and a
        // wallpaper, and the wallpaper is applied only if its file still exists.
        if (plugin && !plugin->NeedsPlaylist()) {
            m->Start();
        } else if (!FPlaylist) {
            if (AppData) AppData->LogWarn(QStringLiteral("ApplyLastPlugins: Playlist is nil for monitor ") + m->AsText());
        } else if (m->Wallpaper()) {
            TWallpaper* last = FPlaylist->LastUsedWall();
            // The check looks at the playlist's last used wallpaper; such a video goes only to the
            // primary monitor.
            if (last && last->IsAnimatedVideo() && !m->Primary()) {
                if (AppData)
                    AppData->LogVerb(QStringLiteral("ApplyLastPlugins: Skipping animated video on non-primary monitor ")
                                     + m->AsText());
                continue;
            }
            if (TMonitorsEx::ItemOnDisk(m->Wallpaper())) m->ApplyWallpaper(m->Wallpaper(), true);
            else if (AppData) AppData->LogWarn(QStringLiteral("ApplyLastPlugins: the wallpaper is gone: ") + m->Wallpaper()->FilePath());
        } else if (AppData) {
            AppData->LogWarn(QStringLiteral("ApplyLastPlugins: No wallpaper for monitor ") + m->AsText());
        }
    }
    update();
}

namespace {
// Where the visible monitors lie on the panel: desktop pixels per panel
// pixel (the factor) and the offset that centres them.
struct RMap {
    double F = 0;
    int Dx = 0, Dy = 0;
    bool Valid() const { return F > 0; }
    QRect Of(const TVmMonitor* M) const
    {
        // Desktop coordinates divided by F, then shifted by the centring offset.
        return QRect(Dx + RoundEx(M->sLeft / F), Dy + RoundEx(M->sTop / F), RoundEx(M->Width / F), RoundEx(M->Height / F));
    }
};

RMap MapOf(TMonitorsEx* List, const QRect& Client)
{
    RMap map;
    if (!List || List->RealMonCount() < 1) return map;
    int ex = 0, ey = 0;
    for (int i = 0; i < List->Count(); ++i) {
        TVmMonitorEx* m = List->Items(i);
        // Only visible monitors with computed positions count toward the desktop's extent, which
        // is measured from 0.
        if (!m->Visible() || m->sLeft == kNotComputed) continue;
        ex = std::max(ex, m->sLeft + m->Width);
        ey = std::max(ey, m->sTop + m->Height);
    }
    if (ex <= 0 || ey <= 0 || Client.width() <= 0 || Client.height() <= 0) return map;
    // Leaves a 5 % margin across and 20 % down, and the larger factor makes both fit. A 3840x1080
    // desktop on a 400x150 panel gives max(10.08, 8.64) = 10.08, so 381x107 pixels at offsets 9
    // and 21.
    map.F = std::max(ex * 1.05 / Client.width(), ey * 1.2 / Client.height());
    map.Dx = Client.left() + (Client.width() - RoundEx(ex / map.F)) / 2;
    map.Dy = Client.top() + (Client.height() - RoundEx(ey / map.F)) / 2;
    return map;
}
}  // namespace

void TMonitorsPnl::ArrangeTiles()
{
    const RMap map = MapOf(FMonitors.get(), contentsRect());
    if (!map.Valid()) return;
    int index = 0;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible()) continue;
        // Visible monitors are numbered 0, 1, ... in list order; the label shows this number plus
        // one.
        m->SetMonIndex(index++);
        // The tile's strip (the plug-in's buttons) along the bottom of the
        // monitor's picture on the map.
        if (QWidget* tile = TileWidget(m)) {
            const QRect r = map.Of(m);
            // The strip is at most 44 pixels tall and at most half the monitor's height.
            const int h = std::min(44, r.height() / 2);
            tile->setGeometry(r.left(), r.bottom() + 1 - h, r.width(), h);
        }
    }
}

void TMonitorsPnl::resizeEvent(QResizeEvent* Event)
{
    QFrame::resizeEvent(Event);
    ArrangeTiles();
}

namespace {
// A cheap fingerprint of a picture: its size and a grid of sampled pixels
// (pictures change in place, so the image's own key does not tell).
qint64 Fingerprint(const QImage& Img)
{
    if (Img.isNull()) return 0;
    // Mixes the size and 49 pixels on a 7x7 interior grid with a 64-bit multiply and xor. The
    // final | 1 makes every fingerprint nonzero, so 0 can stand for no picture.
    quint64 h = quint64(Img.width()) * 1000003u + quint64(Img.height());
    for (int gy = 1; gy < 8; ++gy)
        for (int gx = 1; gx < 8; ++gx) h = h * 1099511628211ull ^ Img.pixel(Img.width() * gx / 8, Img.height() * gy / 8);
    return qint64(h | 1);
}
}  // namespace

bool TMonitorsPnl::PreviewsChanged() const
{
    if (!FMonitors) return false;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible()) continue;
        // A monitor without a picture counts as 0.
        const qint64 key = m->ViewportBMP && !m->ViewportBMP->Empty() ? Fingerprint(m->ViewportBMP->Image()) : 0;
        // Reads the cache without inserting; an entry appears only when paintEvent draws that
        // monitor's picture.
        if (FPreviews.value(m->ID()).Key != key) return true;
    }
    return false;
}

void TMonitorsPnl::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    const RMap map = MapOf(FMonitors.get(), contentsRect());
    if (!map.Valid()) return;
    QPainter p(this);
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible()) continue;
        const QRect r = map.Of(m);
        // Dark background for monitors with no picture.
        p.fillRect(r, QColor(0x0F, 0x10, 0x15));
        if (m->ViewportBMP && !m->ViewportBMP->Empty()) {
            const QImage& pic = m->ViewportBMP->Image();
            RPreview& pv = FPreviews[m->ID()];
            const qint64 key = Fingerprint(pic);
            // The scaled copy is rebuilt only when the picture's fingerprint or the size of the
            // monitor's rectangle changes.
            if (pv.Key != key || pv.Scaled.size() != r.size()) {
                pv.Key = key;
                // Stretched to the rectangle, ignoring the aspect ratio.
                pv.Scaled = pic.convertToFormat(QImage::Format_RGB32).scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                // A paint clipped to a part (a tile's ring turning) shows
                // only that part of the new picture: paint the rest too.
                if (!QRegion(r).subtracted(Event->region()).isEmpty()) update(r);
            }
            p.drawImage(r.topLeft(), pv.Scaled);
        }
        // Primary monitors get a blue border, the others a grey one.
        p.setPen(QPen(m->Primary() ? QColor(0x4A, 0x90, 0xD9) : QColor(0x90, 0x90, 0x90), 2));
        p.drawRect(r.adjusted(1, 1, -1, -1));
        p.setPen(Qt::white);
        p.drawText(r.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1  %2x%3").arg(m->MonIndex() + 1).arg(m->Width).arg(m->Height));
    }
}
