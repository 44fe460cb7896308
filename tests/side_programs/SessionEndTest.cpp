// Sitesweep, Feedpull and Scalora, each started as a process of its own on
// the test X server in a temporary home, ended by SIGTERM as a log-out does:
// each exits with status 0 after writing its INI file (and Sitesweep its
// project), also while a box is open.
#include "support/TestXClient.h"
#include "support/TestXServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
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

QProcessEnvironment HomeEnvironment(const QString& Home)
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
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(TestXServer::Shared().DisplayName()));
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
        ASSERT_TRUE(app.waitForStarted(10000));
        const int windowsBefore = 0;
        EXPECT_TRUE(WaitUntil([&] { return Titles().join(QLatin1Char('|')).contains(p.title); }, 60000))
            << Titles().join(QLatin1Char('|')).toStdString();
        if (p.firstRunBox)
            EXPECT_TRUE(WaitUntil([&] { return Titles().size() >= windowsBefore + 2; }, 30000))
                << "the box: " << Titles().join(QLatin1Char('|')).toStdString();
        QThread::msleep(300);   // the start-up's queued work has run
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(60000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);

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
