#pragma once
// Rules behind the main window's wallpaper commands that need no window:
// when the share question and the feedback button come, stepping back
// through the recent-wallpapers stack, and which command a global hot key
// press is. The main window calls them; tests call them directly.
// Main thread.

#include "HotKeyRegistrar.h"
#include "Vcl/Menus.h"

#include <QtGlobal>
#include <functional>

class QObject;
class TRecentStack;
class TWallpaper;

// The share question comes only at exactly 2000, 3000, 4000 and 5000
// wallpaper changes, and only while the user has not said yes.
bool ShareQuestionDue(qint64 TotalChanges, bool SocialShown);
// The feedback button shows after more than 300 changes and more than 3
// days since the installation, until it was used once.
bool FeedbackDue(qint64 TotalChanges, double DaysSinceInstall, bool FeedbackShown);

// Pops the stack until an entry that is valid and whose file (or frames
// folder) exists is applied by Apply (which returns whether it worked).
// The applied item, or nullptr when the stack ran out first.
TWallpaper* StepBack(TRecentStack& Stack, const std::function<bool(TWallpaper*)>& Apply);

// The commands of the global hot keys besides restore, in the order they are tried.
enum THotKeyAction { hkaNone, hkaNextWall, hkaHideIcons, hkaTaskBar, hkaPanic };
struct THotKeySet {
    TShortCut NextWall = 0, HideIcons = 0, TaskBar = 0, Panic = 0, Restore = 0;
};
// True when a hot key press (modifier mask and virtual key) is Key.
bool IsHotKey(TShortCut Key, unsigned Modifiers, int VKey);
// The first of next wallpaper, desktop icons, taskbar and panic whose key was
// pressed; hkaNone when none is. Restore is tested on its own.
THotKeyAction MatchHotKey(const THotKeySet& Keys, unsigned Modifiers, int VKey);

// The settings dialog's hot keys as grabs of a window (the main window),
// whose presses arrive as TGlobalHotKeys::HotKeyPressed with that window.
// Keys() holds the key of each id while it is registered (0 otherwise), so
// that a press is compared with what the settings registered.
class TWindowHotKeys : public IHotKeyRegistrar {
public:
    explicit TWindowHotKeys(QObject* Window) : FWindow(Window) {}
    ~TWindowHotKeys() override;
    bool RegisterHotKey(int Id, TShortCut ShortCut) override;
    void UnregisterHotKey(int Id) override;
    const THotKeySet& Keys() const { return FKeys; }

private:
    TShortCut* Slot(int Id);
    QObject* FWindow;
    THotKeySet FKeys;
};
