#pragma once
// The platform's radio button with an AutoSize property that makes it exactly
// as wide as its glyph, a gap and its caption.

#include "QuillVcl/Visual/AutoSizeButton.h"

#include <QRadioButton>

class TQuillRadioButton : public TAutoSizeButton<QRadioButton, TGlyphKind::RadioButton> {
    Q_OBJECT
    // Property writes (translator, form persistence) refit too.
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit TQuillRadioButton(QWidget* parent = nullptr);
};
