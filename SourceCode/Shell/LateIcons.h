#pragma once
// The style's standard icons of the main program's own buttons and tool
// actions, set once the first wallpaper is on its way: the style reads each
// icon from its files, which the start does not wait for. The late
// initialization calls SetPendingStandardIcons (and so does the main
// window's first show); from then on an icon is set at once. Window thread.

#include <QStyle>

class QAbstractButton;
class QAction;

void SetStandardIconLater(QAbstractButton* Button, QStyle::StandardPixmap Icon);
void SetStandardIconLater(QAction* Action, QStyle::StandardPixmap Icon);
// Sets the icons asked for so far on the targets that still exist.
void SetPendingStandardIcons();
