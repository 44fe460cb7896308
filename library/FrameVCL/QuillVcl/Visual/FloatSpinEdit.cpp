/*
 * Keeps a clamped double in FValue and shows it as trimmed fixed-point text in a filtered edit box
 * with up and down arrows. Typing goes through TMyEdit's key filter, then EditChanged cleans and
 * parses the text and stores it unclamped. Arrows, keys and SetValue clamp first, and StoreValue
 * then rewrites the text through RefreshText, which fires OnChange. FInRefresh keeps the edit's
 * change handler from reacting to these rewrites. A focus-out seen by the event filter clamps a
 * typed value that is out of range.
 */
#include "QuillVcl/Visual/FloatSpinEdit.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Sound.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <cfenv>
#include <cmath>

namespace {

QChar DecimalSeparator()
{
    // Falls back to '.' when the locale gives an empty decimal point.
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QLatin1Char('.') : p.at(0);
}

QLocale NumberLocale()
{
    QLocale l;
    // Without grouping, the only non-digit in the text is the sign or the decimal separator, which
    // is all that EditChanged's filter keeps.
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

}  // namespace

// Example: Decimals 2, Value 1.5 gives "1.50", then "1.5". Value 2 gives "2.00", then "2.", then
// "2".
QString FormatFloatTrimmed(int Decimals, double Value)
{
    Assert(!std::isnan(Value), QStringLiteral("Float is NAN!"));
    Assert(!std::isinf(Value), QStringLiteral("Float is Infinite!"));
    if (Decimals <= 0) {
        // nearbyint rounds ties to even in the default rounding mode; a
        // value outside the 64-bit range is written out whole.
        const double r = std::nearbyint(Value);
        // The range check keeps the qint64 conversion in range. Example: 2.5 becomes 2 and prints
        // as "2".
        if (r >= -9.2e18 && r <= 9.2e18)
            return QString::number(qint64(r));
        return QString::number(r, 'f', 0);
    }
    const QChar sep = DecimalSeparator();
    QString s = NumberLocale().toString(Value, 'f', Decimals);
    const int at = s.indexOf(sep);
    // Fails when the separator is missing (at is -1) or is the first character.
    Assert(at + 1 > 1, QStringLiteral("Decimal separator not found!"));
    s.truncate(at + 1 + Decimals);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(sep)) s.chop(1);
    return s;
}

/* ----------------------------------------------------------------- TMyEdit */

TMyEdit::TMyEdit(QWidget* parent) : QLineEdit(parent) {}

bool TMyEdit::KeyPress(QChar key)
{
    const ushort c = key.unicode();
    // Codes below 32 are control characters such as backspace, so editing keys are never blocked.
    if (c < 32 || key == QLatin1Char('+') || key == QLatin1Char('-') || (c >= '0' && c <= '9')
        || key == DecimalSeparator())
        return true;
    BeepShort();
    return false;
}

void TMyEdit::keyPressEvent(QKeyEvent* e)
{
    // The spin keys (arrows, page and home/end) go to the owner first and never reach the line
    // edit.
    if (OnKeyDown && OnKeyDown(e)) {
        e->accept();
        return;
    }
    const QString t = e->text();
    // Characters typed with Ctrl, Alt or Meta are not filtered, so shortcuts such as paste still
    // work. Pasted text is cleaned later by EditChanged.
    if (!t.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        for (QChar c : t)
            if (!KeyPress(c)) {
                // Accepting the event without calling the base handler drops the whole key.
                e->accept();
                return;
            }
    }
    QLineEdit::keyPressEvent(e);
}

void TMyEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (OnEnter) OnEnter(this);
}

/* ----------------------------------------------------- TQuillFloatSpinEdit */

TQuillFloatSpinEdit::TQuillFloatSpinEdit(QWidget* parent) : QWidget(parent)
{
    EditBox = new TMyEdit(this);
    EditBox->setObjectName(QStringLiteral("EditBox"));
    // Holds the initial text until the first StoreValue, which writes the trimmed form.
    EditBox->setText(QStringLiteral("0") + DecimalSeparator() + QStringLiteral("0"));
    connect(EditBox, &QLineEdit::textChanged, this, &TQuillFloatSpinEdit::EditChanged);
    EditBox->OnKeyDown = [this](QKeyEvent* e) { return EditKeyDown(e); };
    EditBox->OnEnter = [this](QObject*) { EditBox->selectAll(); };
    // The filter lets the container see the edit's focus-out and call Leave.
    EditBox->installEventFilter(this);

    ArrowUp = new QToolButton(this);
    ArrowUp->setObjectName(QStringLiteral("ArrowUp"));
    ArrowUp->setArrowType(Qt::UpArrow);
    ArrowDown = new QToolButton(this);
    ArrowDown->setObjectName(QStringLiteral("ArrowDown"));
    ArrowDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {ArrowUp, ArrowDown}) {
        // Arrows take no focus, so clicking them never moves focus out of the edit and never
        // triggers Leave.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setFixedWidth(16);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    }
    connect(ArrowUp, &QToolButton::clicked, this, &TQuillFloatSpinEdit::UpClick);
    connect(ArrowDown, &QToolButton::clicked, this, &TQuillFloatSpinEdit::DownClick);

    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(ArrowUp);
    arrows->addWidget(ArrowDown);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(EditBox, 1);
    row->addLayout(arrows);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the container goes to the edit.
    setFocusProxy(EditBox);
    resize(75, 21);
}

