/*
 * Runs a line edit whose caption label is a sibling in the same parent, kept in place beside the
 * edit as it moves, resizes or changes parent. Text changes go through an optional case conversion
 * and then Change, which can mark the background valid or invalid by checking that the text names
 * an existing file, before it fires OnChange.
 */
#include "QuillVcl/Visual/LabelEdit.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

TBrixLabelEdit::TBrixLabelEdit(QWidget* parent) : QLineEdit(parent)
{
    // A sibling rather than a child, so the label can sit outside the edit's rectangle. The buddy
    // link sends the label's mnemonic focus to the edit.
    FLabel = new QLabel(parent);
    FLabel->setBuddy(this);
    PlaceLabel();
    connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
        if (FCharCase != ecNormal && !FInCase) {
            // FInCase blocks the textChanged emitted by setText. Change then runs once, from the
            // outer call, after the conversion.
            FInCase = true;
            const int pos = cursorPosition();
            setText(FCharCase == ecUpperCase ? text().toUpper() : text().toLower());
            setCursorPosition(pos);
            FInCase = false;
        }
        if (!FInCase) Change();
    });
}

TBrixLabelEdit::~TBrixLabelEdit()
{
    // A label that is the edit's child is deleted along with it, so only a label with another
    // parent is deleted here.
    if (FLabel && FLabel->parent() != this) delete FLabel.data();
}

void TBrixLabelEdit::SetLabelPosition(TLabelPosition p)
{
    FLabelPosition = p;
    PlaceLabel();
}

void TBrixLabelEdit::SetLabelSpacing(int spacing)
{
    FLabelSpacing = spacing;
    PlaceLabel();
}

void TBrixLabelEdit::SetMaxLength(int n)
{
    FMaxLength = n;
    // A length of 0 or less means QLineEdit's default of 32767.
    setMaxLength(n > 0 ? n : 32767);
}

void TBrixLabelEdit::SetNumbersOnly(bool on)
{
    FNumbersOnly = on;
    // The validator is parented to the edit. It accepts only digits and allows an empty text.
    setValidator(on ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this) : nullptr);
}

void TBrixLabelEdit::SetPasswordChar(QChar c)
{
    FPasswordChar = c;
    // A null character means normal echo; any other character switches to password echo.
    setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}

void TBrixLabelEdit::SetCharCase(TEditCharCase c)
{
    FCharCase = c;
    if (c != ecNormal) setText(c == ecUpperCase ? text().toUpper() : text().toLower());
}

void TBrixLabelEdit::SetValid(TValidity v)
{
    if (v == FValid) return;
    FValid = v;
    QPalette pal = palette();
    // vaNone restores the style's standard base color.
    if (v == vaNone) pal.setColor(QPalette::Base, style()->standardPalette().color(QPalette::Base));
    else pal.setColor(QPalette::Base, ToQColor(v == vaValid ? kLabelEditValidColor : kLabelEditInvalidColor));
    setPalette(pal);
}

TColor TBrixLabelEdit::Color() const
{
    return FromQColor(palette().color(QPalette::Base));
}

void TBrixLabelEdit::Change()
{
    if (FCheckFileEx) {
        const QFileInfo fi(text());  // exists() follows links
        // Valid only for a non-empty text naming an existing entry that is not a directory.
        SetValid(!text().isEmpty() && fi.exists() && !fi.isDir() ? vaValid : vaInvalid);
    } else {
        SetValid(vaNone);
    }
    if (OnChange) OnChange(this);
}

void TBrixLabelEdit::KeyPress(QChar key)
{
    if (key == QChar(13) && OnPressEnter) OnPressEnter(this);
}

void TBrixLabelEdit::keyPressEvent(QKeyEvent* e)
{
    // The key is handled first, so OnPressEnter sees the text after the key.
    QLineEdit::keyPressEvent(e);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) KeyPress(QChar(13));
    else if (!e->text().isEmpty()) KeyPress(e->text().at(0));
}

void TBrixLabelEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // Deferred so that the selection is made after the click that gave focus has placed the caret.
    if (FAutoSelect) QTimer::singleShot(0, this, [this] { selectAll(); });
}

void TBrixLabelEdit::moveEvent(QMoveEvent* e)
{
    QLineEdit::moveEvent(e);
    PlaceLabel();
}

void TBrixLabelEdit::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    PlaceLabel();
}

void TBrixLabelEdit::changeEvent(QEvent* e)
{
    QLineEdit::changeEvent(e);
    if (!FLabel) return;
    if (e->type() == QEvent::EnabledChange) FLabel->setEnabled(isEnabled());
    else if (e->type() == QEvent::ParentChange) {
        // The label follows the edit into its new parent and takes on its visibility.
        FLabel->setParent(parentWidget());
        FLabel->setVisible(isVisible());
        PlaceLabel();
    }
}

void TBrixLabelEdit::PlaceLabel()
{
    if (!FLabel) return;
    FLabel->adjustSize();
    const QSize ls = FLabel->size();
    // Both widgets share a parent, so the edit's geometry is in the label's coordinates. Example
    // for lpAbove: an edit at (10,50) with a 15-pixel label and spacing 3 puts the label at
    // (10,32).
    const QRect r = geometry();
    QPoint at;
    switch (FLabelPosition) {
    case lpAbove: at = QPoint(r.left(), r.top() - ls.height() - FLabelSpacing); break;
    case lpBelow: at = QPoint(r.left(), r.bottom() + 1 + FLabelSpacing); break;
    // Side positions center the label vertically on the edit.
    case lpLeft: at = QPoint(r.left() - ls.width() - FLabelSpacing, r.top() + (r.height() - ls.height()) / 2); break;
    case lpRight: at = QPoint(r.right() + 1 + FLabelSpacing, r.top() + (r.height() - ls.height()) / 2); break;
    }
    FLabel->move(at);
}

TBrixLabelEdit* AddLabelEdit(QBoxLayout* Column, QWidget* Parent, const char* Name, const QString& Caption,
                             const QString& Hint, int Gap)
{
    auto* edit = new TBrixLabelEdit(Parent);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->EditLabel()->setText(Caption);
    edit->setToolTip(Hint);
    // Leaves room above the edit for a label placed there, plus Gap.
    Column->addSpacing(edit->EditLabel()->sizeHint().height() + Gap);
    Column->addWidget(edit);
    return edit;
}
