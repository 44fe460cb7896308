// The desktop window and the root picture on the test X server, read back
// with XGetImage.
#include "Platform/DesktopWallpaper.h"
#include "Platform/DesktopWindow.h"
#include "support/EnvGuard.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Client = XClient;

QImage Pattern(const QSize& size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xFF000000u | uint32_t((x * 7 + seed) & 0xFF) << 16 | uint32_t((y * 3 + seed) & 0xFF) << 8
                      | uint32_t((x ^ y) & 0xFF);
    }
    return img;
}

void CopyOpaqueForTest(QImage& canvas, const QImage& pic)
{
    for (int y = 0; y < canvas.height() && y < pic.height(); ++y)
        std::memcpy(canvas.scanLine(y), pic.constScanLine(y), size_t(std::min(canvas.width(), pic.width())) * 4);
}

// Takes the window's events at once (Xlib may hold them already read).
template <class Pred>
bool WaitFor(TDesktopWindow& w, Pred done)
{
    return WaitUntil([&] {
        w.ProcessEvents();
        return done();
    });
}

}  // namespace

TEST(DesktopWindow, DrawnPixelsReachTheWindowAndSurviveExposure)
{
    Client c;
    TDesktopWindow w(QRect(0, 0, 640, 480));
    ASSERT_TRUE(w.Valid()) << w.Error().toStdString();
    EXPECT_TRUE(w.UsesShm());
    w.Restack();  // no environment desktop window: mapped at the bottom
    ASSERT_TRUE(w.Mapped());
    const QImage pic = Pattern(QSize(300, 200), 5);
    w.Draw(QPoint(100, 50), pic);
    EXPECT_EQ(c.Grab(Window(w.WindowId()), QRect(100, 50, 300, 200)), pic);
    // A picture hanging over the edge is clipped, not refused.
    w.Draw(QPoint(600, 450), pic);
    EXPECT_EQ(c.Grab(Window(w.WindowId()), QRect(600, 450, 40, 30)), pic.copy(0, 0, 40, 30));
    // ARGB32 rows go over as they are: the colour, whatever the alpha byte says.
    const QImage opaque = Pattern(QSize(40, 30), 9);
    QImage argb = opaque.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            line[x] = (line[x] & 0xFFFFFFu) | 0x40000000u;
    }
    w.Draw(QPoint(10, 400), argb);
    EXPECT_EQ(c.Grab(Window(w.WindowId()), QRect(10, 400, 40, 30)), opaque);

    // Covered and uncovered by another window: repainted from the image.
    const Window cover = c.MakeWindow(QRect(80, 40, 400, 300), false, 0xFF0000);
    XDestroyWindow(c.Dpy(), cover);
    XSync(c.Dpy(), False);
    EXPECT_TRUE(WaitFor(w, [&] { return c.Grab(Window(w.WindowId()), QRect(100, 50, 300, 200)) == pic; }));
}

// Mapping syncs, which reads the exposure into Xlib's queue before the
// socket notifier could see it: the event loop still paints it. A coloured
// root shows through wherever an exposure is left unpainted.
TEST(DesktopWindow, ExposureReadDuringASyncIsPaintedByTheEventLoop)
{
    Client c;
    const Window root = Window(c.Root());
    XSetWindowBackground(c.Dpy(), root, 0x336699);
    XClearWindow(c.Dpy(), root);
    XSync(c.Dpy(), False);
    const QImage pic = Pattern(QSize(200, 100), 7);
    const struct {
        const char* Case;
        bool Fill;      // filled with 0x102030 before mapping
        bool Picture;   // a picture drawn at (100, 100) before mapping
        QRgb Rest;      // what shows elsewhere
    } cases[] = {
        {"filled", true, false, 0x102030},
        {"fresh: black, painted by the server", false, false, 0},
        {"fresh with a picture: black around it", false, true, 0},
        {"filled, then black again", true, false, 0},
    };
    for (const auto& k : cases) {
        TDesktopWindow w(QRect(0, 0, 640, 480));
        ASSERT_TRUE(w.Valid());
        if (k.Fill)
            w.Fill(0x102030);
        if (k.Fill && k.Rest == 0)
            w.Fill(0);
        if (k.Picture)
            w.Draw(QPoint(100, 100), pic);
        w.Restack();
        ASSERT_TRUE(w.Mapped());
        const QRect at(100, 100, 200, 100);
        EXPECT_TRUE(WaitUntil([&] {
            const QImage g = c.GrabNow(Window(w.WindowId()), QRect(0, 0, 640, 480));
            for (int y = 0; y < g.height(); y += 16)
                for (int x = 0; x < g.width(); x += 16)
                    if (!(k.Picture && at.contains(x, y)) && (g.pixel(x, y) & 0xFFFFFF) != k.Rest)
                        return false;
            return !g.isNull() && (!k.Picture || g.copy(at) == pic);
        })) << k.Case;
    }
    XSetWindowBackground(c.Dpy(), root, 0);
    XClearWindow(c.Dpy(), root);
    XSync(c.Dpy(), False);
}

