#pragma once
// A slideshow for tests and benchmarks of the monitor list: it loads the
// item and fits it to the viewport as the slideshow does (the item's
// picture fitted, border-filled into the viewport bitmap), with no
// transition, sets the monitor's item and pushes it onto the recent stack.
// OnApply sees every call. Needs the engine (velora_engine).

#include "PluginBase.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "VmMonitors.h"
#include "VmRecentStack.h"
#include "VmWallpaper.h"

#include <functional>
#include <memory>

class TFittingSlideShow : public TPluginBaseStatic {
public:
    static constexpr TEffectType kEffectType = efSlideShow;
    static QString ClassName() { return QStringLiteral("Slideshow"); }
    static bool ClassNeedsPlaylist() { return true; }
    TFittingSlideShow(TVmMonitor* m, bool start, TPowerSettings* power) : TPluginBaseStatic(m, start, power, kEffectType)
    {
        if (OnMade)
            OnMade();
    }
    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return true; }
    void ShowEditorModal() override {}
    bool ApplyWallpaper(TWallpaper* w, bool Panic, bool) override
    {
        auto* mon = static_cast<TVmMonitorEx*>(Monitor());
        if (OnApply)
            OnApply(mon, w, Panic);
        Wallpaper = w;
        mon->SetWallpaper(w);
        mon->List()->RecentStack()->AddWall(w);
        std::unique_ptr<TBitmap> fitted = w->LoadFromFile(ViewPortRect().width(), ViewPortRect().height());
        if (!fitted)
            return false;
        FadeBorderAuto(fitted.get(), ViewportBMP(), *w->BkgClrParams);
        return true;
    }

    static inline std::function<void()> OnMade;
    static inline std::function<void(TVmMonitorEx* Monitor, TWallpaper* Item, bool Panic)> OnApply;
};
