#pragma once
// The program's own window at the bottom of the X11 desktop: an
// override-redirect window of type _NET_WM_WINDOW_TYPE_DESKTOP over the
// root window that monitors and animations paint on. It keeps the whole
// picture in a client-side image (in MIT-SHM memory where the server offers
// it), so a finished picture reaches the window in one copy and exposed
// parts are repainted from the image.
//
// Presenting never waits for the server: a part is sent and the call
// returns. The server reads shared memory when it gets to the request, so a
// part sent is busy until its completion event comes back; it must not be
// written meanwhile. Draw() keeps a picture for a busy part and copies it in
// when the server is through; writers into Image() ask Busy() first. Parts
// never written are black and are painted by the server itself (a fresh
// picture is neither filled nor sent).
//
// Stacking follows the environment's own desktop window (the window of
// another client that draws the desktop icons, if any):
// - no such window: ours is mapped at the bottom all the time;
// - such a window and no animation running: ours is unmapped, the
//   environment shows the still picture it was handed, icons intact;
// - such a window and an animation running: ours is mapped directly above
//   it (still below every normal window), shaped to the animated parts
//   (a monitor's area each), so the icons elsewhere stay visible.
// A new desktop window of another client or a new window manager
// (_NET_SUPPORTING_WM_CHECK) restacks the window and signals ShellRestarted.
//
// Main thread only. Uses its own connection to the display.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QString>
#include <vector>

class TDesktopWindow : public QObject {
    Q_OBJECT
public:
    // Creates the window over Rect (empty: the X screen), unmapped until
    // Restack() decides. Display empty: $DISPLAY.
    explicit TDesktopWindow(const QRect& rect = QRect(), const QByteArray& display = QByteArray(),
                            QObject* parent = nullptr);
    ~TDesktopWindow() override;
    TDesktopWindow(const TDesktopWindow&) = delete;
    TDesktopWindow& operator=(const TDesktopWindow&) = delete;

    // False when the display could not be opened or the window not made;
    // Error() says why.
    bool Valid() const { return FWindow != 0; }
    QString Error() const { return FError; }
    quint64 WindowId() const { return FWindow; }
    QRect Geometry() const { return FRect; }
    bool UsesShm() const { return FShm != nullptr; }
    // The shared memory segment Image() lives in (-1 without): another
    // connection may attach it to have the server read the picture.
    int ShmId() const;

    // Moves and sizes the window; the overlapping picture is kept.
    void SetGeometry(const QRect& rect);

    // The client-side picture (Format_RGB32, window coordinates). Draw into
    // it where it is not Busy(), then Update() the changed part. A fresh
    // picture holds zeros (black).
    QImage& Image() { return FImage; }
    void Update(const QRect& r);
    // Shows the parts Rects in one request each, one flush.
    void Update(const std::vector<QRect>& rects);
    void UpdateAll() { Update(FImage.rect()); }
    // Copies Src into the picture at At (one copy) and shows that part; for
    // a part still busy Src is kept (shared, not copied) and drawn once the
    // part is free, unless a newer drawing of the part replaces it. So Src
    // must own its pixels: pass a part of a picture as Parts, not as a view
    // of its memory.
    void Draw(const QPoint& at, const QImage& src);
    // The same for the parts Parts of Src (in Src's pixels) only.
    void Draw(const QPoint& at, const QImage& src, const std::vector<QRect>& parts);
    void Fill(QRgb color);
    // True while the server may still read a part of R sent earlier, or a
    // kept drawing waits for R. Takes the events that have arrived; never
    // waits.
    bool Busy(const QRect& r);
    // Waits until the server has read every part sent and the kept drawings
    // are shown (a change of size, a reader of the screen).
    void Finish();
    // Finish() for every desktop window of the process.
    static void FinishAll();

