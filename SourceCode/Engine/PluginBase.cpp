/*
 * Supplies the base classes of the per-monitor plug-ins and the small widgets they place on a
 * monitor's tile. TPluginBase checks and keeps the monitor, viewport and effect type, and
 * SetStatus drives the virtual Start, Stop and Pause. TPluginBaseStatic puts a next-item button, a
 * count-down button and a ring indicator on the tile strip. It owns a count-down whose expiry
 * changes the wallpaper; the change is postponed while the power settings give a reason, and kept
 * in step across monitors in the clone style. TPluginBaseAnim draws frames on a precise timer, has
 * pause and next-frame buttons and keeps an FPS average. TFrameServer shows those buttons around
 * its own timer.
 */
#include "PluginBase.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Visual/ActivityIndicator.h"
#include "QuillVcl/Visual/CountDown.h"
#include "VmDrawingForm.h"
#include "VmMonitor.h"
#include "VmWallpaperList.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

// The start value used when the monitor is unknown or its stored value is zero or less.
constexpr quint32 kDefaultCountDown = 50000;
// Per-monitor key in the monitor state's ini section; SaveStartValue writes it back.
const QString kStartValueKey = QStringLiteral("CntDown.StartValue");
const QString kRingHint = QStringLiteral("Click to toggle the countdown");

void LogVerb(const QString& Msg)
{
    // Logging is skipped while AppData does not exist.
    if (AppData)
        AppData->LogVerb(Msg);
}

// A tile button as the strip and the animation panel take them.
QPushButton* MakeButton(QWidget* Bar, const QString& Name, const QString& Caption, const QString& Hint, int Width,
                        int FontSize)
{
    // A font size of 0 keeps the button's default font, as the animation buttons use. The button
    // goes into the bar's row before its trailing stretch.
    auto* b = new QPushButton(Caption, Bar);
    b->setObjectName(Name);
    b->setToolTip(Hint);
    b->setFixedWidth(Width);
    b->setContentsMargins(1, 0, 1, 0);
    if (FontSize > 0) {
        QFont f = b->font();
        f.setPointSize(FontSize);
        b->setFont(f);
    }
    AddToButtonBar(Bar, b);
    return b;
}

// Where the caption's glyph is missing from every installed font, the
// button shows Icon instead (the caption stays its accessible name).
void GlyphOrIcon(QPushButton* b, const QIcon& Icon)
{
    const QString text = b->text();
    // Only the caption's first code point is tested; an empty caption tests code point 0.
    if (QFontMetrics(b->font()).inFontUcs4(text.toUcs4().value(0)))
        return;
    b->setAccessibleName(text);
    b->setText(QString());
    b->setIcon(Icon);
    b->setIconSize(QSize(16, 16));
}

// A stopwatch: dial, hand and crown.
QIcon StopwatchIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.drawEllipse(QRectF(5, 7, 22, 22));
    p.drawLine(QPointF(16, 18), QPointF(16, 11));
    p.drawLine(QPointF(16, 18), QPointF(21, 21));
    p.drawLine(QPointF(13, 3), QPointF(19, 3));
    p.drawLine(QPointF(16, 3), QPointF(16, 7));
    return QIcon(pm);
}

// Null when the monitor has no tile; the static plug-in's constructor asserts against that.
QWidget* TileStrip(TVmMonitor* Monitor)
{
    IMonitorTile* tile = Monitor->VisMonitor();
    return tile ? tile->Strip() : nullptr;
}

// Null when the monitor has no tile, which TAnimControlGui's constructor then rejects by
// assertion.
QWidget* TileAnimationPanel(TVmMonitor* Monitor)
{
    IMonitorTile* tile = Monitor->VisMonitor();
    return tile ? tile->AnimationPanel() : nullptr;
}

// Lets the delegating constructor assert on a null monitor before it reads the viewport; the
// delegated constructor's own assert would come too late for that.
QRect ViewPortOf(TVmMonitor* aMonitor)
{
    Assert(aMonitor != nullptr, QStringLiteral("TPluginBase.Create: aMonitor cannot be nil"));
    return aMonitor->ViewPortRect();
}

}  // namespace

