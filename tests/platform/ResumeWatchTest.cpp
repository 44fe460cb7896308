/*
 * Tests TResumeWatcher, which emits Resumed after the machine wakes, and SlideshowOffCalls, which
 * builds the tool calls that turn off desktop wallpaper slideshows. In clock mode an injected
 * SuspendedMs lets the test drive CheckClocks by hand against the kJumpMs threshold. Bus mode runs
 * against a private dbus-daemon with a fake logind that sends PrepareForSleep. The slideshow test
 * checks the xfconf-query calls built from property lists and the gsettings calls built from a
 * current picture URI and a replacement path.
 */
#include <gtest/gtest.h>

#include "Platform/DesktopWallpaper.h"
#include "Platform/ResumeWatch.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QStandardPaths>

TEST(ResumeWatch, ClockGapJumpIsOneResume)
{
    // Suspended time reported by the injected clock. Each row adds its Step to it.
    int64_t gap = 1000;
    // No bus address and false, so the watcher stays off the bus and uses clocks.
    TResumeWatcher w(nullptr, QString(), false);
    ASSERT_FALSE(w.OnBus());
    // The lambda reads gap by reference, so later changes reach the watcher.
    w.SuspendedMs = [&gap] { return gap; };
    w.CheckClocks();  // takes the injected clock's value as the start
    // The spy starts after the first check, so it counts only jumps from then on.
    QSignalSpy spy(&w, &TResumeWatcher::Resumed);
    struct Row {
        int64_t Step;
        int Resumes;
        const char* Why;
    } rows[] = {
        {0, 0, "no suspend between checks"},
        {40, 0, "clock drift is not a resume"},
        {TResumeWatcher::kJumpMs, 0, "exactly the threshold is not a resume"},
        {TResumeWatcher::kJumpMs + 1, 1, "a longer suspend is one resume"},
        {0, 1, "the next check after a resume is quiet"},
        {3600 * 1000, 2, "an hour asleep"},
    };
    // Counts are cumulative: each row's Resumes is the total so far.
    for (const Row& r : rows) {
        gap += r.Step;
        w.CheckClocks();
        EXPECT_EQ(spy.count(), r.Resumes) << r.Why;
    }
}

// Without logind the watch sleeps until the kernel tells of a clock change:
// no timer wakes the program more than once a minute.
TEST(ResumeWatch, WithoutTheBusTheClockWatchWaitsOnTheKernel)
{
    TResumeWatcher w(nullptr, QString(), false);
    ASSERT_FALSE(w.OnBus());
    EXPECT_TRUE(w.WaitsOnClockEvents()) << "a timerfd with TFD_TIMER_CANCEL_ON_SET";
    // Without the bus, the poll interval is the safety-check period.
    EXPECT_EQ(w.PollMs(), TResumeWatcher::kSafetyCheckMs);
    QSignalSpy spy(&w, &TResumeWatcher::Resumed);
    // Awake and no clock set: nothing comes through the timerfd.
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 0);
}

TEST(ResumeWatch, RealClocksShowNoResumeWhileAwake)
{
    // The real suspended time since boot is never negative.
    EXPECT_GE(SuspendedMsSinceBoot(), 0);
    TResumeWatcher w(nullptr, QString(), false);
    QSignalSpy spy(&w, &TResumeWatcher::Resumed);
    // Two readings taken while awake must not differ by more than the threshold.
    w.CheckClocks();
    EXPECT_EQ(spy.count(), 0);
}

