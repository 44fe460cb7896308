// The built VeloraWallpaper as a user meets it, on an X server of its own
// with two monitors, in a temporary home; what it shows is read back from
// the root window: a restart after a dropped folder brings the same
// playlist back; an unreadable picture is passed over within the change;
// Previous after two changes; SIGTERM while the start-up asks a question;
// a damaged playlist handed over while it runs; the slideshow goes on
// after a playlist is loaded at run time; a start while a big picture
// handed over decodes is answered before the picture shows.
#include "ProgramProcess.h"
#include "TestAppData.h"
#include "VmWallpaperListIO.h"
#include "support/BigPng.h"
#include "support/ProcessEnd.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"
#include "support/EventLimit.h"
#include "support/UnixSockets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace ProgramProcess;

const QRect kM1(0, 0, 1280, 720), kM2(1280, 0, 1280, 720);
// Away from the main window, which opens on the first monitor.
const QPoint kP1(40, 700), kP2(kM2.center());

const QList<QColor> kColors{QColor(30, 60, 200), QColor(40, 170, 60), QColor(210, 40, 40), QColor(200, 180, 30),
                            QColor(150, 40, 170)};

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether the process has a handler for SIGTERM yet.
bool CatchesSigTerm(qint64 Pid)
{
    const QByteArray status = ReadAll(QStringLiteral("/proc/%1/status").arg(Pid));
    const qsizetype at = status.indexOf("SigCgt:");
    if (at < 0) return false;
    const quint64 mask = status.mid(at + 7).trimmed().left(16).toULongLong(nullptr, 16);
    return mask & (quint64(1) << (SIGTERM - 1));
}

class VeloraWallpaperAcceptance : public ProgramFixture {
protected:
    void SetUp() override
    {
        SetUpProgram(QSize(2560, 720), {{QStringLiteral("M1"), kM1}, {QStringLiteral("M2"), kM2}});
        if (IsSkipped() || HasFatalFailure()) return;
        for (int i = 0; i < kColors.size(); ++i)
            Pics.append(MakePicture(H + QStringLiteral("/pics/p%1.jpg").arg(i), kColors[i]));
        AppData = H + QStringLiteral("/.local/share/Velora Wallpaper/");
        Xc = std::make_unique<XClient>(X.DisplayName());
    }
    void TearDown() override
    {
        for (QProcess* p : {&App, &App2})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        TWallpaperBase::DownloadFolder.clear();
    }

