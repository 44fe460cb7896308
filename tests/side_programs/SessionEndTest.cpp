// Sitesweep, Feedpull and Scalora, each started as a process of its own on
// the test X server in a temporary home, ended by SIGTERM as a log-out does:
// each exits with status 0 after writing its INI file (and Sitesweep its
// project), also while a box is open. SIGHUP, the X server ending, and
// SIGTERM with the X server ending a moment later leave the same INI file
// with status 0, and Feedpull's and Sitesweep's cut downloads no temporary
// file.
#include "support/LocalHttpServer.h"
#include "support/LogOutEnd.h"
#include "support/PartFilesEnd.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"
#include "support/TimeLimit.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <X11/keysym.h>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <utility>
#include <functional>
#include <gtest/gtest.h>

#ifndef SITESWEEP_PROGRAM
#define SITESWEEP_PROGRAM ""
#endif
#ifndef FEEDPULL_PROGRAM
#define FEEDPULL_PROGRAM ""
#endif
#ifndef SCALORA_PROGRAM
#define SCALORA_PROGRAM ""
#endif

namespace {

QProcessEnvironment HomeEnvironment(const QString& Home, const QByteArray& Display = TestXServer::Shared().DisplayName())
{
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/run", "/Pictures"})
        QDir().mkpath(Home + QLatin1String(sub));
    QFile::setPermissions(Home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_PICTURES_DIR"), Home + QStringLiteral("/Pictures"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(Display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    return env;
}

// Titles of the top-level windows on the test server.
QStringList Titles() { return XClient(TestXServer::Shared().DisplayName()).Titles(); }

// Files under Folder whose name ends in Suffix.
QStringList FilesEndingIn(const QString& Folder, const QString& Suffix)
{
    QStringList found;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(Suffix))
            found << f;
    }
    return found;
}

struct Program {
    const char* name;
    QString path;
    QString title;          // part of its main window's caption (with the version where it shows one)
    QString iniSection;     // written by its window at the end
    bool firstRunBox;       // its first run shows a box that is open at SIGTERM
};

}  // namespace

