// The built VeloraWallpaper, started with a two-item playlist, ended the
// ways a log-out ends it: SIGTERM, SIGHUP and its X server ending. Each end
// exits with status 0 and leaves the INI file a SIGTERM writes (the same
// keys and values), not the few lines the start-up wrote.
#include "ProgramProcess.h"
#include "support/LogOutEnd.h"

#include <QDir>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace ProgramProcess;

const QSize kScreen(1280, 720);
const QList<TestXServer::Monitor> kMonitors = {{QStringLiteral("M1"), QRect(0, 0, 1280, 720)}};

class ProgramLogOut : public ProgramFixture {
protected:
    void SetUp() override { SetUpProgram(kScreen, kMonitors); }

    struct RRun {
        int Code = -2;
        QString Ini;
        QString Home;
    };

    // A first start with a two-item playlist in a home of its own, ended by How.
    RRun Run(TLogOut How)
    {
        RRun r;
        r.Home = H + QStringLiteral("/") + QString::number(int(How));
        if (!X.Running()) EXPECT_EQ(X.Start(kScreen, kMonitors), QString());
        const QString a = MakePicture(r.Home + QStringLiteral("/pics/a.jpg"), QColor(30, 60, 200));
        const QString b = MakePicture(r.Home + QStringLiteral("/pics/b.jpg"), QColor(40, 170, 60));
        const QString list = MakePlaylist(r.Home + QStringLiteral("/lists/two.Velora"), {a, b});
        const QProcessEnvironment env = LaterRunEnvironment(r.Home, X.DisplayName());
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(Program(), {list});
        EXPECT_TRUE(app.waitForStarted(10000));
        // Up once a second start without a file (a "restore") is answered.
        const auto restore = [&] {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(Program(), {});
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        const auto listening = [&] {
            return !QDir(r.Home + QStringLiteral("/run")).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Hidden).isEmpty();
        };
        EXPECT_TRUE(Poll([&] { return app.state() != QProcess::Running || listening(); }, 60000)) << LogOutName(How);
        EXPECT_TRUE(Poll([&] { return app.state() != QProcess::Running || restore(); }, 90000)) << LogOutName(How);
        EXPECT_EQ(app.state(), QProcess::Running) << LogOutName(How) << ": ended early, " << app.exitCode();
        QThread::msleep(500);  // the restore's queued work has run
        r.Code = EndBy(How, app, X);
        r.Ini = FilesText(r.Home + QStringLiteral("/.local/share/Velora Wallpaper"), QStringLiteral(".ini"));
        return r;
    }
};

TEST_F(ProgramLogOut, SighupAndTheXServerEndingKeepWhatSigtermKeeps)
{
    if (IsSkipped() || HasFatalFailure()) return;
    // The date of the last run may turn over between the runs; the ordered
    // close writes the font colour of the window it has disabled.
    const QStringList volatileKeys = {QStringLiteral("Last_Run"), QStringLiteral("MainFormFontColor")};
    const RRun term = Run(TLogOut::SigTerm);
    ASSERT_EQ(term.Code, 0);
    const QStringList want = IniEntries(term.Ini, term.Home, volatileKeys);
    ASSERT_GT(term.Ini.size(), 1000) << term.Ini.toStdString();
    for (const TLogOut how : {TLogOut::SigHup, TLogOut::XServerEnds}) {
        const RRun r = Run(how);
        EXPECT_EQ(r.Code, 0) << LogOutName(how);
        std::printf("%s: status %d, INI %lld bytes; SIGTERM's %lld bytes\n", LogOutName(how), r.Code,
                    qlonglong(r.Ini.toUtf8().size()), qlonglong(term.Ini.toUtf8().size()));
        const QStringList got = IniEntries(r.Ini, r.Home, volatileKeys);
        EXPECT_TRUE(got == want) << LogOutName(how) << ": " << r.Ini.size() << " bytes against SIGTERM's " << term.Ini.size()
                             << "\nmissing:\n" << Missing(want, got) << "\nextra:\n" << Missing(got, want);
    }
}

}  // namespace
