#pragma once
// The program's window at the bottom of the desktop that every monitor
// paints its picture on and every animation its frames (X11 form:
// Platform/DesktopWindow.h). The monitor list creates exactly one with
// GetHiddenWindow and owns it.
//
// Drawing goes into the window's client-side picture through Canvas() and
// is shown with Invalidate(), or in one step with Draw(). While a monitor
// runs an animation (AnimationStarted / AnimationStopped) the window stands
// above the environment's desktop window; otherwise, where the environment
// draws its own desktop, the still picture handed to the desktop
// (HandStillToDesktop) is what the user sees. A video plays on the window
// through its panel (pnlVideoDisplay, VmVideoPanel.h). A desktop shell restart gets
// the window its place back and the last still picture handed over again.
//
// Main thread only.

#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "VmVideoPanel.h"

#include <QObject>
#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class TDesktopWindow;


// True when at least 500 ms have passed from Last to Now (unsigned
// difference, so a wrapping tick count still works).
bool ZOrderCheckDue(uint32_t Last, uint32_t Now);
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount32();

class TDrawingForm : public QObject {
    Q_OBJECT
public:
    explicit TDrawingForm(QObject* aOwner = nullptr);
    ~TDrawingForm() override;

    // Creates the form, sets its colour and ExpandOnAllMon and attaches it
    // to the desktop; shows the error box when that fails.
    static TDrawingForm* GetHiddenWindow(TColor BkgColor, bool ExpandOnAllMon);
    // The drawing form that exists, nullptr when none.
    static TDrawingForm* Current();

    void SizeToDesktop();
    void ClearBkg();
    // Stops presenting the video panel's player; the area it covered gets
    // the form's colour.
    void HidePlayer();
    // Presents the video panel's player (pnlVideoDisplay.SetPlayer) at the
    // viewport.
    void ShowPlayer(const QRect& ViewPortRect);
    // Puts the window back where the stacking rules want it; checks at most
    // every 500 ms.
    void ReassertZOrder();

    bool HandleAllocated() const;
    quint64 Handle() const;
    int ClientWidth() const;
    int ClientHeight() const;
    TCanvas& Canvas();
    // Shows the part R of what was drawn on Canvas().
    void Invalidate(const QRect& R);
    // Shows the parts Rects in one round trip.
    void Invalidate(const std::vector<QRect>& Rects);
    // Copies Bmp to (X, Y) and shows it.
    void Draw(int X, int Y, const TBitmap& Bmp);
    // Copies only the parts Parts (in Bmp's pixels) of Bmp placed at (X, Y)
    // and shows them.
    void DrawParts(int X, int Y, const TBitmap& Bmp, const std::vector<QRect>& Parts);
    // The window's own picture under R (Format_RGB32, sharing its memory) for
    // a frame to be drawn straight into, then shown with Invalidate; null
    // when R is not wholly on the window or still Busy. Valid until the
    // window changes size: take a new one for each frame.
    QImage View(const QRect& R);
    // True while the X server may still read the window's picture under R
    // (a frame drawn straight into Canvas() waits for a later tick).
    // Draw and DrawParts need no check: they keep the picture meanwhile.
    bool Busy(const QRect& R);

    // A mark of what has been drawn so far. An animation that redraws only
    // what changed takes one after its frame; DrawnOver then tells whether
    // anything else has drawn over R since (if so it draws a whole frame).
    uint64_t DrawMark() const { return FDrawSerial; }
    bool DrawnOver(uint64_t Mark, const QRect& R) const;

    // An animation runs on Area (window pixels; empty: the whole window),
    // the monitor Where: the window covers the environment's desktop there
    // and only there. Stopped names the same area.
    void AnimationStarted(const QRect& Area = QRect(), const QString& Where = QString());
    void AnimationStopped(const QRect& Area = QRect());
    int AnimationsRunning() const { return int(FAnimated.size()); }
    // Slide transitions: the window shows above the environment's desktop
    // on Area while one plays; not counted among the animations.
    void TransitionStarted(const QRect& Area = QRect());
    void TransitionEnded(const QRect& Area = QRect());
    int TransitionsRunning() const { return int(FTransitions.size()); }
    // Hands the whole picture of the window to the desktop as a still.
    bool HandStillToDesktop();

    TDesktopWindow* Window() const { return FWindow.get(); }

    TColor Color = 0;  // clBlack
    bool ExpandOnAllMon = false;
    TVideoPanel pnlVideoDisplay;
    // The window was attached through the raised-desktop path: never on X11.
    bool IsRaisedDesktop() const { return FIsRaisedDesktop; }

private:
    bool AttachBehindIcons();
    void ShellRestarted();
    // Notes that R of the window was drawn.
    void Drawn(const QRect& R);
    QRect AreaOrWhole(const QRect& Area) const;
    static QRegion Union(const std::vector<QRect>& Areas);

    bool FIsRaisedDesktop = false;
    uint32_t FLastZOrderCheck = 0;
    quint64 FHostWnd = 0;
    std::unique_ptr<TDesktopWindow> FWindow;
    std::unique_ptr<TCanvas> FCanvas;
    QImage FNoWindowImage;
    // The areas of the running animations and transitions, one entry each.
    std::vector<QRect> FAnimated;
    std::vector<QRect> FTransitions;
    // The monitors whose hidden icons the log has told of.
    QStringList FToldIconsHidden;
    // The latest drawn rectangles with their serials; older ones are
    // forgotten (FForgotten: the newest serial no longer listed).
    std::deque<std::pair<uint64_t, QRect>> FDrawLog;
    uint64_t FDrawSerial = 0;
    uint64_t FForgotten = 0;
};
