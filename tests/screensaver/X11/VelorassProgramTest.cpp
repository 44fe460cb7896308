// velorass itself, started as a program on a test X server with two
// monitors: the full-screen show and its exit rules, the show in a host's
// window (the test plays the host), the preview, and which runs write the
// INI file. Pictures are read back from the server.

#include <gtest/gtest.h>

#include "screensaver/SaverTestFiles.h"
#include "support/LogOutEnd.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"
#include "support/EventLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef VELORASS_PROGRAM
// The program's path comes from the build. SetUp asserts that the file exists before any test
// starts it.
#define VELORASS_PROGRAM ""
#endif
#ifndef VELORA_TEST_RESULTS
// When the build names no results folder, SaveScreen compares this against an empty QString,
// returns at once and saves no pictures.
#define VELORA_TEST_RESULTS ""
#endif

using namespace SaverTest;

namespace {

// The two monitors sit side by side on the 1600x600 root, so the second one's x coordinates run
// from 800 to 1599. Root coordinates tell which monitor a point is on.
const QRect kMon0(0, 0, 800, 600), kMon1(800, 0, 800, 600);
// The four picture colours. SetUp's playlist holds them in the order A, B, C, D. The tests tell
// which picture a monitor shows by reading one pixel and comparing it with these colours.
const QColor kA(220, 40, 40), kB(40, 200, 40), kC(40, 40, 220), kD(220, 220, 40);

// Calls Done every 50 ms until it returns true or Ms milliseconds have passed. For Ms 1000 that is
// about 20 calls before the final one.
template <class F> bool Poll(F Done, int Ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms) {
        if (Done())
            return true;
        QThread::msleep(50);
    }
    // One last call after the deadline, so a condition met during the last sleep still counts.
    // False is returned only when this call fails too.
    return Done();
}

// A display of its own in front of a real one: it takes the program's
// connection and holds it unanswered until Release, then passes the bytes
// both ways. The program meanwhile waits inside its start-up.
class THeldDisplay {
public:
    // Looks for a free display number. It starts at 150 plus the pid modulo 500 (150 to 649), so
    // suites running side by side rarely pick the same one. It steps by 7 below 1200 and stops at
    // the first socket that binds and listens.
    explicit THeldDisplay(const QByteArray& Real) : FReal(SocketOf(Real))
    {
        for (int n = 150 + int(::getpid() % 500); n < 1200 && FListen < 0; n += 7) {
            const QByteArray path = SocketOf(":" + QByteArray::number(n));
            // A number whose socket or /tmp/.X<n>-lock file exists is skipped, because an X server
            // may hold it.
            if (QFileInfo::exists(QString::fromLatin1(path)) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            // The address is zero-initialised and at most size-1 bytes are copied, so the path
            // always ends in a zero byte.
            std::strncpy(a.sun_path, path.constData(), sizeof a.sun_path - 1);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0) {
                FListen = fd;
                FPath = path;
                FName = ":" + QByteArray::number(n);
            } else {
                ::close(fd);
            }
        }
        // Serve runs on its own thread only when a socket is bound. Valid() reports whether that
        // happened.
        if (FListen >= 0)
            FThread = std::thread([this] { Serve(); });
    }
    // Release comes first, so that pipes still waiting can leave their wait loop. FStop then ends
    // Serve's 50 ms poll loop, and Serve joins every pipe thread before FThread is joined. Only
    // after that is the socket closed and its file unlinked, so no thread is still using the
    // descriptor.
    ~THeldDisplay()
    {
        Release();
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FListen >= 0) {
            ::close(FListen);
            ::unlink(FPath.constData());
        }
    }
    bool Valid() const { return FListen >= 0; }
    QByteArray Name() const { return FName; }
    // True once Serve has accepted at least one connection, checked with Poll's 50 ms steps.
    bool WaitForClient(int Ms)
    {
        return Poll([&] { return FClients.load() > 0; }, Ms);
    }
    // Also lets through connections accepted later, because Pipe checks the flag before it
    // connects upstream.
    void Release() { FReleased = true; }