    // A later run: the INI file holds Ini after its first section.
    void LaterRun(const QByteArray& Ini = QByteArray())
    {
        Env = LaterRunEnvironment(H, X.DisplayName());
        if (Ini.isEmpty()) return;
        QFile f(AppData + QStringLiteral("Velora Wallpaper.ini"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(Ini);
    }
    // Which of kColors the root window shows at P (-1: none).
    int Shown(const QPoint& P)
    {
        const QRgb px = Xc->Grab(Xc->Root(), QRect(P, QSize(1, 1))).pixel(0, 0);
        for (int i = 0; i < kColors.size(); ++i)
            if (Near(px, kColors[i])) return i;
        return -1;
    }
    // Waits until both monitors show a picture of Which; the pictures shown.
    std::pair<int, int> WaitBoth(const QList<int>& Which, int Ms = kEventLimitMs)
    {
        Poll([&] { return Which.contains(Shown(kP1)) && Which.contains(Shown(kP2)); }, Ms);
        return {Shown(kP1), Shown(kP2)};
    }
    // Starts the program; true once its start-up is over: a second start
    // without a file (a "restore") is answered only after it.
    bool Start(QProcess& P, const QStringList& Args)
    {
        P.setProcessEnvironment(Env);
        P.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        P.start(Program(), Args);
        const auto listening = [&] {
            return !QDir(H + QStringLiteral("/run")).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Hidden).isEmpty();
        };
        return P.waitForStarted(kEventLimitMs) && Poll([&] { return P.state() != QProcess::Running || listening(); }, 60000) &&
               P.state() == QProcess::Running && Poll([&] { return Second({}).first == 0; }, 60000);
    }
    // The main window once mapped; 0 if it never is.
    quint64 MainWindow(int Ms = kEventLimitMs)
    {
        const QString part = QStringLiteral("Velora Wallpaper v");
        Poll([&] { return Xc->WindowTitled(part) != 0; }, Ms);
        return Xc->WindowTitled(part);
    }
    // The playlist of the last run's start-up, as its log says.
    QString LoggedPlaylist()
    {
        const QString log = Log();
        const QString key = QStringLiteral(" * Current playlist: ");
        const qsizetype at = log.lastIndexOf(key);
        return at < 0 ? QString() : log.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    // SIGTERM, as at log-out; how the program ended.
    RProcessEnd Term(QProcess& P)
    {
        ::kill(pid_t(P.processId()), SIGTERM);
        return WaitForEnd(P, 60000);
    }
    // A second start with Args: its exit code and stderr.
    std::pair<int, QString> Second(const QStringList& Args)
    {
        QProcess p;
        p.setProcessEnvironment(Env);
        p.start(Program(), Args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QString Ini() { return QString::fromUtf8(ReadAll(AppData + QStringLiteral("Velora Wallpaper.ini"))); }
    QString Log() { return QString::fromUtf8(ReadAll(AppData + QStringLiteral("Velora.log.txt"))); }
    // The next-wallpaper hot key, typed on the keyboard.
    void NextKey() { Xc->TypeCombo({XK_Control_L, XK_Alt_L, XK_n}); }
    bool HotKeysReady() { return Poll([&] { return !Xc->CanGrabKey(XK_n, ControlMask | Mod1Mask); }, 60000); }

    QString AppData;
    QStringList Pics;
    std::unique_ptr<XClient> Xc;
    QProcess App, App2;
};

}  // namespace

TEST_F(VeloraWallpaperAcceptance, ARestartAfterADroppedFolderBringsTheSamePlaylistBack)
{
    // The Pictures folder has a picture of its own: it must not become the playlist.
    MakePicture(H + QStringLiteral("/Pictures/own.jpg"), kColors[4]);
    const QString more = H + QStringLiteral("/more");
    const QString added = MakePicture(more + QStringLiteral("/added.jpg"), kColors[2]);
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1]});
    LaterRun();

    ASSERT_TRUE(Start(App, {list}));
    const quint64 main = MainWindow();
    ASSERT_NE(main, 0u) << Xc->Titles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(WaitBoth({0}), std::make_pair(0, 0)) << "the first picture on both monitors";
    // A file manager drops the folder on the main window.
    ASSERT_TRUE(Xc->DropFiles(main, Xc->Geometry(main).center(), {more}));
    EXPECT_EQ(Term(App), 0);
    ASSERT_EQ(PlaylistItems(list), QStringList({Pics[0], Pics[1], added}));

    // The next start without a file: the same playlist, not the Pictures folder.
    ASSERT_TRUE(Start(App, {}));
    const auto [m1, m2] = WaitBoth({0, 1, 2});
    EXPECT_TRUE(m1 >= 0 && m1 != 4 && m2 >= 0 && m2 != 4) << "pictures of the playlist on both monitors: " << m1 << " " << m2;
    EXPECT_EQ(Term(App), 0);
    EXPECT_EQ(LoggedPlaylist(), list);
    EXPECT_TRUE(Ini().contains(QStringLiteral("LastPlaylist=") + list)) << qPrintable(Ini());
    EXPECT_EQ(PlaylistItems(list), QStringList({Pics[0], Pics[1], added}));
}

TEST_F(VeloraWallpaperAcceptance, AnUnreadablePictureBetweenTwoGoodOnesIsPassedOverWithinTheChange)
{
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1], Pics[2]});
    // The second picture is cut to a third after the playlist was made.
    const QByteArray whole = ReadAll(Pics[1]);
    QFile cut(Pics[1]);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write(whole.left(whole.size() / 3));
    cut.close();
    LaterRun();

    ASSERT_TRUE(Start(App, {list}));
    ASSERT_EQ(WaitBoth({0}), std::make_pair(0, 0)) << "the first picture on both monitors";
    ASSERT_TRUE(HotKeysReady());
    NextKey();
    EXPECT_EQ(WaitBoth({2}), std::make_pair(2, 2)) << "the third picture on both monitors, not black";
    EXPECT_EQ(Term(App), 0);
}

