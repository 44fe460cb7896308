/*
 * Implements the drawing form over a TDesktopWindow that covers the whole physical desktop, with a
 * canvas over the window's picture (or over a 1×1 image when the window could not be made). Every
 * drawing path notes its rectangle in a bounded, numbered log, so that DrawnOver can tell an
 * animation whether it must redraw a whole frame. Animation and transition starts and stops keep
 * one rectangle per run, and the union of those rectangles is passed to the window after each
 * change. The constructor makes the form the one Current returns, and GetHiddenWindow then sets
 * its colour, attaches it and clears it.
 */
#include "VmDrawingForm.h"

#include "Platform/DesktopWindow.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "VmDesktop.h"
#include "VmMonitor.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// The form constructed last; the destructor clears it only while it still points at that form, so
// destroying an older form leaves a newer one current.
TDrawingForm* gCurrent = nullptr;

// Calls the given logging member on AppData and drops the message while no AppData exists.
void Log(void (TAppDataCore::*Fn)(const QString&), const QString& Msg)
{
    if (AppData)
        (AppData->*Fn)(Msg);
}

}  // namespace

bool ZOrderCheckDue(uint32_t Last, uint32_t Now)
{
    // Unsigned subtraction survives a wrap: Last = 4294967000 and Now = 300 give 596, so the check
    // is due.
    return uint32_t(Now - Last) >= 500;
}

uint32_t TickCount32()
{
    // Started on the first call through the lambda-initialised static; the cast keeps the low 32
    // bits of the milliseconds, so the count wraps after about 49.7 days.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return uint32_t(clock.elapsed());
}

TDrawingForm::TDrawingForm(QObject* aOwner)
    : QObject(aOwner)
{
    setObjectName(QStringLiteral("frmVmDraw"));
    const RPhysicalDesktopInfo desk = GetPhysicalDesktopInfo();
    FWindow = std::make_unique<TDesktopWindow>(QRect(desk.Left, desk.Top, desk.Width, desk.Height));
    // Without a valid window the canvas draws into this 1×1 image, so Canvas() always has a
    // target.
    if (!FWindow->Valid())
        FNoWindowImage = QImage(1, 1, QImage::Format_RGB32);
    FCanvas = std::make_unique<TCanvas>(FWindow->Valid() ? &FWindow->Image() : &FNoWindowImage);
    pnlVideoDisplay.SetWindow(FWindow.get());
    connect(FWindow.get(), &TDesktopWindow::ShellRestarted, this, &TDrawingForm::ShellRestarted);
    // Color is still 0 here; GetHiddenWindow clears again after setting the requested colour.
    ClearBkg();
    gCurrent = this;
}

TDrawingForm::~TDrawingForm()
{
    if (gCurrent == this)
        gCurrent = nullptr;
}

TDrawingForm* TDrawingForm::Current()
{
    return gCurrent;
}

TDrawingForm* TDrawingForm::GetHiddenWindow(TColor BkgColor, bool ExpandOnAllMon)
{
    auto* form = new TDrawingForm(nullptr);
    form->Color = BkgColor;
    form->ExpandOnAllMon = ExpandOnAllMon;
    // The form is returned even when attaching fails, after the error box.
    if (!form->AttachBehindIcons())
        MessageError(QStringLiteral("The program was not allowed to created a special window for animations. Please "
                                    "make sure you don't use other programs that interfere with your desktop!"));
    form->ClearBkg();
    return form;
}

bool TDrawingForm::AttachBehindIcons()
{
    if (!FWindow->Valid()) {
        Log(&TAppDataCore::LogError, QStringLiteral("Desktop window not created: ") + FWindow->Error());
        return false;
    }
    Log(&TAppDataCore::LogVerb, QStringLiteral("Desktop window: %1, type _NET_WM_WINDOW_TYPE_DESKTOP over the root window")
                                    .arg(FWindow->WindowId()));
    Log(&TAppDataCore::LogVerb, FWindow->UsesShm() ? QStringLiteral("Desktop window paints through MIT-SHM")
                                                   : QStringLiteral("Desktop window paints through XPutImage (no MIT-SHM)"));
    const quint64 icons = FWindow->IconWindow();
    if (icons)
        Log(&TAppDataCore::LogVerb,
            QStringLiteral("Environment desktop window: %1; ours shows while an animation runs").arg(icons));
    else
        Log(&TAppDataCore::LogVerb, QStringLiteral("No environment desktop window; ours stays mapped at the bottom"));
    FWindow->Restack();
    // Starts the 500 ms throttle at attach time, so a ReassertZOrder within the next 500 ms does
    // nothing.
    FLastZOrderCheck = TickCount32();
    return true;
}

