#pragma once
// The plug-in framework: every visible monitor runs one plug-in, the object
// that decides what the monitor's part of the desktop window shows.
// - TPluginBase: knows its monitor, the viewport rectangle and bitmap, its
//   effect type, its run status and the wallpaper it shows.
// - TPluginBaseStatic: still pictures; owns the count-down that brings the
//   next playlist item, asks the power gate before each automatic change and
//   puts the next-item button, the count-down button and the ring on the
//   monitor tile's strip.
// - TPluginBaseAnim: animations; owns a precise frame timer, the pause and
//   next-frame buttons (TAnimControlGui, on the tile's animation panel) and
//   measures the frame rate. Frames are finished in the viewport bitmap and
//   presented on the desktop window in one copy (PresentFrame).
// - TFrameServer: a helper animator a plug-in attaches to itself.
// Plug-in classes are made by effect type through PluginRegistry.h.
//
// A plug-in's monitor is a TVmMonitor that also implements IMonitorState
// (VmPluginHost.h); the plug-in reaches the monitor's INI section, playlist,
// preview and the monitor list through it. Main thread only. No exception
// leaves a timer slot: errors stop the plug-in or server and go to the
// application's error handler.

#include "Platform/Bitmap.h"
#include "QuillVcl/Visual/ActivityIndicator.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "Vcl/Classes.h"
#include "VmPluginHost.h"
#include "VmWallpaperBase.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
class QWidget;
class TDrawingForm;
class TPowerSettings;
class TQuillCountDown;
class TVmMonitor;
class TWallpaper;

// The effect of a monitor; the ordinal is stored in the monitor's section,
// so the order is fixed.
enum TEffectType : uint8_t {
    efUnknown, efNone, efSlideShow, efPhotoPile, efClockOnD, efMatrix, efRainDrop, efAnimGif, efAnimAvi,
    efAnimWebP, efGravity, efShaderStarfield, efShaderPlasma, efShaderFire, efShaderAurora, efParallax,
    efShaderWaterRipples, efShaderMetaballs, efShaderWavescape, efShaderTunnel, efShaderKaleidoscope,
    efShaderNeonFlower, efFireDoom, efAnimFrames
};
constexpr int kLastEffectType = efAnimFrames;

// Puts W at the end of a button bar (a tile's strip or animation panel),
// before a trailing stretch; gives the bar a left-aligned row when it has
// no layout yet.
void AddToButtonBar(QWidget* Bar, QWidget* W);

class TPluginBase : public QObject {
    Q_OBJECT
public:
    // The viewport is the monitor's ViewPortRect. Concrete classes pass their
    // own effect type; efUnknown raises "The child will have to set this
    // BEFORE it calls inherited Create".
    TPluginBase(TVmMonitor* aMonitor, TEffectType aEffectType);
    TPluginBase(TVmMonitor* aMonitor, const QRect& aViewPortRect, TEffectType aEffectType);
    ~TPluginBase() override;

    virtual QString Name() const = 0;
    virtual bool NeedsPlaylist() const = 0;
    virtual void ShowEditorModal() = 0;
    // Sets asRunning; concrete classes return their own result.
    virtual bool Start();
    virtual void Stop();
    virtual void Pause();
    bool Stopped() const { return FStatus == asStopped; }
    // What the plug-in writes when it goes, written now; it keeps running.
    virtual void SaveOnEnd() {}

    TAnimationStatus Status() const { return FStatus; }
    // Nothing for the current value; otherwise stores it, runs Stop, Pause
    // or Start (a failed Start leaves asStopped) and fires OnStatusChanged.
    void SetStatus(TAnimationStatus Value);

    TVmMonitor* Monitor() const { return FMonitor; }
    // The monitor's wallpaper state; nil when the monitor has none.
    IMonitorState* MonitorState() const { return FState; }
    const QRect& ViewPortRect() const { return FViewPortRect; }
    TEffectType EffectType() const { return FEffectType; }
    // The monitor's viewport bitmap (owned by the monitor); may be nil.
    TBitmap* ViewportBMP() const;
    TDrawingForm* DrawingForm() const;

    TNotifyEvent OnStatusChanged;
    TWallpaper* Wallpaper = nullptr;  // not owned; may be nil

protected:
    TAnimationStatus FStatus = asStopped;

private:
    TVmMonitor* FMonitor = nullptr;
    IMonitorState* FState = nullptr;
    QRect FViewPortRect;
    TEffectType FEffectType = efUnknown;
};

class TPluginBaseStatic : public TPluginBase {
    Q_OBJECT
public:
    // Start value 50000 ms, or "CntDown.StartValue" of a known monitor's
    // section; the count-down starts when asked and the monitor is visible.
    TPluginBaseStatic(TVmMonitor* aMonitor, bool aStarTQuillCountDown, TPowerSettings* aPowerSettings,
                      TEffectType aEffectType);
    // Writes "CntDown.StartValue" into the monitor's section.
    ~TPluginBaseStatic() override;
    void SaveOnEnd() override;

    // Every static plug-in calls this first: raises while the program starts
    // up; False (count-down resumed, the change postponed in the log and on
    // the ring) when the power gate says busy; False
    // (count-down stopped, "The playlist is empty!" shown) for an empty
    // playlist; otherwise resets the count-down and gives True.
    virtual bool ApplyNextItem();
    virtual bool ApplyWallpaper(TWallpaper* aWallpaper, bool Panic, bool SkipSlideEffect) = 0;
    // The last picture applied is still decoding, for less than a minute: an
    // expiry now would replace it before it was ever shown.
    virtual bool PictureStillComing() const { return false; }

