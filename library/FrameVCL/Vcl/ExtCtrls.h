#pragma once
// Small controls the forms place besides the in-house ones: a captioned group
// of radio buttons with one index, an on/off switch and a filled shape.

#include "Platform/Color.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

using TNotifyEvent = std::function<void(QObject* Sender)>;

// A group box holding one radio button per item; ItemIndex is the checked one
// (-1 for none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList& items);
    int Count() const;
    int ItemIndex() const;
    // Out of range: nothing checked.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

    TNotifyEvent OnClick;

private:
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
};

enum TToggleSwitchState { tssOff, tssOn };

// A sliding on/off switch; clicking or Space toggles it.
class TToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit TToggleSwitch(QWidget* parent = nullptr);

    TToggleSwitchState State() const { return isChecked() ? tssOn : tssOff; }
    void SetState(TToggleSwitchState state) { setChecked(state == tssOn); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A shape filled with the brush colour, outlined with the pen colour.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    TColor BrushColor() const { return FBrush; }
    void SetBrushColor(TColor c);
    TColor PenColor() const { return FPen; }
    void SetPenColor(TColor c);
    TShapeType Shape() const { return FShape; }
    void SetShape(TShapeType s);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TColor FBrush = clWhite;
    TColor FPen = clBlack;
    TShapeType FShape = stRectangle;
};