    // The parts (window coordinates) where animations run: shown there
    // above the environment's desktop window; empty: none. Restacks at once.
    void SetAnimating(const QRegion& area);
    void SetAnimating(bool on) { SetAnimating(on ? QRegion(QRect(QPoint(), FRect.size())) : QRegion()); }
    bool Animating() const { return !FAnimated.isEmpty(); }
    // The parts where slide transitions play, the same way, apart from the
    // animations.
    void SetInTransition(const QRegion& area);
    void SetInTransition(bool on) { SetInTransition(on ? QRegion(QRect(QPoint(), FRect.size())) : QRegion()); }
    bool InTransition() const { return !FTransition.isEmpty(); }
    // What the window shows over the environment's desktop window: the
    // animated and transition parts (empty: unmapped); the whole window
    // when there is no such window.
    QRegion Covered();
    // Applies the stacking rules now (maps, unmaps, lowers or restacks).
    void Restack();
    // True when the window stands where the rules want it.
    bool InPlace();
    bool Mapped() const { return FMapped; }
    // The environment's desktop window (another client's desktop-type
    // window), 0 when none.
    quint64 IconWindow();

    // Handles the pending events of this window's connection (Expose,
    // new desktop windows, a new window manager). Runs from the event loop
    // on its own; tests call it to take events at once.
    void ProcessEvents();

signals:
    void ShellRestarted();

private:
    bool CreateImage(const QSize& size);
    void FreeImage();
    // Sends the part r (clipped) without waiting; false when nothing was sent.
    bool Put(const QRect& r);
    // Paints the exposed region: what was written from the picture, the
    // rest black by the server.
    void Repaint(const QRegion& r);
    void ProcessQueued();
    // Reads the events that have arrived, forgets the parts the server has
    // read and draws the kept drawings that can go now.
    void Retire(bool read);
    bool InFlight(const QRect& r) const;
    void CopyIn(const QPoint& at, const QImage& src, const QRegion& clip);
    bool IsIconWindowCandidate(unsigned long w);
    // The part the window must show, given whether an icon window exists.
    QRegion Wanted(bool icons) const;
    // Sets the window's bounding shape (empty region: the whole window).
    void ApplyShape(const QRegion& shape);

    void* FDisplay = nullptr;
    unsigned long FWindow = 0;
    unsigned long FRoot = 0;
    void* FGc = nullptr;
    void* FXImage = nullptr;
    struct ShmSegment;
    ShmSegment* FShm = nullptr;
    QImage FImage;
    QRect FRect;
    QString FError;
    QRegion FAnimated;
    QRegion FTransition;
    // The bounding shape set on the window (empty: none, the whole window).
    QRegion FShape;
    bool FMapped = false;
    unsigned long FKnownIconWindow = 0;
    unsigned long FKnownWmCheck = 0;
    QRegion FDamage;
    // Parts sent from shared memory and not yet read: the request's serial.
    struct TSent {
        unsigned long Serial;
        QRect Rect;
    };
    std::vector<TSent> FSent;
    // Drawings waiting for busy parts, oldest first (Clip in window pixels).
    struct TKept {
        QPoint At;
        QImage Src;
        QRegion Clip;
    };
    std::vector<TKept> FKept;
    // Bounds of everything written into the picture; black outside.
    QRect FWritten;
};

// Copies Src into Target (Format_RGB32) with its top-left at At, clipped,
// as a painter copies it (CompositionMode_Source): rows copied as they are
// from RGB32, converted in one pass from RGB888, through a painter from any
// other format.
void CopyOpaque(QImage& Target, const QPoint& At, const QImage& Src);

// Called before the application object: Qt's widgets reach the X server
// over the socket rather than shared memory, where Qt waits on a round trip
// before each repaint of an area still being put (the count-down ring's
// each second). A QT_XCB_NO_MITSHM of the user's own wins.
void DrawWidgetsOverTheSocket();

// The environment's desktop window on Display: a mapped desktop-type window
// of another client (a top-level window or one level below a frame) that is
// not Exclude; MappedOnly false also finds a hidden one. 0 when none.
quint64 FindEnvironmentDesktopWindow(const QByteArray& display = QByteArray(), quint64 exclude = 0,
                                     bool mappedOnly = true);
// Maps or unmaps a window of any client. False when it does not exist.
bool SetWindowMapped(quint64 window, bool mapped, const QByteArray& display = QByteArray());
// True when the window is mapped (viewable or not).
bool IsWindowMapped(quint64 window, const QByteArray& display = QByteArray());
