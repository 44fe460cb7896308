/*
 * Helpers the settings dialogs use to build buttons, spin edits, slider rows and button rows.
 * WireOkCancel ties OK and Cancel together and installs a TDialogKeys filter on the window and its
 * current children, so Enter and Escape are handled before any control sees them. RunWithErrorBox
 * turns an exception thrown by a handler into an error message box.
 */
#include "QuillVcl/Visual/SettingsDialog.h"

#include "Platform/Errors.h"
#include "Vcl/Spin.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

namespace {

// Enter and Escape of one window, seen before its controls see them.
class TDialogKeys : public QObject {
public:
    // The window is the parent, so the filter is deleted together with the window.
    TDialogKeys(QWidget* Window, std::function<void()> OnEnter)
        : QObject(Window), FWindow(Window), FOnEnter(std::move(OnEnter))
    {
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Only key presses of widgets whose top-level window is FWindow are handled. Returning
        // true consumes the key.
        if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
            static_cast<QWidget*>(Watched)->window() == FWindow) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            // Both the main Return key and the keypad Enter count as Enter.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FOnEnter();
                return true;
            }
            if (key == Qt::Key_Escape) {
                FWindow->close();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* FWindow;
    std::function<void()> FOnEnter;
};

}  // namespace

QPushButton* MakeDialogButton(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    // Without auto-default, Enter on a focused button does not click it; the window's key filter
    // decides what Enter does.
    b->setAutoDefault(false);
    if (!Hint.isEmpty())
        b->setToolTip(Hint);
    return b;
}

TSpinEdit* MakeDialogSpin(QWidget* Parent, const QString& Name, int Min, int Max, int Value, int Step)
{
    auto* s = new TSpinEdit(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    // Qt's range and the spin's own limits both get Min and Max. The value is set last, once both
    // are in place.
    s->SetMinValue(Min);
    s->SetMaxValue(Max);
    s->SetIncrement(Step);
    s->SetValue(Value);
    return s;
}

void AddSliderRow(QWidget* Parent, QBoxLayout* Into, const char* Name, const QString& Caption, int Min, int Max,
                  int Pos, int Ticks, const QString& Hint, QSlider*& Slider, QLabel*& Value)
{
    auto* grid = new QGridLayout;
    auto* caption = new QLabel(Caption, Parent);
    Value = new QLabel(Parent);
    // Name "Zoom" gives lblZoom and trkZoom. The value label starts empty for the caller to fill.
    Value->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(Name));
    Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Slider = new QSlider(Qt::Horizontal, Parent);
    Slider->setObjectName(QStringLiteral("trk") + QString::fromLatin1(Name));
    Slider->setRange(Min, Max);
    Slider->setValue(Pos);
    Slider->setToolTip(Hint);
    if (Ticks > 0) {
        Slider->setTickPosition(QSlider::TicksBelow);
        Slider->setTickInterval(Ticks);
    }
    grid->addWidget(caption, 0, 0);
    grid->addWidget(Value, 0, 1);
    // The slider spans both columns under the caption and value.
    grid->addWidget(Slider, 1, 0, 1, 2);
    Into->addLayout(grid);
}

QHBoxLayout* MakeButtonRow(std::initializer_list<QPushButton*> Left, std::initializer_list<QPushButton*> Right)
{
    auto* row = new QHBoxLayout;
    for (QPushButton* b : Left)
        row->addWidget(b);
    // The stretch pushes the Right buttons to the far edge.
    row->addStretch(1);
    for (QPushButton* b : Right)
        row->addWidget(b);
    return row;
}

void WireOkCancel(QWidget* Window, QPushButton* Ok, QPushButton* Cancel, std::function<void()> OnOk,
                  std::function<void()> OnEnter)
{
    // The lambda keeps its own copy of OnOk, so moving OnOk below leaves the click handler intact.
    QObject::connect(Ok, &QPushButton::clicked, Window, [OnOk] { OnOk(); });
    QObject::connect(Cancel, &QPushButton::clicked, Window, [Window] { Window->close(); });
    // Enter runs OnEnter when one is given and OnOk otherwise.
    auto* keys = new TDialogKeys(Window, OnEnter ? std::move(OnEnter) : std::move(OnOk));
    Window->installEventFilter(keys);
    // Only controls that exist now get the filter; controls added later handle Enter and Escape
    // themselves.
    for (QWidget* w : Window->findChildren<QWidget*>())
        w->installEventFilter(keys);
}

void RunWithErrorBox(const std::function<void()>& Fn)
{
    // Only Exception and std::exception are caught; anything else still propagates.
    try {
        Fn();
    } catch (const Exception& e) {
        MessageError(e.Message());
    } catch (const std::exception& e) {
        MessageError(QString::fromUtf8(e.what()));
    }
}
