#pragma once
// The wallpapers shown, newest on top, so that the previous-wallpaper command
// can step back through them. The monitor list owns one; the slideshow pushes
// every item it shows; the shell pops items for "previous" and listens to
// OnChange. The items belong to the playlist: the monitor list calls
// DeleteItem when one leaves it, so the stack never holds a freed item.
// Main thread.

#include "VmWallpaperList.h"

#include <vector>

class TRecentStack {
public:
    TRecentStack() = default;
    TRecentStack(const TRecentStack&) = delete;
    TRecentStack& operator=(const TRecentStack&) = delete;

    // Pushes the item, unless it is the one just popped (shown again by
    // "previous"): then only that mark is cleared; or unless it is on top
    // already (one change shown on several monitors). Fires OnChange.
    void AddWall(TWallpaper* Wallpaper);
    // Pops the top item and marks it (asserts a non-empty stack). Fires OnChange.
    TWallpaper* ExtractPrevWall();
    // Removes every occurrence (and the mark). Fires OnChange.
    void DeleteItem(TWallpaper* Wall);

    int Count() const { return int(FItems.size()); }
    // 0 is the bottom, Count() - 1 the top.
    TWallpaper* Items(int Index) const { return FItems.at(size_t(Index)); }

    TListNotifyEvent OnChange;

private:
    void Changed();

    std::vector<TWallpaper*> FItems;  // not owned
    TWallpaper* FJustExtracted = nullptr;
};
