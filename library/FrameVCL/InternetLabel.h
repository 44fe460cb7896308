#pragma once
// A label that behaves like a hyperlink: hand cursor, colour and underline
// under the mouse, a visited colour, and a click that opens its Link with
// the desktop's handler.

#include "Platform/Color.h"

#include <QLabel>
#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TOnLinkActivating = std::function<void(QObject* Sender, bool& CanActivate)>;

class TInternetLabel : public QLabel {
    Q_OBJECT
public:
    explicit TInternetLabel(QWidget* parent = nullptr);

    QString Link() const { return FLink; }
    void SetLink(const QString& link);
    bool LinkHint() const { return FAutoHint; }
    void SetLinkHint(bool on) { FAutoHint = on; }
    bool Visited() const { return FVisited; }
    void SetVisited(bool on);
    TColor VisitedColor() const { return FVisitedCl; }
    void SetVisitedColor(TColor c);
    TColor NotVisitedColor() const { return FNVisitedCl; }
    void SetNotVisitedColor(TColor c);
    TColor OverColor() const { return FOverCl; }
    void SetOverColor(TColor c);
    bool MouseOver() const { return FMouseOver; }

    // The font colour and style in effect.
    TColor FontColor() const;
    bool Underlined() const { return font().underline(); }

    TNotifyEvent OnClick;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TOnLinkActivating OnLinkActivating;

    // Opens Link when CanActivateLink allows; Visited tells whether the
    // desktop took it.
    void Visit();
    // The label's click: OnClick, then Visit.
    virtual void Click();
    // Mouse enter and leave of the label.
    void CMMouseEnter();
    void CMMouseLeave();

protected:
    // True when Link is not empty; OnLinkActivating may change the answer.
    virtual bool CanActivateLink();

    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetFontColor(TColor c);
    bool FMouseOver = false;
    QString FLink;
    bool FAutoHint = false;
    bool FVisited = false;
    TColor FVisitedCl = clPurple;
    TColor FNVisitedCl = clBlue;
    TColor FOverCl = clRed;
    bool FPressed = false;
};