// Keeps a bar's buttons packed to the left. A bar without a layout gets a row that ends in a
// stretch, and each widget goes just before that trailing spacer: adding A and then B to an empty
// bar gives [A, B, stretch].
void AddToButtonBar(QWidget* Bar, QWidget* W)
{
    auto* row = qobject_cast<QBoxLayout*>(Bar->layout());
    if (!row) {
        if (Bar->layout())
            return;  // a layout we do not know: the widget stays a plain child
        row = new QHBoxLayout(Bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        row->addStretch(1);
    }
    // If the row has no trailing spacer, the widget is simply appended.
    int at = row->count();
    if (at > 0 && row->itemAt(at - 1)->spacerItem())
        --at;
    row->insertWidget(at, W);
}

/* ---- TPluginBase */

TPluginBase::TPluginBase(TVmMonitor* aMonitor, TEffectType aEffectType)
    : TPluginBase(aMonitor, ViewPortOf(aMonitor), aEffectType)
{
}

TPluginBase::TPluginBase(TVmMonitor* aMonitor, const QRect& aViewPortRect, TEffectType aEffectType)
{
    Assert(aMonitor != nullptr, QStringLiteral("TPluginBase.Create: aMonitor cannot be nil"));
    Assert(!aMonitor->ID().isEmpty(), QStringLiteral("TPluginBase.Create: the monitor has no ID"));
    // A viewport still at kNotComputed, or with zero or negative width or height, fails the
    // assertion; the message carries both sizes.
    if (aViewPortRect.left() == kNotComputed || aViewPortRect.width() <= 0 || aViewPortRect.height() <= 0)
        AssertFail(QStringLiteral("Invalid viewport size. Width: %1 Height: %2")
                       .arg(aViewPortRect.width())
                       .arg(aViewPortRect.height()));
    // efUnknown throws, so each subclass must pass its real effect type.
    if (aEffectType == efUnknown)
        throw Exception(QStringLiteral("The child will have to set this BEFORE it calls inherited Create"));
    FEffectType = aEffectType;
    FMonitor = aMonitor;
    // FState is null when the monitor does not implement IMonitorState; the callers in this file
    // test MonitorState before use.
    FState = dynamic_cast<IMonitorState*>(aMonitor);
    FViewPortRect = aViewPortRect;
}

TPluginBase::~TPluginBase() = default;

TBitmap* TPluginBase::ViewportBMP() const
{
    return FMonitor->ViewportBMP;
}

TDrawingForm* TPluginBase::DrawingForm() const
{
    return FMonitor->DrawingForm();
}

// The base Start reports failure, so unless a subclass overrides it, SetStatus turns a request to
// run into asStopped.
bool TPluginBase::Start()
{
    FStatus = asRunning;
    return false;
}

void TPluginBase::Stop()
{
    FStatus = asStopped;
}

void TPluginBase::Pause()
{
    FStatus = asPaused;
}

// An equal value returns early without calling OnStatusChanged. FStatus is set before the virtual
// call, and a false Start lowers it to asStopped; the callback fires afterwards with the final
// status.
void TPluginBase::SetStatus(TAnimationStatus Value)
{
    if (Value == FStatus)
        return;
    FStatus = Value;
    switch (Value) {
    case asStopped: Stop(); break;
    case asPaused: Pause(); break;
    case asRunning:
        if (!Start())
            FStatus = asStopped;
        break;
    }
    if (OnStatusChanged)
        OnStatusChanged(this);
}

/* ---- TPluginBaseStatic */

std::function<void(quint32)> TPluginBaseStatic::OnCountDownTick;

TPluginBaseStatic::TPluginBaseStatic(TVmMonitor* aMonitor, bool aStarTQuillCountDown,
                                     TPowerSettings* aPowerSettings, TEffectType aEffectType)
    : TPluginBase(aMonitor, aEffectType), PowerSettings(aPowerSettings)
{
    // The tile strip must exist, because all three controls are placed on it.
    QWidget* strip = TileStrip(aMonitor);
    Assert(strip != nullptr, QStringLiteral("Parent control is required"));
    btnNextItem = MakeButton(strip, QStringLiteral("btnNextItem"), QStringLiteral("\u23ED"),
                             QStringLiteral("Next item"), 38, 13);
    // Uses the style's skip-forward icon when no font has the caption's glyph.
    GlyphOrIcon(btnNextItem, btnNextItem->style()->standardIcon(QStyle::SP_MediaSkipForward));
    connect(btnNextItem, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            if (MonitorState())
                MonitorState()->ApplyNextItem();
        });
    });
    btnShowTimeEdt = MakeButton(strip, QStringLiteral("btnShowTimeEdt"), QStringLiteral("\u23F1"),
                                QStringLiteral("Set countdown"), 34, 13);
    GlyphOrIcon(btnShowTimeEdt, StopwatchIcon());
    connect(btnShowTimeEdt, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            // Edits the count-down in place; with no editors registered, the click only logs.
            if (IPluginEditors* editors = PluginEditors())
                editors->EditCountDown(*CntDown, MonitorState() ? MonitorState()->MonitorList() : nullptr);
            else
                LogVerb(QStringLiteral("No count-down editor"));
        });
    });
    aciCountDown = new TActivityIndicatorC(strip);
    aciCountDown->setObjectName(QStringLiteral("aciCountDown"));
    aciCountDown->setFixedSize(24, 24);
    aciCountDown->SetIndicatorColor(clRed);
    aciCountDown->setToolTip(kRingHint);
    // The plug-in filters the indicator's events so that a left click toggles the count-down.
    aciCountDown->installEventFilter(this);
    AddToButtonBar(strip, aciCountDown);

    // The count-down has no parent; the destructor deletes it.
    CntDown = new TQuillCountDown(nullptr);
    CntDown->setObjectName(QStringLiteral("CntDown"));
    CntDown->OnTick = [this](QObject*) {
        // The load gate's samples ride on the ticks: no wake-up of their own.
        if (PowerSettings && PowerSettings->LoadGateOn()) PowerSettings->SampleIfDue();
        // Tick listeners are shared by every static plug-in through one static callback, which
        // receives the time left.
        if (OnCountDownTick)
            RunGuarded([this] { OnCountDownTick(CntDown->TimeLeft()); });
    };
    // An expiry goes through CountDownTimesUp, which may defer it or share it with other monitors.
    CntDown->OnTimesUp = [this](QObject*) { RunGuarded([this] { CountDownTimesUp(); }); };
    CntDown->SetActivityIndicator(aciCountDown);

    quint32 start = kDefaultCountDown;
    // Only a known monitor has a section to read from; an unknown one keeps the default.
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown()) {
        const int stored = state->OpenIni()->Read(kStartValueKey, int(kDefaultCountDown));
        // A damaged section must not stop the plug-in: no count-down of zero or less.
        start = stored > 0 ? quint32(stored) : kDefaultCountDown;
    }
    CntDown->SetStartValue(start);

    btnNextItem->setVisible(true);
    btnShowTimeEdt->setVisible(true);
    aciCountDown->setVisible(true);

    // The count-down starts only when asked to and when the monitor is visible; otherwise it waits
    // for StarTQuillCountDown.
    if (aStarTQuillCountDown && aMonitor->Visible())
        CntDown->Start();
}

