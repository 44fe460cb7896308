/*
 * Icon requests are queued, each with a QPointer to its target, until SetPendingStandardIcons sets
 * the flag; after that every request is applied at once. The flush applies only to targets that
 * still exist.
 */
#include "LateIcons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <utility>
#include <vector>

namespace {

struct RPendingIcon {
    // A QPointer reads as null once its widget or action is destroyed, so the flush skips targets
    // deleted while waiting.
    QPointer<QObject> Target;
    QStyle::StandardPixmap Icon;
};

bool gSetAtOnce = false;

std::vector<RPendingIcon>& Pending()
{
    static std::vector<RPendingIcon> list;
    return list;
}

void SetIcon(QObject* Target, QStyle::StandardPixmap Icon)
{
    const QIcon icon = QApplication::style()->standardIcon(Icon);
    // Only buttons and actions take the icon; any other object is ignored.
    if (auto* b = qobject_cast<QAbstractButton*>(Target))
        b->setIcon(icon);
    else if (auto* a = qobject_cast<QAction*>(Target))
        a->setIcon(icon);
}

void Ask(QObject* Target, QStyle::StandardPixmap Icon)
{
    // A null target is never queued.
    if (!Target)
        return;
    if (gSetAtOnce)
        SetIcon(Target, Icon);
    else
        Pending().push_back({Target, Icon});
}

}  // namespace

void SetStandardIconLater(QAbstractButton* Button, QStyle::StandardPixmap Icon) { Ask(Button, Icon); }

void SetStandardIconLater(QAction* Action, QStyle::StandardPixmap Icon) { Ask(Action, Icon); }

void SetPendingStandardIcons()
{
    // The flag is set before the queue is drained, so a request made from here on is applied
    // directly and never waits in the emptied list.
    gSetAtOnce = true;
    // The exchange leaves the queue empty, so a second call applies nothing twice.
    const std::vector<RPendingIcon> due = std::exchange(Pending(), {});
    for (const RPendingIcon& p : due)
        if (p.Target)
            SetIcon(p.Target, p.Icon);
}