TEST(SideProgramsSessionEnd, SigtermEndsInOrderWithStatusZeroAndSettingsSaved)
{
    const Program programs[] = {
        // First run: a notice box is open when the signal comes; the project is saved.
        {"Sitesweep", QStringLiteral(SITESWEEP_PROGRAM), QStringLiteral("Sitesweep v1.0.0"), QStringLiteral("[frmDownloader]"), true},
        // No address to fetch: the window waits for one.
        {"Feedpull", QStringLiteral(FEEDPULL_PROGRAM), QStringLiteral("Type the address of a blog"), QStringLiteral("[frmTester]"), false},
        {"Scalora", QStringLiteral(SCALORA_PROGRAM), QStringLiteral("Scalora"), QStringLiteral("[Main]"), false},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(QFileInfo(p.path).isExecutable()) << "not built: " << p.path.toStdString();
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(HomeEnvironment(home.path()));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(p.path, {});
        ASSERT_TRUE(app.waitForStarted(kEventLimitMs));
        const int windowsBefore = 0;
        EXPECT_TRUE(WaitUntil([&] { return Titles().join(QLatin1Char('|')).contains(p.title); }, 60000))
            << Titles().join(QLatin1Char('|')).toStdString();
        if (p.firstRunBox)
            EXPECT_TRUE(WaitUntil([&] { return Titles().size() >= windowsBefore + 2; }, kEventLimitMs))
                << "the box: " << Titles().join(QLatin1Char('|')).toStdString();
        // Shown (Titles names mapped windows only): the start-up's queued
        // call has run up to its show(), and the signal is taken from the
        // loop after that call or inside its box. Scalora shows its window
        // before its loop, with nothing queued.
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_EQ(WaitForEnd(app, 60000), 0);

        const QStringList inis = FilesEndingIn(home.path(), QStringLiteral(".ini"));
        ASSERT_FALSE(inis.isEmpty());
        QString text;
        for (const QString& f : inis) {
            QFile ini(f);
            if (ini.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(ini.readAll());
        }
        EXPECT_TRUE(text.contains(p.iniSection)) << text.toStdString();
        if (QLatin1String(p.name) == QLatin1String("Sitesweep"))
            EXPECT_FALSE(FilesEndingIn(home.path(), QStringLiteral(".SWP")).isEmpty()) << "the project";
    }
}

// Each program ended by SIGHUP, by its X server ending, and by SIGTERM with
// the X server ending 0 to 800 ms later (inside the close SIGTERM began),
// against a run ended by SIGTERM: status 0 and the same INI file (keys and
// values).
TEST(SideProgramsSessionEnd, SighupAndTheXServerEndingKeepWhatSigtermKeeps)
{
    const Program programs[] = {
        {"Sitesweep", QStringLiteral(SITESWEEP_PROGRAM), QStringLiteral("Sitesweep v1.0.0"), QStringLiteral("[frmDownloader]"), true},
        {"Feedpull", QStringLiteral(FEEDPULL_PROGRAM), QStringLiteral("Type the address of a blog"), QStringLiteral("[frmTester]"), false},
        {"Scalora", QStringLiteral(SCALORA_PROGRAM), QStringLiteral("Scalora"), QStringLiteral("[Main]"), false},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(QFileInfo(p.path).isExecutable()) << "not built: " << p.path.toStdString();
        QTemporaryDir homes;
        const auto run = [&](TLogOut How, int ThenMs) {
            RIniAfterEnd r;
            r.Home = homes.path() + QStringLiteral("/") + QString::number(int(How)) + QStringLiteral("-") + QString::number(ThenMs);
            TestXServer server;
            EXPECT_EQ(server.Start(QSize(1280, 800), {}), QString());
            QProcess app;
            app.setProcessEnvironment(HomeEnvironment(r.Home, server.DisplayName()));
            app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            app.start(p.path, {});
            EXPECT_TRUE(app.waitForStarted(kEventLimitMs));
            {
                // Gone before the server: Xlib ends a process whose connection breaks.
                XClient x(server.DisplayName());
                EXPECT_TRUE(WaitUntil([&] { return x.Titles().join(QLatin1Char('|')).contains(p.title); }, 60000))
                    << LogOutName(How) << ": " << x.Titles().join(QLatin1Char('|')).toStdString();
                if (p.firstRunBox)
                    EXPECT_TRUE(WaitUntil([&] { return x.Titles().size() >= 2; }, kEventLimitMs))
                        << "the box: " << x.Titles().join(QLatin1Char('|')).toStdString();
            }
            // Shown: the start-up's queued call has run (see above).
            r.End = EndBy(How, app, server, 60000, ThenMs);
            r.Ini = FilesText(r.Home, QStringLiteral(".ini"));
            return r;
        };
        const RIniAfterEnd term = run(TLogOut::SigTerm, 0);
        ASSERT_EQ(term.End, 0);
        ASSERT_TRUE(term.Ini.contains(p.iniSection)) << term.Ini.toStdString();
        ExpectEveryEndKeepsWhatSigTermKept(p.name, term, run, [] { return std::string(); });
    }
}

// Feedpull fetching a picture that drips in, ended each way a session ends
// it: no temporary file of the download stays in its folder. One that a
// killed run left is removed by the next start; a file of another name, and
// one of the pattern outside the program's folder, stay.
TEST(SideProgramsSessionEnd, EveryEndRemovesTheCutDownloadsTemporaryFile)
{
    const TimeLimit limit(600000);
    const QString program = QStringLiteral(FEEDPULL_PROGRAM);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "not built: " << program.toStdString();
    LocalHttpServer srv;
    LocalHttpServer::Response page;
    page.Body = QStringLiteral("<html><head><meta name=\"twitter:image\" content=\"%1\" /></head></html>")
                    .arg(srv.Url(QStringLiteral("/media/pic_500.jpg")))
                    .toUtf8();
    srv.Set(QStringLiteral("/random"), page);
    srv.Set(QStringLiteral("/media/pic_1280.jpg"), DrippingJpeg());
    QTemporaryDir homes;
    // A home whose settings name the blog.
    const auto makeHome = [&](int Run) {
        const QString home = homes.path() + QLatin1Char('/') + QString::number(Run);
        HomeEnvironment(home);
        const QString ini = home + QStringLiteral("/.local/share/Feedpull/Feedpull.ini");
        QDir().mkpath(QFileInfo(ini).path());
        QFile f(ini);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Feedpull]\r\nAddressCount=1\r\nAddress1=%1\r\nAddress=%1\r\n").arg(srv.Url(QStringLiteral("/random"))).toUtf8());
        return home;
    };
    const auto start = [&](QProcess& App, TestXServer& Server, const QString& Home) {
        EXPECT_EQ(Server.Start(QSize(1280, 800), {}), QString());
        App.setProcessEnvironment(HomeEnvironment(Home, Server.DisplayName()));
        App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        App.start(program, {});
        EXPECT_TRUE(App.waitForStarted(kEventLimitMs));
        return WaitUntil([&] { return !PartFilesUnder(Home + QStringLiteral("/Pictures/Feedpull")).isEmpty(); }, 60000);
    };
    ExpectEveryEndRemovesPartFiles("Feedpull", makeHome, start);
    const QString home = makeHome(99);
    ExpectTheNextStartRemovesAKilledRunsPartFile(home, home + QStringLiteral("/Pictures"), start);
}