TPluginBaseStatic::~TPluginBaseStatic()
{
    if (CntDown) {
        // The start value is saved while CntDown still exists, since SaveStartValue reads it; the
        // pointer is cleared after the deletion.
        RunGuarded([this] { SaveStartValue(); });
        delete CntDown;
        CntDown = nullptr;
    }
    delete aciCountDown.data();
    delete btnShowTimeEdt.data();
    delete btnNextItem.data();
}

void TPluginBaseStatic::SaveOnEnd()
{
    // Does nothing once the destructor has cleared CntDown.
    if (CntDown) SaveStartValue();
}

void TPluginBaseStatic::SaveStartValue()
{
    // Writes nothing without a monitor state.
    if (IMonitorState* state = MonitorState())
        state->OpenIni()->Write(kStartValueKey, int(CntDown->StartValue()));
}

bool TPluginBaseStatic::Start()
{
    FStatus = asRunning;
    // Shows the current wallpaper again when there is one, or else asks for the next item. The
    // count-down starts either way, and the return value is that call's result.
    const bool result = Wallpaper ? ApplyWallpaper(Wallpaper, false, false) : ApplyNextItem();
    CntDown->Start();
    return result;
}

void TPluginBaseStatic::Stop()
{
    FStatus = asStopped;
    CntDown->Stop();
}

void TPluginBaseStatic::StarTQuillCountDown()
{
    CntDown->Start();
}

