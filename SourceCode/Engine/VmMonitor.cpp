#include "VmMonitor.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "VmLog.h"

#include <QVBoxLayout>
#include <QWidget>

namespace {

// The tile until the monitors panel brings its own: a frame with the strip
// and the animation panel that plug-ins put their buttons on.
class TMonitorTileStandIn : public QWidget, public IMonitorTile {
public:
    // The tile is a child of Panel, so the panel's widget tree frees it. It starts hidden until
    // the monitor calls SetTileVisible.
    explicit TMonitorTileStandIn(QWidget* Panel)
        : QWidget(Panel), FStrip(new QWidget(this)), FAnimPanel(new QWidget(this))
    {
        setObjectName(QStringLiteral("MonitorTile"));
        FStrip->setObjectName(QStringLiteral("Strip"));
        FAnimPanel->setObjectName(QStringLiteral("AnimationPanel"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(FStrip);
        layout->addWidget(FAnimPanel);
        setVisible(false);
    }
    void SetTileVisible(bool Visible) override { setVisible(Visible); }
    void ReloadFrame() override { update(); }
    QWidget* Strip() override { return FStrip; }
    QWidget* AnimationPanel() override { return FAnimPanel; }
    // The tile hides at once, but deleteLater defers the deletion to the event loop. The object
    // therefore stays valid until this call and its caller have returned.
    void MonitorGone() override
    {
        hide();
        deleteLater();
    }

private:
    QWidget* FStrip;
    QWidget* FAnimPanel;
};

TMonitorTileFactory& TileFactory()
{
    static TMonitorTileFactory factory;
    return factory;
}

QString BoolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// "Top: T,  Left: L,  Bottom: B,  Right: R" with exclusive bottom and right.
QString RectText(const QRect& r)
{
    return QStringLiteral("Top: %1,  Left: %2,  Bottom: %3,  Right: %4")
        .arg(r.top())
        .arg(r.left())
        .arg(r.top() + r.height())
        .arg(r.left() + r.width());
}

}  // namespace

void SetMonitorTileFactory(TMonitorTileFactory Factory)
{
    TileFactory() = std::move(Factory);
}

bool IsHighDpiApiAvailable()
{
    // The lambda runs once, at the first call, so the log line appears once per process. The
    // result is always true.
    static const bool available = [] {
        EngineLogVerb(QStringLiteral("High-DPI API available (XRandR reports physical pixels)"));
        return true;
    }();
    return available;
}

RPhysicalMonitorInfo GetPhysicalMonitorInfo(const TMonitor* Monitor)
{
    RPhysicalMonitorInfo r;
    if (!Monitor) {
        EngineLogWarn(QStringLiteral("GetPhysicalMonitorInfo: Invalid monitor handle (0)"));
        return r;
    }
    // Scale is not set here and keeps its default of 1.0, which the constructor's log line prints
    // as "1.00".
    r.BoundsRect = Monitor->BoundsRect;
    r.Width = Monitor->BoundsRect.width();
    r.Height = Monitor->BoundsRect.height();
    r.IsPrimary = Monitor->Primary;
    r.IsPhysical = IsHighDpiApiAvailable();
    return r;
}

RPhysicalDesktopInfo GetPhysicalDesktopInfo()
{
    RPhysicalDesktopInfo r;
    const TScreenInfo& s = CurrentScreen();
    r.Width = s.DesktopRect.width();
    r.Height = s.DesktopRect.height();
    r.Left = s.DesktopRect.left();
    r.Top = s.DesktopRect.top();
    // A screen record that is not Valid still passes on its rectangle, but is reported as not
    // physical.
    r.IsPhysical = s.Valid && IsHighDpiApiAvailable();
    return r;
}

QString GetMonitorDeviceID(const TMonitor* Monitor)
{
    return Monitor ? Monitor->DeviceID : QString();
}

QString GetMonitorDeviceName(const TMonitor* Monitor)
{
    return Monitor ? Monitor->FriendlyName : QString();
}

QString ScreenReport()
{
    return ScreenReport(CurrentScreen());
}

QString ScreenReport(const TScreenInfo& Screen)
{
    const QString nl = QStringLiteral("\r\n");
    const QChar tab = QLatin1Char('\t');
    const TMonitor* primary = Screen.PrimaryMonitor();
    // Without a primary monitor, "Screen size" falls back to the whole desktop. For example, two
    // 1920x1080 monitors side by side with no primary give 3840x1080.
    const QRect primaryRect = primary ? primary->BoundsRect : Screen.DesktopRect;
    QString s;
    s += QStringLiteral(" [SCREEN]") + nl;
    s += QStringLiteral("  Total monitors: ") + tab + QString::number(Screen.Monitors.size()) + nl;
    s += QStringLiteral("  Desktop rectangle:") + tab + RectText(Screen.DesktopRect) + nl;
    s += QStringLiteral("  Desktop size: ") + tab + QStringLiteral("%1x%2").arg(Screen.DesktopRect.width()).arg(Screen.DesktopRect.height()) + nl;
    s += QStringLiteral("  Screen size: ") + tab + tab + QStringLiteral("%1x%2").arg(primaryRect.width()).arg(primaryRect.height()) + nl;
    s += QStringLiteral("  Screen.WorkArea: ") + tab + QStringLiteral("%1x%2").arg(Screen.WorkareaRect.width()).arg(Screen.WorkareaRect.height()) + nl;
    s += QStringLiteral("  Screen.PixPerInch: ") + tab + QString::number(Screen.PixelsPerInch) + nl;
    s += QStringLiteral("  WorkareaRect: ") + tab + RectText(Screen.WorkareaRect) + nl;
    s += nl;
    s += QStringLiteral(" [MONTORS]") + nl;
    // Each monitor block also repeats the BoundsRect's top, left, width and height as separate
    // lines, after its DeviceID and FriendlyName, which may be empty.
    for (int i = 0; i < Screen.Monitors.size(); ++i) {
        const TMonitor& m = Screen.Monitors[i];
        s += QStringLiteral("  Monitor ") + QString::number(i) + nl;
        s += QStringLiteral("    Monitor no: ") + tab + QString::number(m.MonitorNum) + nl;
        s += QStringLiteral("    DeviceID: ") + tab + tab + GetMonitorDeviceID(&m) + nl;
        s += QStringLiteral("    FriendlyName: ") + tab + GetMonitorDeviceName(&m) + nl;
        s += QStringLiteral("    BoundsRect:") + tab + tab + RectText(m.BoundsRect) + nl;
        s += QStringLiteral("    Workarea rect: ") + tab + RectText(m.WorkareaRect) + nl;
        s += QStringLiteral("    Is Primary: ") + tab + (m.Primary ? QStringLiteral("Yes") : QStringLiteral("No")) + nl;
        s += QStringLiteral("    Top: ") + tab + tab + QString::number(m.BoundsRect.top()) + nl;
        s += QStringLiteral("    Left: ") + tab + tab + QString::number(m.BoundsRect.left()) + nl;
        s += QStringLiteral("    Width: ") + tab + tab + QString::number(m.BoundsRect.width()) + nl;
        s += QStringLiteral("    Height: ") + tab + tab + QString::number(m.BoundsRect.height()) + nl;
        s += QStringLiteral("    DPI: ") + tab + tab + QString::number(m.PixelsPerInch) + nl;
        s += nl;
    }
    return s;
}

TVmMonitor::TVmMonitor(const TMonitor* aPhysMon, TMonitorsEx* aMonitors, TDrawingForm* aDrawingForm, QWidget* Panel)
{
    Assert(aDrawingForm != nullptr, QStringLiteral("TVmMonitor.Create: aDrawingForm cannot be nil"));
    Assert(aMonitors != nullptr, QStringLiteral("TVmMonitor.Create: aMonitors cannot be nil"));
    Assert(Panel != nullptr, QStringLiteral("TVmMonitor.Create: Panel cannot be nil"));
    FDrawingForm = aDrawingForm;
    FMonitors = aMonitors;
    // A physical monitor starts with its shifted coordinates set to kNotComputed, unsorted and in
    // an unknown placement. The monitor list fills these in later.
    if (aPhysMon) {
        FPhysMon = *aPhysMon;
        FID = GetMonitorDeviceID(aPhysMon);
        FFriendlyName = GetMonitorDeviceName(aPhysMon);
        FPrimary = aPhysMon->Primary;
        WindowsIndex = aPhysMon->MonitorNum;
        const RPhysicalMonitorInfo info = GetPhysicalMonitorInfo(aPhysMon);
        Width = info.Width;
        Height = info.Height;
        Left = info.BoundsRect.left();
        Top = info.BoundsRect.top();
        EngineLogVerb(QStringLiteral("Monitor %1 using physical dimensions: %2x%3 (scale: %4)")
                    .arg(WindowsIndex)
                    .arg(Width)
                    .arg(Height)
                    .arg(info.Scale, 0, 'f', 2));
        sLeft = sTop = kNotComputed;
        sorted = false;
        FExpanded = false;
        placement = plUnknown;
    } else {
        FID = QStringLiteral("$Virtual$");
        FFriendlyName = QStringLiteral("Velora expanded monitor");
        FPrimary = false;
        WindowsIndex = -1;
        const RPhysicalDesktopInfo info = GetPhysicalDesktopInfo();
        Width = info.Width;
        Height = info.Height;
        Left = info.Left;
        Top = info.Top;
        EngineLogVerb(QStringLiteral("Expanded monitor using physical dimensions: %1x%2").arg(Width).arg(Height));
        sLeft = sTop = 0;
        sorted = true;
        FExpanded = true;
        placement = plPositive;
    }
    // The virtual coordinates start equal to the physical ones. vLeft2 and vTop2 keep kNotComputed
    // until the list sets them.
    vLeft = Left;
    vTop = Top;
    // Only a physical monitor can reach this, because the expanded one always has "$Virtual$". For
    // example, a monitor with WindowsIndex 2 and no device ID gets the ID "2".
    if (FID.isEmpty()) {
        EngineLogVerb(QStringLiteral("Cannot extract ID for monitor %1\\%2. Using index as fallback. This is normal for USB "
                               "monitors or when a laptop lid is closed.")
                    .arg(WindowsIndex)
                    .arg(FFriendlyName));
        FID = QString::number(WindowsIndex);
    }
    // The factory receives this monitor and the panel. Its result may be any IMonitorTile, a
    // QObject or not.
    FVisMonitor = TileFactory() ? TileFactory()(this, Panel) : new TMonitorTileStandIn(Panel);
    // The QPointer becomes null if the tile's QObject is destroyed, for example together with its
    // panel. FTileIsObject records that the tile was a QObject in the first place.
    FTileObject = dynamic_cast<QObject*>(FVisMonitor);
    FTileIsObject = FTileObject != nullptr;
}

TVmMonitor::~TVmMonitor()
{
    // LifeToken weak pointers expire here, before the tile is told, so windows holding them see
    // the monitor as gone. MonitorGone is then called only on a plain tile or on a QObject tile
    // that still exists.
    FAlive.reset();
    // A tile that is a QObject may have gone with its panel already.
    if (FVisMonitor && (FTileObject || !FTileIsObject))
        FVisMonitor->MonitorGone();
}

void TVmMonitor::SetVisible(bool Value)
{
    // SetVisible requires a tile, whereas SetMonIndex below quietly skips a null one. That can
    // only happen when a factory returned nullptr.
    Assert(FVisMonitor != nullptr, QStringLiteral("TVmMonitor.SetVisible: the monitor has no tile"));
    FVisible = Value;
    FVisMonitor->SetTileVisible(Value);
}

void TVmMonitor::SetMonIndex(int Value)
{
    FIndex = Value;
    if (FVisMonitor)
        FVisMonitor->ReloadFrame();
}

QString TVmMonitor::AsText() const
{
    const QString nl = QStringLiteral("\r\n");
    QString placementText;
    // Placement is a set of bits, so several names can appear, each followed by a space. For
    // example, plPositive|plLeft (6) gives "Positive FullLeft ".
    if (placement & plUnknown)
        placementText += QStringLiteral("Unknown ");
    if (placement & plPositive)
        placementText += QStringLiteral("Positive ");
    if (placement & plLeft)
        placementText += QStringLiteral("FullLeft ");
    if (placement & plTop)
        placementText += QStringLiteral("FullTop ");
    QString s;
    s += QStringLiteral("MonitorNum: ") + QString::number(WindowsIndex) + nl;
    s += QStringLiteral("DeviceID: ") + FID + nl;
    s += QStringLiteral("FriendlyName: ") + FFriendlyName + nl;
    s += QStringLiteral("Expanded: ") + BoolText(FExpanded) + nl;
    s += QStringLiteral("Primary: ") + BoolText(FPrimary) + nl;
    s += QStringLiteral("Placement: ") + placementText + nl;
    s += nl;
    s += QStringLiteral("Physical coord") + nl;
    s += QStringLiteral(" Top: ") + QString::number(Top) + nl;
    s += QStringLiteral(" Left: ") + QString::number(Left) + nl;
    s += QStringLiteral(" Width: ") + QString::number(Width) + nl;
    s += QStringLiteral(" Height: ") + QString::number(Height) + nl;
    // Right and Bottom are Left+Width and Top+Height, one past the last pixel.
    s += QStringLiteral(" Right: ") + QString::number(Right()) + nl;
    s += QStringLiteral(" Bottom: ") + QString::number(Bottom()) + nl;
    s += nl;
    s += QStringLiteral("Virtual coord") + nl;
    s += QStringLiteral(" vTop: ") + QString::number(vTop) + nl;
    s += QStringLiteral(" vLeft: ") + QString::number(vLeft) + nl;
    // These print -7777777 while the monitor list has not computed them.
    s += QStringLiteral(" vLeft2: ") + QString::number(vLeft2) + nl;
    s += QStringLiteral(" vTop2: ") + QString::number(vTop2) + nl;
    s += nl;
    s += QStringLiteral("Shifted coord") + nl;
    s += QStringLiteral(" sTop: ") + QString::number(sTop) + nl;
    s += QStringLiteral(" sLeft: ") + QString::number(sLeft) + nl;
    return s;
}