// Sitesweep crawling from a picture that drips in (the project's starting
// address), ended each way a session ends it: no temporary file of the
// download stays under its folder (Pictures/Sitesweep/<host>/...). One that
// a killed run left is removed by the next start, also for a project saved
// outside that folder; a file of another name, and one of the pattern
// outside the program's folders, stay.
TEST(SideProgramsSessionEnd, EveryEndRemovesSitesweepsCutDownloadsTemporaryFile)
{
    const TimeLimit limit(600000);
    const QString program = QStringLiteral(SITESWEEP_PROGRAM);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "not built: " << program.toStdString();
    LocalHttpServer srv;
    srv.Set(QStringLiteral("/media/sky.jpg"), DrippingJpeg());
    const QString title = QStringLiteral("Sitesweep v1.0.0");
    QTemporaryDir homes;
    // A first run, closed by SIGTERM, writes the settings and the project;
    // the project's starting address then becomes the picture's.
    const QString first = homes.path() + QStringLiteral("/first");
    {
        TestXServer server;
        ASSERT_EQ(server.Start(QSize(1280, 800), {}), QString());
        QProcess app;
        app.setProcessEnvironment(HomeEnvironment(first, server.DisplayName()));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, {});
        ASSERT_TRUE(app.waitForStarted(kEventLimitMs));
        {
            XClient x(server.DisplayName());
            EXPECT_TRUE(WaitUntil([&] { return x.Titles().size() >= 2 && x.Titles().join(u'|').contains(title); }, 60000))
                << "the first run's box: " << x.Titles().join(u'|').toStdString();
        }
        // Shown: the box's caller, the start-up's queued call, waits in its loop.
        ASSERT_EQ(EndBy(TLogOut::SigTerm, app, server), 0);
    }
    const QStringList projects = FilesEndingIn(first, QStringLiteral(".SWP"));
    ASSERT_EQ(projects.size(), 1);
    QByteArray project;
    {
        QFile f(projects[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        project = f.readAll();
    }
    // The first string after the magic number and version: the starting
    // address, its length before it.
    const qsizetype at = project.indexOf("https://");
    ASSERT_GE(at, 4);
    const qint32 oldLength = qFromLittleEndian<qint32>(project.constData() + at - 4);
    const QByteArray url = srv.Url(QStringLiteral("/media/sky.jpg")).toUtf8();
    QByteArray length(4, 0);
    qToLittleEndian<qint32>(qint32(url.size()), length.data());
    project.replace(at - 4, 4 + oldLength, length + url);
    // Each home a copy of the first, its paths its own; the project where
    // projectAt says (in the home), the settings naming it there.
    const QString savedAt = projects[0].mid(first.size());
    QString projectAt = savedAt;
    const auto makeHome = [&](int Run) {
        const QString home = homes.path() + QLatin1Char('/') + QString::number(Run);
        QDirIterator it(first, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            if (from.endsWith(QStringLiteral(".SWP"))) continue;
            const QString to = home + from.mid(first.size());
            QDir().mkpath(QFileInfo(to).path());
            QFile in(from), out(to);
            EXPECT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
            out.write(in.readAll().replace((first + savedAt).toUtf8(), (home + projectAt).toUtf8()).replace(first.toUtf8(), home.toUtf8()));
        }
        HomeEnvironment(home);
        // Its own path inside is not read back.
        const QString to = home + projectAt;
        QDir().mkpath(QFileInfo(to).path());
        QFile out(to);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(project) == project.size());
        return home;
    };
    // Up with the project open, then Start (F9) in its window.
    const auto start = [&](QProcess& App, TestXServer& Server, const QString& Home) {
        EXPECT_EQ(Server.Start(QSize(1280, 800), {}), QString());
        App.setProcessEnvironment(HomeEnvironment(Home, Server.DisplayName()));
        App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        App.start(program, {});
        EXPECT_TRUE(App.waitForStarted(kEventLimitMs));
        XClient x(Server.DisplayName());
        quint64 w = 0;
        EXPECT_TRUE(WaitUntil([&] { return (w = x.WindowTitled(title)) != 0 && x.Mapped(w); }, 60000))
            << x.Titles().join(u'|').toStdString();
        // Mapped: the start-up's queued call has shown the window; the
        // keys are read from the loop after it.
        const QString folder = Home + QFileInfo(projectAt).path();
        x.Focus(w);
        EXPECT_TRUE(x.Heard(w)) << "the focus; protocols: " << x.Protocols(w).join(u' ').toStdString();
        x.TypeCombo({XK_F9});
        return WaitUntil([&] { return !PartFilesUnder(folder).isEmpty(); }, kEventLimitMs);
    };
    ExpectEveryEndRemovesPartFiles("Sitesweep", makeHome, start);
    const QString home = makeHome(99);
    ExpectTheNextStartRemovesAKilledRunsPartFile(home, home + QStringLiteral("/Pictures"), start);
    // A project saved elsewhere downloads beside itself: the start that
    // opens it removes what a killed run left there.
    projectAt = QStringLiteral("/Projects/WebSite.SWP");
    const QString elsewhere = makeHome(100);
    ExpectTheNextStartRemovesAKilledRunsPartFile(elsewhere, elsewhere + QStringLiteral("/Pictures"), start);
}

