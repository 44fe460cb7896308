// The built VeloraWallpaper, started with a two-item playlist, ended the
// ways a log-out ends it: SIGTERM, SIGHUP and its X server ending. Each end
// exits with status 0 and leaves the INI file a SIGTERM writes (the same
// keys and values), not the few lines the start-up wrote; also while a box
// is open, its caller still waiting in the box's loop, and when the X server
// ends at any moment of the close SIGTERM began. A download cut by any of
// these ends leaves no temporary file.
#include "ProgramProcess.h"
#include "support/LogOutEnd.h"
#include "support/PartFilesEnd.h"
#include "support/TestXClient.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace ProgramProcess;

const QSize kScreen(1280, 720);
const QList<TestXServer::Monitor> kMonitors = {{QStringLiteral("M1"), QRect(0, 0, 1280, 720)}};

const QByteArray kUserSettings = "[SpecialSettings]\npnlTop.Height=300\npnlTop.Share=400\n[Updater]\nCheckEvery=5\n";

class ProgramLogOut : public ProgramFixture {
protected:
    void SetUp() override { SetUpProgram(kScreen, kMonitors); }

    struct RRun {
        RProcessEnd End;
        QString Ini;
        QString Home;
    };

    // A first start with a two-item playlist in a home of its own, ended by
    // How; with Damaged, the command line names a damaged playlist and the
    // end comes while the start's error box is open.
    RRun Run(TLogOut How, const QByteArray& Damaged = {}, int ThenMs = 0)
    {
        RRun r;
        r.Home = H + QStringLiteral("/") + QString::number(int(How)) + (Damaged.isEmpty() ? QString() : QStringLiteral("box"))
                 + (How == TLogOut::SigTermThenXServerEnds ? QStringLiteral("-%1").arg(ThenMs) : QString());
        if (!X.Running()) EXPECT_EQ(X.Start(kScreen, kMonitors), QString());
        const QString a = MakePicture(r.Home + QStringLiteral("/pics/a.jpg"), QColor(30, 60, 200));
        const QString b = MakePicture(r.Home + QStringLiteral("/pics/b.jpg"), QColor(40, 170, 60));
        const QString list = MakePlaylist(r.Home + QStringLiteral("/lists/two.Velora"), {a, b});
        const QProcessEnvironment env = LaterRunEnvironment(r.Home, X.DisplayName());
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString damaged = r.Home + QStringLiteral("/lists/damaged.Velora");
        if (!Damaged.isEmpty()) {
            QFile f(damaged);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(Damaged) == Damaged.size());
            // What the user set in earlier runs.
            QFile ini(r.Home + QStringLiteral("/.local/share/Velora Wallpaper/Velora Wallpaper.ini"));
            EXPECT_TRUE(ini.open(QIODevice::Append));
            ini.write(kUserSettings);
        }
        app.start(Program(), {Damaged.isEmpty() ? list : damaged});
        EXPECT_TRUE(app.waitForStarted(kEventLimitMs));
        if (!Damaged.isEmpty()) {
            {
                // Closed before the X server may end.
                XClient x(QByteArray(X.DisplayName()));
                const auto boxShown = [&] {
                    const quint64 w = x.WindowTitled(QStringLiteral("Error"));
                    return w && x.Mapped(w);
                };
                EXPECT_TRUE(Poll([&] { return app.state() != QProcess::Running || boxShown(); }, 90000)) << LogOutName(How);
            }
            EXPECT_EQ(app.state(), QProcess::Running) << LogOutName(How) << ": ended early, " << EndOf(app);
            QThread::msleep(300);
            r.End = EndBy(How, app, X);
            r.Ini = FilesText(r.Home + QStringLiteral("/.local/share/Velora Wallpaper"), QStringLiteral(".ini"));
            // The failed load left the file as it was.
            QFile f(damaged);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == Damaged) << LogOutName(How);
            return r;
        }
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
        EXPECT_EQ(app.state(), QProcess::Running) << LogOutName(How) << ": ended early, " << EndOf(app);
        // A second restore is answered once the program's loop has run
        // the work the first one queued (its own changes nothing more).
        EXPECT_TRUE(restore()) << LogOutName(How) << ": a second restore answered";
        r.End = EndBy(How, app, X, 60000, ThenMs);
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
    ASSERT_EQ(term.End, 0);
    const QStringList want = IniEntries(term.Ini, term.Home, volatileKeys);
    ASSERT_GT(term.Ini.size(), 1000) << term.Ini.toStdString();
    for (const TLogOut how : {TLogOut::SigHup, TLogOut::XServerEnds}) {
        const RRun r = Run(how);
        EXPECT_EQ(r.End, 0) << LogOutName(how);
        std::printf("%s: %s, INI %lld bytes; SIGTERM's %lld bytes\n", LogOutName(how), r.End.Seen().c_str(),
                    qlonglong(r.Ini.toUtf8().size()), qlonglong(term.Ini.toUtf8().size()));
        const QStringList got = IniEntries(r.Ini, r.Home, volatileKeys);
        EXPECT_TRUE(got == want) << LogOutName(how) << ": " << r.Ini.size() << " bytes against SIGTERM's " << term.Ini.size()
                             << "\nmissing:\n" << Missing(want, got) << "\nextra:\n" << Missing(got, want);
    }
}