void TDrawingForm::SizeToDesktop()
{
    if (!FWindow->Valid())
        return;
    if (ExpandOnAllMon) {
        const RPhysicalDesktopInfo d = GetPhysicalDesktopInfo();
        FWindow->SetGeometry(QRect(d.Left, d.Top, d.Width, d.Height));
        Log(&TAppDataCore::LogVerb, QStringLiteral("Enlarging to physical desktop: %1x%2").arg(d.Width).arg(d.Height));
    } else {
        const RPhysicalMonitorInfo m = GetPhysicalMonitorInfo(CurrentScreen().PrimaryMonitor());
        // When the monitor reports no size the old geometry stays, though the log still prints the
        // zero size.
        if (m.Width > 0 && m.Height > 0)
            FWindow->SetGeometry(m.BoundsRect);
        Log(&TAppDataCore::LogVerb, QStringLiteral("Enlarging to physical primary: %1x%2").arg(m.Width).arg(m.Height));
    }
}

void TDrawingForm::ClearBkg()
{
    if (FWindow->Valid()) {
        // Noted as drawn before filling, so any DrawMark taken earlier sees the whole window
        // overwritten.
        Drawn(FWindow->Image().rect());
        FWindow->Fill(ColorToPixel(Color));
    }
}

void TDrawingForm::HidePlayer()
{
    if (FWindow->Valid())
        Drawn(FWindow->Image().rect());
    // The panel is hidden even when there is no window.
    pnlVideoDisplay.Hide(ColorToPixel(Color));
}

void TDrawingForm::ShowPlayer(const QRect& ViewPortRect)
{
    pnlVideoDisplay.Show(ViewPortRect);
}

void TDrawingForm::ReassertZOrder()
{
    const uint32_t now = TickCount32();
    if (!ZOrderCheckDue(FLastZOrderCheck, now))
        return;
    // The check asks the server: not while it still reads a frame (the
    // next call looks again).
    if (FWindow->Valid() && FWindow->Busy(FWindow->Image().rect()))
        return;
    // Stamped only after the busy check, so a busy server delays the next check by one call rather
    // than by 500 ms.
    FLastZOrderCheck = now;
    if (FWindow->Valid() && !FWindow->InPlace())
        FWindow->Restack();
}

bool TDrawingForm::HandleAllocated() const
{
    return FWindow->Valid();
}

quint64 TDrawingForm::Handle() const
{
    return FWindow->WindowId();
}

int TDrawingForm::ClientWidth() const
{
    return FWindow->Valid() ? FWindow->Geometry().width() : 0;
}

int TDrawingForm::ClientHeight() const
{
    return FWindow->Valid() ? FWindow->Geometry().height() : 0;
}

TCanvas& TDrawingForm::Canvas()
{
    return *FCanvas;
}

void TDrawingForm::Invalidate(const QRect& R)
{
    Drawn(R);
    FWindow->Update(R);
}

void TDrawingForm::Invalidate(const std::vector<QRect>& Rects)
{
    for (const QRect& r : Rects)
        Drawn(r);
    FWindow->Update(Rects);
}

void TDrawingForm::Draw(int X, int Y, const TBitmap& Bmp)
{
    // Records the bitmap's full rectangle at (X, Y), even where it reaches past the window.
    Drawn(QRect(QPoint(X, Y), Bmp.Image().size()));
    FWindow->Draw(QPoint(X, Y), Bmp.Image());
}

void TDrawingForm::DrawParts(int X, int Y, const TBitmap& Bmp, const std::vector<QRect>& Parts)
{
    if (!FWindow->Valid() || Parts.empty())
        return;
    for (const QRect& part : Parts)
        Drawn(part.intersected(Bmp.Image().rect()).translated(X, Y));
    FWindow->Draw(QPoint(X, Y), Bmp.Image(), Parts);
}