TEST_F(VeloraWallpaperAcceptance, PreviousAfterTwoChangesShowsTheFirstPictureAgainOnBothMonitors)
{
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1], Pics[2]});
    LaterRun();

    ASSERT_TRUE(Start(App, {list}));
    ASSERT_EQ(WaitBoth({0}), std::make_pair(0, 0));
    ASSERT_TRUE(HotKeysReady());
    NextKey();
    ASSERT_EQ(WaitBoth({1}), std::make_pair(1, 1)) << "the first change";
    NextKey();
    ASSERT_EQ(WaitBoth({2}), std::make_pair(2, 2)) << "the second change";
    // Wallpaper > Previous in the main window's menu, from the keyboard.
    const quint64 main = MainWindow();
    ASSERT_NE(main, 0u);
    // The menu opens once the program has heard the window is active.
    Xc->Focus(main);
    ASSERT_TRUE(Xc->Heard(main)) << "the focus; protocols: " << qPrintable(Xc->Protocols(main).join(u' '));
    const QList<quint64> before = Xc->Stack();
    Xc->TypeCombo({XK_Alt_L, XK_w});
    ASSERT_TRUE(Poll([&] { return Xc->NewWindow(before) != 0; }, kEventLimitMs))
        << "the Wallpaper menu opens; windows: " << qPrintable(Xc->Titles().join(u'|'));
    // Two entries start with P: the first is marked, Return runs it.
    Xc->TypeCombo({XK_p});
    ASSERT_TRUE(Xc->Heard(main)) << "the P typed";
    Xc->TypeCombo({XK_Return});
    EXPECT_EQ(WaitBoth({1}), std::make_pair(1, 1)) << "the first change's picture again";
    EXPECT_EQ(Term(App), 0);
}

TEST_F(VeloraWallpaperAcceptance, ADamagedPlaylistHandedOverLeavesTheCurrentOneAndTellsTheUser)
{
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1], Pics[2]});
    const QString other = MakePlaylist(H + QStringLiteral("/lists/B.Velora"), {Pics[3], Pics[4]});
    // B's header is whole, its last byte changed.
    QByteArray bytes = ReadAll(other);
    bytes[bytes.size() - 1] = char(bytes.back() ^ 0x5A);
    QFile bad(other);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(bytes);
    bad.close();
    LaterRun();

    ASSERT_TRUE(Start(App, {list}));
    ASSERT_EQ(WaitBoth({0}), std::make_pair(0, 0));
    const QList<quint64> before = Xc->Stack();
    const auto [code, err] = Second({other});
    EXPECT_EQ(code, 0) << err.toStdString();
    // The running instance says so in a box of its own (its log window may
    // open before or after it).
    quint64 box = 0;
    Poll([&] {
        box = Xc->WindowTitled(QStringLiteral("Velora Wallpaper - Error"));
        return box != 0 && !before.contains(box);
    }, kEventLimitMs);
    ASSERT_TRUE(box != 0 && !before.contains(box)) << "a box tells the user";
    // Dismissed once the instance has let the second start's connection go.
    const QStringList socks = QDir(H + QStringLiteral("/run")).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Hidden);
    ASSERT_EQ(socks.size(), 1) << socks.join(u' ').toStdString();
    const QString sock = H + QStringLiteral("/run/") + socks[0];
    EXPECT_TRUE(Poll([&] { return AcceptedConnections(sock) == 0; }, kEventLimitMs))
        << AcceptedConnections(sock) << " connections still open on " << sock.toStdString();
    Xc->Close(box);
    EXPECT_TRUE(Poll([&] { return !Xc->Mapped(box); }, kEventLimitMs)) << "the box closes";
    EXPECT_EQ(App.state(), QProcess::Running);
    EXPECT_EQ(Second({}).first, 0) << "the instance still answers";
    EXPECT_EQ(WaitBoth({0}), std::make_pair(0, 0)) << "the desktop keeps the current playlist's picture";
    EXPECT_EQ(Term(App), 0);
    EXPECT_EQ(PlaylistItems(list), QStringList({Pics[0], Pics[1], Pics[2]})) << "A.Velora keeps A's items";
    EXPECT_TRUE(Ini().contains(QStringLiteral("LastPlaylist=") + list)) << qPrintable(Ini());
}

