#include "VmMonitorsPnl.h"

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
    return M && M->VisMonitor() ? dynamic_cast<QWidget*>(M->VisMonitor()) : nullptr;
}
}  // namespace

TMonitorsPnl::TMonitorsPnl(QWidget* AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("MonitorOverview"));
    setMinimumHeight(30);
    setToolTip(QStringLiteral("Monitors overview"));
    FMonitors = std::make_unique<TMonitorsEx>();
    FMonitors->OnPromptYesNo = [](const QString& Msg) { return MesajYesNo(Msg); };
    if (TDrawingForm* form = FMonitors->DrawingForm()) form->Color = FBkgColor;
    auto* preview = new QTimer(this);
    preview->setInterval(kPreviewMs);
    connect(preview, &QTimer::timeout, this, [this] {
        if (isVisible() && !window()->isMinimized()) update();
    });
    preview->start();
}

TMonitorsPnl::~TMonitorsPnl()
{
    FMonitors.reset();
}

void TMonitorsPnl::SetPlaylist(TPlayList* Value)
{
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
    FMonitors.reset();
    FPlaylist = nullptr;
    update();
}

void TMonitorsPnl::UpdateMonitors(bool AutoRunLastPlugin)
{
    if (!FMonitors) return;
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
        if (!m->Visible()) continue;
        if (!m->PluginObj() || m->PluginObj()->EffectType() == efNone) m->CreatePlugin(efSlideShow, false);
        if (!m->Wallpaper()) m->LoadLastWallpaper();
        if (!m->Wallpaper() && FPlaylist) {
            TWallpaper* last = FPlaylist->LastUsedWall();
            m->SetWallpaper(last ? last : FPlaylist->CurrentWallpaper());
        }
        TPluginBase* plugin = m->PluginObj();
        if (plugin && !plugin->NeedsPlaylist()) {
            m->Start();
        } else if (!FPlaylist) {
            if (AppData) AppData->LogWarn(QStringLiteral("ApplyLastPlugins: Playlist is nil for monitor ") + m->AsText());
        } else if (m->Wallpaper()) {
            TWallpaper* last = FPlaylist->LastUsedWall();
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
// Desktop pixels per panel pixel for the visible monitors, 0 when nothing fits.
double MapFactor(TMonitorsEx* List, const QSize& Client, int& ExtentX, int& ExtentY)
{
    ExtentX = ExtentY = 0;
    for (int i = 0; i < List->Count(); ++i) {
        TVmMonitorEx* m = List->Items(i);
        if (!m->Visible() || m->sLeft == kNotComputed) continue;
        ExtentX = std::max(ExtentX, m->sLeft + m->Width);
        ExtentY = std::max(ExtentY, m->sTop + m->Height);
    }
    if (ExtentX <= 0 || ExtentY <= 0 || Client.width() <= 0 || Client.height() <= 0) return 0;
    return std::max(ExtentX * 1.05 / Client.width(), ExtentY * 1.2 / Client.height());
}
}  // namespace

void TMonitorsPnl::ArrangeTiles()
{
    if (!FMonitors || FMonitors->RealMonCount() < 1) return;
    int ex = 0, ey = 0;
    const double f = MapFactor(FMonitors.get(), contentsRect().size(), ex, ey);
    if (f <= 0) return;
    const QRect client = contentsRect();
    const int dx = client.left() + (client.width() - RoundEx(ex / f)) / 2;
    const int dy = client.top() + (client.height() - RoundEx(ey / f)) / 2;
    int index = 0;
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible()) continue;
        m->SetMonIndex(index++);
        if (QWidget* tile = TileWidget(m))
            tile->setGeometry(dx + RoundEx(m->sLeft / f), dy + RoundEx(m->sTop / f), RoundEx(m->Width / f),
                              RoundEx(m->Height / f));
    }
}

void TMonitorsPnl::resizeEvent(QResizeEvent* Event)
{
    QFrame::resizeEvent(Event);
    ArrangeTiles();
}

void TMonitorsPnl::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    if (!FMonitors || FMonitors->RealMonCount() < 1) return;
    int ex = 0, ey = 0;
    const double f = MapFactor(FMonitors.get(), contentsRect().size(), ex, ey);
    if (f <= 0) return;
    const QRect client = contentsRect();
    const int dx = client.left() + (client.width() - RoundEx(ex / f)) / 2;
    const int dy = client.top() + (client.height() - RoundEx(ey / f)) / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < FMonitors->Count(); ++i) {
        TVmMonitorEx* m = FMonitors->Items(i);
        if (!m->Visible()) continue;
        const QRect r(dx + RoundEx(m->sLeft / f), dy + RoundEx(m->sTop / f), RoundEx(m->Width / f),
                      RoundEx(m->Height / f));
        p.fillRect(r, QColor(0x0F, 0x10, 0x15));
        if (m->ViewportBMP && !m->ViewportBMP->Empty()) p.drawImage(r, m->ViewportBMP->Image());
        p.setPen(QPen(m->Primary() ? QColor(0x4A, 0x90, 0xD9) : QColor(0x90, 0x90, 0x90), 2));
        p.drawRect(r.adjusted(1, 1, -1, -1));
        p.setPen(Qt::white);
        p.drawText(r.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1  %2x%3").arg(m->MonIndex() + 1).arg(m->Width).arg(m->Height));
    }
}
