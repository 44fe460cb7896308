#pragma once
// The platform's check box with an AutoSize property that makes it exactly as
// wide as its glyph, a gap and its caption.

#include <QCheckBox>

class TQuillCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TQuillCheckBox(QWidget* parent = nullptr);

    bool AutoSize() const { return FAutoSize; }
    // Switching it on fits the width at once.
    void SetAutoSize(bool on);
    QString Caption() const { return text(); }
    // Sets the caption and fits the width (with AutoSize on).
    void SetCaption(const QString& caption);
    // Ends reading from a form: fits the width.
    virtual void Loaded();
    // True while a form is being read into the control (no fitting then).
    void SetLoading(bool on) { FLoading = on; }

protected:
    void CMTextChanged();
    void CMFontChanged();
    void changeEvent(QEvent* e) override;

private:
    void FitWidth();
    bool FAutoSize = false;
    bool FLoading = false;
};