void TPluginBaseStatic::StopCountDown()
{
    CntDown->Stop();
}

bool TPluginBaseStatic::ApplyNextItem()
{
    // The base next-item step checks and resets but shows no picture itself. When the power
    // settings give a busy reason, it resumes the count-down so the next expiry tries again, and
    // returns false.
    RaiseIfStillInitializing();
    if (const QString why = PowerSettings ? PowerSettings->BusyReason() : QString(); !why.isEmpty()) {
        CntDown->Resume();
        ChangePostponed(why);
        return false;
    }
    // A change that goes ahead ends any run of postponements before the count-down is reset.
    ChangeGoesOn();
    CntDown->Reset();
    TWallpaperList* playlist = MonitorState() ? MonitorState()->Playlist() : nullptr;
    // A missing or empty playlist stops the count-down, so no further expiry follows until the
    // count-down is started again.
    if (!playlist || playlist->IsEmpty()) {
        CntDown->Stop();
        MessageWarning(QStringLiteral("The playlist is empty!"));
        return false;
    }
    return true;
}

void TPluginBaseStatic::ChangePostponed(const QString& Why)
{
    // Only the first postponement of a run is logged, when the counter reaches 1. On every
    // postponement the indicator turns gray and its tooltip shows the reason.
    if (++FPostponedChanges == 1 && AppData)
        AppData->LogInfo(QStringLiteral("Monitor ") + (Monitor() ? Monitor()->FriendlyName() : QString()) +
                         QStringLiteral(" postpones its wallpaper change: ") + Why +
                         QStringLiteral(". The next try comes when the count-down ends again."));
    if (aciCountDown) {
        aciCountDown->SetIndicatorColor(clGray);
        aciCountDown->setToolTip(QStringLiteral("Wallpaper change postponed: ") + Why + QStringLiteral(".\n") +
                                 kRingHint);
    }
}

void TPluginBaseStatic::ChangeGoesOn()
{
    // Does nothing unless changes were postponed. After three postponements it logs "after 3
    // postponed change(s)", clears the counter and turns the ring red again.
    if (FPostponedChanges == 0)
        return;
    if (AppData)
        AppData->LogInfo(QStringLiteral("Monitor %1 changes its wallpaper again, after %2 postponed change(s).")
                             .arg(Monitor() ? Monitor()->FriendlyName() : QString())
                             .arg(FPostponedChanges));
    FPostponedChanges = 0;
    if (aciCountDown) {
        aciCountDown->SetIndicatorColor(clRed);
        aciCountDown->setToolTip(kRingHint);
    }
}

void TPluginBaseStatic::CountDownTimesUp()
{
    // While a dialog box is open the expiry waits; FTimesUpWaiting keeps a single retry queued
    // however many expiries arrive meanwhile.
    if (DialogBoxOpen()) {
        if (!FTimesUpWaiting) {
            FTimesUpWaiting = true;
            AfterDialogBoxes(this, [this] {
                // Spent meanwhile by another monitor's expiry (the clone style).
                if (!FTimesUpWaiting)
                    return;
                FTimesUpWaiting = false;
                RunGuarded([this] { CountDownTimesUp(); });
            });
        }
        return;
    }
    IMonitorList* list = MonitorState() ? MonitorState()->MonitorList() : nullptr;
    const bool clone = list && list->SpanStyle() == ssClone;
    // In the clone style every plug-in of the list is checked, otherwise only this one; if any of
    // them still has a picture coming, this expiry is dropped.
    const QList<TPluginBase*> shows = clone ? list->Plugins() : QList<TPluginBase*>{this};
    if (std::any_of(shows.cbegin(), shows.cend(), [](TPluginBase* p) {
            auto* s = dynamic_cast<TPluginBaseStatic*>(p);
            return s && s->PictureStillComing();
        }))
        return;
    if (clone) {
        // One change for every monitor: the expiries the other monitors'
        // count-downs queued under the same boxes are spent with it.
        for (TPluginBase* p : list->Plugins())
            if (auto* s = dynamic_cast<TPluginBaseStatic*>(p))
                s->FTimesUpWaiting = false;
        // The list changes the still picture once for all monitors, instead of each plug-in
        // applying its own.
        list->ApplyNextStill();
    } else {
        ApplyNextItem();
    }
}

