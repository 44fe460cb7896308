/*
 * Opens Qt's range to the whole int span and routes every valueChanged through the virtual Change,
 * so descendants can hook in before OnChange fires.
 */
#include "Vcl/Spin.h"

#include <QLineEdit>
#include <climits>

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    setRange(INT_MIN, INT_MAX);
    setValue(0);
    connect(this, &QSpinBox::valueChanged, this, [this](int) { Change(); });
}

bool TSpinEdit::EditorEnabled() const { return !lineEdit()->isReadOnly(); }

void TSpinEdit::SetEditorEnabled(bool on) { lineEdit()->setReadOnly(!on); }

void TSpinEdit::Change()
{
    if (OnChange) OnChange(this);
}