// The window never waits for the server: with the server stopped, drawing,
// drawing the same part again and writing over part of it return at once;
// after the server resumes, the newest of each part arrives through the
// window's own events (no Finish).
TEST(DesktopWindow, PresentingNeverWaitsForAStoppedServer)
{
    TestXServer x;
    ASSERT_EQ(x.Start(QSize(640, 480), {}), QString());
    XClient c(x.DisplayName());
    TDesktopWindow w(QRect(0, 0, 640, 480), x.DisplayName());
    ASSERT_TRUE(w.Valid());
    ASSERT_TRUE(w.UsesShm());
    w.Restack();
    const QImage a = Pattern(QSize(320, 240), 1), b = Pattern(QSize(320, 240), 2), d = Pattern(QSize(320, 240), 3);
    const QImage e = Pattern(QSize(100, 240), 4);
    w.Draw(QPoint(0, 0), a);
    w.Finish();
    ASSERT_EQ(c.Grab(Window(w.WindowId()), QRect(0, 0, 320, 240)), a);
    const QRect part(0, 0, 320, 240), elsewhere(400, 300, 50, 50);
    EXPECT_FALSE(w.Busy(part));

    const pid_t server = pid_t(x.Pid());
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    // Resumed once the calls returned, or after 20 s: a call that waited for
    // the server would last that long.
    std::mutex lock;
    std::condition_variable wake;
    bool returned = false;
    std::thread resume([server, &lock, &wake, &returned] {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait_for(hold, std::chrono::seconds(20), [&returned] { return returned; });
        kill(server, SIGCONT);
    });
    QElapsedTimer t;
    t.start();
    w.Draw(QPoint(0, 0), b);  // sent; the server reads it later
    const bool busy = w.Busy(part), busyElsewhere = w.Busy(elsewhere);
    w.Draw(QPoint(0, 0), d);  // kept: the part is still being read
    // Written straight over the kept drawing's right side: newer, it stays.
    CopyOpaque(w.Image(), QPoint(220, 0), e);
    w.Update(QRect(220, 0, 100, 240));
    w.ProcessEvents();
    const qint64 ms = t.elapsed();
    {
        const std::lock_guard<std::mutex> hold(lock);
        returned = true;
    }
    wake.notify_one();
    resume.join();
    EXPECT_LT(ms, 10000) << "the window thread waited for the X server";
    EXPECT_TRUE(busy);
    EXPECT_FALSE(busyElsewhere);

    QImage want = d;
    CopyOpaque(want, QPoint(220, 0), e);
    EXPECT_TRUE(WaitFor(w, [&] { return c.GrabNow(Window(w.WindowId()), part) == want; }));
    EXPECT_TRUE(WaitFor(w, [&] { return !w.Busy(part); }));
}

