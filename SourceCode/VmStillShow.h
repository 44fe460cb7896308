#pragma once
// TPlgStillShow: the plain still-picture plug-in that the program registers
// for the slideshow's effect type while no slideshow class is registered.
// It fits each item to its monitor's viewport (the item's own resize and
// background rules) without a transition, and on its count-down takes the
// playlist's next still picture for its own monitor. Main thread only.

#include "PluginBase.h"

class TPlgStillShow : public TPluginBaseStatic {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efSlideShow;
    static QString ClassName() { return QStringLiteral("Slideshow"); }
    static bool ClassNeedsPlaylist() { return true; }

    TPlgStillShow(TVmMonitor* aMonitor, bool aStartCountDown, TPowerSettings* aPowerSettings);

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return true; }
    void ShowEditorModal() override {}
    // Puts the fitted picture into the viewport bitmap; False when it cannot be decoded.
    bool ApplyWallpaper(TWallpaper* aWallpaper, bool Panic, bool SkipSlideEffect) override;
    // The next still picture on this monitor, drawn at once.
    bool ApplyNextItem() override;
};

// Registers TPlgStillShow unless a slideshow class is registered already.
void RegisterStillShowIfNeeded();
