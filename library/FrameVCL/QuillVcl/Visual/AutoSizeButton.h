#pragma once
// Width of a radio button or check box that fits its glyph, a gap and its
// caption at the screen's DPI and in the active style.

#include <QString>

class QAbstractButton;
class QWidget;

enum class TGlyphKind { RadioButton, CheckBox };

// Screen's horizontal DPI (96 when there is no screen).
int ScreenDpiX();
// Glyph width of the style's unchecked radio button or check box at the
// screen's DPI; 13 x DPI / 96 when the style gives none.
int GlyphWidth(const QAbstractButton* button, TGlyphKind kind);
// Glyph width + 4 x DPI / 96 + the caption's width in the button's font.
int FittedButtonWidth(const QAbstractButton* button, TGlyphKind kind);
// Windows' MulDiv: a * b / c rounded to the nearest integer.
int MulDivRound(int a, int b, int c);

#include <QEvent>
#include <QMetaObject>

// A radio button or check box (Base) with an AutoSize property that makes it
// exactly as wide as its glyph, a gap and its caption.
template <class Base, TGlyphKind Kind>
class TAutoSizeButton : public Base {
public:
    explicit TAutoSizeButton(QWidget* parent = nullptr) : Base(parent) {}

    bool AutoSize() const { return FAutoSize; }
    // Switching it on fits the width at once.
    void SetAutoSize(bool on)
    {
        if (on == FAutoSize) return;
        FAutoSize = on;
        if (on) FitWidth();
    }
    QString Caption() const { return this->text(); }
    // Sets the caption and fits the width (with AutoSize on).
    void SetCaption(const QString& caption) { setText(caption); }
    // Qt's setText on this class (and the "text" property of the derived
    // classes) refits at once. Through a base-class pointer Qt tells nothing:
    // that text is seen when the control is shown or next painted.
    void setText(const QString& text)
    {
        Base::setText(text);
        CMTextChanged();
    }
    // Ends reading from a form: fits the width.
    virtual void Loaded()
    {
        FLoading = false;
        FitWidth();
    }
    // True while a form is being read into the control (no fitting then).
    void SetLoading(bool on) { FLoading = on; }

protected:
    void CMTextChanged()
    {
        FText = this->text();
        this->update();
        FitWidth();
    }
    // Text set past setText above (through the base class).
    void CheckText()
    {
        if (this->text() != FText) CMTextChanged();
    }
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Polish:
        case QEvent::Show:
            CheckText();
            break;
        case QEvent::Paint:
            // Not resized inside the paint itself: right after it.
            if (this->text() != FText) QMetaObject::invokeMethod(this, [this] { CheckText(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return Base::event(e);
    }
    void CMFontChanged()
    {
        if (FAutoSize) FitWidth();
    }
    void changeEvent(QEvent* e) override
    {
        Base::changeEvent(e);
        if (e->type() == QEvent::FontChange) CMFontChanged();
    }

private:
    void FitWidth()
    {
        if (!FAutoSize || FLoading) return;
        this->resize(FittedButtonWidth(this, Kind), this->height());
    }
    bool FAutoSize = false;
    bool FLoading = false;
    QString FText;  // the text of the last fit
};
