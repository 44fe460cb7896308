/*
 * Application-level helpers for message boxes, window placement, focus, enabling, tab pages, menus
 * and the clipboard. Message boxes take their caption from the application title and all pass
 * through MessageGeneric. Placement works on a screen's available area and may use the main form
 * recorded by SetApplicationMainForm. The placement, enabling, page and menu helpers throw
 * Exception on a null argument, while the query helpers return false.
 */
#include "QuillVcl/Common/Dialogs.h"

#include "QuillCore.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <climits>

/* ---------------------------------------------------------- message boxes */

int MessageGeneric(const TShownText& Text, const QString& Caption, int Flags)
{
    // Empty text shows no box and returns 0.
    if (Text.IsEmpty())
        return 0;
    if (Flags < 0)
        Flags = MB_ICONINFORMATION;
    const QString title = ApplicationTitle();
    // The title is joined with the caption, so title "App" with caption "Warning" gives "App -
    // Warning".
    const QString caption = Caption.isEmpty() ? title : title + QStringLiteral(" - ") + Caption;
    QString text = DecodeCRLFMarker(Text.Text());
    // Markers are decoded first, then CRLF pairs become single line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return ShowMessageBox(text, caption, Flags);
}

void MessageInfo(const TShownText& Text, const QString& Caption)
{
    MessageGeneric(Text, Caption, MB_ICONINFORMATION);
}

void MessageWarning(const TShownText& Text, const QString& Caption)
{
    MessageGeneric(Text, Caption.isEmpty() ? QStringLiteral("Warning") : Caption, MB_ICONWARNING);
}

void MessageError(const TShownText& Text, const QString& Caption)
{
    MessageGeneric(Text, Caption.isEmpty() ? QStringLiteral("Error") : Caption, MB_ICONERROR);
}

void MessageBugReport(const TShownText& Text, const QString& Where)
{
    MessageGeneric(Text.Full() + QStringLiteral("\n\nPlease report this error to us and the exact steps to reproduce it and we will fix it."
                                         "\nHint: press Control+C to copy this message to clipboard."),
                   QStringLiteral("Error in ") + Where, MB_ICONERROR);
}

