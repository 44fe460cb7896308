/*
 * Builds the auto-sizing radio button by passing the parent to its TAutoSizeButton base.
 */
#include "QuillVcl/Visual/RadioButton.h"

TQuillRadioButton::TQuillRadioButton(QWidget* parent) : TAutoSizeButton(parent) {}
