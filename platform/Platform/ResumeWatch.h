#pragma once
// Tells the program that the machine woke up from sleep. Listens to
// logind's PrepareForSleep(false) on the system bus; where no system bus
// can be reached, it waits on the kernel instead of polling: a timerfd on
// the real-time clock armed with TFD_TIMER_CANCEL_ON_SET becomes readable
// when that clock is set or jumps, which the kernel also does on every
// resume; the gap between CLOCK_BOOTTIME and CLOCK_MONOTONIC (the first
// counts suspended time, the second does not) then tells a resume (the gap
// grew by more than kJumpMs) from a clock that was only set. Where no such
// timerfd can be made, the gap is checked every kFallbackCheckMs; with one,
// every kSafetyCheckMs besides (a kernel that would not wake the timerfd on
// resume still gets the resume told within a minute).
//
// Main thread (a QObject with a socket notifier or a timer).

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class QSocketNotifier;

class TResumeWatcher : public QObject {
    Q_OBJECT
public:
    // BusAddress: a D-Bus address for tests; empty: the system bus. With
    // UseBus false only the clock watch runs.
    explicit TResumeWatcher(QObject* Parent = nullptr, const QString& BusAddress = QString(), bool UseBus = true);
    ~TResumeWatcher() override;

    static constexpr int kFallbackCheckMs = 30000;
    static constexpr int kSafetyCheckMs = 60000;
    static constexpr int64_t kJumpMs = 3000;
    // True while logind's signal is subscribed.
    bool OnBus() const { return FOnBus; }
    // True when the clock watch waits on the timerfd (no periodic wake-up).
    bool WaitsOnClockEvents() const { return FClockFd >= 0; }
    // Milliseconds between two checks of the clocks by the timer; 0 when
    // the timer is off (logind tells).
    int PollMs() const { return FTimer.isActive() ? FTimer.interval() : 0; }
    // Milliseconds of BOOTTIME minus MONOTONIC; replaceable for tests.
    std::function<int64_t()> SuspendedMs;
    // One clock check (what the timerfd or the timer runs); emits Resumed
    // when the suspended time grew by more than kJumpMs since the last one.
    void CheckClocks();

signals:
    void Resumed();

private slots:
    void PrepareForSleep(bool Starting);

private:
    bool ArmClockFd();
    void ClockEvent();

    QTimer FTimer;
    QSocketNotifier* FClockNotifier = nullptr;
    int FClockFd = -1;
    int64_t FLastGap = 0;
    bool FOnBus = false;
    QString FBusName;
};

// BOOTTIME minus MONOTONIC in milliseconds: the time spent suspended since boot.
int64_t SuspendedMsSinceBoot();