void TPluginBaseStatic::CountDownClick()
{
    // Toggles this count-down. In the clone style every static plug-in follows this one's state:
    // all stop if this one runs, otherwise all start.
    IMonitorList* list = MonitorState() ? MonitorState()->MonitorList() : nullptr;
    if (!list || list->SpanStyle() != ssClone) {
        if (CntDown->Enabled())
            CntDown->Stop();
        else
            CntDown->Start();
        return;
    }
    const bool stop = CntDown->Enabled();
    for (TPluginBase* p : list->Plugins()) {
        if (auto* s = dynamic_cast<TPluginBaseStatic*>(p)) {
            if (stop)
                s->StopCountDown();
            else
                s->StarTQuillCountDown();
        }
    }
}

bool TPluginBaseStatic::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only a left-button release on the indicator is consumed; every other event goes to the base
    // filter.
    if (Watched == aciCountDown && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        RunGuarded([this] { CountDownClick(); });
        return true;
    }
    return TPluginBase::eventFilter(Watched, Event);
}

/* ---- TAnimControlGui */

TAnimControlGui::TAnimControlGui(QWidget* Parent, TNotifyEvent OnPauseClick, TNotifyEvent OnNextClick)
{
    // Both buttons go on the given panel with the default font. Each click passes the button
    // itself as sender, and the connection's context is that button, so the connection ends with
    // it.
    Assert(Parent != nullptr, QStringLiteral("Parent control is required"));
    btnPause = MakeButton(Parent, QStringLiteral("btnPause"), QStringLiteral("||"), QStringLiteral("Pause animation"),
                          38, 0);
    QObject::connect(btnPause, &QPushButton::clicked, btnPause,
                     [b = btnPause.data(), f = std::move(OnPauseClick)] { if (f) RunGuarded([&] { f(b); }); });
    btnNextFrame = MakeButton(Parent, QStringLiteral("btnNextFrame"), QStringLiteral("|>"),
                              QStringLiteral("Next frame"), 38, 0);
    QObject::connect(btnNextFrame, &QPushButton::clicked, btnNextFrame,
                     [b = btnNextFrame.data(), f = std::move(OnNextClick)] { if (f) RunGuarded([&] { f(b); }); });
}

TAnimControlGui::~TAnimControlGui()
{
    // Deleting the buttons also removes them from the panel's row.
    delete btnPause.data();
    delete btnNextFrame.data();
}

bool TAnimControlGui::Visible() const
{
    // Reads only the pause button's own hidden flag; false once that button is gone.
    return btnPause && !btnPause->isHidden();
}

void TAnimControlGui::SetVisible(bool Value)
{
    // Shows or hides the whole parent panel together with both buttons.
    if (btnPause && btnPause->parentWidget())
        btnPause->parentWidget()->setVisible(Value);
    if (btnPause)
        btnPause->setVisible(Value);
    if (btnNextFrame)
        btnNextFrame->setVisible(Value);
}

/* ---- TPluginBaseAnim */

bool TPluginBaseAnim::ShowFPS = false;

TPluginBaseAnim::TPluginBaseAnim(TVmMonitor* aMonitor, TEffectType aEffectType)
    : TPluginBase(aMonitor, aEffectType), FpsClock(&TickCount32)
{
    // Starts stopped. The timer's 2000 ms interval holds until something sets another one, and
    // FpsClock reads TickCount32.
    FStatus = asStopped;
    FrameTimer = new QTimer(this);
    FrameTimer->setTimerType(Qt::PreciseTimer);
    FrameTimer->setInterval(2000);
    connect(FrameTimer, &QTimer::timeout, this, &TPluginBaseAnim::FrameTimerFired);
    ResetFps();
    QWidget* panel = TileAnimationPanel(aMonitor);
    AnimControlGui = new TAnimControlGui(
        panel, [this](QObject*) { PauseClick(); }, [this](QObject* Sender) { DrawNextFrame(Sender); });
}

TPluginBaseAnim::~TPluginBaseAnim()
{
    SetFrameTimerEnabled(false);
    delete AnimControlGui;
}

void TPluginBaseAnim::FrameTimerFired()
{
    // RunGuarded's second handler here is Stop.
    RunGuarded([this] { DrawNextFrame(FrameTimer); }, [this] { Stop(); });
}

