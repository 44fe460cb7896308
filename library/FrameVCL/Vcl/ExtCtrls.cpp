/*
 * Manages three small controls. The radio group keeps its buttons in a QButtonGroup whose ids
 * equal the item indexes; SetItems rebuilds them whole, and ItemIndex reads the group's checked
 * id. The toggle switch is painted as a rounded track with a sliding knob. The shape is painted
 * within the widget's rectangle.
 */
#include "Vcl/ExtCtrls.h"

#include "Vcl/Graphics.h"

#include <QButtonGroup>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent)
{
    FGroup = new QButtonGroup(this);
    FLayout = new QVBoxLayout(this);
    // OnClick fires for clicks only, since setChecked does not emit idClicked.
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int) {
        if (OnClick) OnClick(this);
    });
}

QStringList TRadioGroup::Items() const
{
    QStringList r;
    for (QAbstractButton* b : FGroup->buttons()) r.append(b->text());
    return r;
}

void TRadioGroup::SetItems(const QStringList& items)
{
    // Old buttons are removed and deleted before new ones get ids 0 to n-1, so ids stay equal to
    // positions.
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        FGroup->addButton(b, i);
        FLayout->addWidget(b);
    }
}

int TRadioGroup::Count() const { return int(FGroup->buttons().size()); }

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton* b = FGroup->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group will not let its checked button be unchecked, so exclusivity is dropped
    // briefly to clear it.
    if (QAbstractButton* c = FGroup->checkedButton()) {
        FGroup->setExclusive(false);
        c->setChecked(false);
        FGroup->setExclusive(true);
    }
}

QRadioButton* TRadioGroup::Button(int index) const { return qobject_cast<QRadioButton*>(FGroup->button(index)); }

/* ---------------------------------------------------------- TToggleSwitch */

TToggleSwitch::TToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TToggleSwitch::sizeHint() const
{
    // The height is the font height plus 4, and the track is twice that wide; a caption adds its
    // width plus a 6-pixel gap. For example, font height 16 with no text gives 40x20.
    const int h = fontMetrics().height() + 4;
    const int caption = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 6;
    return QSize(h * 2 + caption, h);
}

void TToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = height() - 2;
    const QRectF track(1, 1, h * 2, h);
    const QPalette& pal = palette();
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(isChecked() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    p.drawRoundedRect(track, h / 2.0, h / 2.0);
    // The knob is 6 less than the track height and sits 3 pixels in from the end on the checked
    // side. For example, widget height 22 gives a 40x20 track at (1,1) and a 14-pixel knob at x 4
    // when off, x 24 when on.
    const double d = h - 6;
    const double x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    if (!text().isEmpty()) {
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(QRect(int(track.right()) + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

/* ------------------------------------------------------------------ TShape */

TShape::TShape(QWidget* parent) : QWidget(parent) { resize(65, 65); }

void TShape::SetBrushColor(TColor c)
{
    FBrush = c;
    update();
}

void TShape::SetPenColor(TColor c)
{
    FPen = c;
    update();
}

void TShape::SetShape(TShapeType s)
{
    FShape = s;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ColorToQColor(FPen));
    p.setBrush(ColorToQColor(FBrush));
    // The half-pixel inset keeps the antialiased outline inside the widget.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Square kinds use the shorter side, centred in the rectangle.
    if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
        const double side = qMin(r.width(), r.height());
        r = QRectF(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
    }
    switch (FShape) {
    case stRoundRect:
    case stRoundSquare: {
        // The corner radius is a quarter of the shorter side.
        const double radius = qMin(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case stEllipse:
    case stCircle: p.drawEllipse(r); break;
    // stRectangle and stSquare draw plain rectangles.
    default: p.drawRect(r); break;
    }
}
