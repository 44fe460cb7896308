/*
 * TBrixSpinEdit colours its line edit while the value is outside MinValue..MaxValue and holds back
 * TSpinEdit::Change until the value is back in range. TBrixSpinEditSplit places a front label,
 * such a spin and an end label in one row. It fixes its width to their combined widths whenever a
 * caption or the font changes.
 */
#include "QuillVcl/Visual/SpinEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

TBrixSpinEdit::TBrixSpinEdit(QWidget* parent) : TSpinEdit(parent) {}

TColor TBrixSpinEdit::Color() const
{
    // Reads the line edit's current Base colour, so it reflects the out-of-range colouring.
    return FromQColor(lineEdit()->palette().color(QPalette::Base));
}

void TBrixSpinEdit::Change()
{
    const int v = Value();
    // The range is checked only when both limits are non-zero. With Min 1 and Max 100, a value of
    // 150 colours the edit and skips TSpinEdit::Change.
    if (MinValue() != 0 && MaxValue() != 0 && (v > MaxValue() || v < MinValue())) {
        // The palette is set only once per stretch of out-of-range values.
        if (!FOutOfRange) {
            QPalette p = lineEdit()->palette();
            p.setColor(QPalette::Base, ToQColor(kSpinOutOfRangeColor));
            lineEdit()->setPalette(p);
            FOutOfRange = true;
        }
        return;
    }
    if (FOutOfRange) {
        // A default QPalette drops the out-of-range colour.
        lineEdit()->setPalette(QPalette());  // back to the window colour
        FOutOfRange = false;
    }
    TSpinEdit::Change();
}

/* ------------------------------------------------------------ split panel */

TBrixSpinEditSplit::TBrixSpinEditSplit(QWidget* parent) : QWidget(parent)
{
    FLabelFront = new QLabel(QStringLiteral("Front label"), this);
    FLabelFront->setObjectName(QStringLiteral("LabelFront"));
    FLabelFront->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FSpin = new TBrixSpinEdit(this);
    FSpin->setObjectName(QStringLiteral("Spin"));
    // The fixed width of 50 is one of the terms AutoWidth adds up.
    FSpin->setFixedWidth(50);
    FLabelEnd = new QLabel(QStringLiteral("%"), this);
    FLabelEnd->setObjectName(QStringLiteral("LabelEnd"));
    FLabelEnd->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    FLayout->addWidget(FLabelFront);
    FLayout->addSpacing(6);
    FLayout->addWidget(FSpin);
    FLayout->addSpacing(1);
    FLayout->addWidget(FLabelEnd);
    FLayout->addStretch(1);
    // Starts 22 pixels high, the same minimum changeEvent keeps.
    resize(width(), 22);
    AutoWidth();
}

QString TBrixSpinEditSplit::Caption1() const { return FLabelFront->text(); }

void TBrixSpinEditSplit::SetCaption1(const QString& caption)
{
    FLabelFront->setText(caption);
    AutoWidth();
}

QString TBrixSpinEditSplit::Caption2() const { return FLabelEnd->text(); }

void TBrixSpinEditSplit::SetCaption2(const QString& caption)
{
    FLabelEnd->setText(caption);
    AutoWidth();
}

void TBrixSpinEditSplit::AutoWidth()
{
    // Returns while the end label does not exist yet.
    if (!FLabelEnd) return;
    // The items sit at their hinted widths from the left; the stretch takes the rest.
    const int right = FLabelFront->sizeHint().width() + 6 + FSpin->width() + 1 + FLabelEnd->sizeHint().width();
    // Width is set and layout redone only when the width actually changes.
    if (right + 2 != width()) {
        setFixedWidth(right + 2);
        FLayout->activate();
    }
}

void TBrixSpinEditSplit::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // The spin takes the panel's font. The height follows the spin's hint but never drops
        // below 22, and the width is refit because the label hints changed.
        FSpin->setFont(font());
        setFixedHeight(qMax(FSpin->sizeHint().height(), 22));
        AutoWidth();
    }
}
