#pragma once
// Keyboard shortcuts and system-wide hot keys. Splits the 16-bit menu
// shortcut (Vcl/Menus.h) into the virtual key and the modifier mask that hot
// keys take, registers a hot key for a window over the platform's key grabs
// (Platform/GlobalHotKeys.h, whose HotKeyPressed signal is the window's
// WM_HOTKEY), and writes the shortcuts of the open windows into the log so
// that clashing or inconsistent ones show. Main thread only.
//
// In the shortcut inventory a QAction is a menu item when a menu made it (its
// parent is a menu or menu bar) or when it links an action through its
// property "Action"; every other QAction is an action.

#include "Platform/GlobalHotKeys.h"
#include "Vcl/Classes.h"
#include "Vcl/Menus.h"

class QObject;
class QWidget;

// MOD_SHIFT for ssShift, MOD_ALT for ssAlt, MOD_CONTROL for ssCtrl; other
// members are ignored.
unsigned ShiftStateToModifiers(TShiftState Shift);
int ShortCutToVKey(TShortCut ShortCut);
unsigned ShortCutToModifiers(TShortCut ShortCut);

// Unregisters hot key Id of Window (a first call finds none), then registers
// it for ShortCut. True when the new registration holds; a combination that
// another program owns gives False and nothing else.
bool SetHotKey(QObject* Window, int Id, TShortCut ShortCut);
// Releases hot key Id of Window; False when it had none.
bool UnregisterHotKey(QObject* Window, int Id);

// Writes the form's shortcut inventory into the log; raises
// "ShowConflictsIn: Form parameter cannot be nil".
void ShowConflictsIn(QWidget* Form);
// ShowConflictsIn for every form, in the screen's form order.
void ShowConflictsInAllForms();
