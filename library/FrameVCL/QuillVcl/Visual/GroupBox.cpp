#include "QuillVcl/Visual/GroupBox.h"

#include <QStyleOptionGroupBox>
#include <QStylePainter>

TBrixGroupBox::TBrixGroupBox(QWidget* parent) : QGroupBox(parent) {}

TBrixGroupBox::TBrixGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void TBrixGroupBox::SetBoldCaption(bool on)
{
    if (on == FBoldCaption) return;
    FBoldCaption = on;
    update();
}

void TBrixGroupBox::paintEvent(QPaintEvent* e)
{
    if (!FBoldCaption) {
        QGroupBox::paintEvent(e);
        return;
    }
    // The style draws the title with the painter's font and places it by the
    // option's metrics: both bold, the children untouched.
    QStylePainter p(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    option.fontMetrics = QFontMetrics(bold);
    p.drawComplexControl(QStyle::CC_GroupBox, option);
}
