#include "QuillVcl/Visual/CheckBox.h"

#include "QuillVcl/Visual/AutoSizeButton.h"

#include <QEvent>

TQuillCheckBox::TQuillCheckBox(QWidget* parent) : QCheckBox(parent) {}

void TQuillCheckBox::SetAutoSize(bool on)
{
    if (on == FAutoSize) return;
    FAutoSize = on;
    if (on) FitWidth();
}

void TQuillCheckBox::SetCaption(const QString& caption)
{
    setText(caption);
    CMTextChanged();
}

void TQuillCheckBox::Loaded()
{
    FLoading = false;
    FitWidth();
}

void TQuillCheckBox::CMTextChanged()
{
    update();
    FitWidth();
}

void TQuillCheckBox::CMFontChanged()
{
    if (FAutoSize) FitWidth();
}

void TQuillCheckBox::changeEvent(QEvent* e)
{
    QCheckBox::changeEvent(e);
    if (e->type() == QEvent::FontChange) CMFontChanged();
}

void TQuillCheckBox::FitWidth()
{
    if (!FAutoSize || FLoading) return;
    resize(FittedButtonWidth(this, TGlyphKind::CheckBox), height());
}