QImage TDrawingForm::View(const QRect& R)
{
    if (!FWindow->Valid() || R.isEmpty())
        return {};
    QImage& img = FWindow->Image();
    if (!img.rect().contains(R) || FWindow->Busy(R))
        return {};
    // Points at pixel (R.x, R.y), 4 bytes per RGB32 pixel, with the full picture's stride, so
    // writes land directly in the window's picture.
    return QImage(img.scanLine(R.y()) + size_t(R.x()) * 4, R.width(), R.height(), img.bytesPerLine(),
                  QImage::Format_RGB32);
}

bool TDrawingForm::Busy(const QRect& R)
{
    return FWindow->Valid() && FWindow->Busy(R);
}

void TDrawingForm::Drawn(const QRect& R)
{
    constexpr size_t kKept = 64;
    FDrawLog.emplace_back(++FDrawSerial, R);
    // Keeps the 64 newest entries; the evicted serial is remembered so DrawnOver knows what it can
    // no longer check.
    if (FDrawLog.size() > kKept) {
        FForgotten = FDrawLog.front().first;
        FDrawLog.pop_front();
    }
}

bool TDrawingForm::DrawnOver(uint64_t Mark, const QRect& R) const
{
    // Draws after Mark may have been evicted with unknown areas: FForgotten 10 and Mark 9 means
    // serial 10 is gone, so the answer is true.
    if (Mark < FForgotten)
        return true;
    // Walks from newest to oldest and stops at the first serial not after Mark.
    for (auto it = FDrawLog.rbegin(); it != FDrawLog.rend() && it->first > Mark; ++it)
        if (it->second.intersects(R))
            return true;
    return false;
}

QRect TDrawingForm::AreaOrWhole(const QRect& Area) const
{
    // An empty area stands for the whole client area from (0,0); that is 0×0 without a window.
    return Area.isEmpty() ? QRect(0, 0, ClientWidth(), ClientHeight()) : Area;
}

QRegion TDrawingForm::Union(const std::vector<QRect>& Areas)
{
    QRegion r;
    for (const QRect& a : Areas)
        r += a;
    return r;
}

void TDrawingForm::AnimationStarted(const QRect& Area, const QString& Where)
{
    const QRect area = AreaOrWhole(Area);
    // Equal areas may repeat: each start adds one entry and each stop removes one, so the area
    // stays animating until its last stop.
    FAnimated.push_back(area);
    FWindow->SetAnimating(Union(FAnimated));
    const QString where = Where.isEmpty() ? QStringLiteral("%1x%2+%3+%4")
                                                .arg(area.width())
                                                .arg(area.height())
                                                .arg(area.x())
                                                .arg(area.y())
                                          : Where;
    // Logs once per monitor name, and only when an environment desktop window exists.
    if (FWindow->Valid() && FWindow->IconWindow() && !FToldIconsHidden.contains(where)) {
        FToldIconsHidden += where;
        Log(&TAppDataCore::LogInfo,
            QStringLiteral("The desktop's icons are hidden on monitor %1 while it animates").arg(where));
    }
}

void TDrawingForm::AnimationStopped(const QRect& Area)
{
    // Matched by exact rectangle, so the stop must name the area its start used.
    const auto it = std::find(FAnimated.begin(), FAnimated.end(), AreaOrWhole(Area));
    Assert(it != FAnimated.end(), QStringLiteral("TDrawingForm.AnimationStopped: no animation runs"));
    FAnimated.erase(it);
    FWindow->SetAnimating(Union(FAnimated));
}

void TDrawingForm::TransitionStarted(const QRect& Area)
{
    FTransitions.push_back(AreaOrWhole(Area));
    FWindow->SetInTransition(Union(FTransitions));
}

void TDrawingForm::TransitionEnded(const QRect& Area)
{
    const auto it = std::find(FTransitions.begin(), FTransitions.end(), AreaOrWhole(Area));
    Assert(it != FTransitions.end(), QStringLiteral("TDrawingForm.TransitionEnded: no transition runs"));
    FTransitions.erase(it);
    FWindow->SetInTransition(Union(FTransitions));
}

bool TDrawingForm::HandStillToDesktop()
{
    if (!FWindow->Valid())
        return false;
    // The window's current picture goes over spanned across all monitors.
    return HandPictureToDesktop(FWindow->Image(), wsSpan);
}

void TDrawingForm::ShellRestarted()
{
    Log(&TAppDataCore::LogInfo, QStringLiteral("Desktop shell restarted: desktop window restacked, still picture handed over again"));
    // Hands the last wallpaper over again, decoded on a worker.
    RefreshDesktopWallpaper();
}