    bool Start() override;
    void Stop() override;
    void StarTQuillCountDown();
    void StopCountDown();

    // The count-down's expiry: the clone style goes to the monitor list
    // (ApplyNextStill), the others to ApplyNextItem. While a box is open it
    // waits for the boxes to close (the change may free the box's caller);
    // while a picture is still coming (PictureStillComing) it is passed over:
    // the count-down runs again from that picture on.
    void CountDownTimesUp();
    // A click on the ring.
    void CountDownClick();
    // Changes the power gate held back since the last change; 0 when none.
    int PostponedChanges() const { return FPostponedChanges; }

    QPointer<QPushButton> btnNextItem;
    QPointer<QPushButton> btnShowTimeEdt;
    QPointer<TActivityIndicatorC> aciCountDown;
    TPowerSettings* PowerSettings = nullptr;  // shared; may be nil
    TQuillCountDown* CntDown = nullptr;       // owned

    // Process-wide: called with the time left on every tick of every
    // static plug-in's count-down (the tray's count-down).
    static std::function<void(quint32 TimeLeftMS)> OnCountDownTick;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // A change goes on: a postponement is over (told in the log, the ring as before).
    void ChangeGoesOn();

private:
    void SaveStartValue();
    // The power gate held a change back: told at the first, the reason on the ring.
    void ChangePostponed(const QString& Why);
    bool FTimesUpWaiting = false;  // an expiry waits for the open boxes
    int FPostponedChanges = 0;
};

// The pause and next-frame buttons of an animated plug-in or frame server.
class TAnimControlGui {
public:
    // Asserts "Parent control is required".
    TAnimControlGui(QWidget* Parent, TNotifyEvent OnPauseClick, TNotifyEvent OnNextClick);
    ~TAnimControlGui();
    TAnimControlGui(const TAnimControlGui&) = delete;
    TAnimControlGui& operator=(const TAnimControlGui&) = delete;

    bool Visible() const;
    // Also shows or hides the buttons' panel.
    void SetVisible(bool Value);

    QPointer<QPushButton> btnNextFrame;
    QPushButton* PauseButton() const { return btnPause; }

protected:
    QPointer<QPushButton> btnPause;
};

// Milliseconds of a clock that wraps at 2^32.
using TTickClock = std::function<quint32()>;

class TPluginBaseAnim : public TPluginBase {
    Q_OBJECT
public:
    TPluginBaseAnim(TVmMonitor* aMonitor, TEffectType aEffectType);
    ~TPluginBaseAnim() override;

    // Asserts "DrawingForm is NIL in TPluginBaseAnim.Start"; resets the FPS
    // counters and runs the frame timer.
    bool Start() override;
    void Stop() override;
    void Pause() override;
    // Start from asStopped, else run on.
    virtual void Resume();
    virtual void DrawNextFrame(QObject* Sender) = 0;

    // The pause button: stopped starts, paused resumes, running pauses.
    void PauseClick();

    // Class-wide FPS label switch, key "ShowFPS" of section "Animation".
    static bool ShowFPS;
    static void LoadSettings();
    static void SaveSettings();

    void ResetFps();
    // Once per drawn frame.
    void UpdateFps();
    // The label on a viewport-sized canvas (only while ShowFPS).
    void DrawFps(TCanvas& Canvas);
    // The label on the desktop window at the viewport's corner, shown at once
    // (only while ShowFPS).
    void DrawFpsDC();
    // Fills the viewport with the background colour, fits Frame into it
    // centred and refreshes the tile's preview.
    void ShowStillFrame(const TBitmap& Frame);
    // Shows the finished viewport bitmap on the desktop window in one copy.
    void PresentFrame();

    // Runs or stops the frame timer; while it runs the desktop window stands
    // above the environment's desktop window.
    void SetFrameTimerEnabled(bool On);

    QTimer* FrameTimer = nullptr;  // owned
    quint32 FrameCount = 0;
    TAnimControlGui* AnimControlGui = nullptr;  // owned

    static constexpr int kFpsSlots = 60;
    int FpsTickIndex = 1;                 // 1..60, the next slot
    double FpsTickSum = 0;
    double FpsTickList[kFpsSlots + 1] = {};  // slots 1..60, frame intervals in ms
    quint32 FpsLastTick = 0;
    double FpsValue = 0;
    double FpsDisplayValue = 0;
    quint32 FpsDisplayLastUpdate = 0;
    // The millisecond clock of the FPS counters (TickCount32 by default).
    TTickClock FpsClock;

private:
    double AddFpsSample(double X);
    void FrameTimerFired();
    bool FRaised = false;
};

class TFrameServer : public QObject {
    Q_OBJECT
public:
    // Asserts "TFrameServer.Create: aPlugin cannot be nil".
    explicit TFrameServer(TPluginBase* aPlugin);
    ~TFrameServer() override;

    virtual void Close() = 0;
    // Shows AnimControlGui when there is one.
    virtual bool Start();
    virtual void Stop() = 0;
    virtual void DrawNextFrame() = 0;
    // Descendants bind their timer to this: an error stops the server, hides
    // its buttons and goes to the application's error handler.
    void OnTimer(QObject* Sender);

    TAnimControlGui* AnimControlGui = nullptr;  // owned; may be nil
    TPluginBase* Parent = nullptr;
    quint32 FrameCount = 0;
    RResizeParams ResizeParams;
    RAnimationParams AnimSettings;
};
