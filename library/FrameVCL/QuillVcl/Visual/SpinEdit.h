#pragma once
// TBrixSpinEdit: an integer spin edit that turns orange and withholds its
// change event while its value lies outside non-zero limits.
// TBrixSpinEditSplit: a borderless panel lining up a front label, a
// TBrixSpinEdit and an end label ("%" by default), as wide as they are.

#include "Platform/Color.h"
#include "Vcl/Spin.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

constexpr TColor kSpinOutOfRangeColor = 0x0078FF;

class TBrixSpinEdit : public TSpinEdit {
    Q_OBJECT
public:
    explicit TBrixSpinEdit(QWidget* parent = nullptr);
    // The edit's background colour.
    TColor Color() const;
    bool OutOfRange() const { return FOutOfRange; }

protected:
    void Change() override;

private:
    bool FOutOfRange = false;
};

class TBrixSpinEditSplit : public QWidget {
    Q_OBJECT
public:
    explicit TBrixSpinEditSplit(QWidget* parent = nullptr);

    TBrixSpinEdit* Spin() const { return FSpin; }
    QLabel* LabelFront() const { return FLabelFront; }
    QLabel* LabelEnd() const { return FLabelEnd; }
    QString Caption1() const;
    void SetCaption1(const QString& caption);
    QString Caption2() const;
    void SetCaption2(const QString& caption);
    int Value() const { return FSpin->Value(); }
    void SetValue(int v) { FSpin->SetValue(v); }

    // Width := the end label's right edge + 2; nothing when it already fits.
    void AutoWidth();

protected:
    void changeEvent(QEvent* e) override;

private:
    TBrixSpinEdit* FSpin;
    QLabel* FLabelFront;
    QLabel* FLabelEnd;
    QHBoxLayout* FLayout;
};
