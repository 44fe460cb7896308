/*
 * Keeps the shown wallpapers as a stack, plus a mark for the one last popped so that showing it
 * again does not push it back; every change ends in Changed.
 */
#include "VmRecentStack.h"

#include "Platform/Errors.h"

void TRecentStack::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TRecentStack::AddWall(TWallpaper* Wallpaper)
{
    // Example: stack A,B; popping B marks it; showing B again clears the mark and leaves A on top.
    if (Wallpaper != nullptr && Wallpaper == FJustExtracted)
        FJustExtracted = nullptr;
    else if (FItems.empty() || FItems.back() != Wallpaper)
        FItems.push_back(Wallpaper);  // one change on several monitors is one entry
    Changed();
}

TWallpaper* TRecentStack::ExtractPrevWall()
{
    Assert(!FItems.empty(), QStringLiteral("TRecentStack.ExtractPrevWall: stack is empty; caller must check Count first"));
    TWallpaper* w = FItems.back();
    FItems.pop_back();
    FJustExtracted = w;
    Changed();
    return w;
}

void TRecentStack::DeleteItem(TWallpaper* Wall)
{
    if (Wall == FJustExtracted)
        FJustExtracted = nullptr;
    // Walks backwards so that an erase leaves the indexes still to visit unchanged.
    for (size_t i = FItems.size(); i-- > 0;)
        if (FItems[i] == Wall)
            FItems.erase(FItems.begin() + std::ptrdiff_t(i));
    Changed();
}
