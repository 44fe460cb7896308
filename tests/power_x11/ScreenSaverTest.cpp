/*
 * Tests the screen-saver and monitor-power calls against a private Xvfb that a global gtest
 * environment starts once for the whole test program. A fake shell service fails every program it
 * is asked to start, so what the tests observe is the X server's own saver. SetSaver sets the
 * server's time-out directly through Xlib. Each test that changes it sets it back to zero, so the
 * next test starts with the saver off and no time-out.
 */
#include <gtest/gtest.h>

#include "Platform/ScreenSaver.h"
#include "Platform/Shell.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Power.h"
#include "XvfbServer.h"
#include "support/ServiceSwap.h"
#include "support/TempUserDirs.h"
#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <X11/Xlib.h>

namespace {

// Created by the environment's SetUp before the first test and null again after TearDown; SetSaver
// and the fixture read it.
XvfbServer* gServer = nullptr;

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gServer = new XvfbServer; }
    void TearDown() override
    {
        delete gServer;
        gServer = nullptr;
    }
};
// Registering during static initialisation hands the environment to gtest, which calls SetUp
// before any test runs; the returned pointer is not used.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A shell that records programs instead of starting them and fails them, so
// the X server's own saver is what the tests see.
class RefusingShell final : public IShellService {
public:
    // Records the call as "program arg1 arg2" and answers SE_ERR_FNF, so the caller sees the start
    // fail.
    ShellResult StartProgram(const QString& program, const QStringList& args, const QString&) override
    {
        Started.append(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
        ShellResult r;
        r.Code = SE_ERR_FNF;
        return r;
    }
    ShellResult OpenWithDesktop(const QString&) override { return ShellResult{SE_ERR_NOASSOC, {}}; }
    bool ShowInFolder(const QString&) override { return false; }
    bool MoveToTrash(const QString&) override { return false; }
    QStringList DisplaySettingsCommand() override { return {}; }
    QStringList Started;
    // As the last member it is constructed after Started and destroyed before it.
    ServiceSwap<IShellService> Use{Shell, SetShellService, this};  // installed while it lives
};

// Sets the server's screen-saver time-out (xset s <seconds>) and turns the
// saver off.
void SetSaver(int timeout)
{
    // ASSERT_NE in a void helper only returns from the helper; the calling test still goes on.
    Display* dpy = XOpenDisplay(gServer->Display().constData());
    ASSERT_NE(dpy, nullptr);
    // Interval 0 with the given time-out; ScreenSaverReset then stops a saver that is showing, so
    // ScreenSaverShowing reads 0 afterwards.
    XSetScreenSaver(dpy, timeout, 0, DefaultBlanking, DefaultExposures);
    XForceScreenSaver(dpy, ScreenSaverReset);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

class ScreenSaverX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips the test body, so no test talks to an X server that is not
        // there.
        if (!gServer || gServer->Display().isEmpty()) GTEST_SKIP() << "Xvfb could not be started";
    }
};

}  // namespace

TEST_F(ScreenSaverX, StartsOnlyWithATimeOut)
{
    RefusingShell shell;
    SetSaver(0);
    EXPECT_EQ(ScreenSaverTimeout(), 0);
    EXPECT_FALSE(StartScreenSaver());
    EXPECT_EQ(ScreenSaverShowing(), 0);

    SetSaver(600);
    EXPECT_EQ(ScreenSaverTimeout(gServer->Display()), 600);
    EXPECT_TRUE(StartScreenSaver());
    EXPECT_EQ(ScreenSaverShowing(), 1);
    // xdg-screensaver, where installed, was asked first and refused.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-screensaver")).isEmpty())
        EXPECT_EQ(shell.Started.size(), 1);
    else
        EXPECT_TRUE(shell.Started.isEmpty());
    // Setting the time-out back to 0 also resets the saver, which the next check expects to be
    // off.
    SetSaver(0);
    EXPECT_EQ(ScreenSaverShowing(), 0);
}

TEST_F(ScreenSaverX, TimeOutSetKeepsTheServersOtherValues)
{
    SetSaver(600);
    Display* dpy = XOpenDisplay(gServer->Display().constData());
    ASSERT_NE(dpy, nullptr);
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    // The interval, blanking and exposure values are recorded first, so the checks below show that
    // only the time-out changed: 7 * 60 = 420.
    XGetScreenSaver(dpy, &timeout, &interval, &blanking, &exposures);
    EXPECT_TRUE(SetScreenSaverTimeout(7 * 60, gServer->Display()));
    EXPECT_EQ(ScreenSaverTimeout(gServer->Display()), 420);
    int t2 = 0, i2 = 0, b2 = 0, e2 = 0;
    XGetScreenSaver(dpy, &t2, &i2, &b2, &e2);
    EXPECT_EQ(t2, 420);
    EXPECT_EQ(i2, interval);
    EXPECT_EQ(b2, blanking);
    EXPECT_EQ(e2, exposures);
    XCloseDisplay(dpy);
    // No server runs on this display, so the set fails.
    EXPECT_FALSE(SetScreenSaverTimeout(60, QByteArray(":4093")));
    SetSaver(0);
}

TEST_F(ScreenSaverX, UnreachableDisplay)
{
    // On a display nobody runs, every query answers -1, activation answers false and the standby
    // answers NoDisplay.
    const QByteArray none(":4093");
    EXPECT_EQ(ScreenSaverTimeout(none), -1);
    EXPECT_EQ(ScreenSaverShowing(none), -1);
    EXPECT_FALSE(ActivateScreenSaver(none));
    EXPECT_EQ(MonitorsStandby(none), TMonitorPowerResult::NoDisplay);
}

TEST_F(ScreenSaverX, MonitorsOffWithoutDpmsIsLogged)
{
    // Static because AppData, once created, outlives this test and keeps using the temporary user
    // directories.
    static TempUserDirs dirs;
    if (!AppData) AppData = TAppDataCore::Create(QStringLiteral("PowerX11Tests"), QString(), false);
    ASSERT_NE(AppData->RamLog, nullptr);
    // Xvfb drives no monitors: it has no DPMS.
    EXPECT_EQ(MonitorsStandby(), TMonitorPowerResult::NoDpms);

    QElapsedTimer t;
    t.start();
    TurnMonitorOff();
    // The call must come back at least 500 ms before the standby delay, so the work after that
    // delay happens later, not inside the call.
    EXPECT_LT(t.elapsed(), kMonitorOffDelayMs - 500);  // returns before the standby delay
    const QString line = QStringLiteral("TurnMonitorOff: the X server has no DPMS.");
    // Events are processed in 20 ms slices until the log line appears or the event limit passes.
    while (!AppData->RamLog->GetAsText().contains(line) && t.elapsed() < kEventLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains(line));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(t.elapsed(), kMonitorOffDelayMs * 95 / 100 - 20);
}