// A log-out's pair: SIGTERM, and the X server ending while the close it
// began runs (at its start, inside, after). Whenever the display goes, the
// program exits 0 with what SIGTERM alone writes.
TEST_F(ProgramLogOut, SigtermThenTheXServerEndingKeepsWhatSigtermKeeps)
{
    if (IsSkipped() || HasFatalFailure()) return;
    const QStringList volatileKeys = {QStringLiteral("Last_Run"), QStringLiteral("MainFormFontColor")};
    const RRun term = Run(TLogOut::SigTerm);
    ASSERT_EQ(term.End, 0);
    ASSERT_GT(term.Ini.size(), 1000) << term.Ini.toStdString();
    const QStringList want = IniEntries(term.Ini, term.Home, volatileKeys);
    for (const int ms : {0, 60, 150, 400, 800}) {
        const RRun r = Run(TLogOut::SigTermThenXServerEnds, {}, ms);
        std::printf("SIGTERM, the X server gone %d ms later: %s, INI %lld bytes; SIGTERM's %lld bytes\n", ms, r.End.Seen().c_str(),
                    qlonglong(r.Ini.toUtf8().size()), qlonglong(term.Ini.toUtf8().size()));
        EXPECT_EQ(r.End, 0) << ms << " ms";
        const QStringList got = IniEntries(r.Ini, r.Home, volatileKeys);
        EXPECT_TRUE(got == want) << ms << " ms: " << r.Ini.size() << " bytes against SIGTERM's " << term.Ini.size()
                                 << "\nmissing:\n" << Missing(want, got) << "\nextra:\n" << Missing(got, want);
    }
}