void TPluginBaseAnim::SetFrameTimerEnabled(bool On)
{
    // The timer follows On on every call, but the drawing form hears only of a change of FRaised,
    // so repeated starts or stops send only one AnimationStarted or AnimationStopped.
    if (On)
        FrameTimer->start();
    else
        FrameTimer->stop();
    if (On == FRaised)
        return;
    FRaised = On;
    if (TDrawingForm* form = DrawingForm()) {
        if (On)
            form->AnimationStarted(ViewPortRect(), Monitor() ? Monitor()->FriendlyName() : QString());
        else
            form->AnimationStopped(ViewPortRect());
    }
}

bool TPluginBaseAnim::Start()
{
    FStatus = asRunning;
    // Needs a drawing form; each Start begins the FPS count from empty slots.
    Assert(DrawingForm() != nullptr, QStringLiteral("DrawingForm is NIL in TPluginBaseAnim.Start"));
    ResetFps();
    SetFrameTimerEnabled(true);
    return true;
}

void TPluginBaseAnim::Stop()
{
    FStatus = asStopped;
    SetFrameTimerEnabled(false);
}

void TPluginBaseAnim::Pause()
{
    FStatus = asPaused;
    SetFrameTimerEnabled(false);
}

void TPluginBaseAnim::Resume()
{
    // Resuming a stopped animation means a full Start with an FPS reset; a paused one only
    // restarts the timer.
    if (FStatus == asStopped) {
        Start();
        return;
    }
    FStatus = asRunning;
    SetFrameTimerEnabled(true);
}

void TPluginBaseAnim::PauseClick()
{
    // The pause button cycles: stopped starts, paused resumes, running pauses.
    switch (FStatus) {
    case asStopped: Start(); break;
    case asPaused: Resume(); break;
    case asRunning: Pause(); break;
    }
}

void TPluginBaseAnim::LoadSettings()
{
    TIniFileEx ini(QStringLiteral("Animation"), TAppDataCore::IniFile());
    // ShowFPS is static, so one "Animation" setting serves every animated plug-in; it is false
    // when unset.
    ShowFPS = ini.Read(QStringLiteral("ShowFPS"), false);
}

void TPluginBaseAnim::SaveSettings()
{
    TIniFileEx ini(QStringLiteral("Animation"), TAppDataCore::IniFile());
    ini.Write(QStringLiteral("ShowFPS"), ShowFPS);
}

void TPluginBaseAnim::ResetFps()
{
    // The ring is indexed from 1 to kFpsSlots. The last tick is taken now, so the first frame's
    // delta counts from this moment.
    FpsTickIndex = 1;
    FpsTickSum = 0;
    FpsValue = 0;
    FpsDisplayValue = 0;
    for (double& slot : FpsTickList)
        slot = 0;
    FpsDisplayLastUpdate = 0;
    FpsLastTick = FpsClock();
}

double TPluginBaseAnim::AddFpsSample(double X)
{
    // A running sum: the old slot's value leaves and X enters. The average always divides by
    // kFpsSlots, so until the ring fills it is smaller, and the FPS higher, than the frame times
    // alone give. With every slot at 40 ms the average is 40, which gives 25 FPS.
    FpsTickSum = FpsTickSum - FpsTickList[FpsTickIndex] + X;
    FpsTickList[FpsTickIndex] = X;
    if (++FpsTickIndex > kFpsSlots)
        FpsTickIndex = 1;
    return FpsTickSum / kFpsSlots;
}

void TPluginBaseAnim::UpdateFps()
{
    const quint32 now = FpsClock();
    // Unsigned subtraction keeps the delta right across a wrap of the 32-bit tick count.
    const quint32 delta = now - FpsLastTick;
    FpsLastTick = now;
    // Two frames within the same millisecond add no sample.
    if (delta > 0) {
        const double average = AddFpsSample(double(delta));
        if (average > 0)
            FpsValue = 1000.0 / average;
    }
    // The displayed value follows FpsValue at most once every 1000 ms.
    if (quint32(now - FpsDisplayLastUpdate) >= 1000) {
        FpsDisplayValue = FpsValue;
        FpsDisplayLastUpdate = now;
    }
}

namespace {

QString FpsText(double Value)
{
    // One decimal: 24.96 gives "FPS: 25.0".
    return QStringLiteral("FPS: %1").arg(Value, 0, 'f', 1);
}

}  // namespace

