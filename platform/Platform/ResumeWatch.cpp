#include "Platform/ResumeWatch.h"

#include <QDBusConnection>
#include <ctime>

int64_t SuspendedMsSinceBoot()
{
    timespec boot{}, mono{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    return (int64_t(boot.tv_sec) - mono.tv_sec) * 1000 + (int64_t(boot.tv_nsec) - mono.tv_nsec) / 1000000;
}

TResumeWatcher::TResumeWatcher(QObject* Parent, const QString& BusAddress, bool UseBus)
    : QObject(Parent), SuspendedMs(SuspendedMsSinceBoot)
{
    if (UseBus) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!BusAddress.isEmpty()) {
            FBusName = QStringLiteral("velora-resume-%1").arg(quintptr(this));
            bus = QDBusConnection::connectToBus(BusAddress, FBusName);
        }
        if (bus.isConnected())
            FOnBus = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                 this, SLOT(PrepareForSleep(bool)));
    }
    if (!FOnBus) {
        FLastGap = SuspendedMs();
        FTimer.setInterval(kCheckMs);
        connect(&FTimer, &QTimer::timeout, this, &TResumeWatcher::CheckClocks);
        FTimer.start();
    }
}

TResumeWatcher::~TResumeWatcher()
{
    if (!FBusName.isEmpty()) QDBusConnection::disconnectFromBus(FBusName);
}

void TResumeWatcher::CheckClocks()
{
    const int64_t gap = SuspendedMs();
    const bool jumped = gap - FLastGap > kJumpMs;
    FLastGap = gap;
    if (jumped) emit Resumed();
}

void TResumeWatcher::PrepareForSleep(bool Starting)
{
    if (!Starting) emit Resumed();
}