// Started under nohup (SIGHUP ignored from the start), a program keeps
// ignoring SIGHUP once its handlers are set: it runs on, and SIGTERM then
// ends it in order.
TEST(SideProgramsSessionEnd, UnderNohupSighupIsStillIgnored)
{
    const QString program = QStringLiteral(FEEDPULL_PROGRAM);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "not built: " << program.toStdString();
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(HomeEnvironment(home.path()));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted(kEventLimitMs));
    EXPECT_TRUE(WaitUntil([&] { return Titles().join(QLatin1Char('|')).contains(QStringLiteral("Type the address of a blog")); },
                          60000));
    // The signals' dispositions as the kernel keeps them: SIGTERM caught (the
    // handlers are set), SIGHUP ignored still.
    const auto mask = [&](const char* Field) {
        QFile status(QStringLiteral("/proc/%1/status").arg(app.processId()));
        if (!status.open(QIODevice::ReadOnly)) return quint64(0);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(Field)) return line.mid(int(std::strlen(Field))).trimmed().toULongLong(nullptr, 16);
        return quint64(0);
    };
    const quint64 bit = [](int Sig) { return quint64(1) << (Sig - 1); }(SIGHUP);
    EXPECT_TRUE(WaitUntil([&] { return (mask("SigCgt:") & (quint64(1) << (SIGTERM - 1))) != 0; }, 60000))
        << "SIGTERM is not caught";
    EXPECT_TRUE(mask("SigIgn:") & bit) << "SIGHUP is no longer ignored";
    EXPECT_FALSE(mask("SigCgt:") & bit) << "SIGHUP is caught";
    // An ignored SIGHUP is dropped as it is sent; one that ended the program
    // would end it before the SIGTERM that follows is seen.
    ::kill(pid_t(app.processId()), SIGHUP);
    ::kill(pid_t(app.processId()), SIGTERM);
    EXPECT_EQ(WaitForEnd(app, 60000), 0);
}

