/*
 * Turns a QLabel into a link. The colour state lives in three colours plus FVisited and
 * FMouseOver, and SetFontColor writes the chosen colour into the palette's WindowText. Enter and
 * leave switch to the over colour with an underline and back again. A left press and release
 * inside the label calls Click, which runs OnClick and then Visit.
 */
#include "InternetLabel.h"

#include "Platform/Shell.h"

#include <QMouseEvent>

TInternetLabel::TInternetLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Starts in the not-visited colour with a plain font.
    SetFontColor(FNVisitedCl);
    QFont f = font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    setFont(f);
}

void TInternetLabel::SetLink(const QString& link)
{
    FLink = link;
    // The tooltip is set here only while LinkHint is on.
    if (FAutoHint) setToolTip(link);
}

void TInternetLabel::SetVisited(bool on)
{
    FVisited = on;
    SetFontColor(on ? FVisitedCl : FNVisitedCl);
}

void TInternetLabel::SetVisitedColor(TColor c)
{
    FVisitedCl = c;
    // Applied at once only when the visited colour is the one in effect; while the mouse is over
    // the label, the over colour stays.
    if (FVisited && !FMouseOver) SetFontColor(c);
}

void TInternetLabel::SetNotVisitedColor(TColor c)
{
    FNVisitedCl = c;
    if (!FVisited && !FMouseOver) SetFontColor(c);
}

void TInternetLabel::SetOverColor(TColor c)
{
    FOverCl = c;
    if (FMouseOver) SetFontColor(c);
}

TColor TInternetLabel::FontColor() const
{
    return FromQColor(palette().color(QPalette::WindowText));
}

void TInternetLabel::SetFontColor(TColor c)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ToQColor(c));
    setPalette(pal);
}

void TInternetLabel::CMMouseEnter()
{
    FMouseOver = true;
    SetFontColor(FOverCl);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TInternetLabel::CMMouseLeave()
{
    FMouseOver = false;
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    SetFontColor(FVisited ? FVisitedCl : FNVisitedCl);
    if (OnMouseLeave) OnMouseLeave(this);
}

bool TInternetLabel::CanActivateLink()
{
    bool can = !FLink.isEmpty();
    // The handler receives can by reference and may change the answer.
    if (OnLinkActivating) OnLinkActivating(this, can);
    return can;
}

void TInternetLabel::Visit()
{
    if (!CanActivateLink()) return;
    // Visited is set when the code returned by the desktop open is above 32.
    SetVisited(Shell().OpenWithDesktop(FLink).Code > 32);
}

void TInternetLabel::Click()
{
    if (OnClick) OnClick(this);
    Visit();
}

void TInternetLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    CMMouseEnter();
}

void TInternetLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    CMMouseLeave();
}

void TInternetLabel::mousePressEvent(QMouseEvent* e)
{
    QLabel::mousePressEvent(e);
    // Only a left press arms the click.
    FPressed = e->button() == Qt::LeftButton;
}

void TInternetLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    // A click needs a left press and a left release inside the label; releasing outside cancels
    // it.
    const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    FPressed = false;
    if (click) Click();
}
