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
#include "VmDrawingForm.h"
#include "VmMonitor.h"
#include "VmPluginHost.h"

#include <QList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class TestMonitorList;

class TestMonitor : public TVmMonitor, public IMonitorState {
public:
    TestMonitor(const TMonitor* Phys, TDrawingForm* Form, QWidget* Panel)
        // No monitor list exists yet: the model only checks its list for nil.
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
    void ItemFailed(TPluginBase*) override { ++Failed; }

    // Removes the monitor's section from the test INI file.
    void ForgetSection() { TIniFileEx(ID(), TAppDataCore::IniFile()).EraseSection(ID()); }

    TWallpaperList* List = nullptr;
    IMonitorList* Monitors = nullptr;
    TPluginBase* Plug = nullptr;
    int Previews = 0;
    int Applied = 0;
    int Failed = 0;  // items a plug-in could not play, told late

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
    bool ApplyNextStill() override
    {
        ++StillsApplied;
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
    int StillsApplied = 0;  // the clone style's count-down changes
};

// The desktop window and test monitors over the first two monitors of the
// test X server.
struct TwoMonitorDesk {
    std::unique_ptr<TDrawingForm> Form;
    QWidget Panel;
    std::unique_ptr<TestMonitor> Mon[2];

    // Call with ASSERT_NO_FATAL_FAILURE.
    void Make()
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        RefreshScreen();
        Form = std::make_unique<TDrawingForm>();
        ASSERT_TRUE(Form->HandleAllocated());
        const TScreenInfo& s = CurrentScreen();
        ASSERT_GE(s.Monitors.size(), 2);
        for (int i = 0; i < 2; ++i)
            Mon[i] = std::make_unique<TestMonitor>(&s.Monitors[i], Form.get(), &Panel);
    }
};
