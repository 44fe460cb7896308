#pragma once
// Tells the program that the machine woke up from sleep. Listens to
// logind's PrepareForSleep(false) on the system bus; where no system bus
// can be reached, it watches the gap between CLOCK_BOOTTIME and
// CLOCK_MONOTONIC (the first counts suspended time, the second does not):
// a jump of more than kJumpMs between two checks is a resume.
//
// Main thread (a QObject with a timer).

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class TResumeWatcher : public QObject {
    Q_OBJECT
public:
    // BusAddress: a D-Bus address for tests; empty: the system bus. With
    // UseBus false only the clock watch runs.
    explicit TResumeWatcher(QObject* Parent = nullptr, const QString& BusAddress = QString(), bool UseBus = true);
    ~TResumeWatcher() override;

    static constexpr int kCheckMs = 5000;
    static constexpr int64_t kJumpMs = 3000;
    // True while logind's signal is subscribed.
    bool OnBus() const { return FOnBus; }
    // Milliseconds of BOOTTIME minus MONOTONIC; replaceable for tests.
    std::function<int64_t()> SuspendedMs;
    // One clock check (the timer's work); emits Resumed on a jump.
    void CheckClocks();

signals:
    void Resumed();

private slots:
    void PrepareForSleep(bool Starting);

private:
    QTimer FTimer;
    int64_t FLastGap = 0;
    bool FOnBus = false;
    QString FBusName;
};

// BOOTTIME minus MONOTONIC in milliseconds: the time spent suspended since boot.
int64_t SuspendedMsSinceBoot();