TEST_F(VeloraWallpaperAcceptance, TheSlideshowGoesOnAfterAPlaylistIsLoadedAtRunTime)
{
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1]});
    const QString other = MakePlaylist(H + QStringLiteral("/lists/B.Velora"), {Pics[3], Pics[4]});
    LaterRun();
    // A first start leaves each monitor's section; its count-down then runs 2 s.
    ASSERT_TRUE(Start(App, {list}));
    ASSERT_EQ(Term(App), 0);
    QString ini = Ini();
    ASSERT_GE(ini.count(QStringLiteral("CntDown.StartValue=")), 2) << qPrintable(ini);
    ini.replace(QRegularExpression(QStringLiteral("CntDown\\.StartValue=\\d+")), QStringLiteral("CntDown.StartValue=2000"));
    QFile f(AppData + QStringLiteral("Velora Wallpaper.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini.toUtf8());
    f.close();

    ASSERT_TRUE(Start(App, {}));
    WaitBoth({0, 1});
    const auto [code, err] = Second({other});
    EXPECT_EQ(code, 0) << err.toStdString();
    // B's pictures come with the count-down, and go on changing.
    const auto first = WaitBoth({3, 4});
    ASSERT_TRUE(first.first >= 3 && first.second >= 3) << first.first << " " << first.second;
    const int next = first.first == 3 ? 4 : 3;
    EXPECT_TRUE(Poll([&] { return Shown(kP1) == next; }, kEventLimitMs)) << "the slideshow changes again: " << Shown(kP1);
    EXPECT_EQ(Term(App), 0);
    EXPECT_TRUE(Ini().contains(QStringLiteral("LastPlaylist=") + other)) << qPrintable(Ini());
}

TEST_F(VeloraWallpaperAcceptance, SigTermDuringTheFirstRunQuestionExitsInOrderAndSaves)
{
    // The program in a folder of its own, marked as the maker's: its first
    // run goes straight to the playlist question.
    QTemporaryDir prog(QFileInfo(Program()).path() + QStringLiteral("/accept-XXXXXX"));
    ASSERT_TRUE(prog.isValid());
    const QString exe = prog.filePath(QStringLiteral("VeloraWallpaper"));
    std::error_code ec;
    std::filesystem::create_hard_link(Program().toStdString(), exe.toStdString(), ec);
    ASSERT_TRUE(!ec || QFile::copy(Program(), exe));
    const QString from = QFileInfo(Program()).path() + QStringLiteral("/System/");
    const QString to = prog.filePath(QStringLiteral("System/"));
    for (const QString& sub : {QString(), QStringLiteral("Wallpapers/")}) {
        QDir().mkpath(to + sub);
        for (const QString& f : QDir(from + sub).entryList(QDir::Files)) QFile::copy(from + sub + f, to + sub + f);
    }
    QFile marker(prog.filePath(QStringLiteral("RunningHome")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    Env = LaterRunEnvironment(H, X.DisplayName());
    ASSERT_TRUE(QFile::remove(AppData + QStringLiteral("Velora Wallpaper.ini")));  // a fresh home

    App.setProcessEnvironment(Env);
    App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    App.start(exe, {});
    ASSERT_TRUE(App.waitForStarted(kEventLimitMs));
    // The question box (titled after the program) over the welcome window.
    EXPECT_TRUE(Poll([&] {
        const QStringList titles = Xc->Titles();
        return titles.contains(QStringLiteral("Velora Wallpaper")) && Xc->WindowTitled(QStringLiteral("Creating new playlist"));
    }, 60000)) << qPrintable(Xc->Titles().join(QLatin1Char('|')));
    EXPECT_EQ(Term(App), 0);
    const QString ini = Ini();
    for (const char* section : {"[SpecialSettings]", "[frmVelora]", "[Translator]", "[Log Settings]"})
        EXPECT_TRUE(ini.contains(QString::fromLatin1(section))) << section << "\n" << qPrintable(ini);
}

TEST_F(VeloraWallpaperAcceptance, SigTermEarlyInTheStartUpExitsInOrder)
{
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1]});
    LaterRun();
    struct Case {
        int DelayMs;
        const char* What;
    };
    const Case cases[] = {
        {0, "as soon as main() catches it, before the application object exists"},
        {300, "while the windows are made"},
        {900, "late in the start-up"},
    };
    for (const Case& c : cases) {
        App.setProcessEnvironment(Env);
        App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        App.start(Program(), {list});
        ASSERT_TRUE(App.waitForStarted(kEventLimitMs)) << c.What;
        // Before main() runs, the loader is in charge and nothing can catch it.
        ASSERT_TRUE(Poll([&] { return CatchesSigTerm(App.processId()); }, kEventLimitMs)) << c.What;
        QThread::msleep(c.DelayMs);
        EXPECT_EQ(Term(App), 0) << c.What;
        EXPECT_TRUE(Ini().contains(QStringLiteral("[SpecialSettings]"))) << c.What << "\n" << qPrintable(Ini());
        EXPECT_EQ(PlaylistItems(list), QStringList({Pics[0], Pics[1]})) << c.What;
    }
}

