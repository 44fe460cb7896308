/*
 * Implements the restartable timer, the interval helper and the count-down cycle. Tick takes the
 * timer's current interval off the time left, so each wake counts exactly the interval PlanStep
 * chose. While the ring is hidden, eventFilter sets FUnseen and PlanStep lengthens that interval;
 * once the ring shows again, CatchUp credits the part of the long step already waited. Stop
 * records in wasEnabled whether the timer ran, and Resume reads it. Taskbar progress is the whole
 * seconds elapsed, StartValue minus TimeLeft divided by 1000.
 */
#include "QuillVcl/Visual/CountDown.h"

#include "QuillCore/Math.h"
#include "QuillCore/Time.h"
#include "QuillVcl/Visual/ActivityIndicator.h"
#include "Platform/Errors.h"

#include <QEvent>
#include <algorithm>
#include <climits>
#include <cmath>

TBrixTimer::TBrixTimer(QObject* owner) : QTimer(owner) {}

void TBrixTimer::Reset()
{
    if (isActive()) start();
}

void TBrixTimer::Restart()
{
    stop();
    start();
}

void SetCoalescedInterval(QTimer* Timer, int Ms)
{
    // Example: 1000 or 60000 get the very coarse type, while 1500 or 500 get the coarse one.
    Timer->setTimerType(Ms >= 1000 && Ms % 1000 == 0 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    Timer->setInterval(Ms);  // a running timer restarts with the new type
}

void ResetTimer(QTimer* Timer)
{
    Assert(Timer != nullptr, QStringLiteral("ResetTimer: Timer parameter cannot be nil"));
    if (Timer->isActive()) {
        Timer->stop();
        Timer->start();
    }
}

int CountDownFrameDelay(quint32 StartValue)
{
    // Example: 10000 gives 5000, which is clamped to 1000; 101 gives 50.5, which rounds to 50; 60
    // gives 30, which is raised to 50.
    const double half = std::nearbyint(StartValue / 2.0);  // ties to even
    return int(std::clamp(half, 50.0, 1000.0));
}

TQuillCountDown::TQuillCountDown(QObject* owner) : QObject(owner), Timer(new TBrixTimer(this))
{
    SetCoalescedInterval(Timer, 1000);
    connect(Timer, &QTimer::timeout, this, &TQuillCountDown::Tick);
}

void TQuillCountDown::SetAnimate(bool On)
{
    if (ActivityIndic) ActivityIndic->SetAnimate(On);
}

void TQuillCountDown::SetProgress(int Value)
{
    if (Taskbar) Taskbar->SetProgressValue(Value);
}

void TQuillCountDown::SetActivityIndicator(TActivityIndicatorC* Indicator)
{
    // The filter moves to the new ring, so only its Hide and Show change the unseen state.
    if (ActivityIndic) ActivityIndic->removeEventFilter(this);
    ActivityIndic = Indicator;
    if (Indicator) Indicator->installEventFilter(this);
    if (FUnseen) CatchUp();
}

bool TQuillCountDown::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ActivityIndic.data()) {
        if (Event->type() == QEvent::Hide && !FUnseen) {
            FUnseen = true;  // the long step starts with the next tick
        } else if (Event->type() == QEvent::Show && FUnseen) {
            CatchUp();
        }
    }
    return QObject::eventFilter(Watched, Event);
}

void TQuillCountDown::PlanStep()
{
    quint32 step = FStep;
    if (FUnseen) {
        // Whole seconds modulo a minute, back in ms. With resolution 1000: 125500 left gives a
        // 5000 step, 120500 gives 60000, and 500 gives 500, which rounds to 0 steps and is raised
        // to 1000.
        const quint32 toMinute = (FTimeLeft / 1000u) % 60u * 1000u;
        const quint32 want = std::min(toMinute ? toMinute : 60000u, FTimeLeft);
        step = std::max(FStep, want / FStep * FStep);
    }
    // Only a changed interval is set, because setting it restarts a running timer and loses the
    // time already waited.
    if (int(step) != Timer->interval()) SetCoalescedInterval(Timer, int(std::min<quint32>(step, quint32(INT_MAX))));
}

