/*
 * Restarts a single-shot timer on every value change so that OnChanged fires only after Delay ms
 * without further changes. Before raising it, the value is clamped to its non-zero limits.
 */
#include "QuillVcl/Visual/SpinEditDelayed.h"

#include <QTimer>

TBrixSpinEditD::TBrixSpinEditD(QWidget* parent) : TSpinEdit(parent)
{
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(FDelay);
    connect(Timer, &QTimer::timeout, this, &TBrixSpinEditD::TimeUp);
    Timer->start();  // the platform's timer starts enabled
}

void TBrixSpinEditD::SetDelay(int ms)
{
    FDelay = ms;
    Timer->setInterval(ms);
    if (ms <= 0) Timer->stop();
}

void TBrixSpinEditD::StopTimer() { Timer->stop(); }

bool TBrixSpinEditD::Waiting() const { return Timer->isActive(); }

void TBrixSpinEditD::Change()
{
    // Restarting pushes the deadline back, so a quick run of changes yields a single OnChanged.
    if (Timer && FDelay > 0) Timer->start();  // the delay starts anew
    TSpinEdit::Change();
}

void TBrixSpinEditD::TimeUp()
{
    // A limit of 0 counts as no limit. For example, MaxValue 50 with Value 70 sets 50.
    if (MaxValue() != 0 && Value() > MaxValue()) SetValue(MaxValue());
    if (MinValue() != 0 && Value() < MinValue()) SetValue(MinValue());
    Timer->stop();
    if (OnChanged) OnChanged(this);
}
