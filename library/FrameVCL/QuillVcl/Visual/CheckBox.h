#pragma once
// The platform's check box with an AutoSize property that makes it exactly as
// wide as its glyph, a gap and its caption.

#include "QuillVcl/Visual/AutoSizeButton.h"

#include <QCheckBox>

class TQuillCheckBox : public TAutoSizeButton<QCheckBox, TGlyphKind::CheckBox> {
    Q_OBJECT
    // Property writes (translator, form persistence) refit too.
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit TQuillCheckBox(QWidget* parent = nullptr);
};
