#pragma once
// What the plug-ins (PluginBase.h) need of the objects around them, reached
// through small interfaces so that the plug-in framework builds and runs
// before those objects exist:
// - IMonitorState: the wallpaper state of one monitor (TVmMonitorEx
//   implements it beside the monitor model TVmMonitor);
// - IMonitorList: the monitor list with its span style (TMonitorsEx);
// - IPluginEditors: the editor windows the tile buttons open;
// - the application's still-initializing check and error handler, which
//   the application object installs.
// Main thread only.

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class IMonitorList;
class TIniFileEx;
class TPluginBase;
class TQuillCountDown;
class TWallpaper;
class TWallpaperList;

// How the monitors share the wallpaper; stored as its ordinal.
enum TSpanStyle { ssClone, ssExpand, ssIndiv };

// The wallpaper state of one monitor. A plug-in's monitor (a TVmMonitor)
// implements this too; the plug-in finds it by dynamic_cast.
class IMonitorState {
public:
    virtual ~IMonitorState() = default;
    // True when the monitor's INI section exists already (not a new monitor).
    virtual bool MonitorIsKnown() = 0;
    // The monitor's own section (named by its device ID) of the program's
    // INI file; the caller frees it.
    virtual std::unique_ptr<TIniFileEx> OpenIni() = 0;
    // The playlist this monitor takes its items from; nil counts as empty.
    virtual TWallpaperList* Playlist() = 0;
    // Copies the viewport bitmap into the monitor tile's preview.
    virtual void UpdatePreviewViewport() = 0;
    // Applies the next playlist item to this monitor only.
    virtual bool ApplyNextItem() = 0;
    // The list this monitor belongs to; nil while it has none.
    virtual IMonitorList* MonitorList() = 0;
    // The plug-in the monitor runs now; nil when none.
    virtual TPluginBase* Plugin() = 0;
    // Plugin started its item, and found only later that the item cannot
    // be played: the item counts as not shown. The monitor may free Plugin;
    // a plug-in it no longer runs is ignored.
    virtual void ItemFailed(TPluginBase* Plugin) { (void)Plugin; }
};

// The monitor list.
class IMonitorList {
public:
    virtual ~IMonitorList() = default;
    virtual TSpanStyle SpanStyle() const = 0;
    // Applies the next item to every visible monitor (the clone style's
    // change; it does not ask the power settings).
    virtual bool ApplyNextItem() = 0;
    // The same with the next still item (the clone style's count-down): an
    // animated GIF, WebP, a video or a frames folder is passed over.
    virtual bool ApplyNextStill() = 0;
    // The plug-in of every monitor of the list, in list order; monitors
    // without one are left out.
    virtual QList<TPluginBase*> Plugins() = 0;
};

// An animated plug-in that plays one playlist item (an animated GIF or
// WebP, a video, a frames folder). The monitor opens the item through this
// and then starts the plug-in; Open itself starts nothing. False (with the
// reason logged) when the item cannot be played.
class IOpensItem {
public:
    virtual ~IOpensItem() = default;
    virtual bool Open(TWallpaper* aWallpaper) = 0;
};

// A plug-in that draws over a background picture (the rain drops): an
// image item only changes its background.
class IChangesBackground {
public:
    virtual ~IChangesBackground() = default;
    virtual void ChangeBackground(const QString& FileName) = 0;
};

// The editor windows opened from a plug-in's tile buttons.
class IPluginEditors {
public:
    virtual ~IPluginEditors() = default;
    // The count-down editor, modal, for CntDown and the monitor list.
    virtual void EditCountDown(TQuillCountDown& CntDown, IMonitorList* Monitors) = 0;
};

// The editors in use; nil (the default) means none: the buttons log and
// do nothing. Not owned.
IPluginEditors* PluginEditors();
void SetPluginEditors(IPluginEditors* Editors);

// Raises the application's still-initializing error while the program
// starts up. The default is the application object's check
// (TAppData::RaiseIfStillInitializing); tests may install their own.
void RaiseIfStillInitializing();
void SetStillInitializingCheck(std::function<void()> Check);

// Hands an error that reached the end of an event handler (a timer slot)
// to the application: logs it and shows the error box. The application
// object installs its own handler; nil restores the default.
void HandleApplicationError(const QString& Message);
void SetApplicationErrorHandler(std::function<void(const QString&)> Handler);
// Runs Fn and hands any exception it raises to HandleApplicationError, so
// that no exception crosses the Qt event loop; OnError runs first (to stop
// the timer that called). True when Fn returned.
bool RunGuarded(const std::function<void()>& Fn, const std::function<void()>& OnError = {});