// Moved and enlarged: the picture stays where it was on the screen, the new
// area is black (not the coloured root showing through).
TEST(DesktopWindow, ANewGeometryKeepsThePictureAndPaintsTheRestBlack)
{
    Client c;
    const Window root = Window(c.Root());
    XSetWindowBackground(c.Dpy(), root, 0x336699);
    XClearWindow(c.Dpy(), root);
    XSync(c.Dpy(), False);
    {
        TDesktopWindow w(QRect(100, 0, 400, 300));
        ASSERT_TRUE(w.Valid());
        w.Restack();
        const QImage pic = Pattern(QSize(200, 100), 3);
        w.Draw(QPoint(50, 40), pic);  // (150, 40) on the screen
        w.SetGeometry(QRect(0, 0, 640, 480));
        EXPECT_EQ(w.Image().size(), QSize(640, 480));
        EXPECT_EQ(c.Grab(Window(w.WindowId()), QRect(150, 40, 200, 100)), pic);
        EXPECT_EQ(w.Image().copy(150, 40, 200, 100), pic);
        QImage black(640, 480, QImage::Format_RGB32);
        black.fill(0xFF000000);
        QImage shown = c.Grab(Window(w.WindowId()), QRect(0, 0, 640, 480));
        {
            QPainter p(&shown);
            p.fillRect(QRect(150, 40, 200, 100), Qt::black);
        }
        EXPECT_EQ(shown, black);
    }
    XSetWindowBackground(c.Dpy(), root, 0);
    XClearWindow(c.Dpy(), root);
    XSync(c.Dpy(), False);
}

TEST(DesktopWindow, WithoutEnvironmentDesktopStaysMappedAtTheBottom)
{
    Client c;
    const Window normal = c.MakeWindow(QRect(0, 0, 100, 100), false);
    TDesktopWindow w(QRect(0, 0, 640, 480));
    ASSERT_TRUE(w.Valid());
    w.Restack();
    EXPECT_EQ(w.IconWindow(), 0u);
    EXPECT_TRUE(w.Mapped());
    EXPECT_EQ(c.Stack().first(), Window(w.WindowId()));
    EXPECT_TRUE(w.InPlace());
    // Raised by someone else: out of place until restacked.
    XRaiseWindow(c.Dpy(), Window(w.WindowId()));
    XSync(c.Dpy(), False);
    EXPECT_FALSE(w.InPlace());
    w.Restack();
    EXPECT_EQ(c.Stack().first(), Window(w.WindowId()));
    XDestroyWindow(c.Dpy(), normal);
}

TEST(DesktopWindow, StacksAgainstTheEnvironmentsDesktopWindow)
{
    Client c;
    const Window icons = c.MakeWindow(QRect(0, 0, 640, 480), true, 0x0000FF);
    const Window normal = c.MakeWindow(QRect(10, 10, 100, 100), false);
    TDesktopWindow w(QRect(0, 0, 640, 480));
    ASSERT_TRUE(w.Valid());
    const Window ours = Window(w.WindowId());
    w.Restack();
    EXPECT_EQ(w.IconWindow(), quint64(icons));
    // Stills: unmapped, the environment's window shows the desktop.
    EXPECT_FALSE(w.Mapped());
    EXPECT_FALSE(c.Stack().contains(ours));
    EXPECT_TRUE(w.InPlace());
    // An animation: directly above the icons window, below the normal window.
    w.SetAnimating(true);
    QList<quint64> stack = c.Stack();
    ASSERT_TRUE(stack.contains(ours));
    EXPECT_EQ(stack.indexOf(ours), stack.indexOf(icons) + 1);
    EXPECT_LT(stack.indexOf(ours), stack.indexOf(normal));
    EXPECT_TRUE(w.InPlace());
    // The environment lowering its window under ours keeps us in place;
    // raising it over ours does not.
    XRaiseWindow(c.Dpy(), icons);
    XSync(c.Dpy(), False);
    EXPECT_FALSE(w.InPlace());
    w.Restack();
    stack = c.Stack();
    EXPECT_EQ(stack.indexOf(ours), stack.indexOf(icons) + 1);
    w.SetAnimating(false);
    EXPECT_FALSE(w.Mapped());
    XDestroyWindow(c.Dpy(), normal);
    XDestroyWindow(c.Dpy(), icons);
    XSync(c.Dpy(), False);
}

