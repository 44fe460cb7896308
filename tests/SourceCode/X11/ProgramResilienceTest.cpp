// The built VeloraWallpaper against a killed process and a hostile /tmp:
// a picture handed over survives kill -9 a few seconds later (the playlist
// is saved soon after a change, not only at the end); a second start whose
// hand-over gets no answer says so and ends non-zero; a fallback socket
// folder taken by someone else gives a working instance, not a silent exit.
#include "ProgramProcess.h"
#include "TestAppData.h"
#include "VmWallpaperListIO.h"
#include "support/TestXServer.h"
#include "support/EventLimit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace ProgramProcess;

class ProgramResilience : public ProgramFixture {
protected:
    void SetUp() override
    {
        SetUpProgram(QSize(1280, 720), {{QStringLiteral("M1"), QRect(0, 0, 1280, 720)}});
        if (IsSkipped() || HasFatalFailure()) return;
        A = MakePicture(H + QStringLiteral("/pics/a.jpg"), QColor(30, 60, 200));
        B = MakePicture(H + QStringLiteral("/pics/b.jpg"), QColor(40, 170, 60));
        Red = MakePicture(H + QStringLiteral("/drop/red.jpg"), QColor(220, 30, 30));
        List = MakePlaylist(H + QStringLiteral("/lists/first.Velora"), {A, B});
        Env = LaterRunEnvironment(H, X.DisplayName());
    }
    // True when a socket file lies in Folder.
    static bool HasSocket(const QString& Folder)
    {
        return !QDir(Folder).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Hidden).isEmpty();
    }
    // Starts the first instance and waits until it listens in SocketFolder.
    void StartFirst(QProcess& App, const QString& SocketFolder)
    {
        App.setProcessEnvironment(Env);
        App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        App.start(Program(), {List});
        ASSERT_TRUE(App.waitForStarted(kEventLimitMs));
        ASSERT_TRUE(Poll([&] { return HasSocket(SocketFolder) || App.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(App.state(), QProcess::Running) << "ended with " << App.exitCode();
        ASSERT_TRUE(HasSocket(SocketFolder));
        // Up in full once it answers a hand-over (a picture it already has).
        EXPECT_TRUE(Poll([&] { return Second(A).first == 0; }, 90000)) << "the first instance answers";
    }
    // A second start with Arg: its exit code and stderr.
    std::pair<int, QString> Second(const QString& Arg)
    {
        QProcess p;
        p.setProcessEnvironment(Env);
        p.start(Program(), {Arg});
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
    }
    void Stop(QProcess& App)
    {
        ::kill(pid_t(App.processId()), SIGTERM);
        EXPECT_TRUE(App.waitForFinished(60000));
        EXPECT_EQ(App.exitCode(), 0);
    }

    QString A, B, Red, List;
};

}  // namespace

TEST_F(ProgramResilience, AHandedPictureIsSavedWhileItRunsAndSurvivesKillNine)
{
    QProcess app;
    StartFirst(app, H + QStringLiteral("/run"));
    const auto [code, err] = Second(Red);
    EXPECT_EQ(code, 0) << err.toStdString();
    // Saved while the program runs on (a loaded machine may take a while).
    EXPECT_TRUE(Poll([&] { return PlaylistItems(List).contains(Red); }, kEventLimitMs))
        << PlaylistItems(List).join(QLatin1Char('|')).toStdString();
    ::kill(pid_t(app.processId()), SIGKILL);
    app.waitForFinished(kEventLimitMs);
    const QStringList items = PlaylistItems(List);
    EXPECT_TRUE(items.contains(Red)) << items.join(QLatin1Char('|')).toStdString();
}

TEST_F(ProgramResilience, ASecondStartWhoseHandOverGetsNoAnswerSaysSo)
{
    QProcess app;
    StartFirst(app, H + QStringLiteral("/run"));
    ::kill(pid_t(app.processId()), SIGSTOP);  // hung: it holds the lock and the socket, and never answers
    const auto [code, err] = Second(Red);
    ::kill(pid_t(app.processId()), SIGCONT);
    EXPECT_TRUE(code == 1 && err.contains(QStringLiteral("did not answer")) && err.contains(Red))
        << "exit " << code << ", stderr: " << err.toStdString();
    Stop(app);
}

TEST_F(ProgramResilience, ASquattedSocketFolderGivesAWorkingInstance)
{
    // No runtime folder, and "velora-<uid>" in the temporary folder is a file someone else made.
    const QString tmp = H + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    QFile squat(tmp + QStringLiteral("/velora-%1").arg(::geteuid()));
    ASSERT_TRUE(squat.open(QIODevice::WriteOnly));
    squat.close();
    Env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    Env.insert(QStringLiteral("TMPDIR"), tmp);
    QProcess app;
    StartFirst(app, H + QStringLiteral("/.cache/velora-run"));
    const auto [code, err] = Second(Red);
    EXPECT_EQ(code, 0) << err.toStdString();
    Stop(app);
}