// The end comes while the error box about a damaged playlist is open. On
// SIGTERM and SIGHUP the box closes, its caller returns and the program ends
// in order; with the X server gone the caller never runs again and the save
// works from what the start had made. Each exits 0; the user's earlier
// settings survive, and the window not yet laid out writes no pane size of
// its own over them.
TEST_F(ProgramLogOut, EachEndWhileABoxIsOpenKeepsWhatSigtermKeeps)
{
    if (IsSkipped() || HasFatalFailure()) return;
    const QStringList volatileKeys = {QStringLiteral("Last_Run"), QStringLiteral("MainFormFontColor")};
    const QByteArray damaged = QByteArray("VeloraPlaylist") + QByteArray(300, '\xee');
    const RRun term = Run(TLogOut::SigTerm, damaged);
    ASSERT_EQ(term.End, 0);
    ASSERT_GT(term.Ini.size(), 1000) << term.Ini.toStdString();
    const QStringList want = IniEntries(term.Ini, term.Home, volatileKeys);
    const RRun hup = Run(TLogOut::SigHup, damaged);
    EXPECT_EQ(hup.End, 0);
    const QStringList gotHup = IniEntries(hup.Ini, hup.Home, volatileKeys);
    EXPECT_TRUE(gotHup == want) << "SIGHUP\nmissing:\n" << Missing(want, gotHup) << "\nextra:\n" << Missing(gotHup, want);
    // The display gone before the start-up that the box held up has ended:
    // the settings stored before stay (or what the laid-out window wrote
    // over them, as SIGTERM's end did), with every section the ordered end
    // wrote; the start-up's own defaults may not have been written.
    QStringList sections;
    for (const QString& e : want) sections.append(e.section(QLatin1Char(']'), 0, 0));
    sections.removeDuplicates();
    const auto expectKept = [&](const RRun& R, const std::string& How) {
        EXPECT_EQ(R.End, 0) << How;
        const QStringList got = IniEntries(R.Ini, R.Home, volatileKeys);
        for (const char* kept : {"[SpecialSettings] pnlTop.Height=300", "[SpecialSettings] pnlTop.Share=400", "[Updater] CheckEvery=5"}) {
            const QString entry = QString::fromLatin1(kept), key = entry.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            const QStringList ended = want.filter(key);
            EXPECT_TRUE(got.contains(entry) || (!ended.isEmpty() && got.contains(ended.first())))
                << How << ": " << kept << "\n" << R.Ini.toStdString();
        }
        for (const QString& s : sections)
            EXPECT_FALSE(got.filter(s + QLatin1Char(']')).isEmpty()) << How << ": " << qPrintable(s) << "]\n" << R.Ini.toStdString();
    };
    expectKept(Run(TLogOut::XServerEnds, damaged), "the X server ending");
    // SIGTERM closes the box; the display goes as its caller returns, or
    // inside the close that follows.
    for (const int ms : {0, 150})
        expectKept(Run(TLogOut::SigTermThenXServerEnds, damaged, ms), "SIGTERM, the X server " + std::to_string(ms) + " ms later");
}

// An online item whose picture drips in, shown at the start, ended each way
// a session ends the program: no temporary file of the download stays in
// "Downloaded wallpapers". One that a killed run left is removed by the next
// start, and so is one left in "Dragged images"; a file of another name, one
// of the pattern outside those folders, and a FIFO of the pattern stay.
TEST_F(ProgramLogOut, EveryEndRemovesTheCutDownloadsTemporaryFile)
{
    if (IsSkipped() || HasFatalFailure()) return;
    LocalHttpServer srv;
    srv.Set(QStringLiteral("/media/sky.jpg"), DrippingJpeg());
    const auto makeHome = [&](int Run) { return H + QStringLiteral("/part-") + QString::number(Run); };
    const auto start = [&](QProcess& App, TestXServer& Server, const QString& Home) {
        EXPECT_EQ(Server.Start(kScreen, kMonitors), QString());
        const QString list = MakePlaylist(Home + QStringLiteral("/lists/online.Velora"), {srv.Url(QStringLiteral("/media/sky.jpg"))});
        App.setProcessEnvironment(LaterRunEnvironment(Home, Server.DisplayName()));
        App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        App.start(Program(), {list});
        EXPECT_TRUE(App.waitForStarted(kEventLimitMs));
        return Poll([&] { return !PartFilesUnder(Home + QStringLiteral("/.local/share/Velora Wallpaper/Downloaded wallpapers")).isEmpty(); },
                    90000);
    };
    ExpectEveryEndRemovesPartFiles("VeloraWallpaper", makeHome, start);
    const QString home = makeHome(99);
    ExpectTheNextStartRemovesAKilledRunsPartFile(home, home + QStringLiteral("/.local/share/Velora Wallpaper"), start,
                                                 {home + QStringLiteral("/.local/share/Velora Wallpaper/Dragged images")});
}

}  // namespace
