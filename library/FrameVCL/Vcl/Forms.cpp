/*
 * Maps forms and frames onto Qt widgets. IsForm decides what counts as a form, OwnerOf walks up to
 * the owning frame or form, and the border, window-state and Tag helpers translate widget state.
 * TrackScreenForms installs an application-wide filter whose FormTracker records forms in one
 * shared list, and ScreenForms reads that list first.
 */
#include "Vcl/Forms.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

TFrame::TFrame(QWidget* parent) : QWidget(parent) {}

bool IsForm(const QObject* Obj)
{
    const auto* w = qobject_cast<const QWidget*>(Obj);
    // Popup menus are windows too, so they are ruled out by class before the window type is
    // checked; tool tips and popups fail the switch.
    if (!w || !w->isWindow() || qobject_cast<const QMenu*>(w)) return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

QObject* OwnerOf(const QObject* Comp)
{
    for (const QObject* o = Comp; o; o = o->parent())
        if (qobject_cast<const TFrame*>(o) || IsForm(o)) return const_cast<QObject*>(o);
    return nullptr;
}

TFormBorderStyle FormBorderStyle(const QWidget* Form)
{
    const Qt::WindowFlags f = Form->windowFlags();
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    const bool fixed = Form->minimumSize() == Form->maximumSize() || (f & Qt::MSWindowsFixedSizeDialogHint);
    if (f & Qt::FramelessWindowHint) return bsNone;
    if (Form->windowType() == Qt::Tool) return fixed ? bsToolWindow : bsSizeToolWin;
    return fixed ? bsDialog : bsSizeable;
}

TWindowState FormWindowState(const QWidget* Form)
{
    const Qt::WindowStates s = Form->windowState();
    if (s & Qt::WindowMinimized) return wsMinimized;
    // Full screen is reported as wsMaximized.
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return wsMaximized;
    return wsNormal;
}

void SetFormWindowState(QWidget* Form, TWindowState State)
{
    // Only the three size bits are cleared, so other state bits such as WindowActive survive;
    // wsNormal sets none.
    Qt::WindowStates s = Form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (State == wsMinimized) s |= Qt::WindowMinimized;
    if (State == wsMaximized) s |= Qt::WindowMaximized;
    Form->setWindowState(s);
}

bool FormHasMainMenu(const QWidget* Form)
{
    return Form->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) != nullptr
           || Form->findChild<QMenuBar*>() != nullptr;
}

int ComponentTag(const QObject* Comp)
{
    return Comp ? Comp->property("Tag").toInt() : 0;
}

void SetComponentTag(QObject* Comp, int Tag)
{
    if (Comp) Comp->setProperty("Tag", Tag);
}

namespace {

QList<QPointer<QWidget>>& Created()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

// Records the widgets that are windows when Qt announces their creation.
class FormTracker final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A widget can become a window after it is created, so reparenting and showing are watched
        // as well as creation.
        if (event->type() == QEvent::Create || event->type() == QEvent::ParentChange
            || event->type() == QEvent::Show) {
            if (IsForm(watched)) {
                auto* w = static_cast<QWidget*>(watched);
                QList<QPointer<QWidget>>& list = Created();
                if (!list.contains(w)) {
                    // Destroyed forms leave null QPointers behind; they are pruned only when a new
                    // form is added.
                    list.removeAll(nullptr);
                    list.append(w);
                }
            }
        }
        // Events always pass on to their targets.
        return false;
    }
};

}  // namespace

void TrackScreenForms()
{
    static FormTracker* tracker = nullptr;
    if (tracker || !QCoreApplication::instance()) return;
    // Parented to the application object, so it lives as long as the application. With no
    // application yet, nothing is installed and a later call can still do it.
    tracker = new FormTracker(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(tracker);
}

QList<QWidget*> ScreenForms()
{
    QList<QWidget*> forms;
    const QWidgetList top = QApplication::topLevelWidgets();
    // Recorded forms come first, in recording order, but only while alive and still top-level; the
    // rest follow in Qt's order.
    for (const QPointer<QWidget>& w : Created())
        if (w && IsForm(w) && top.contains(w)) forms.append(w);
    for (QWidget* w : top)
        if (IsForm(w) && !forms.contains(w)) forms.append(w);
    return forms;
}
