#pragma once
// Timers that restart their interval and the millisecond count-down that
// every still-picture plug-in owns to decide when its next wallpaper comes.
// The count-down ticks at Resolution, reports each tick, starts over by
// itself at zero and then reports the expiry; it can turn a count-down ring
// and feed a taskbar progress sink. While its ring is hidden (the window is
// hidden) it wakes only when the whole minutes left change and at its end,
// and catches up when the ring shows again. Main thread only: the timers
// are QTimers.

#include "Vcl/Classes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>

class TActivityIndicatorC;

// A timer whose interval can start anew.
class TBrixTimer : public QTimer {
    Q_OBJECT
public:
    explicit TBrixTimer(QObject* owner = nullptr);

    bool Enabled() const { return isActive(); }
    // Starts a full interval now, but only when the timer runs.
    void Reset();
    // Starts a full interval now, also when the timer was off.
    void Restart();
    void Stop() { stop(); }
};

// Sets a timer's interval. Whole seconds run on whole-second boundaries, so
// that the count-downs and their rings (and the CPU samples that ride on the
// count-downs' ticks) wake it together once a second; other intervals keep
// 5 % accuracy.
void SetCoalescedInterval(QTimer* Timer, int Ms);

// Starts a full interval of a running timer now; a stopped timer stays stopped.
// Asserts "ResetTimer: Timer parameter cannot be nil".
void ResetTimer(QTimer* Timer);

// Where a count-down shows its progress besides its ring (the program's
// taskbar button). Values are whole seconds.
class ITaskbarProgress {
public:
    virtual ~ITaskbarProgress() = default;
    virtual void SetProgressMaxValue(int Value) = 0;
    virtual void SetProgressValue(int Value) = 0;
};

using TIntervalChg = std::function<void(QObject* Sender, quint32 NewTime)>;

class TQuillCountDown : public QObject {
    Q_OBJECT
public:
    explicit TQuillCountDown(QObject* owner = nullptr);

    void Start();     // full cycle from StartValue, running
    void Stop();      // remembers whether it ran, for Resume
    void Reset();     // TimeLeft = StartValue; keeps running or stopped
    void Restart();   // Reset, then running
    // Runs on with the time left at Stop when it ran then; a running
    // count-down runs on. Returns whether it runs.
    bool Resume();
    bool Enabled() const { return Timer->Enabled(); }

    quint32 TimeLeft() const { return FTimeLeft; }
    quint32 StartValue() const { return FStartValue; }
    // Asserts a non-zero value. A new value also sets TimeLeft, the ring's
    // frame delay and the taskbar maximum, and fires OnIntervalChg.
    void SetStartValue(quint32 Value);
    int Resolution() const { return int(FStep); }
    void SetResolution(quint32 Value);  // asserts a non-zero value

    // TimeLeft in whole minutes when StartValue is above 15 minutes, else in
    // whole seconds; halves round up.
    int TimeLeftNice() const;
    // "750ms", "12.5sec", "1m 30s".
    QString TimeLeftS() const;

    // The timer's handler: one step down, then the expiry at zero. Does
    // nothing while the count-down is stopped.
    void Tick();

    // Not owned; either may be nil. The ring is watched, so it may be freed first.
    void SetActivityIndicator(TActivityIndicatorC* Indicator);
    TActivityIndicatorC* ActivityIndicator() const;
    void SetTaskbar(ITaskbarProgress* Sink) { Taskbar = Sink; }

    TNotifyEvent OnTimesUp;
    TNotifyEvent OnTick;
    TIntervalChg OnIntervalChg;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The timer's next interval: the resolution, or while unseen the time
    // to the next whole minute left (at most the time left), in whole steps.
    void PlanStep();
    // The ring shows again: the time passed in the long step counts.
    void CatchUp();
    void SetAnimate(bool On);
    void SetProgress(int Value);

    bool wasEnabled = false;
    TBrixTimer* Timer;
    quint32 FTimeLeft = 10000;
    quint32 FStartValue = 10000;
    quint32 FStep = 1000;
    bool FUnseen = false;
    ITaskbarProgress* Taskbar = nullptr;
    QPointer<TActivityIndicatorC> ActivityIndic;
};

// The ring's frame delay for a start value: half of it, ties to even, within 50..1000 ms.
int CountDownFrameDelay(quint32 StartValue);
