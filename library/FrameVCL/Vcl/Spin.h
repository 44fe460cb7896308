#pragma once
// The platform's integer spin edit: a QSpinBox whose limits live in our own
// fields. Qt's range stays as wide as an int, so a typed value outside the
// limits is kept (QSpinBox would clamp it as it is typed); descendants decide
// what an out-of-range value means.

#include <QSpinBox>
#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int Value() const { return value(); }
    void SetValue(int v) { setValue(v); }
    int MinValue() const { return FMinValue; }
    void SetMinValue(int v) { FMinValue = v; }
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int v) { FMaxValue = v; }
    int Increment() const { return singleStep(); }
    void SetIncrement(int v) { setSingleStep(v); }
    bool EditorEnabled() const;
    void SetEditorEnabled(bool on);

    TNotifyEvent OnChange;

protected:
    // Runs on every change of the value: fires OnChange.
    virtual void Change();

private:
    int FMinValue = 0;
    int FMaxValue = 0;
};