bool MesajYesNo(const TShownText& Text, const QString& Caption)
{
    // Empty text would return 0 rather than IDYES and so be read as "no" without a box ever
    // showing; it throws instead.
    if (Text.IsEmpty())
        throw Exception(QStringLiteral("No message provided for MesajYesNo() !"));
    return MessageGeneric(Text, Caption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

/* -------------------------------------------------------------- placement */

namespace {

QPointer<QWidget>& MainFormRef()
{
    // A QPointer becomes null when the form it points to is destroyed, so ApplicationMainForm
    // returns null instead of a dangling pointer.
    static QPointer<QWidget> form;
    return form;
}

void CenterOn(QWidget* Form, const QRect& workArea)
{
    // The frame size is used, so the whole window including its borders is centred. An area of
    // 1920x1040 at 0,0 with a 400x300 frame moves the window to (760, 370).
    const QSize size = Form->frameGeometry().size();
    Form->move(workArea.left() + (workArea.width() - size.width()) / 2,
               workArea.top() + (workArea.height() - size.height()) / 2);
}

QRect PrimaryWorkArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the result is an empty rectangle.
    return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameMargins(const QWidget* Form)
{
    const auto of = [](const QWidget* W) {
        const QRect f = W->frameGeometry(), g = W->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    const QMargins own = of(Form);
    // When the form reports no margins but should have a frame (it is neither frameless nor a
    // popup), the margins of the visible main form are used, as long as that form is another
    // window.
    if (!own.isNull() || Form->windowFlags().testFlag(Qt::FramelessWindowHint) || Form->windowType() == Qt::Popup)
        return own;
    const QWidget* main = MainFormRef().data();
    return main && main != Form && main->isVisible() ? of(main) : own;
}

// The screen holding most of Frame; when none holds any, the nearest.
QScreen* ScreenOf(const QRect& Frame)
{
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    int bestDistance = INT_MAX;
    const QPoint c = Frame.center();
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const QRect in = g.intersected(Frame);
        // The overlap area is computed in 64 bits, so large rectangles do not overflow int.
        const qint64 area = in.isEmpty() ? 0 : qint64(in.width()) * in.height();
        const int dx = std::max({g.left() - c.x(), 0, c.x() - g.right()});
        const int dy = std::max({g.top() - c.y(), 0, c.y() - g.bottom()});
        const int distance = dx + dy;
        // Distance only decides between screens while none has any overlap; a screen with 300x200
        // of overlap beats one with 100x200.
        if (area > bestArea || (bestArea == 0 && area == 0 && distance < bestDistance)) {
            best = s;
            bestArea = area;
            bestDistance = distance;
        }
    }
    // With no screens at all this falls back to the primary screen, which may be null.
    return best ? best : QGuiApplication::primaryScreen();
}

// Low..High, or Low when the range is empty (the start edge stays in view).
int ClampStart(int Value, int Low, int High)
{
    // min comes before max, so an empty range gives Low. Value 50 with Low 0 and High -100 gives
    // min -100 and then max 0.
    return std::max(Low, std::min(Value, High));
}

}  // namespace

QWidget* ApplicationMainForm()
{
    return MainFormRef().data();
}

void SetApplicationMainForm(QWidget* Form)
{
    MainFormRef() = Form;
}

void CenterForm(QWidget* Form)
{
    if (!Form)
        throw Exception(QStringLiteral("CenterForm: Form parameter cannot be nil"));
    CenterOn(Form, PrimaryWorkArea());
}

void CenterFormOnMainFormMonitor(QWidget* Form)
{
    if (!Form)
        throw Exception(QStringLiteral("CenterFormOnMainFormMonitor: Form parameter cannot be nil"));
    QWidget* main = ApplicationMainForm();
    // The main form's screen is used, or the primary work area when there is no main form or no
    // screen for it.
    QScreen* screen = main ? main->screen() : nullptr;
    CenterOn(Form, screen ? screen->availableGeometry() : PrimaryWorkArea());
}

void CorrectFormPositionDesktop(QWidget* Form)
{
    if (!Form)
        throw Exception(QStringLiteral("CorrectFormPositionDesktop: Form parameter cannot be nil"));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The virtual geometry spans every screen, so the window may stay on any monitor.
    const QRect desk = screen->virtualGeometry();
    const QRect frame = Form->frameGeometry();
    const int frameW = frame.width() - Form->width();
    const int frameH = frame.height() - Form->height();
    // The window is shrunk to the desktop first; resize takes the client size, so the frame
    // extents are subtracted.
    const int w = std::min(frame.width(), desk.width());
    const int h = std::min(frame.height(), desk.height());
    if (w != frame.width() || h != frame.height())
        Form->resize(w - frameW, h - frameH);
    // After the shrink w is at most the desktop width, so the clamp range is never empty.
    const int left = std::clamp(frame.left(), desk.left(), desk.left() + desk.width() - w);
    const int top = std::clamp(frame.top(), desk.top(), desk.top() + desk.height() - h);
    Form->move(left, top);
}

void KeepFormOnMonitor(QWidget* Form)
{
    if (!Form)
        throw Exception(QStringLiteral("KeepFormOnMonitor: Form parameter cannot be nil"));
    // pos() is the frame's corner (where the window manager puts it).
    const QMargins m = FrameMargins(Form);
    // pos() is the frame corner, so the frame rectangle is pos plus the client size grown by the
    // margins.
    const QRect frame(Form->pos(), Form->size().grownBy(m));
    QScreen* screen = ScreenOf(frame);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The room is the largest client size whose frame still fits in the available area.
    const QSize room = area.size().shrunkBy(m);
    if (Form->width() > room.width() || Form->height() > room.height())
        Form->resize(std::min(Form->width(), room.width()), std::min(Form->height(), room.height()));
    const QSize size = Form->size().grownBy(m);
    // A window still larger than the area keeps its top-left corner in view. Left 0, width 1920
    // and a frame 2000 wide give High -80, and ClampStart returns 0.
    const QPoint to(ClampStart(frame.left(), area.left(), area.left() + area.width() - size.width()),
                    ClampStart(frame.top(), area.top(), area.top() + area.height() - size.height()));
    if (to != frame.topLeft())
        Form->move(to);
}

void CenterChild(QWidget* Ctrl, QWidget* Parent)
{
    if (!Ctrl)
        throw Exception(QStringLiteral("CenterChild: Ctrl parameter cannot be nil"));
    if (!Parent)
        throw Exception(QStringLiteral("CenterChild: Parent parameter cannot be nil"));
    // The child is centred but never given negative coordinates, so a child larger than its parent
    // sits at 0.
    Ctrl->move(std::max(0, (Parent->width() - Ctrl->width()) / 2),
               std::max(0, (Parent->height() - Ctrl->height()) / 2));
}

/* ----------------------------------------------------- controls and menus */

bool ControlCanFocus(QWidget* Ctrl)
{
    if (!Ctrl)
        return false;
    if (Ctrl->focusPolicy() == Qt::NoFocus || !Ctrl->isEnabled() || !Ctrl->isVisible())
        return false;
    // Containers up to the form must be enabled and visible as well.
    for (QWidget* w = Ctrl; !w->isWindow() && w->parentWidget(); ) {
        w = w->parentWidget();
        if (!w->isEnabled() || !w->isVisible())
            return false;
    }
    return true;
}

void SetFocusSafe(QWidget* Ctrl)
{
    if (ControlCanFocus(Ctrl))
        Ctrl->setFocus();
}

void EnableDisable(QWidget* Ctrl, bool Enable)
{
    if (!Ctrl)
        throw Exception(QStringLiteral("EnableDisable: Control parameter cannot be nil"));
    Ctrl->setEnabled(Enable);
    // Only direct children are set, and children that are windows of their own are skipped.
    for (QObject* child : Ctrl->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            w->setEnabled(Enable);
}

QWidget* SetActivePage(QTabWidget* PageControl, const QString& PageName)
{
    if (!PageControl)
        throw Exception(QStringLiteral("SetActivePage: PageControl parameter cannot be nil"));
    if (PageName.isEmpty())
        throw Exception(QStringLiteral("SetActivePage: PageName parameter cannot be empty"));
    for (int i = 0; i < PageControl->count(); ++i) {
        QWidget* page = PageControl->widget(i);
        // Names match without regard to case, hidden tabs are skipped, and the result is nullptr
        // when no tab matches.
        if (page->objectName().compare(PageName, Qt::CaseInsensitive) == 0 && PageControl->isTabVisible(i)) {
            PageControl->setCurrentIndex(i);
            return page;
        }
    }
    return nullptr;
}

bool HasAssignedAction(QObject* Comp)
{
    if (!Comp)
        return false;
    if (auto* button = qobject_cast<QToolButton*>(Comp); button && button->defaultAction())
        return true;
    const QVariant v = Comp->property("Action");
    // Without a default action on a tool button, an "Action" property holding a non-null object
    // counts.
    return v.isValid() && v.canConvert<QObject*>() && v.value<QObject*>() != nullptr;
}

QAction* AddSubMenu(QMenu* ParentMenu, const QString& Caption, TMenuClick OnClick)
{
    if (!ParentMenu)
        throw Exception(QStringLiteral("AddSubMenu: ParentMenu parameter cannot be nil"));
    // The menu is the action's parent. If a later step throws, the action is deleted before the
    // exception goes on.
    auto* item = new QAction(ParentMenu);
    try {
        item->setCheckable(false);
        item->setText(Caption);
        if (OnClick)
            QObject::connect(item, &QAction::triggered, item, [item, OnClick] { OnClick(item); });
        ParentMenu->addAction(item);
    } catch (...) {
        delete item;
        throw;
    }
    return item;
}

void RemoveSubmenus(QMenu* ParentMenu)
{
    if (!ParentMenu)
        throw Exception(QStringLiteral("RemoveSubmenus: ParentMenu parameter cannot be nil"));
    const QList<QAction*> items = ParentMenu->actions();
    // Goes from last to first over a copy of the list, so removals do not disturb the loop.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        QAction* a = items[i];
        ParentMenu->removeAction(a);
        QMenu* sub = a->menu();
        // Ownership is read before the submenu is deleted, because deleting it also frees its own
        // menu action.
        const bool ownsAction = a->parent() == ParentMenu;
        if (sub && sub->parent() == ParentMenu)
            delete sub;  // also frees its own menu action
        // Actions owned by another object are only detached, not deleted.
        if (ownsAction)
            delete a;
    }
}

/* -------------------------------------------------------------- clipboard */

namespace {

TClipboardWriter& Writer()
{
    // Empty until SetClipboardWriter installs one; while it is empty the system clipboard is used.
    static TClipboardWriter writer;
    return writer;
}

void SystemClipboardWrite(const QString& Text)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QClipboard* clip = app ? QGuiApplication::clipboard() : nullptr;
    // Having no GUI application counts as a failed attempt, just like a failed read-back.
    if (!clip)
        throw EClipboardException(QStringLiteral("Cannot open clipboard"));
    clip->setText(Text, QClipboard::Clipboard);
    // The text is read back so that a write the clipboard did not keep counts as a failure.
    if (clip->text(QClipboard::Clipboard) != Text)
        throw EClipboardException(QStringLiteral("Cannot open clipboard"));
}

}  // namespace

void SetClipboardWriter(TClipboardWriter W)
{
    Writer() = std::move(W);
}

bool StringToClipboard(const QString& Text, int Attempts)
{
    // At least one attempt is made, and only EClipboardException is retried. Three failing
    // attempts wait twice for 30 ms (60 ms in all) and then return false.
    const int tries = std::max(1, Attempts);
    for (int i = 0; i < tries; ++i) {
        try {
            if (Writer())
                Writer()(Text);
            else
                SystemClipboardWrite(Text);
            return true;
        } catch (const EClipboardException&) {
            if (i + 1 < tries)
                QThread::msleep(30);
        }
    }
    return false;
}

bool IsCloseKeyPress(const QEvent* Event)
{
    if (!Event || Event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(Event)->key();
    // Return, keypad Enter and Escape presses count; any other event or key gives false.
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}
