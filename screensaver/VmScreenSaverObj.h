#pragma once
// The heart of the screen saver velorass: reads the path of the playlist
// that VeloraWallpaper loaded or saved last, loads that file read-only,
// keeps the saver's settings (INI section "SSaverObj") and draws the
// playlist's still pictures one after the other on its surfaces (one per
// monitor: windows of its own, or parts of a host's window) or stretched
// into a preview window. Also parses the command line into a mode.
//
// One object per process, in ScreenSaverObj, created by the starter window
// (FormStarter.h). Main thread only, apart from the decoding of a drawing
// pass's pictures, which runs on a thread of its own that the object does
// not wait for: the show can end while a big picture decodes, and the
// program waits for those threads (WaitForPassDecodes) before it exits. The
// surfaces belong to their creators; the object only lists them.

#include "QuillVcl/Graph/Loader.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "VmWallpaperListIO.h"

class TBitmap;

enum TScreenSaverMode { ssPassword, ssPreview, ssConfigure, ssRun };
enum TDrawType : int { dtBlank = 0, dtOverDesktop = 1, dtOverImage = 2 };

// Where a show draws: windows of its own on every monitor, or a host's window.
enum class TSaverHost { Standalone, Root, Window };

// The command line, read into a mode.
struct RSaverSwitches {
    TScreenSaverMode Mode = ssRun;
    TSaverHost Host = TSaverHost::Standalone;  // ssRun only
    quint64 HostWindow = 0;                    // TSaverHost::Window
    quint64 PreviewHandle = 0;                 // from the handle text; 0 when none
    QString HandleText;
    bool UsageError = false;                   // usage line on stderr, exit 2
};

// Args without the program name. XScreenSaverWindow is the value of
// XSCREENSAVER_WINDOW (empty when unset).
RSaverSwitches ParseScreenSaverSwitches(const QStringList& Args, const QString& XScreenSaverWindow);
QString ScreenSaverUsage();

// One drawing surface: a monitor's window, or the part of a host's window
// over one monitor.
class TSaverSurface {
public:
    virtual ~TSaverSurface() = default;
    virtual QSize SurfaceSize() const = 0;
    // Shows Screen.
    virtual void Present() = 0;

    // What the surface shows (RGB32, the surface's size after a pass).
    QImage Screen;
    // The surface's own picture: the screen's content under the surface at
    // the start (black when unreadable); dtOverImage piles pictures on it.
    // Not kept for dtBlank.
    QImage DesktopBitmap;
    // The picture and name of the last pass, for a redraw at a new size.
    QImage LastImage;
    QString LastName;
    // Its file, and whether the picture is cut to the surface's size there.
    QString LastFile;
    bool LastCut = false;
    bool LastWasFirst = false;
};

class TScreenSaver : public QObject {
    Q_OBJECT
public:
    TScreenSaver();
    ~TScreenSaver() override;

    bool FirstImage = true;
    TScreenSaverMode Mode = ssConfigure;
    QList<TSaverSurface*> Forms;
    QTimer Timer;
    TWallpaperListIO Wallpapers;
    int CurentImage = 0;
    bool PlaylistLoaded = false;
    QString LoadError;
    quint64 PreviewHandle = 0;
    QString PathPlaylist;
    // Settings ("SSaverObj").
    int DrawType = dtBlank;
    int RefreshTime = 10;  // seconds, 1..3600
    bool IgnoreMouseMove = true;
    bool IgnoreKeyboardEvnt = false;
    bool ChangeImageOnClick = true;
    bool Secunde = true;
    bool Minute = false;
    int BkGrndColor = 0;
    bool SmartTile = true;
    bool ShowName = true;
    bool ShowShortName = true;

    static constexpr int MinRefreshTime = 1;
    static constexpr int MaxRefreshTime = 3600;

    bool LoadPlaylist();
    void LoadINIFile();
    void SaveINIFile();
    void SetScreenSaverMode(const RSaverSwitches& Switches);

    // The full-screen show over the surfaces in Forms.
    void StartShow();
    void TimerTimer();
    // One drawing pass: the next picture of every surface is picked now and
    // decoded on a worker; the surfaces show them when they arrive. A pass
    // asked for while one decodes is dropped.
    void DrawAllMonitors();
    // A pass is decoding its pictures.
    bool Drawing() const { return FDrawing; }
    TSaverSurface* FirstMonitor() const;
    // Shows Img (null: none could be had) on Surface as the pass's picture
    // of item ItemIndex; First: the show's first pass.
    void DoDrawing(TSaverSurface* Surface, const QImage& Img, int ItemIndex, bool First);
    // The surface at its current size with the picture of its last pass.
    void Redraw(TSaverSurface* Surface);
    // Text in red, centred on the first surface; LinesDown moves it that
    // many of its lines down from there.
    void DrawMessage(const QString& Text, int LinesDown = 0);
    // "No valid images found..." on the first surface, below the place of
    // the application name (centred), with the name too when WithName.
    void DrawNoImages(bool WithName);
    // Text at the bottom of Surface (the first surface when none): the
    // name of the picture that surface shows.
    void DrawImageName(const QString& Text, TSaverSurface* Surface = nullptr);

    // One picture of the preview in two steps, the decoding on a worker:
    // Done gets the next picture, stretched to Preview (empty: whole), on the
    // main thread (null: none), unless this object went first; PaintPreview
    // then puts it over Target (its size kept) with the application name.
    void DecodeNext(QSize Preview, std::function<void(const QImage&)> Done);
    static void PaintPreview(QImage& Target, const QImage& Img);

    // Called when the show should end (a surface's exit rule).
    std::function<void()> OnCloseRequest;

private:
    // The next still picture's file and item index (empty, -1: none).
    std::pair<QString, int> PickNext();
    // Decodes Files on a thread of its own (see WaitForPassDecodes); Done gets the pictures
    // (RGB32, null where a file gave none) on the main thread while this
    // object lives. Each picture comes as its entry of Requests asks (a
    // scaled one already at its size).
    void DecodeOnWorker(const QStringList& Files, const QList<TPictureRequest>& Requests,
                        std::function<void(const QList<QImage>&)> Done);
    void Compose(TSaverSurface* Surface, const QImage& Img, const QString& Name, bool First);
    void LogLoadFailure(const QString& Text, bool Warning);

    bool FDrawing = false;
    // Expires with the object: a pass decoded after it is dropped.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Waits up to Ms (-1: for as long as it takes) until no pass decodes any
// more; true when none does. The decodes go on after their object is gone
// and log into the application data.
bool WaitForPassDecodes(int Ms);

// Brings a surface's pictures to its current size (kept pixels, new ones
// black); the surface's own bitmap only when the drawing type uses it.
void FitSurfaceBitmaps(TSaverSurface* Surface, bool WithDesktopBitmap);

// The screen-saver object of the process, or nil.
extern TScreenSaver* ScreenSaverObj;