QString TQuillFloatSpinEdit::ValueAsString(int HowManyDecimals) const
{
    return FormatFloatTrimmed(HowManyDecimals, FValue);
}

void TQuillFloatSpinEdit::SetValue(double v)
{
    if (v < FMinValue) v = FMinValue;
    if (v > FMaxValue) v = FMaxValue;
    // An equal value stores nothing, so OnChange does not fire.
    if (v != FValue) StoreValue(v);
}

void TQuillFloatSpinEdit::StoreValue(double v)
{
    FValue = v;
    RefreshText();
}

void TQuillFloatSpinEdit::RefreshText()
{
    FInRefresh = true;  // the edit's change handler stays out
    const int caret = EditBox->cursorPosition();
    EditBox->setText(FormatFloatTrimmed(FDecimals, FValue));
    // Clamps the caret because the new text may be shorter than the old.
    EditBox->setCursorPosition(qMin(caret, int(EditBox->text().size())));
    FInRefresh = false;
    // OnChange fires even while the text is being typed, unless SetLoading(true) is in effect.
    if (!FLoading && OnChange) OnChange(this);
}

void TQuillFloatSpinEdit::EditChanged(const QString& text)
{
    if (FInRefresh) return;
    const QChar sep = DecimalSeparator();
    QString clean;
    clean.reserve(text.size());
    bool sepSeen = false;
    // Keeps digits, only the first separator, and a sign only at index 0. Example with ',':
    // "1a2,,3" becomes "12,3".
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= '0' && c.unicode() <= '9')
            clean += c;
        else if (c == sep && !sepSeen) {
            clean += c;
            sepSeen = true;
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && i == 0)
            clean += c;
    }
    if (clean != text) {
        FInRefresh = true;
        const int caret = EditBox->cursorPosition();
        EditBox->setText(clean);
        EditBox->setCursorPosition(qMin(caret, int(clean.size())));
        FInRefresh = false;
    }
    // An empty text or a lone "-" leaves the value unchanged, so the user can go on typing a
    // negative number.
    if (clean.isEmpty() || clean == QLatin1String("-")) return;
    bool ok = false;
    double v = QLocale().toDouble(clean, &ok);
    // A text that does not parse, such as a lone "+", counts as 0.
    if (!ok) v = 0;
    // StoreValue rewrites the text with FDecimals. Example with 2 decimals: typing "1.234" stores
    // 1.234 and the edit shows "1.23".
    if (v != FValue) StoreValue(v);  // unclamped until the control is left
}

bool TQuillFloatSpinEdit::EditKeyDown(QKeyEvent* e)
{
    // Shift or Ctrl makes the arrow keys step ten increments. Example with increment 0.1: Up adds
    // 0.1, Shift+Up adds 1.0. Page keys always step ten.
    const bool fast = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    switch (e->key()) {
    case Qt::Key_PageUp: SetValue(FValue + 10 * FIncrement); return true;
    case Qt::Key_PageDown: SetValue(FValue - 10 * FIncrement); return true;
    case Qt::Key_Up: SetValue(FValue + (fast ? 10 : 1) * FIncrement); return true;
    case Qt::Key_Down: SetValue(FValue - (fast ? 10 : 1) * FIncrement); return true;
    case Qt::Key_End: SetValue(FMinValue); return true;
    case Qt::Key_Home: SetValue(FMaxValue); return true;
    default: return false;
    }
}

void TQuillFloatSpinEdit::UpClick() { SetValue(qMin(FMaxValue, FValue + FIncrement)); }

void TQuillFloatSpinEdit::DownClick() { SetValue(qMax(FMinValue, FValue - FIncrement)); }

void TQuillFloatSpinEdit::Leave()
{
    // Example: a typed 25 with maximum 10 becomes 10 when the edit loses focus.
    if (FValue < FMinValue || FValue > FMaxValue) SetValue(FValue);
}

// Falls back to the container's own state before the edit exists.
bool TQuillFloatSpinEdit::Enabled() const { return EditBox ? EditBox->isEnabled() : isEnabled(); }

void TQuillFloatSpinEdit::SetEnabled(bool on)
{
    // Only the children are disabled; the container itself stays enabled.
    EditBox->setEnabled(on);
    ArrowUp->setEnabled(on);
    ArrowDown->setEnabled(on);
}

QString TQuillFloatSpinEdit::Hint() const { return EditBox->toolTip(); }

void TQuillFloatSpinEdit::SetHint(const QString& hint)
{
    EditBox->setToolTip(hint);
    ArrowUp->setToolTip(hint);
    ArrowDown->setToolTip(hint);
}

void TQuillFloatSpinEdit::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    if (EditBox->isEnabled() && EditBox->isVisibleTo(this)) EditBox->setFocus(e->reason());
}

bool TQuillFloatSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditBox && event->type() == QEvent::FocusOut) Leave();
    // Returns the base result, so the focus-out still reaches the edit.
    return QWidget::eventFilter(watched, event);
}