private:
    // Keeps the display number between the colon and any screen suffix. For example ":5.0" gives
    // "5", and the path becomes "/tmp/.X11-unix/X5". Anything before the colon is dropped.
    static QByteArray SocketOf(const QByteArray& Display)
    {
        return "/tmp/.X11-unix/X" + Display.mid(Display.indexOf(':') + 1).split('.').first();
    }
    // Each accepted client bumps FClients, which WaitForClient reads, and gets a Pipe thread of
    // its own. The 50 ms poll timeout lets the loop notice FStop.
    void Serve()
    {
        std::vector<std::thread> pipes;
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++FClients;
            pipes.emplace_back([this, client] { Pipe(client); });
        }
        // Each Pipe leaves its wait or relay loop once FStop is set, so these joins end after the
        // destructor sets it.
        for (std::thread& t : pipes)
            t.join();
    }
    // Holds Client until released, then joins it to the real display.
    void Pipe(int Client)
    {
        // The program waits here inside its start-up. Its connection is accepted, but the real
        // server has not yet seen a byte from it, so no reply reaches it.
        while (!FReleased && !FStop)
            QThread::msleep(5);
        // The upstream connection is opened only after release. The real server receives the
        // client's set-up request from this point on.
        const int up = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, FReal.constData(), sizeof a.sun_path - 1);
        if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char buf[65536];
            // Slot 0 is the program's side and slot 1 the real server. Bytes read from slot i are
            // written to slot 1-i.
            pollfd p[2] = {{Client, POLLIN, 0}, {up, POLLIN, 0}};
            bool open = true;
            while (open && !FStop) {
                if (::poll(p, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                    // A zero-byte read (peer closed), a read error, or a write that does not take
                    // the whole chunk stops the relay in both directions. Both sockets are then
                    // closed.
                    open = n > 0 && ::write(p[1 - i].fd, buf, size_t(n)) == n;
                }
            }
        }
        ::close(up);
        ::close(Client);
    }

    // FReal is the real display's socket path. FPath and FName are the bound socket and the
    // display name handed to the program.
    QByteArray FReal, FPath, FName;
    int FListen = -1;
    // These are atomics because the test thread, Serve's thread and every Pipe thread read or
    // write them.
    std::atomic<bool> FReleased{false}, FStop{false};
    std::atomic<int> FClients{0};
    std::thread FThread;
};