void TQuillCountDown::CatchUp()
{
    FUnseen = false;
    const int interval = Timer->interval();
    // A non-resolution interval means a long step was under way. Example: interval 60000 with
    // 22500 remaining gives 37500 passed, or 37000 in 1000 ms steps. A sum not below the time left
    // is dropped, so expiry stays in Tick.
    if (Timer->Enabled() && quint32(interval) != FStep) {
        const quint32 passed = quint32(std::max(0, interval - std::max(0, Timer->remainingTime())));
        const quint32 whole = passed / FStep * FStep;
        if (whole < FTimeLeft) FTimeLeft -= whole;
    }
    PlanStep();
}

TActivityIndicatorC* TQuillCountDown::ActivityIndicator() const { return ActivityIndic.data(); }

void TQuillCountDown::Start()
{
    FTimeLeft = FStartValue;
    PlanStep();
    Timer->Restart();
    SetAnimate(true);
    SetProgress(0);
}

void TQuillCountDown::Stop()
{
    // This is read before stopping, so after a second Stop, Resume stays stopped.
    wasEnabled = Timer->Enabled();
    Timer->Stop();
    SetAnimate(false);
    SetProgress(0);
}

void TQuillCountDown::Reset()
{
    FTimeLeft = FStartValue;
    PlanStep();
    Timer->Reset();
}

void TQuillCountDown::Restart()
{
    Reset();
    Timer->start();
    SetAnimate(true);
    SetProgress(0);
}

bool TQuillCountDown::Resume()
{
    // Running (started again since its last Stop): it runs on, its ring turning.
    if (Timer->Enabled()) {
        SetAnimate(true);
        return true;
    }
    if (wasEnabled) {
        PlanStep();
        Timer->start();
        SetProgress(int((FStartValue - FTimeLeft) / 1000));
    }
    SetAnimate(wasEnabled);
    return wasEnabled;
}

void TQuillCountDown::SetStartValue(quint32 Value)
{
    Assert(Value != 0, QStringLiteral("TQuillCountDown.setStartValue: StartValue cannot be zero"));
    // The same value returns early, leaving TimeLeft and the cycle as they are.
    if (Value == FStartValue) return;
    FStartValue = Value;
    FTimeLeft = Value;
    Reset();
    if (ActivityIndic) ActivityIndic->SetFrameDelay(CountDownFrameDelay(Value));
    if (Taskbar) {
        Taskbar->SetProgressMaxValue(int(Value / 1000));
        Taskbar->SetProgressValue(0);
    }
    if (OnIntervalChg) OnIntervalChg(this, Value);
}

void TQuillCountDown::SetResolution(quint32 Value)
{
    Assert(Value != 0, QStringLiteral("TQuillCountDown.setResolution: Resolution cannot be zero"));
    FStep = Value;
    SetCoalescedInterval(Timer, int(std::min<quint32>(Value, quint32(INT_MAX))));
    PlanStep();
}

int TQuillCountDown::TimeLeftNice() const
{
    // Example: with start 1800000, 150000 left is 2.5 minutes, shown as 3.
    if (FStartValue > 900000) return RoundEx(FTimeLeft / 60000.0L);
    return RoundEx(FTimeLeft / 1000.0L);
}

QString TQuillCountDown::TimeLeftS() const
{
    return ShowMilliSecNice(FTimeLeft);
}

void TQuillCountDown::Tick()
{
    if (!Timer->Enabled()) return;
    // The interval, not the resolution, is what passed; the subtraction stops at 0 rather than
    // wrapping.
    const quint32 step = quint32(Timer->interval());
    FTimeLeft = step < FTimeLeft ? FTimeLeft - step : 0;
    if (Taskbar) Taskbar->SetProgressValue(int((FStartValue - FTimeLeft) / 1000));
    if (OnTick) {
        const QPointer<TQuillCountDown> alive(this);  // a handler may free the count-down
        OnTick(this);
        if (!alive) return;
    }
    if (FTimeLeft == 0) {
        // The timer still runs, so Reset refills TimeLeft and starts a full new cycle before
        // OnTimesUp.
        Reset();
        SetProgress(0);
        if (OnTimesUp) OnTimesUp(this);
        return;
    }
    PlanStep();
}
