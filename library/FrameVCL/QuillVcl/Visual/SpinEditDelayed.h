#pragma once
// TBrixSpinEditD: an integer spin edit whose second event, OnChanged, fires
// once the value has stopped changing for Delay ms (1200 by default), with
// the value clamped to its non-zero limits. Like the platform's timer, the
// delay also runs once after creation. Main thread.

#include "Vcl/Spin.h"

class QTimer;

class TBrixSpinEditD : public TSpinEdit {
    Q_OBJECT
public:
    explicit TBrixSpinEditD(QWidget* parent = nullptr);

    int Delay() const { return FDelay; }
    // Also the timer's interval; 0 means OnChanged never fires.
    void SetDelay(int ms);
    // A pending OnChanged does not fire.
    void StopTimer();
    bool Waiting() const;

    TNotifyEvent OnChanged;

protected:
    void Change() override;

private:
    void TimeUp();
    QTimer* Timer = nullptr;
    int FDelay = 1200;
};