// One server with two monitors for the whole suite.
class Velorass : public ::testing::Test {
protected:
    // One server serves every test. A start failure is kept in Error instead of asserted, so each
    // test's SetUp reports it.
    static void SetUpTestSuite()
    {
        Server = new TestXServer;
        // A 1600x600 root with two outputs named SsA and SsB, covering kMon0 and kMon1.
        Error = Server->Start(QSize(1600, 600), {{QStringLiteral("SsA"), kMon0}, {QStringLiteral("SsB"), kMon1}});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    // Every test gets fresh user directories, its own X client and a four-picture playlist in a
    // new home. The existence checks on Ini therefore see only that test's runs.
    void SetUp() override
    {
        ASSERT_TRUE(Error.isEmpty()) << Error.toStdString();
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(VELORASS_PROGRAM)));
        Dirs = std::make_unique<TempUserDirs>();
        X = std::make_unique<XClient>(Server->DisplayName());
        const QString pics = Dirs->Home() + QStringLiteral("/pics/");
        Playlist = MakePlaylist(Dirs->Home() + QStringLiteral("/abcd.Velora"),
                                {MakePicture(pics + "A.jpg", kA), MakePicture(pics + "B.jpg", kB),
                                 MakePicture(pics + "C.jpg", kC), MakePicture(pics + "D.jpg", kD)});
        ASSERT_FALSE(Playlist.isEmpty());
        // Tests check whether this file exists, or compare its bytes, to tell which runs wrote
        // settings.
        Ini = Dirs->DataHome() + QStringLiteral("/Velora ScreenSaver/Velora ScreenSaver.ini");
    }
    void TearDown() override
    {
        // The program is killed first, so it stops drawing and gives up any grab before the X
        // client and the directories it used go away.
        if (Proc && Proc->state() != QProcess::NotRunning) {
            Proc->kill();
            Proc->waitForFinished(5000);
        }
        Proc.reset();
        X.reset();
        Dirs.reset();
    }

    // ExtraEnv entries go in first. DISPLAY, QT_QPA_PLATFORM and XSCREENSAVER_WINDOW are set after
    // them, so these three always take the test's values. XSCREENSAVER_WINDOW is removed unless
    // HostVariable is given, so no value from the surrounding session reaches a run.
    void Start(const QStringList& Args, const QString& HostVariable = QString(), const QByteArray& Display = QByteArray(),
               const std::map<QString, QString>& ExtraEnv = {})
    {
        Proc = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : ExtraEnv)
            env.insert(name, value);
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(Display.isEmpty() ? Server->DisplayName() : Display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
        if (!HostVariable.isEmpty())
            env.insert(QStringLiteral("XSCREENSAVER_WINDOW"), HostVariable);
        Proc->setProcessEnvironment(env);
        // Merged channels let Output() show stderr lines, such as the usage text, in the same
        // buffer.
        Proc->setProcessChannelMode(QProcess::MergedChannels);
        Proc->start(QStringLiteral(VELORASS_PROGRAM), Args);
        ASSERT_TRUE(Proc->waitForStarted(kEventLimitMs));
    }
    // Exit code after the program ended by itself, -1 when it still runs after Ms.
    int ExitWithin(int Ms)
    {
        if (!Proc->waitForFinished(Ms))
            return -1;
        // A crash or an uncaught signal gives -2. A test that expects 0 after SIGTERM passes only
        // when the program ends normally with status 0.
        return Proc->exitStatus() == QProcess::NormalExit ? Proc->exitCode() : -2;
    }
    bool Running(int Ms)
    {
        // Sleeps first, so true means the program was still alive Ms milliseconds later.
        QThread::msleep(Ms);
        return Proc->state() == QProcess::Running;
    }
    // readAll drains the buffer, so each call returns only what arrived since the previous call.
    QString Output() { return QString::fromLocal8Bit(Proc->readAll()); }
    // The screen as a picture beside the test results (to look at).
    void SaveScreen(const QString& Name)
    {
        if (QStringLiteral(VELORA_TEST_RESULTS) == QString())
            return;
        QDir().mkpath(QStringLiteral(VELORA_TEST_RESULTS));
        // Grabs the whole 1600x600 root, both monitors, into one picture.
        X->Grab(X->Root(), QRect(0, 0, 1600, 600)).save(QStringLiteral(VELORA_TEST_RESULTS) + "/" + Name);
    }

    // A 1x1 grab of a window or of the root, read back from the server.
    QRgb Pixel(quint64 Drawable, QPoint At) { return X->Grab(Drawable, QRect(At, QSize(1, 1))).pixel(0, 0); }
    bool ShowsAt(quint64 Drawable, QPoint At, QColor C, int Ms = kEventLimitMs)
    {
        // Near decides the colour match, so small scaling or compression differences still count
        // as the colour.
        return Poll([&] { return Near(Pixel(Drawable, At), C); }, Ms);
    }
    // The two monitors' middles, below the first pass's red title.
    QPoint Middle(const QRect& Mon) const { return Mon.center() + QPoint(0, 40); }

    void Motion(int x, int y)
    {
        // Screen -1 means the pointer's current screen. XSync sends the event before the 150 ms
        // pause gives the program time to react.
        XTestFakeMotionEvent(X->Dpy(), -1, x, y, 0);
        XSync(X->Dpy(), False);
        QThread::msleep(150);
    }
    void Button()
    {
        // A press and a release of button 1, which together form one click.
        XTestFakeButtonEvent(X->Dpy(), 1, True, 0);
        XTestFakeButtonEvent(X->Dpy(), 1, False, 0);
        XSync(X->Dpy(), False);
    }
    // True when another client can take neither keyboard nor pointer (the
    // show holds them).
    bool InputGrabbed()
    {
        // Both grabs are attempted as this client. Whatever succeeds is released at once, so the
        // check leaves no grab behind. Only AlreadyGrabbed from both calls counts as held.
        Display* d = X->Dpy();
        const Window root = Window(X->Root());
        const int k = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (k == GrabSuccess)
            XUngrabKeyboard(d, CurrentTime);
        const int p = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (p == GrabSuccess)
            XUngrabPointer(d, CurrentTime);
        XSync(d, False);
        return k == AlreadyGrabbed && p == AlreadyGrabbed;
    }
    // Mapped top-level windows at exactly these rectangles.
    bool WindowsAt(const QList<QRect>& Rects)
    {
        // Collects the geometry of every viewable window in the stack. The result is true when
        // each asked rectangle is among them; other windows do not matter, and an empty list gives
        // true.
        QList<QRect> found;
        for (quint64 w : X->Stack()) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(X->Dpy(), Window(w), &a) && a.map_state == IsViewable)
                found.append(QRect(a.x, a.y, a.width, a.height));
        }
        for (const QRect& r : Rects)
            if (!found.contains(r))
                return false;
        return true;
    }
    void WriteIni(const QByteArray& Text)
    {
        // The folder is created first. The file is closed when f goes out of scope. An ASSERT here
        // leaves only this helper, not the test.
        QDir().mkpath(QFileInfo(Ini).path());
        QFile f(Ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }
    QByteArray IniBytes()
    {
        QFile f(Ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

    // Inline statics shared by every test of the suite, set and cleared by the suite hooks.
    static inline TestXServer* Server = nullptr;
    static inline QString Error;
    std::unique_ptr<TempUserDirs> Dirs;
    std::unique_ptr<XClient> X;
    std::unique_ptr<QProcess> Proc;
    QString Playlist, Ini;
};

}  // namespace

TEST_F(Velorass, FullScreenShowAndItsEnd)
{
    // The pointer starts on the first monitor, before the program runs.
    Motion(400, 300);
    const quint64 root = X->Root();
    // Another client holds keyboard and pointer while the show starts (a
    // menu, a key binding): the show takes them once they are free.
    Display* d = X->Dpy();
    // The test's client holds both grabs before the start, so the program's first grab attempts
    // find them taken.
    ASSERT_EQ(XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    ASSERT_EQ(XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    Start({});
    // 1.5 s in which the input belongs to the test's client. After the ungrab the program has to
    // take it.
    QThread::msleep(1500);
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(Poll([&] { return WindowsAt({kMon0, kMon1}); }, kEventLimitMs)) << "a window per monitor";
    EXPECT_TRUE(ShowsAt(root, Middle(kMon0), kB) && ShowsAt(root, Middle(kMon1), kC))
        << "first pass B and C: " << Describe(Pixel(root, Middle(kMon0))).toStdString() << " "
        << Describe(Pixel(root, Middle(kMon1))).toStdString();
    SaveScreen("velorass-standalone.png");
    // Keyboard and pointer are the show's: another client cannot take them.
    EXPECT_TRUE(Poll([&] { return InputGrabbed(); }, kEventLimitMs)) << "keyboard and pointer grabbed";
    struct Step {
        std::function<void()> Act;
        std::function<bool()> Expect;
        const char* Why;
    };
    // The order matters. The click expects D and A only after the first pass showed B and C, and
    // the last step's key must end the run for the checks that follow.
    const Step steps[] = {
        {[&] { Motion(400, 300); Motion(700, 320); }, [&] { return Running(700); },
         "moving the mouse does not end it (mouse movement ignored by default)"},
        {[&] { Motion(200, 300); Button(); },
         [&] {
             const bool ok = ShowsAt(root, Middle(kMon0), kD, kEventLimitMs) && ShowsAt(root, Middle(kMon1), kA, kEventLimitMs);
             SaveScreen("velorass-standalone-click.png");
             return ok;
         },
         "a click shows the next pictures: D and A"},
        {[&] { X->TypeCombo({XK_space}); }, [&] { return ExitWithin(kEventLimitMs) == 0; }, "a key ends it, exit 0"},
    };
    for (const Step& s : steps) {
        s.Act();
        // Every failure also prints what the program has written since the last Output call.
        EXPECT_TRUE(s.Expect()) << s.Why << "\n" << Output().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Ini)) << "the show writes no INI file";
    // Both monitor-sized windows must be gone; one of them alone left viewable fails the check.
    EXPECT_TRUE(Poll([&] { return !WindowsAt({kMon0}) && !WindowsAt({kMon1}); }, kEventLimitMs)) << "the windows are gone";
}

TEST_F(Velorass, MouseTravelCounted)
{
    // IgnoreMouseMove=0 lets pointer travel end the show, which the default otherwise ignores.
    WriteIni("[SSaverObj]\nIgnoreMouseMove=0\n");
    const QByteArray before = IniBytes();
    // The pointer is at (100, 100) before the start.
    Motion(100, 100);
    Start({QStringLiteral("-s")});
    ASSERT_TRUE(ShowsAt(X->Root(), Middle(kMon0), kB)) << Output().toStdString();
    ASSERT_TRUE(Poll([&] { return InputGrabbed(); }, kEventLimitMs)) << "the grab is in place";
    struct Step {
        QPoint To;
        bool Ends;
        const char* Why;
    };
    // Worked distances. From (100, 100), (150, 150) is 50 on each axis, not over 50. (152, 152) is
    // 52 on each axis, or 51 and 52 from (101, 100), so both axes are over 50.
    const Step steps[] = {
        {QPoint(101, 100), false, "the first reported position, (100, 100) or here, is remembered"},
        {QPoint(601, 100), false, "500 pixels along one axis do not end it"},
        {QPoint(150, 150), false, "50 on an axis is not enough"},
        {QPoint(152, 152), true, "over 50 on both axes from the first position end it"},
    };
    for (const Step& s : steps) {
        Motion(s.To.x(), s.To.y());
        // Steps that must not end the run wait 800 ms and expect -1, still running. The ending
        // step waits the full limit for exit 0.
        const int code = ExitWithin(s.Ends ? kEventLimitMs : 800);
        EXPECT_EQ(code, s.Ends ? 0 : -1) << s.Why << "\n" << Output().toStdString();
    }
    // A byte-for-byte match means the run neither rewrote nor removed the file.
    EXPECT_EQ(IniBytes(), before) << "the show leaves the INI file as it was";
}

TEST_F(Velorass, OverTheScreensContent)
{
    // A window of another program fills the first monitor before the show starts.
    const QColor under(0x30, 0x60, 0xC0);
    // The other program's window is drawn in the colour held in under. (60, 60) lies in it,
    // outside the picture's middle.
    const quint64 other = X->MakeWindow(kMon0, false, 0x3060C0);
    struct Row {
        QByteArray Ini;
        QColor Around;
        const char* Why;
    };
    const Row rows[] = {
        {"[SSaverObj]\nDrawType=1\n", under, "over the desktop: the screen's content around the picture"},
        {"[SSaverObj]\nDrawType=2\n", under, "image over image: piled on the screen's content"},
        {"[SSaverObj]\nDrawType=0\n", Qt::black, "blank: black around the picture"},
    };
    // Each row is a fresh run with its own INI, ended by SIGTERM before the next row starts.
    for (const Row& r : rows) {
        WriteIni(r.Ini);
        Start({});
        EXPECT_TRUE(ShowsAt(X->Root(), Middle(kMon0), kB) && ShowsAt(X->Root(), QPoint(60, 60), r.Around, kEventLimitMs))
            << r.Why << ": " << Describe(Pixel(X->Root(), QPoint(60, 60))).toStdString();
        Proc->terminate();
        EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << r.Why;
    }
    X->Destroy(other);
}

TEST_F(Velorass, InAHostsWindow)
{
    struct Row {
        QRect Rect;
        QList<QPair<QPoint, QColor>> Expect;  // window coordinates
        const char* Why;
    };
    // In the third row the window spans root x 400 to 1200. Window point (200, 280) is root x 600
    // on the first monitor, and (600, 280) is root x 1000 on the second.
    const Row rows[] = {
        {QRect(100, 60, 640, 480), {{QPoint(320, 280), kB}, {QPoint(5, 5), Qt::black}},
         "a window on the first monitor: B"},
        {QRect(900, 60, 640, 480), {{QPoint(320, 280), kC}}, "a window on the second monitor starts at its index: C"},
        {QRect(400, 60, 800, 480), {{QPoint(200, 280), kB}, {QPoint(600, 280), kC}},
         "a window over both monitors: a part per monitor"},
    };
    for (const Row& r : rows) {
        const quint64 host = X->MakeWindow(r.Rect, false, 0x808080);
        // The window id is passed in hex with a 0x prefix.
        Start({QStringLiteral("--window-id"), QStringLiteral("0x") + QString::number(host, 16)});
        for (const auto& e : r.Expect)
            EXPECT_TRUE(ShowsAt(host, e.first, e.second))
                << r.Why << " at " << e.first.x() << "," << e.first.y() << ": "
                << Describe(Pixel(host, e.first)).toStdString() << "\n" << Output().toStdString();
        // The host owns the input: nothing is grabbed.
        const int k = XGrabKeyboard(X->Dpy(), X->Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (k == GrabSuccess)
            XUngrabKeyboard(X->Dpy(), CurrentTime);
        XSync(X->Dpy(), False);
        // This client getting the keyboard means the program holds no keyboard grab.
        EXPECT_EQ(k, GrabSuccess) << r.Why << ": no keyboard grab in a host's window";
        Proc->terminate();
        EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << r.Why << ": SIGTERM ends it";
        X->Destroy(host);
    }
    // Checked once after all rows, so none of the three runs may have written it.
    EXPECT_FALSE(QFileInfo::exists(Ini)) << "the show in a host's window writes no INI file";
}

TEST_F(Velorass, HostWindowResizedAndVariable)
{
    const quint64 host = X->MakeWindow(QRect(50, 50, 400, 300), false, 0x808080);
    struct Row {
        QStringList Args;
        QString Variable;
        const char* Why;
    };
    // The same window id, once as a decimal --window-id and once through XSCREENSAVER_WINDOW with
    // --root.
    const Row rows[] = {
        {{QStringLiteral("--window-id"), QString::number(host)}, QString(), "--window-id in decimal"},
        {{QStringLiteral("--root")}, QString::number(host), "--root with the host's variable"},
    };
    for (const Row& r : rows) {
        // The previous row left the window at 700x500, so every row starts from 400x300.
        XResizeWindow(X->Dpy(), Window(host), 400, 300);
        XSync(X->Dpy(), False);
        Start(r.Args, r.Variable);
        // (200, 190) is the 400x300 window's centre (200, 150) moved 40 down, as Middle does.
        EXPECT_TRUE(ShowsAt(host, QPoint(200, 190), kB)) << r.Why << "\n" << Output().toStdString();
        XResizeWindow(X->Dpy(), Window(host), 700, 500);
        XSync(X->Dpy(), False);
        // The same picture, centred in the new size; black around it.
        EXPECT_TRUE(ShowsAt(host, QPoint(350, 290), kB) && ShowsAt(host, QPoint(600, 420), Qt::black, kEventLimitMs))
            << r.Why << ": pixels follow the resize: " << Describe(Pixel(host, QPoint(600, 420))).toStdString();
        Proc->terminate();
        EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << r.Why << ": SIGTERM ends it";
    }
    // The host's window goes: the program ends.
    XResizeWindow(X->Dpy(), Window(host), 400, 300);
    XSync(X->Dpy(), False);
    Start({QStringLiteral("--window-id"), QString::number(host)});
    ASSERT_TRUE(ShowsAt(host, QPoint(200, 190), kB));
    // The window is destroyed while the program draws into it. A normal exit 0 is expected.
    X->Destroy(host);
    XSync(X->Dpy(), False);
    EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << "the host's window is gone";
    // A window that does not exist.
    Start({QStringLiteral("--window-id"), QStringLiteral("0x7ffffff0")});
    EXPECT_EQ(ExitWithin(kEventLimitMs), 1) << "a window that does not exist: exit 1";
}

TEST_F(Velorass, Preview)
{
    const quint64 preview = X->MakeWindow(QRect(200, 200, 320, 200), false, 0x808080);
    // The window as xwininfo prints it.
    Start({QStringLiteral("/p"), QStringLiteral("0x") + QString::number(preview, 16)});
    struct Row {
        QPoint At;
        QColor Colour;
        const char* Why;
    };
    const Row rows[] = {
        {QPoint(3, 3), kB, "the picture stretched to the top-left corner"},
        {QPoint(316, 196), kB, "and to the bottom-right corner"},
        {QPoint(300, 60), kB, "across the whole window"},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(ShowsAt(preview, r.At, r.Colour)) << r.Why << ": " << Describe(Pixel(preview, r.At)).toStdString();
    SaveScreen("velorass-preview.png");
    // 80x12 is 960 pixels. More than 100 pure white ones must fall in this cell.
    const QImage name = X->Grab(preview, QRect(32, 95, 80, 12));
    int white = 0;
    for (int y = 0; y < name.height(); ++y)
        for (int x = 0; x < name.width(); ++x)
            white += name.pixel(x, y) == 0xFFFFFFFFu;
    EXPECT_GT(white, 100) << "the name's cell at (32, 95)";
    // Unmapping the preview window, not destroying it, must end the run.
    XUnmapWindow(X->Dpy(), Window(preview));
    XSync(X->Dpy(), False);
    EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << "unmapped: it ends at the next cycle";
    X->Destroy(preview);
    // No window to draw into: said, as for --window-id.
    const struct {
        QStringList Args;
        int Exit;
        const char* Says;
        const char* Why;
    } ends[] = {
        {{"/p", "0x7ffffff0"}, 1, "the window to draw into does not exist", "a window that does not exist"},
        {{"/p", QString::number(0x7ffffff0)}, 1, "the window to draw into does not exist", "the same in decimal"},
        {{"/p", "0"}, 2, "usage: velorass", "handle 0"},
        {{"/p", "nope"}, 2, "usage: velorass", "a handle that is no number"},
        {{"/p"}, 2, "usage: velorass", "no handle"},
    };
    // Handles given as numbers, hex or decimal, end with 1. Handle 0, text and no handle end with
    // 2 and the usage line.
    for (const auto& e : ends) {
        Start(e.Args);
        const int exit = ExitWithin(kEventLimitMs);
        const QString said = Output();
        EXPECT_TRUE(exit == e.Exit && said.contains(QLatin1String(e.Says)))
            << e.Why << ": exit " << exit << ", said: " << said.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Ini)) << "the preview writes no INI file";
}

// The settings dialog shows the log beside it only when the stored playlist
// failed to load: a playlist that loads leaves it empty, a first start (no
// playlist stored yet) has nothing to complain about.
TEST_F(Velorass, TheSettingsDialogComesWithTheLogOnlyWhenTheStoredPlaylistFails)
{
    struct Row {
        const char* Why;
        std::function<void()> Prepare;
        bool Log;
    };
    // The Prepare closures capture this: the second row removes the file Playlist names, and the
    // third replaces Dirs with a fresh home that holds no playlist.
    const Row rows[] = {
        {"a playlist that loads", [] {}, false},
        {"the stored playlist is gone", [&] { ASSERT_TRUE(QFile::remove(Playlist)); }, true},
        {"a fresh account", [&] {
             Dirs.reset();
             Dirs = std::make_unique<TempUserDirs>();
         }, false},
    };
    for (const Row& r : rows) {
        r.Prepare();
        Start({QStringLiteral("-c")});
        // Up to 60 s for a window with the dialog's title. On failure every title and the output
        // are printed.
        ASSERT_TRUE(Poll([&] { return X->WindowTitled(QStringLiteral("Velora ScreenSaver")) != 0; }, 60000))
            << r.Why << ": " << X->Titles().join(QLatin1Char('|')).toStdString() << "\n" << Output().toStdString();
        const auto logShown = [&] { return X->Titles().contains(QStringLiteral("Log")); };
        // Seeing the log is polled for the full limit. Its absence is checked for 1 s only.
        if (r.Log)
            EXPECT_TRUE(Poll(logShown, kEventLimitMs)) << r.Why << ": " << X->Titles().join(QLatin1Char('|')).toStdString();
        else
            EXPECT_FALSE(Poll(logShown, 1000)) << r.Why << ": " << X->Titles().join(QLatin1Char('|')).toStdString();
        // &r - rows is the row index 0, 1 or 2, which names the saved picture.
        SaveScreen(QStringLiteral("velorass-settings-%1.png").arg(&r - rows));
        ASSERT_TRUE(Proc->state() == QProcess::Running) << r.Why;
        Proc->terminate();
        EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << r.Why << ": " << Output().toStdString();
    }
}

TEST_F(Velorass, SigTermWhileItConnectsToItsDisplayEndsItWithZero)
{
    // The program is given the held display, so its connection is accepted but its set-up request
    // goes unanswered until Release.
    THeldDisplay held(Server->DisplayName());
    ASSERT_TRUE(held.Valid());
    Start({}, QString(), held.Name());
    ASSERT_TRUE(held.WaitForClient(kEventLimitMs)) << "velorass connects to its display\n" << Output().toStdString();
    // SIGTERM arrives while the program waits for the server's answer. The release 100 ms later
    // lets the start-up go on, and the run must then end with 0.
    QThread::msleep(100);  // well inside the wait for the display's answer
    ::kill(pid_t(Proc->processId()), SIGTERM);
    QThread::msleep(100);
    held.Release();
    EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << "caught from the first line of main, then ended in order\n"
                                    << Output().toStdString();
}

// The end does not wait for a decode: the log as the program writes it
// shows the decode begun, SIGTERM sent before it ended, and the program
// gone without it ending.
TEST_F(Velorass, SigTermWhileABigPictureDecodesEndsItBeforeTheDecode)
{
    // A progressive panorama: even its centre takes every scan of the whole
    // picture, seconds against the end's moment of grace.
    const QString big = Dirs->Home() + QStringLiteral("/pics/big.jpg");
    {
        QDir().mkpath(QFileInfo(big).path());
        QImageWriter w(big, "jpeg");
        w.setQuality(95);
        w.setProgressiveScanWrite(true);
        // A 9600x5400 progressive JPEG, so a decode takes long enough for the signal to arrive
        // during it.
        ASSERT_TRUE(w.write(GrainImage(9600, 5400, kA))) << w.errorString().toStdString();
    }
    ASSERT_FALSE(MakePlaylist(Dirs->Home() + QStringLiteral("/big.Velora"), {big}).isEmpty());
    const QString echo = Dirs->Home() + QStringLiteral("/log-echo.txt");
    const auto log = [&] {
        QFile f(echo);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString begun = QStringLiteral("Decoding big.jpg"), ended = QStringLiteral("Decoded big.jpg");
    // A fast machine may end the decode before the signal: such a start is tried again.
    bool caught = false;
    // Up to five starts. A start counts only when the log lacks the decoded line right after the
    // signal.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        QFile::remove(echo);
        // VELORA_LOG_ECHO names the file the test reads the program's log lines from.
        Start({}, QString(), QByteArray(), {{QStringLiteral("VELORA_LOG_ECHO"), echo}});
        // The windows are up and the first pass decodes the picture (once per monitor).
        ASSERT_TRUE(Poll([&] { return WindowsAt({kMon0, kMon1}) && log().contains(begun); }, 60000))
            << Output().toStdString() << log().toStdString();
        ::kill(pid_t(Proc->processId()), SIGTERM);
        caught = !log().contains(ended);
        EXPECT_EQ(ExitWithin(60000), 0) << Output().toStdString();
        if (caught)
            EXPECT_FALSE(log().contains(ended)) << "the end waited for the decode\n" << log().toStdString();
    }
    EXPECT_TRUE(caught) << "every decode ended before the signal\n" << log().toStdString();
}

// The settings dialog's title and the log's first line name the version,
// as the suite's other programs do.
TEST_F(Velorass, TheSettingsDialogsTitleAndTheLogCarryTheVersion)
{
    const QString echo = Dirs->Home() + QStringLiteral("/log-echo.txt");
    Start({QStringLiteral("-c")}, QString(), QByteArray(), {{QStringLiteral("VELORA_LOG_ECHO"), echo}});
    // An exact title such as "Velora ScreenSaver v1.2.3" matches. A missing or extra part does
    // not.
    const QRegularExpression versioned(QStringLiteral("^Velora ScreenSaver v\\d+\\.\\d+\\.\\d+$"));
    ASSERT_TRUE(Poll([&] { return X->WindowTitled(QStringLiteral("Velora ScreenSaver")) != 0; }, 60000))
        << X->Titles().join(QLatin1Char('|')).toStdString() << "\n" << Output().toStdString();
    const QStringList titles = X->Titles().filter(QStringLiteral("Velora ScreenSaver"));
    // Exactly one window title may contain the name.
    ASSERT_EQ(titles.size(), 1);
    EXPECT_TRUE(versioned.match(titles.first()).hasMatch()) << titles.first().toStdString();
    QFile f(echo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    // The log must hold the same title followed by " started.", so the dialog and the log name one
    // version.
    EXPECT_TRUE(log.contains(titles.first() + QStringLiteral(" started."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("N/A"))) << log.toStdString();
    Proc->terminate();
    EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << Output().toStdString();
}

// The settings dialog ended by SIGHUP, by its X server ending and by SIGTERM
// with the X server ending 0 to 800 ms later, against one ended by SIGTERM:
// status 0 and the same INI file, each from a fresh home.
TEST_F(Velorass, SighupAndTheXServerEndingKeepTheSettingsDialogsIni)
{
    // Each end is run in a fresh home with a two-picture playlist on its own 1280x800 server. The
    // suite's X client is dropped first.
    const auto run = [&](TLogOut How, int ThenMs) {
        RIniAfterEnd r;
        X.reset();
        Dirs.reset();
        Dirs = std::make_unique<TempUserDirs>();
        const QString pics = Dirs->Home() + QStringLiteral("/pics/");
        EXPECT_FALSE(MakePlaylist(Dirs->Home() + QStringLiteral("/ab.Velora"),
                                  {MakePicture(pics + "A.jpg", kA), MakePicture(pics + "B.jpg", kB)})
                         .isEmpty());
        r.Home = Dirs->Home();
        TestXServer own;
        EXPECT_EQ(own.Start(QSize(1280, 800), {}), QString());
        Start({QStringLiteral("-c")}, QString(), own.DisplayName());
        {
            // Gone before the server: Xlib ends a process whose connection breaks.
            XClient x(own.DisplayName());
            EXPECT_TRUE(Poll([&] { return x.WindowTitled(QStringLiteral("Velora ScreenSaver")) != 0; }, kEventLimitMs))
                << LogOutName(How) << ": " << x.Titles().join(QLatin1Char('|')).toStdString() << "\n"
                << Output().toStdString();
        }
        EXPECT_TRUE(Running(300));
        // The result of EndBy and the INI text left behind make up this run's record.
        r.End = EndBy(How, *Proc, own, 60000, ThenMs);
        r.Ini = FilesText(Dirs->DataHome() + QStringLiteral("/Velora ScreenSaver"), QStringLiteral(".ini"));
        return r;
    };
    // The SIGTERM run is the reference. It must end with 0 and leave a file with [SSaverObj],
    // which the other ways of ending are compared against.
    const RIniAfterEnd term = run(TLogOut::SigTerm, 0);
    ASSERT_EQ(term.End, 0) << Output().toStdString();
    ASSERT_TRUE(term.Ini.contains(QStringLiteral("[SSaverObj]"))) << term.Ini.toStdString();
    ExpectEveryEndKeepsWhatSigTermKept("velorass -c", term, run, [&] { return Output().toStdString(); });
}

TEST_F(Velorass, OnlyConfigureWritesTheIni)
{
    // Up: the pictures are on the screen, or the program's window is mapped.
    const auto pictures = [&] { return ShowsAt(X->Root(), Middle(kMon0), kB); };
    // The window count before a start. newWindow waits until the stack grows past it.
    int windows = 0;
    const auto newWindow = [&] { return Poll([&] { return int(X->Stack().size()) > windows; }, kEventLimitMs); };
    struct Row {
        QStringList Args;
        std::function<bool()> Up;
        bool Writes;
        const char* Why;
    };
    const Row rows[] = {
        {{}, pictures, false, "the full-screen show, ended by SIGTERM"},
        {{QStringLiteral("--root")}, pictures, false, "the show in the root window, ended by SIGTERM"},
        {{QStringLiteral("/a")}, newWindow, false, "the password note, its box open at SIGTERM"},
        {{QStringLiteral("-c")}, newWindow, true, "the settings dialog, ended by SIGTERM"},
    };
    for (const Row& r : rows) {
        // Removed before each row, so its existence afterwards shows only that row's writing.
        QFile::remove(Ini);
        windows = int(X->Stack().size());
        Start(r.Args);
        EXPECT_TRUE(r.Up() && Running(300)) << r.Why << "\n" << Output().toStdString();
        if (r.Writes)
            SaveScreen("velorass-settings.png");
        Proc->terminate();
        EXPECT_EQ(ExitWithin(kEventLimitMs), 0) << r.Why << ": SIGTERM, exit 0\n" << Output().toStdString();
        EXPECT_EQ(QFileInfo::exists(Ini), r.Writes) << r.Why;
    }
    // After the loop the file comes from the -c row, the only one expected to write.
    EXPECT_TRUE(IniBytes().contains("[SSaverObj]")) << IniBytes().toStdString();
    // A bad command line: a usage line and exit 2.
    Start({QString()});
    EXPECT_EQ(ExitWithin(kEventLimitMs), 2);
    EXPECT_TRUE(Output().contains("usage: velorass"));
}

TEST_F(Velorass, AsAHackWithTheStoreLostItShowsThePlaylistVeloraWallpapersIniNames)
{
    // The settings store gone (a new machine, a lost ~/.config): only
    // VeloraWallpaper's INI file names the playlist it used last.
    ASSERT_TRUE(QFile::remove(Dirs->ConfigHome() + QStringLiteral("/velora/registry.json")));
    const QString mainIni = Dirs->DataHome() + QStringLiteral("/Velora Wallpaper/Velora Wallpaper.ini");
    QDir().mkpath(QFileInfo(mainIni).path());
    QFile f(mainIni);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // LastPlaylist points at SetUp's four-picture playlist, so B and C are expected as the first
    // pass.
    f.write("[Playlist extra settings]\nLastPlaylist=" + Playlist.toUtf8() + "\n");
    f.close();
    Start({QStringLiteral("--root")});
    EXPECT_TRUE(ShowsAt(X->Root(), Middle(kMon0), kB) && ShowsAt(X->Root(), Middle(kMon1), kC))
        << "first pass B and C: " << Describe(Pixel(X->Root(), Middle(kMon0))).toStdString() << "\n"
        << Output().toStdString();
    SaveScreen("velorass-root-playlist-from-ini.png");
    Proc->terminate();
    EXPECT_EQ(ExitWithin(kEventLimitMs), 0);
}

TEST_F(Velorass, NoPicturesMessageStandsBelowTheNameNotOnIt)
{
    // A playlist whose only picture is gone (the writer names it as the last playlist).
    const QString gone = MakePicture(Dirs->Home() + QStringLiteral("/pics/gone.jpg"), kA);
    // The playlist names one picture, which is then removed, so nothing is left to show.
    MakePlaylist(Dirs->Home() + QStringLiteral("/gone.Velora"), {gone});
    QFile::remove(gone);
    const quint64 host = X->MakeWindow(QRect(100, 60, 640, 480), false, 0x000000);
    Start({QStringLiteral("--window-id"), QStringLiteral("0x") + QString::number(host, 16)});
    // The name and the message, each on rows of its own (at one spot they were one band).
    const auto redBands = [&] { return Bands(X->Grab(host, QRect(0, 0, 640, 480)), IsRed).size(); };
    EXPECT_TRUE(Poll([&] { return redBands() == 2; }, kEventLimitMs)) << redBands() << " bands of red text\n" << Output().toStdString();
    // After 500 ms there must still be two bands, so two bands seen only for a moment do not pass.
    QThread::msleep(500);
    EXPECT_EQ(redBands(), 2);
    SaveScreen("velorass-no-pictures.png");
    Proc->terminate();
    EXPECT_EQ(ExitWithin(kEventLimitMs), 0);
    X->Destroy(host);
}