// The real signal to the real program while its update check drips one
// byte a second: Scalora exits at once with status 0, its settings written.
TEST(SideProgramsSessionEnd, SigtermDuringADrippingUpdateCheckEndsScaloraAtOnce)
{
    const TimeLimit limit(120000);
    const QString program = QStringLiteral(SCALORA_PROGRAM);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "not built: " << program.toStdString();
    LocalHttpServer srv;
    LocalHttpServer::Response drip;
    drip.Body = "<html><head><meta name=\"BrixVersion\" content=\"999.0\">";
    drip.FillBytes = 100000;
    drip.DripMs = 1000;
    srv.Set(QStringLiteral("/update.html"), drip);
    QTemporaryDir home;
    const QProcessEnvironment env = HomeEnvironment(home.path());
    const auto run = [&](const std::function<void()>& WhileRunning) {
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, {});
        EXPECT_TRUE(app.waitForStarted(kEventLimitMs));
        EXPECT_TRUE(WaitUntil([&] { return XClient(TestXServer::Shared().DisplayName()).WindowTitled(QStringLiteral("Scalora")) != 0; },
                              60000));
        // Shown before the loop starts, with no start-up call queued.
        WhileRunning();
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        EXPECT_EQ(WaitForEnd(app, 60000), 0);
        return clock.elapsed();
    };
    // A first run writes the settings; the update page is then set in them.
    run([] {});
    const QStringList inis = FilesEndingIn(home.path(), QStringLiteral(".ini"));
    ASSERT_EQ(inis.size(), 1);
    QFile ini(inis[0]);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    ASSERT_TRUE(text.contains(QStringLiteral("Updates_URL="))) << text.toStdString();
    text.replace(QRegularExpression(QStringLiteral("Updates_URL=[^\r\n]*")),
                 QStringLiteral("Updates_URL=") + srv.Url(QStringLiteral("/update.html")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text.toUtf8());
    ini.close();

    const qint64 took = run([&] {
        XClient x(TestXServer::Shared().DisplayName());
        const quint64 w = x.WindowTitled(QStringLiteral("Scalora"));
        ASSERT_NE(w, 0u);
        // The server sends the focus before the keys that follow it.
        x.Focus(w);
        // Help > Check for updates, the menu's first command, by the keyboard:
        // Return once the menu's window is mapped.
        const QList<quint64> before = x.Stack();
        x.TypeCombo({XK_Alt_L, XK_h});
        ASSERT_TRUE(WaitUntil([&] { return x.NewWindow(before) != 0; }, kEventLimitMs))
            << "the Help menu did not open: " << x.Titles().join(QLatin1Char('|')).toStdString();
        x.TypeCombo({XK_Return});
        ASSERT_TRUE(WaitUntil([&] { return srv.Hits(QStringLiteral("/update.html")) == 1; }, kEventLimitMs))
            << "the check did not start: " << x.Titles().join(QLatin1Char('|')).toStdString();
        // It drips: the first byte of the body is out, the rest a second apart.
        ASSERT_TRUE(WaitUntil([&] { return srv.BodiesStarted(QStringLiteral("/update.html")) == 1; }, kEventLimitMs))
            << "the page did not start";
    });
    EXPECT_LT(took, 20000) << "the dripping check held up the end";  // far below its minute's deadline
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(QStringLiteral("Updates_URL=") + srv.Url(QStringLiteral("/update.html"))));
}
