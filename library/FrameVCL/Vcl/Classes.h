#pragma once
// Event types shared by the controls and components of the UI library.

#include <QObject>
#include <functional>

// A plain event: who raised it.
using TNotifyEvent = std::function<void(QObject* Sender)>;
