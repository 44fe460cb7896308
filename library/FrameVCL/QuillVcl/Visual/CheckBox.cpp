/*
 * Builds the check box on the auto-sizing button base, with no setup of its own.
 */
#include "QuillVcl/Visual/CheckBox.h"

TQuillCheckBox::TQuillCheckBox(QWidget* parent) : TAutoSizeButton(parent) {}
