#pragma once
// TQuillFloatSpinEdit: a spin edit for floating-point values: an edit box that
// filters what is typed (TMyEdit) and an up/down arrow pair, with a minimum,
// a maximum, a step and a number of decimals. Typing keeps a value outside
// the limits until the control is left; the arrows and keys clamp at once.
// The decimal separator is the locale's. Main thread.

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>

class QToolButton;

using TNotifyEvent = std::function<void(QObject* Sender)>;

// Fixed-point text of Value with Decimals decimals (locale separator), trailing
// zeros and a trailing separator cut; 0 decimals rounds ties to even. NaN,
// infinite values and a text without separator fail assertions.
QString FormatFloatTrimmed(int Decimals, double Value);

// The edit box: lets control characters, "+", "-", digits and the locale's
// decimal separator through; anything else is swallowed with the warning beep.
class TMyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMyEdit(QWidget* parent = nullptr);

    // Keys before the edit's own handling; true when the key was consumed.
    std::function<bool(QKeyEvent* e)> OnKeyDown;
    TNotifyEvent OnEnter;

protected:
    // True when the character may reach the edit.
    virtual bool KeyPress(QChar key);
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
};

class TQuillFloatSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit TQuillFloatSpinEdit(QWidget* parent = nullptr);

    double Value() const { return FValue; }
    // Clamped to the limits; a stored change rewrites the text and fires OnChange.
    void SetValue(double v);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double v) { FMinValue = v; }
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double v) { FMaxValue = v; }
    double Increment() const { return FIncrement; }
    void SetIncrement(double v) { FIncrement = v; }
    int Decimals() const { return FDecimals; }
    void SetDecimals(int d) { FDecimals = d; }

    QString ValueAsString() const { return ValueAsString(FDecimals); }
    QString ValueAsString(int HowManyDecimals) const;

    bool Enabled() const;
    void SetEnabled(bool on);
    QString Hint() const;
    void SetHint(const QString& hint);

    // True while values are being loaded: OnChange stays silent.
    void SetLoading(bool on) { FLoading = on; }

    TMyEdit* EditBox = nullptr;
    QToolButton* ArrowUp = nullptr;
    QToolButton* ArrowDown = nullptr;
    TNotifyEvent OnChange;

    // Arrow clicks (as if clicked).
    void UpClick();
    void DownClick();

protected:
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StoreValue(double v);
    void RefreshText();
    void EditChanged(const QString& text);
    bool EditKeyDown(QKeyEvent* e);
    void Leave();

    double FValue = 0;
    double FMinValue = -10;
    double FMaxValue = 10;
    double FIncrement = 0.1;
    int FDecimals = 2;
    bool FLoading = false;
    bool FInRefresh = false;
};