TEST(DesktopWindow, NewEnvironmentDesktopWindowIsARestart)
{
    Client c;
    TDesktopWindow w(QRect(0, 0, 640, 480));
    ASSERT_TRUE(w.Valid());
    w.Restack();
    int restarts = 0;
    QObject::connect(&w, &TDesktopWindow::ShellRestarted, [&] { ++restarts; });
    EXPECT_TRUE(w.Mapped());
    // The environment's desktop comes up: ours steps aside for the stills.
    const Window icons = c.MakeWindow(QRect(0, 0, 640, 480), true);
    EXPECT_TRUE(WaitFor(w, [&] { return restarts == 1 && !w.Mapped(); }));
    // It goes away (crash): ours shows again, no restart yet.
    XDestroyWindow(c.Dpy(), icons);
    XSync(c.Dpy(), False);
    EXPECT_TRUE(WaitFor(w, [&] { return w.Mapped(); }));
    EXPECT_EQ(restarts, 1);
    // A new window manager announces itself.
    const Window check = c.MakeWindow(QRect(0, 0, 1, 1), false);
    XChangeProperty(c.Dpy(), Window(c.Root()), XInternAtom(c.Dpy(), "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(c.Dpy(), False);
    EXPECT_TRUE(WaitFor(w, [&] { return restarts == 2; }));
    XDeleteProperty(c.Dpy(), Window(c.Root()), XInternAtom(c.Dpy(), "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(c.Dpy(), check);
    XSync(c.Dpy(), False);
}

TEST(DesktopWindow, HelpersFindHideAndShowTheEnvironmentsWindow)
{
    Client c;
    EXPECT_EQ(FindEnvironmentDesktopWindow(), 0u);
    const Window icons = c.MakeWindow(QRect(0, 0, 64, 48), true);
    EXPECT_EQ(FindEnvironmentDesktopWindow(), quint64(icons));
    EXPECT_EQ(FindEnvironmentDesktopWindow(QByteArray(), icons), 0u);
    EXPECT_TRUE(SetWindowMapped(icons, false));
    EXPECT_FALSE(IsWindowMapped(icons));
    EXPECT_EQ(FindEnvironmentDesktopWindow(), 0u);
    EXPECT_EQ(FindEnvironmentDesktopWindow(QByteArray(), 0, false), quint64(icons));
    EXPECT_TRUE(SetWindowMapped(icons, true));
    EXPECT_TRUE(IsWindowMapped(icons));
    XDestroyWindow(c.Dpy(), icons);
    XSync(c.Dpy(), False);
    EXPECT_FALSE(SetWindowMapped(icons, true));
}

TEST(RootPicture, PixelsMatchAndTheOldPixmapIsFreed)
{
    Client c;
    const QSize screen = TestXServer::ScreenSize();
    const QImage first = Pattern(screen, 1);
    ASSERT_EQ(SetRootPicture(first), QString());
    const Pixmap pm1 = Pixmap(RootPixmapId());
    ASSERT_NE(pm1, 0u);
    EXPECT_EQ(c.Grab(pm1, QRect(2000, 100, 64, 64)), first.copy(2000, 100, 64, 64));
    EXPECT_EQ(c.Grab(pm1, QRect(5700, 1400, 60, 40)), first.copy(5700, 1400, 60, 40));
    // The root window shows it.
    EXPECT_EQ(c.Grab(Window(c.Root()), QRect(10, 10, 32, 32)), first.copy(10, 10, 32, 32));

    const QImage second = Pattern(QSize(640, 480), 9);  // scaled to the screen
    ASSERT_EQ(SetRootPicture(second), QString());
    const Pixmap pm2 = Pixmap(RootPixmapId());
    EXPECT_NE(pm2, pm1);
    EXPECT_TRUE(c.PixmapExists(pm2));
    EXPECT_FALSE(c.PixmapExists(pm1));
    const Atom eset = XInternAtom(c.Dpy(), "ESETROOT_PMAP_ID", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(c.Dpy(), Window(c.Root()), eset, 0, 1, False, XA_PIXMAP, &type, &format, &n, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<Pixmap*>(data), pm2);
    XFree(data);
}

// Stills handed over while the program runs alternate between two pixmaps
// of one kept client: the ID changes every time, the pixels are exact, the
// pixmap shown before stays for the next picture, and a plain hand-over
// (or another setter) frees both. A root that shows another pixmap is
// never drawn into: the next still makes a new pair.
TEST(RootPicture, DrawnStillsAlternateAKeptPairAndNeverDrawIntoAForeignRoot)
{
    Client c;
    const QSize screen = TestXServer::ScreenSize();
    auto drawn = [&](int seed, QImage* seen = nullptr) {
        const QImage want = Pattern(screen, seed);
        const QString err = SetRootPictureDrawn([&](QImage& canvas) {
            ASSERT_EQ(canvas.size(), screen);
            ASSERT_EQ(canvas.format(), QImage::Format_RGB32);
            for (int y = 0; y < screen.height(); ++y)
                std::memcpy(canvas.scanLine(y), want.constScanLine(y), size_t(screen.width()) * 4);
        }, [&](const QImage& shown) {
            if (seen)
                *seen = shown.copy();
        });
        EXPECT_EQ(err, QString()) << seed;
        const Pixmap pm = Pixmap(RootPixmapId());
        EXPECT_EQ(c.Grab(pm, QRect(2000, 100, 64, 64)), want.copy(2000, 100, 64, 64)) << seed;
        EXPECT_EQ(c.Grab(pm, QRect(5700, 1400, 60, 40)), want.copy(5700, 1400, 60, 40)) << seed;
        EXPECT_EQ(c.Grab(Window(c.Root()), QRect(10, 10, 32, 32)), want.copy(10, 10, 32, 32)) << seed;
        return pm;
    };
    ASSERT_EQ(SetRootPicture(Pattern(screen, 1)), QString());
    const Pixmap plain = Pixmap(RootPixmapId());
    const Pixmap a = drawn(2);
    EXPECT_NE(a, plain);
    EXPECT_FALSE(c.PixmapExists(plain));
    const Pixmap b = drawn(3);
    EXPECT_NE(b, a);
    EXPECT_TRUE(c.PixmapExists(a));  // kept for the next picture
    QImage seen;
    EXPECT_EQ(drawn(4, &seen), a);
    EXPECT_EQ(seen.copy(100, 100, 50, 50), Pattern(screen, 4).copy(100, 100, 50, 50));
    EXPECT_EQ(drawn(5), b);

    // Another client's pixmap named by _XROOTPMAP_ID alone (xfdesktop's,
    // no kill by the convention): the pair goes on, into the pixmap not
    // shown last; the other's pixmap is left as it is.
    const Pixmap foreign = XCreatePixmap(c.Dpy(), Window(c.Root()), 8, 8, unsigned(DefaultDepth(c.Dpy(), 0)));
    const Atom rootId = XInternAtom(c.Dpy(), "_XROOTPMAP_ID", False);
    XChangeProperty(c.Dpy(), Window(c.Root()), rootId, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&foreign), 1);
    XSync(c.Dpy(), False);
    EXPECT_EQ(drawn(6), a);
    EXPECT_TRUE(c.PixmapExists(foreign));
    XFreePixmap(c.Dpy(), foreign);

    // A setter of the convention kills the pair's client: a new pair comes.
    XKillClient(c.Dpy(), a);
    XSync(c.Dpy(), False);
    ASSERT_FALSE(c.PixmapExists(b));
    const Pixmap fresh = drawn(7);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);

    // A plain hand-over frees the pair with its client.
    const Pixmap other = drawn(7);
    EXPECT_NE(other, fresh);
    ASSERT_EQ(SetRootPicture(Pattern(screen, 8)), QString());
    EXPECT_FALSE(c.PixmapExists(fresh));
    EXPECT_FALSE(c.PixmapExists(other));
    const Pixmap last = Pixmap(RootPixmapId());
    EXPECT_EQ(c.Grab(last, QRect(300, 300, 40, 40)), Pattern(screen, 8).copy(300, 300, 40, 40));
}

// Plays xfdesktop on the shared server: after each change it names a
// pixmap of its own in _XROOTPMAP_ID (and never in ESETROOT_PMAP_ID).
class RootTaker {
public:
    explicit RootTaker(Client& c, Pixmap pm = 0) : C(c), Own(pm)
    {
        if (!Own) {
            Own = XCreatePixmap(C.Dpy(), Window(C.Root()), 16, 16, unsigned(DefaultDepth(C.Dpy(), 0)));
            Made = true;
        }
    }
    ~RootTaker()
    {
        if (Made)
            XFreePixmap(C.Dpy(), Own);
        XSync(C.Dpy(), False);
    }
    void Take()
    {
        XChangeProperty(C.Dpy(), Window(C.Root()), XInternAtom(C.Dpy(), "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&Own), 1);
        XSync(C.Dpy(), False);
    }
    Client& C;
    Pixmap Own;
    bool Made = false;
};

// Whatever another program puts in _XROOTPMAP_ID, the server keeps one
// client of ours at most: plain and drawn hand-overs, one after another,
// with the root taken away after each.
TEST(RootPicture, AnotherProgramsRootPixmapNeverMakesKeptClientsGrow)
{
    Client c;
    RootTaker xfdesktop(c);
    const QSize screen = TestXServer::ScreenSize();
    const QImage pics[2] = {Pattern(screen, 11), Pattern(screen, 12)};
    ASSERT_EQ(SetRootPicture(pics[0]), QString());
    xfdesktop.Take();
    const int before = c.ServerClients();
    ASSERT_GT(before, 0);
    QList<Pixmap> ours;
    for (int i = 0; i < 24; ++i) {
        const QImage& pic = pics[i & 1];
        const QString err = i % 3 == 0 ? SetRootPicture(pic) : SetRootPictureDrawn([&](QImage& canvas) {
            CopyOpaqueForTest(canvas, pic);
        });
        ASSERT_EQ(err, QString()) << i;
        ours.append(Pixmap(RootPixmapId()));
        EXPECT_EQ(c.Grab(ours.last(), QRect(4000, 900, 32, 32)), pic.copy(4000, 900, 32, 32)) << i;
        xfdesktop.Take();
        EXPECT_EQ(c.ServerClients(), before) << "after change " << i;
    }
    // (A killed client's IDs come back with the next one: the count tells.)
    EXPECT_TRUE(c.PixmapExists(ours.last()));
    EXPECT_TRUE(c.PixmapExists(xfdesktop.Own));
}

// Run by the next test in processes of their own: hand-overs while another
// program takes the root (VELORA_FOREIGN_PIXMAP), then an end in order
// ("end") or without any cleanup ("leave", as a kill -9).
TEST(RootPicture, HelperHandsOverUnderAnotherRoot)
{
    const QByteArray mode = qgetenv("VELORA_ROOT_HELPER_MODE");
    if (mode.isEmpty())
        GTEST_SKIP() << "helper of KeptClientIsFreedAtTheEndWhenAnotherProgramHoldsTheRoot";
    Client c;
    RootTaker other(c, Pixmap(qgetenv("VELORA_FOREIGN_PIXMAP").toULong()));
    const QImage pic = Pattern(QSize(320, 200), 4);
    ASSERT_EQ(SetRootPicture(pic), QString());
    other.Take();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SetRootPictureDrawn([&](QImage& canvas) { canvas.fill(0xFF204060u + uint(i)); }), QString());
        other.Take();
    }
    if (mode == "leave") {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

TEST(RootPicture, KeptClientIsFreedAtTheEndWhenAnotherProgramHoldsTheRoot)
{
    Client c;
    RootTaker xfdesktop(c);
    xfdesktop.Take();
    // A clean start: no kept client of earlier tests (each holds a marker
    // window among the root's children).
    const Atom pairAtom = XInternAtom(c.Dpy(), "_VELORA_ROOTPMAP_PAIR", False);
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(c.Dpy(), Window(c.Root()), &root, &parent, &kids, &count));
    for (unsigned int i = 0; i < count; ++i) {
        int props = 0;
        Atom* names = XListProperties(c.Dpy(), kids[i], &props);
        if (names && std::find(names, names + props, pairAtom) != names + props)
            XKillClient(c.Dpy(), kids[i]);
        if (names)
            XFree(names);
    }
    if (kids)
        XFree(kids);
    XSync(c.Dpy(), False);
    const int before = c.ServerClients();
    ASSERT_GT(before, 0);
    auto run = [&](const char* mode) {
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_ROOT_HELPER_MODE"), QLatin1String(mode));
        env.insert(QStringLiteral("VELORA_FOREIGN_PIXMAP"), QString::number(xfdesktop.Own));
        env.insert(QStringLiteral("VELORA_TEST_DISPLAY"), QString::fromLatin1(TestXServer::Shared().DisplayName()));
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=RootPicture.HelperHandsOverUnderAnotherRoot")});
        EXPECT_TRUE(helper.waitForFinished(60000)) << mode;
        EXPECT_EQ(helper.exitCode(), 0) << mode << helper.readAll().toStdString();
    };
    // Killed: its one kept client stays, and the root still names the other's.
    run("leave");
    EXPECT_TRUE(WaitUntil([&] { return c.ServerClients() == before + 1; })) << c.ServerClients() << " " << before;
    EXPECT_EQ(c.RootPixmap(), quint64(xfdesktop.Own));
    // The next run frees what the killed one left, and its own at its end.
    run("end");
    EXPECT_TRUE(WaitUntil([&] { return c.ServerClients() == before; })) << c.ServerClients() << " " << before;
    EXPECT_EQ(c.RootPixmap(), quint64(xfdesktop.Own));
    // ESETROOT_PMAP_ID names no freed pixmap.
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(c.Dpy(), Window(c.Root()), XInternAtom(c.Dpy(), "ESETROOT_PMAP_ID", False), 0, 1, False,
                       XA_PIXMAP, &type, &format, &n, &after, &data);
    if (data) {
        if (n == 1)
            EXPECT_TRUE(c.PixmapExists(*reinterpret_cast<Pixmap*>(data)));
        XFree(data);
    }
}

// Run by the next test in a process of its own.
TEST(RootPicture, HelperSetsAPictureAndExits)
{
    if (qgetenv("VELORA_ROOT_HELPER").isEmpty())
        GTEST_SKIP() << "helper of PixmapOutlivesItsProcess";
    ASSERT_EQ(SetRootPicture(Pattern(TestXServer::ScreenSize(), 3)), QString());
}

TEST(RootPicture, PixmapOutlivesItsProcess)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_ROOT_HELPER"), QStringLiteral("1"));
    env.insert(QStringLiteral("VELORA_TEST_DISPLAY"), QString::fromLatin1(TestXServer::Shared().DisplayName()));
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=RootPicture.HelperSetsAPictureAndExits")});
    ASSERT_TRUE(helper.waitForFinished(kEventLimitMs));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAll().toStdString();
    Client c;
    const Pixmap pm = Pixmap(RootPixmapId());
    ASSERT_NE(pm, 0u);
    EXPECT_TRUE(c.PixmapExists(pm));
    const QImage want = Pattern(TestXServer::ScreenSize(), 3);
    EXPECT_EQ(c.Grab(pm, QRect(3000, 700, 50, 50)), want.copy(3000, 700, 50, 50));
}

// XFCE started without XDG_CURRENT_DESKTOP: xfdesktop's window names it.
TEST(DesktopKind, AnXfceSessionThatDoesNotNameItselfIsFoundByXfdesktopsWindow)
{
    const QByteArray display = TestXServer::Shared().DisplayName();
    XClient x(display);
    ASSERT_EQ(DesktopKindOfDisplay(display), TDesktopKind::Unknown);
    const quint64 w = x.MakeWindow(QRect(0, 0, 64, 48), true);
    x.SetClass(w, "xfdesktop", "Xfdesktop");
    EXPECT_EQ(DesktopKindOfDisplay(display), TDesktopKind::Xfce);
    x.Destroy(w);
    EXPECT_EQ(DesktopKindOfDisplay(display), TDesktopKind::Unknown);
}

// What runs on another display never counts: an xfdesktop there (its
// window, and a process of that name started for that display) leaves
// this display's desktop unknown, through the probe and the session's word.
TEST(DesktopKind, AnXfdesktopOfAnotherDisplayDoesNotMakeThisOneXfce)
{
    TestXServer other;
    ASSERT_EQ(other.Start(QSize(640, 480), {}), QString());
    XClient there(other.DisplayName());
    const quint64 w = there.MakeWindow(QRect(0, 0, 64, 48), true);
    there.SetClass(w, "xfdesktop", "Xfdesktop");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString fake = bin.filePath(QStringLiteral("xfdesktop"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fake));
    QProcess xfdesktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(other.DisplayName()));
    xfdesktop.setProcessEnvironment(env);
    xfdesktop.start(fake, {QStringLiteral("600")});
    ASSERT_TRUE(xfdesktop.waitForStarted(kEventLimitMs));

    EXPECT_EQ(DesktopKindOfDisplay(other.DisplayName()), TDesktopKind::Xfce);
    const QByteArray display = TestXServer::Shared().DisplayName();
    EXPECT_EQ(DesktopKindOfDisplay(display), TDesktopKind::Unknown);
    EnvGuard vars;
    vars.Set("DISPLAY", display);
    struct Case {
        const char *Current, *Session, *DesktopSession;  // nullptr: unset
        TDesktopKind Kind;
    } cases[] = {
        {"XFCE", nullptr, nullptr, TDesktopKind::Xfce},
        {"ubuntu:GNOME", "plasma", "plasma", TDesktopKind::Gnome},  // the session's own word wins
        {"i3", "xfce", "xfce", TDesktopKind::Unknown},              // named, though no known desktop
        {nullptr, "plasmax11", "xfce", TDesktopKind::Kde},
        {"", nullptr, "/usr/share/xsessions/xfce.desktop", TDesktopKind::Xfce},
        {nullptr, nullptr, "cinnamon2d", TDesktopKind::Cinnamon},
        {nullptr, "openbox", "lightdm-xsession", TDesktopKind::Unknown},
        {nullptr, nullptr, nullptr, TDesktopKind::Unknown},
    };
    for (const Case& c : cases) {
        const auto set = [&vars](const char* name, const char* value) {
            if (value)
                vars.Set(name, value);
            else
                vars.Unset(name);
        };
        set("XDG_CURRENT_DESKTOP", c.Current);
        set("XDG_SESSION_DESKTOP", c.Session);
        set("DESKTOP_SESSION", c.DesktopSession);
        EXPECT_EQ(CurrentDesktopKind(), c.Kind) << (c.Current ? c.Current : "-") << " / "
                                                << (c.Session ? c.Session : "-") << " / "
                                                << (c.DesktopSession ? c.DesktopSession : "-");
    }
    xfdesktop.kill();
    xfdesktop.waitForFinished(10000);
}

// A session that names no desktop is judged by this display: the program
// drawing its desktop window, else its window manager.
TEST(DesktopKind, ThisDisplaysDesktopWindowOrWindowManagerNamesIt)
{
    const QByteArray display = TestXServer::Shared().DisplayName();
    XClient x(display);
    Display* d = x.Dpy();
    const Window root = Window(x.Root());
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    struct Case {
        const char* Class;   // a desktop program's window; nullptr: none
        bool DesktopType;    // of _NET_WM_WINDOW_TYPE_DESKTOP
        const char* Manager; // the window manager's _NET_WM_NAME; nullptr: none
        TDesktopKind Kind;
    } cases[] = {
        {"plasmashell", true, nullptr, TDesktopKind::Kde},
        {"Caja", true, nullptr, TDesktopKind::Mate},
        {"Nemo-desktop", true, nullptr, TDesktopKind::Cinnamon},
        {"pcmanfm-qt", true, nullptr, TDesktopKind::Lxqt},
        {"pcmanfm", true, "Openbox", TDesktopKind::Lxde},
        {"pcmanfm", false, nullptr, TDesktopKind::Unknown},  // a file manager's window, no desktop
        {nullptr, false, "Xfwm4", TDesktopKind::Xfce},
        {nullptr, false, "KWin", TDesktopKind::Kde},
        {nullptr, false, "Marco", TDesktopKind::Mate},
        {nullptr, false, "Mutter (Muffin)", TDesktopKind::Cinnamon},
        {nullptr, false, "GNOME Shell", TDesktopKind::Gnome},
        {nullptr, false, "Openbox", TDesktopKind::Unknown},
        {"xfdesktop", true, "KWin", TDesktopKind::Xfce},  // the desktop's drawer before the manager
    };
    for (const Case& c : cases) {
        quint64 desk = 0, wm = 0;
        if (c.Class) {
            desk = x.MakeWindow(QRect(0, 0, 32, 32), c.DesktopType);
            x.SetClass(desk, QByteArray(c.Class).toLower(), c.Class);
        }
        if (c.Manager) {
            wm = x.MakeWindow(QRect(0, 0, 1, 1), false);
            const Window id = Window(wm);
            XChangeProperty(d, id, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
            XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
            XChangeProperty(d, id, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(c.Manager), int(std::strlen(c.Manager)));
            XSync(d, False);
        }
        EXPECT_EQ(DesktopKindOfDisplay(display), c.Kind)
            << (c.Class ? c.Class : "-") << (c.DesktopType ? " (desktop)" : "") << " / " << (c.Manager ? c.Manager : "-");
        if (desk)
            x.Destroy(desk);
        if (wm) {
            XDeleteProperty(d, root, check);
            x.Destroy(wm);
        }
    }
    EXPECT_EQ(DesktopKindOfDisplay(display), TDesktopKind::Unknown);
}
