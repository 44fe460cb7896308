#pragma once
// The three ways velorass shows the playlist, each started by the starter
// window (FormStarter.h) once the screen-saver object is ready:
// - SpawnForms: a surface window per monitor (full screen, standalone),
//   keyboard and pointer grabbed, the X server's saver suspended;
// - TModuleShow: into a screen-saver host's window (or the root window), a
//   surface per monitor the window covers, following its size;
// - TPreviewRun: one stretched picture every 3000 ms into a preview window
//   while it is viewable.
// Main thread only.

#include "VmScreenSaverObj.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;
class TForeignWindow;
class TSaverInputGrab;
class TfrmDrawSurface;

// Puts a shown window over monitor MonitorIndex of the screen.
void PlaceFormOnMonitor(QWidget* Form, int MonitorIndex);

// Opens a surface per monitor (the screen's content under each is read
// first when the drawing type needs it), grabs the input on the first and
// starts the show. Returns the grab, which the caller frees at the end.
std::unique_ptr<TSaverInputGrab> SpawnForms(TScreenSaver* Saver);

// A part of the host's window over one monitor.
// Presenting queues one put of the picture into the host's window for when
// the current drawing is done (a pass draws a surface several times).
class TModuleShow;
class TModuleSurface : public TSaverSurface {
public:
    TModuleSurface(TModuleShow* Show, const QRect& Rect) : FShow(Show), FRect(Rect) {}
    QSize SurfaceSize() const override { return FRect.size(); }
    void Present() override;
    QRect Rect() const { return FRect; }
    void SetRect(const QRect& Rect) { FRect = Rect; }

private:
    TModuleShow* FShow;
    QRect FRect;
};

// The parts of a window at ScreenRect (root coordinates) over the monitors,
// in window coordinates, with the index of the first monitor it covers;
// the whole window when it covers none.
QList<QRect> HostSurfaceRects(const QRect& ScreenRect, const QList<QRect>& Monitors, int* FirstMonitor = nullptr);

class TModuleShow : public QObject {
    Q_OBJECT
public:
    // Window 0: the root window.
    TModuleShow(TScreenSaver* Saver, quint64 Window, QObject* Parent = nullptr);
    ~TModuleShow() override;
    bool Valid() const;
    // Opens the surfaces and starts the show.
    void Start();
    // The host's window is gone: the program ends.
    std::function<void()> OnHostGone;
    // Puts the surface's picture into the host's window once the current work is done.
    void SchedulePut(TModuleSurface* Surface);
    // Puts every surface whose put is due now.
    void PutPending();

private:
    void Rebuild();
    QList<TModuleSurface*> FPending;
    QTimer FPut;
    TScreenSaver* FSaver;
    std::unique_ptr<TForeignWindow> FHost;
    QList<TModuleSurface*> FSurfaces;
};

class TPreviewRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kPictureMs = 3000;
    static constexpr int kWaitMs = 200;
    TPreviewRun(TScreenSaver* Saver, quint64 Window, QObject* Parent = nullptr);
    ~TPreviewRun() override;
    // Waits until the window is viewable, then shows a picture every
    // kPictureMs; calls OnEnd when the window is gone or no longer viewable
    // (at once when it does not exist or the playlist is not loaded).
    void Start();
    // False when the window does not exist.
    bool Valid() const;
    std::function<void()> OnEnd;
    int PicturesShown() const { return FShown; }

private:
    void Wait();
    void Cycle();
    void Show(const QImage& Img);
    void End();
    TScreenSaver* FSaver;
    std::unique_ptr<TForeignWindow> FWindow;
    QTimer FTimer;
    bool FWaiting = true;
    bool FEnded = false;
    bool FDecoding = false;
    int FShown = 0;
};
