#pragma once
// Event types shared by the controls and components of the UI library.

#include <QObject>
#include <functional>

// A plain event: who raised it.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The state of the modifier keys and mouse buttons of an input event.
enum TShiftStateItem : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;  // TShiftStateItem bits
