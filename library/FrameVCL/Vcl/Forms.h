#pragma once
// What the in-house layers need to know of forms and frames. A form is a
// top-level QWidget (a window; popup menus and tool tips are not forms); a
// frame is a TFrame: a widget whose named controls keep their state and
// translations under the frame's name. Name and Tag are the objectName and the
// dynamic property "Tag". Main thread only.

#include <QList>
#include <QString>
#include <QWidget>

class QObject;

// A reusable group of controls placed inside forms; the persistence walkers
// store its controls in a section named after it.
class TFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFrame(QWidget* parent = nullptr);
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// True for a top-level widget that is a window the user sees as a form.
bool IsForm(const QObject* Obj);
// The form or frame whose section holds Comp's values: the nearest enclosing
// frame or form (Comp itself when it is one); nullptr when none.
QObject* OwnerOf(const QObject* Comp);
// bsNone for a frameless window, bsToolWindow (bsSizeToolWin when its size can
// change) for a tool window, bsDialog for a window of fixed size, else bsSizeable.
TFormBorderStyle FormBorderStyle(const QWidget* Form);
TWindowState FormWindowState(const QWidget* Form);
void SetFormWindowState(QWidget* Form, TWindowState State);
// True when the form has a menu bar.
bool FormHasMainMenu(const QWidget* Form);

// The dynamic property "Tag" (0 when unset); 128 keeps a component out of
// the language files.
int ComponentTag(const QObject* Comp);
void SetComponentTag(QObject* Comp, int Tag);

// The forms of the application, hidden ones too, in creation order (forms
// created before TrackScreenForms was first called follow in Qt's order).
QList<QWidget*> ScreenForms();
// Starts recording the creation order of forms; later calls do nothing.
void TrackScreenForms();