void TPluginBaseAnim::DrawFps(TCanvas& Canvas)
{
    if (!ShowFPS)
        return;
    const QString text = FpsText(FpsDisplayValue);
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = clBlack;
    Canvas.Font.Name = QStringLiteral("Consolas");
    Canvas.Font.Size = 12;
    Canvas.Font.Style = TFontStyles{fsBold};
    Canvas.Font.Color = clLime;
    // Coordinates here are the viewport's own: the text ends 10 px before the right edge and sits
    // 10 px from the top.
    Canvas.TextOut(ViewPortRect().width() - Canvas.TextWidth(text) - 10, 10, text);
}

void TPluginBaseAnim::DrawFpsDC()
{
    TDrawingForm* form = DrawingForm();
    // Draws straight onto the form, in form coordinates, and only once the form's handle exists.
    if (!ShowFPS || !form || !form->HandleAllocated())
        return;
    const QString text = FpsText(FpsDisplayValue);
    TCanvas& c = form->Canvas();
    // The canvas's font and brush are put back after use, so later drawing on the form keeps its
    // own.
    const TFont oldFont = c.Font;
    const TBrush oldBrush = c.Brush;
    c.Font.Name = QStringLiteral("Consolas");
    c.Font.Size = 12;  // 16 pixels at 96 dots an inch
    c.Font.Style = TFontStyles{fsBold};
    c.Font.Color = clLime;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clBlack;
    const QSize size = c.TextExtent(text);
    const QRect& vp = ViewPortRect();
    // Offset by the viewport's origin: for a viewport at x 1920 with width 1920 and a label 100 px
    // wide, the label goes to x 3730, 10 px below the viewport's top.
    const QPoint at(vp.left() + vp.width() - size.width() - 10, vp.top() + 10);
    // On a picture of its own: the frame under it may still be read by the
    // X server, and the window keeps a drawing for that part meanwhile.
    TBitmap label(size.width(), size.height());
    label.Canvas().Font = c.Font;
    label.Canvas().Brush = c.Brush;
    label.Canvas().FillRect(QRect(QPoint(0, 0), size));
    label.Canvas().TextOut(0, 0, text);
    c.Font = oldFont;
    c.Brush = oldBrush;
    form->Draw(at.x(), at.y(), label);
}

void TPluginBaseAnim::ShowStillFrame(const TBitmap& Frame)
{
    TBitmap* vp = ViewportBMP();
    if (!vp)
        return;
    // The background colour fills the whole viewport first, so the margins around the fitted frame
    // show it; a null stretch result leaves only that colour.
    FillBitmap(vp, Monitor()->BkgColor);
    std::unique_ptr<TBitmap> fitted(StretchProportF(&Frame, vp->Width(), vp->Height()));
    if (fitted)
        CenterBitmap(fitted.get(), vp);
    // The preview is refreshed only when a monitor state exists.
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
}

void TPluginBaseAnim::PresentFrame()
{
    TDrawingForm* form = DrawingForm();
    TBitmap* vp = ViewportBMP();
    // Copies the whole viewport bitmap to its place on the form; does nothing without both the
    // form and the bitmap.
    if (form && vp)
        form->Draw(ViewPortRect().left(), ViewPortRect().top(), *vp);
}

/* ---- TFrameServer */

TFrameServer::TFrameServer(TPluginBase* aPlugin)
{
    // The server is tied to a non-null plug-in and starts with reset resize and animation
    // settings.
    Assert(aPlugin != nullptr, QStringLiteral("TFrameServer.Create: aPlugin cannot be nil"));
    Parent = aPlugin;
    ResizeParams.Reset();
    AnimSettings.Reset();
}

TFrameServer::~TFrameServer()
{
    // The control buttons are deleted with it.
    delete AnimControlGui;
}

bool TFrameServer::Start()
{
    // Start only shows the controls, and it always reports success.
    if (AnimControlGui)
        AnimControlGui->SetVisible(true);
    return true;
}

void TFrameServer::OnTimer(QObject*)
{
    // RunGuarded's second handler stops the server and hides its controls.
    RunGuarded([this] { DrawNextFrame(); },
               [this] {
                   Stop();
                   if (AnimControlGui)
                       AnimControlGui->SetVisible(false);
               });
}