TEST(ResumeWatch, LogindPrepareForSleepFalseIsAResume)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    // A private session bus. --print-address=1 writes its address to standard output so it can be
    // read below.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForReadyRead(kEventLimitMs));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    {
        // A named connection that owns the logind service name, so the watcher finds a logind on
        // this bus.
        QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("resume-logind"));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        // Given an address and true, the watcher must join the bus.
        TResumeWatcher w(nullptr, address, true);
        ASSERT_TRUE(w.OnBus());
        EXPECT_EQ(w.PollMs(), 0) << "logind tells: no timer";
        QSignalSpy spy(&w, &TResumeWatcher::Resumed);
        // Sends going-to-sleep (true) and then waking (false). Only the waking signal should
        // count.
        for (bool starting : {true, false}) {
            QDBusMessage sig = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                          QStringLiteral("org.freedesktop.login1.Manager"),
                                                          QStringLiteral("PrepareForSleep"));
            sig << starting;
            ASSERT_TRUE(logind.send(sig));
        }
        EXPECT_TRUE(WaitUntil([&] { return spy.count() >= 1; }, kEventLimitMs));
        // Handles events still waiting after the wait, so a second, wrong emission would show in
        // the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 1) << "going to sleep is not a resume";
    }
    // The named connection is dropped after its scope has ended.
    QDBusConnection::disconnectFromBus(QStringLiteral("resume-logind"));
    bus.kill();
    bus.waitForFinished();
}

TEST(DesktopSlideshow, CallsThatTurnItOff)
{
    // Two monitors' cycle-enable properties plus one last-image property that is not a switch.
    const QStringList xfce = {QStringLiteral("/backdrop/screen0/monitorDP-1/workspace0/backdrop-cycle-enable"),
                              QStringLiteral("/backdrop/screen0/monitorDP-1/workspace0/last-image"),
                              QStringLiteral("/backdrop/screen0/monitorHDMI-1/workspace0/backdrop-cycle-enable")};
    const QList<TToolCall> x = SlideshowOffCalls(TDesktopKind::Xfce, xfce, QString(), QString());
    // One call for each backdrop-cycle-enable property; last-image is skipped.
    ASSERT_EQ(x.size(), 2);
    EXPECT_EQ(x[0], (TToolCall{QStringLiteral("xfconf-query"),
                               {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), xfce[0],
                                QStringLiteral("-s"), QStringLiteral("false")}}));
    // Argument 3 is the property path, after -c, xfce4-desktop and -p.
    EXPECT_EQ(x[1].Args[3], xfce[2]);

    // The replacement path contains a space.
    const QString bmp = QStringLiteral("/home/u/.local/share/Velora Wallpaper/VeloraWallpaper.bmp");
    struct Row {
        TDesktopKind Kind;
        QString Uri;
        QString Replacement;
        int Calls;
        const char* Why;
    } rows[] = {
        {TDesktopKind::Gnome, QStringLiteral("'file:///usr/share/backgrounds/gnome/adwaita-timed.xml'"), bmp, 2,
         "a GNOME slideshow XML is replaced (light and dark)"},
        {TDesktopKind::Cinnamon, QStringLiteral("'file:///usr/share/cinnamon-background-properties/x.XML'"), bmp, 1,
         "Cinnamon has one picture key"},
        {TDesktopKind::Gnome, QStringLiteral("'file:///home/u/Pictures/a.jpg'"), bmp, 0, "a still picture is left alone"},
        {TDesktopKind::Gnome, QStringLiteral("'file:///usr/share/backgrounds/x.xml'"), QString(), 0,
         "no replacement: nothing is changed"},
        {TDesktopKind::Kde, QStringLiteral("'file:///x.xml'"), bmp, 0, "other desktops have no slideshow switch here"},
    };
    for (const Row& r : rows) {
        // No Xfce properties. The URI is given in gsettings' quoted form.
        const QList<TToolCall> calls = SlideshowOffCalls(r.Kind, {}, r.Uri, r.Replacement);
        EXPECT_EQ(calls.size(), r.Calls) << r.Why;
        for (const TToolCall& c : calls) {
            EXPECT_EQ(c.Program, QStringLiteral("gsettings")) << r.Why;
            // The last argument is the replacement as a file URI, with the space written as %20.
            EXPECT_EQ(c.Args.last(), QStringLiteral("file:///home/u/.local/share/Velora%20Wallpaper/VeloraWallpaper.bmp"))
                << r.Why;
        }
    }
}
