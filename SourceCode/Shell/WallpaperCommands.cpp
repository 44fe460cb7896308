/*
 * Implements the window-independent wallpaper rules and the window's hot-key registrar. The due
 * checks and StepBack are pure decisions over the counts and the stack they are given. Hot keys
 * work in two layers. TWindowHotKeys records in FKeys each key whose grab succeeded and clears it
 * when unregistered. MatchHotKey then compares a press against that set, so a press is matched
 * only against keys that really were registered.
 */
#include "WallpaperCommands.h"

#include "QuillVcl/Common/KeybShortcuts.h"
#include "VmRecentStack.h"

#include <QFileInfo>

bool ShareQuestionDue(qint64 TotalChanges, bool SocialShown)
{
    if (SocialShown) return false;
    // Example: 2000 changes with SocialShown false gives true; 2001 or 6000 gives false.
    return TotalChanges == 2000 || TotalChanges == 3000 || TotalChanges == 4000 || TotalChanges == 5000;
}

bool FeedbackDue(qint64 TotalChanges, double DaysSinceInstall, bool FeedbackShown)
{
    // All three must hold; exactly 300 changes or exactly 3.0 days keeps the button hidden.
    return TotalChanges > 300 && DaysSinceInstall > 3.0 && !FeedbackShown;
}

TWallpaper* StepBack(TRecentStack& Stack, const std::function<bool(TWallpaper*)>& Apply)
{
    // Each pass extracts one entry; null, invalid, missing-on-disk entries and those Apply refuses
    // are skipped, and the next one is tried.
    while (Stack.Count() > 0) {
        TWallpaper* w = Stack.ExtractPrevWall();
        if (w && !w->IsInvalid() && QFileInfo::exists(w->FilePath()) && Apply(w)) return w;
    }
    return nullptr;
}

bool IsHotKey(TShortCut Key, unsigned Modifiers, int VKey)
{
    // A zero key means unassigned and never matches. Both the virtual key and the whole modifier
    // mask must be equal, so a press with an extra modifier does not match.
    return Key != 0 && ShortCutToVKey(Key) == VKey && ShortCutToModifiers(Key) == Modifiers;
}

THotKeyAction MatchHotKey(const THotKeySet& Keys, unsigned Modifiers, int VKey)
{
    // The order decides which action wins when two settings share a key: next wallpaper first,
    // panic last.
    if (IsHotKey(Keys.NextWall, Modifiers, VKey)) return hkaNextWall;
    if (IsHotKey(Keys.HideIcons, Modifiers, VKey)) return hkaHideIcons;
    if (IsHotKey(Keys.TaskBar, Modifiers, VKey)) return hkaTaskBar;
    if (IsHotKey(Keys.Panic, Modifiers, VKey)) return hkaPanic;
    return hkaNone;
}

TWindowHotKeys::~TWindowHotKeys()
{
    // Every id is released on destruction, which also zeroes each slot in FKeys.
    for (int id : {hkNextWallpaper, hkTaskBar, hkHideIcons, hkPanic, hkRestore})
        UnregisterHotKey(id);
}

TShortCut* TWindowHotKeys::Slot(int Id)
{
    switch (Id) {
    case hkNextWallpaper: return &FKeys.NextWall;
    case hkTaskBar: return &FKeys.TaskBar;
    case hkHideIcons: return &FKeys.HideIcons;
    case hkPanic: return &FKeys.Panic;
    case hkRestore: return &FKeys.Restore;
    default: return nullptr;
    }
}

bool TWindowHotKeys::RegisterHotKey(int Id, TShortCut ShortCut)
{
    TShortCut* slot = Slot(Id);
    const bool ok = SetHotKey(FWindow, Id, ShortCut);
    // The slot keeps the key only when the grab succeeded and is set to 0 on failure, so presses
    // are never matched against a key that was not grabbed. Ids without a slot are still passed to
    // SetHotKey.
    if (slot) *slot = ok ? ShortCut : 0;
    return ok;
}

void TWindowHotKeys::UnregisterHotKey(int Id)
{
    ::UnregisterHotKey(FWindow, Id);
    if (TShortCut* slot = Slot(Id)) *slot = 0;
}
