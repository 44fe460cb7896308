#pragma once
// The X11 side of the screen saver velorass: a window of another client
// (the screen-saver host's window, the root window, a preview window) that
// the saver draws into and follows; the screen's content under a rectangle
// before the saver covers it; the keyboard and pointer grab of the
// full-screen show and the suspension of the X server's own screen saver.
//
// Main thread only. Each object opens its own connection to the display;
// X errors are caught with a scoped handler, never fatal. Every grab and
// X resource made here is released when its object goes.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWindow>

// A window id as given on a command line: decimal or "0x" hexadecimal.
// Nothing (0) for text that is neither, or for a value above 32 bits.
quint64 ParseWindowId(const QString& Text);

// What XGetWindowAttributes says of a window now.
enum class TWindowState { Gone, Unviewable, Viewable };
TWindowState QueryWindowState(quint64 Window, const QByteArray& Display = QByteArray());

// The root window of the display (0 when it cannot be opened).
quint64 RootWindowId(const QByteArray& Display = QByteArray());

// The screen's content inside Rect (root coordinates), read from the root
// window; a null image when it cannot be read.
QImage GrabScreenArea(const QRect& Rect, const QByteArray& Display = QByteArray());

// A window of another client that we draw into: its size and position on
// the screen, pictures put into it (MIT-SHM where the server offers it),
// size changes, exposures and its end.
class TForeignWindow : public QObject {
    Q_OBJECT
public:
    explicit TForeignWindow(quint64 Window, const QByteArray& Display = QByteArray(), QObject* Parent = nullptr);
    ~TForeignWindow() override;
    TForeignWindow(const TForeignWindow&) = delete;
    TForeignWindow& operator=(const TForeignWindow&) = delete;

    // False when the display could not be opened or the window does not exist.
    bool Valid() const { return FWindow != 0; }
    quint64 WindowId() const { return FWindow; }
    QSize Size() const { return FSize; }
    // The window's rectangle in root coordinates.
    QRect ScreenRect() const { return QRect(FOrigin, FSize); }
    bool UsesShm() const { return FShm != nullptr; }
    TWindowState State();

    // Puts Img (RGB32) into the window with its top-left at At; waits until
    // the server has it.
    void Put(const QImage& Img, const QPoint& At);

    // Reads the pending events of the connection now (they are also read
    // from the event loop).
    void ProcessEvents();

signals:
    void Resized(QSize Size);
    void Exposed();
    void Gone();

private:
    bool EnsureImage(const QSize& Size);
    void FreeImage();
    void ReadGeometry();

    void* FDisplay = nullptr;
    unsigned long FWindow = 0;
    void* FGc = nullptr;
    void* FXImage = nullptr;
    struct ShmSegment;
    ShmSegment* FShm = nullptr;
    QImage FBuffer;
    QSize FSize;
    QPoint FOrigin;
    bool FGone = false;
};

// The input of a full-screen show: keyboard and pointer grabbed by Window
// (a window of this program; the pointer's events still reach the program's
// other windows), and the X server's screen saver suspended. Grabs that
// another client holds are tried again, every 100 ms for 5 s, then every
// second while the show runs.
// Everything is released on destruction.
class TSaverInputGrab : public QObject {
    Q_OBJECT
public:
    explicit TSaverInputGrab(QWindow* Window, const QByteArray& Display = QByteArray(), QObject* Parent = nullptr);
    ~TSaverInputGrab() override;
    TSaverInputGrab(const TSaverInputGrab&) = delete;
    TSaverInputGrab& operator=(const TSaverInputGrab&) = delete;

    bool KeyboardGrabbed() const { return FKeyboard; }
    bool PointerGrabbed() const { return FPointer; }
    bool Suspended() const { return FSuspended; }
    // Tries the missing grabs once more; true when both are held.
    bool TryGrab();

private:
    QPointer<QWindow> FWindow;
    void* FDisplay = nullptr;
    bool FKeyboard = false;
    bool FPointer = false;
    bool FSuspended = false;
    int FTries = 0;
};
