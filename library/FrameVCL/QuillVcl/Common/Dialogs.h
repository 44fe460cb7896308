#pragma once
// Message boxes captioned with the application title, placement of forms and
// child controls, control and menu helpers, and a clipboard write that
// retries while another program holds the clipboard. Main thread only.
//
// Forms are top-level QWidgets (their frame counts in their size), controls
// are QWidgets, page controls are QTabWidgets, menu items with children are
// QMenus.

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "QuillCore/ShownText.h"

#include <QString>
#include <functional>

class QAction;
class QEvent;
class QMenu;
class QObject;
class QTabWidget;
class QWidget;

/* Message boxes: all go through MessageGeneric and the platform dialog
   service; a box's text comes through the door of QuillCore/ShownText.h. */

// Shows a box captioned "<title> - <Caption>" (or the title alone); a negative
// Flags value means MB_ICONINFORMATION. The " CRLF " marker becomes a line
// break. Returns the button pressed; 0 (and no box) for an empty text.
int MessageGeneric(const TShownText& Text, const QString& Caption, int Flags);
void MessageInfo(const TShownText& Text, const QString& Caption = QString());
void MessageWarning(const TShownText& Text, const QString& Caption = QString());  // caption "Warning"
void MessageError(const TShownText& Text, const QString& Caption = QString());    // caption "Error"
void MessageBugReport(const TShownText& Text, const QString& Where);              // caption "Error in <Where>"
// True when Yes was pressed; an empty text raises.
bool MesajYesNo(const TShownText& Text, const QString& Caption = QString());

/* Placement */

void CenterForm(QWidget* Form);
void CenterFormOnMainFormMonitor(QWidget* Form);
void CorrectFormPositionDesktop(QWidget* Form);
// Keeps Form's frame inside the work area of the monitor it lies on (the one
// holding most of it; the nearest when it lies on none): moved up and left
// as far as needed; a frame taller or wider than the area is put at the
// area's top or left edge and the window shrunk to fit, as far as its
// minimum size allows. Before the window is first mapped its frame is not
// known yet: the main form's frame stands in for it.
void KeepFormOnMonitor(QWidget* Form);
void CenterChild(QWidget* Ctrl, QWidget* Parent);

// A key press of Return, Enter or Escape: the keys that close a window
// that only shows something.
bool IsCloseKeyPress(const QEvent* Event);

// The application's main form, when the application has one (set by the
// application object; cleared automatically when the form is destroyed).
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* Form);

/* Controls and menus */

bool ControlCanFocus(QWidget* Ctrl);
void SetFocusSafe(QWidget* Ctrl);
void EnableDisable(QWidget* Ctrl, bool Enable);
// The first page named PageName (any case) whose tab is visible becomes
// current and is returned; nullptr when none matches.
QWidget* SetActivePage(QTabWidget* PageControl, const QString& PageName);
// True when Comp has a property "Action" (or, for a tool button, a default
// action) that holds an object.
bool HasAssignedAction(QObject* Comp);

using TMenuClick = std::function<void(QObject* Sender)>;
QAction* AddSubMenu(QMenu* ParentMenu, const QString& Caption, TMenuClick OnClick);
void RemoveSubmenus(QMenu* ParentMenu);

/* Clipboard */

// Raised by a clipboard writer when the clipboard cannot be taken.
class EClipboardException : public Exception { using Exception::Exception; };

// Puts Text on the clipboard as plain text. A failure with EClipboardException
// is retried after 30 ms, Attempts times in all (at least once); any other
// exception passes. True when an attempt succeeded.
bool StringToClipboard(const QString& Text, int Attempts);

// The writer StringToClipboard uses; nullptr restores the system clipboard.
using TClipboardWriter = std::function<void(const QString& Text)>;
void SetClipboardWriter(TClipboardWriter Writer);
