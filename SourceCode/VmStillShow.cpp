/*
 * Draws a wallpaper centred on its monitor's background colour into the plug-in's viewport bitmap.
 * On each advance it takes the next still picture from the monitor's playlist, makes it the
 * monitor's wallpaper and redraws the monitor's form and preview. The class is registered only
 * when no slideshow class exists yet.
 */
#include "VmStillShow.h"

#include "PluginRegistry.h"
#include "VmMonitorEx.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "Platform/Bitmap.h"

#include <QPainter>

TPlgStillShow::TPlgStillShow(TVmMonitor* aMonitor, bool aStartCountDown, TPowerSettings* aPowerSettings)
    : TPluginBaseStatic(aMonitor, aStartCountDown, aPowerSettings, efSlideShow)
{
}

bool TPlgStillShow::ApplyWallpaper(TWallpaper* aWallpaper, bool /*Panic*/, bool /*SkipSlideEffect*/)
{
    TVmMonitor* m = Monitor();
    TBitmap* target = ViewportBMP();
    if (!aWallpaper || !m || !target || m->Width < 1 || m->Height < 1) return false;
    std::unique_ptr<TBitmap> fitted = aWallpaper->LoadFromFile(m->Width, m->Height);
    if (!fitted || fitted->Empty()) return false;
    QImage frame(m->Width, m->Height, QImage::Format_RGB32);
    // BkgColor keeps red in the low byte, green in the next and blue in the third, so 0x15100F
    // gives red 0x0F, green 0x10 and blue 0x15.
    frame.fill(QColor::fromRgb(m->BkgColor & 0xFF, (m->BkgColor >> 8) & 0xFF, (m->BkgColor >> 16) & 0xFF));
    const QImage& pic = fitted->Image();
    // A picture smaller than the monitor leaves equal background bands on both sides, e.g. a
    // 1600-wide picture on a 1920-wide monitor is drawn at x = 160.
    QPainter(&frame).drawImage((m->Width - pic.width()) / 2, (m->Height - pic.height()) / 2, pic);
    target->Assign(frame);
    Wallpaper = aWallpaper;
    return true;
}

bool TPlgStillShow::ApplyNextItem()
{
    // The base class's step runs first, and its false stops the advance before the playlist is
    // touched.
    if (!TPluginBaseStatic::ApplyNextItem()) return false;
    auto* monitor = dynamic_cast<TVmMonitorEx*>(Monitor());
    TPlayList* grid = monitor ? monitor->PlaylistGrid() : nullptr;
    if (!grid || grid->IsEmpty()) return false;
    TWallpaper* next = grid->NextStaticWallpaperTry(true);
    if (!next || !ApplyWallpaper(next, false, false)) return false;
    monitor->SetWallpaper(next);
    monitor->UpdateDrawForm();
    monitor->UpdatePreviewViewport();
    return true;
}

void RegisterStillShowIfNeeded()
{
    if (!IsPluginClassRegistered(efSlideShow)) RegisterPluginClass<TPlgStillShow>();
}