// Panic with the log window open and focused, by the hot key and by F1 typed
// in the log window: every window of the program goes with the panic
// picture, and the restore key brings the wallpapers, the main window
// (focused) and the log window back.
TEST_F(VeloraWallpaperAcceptance, PanicAndRestoreTakeTheLogWindowAlongWhileItHasTheFocus)
{
    const QString list = MakePlaylist(H + QStringLiteral("/lists/A.Velora"), {Pics[0], Pics[1], Pics[2]});
    // The second picture is cut after the playlist was made: its warning opens the log.
    const QByteArray whole = ReadAll(Pics[1]);
    QFile cut(Pics[1]);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write(whole.left(whole.size() / 3));
    cut.close();
    LaterRun();
    Env.insert(QStringLiteral("VELORA_LOG_ECHO"), H + QStringLiteral("/log-echo.txt"));
    // The screen at each stage, when VELORA_SCREENSHOT_DIR names a folder.
    const auto keep = [&](const QString& Name) {
        const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
        if (!dir.isEmpty()) Xc->Grab(Xc->Root(), QRect(0, 0, 2560, 720)).save(QDir(dir).filePath(Name));
    };
    const auto state = [&] {
        return QStringLiteral("windows: ") + Xc->Titles().join(QStringLiteral(" | ")) + QStringLiteral("\nlog:\n") +
               QString::fromUtf8(ReadAll(H + QStringLiteral("/log-echo.txt")));
    };

    ASSERT_TRUE(Start(App, {list}));
    ASSERT_EQ(WaitBoth({0}), std::make_pair(0, 0));
    const quint64 main = MainWindow();
    ASSERT_NE(main, 0u) << qPrintable(state());
    ASSERT_TRUE(HotKeysReady());
    NextKey();
    ASSERT_EQ(WaitBoth({2}), std::make_pair(2, 2)) << qPrintable(state());
    quint64 log = 0;
    ASSERT_TRUE(Poll([&] { return (log = Xc->WindowTitled(QStringLiteral("Log"))) != 0 && Xc->Mapped(log); }, kEventLimitMs))
        << "the warning opened the log; " << qPrintable(state());
    // The top-level window that holds the keyboard focus (0: none of ours).
    const auto focused = [&]() -> quint64 {
        Display* d = Xc->Dpy();
        Window w = 0;
        int revert = 0;
        XGetInputFocus(d, &w, &revert);
        for (Window root = 0, parent = 0, *children = nullptr; w && w != PointerRoot && w != DefaultRootWindow(d); w = parent) {
            if (quint64(w) == main || quint64(w) == log) return w;
            unsigned n = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
            if (children) XFree(children);
        }
        return 0;
    };

    struct Row {
        const char* Why;
        QList<unsigned long> Keys;
    };
    const Row rows[] = {
        {"the panic hot key", {XK_Control_L, XK_Alt_L, XK_p}},
        {"F1 in the log window", {XK_F1}},
    };
    for (const Row& r : rows) {
        Xc->Focus(log);
        ASSERT_TRUE(Poll([&] { return focused() == log; }, kEventLimitMs)) << r.Why;
        ASSERT_TRUE(Xc->Heard(log)) << r.Why << ": the focus; protocols: " << qPrintable(Xc->Protocols(log).join(u' '));
        keep(QStringLiteral("panic-%1-before.png").arg(&r - rows));
        Xc->TypeCombo(r.Keys);
        EXPECT_TRUE(Poll([&] { return Shown(kP1) < 0 && Shown(kP2) < 0; }, kEventLimitMs))
            << r.Why << ": the panic picture; " << qPrintable(state());
        EXPECT_TRUE(Poll([&] { return !Xc->Mapped(log); }, kEventLimitMs)) << r.Why << ": the log went with the panic";
        keep(QStringLiteral("panic-%1-in.png").arg(&r - rows));
        Xc->TypeCombo({XK_Control_L, XK_Alt_L, XK_r});
        // The slideshow may have moved on meanwhile.
        const auto [m1, m2] = WaitBoth({0, 2});
        EXPECT_TRUE(m1 >= 0 && m2 >= 0) << r.Why << ": the wallpapers back; " << qPrintable(state());
        EXPECT_TRUE(Poll([&] { return Xc->Mapped(log) && Xc->Mapped(main); }, kEventLimitMs))
            << r.Why << ": the windows back; " << qPrintable(state());
        EXPECT_TRUE(Poll([&] { return focused() == main; }, kEventLimitMs)) << r.Why << ": the main window has the focus";
        keep(QStringLiteral("panic-%1-restored.png").arg(&r - rows));
    }
    EXPECT_EQ(Term(App), 0);
}

