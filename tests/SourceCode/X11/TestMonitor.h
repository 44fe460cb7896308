#pragma once
// A monitor of the engine's X tests that plays the wallpaper state: the real
// monitor model over a monitor of the test X server, its own viewport
// bitmap, its section of the test INI file, a playlist the test sets and
// counters of what the plug-ins asked. TestMonitorList plays the monitor
// list over such monitors.

#include "Platform/Monitors.h"
#include "PluginBase.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "TestAppData.h"
#include "VmMonitor.h"
#include "VmPluginHost.h"

#include <QList>
#include <memory>

class TestMonitorList;

class TestMonitor : public TVmMonitor, public IMonitorState {
public:
    TestMonitor(const TMonitor* Phys, TDrawingForm* Form, QWidget* Panel)
        : TVmMonitor(Phys, reinterpret_cast<TMonitorsEx*>(this), Form, Panel), FBmp(Width, Height)
    {
        sLeft = Left;
        sTop = Top;
        ViewportBMP = &FBmp;
        SetVisible(true);
    }
    ~TestMonitor() override { ViewportBMP = nullptr; }

    bool MonitorIsKnown() override { return TIniFileEx(ID(), TAppDataCore::IniFile()).SectionExists(ID()); }
    std::unique_ptr<TIniFileEx> OpenIni() override
    {
        return std::make_unique<TIniFileEx>(ID(), TAppDataCore::IniFile());
    }
    TWallpaperList* Playlist() override { return List; }
    void UpdatePreviewViewport() override { ++Previews; }
    bool ApplyNextItem() override
    {
        ++Applied;
        return true;
    }
    IMonitorList* MonitorList() override { return Monitors; }
    TPluginBase* Plugin() override { return Plug; }

    // Removes the monitor's section from the test INI file.
    void ForgetSection() { TIniFileEx(ID(), TAppDataCore::IniFile()).EraseSection(ID()); }

    TWallpaperList* List = nullptr;
    IMonitorList* Monitors = nullptr;
    TPluginBase* Plug = nullptr;
    int Previews = 0;
    int Applied = 0;

private:
    TBitmap FBmp;
};

class TestMonitorList : public IMonitorList {
public:
    TSpanStyle SpanStyle() const override { return Style; }
    bool ApplyNextItem() override
    {
        ++Applied;
        return true;
    }
    QList<TPluginBase*> Plugins() override
    {
        QList<TPluginBase*> r;
        for (TestMonitor* m : Items)
            if (m->Plug)
                r.append(m->Plug);
        return r;
    }

    TSpanStyle Style = ssIndiv;
    QList<TestMonitor*> Items;
    int Applied = 0;
};
