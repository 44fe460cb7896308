#include "QuillVcl/Visual/RadioButton.h"

#include "QuillVcl/Visual/AutoSizeButton.h"

#include <QEvent>

TQuillRadioButton::TQuillRadioButton(QWidget* parent) : QRadioButton(parent) {}

void TQuillRadioButton::SetAutoSize(bool on)
{
    if (on == FAutoSize) return;
    FAutoSize = on;
    if (on) FitWidth();
}

void TQuillRadioButton::SetCaption(const QString& caption)
{
    setText(caption);
    CMTextChanged();
}

void TQuillRadioButton::Loaded()
{
    FLoading = false;
    FitWidth();
}

void TQuillRadioButton::CMTextChanged()
{
    FitWidth();
}

void TQuillRadioButton::CMFontChanged()
{
    if (FAutoSize) FitWidth();
}

void TQuillRadioButton::changeEvent(QEvent* e)
{
    QRadioButton::changeEvent(e);
    if (e->type() == QEvent::FontChange) CMFontChanged();
}

void TQuillRadioButton::FitWidth()
{
    if (!FAutoSize || FLoading) return;
    resize(FittedButtonWidth(this, TGlyphKind::RadioButton), height());
}