// A big picture handed over decodes off the window thread: a start handing
// over nothing meanwhile is answered at once, before the picture shows; the
// picture then shows on both monitors.
TEST_F(VeloraWallpaperAcceptance, AStartWhileABigPictureDecodesIsAnsweredBeforeThePictureShows)
{
    const QColor big(90, 200, 210);
    const QString file = H + QStringLiteral("/pics/big picture.png");
    // Its decode takes seconds, a hand-over a fraction of one.
    ASSERT_TRUE(BigPng::Write(file, 16000, 16000, big));
    const auto showsBig = [&](const QPoint& P) { return Near(Xc->Grab(Xc->Root(), QRect(P, QSize(1, 1))).pixel(0, 0), big); };
    LaterRun();
    ASSERT_TRUE(Start(App, {Pics[0]}));
    ASSERT_EQ(WaitBoth({0}), std::make_pair(0, 0));

    const auto [handed, handedErr] = Second({file});
    EXPECT_EQ(handed, 0) << handedErr.toStdString();
    QElapsedTimer t;
    t.start();
    const auto [code, err] = Second({});
    const qint64 answered = t.elapsed();
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_FALSE(showsBig(kP1) || showsBig(kP2)) << "answered only once the picture showed, after " << answered << " ms";
    ASSERT_TRUE(Poll([&] { return showsBig(kP1) && showsBig(kP2); }, 60000)) << "the big picture shows";
    const qint64 shown = t.elapsed();
    // Answered while the picture decoded, not once its decode ended.
    EXPECT_LT(answered * 2, shown) << "answered after " << answered << " ms, the picture showed after " << shown << " ms";
    std::printf("[ measured ] a start was answered in %lld ms while a 16000 x 16000 PNG decoded (shown after %lld ms)\n",
                static_cast<long long>(answered), static_cast<long long>(shown));
    EXPECT_EQ(App.state(), QProcess::Running);
    EXPECT_EQ(Term(App), 0);
}
