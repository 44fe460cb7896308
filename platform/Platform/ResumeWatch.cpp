/*
 * Reports waking from sleep by one of two means, chosen once in the constructor: logind's
 * PrepareForSleep signal when a bus connection subscribes to it, otherwise a clock watch on the
 * time spent suspended (BOOTTIME minus MONOTONIC). In the clock watch, CheckClocks runs from two
 * sources: a cancel-on-set real-time timerfd through ClockEvent, and a QTimer. Both sources share
 * FLastGap, so each check measures growth since the previous check, whichever source ran it. If
 * the timerfd cannot be armed again, its notifier is switched off and the timer is left at the
 * fallback interval.
 */
#include "Platform/ResumeWatch.h"

#include <QDBusConnection>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

int64_t SuspendedMsSinceBoot()
{
    timespec boot{}, mono{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    // Seconds and nanoseconds are subtracted separately, and a negative nanosecond part still
    // gives the right result: boot 5 s 100 ms and mono 2 s 900 ms give 3000 + (-800) = 2200 ms.
    return (int64_t(boot.tv_sec) - mono.tv_sec) * 1000 + (int64_t(boot.tv_nsec) - mono.tv_nsec) / 1000000;
}

TResumeWatcher::TResumeWatcher(QObject* Parent, const QString& BusAddress, bool UseBus)
    : QObject(Parent), SuspendedMs(SuspendedMsSinceBoot)
{
    if (UseBus) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!BusAddress.isEmpty()) {
            // The private connection name comes from this object's address, so each live watcher
            // has its own name; the destructor disconnects by that name.
            FBusName = QStringLiteral("velora-resume-%1").arg(quintptr(this));
            bus = QDBusConnection::connectToBus(BusAddress, FBusName);
        }
        if (bus.isConnected())
            FOnBus = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                 this, SLOT(PrepareForSleep(bool)));
    }
    // With the logind subscription in place, neither the timerfd nor the timer is set up, so
    // PollMs reports 0.
    if (FOnBus) return;
    // Starting from the current gap means that suspensions before the watcher existed do not count
    // at the first check.
    FLastGap = SuspendedMs();
    FClockFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FClockFd >= 0 && ArmClockFd()) {
        FClockNotifier = new QSocketNotifier(FClockFd, QSocketNotifier::Read, this);
        connect(FClockNotifier, &QSocketNotifier::activated, this, &TResumeWatcher::ClockEvent);
    } else {
        if (FClockFd >= 0) ::close(FClockFd);
        FClockFd = -1;
    }
    // With the timerfd, the timer is only a backstop that runs every 60 s; without it, the timer
    // alone checks every 30 s.
    FTimer.setInterval(FClockFd >= 0 ? kSafetyCheckMs : kFallbackCheckMs);
    connect(&FTimer, &QTimer::timeout, this, &TResumeWatcher::CheckClocks);
    FTimer.start();
}

TResumeWatcher::~TResumeWatcher()
{
    delete FClockNotifier;
    if (FClockFd >= 0) ::close(FClockFd);
    if (!FBusName.isEmpty()) QDBusConnection::disconnectFromBus(FBusName);
}

bool TResumeWatcher::ArmClockFd()
{
    // An expiry that never comes: the fd only wakes when the clock is set.
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    // With an absolute real-time expiry and TFD_TIMER_CANCEL_ON_SET, the fd wakes on a
    // discontinuous change of the real-time clock and not on expiry.
    return ::timerfd_settime(FClockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void TResumeWatcher::ClockEvent()
{
    uint64_t expiries = 0;
    // ECANCELED: the clock was set (or the machine resumed); arm again.
    while (::read(FClockFd, &expiries, sizeof expiries) > 0) {
    }
    // The loop drains the fd until a read fails, which clears its readable state; the timer is
    // then armed again so that the next clock change wakes it.
    if (!ArmClockFd()) {
        // Should not happen; the timer alone tells of resumes from now on.
        FClockNotifier->setEnabled(false);
        FTimer.setInterval(kFallbackCheckMs);
    }
    // Clock sets and resumes both land here; CheckClocks tells them apart by the growth of the
    // gap, so setting the clock alone emits nothing.
    CheckClocks();
}

void TResumeWatcher::CheckClocks()
{
    const int64_t gap = SuspendedMs();
    // Example: a gap of 1000 ms at the last check and 5500 ms now is a growth of 4500 > 3000, so
    // it counts as a resume. Setting the clock leaves the gap unchanged, and a suspension of 3 s
    // or less is not reported.
    const bool jumped = gap - FLastGap > kJumpMs;
    FLastGap = gap;
    if (jumped) emit Resumed();
}

void TResumeWatcher::PrepareForSleep(bool Starting)
{
    // PrepareForSleep(true) arrives before suspending and is ignored; false arrives after waking.
    if (!Starting) emit Resumed();
}
