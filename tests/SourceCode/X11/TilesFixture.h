#pragma once
// The monitors panel with its tiles and the effect editors, on the test X
// server, over a layout of monitors a test chooses (restored afterwards):
// a temporary home, a fresh INI file, a playlist grid of real pictures and
// the recording dialog service.

#include "Animations/EffectClasses.h"
#include "EffectEditors.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "TestAppData.h"
#include "VmMonitorVis.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "support/FittingSlideShow.h"
#include "support/RecordingDialogs.h"
#include "support/TestPictures.h"
#include "support/TestXServer.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TilesFixture : public ::testing::Test {
protected:
    // Waits are generous: CI machines may be loaded.
    static constexpr int kWaitMs = kEventLimitMs;

    void SetUp() override
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        AppData->RamLog->Clear();
        QFile::remove(TAppDataCore::IniFile());
        ClearPluginClasses();
        RegisterEffectClasses();
        InstallMonitorTiles();
        InstallEffectEditors();
        RecordingDialogs::Instance().Clear();
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Grid = std::make_unique<TPlayList>();
        Grid->AutoSave = false;
    }
    void TearDown() override
    {
        // Dialogs left open go before the monitors they edit.
        for (QWidget* w : QApplication::topLevelWidgets())
            for (const char* kind : {"TfrmWallType", "TfrmCountDown", "TfrmSlideShowEdt", "TfrmMultimonCfg",
                                     "TfrmKenBurnsEditor"})
                if (w->inherits(kind)) {
                    delete w;
                    break;
                }
        Pnl.reset();
        Grid.reset();
        SetMonitors({});
        SetMonitorTileFactory(nullptr);
        SetPluginEditors(nullptr);
        TVmMonitorEx::EffectChooser = nullptr;
        ClearPluginClasses();
    }

    // Replaces the server's monitors after the first with Others (empty:
    // the default layout) and waits until the display reports them.
    void SetMonitors(const QList<TestXServer::Monitor>& Others)
    {
        QList<TestXServer::Monitor> want = TestXServer::DefaultMonitors().mid(0, 1);
        want += Others.isEmpty() ? TestXServer::DefaultMonitors().mid(1) : Others;
        const auto rects = [] {
            RefreshScreen();
            QList<QRect> r;
            for (const TMonitor& m : CurrentScreen().Monitors)
                r.append(m.BoundsRect);
            return r;
        };
        QList<QRect> wantRects;
        for (const auto& m : want)
            wantRects.append(m.Geometry);
        if (rects() == wantRects)
            return;
        RefreshScreen();
        for (const TMonitor& m : CurrentScreen().Monitors)
            if (m.Name != want[0].Name)
                EXPECT_EQ(TestXServer::Shared().DeleteMonitor(m.Name), QString()) << m.Name.toStdString();
        for (const auto& m : want.mid(1))
            EXPECT_EQ(TestXServer::Shared().AddMonitor(m), QString()) << m.Name.toStdString();
        EXPECT_TRUE(WaitUntil([&] { return rects() == wantRects; }, kWaitMs));
    }

    // A JPEG of one colour in the temporary folder, added to the grid.
    TWallpaper* AddPicture(const QString& Name, int W, int H, QColor C)
    {
        const QString path = Dir.path() + QLatin1Char('/') + Name;
        EXPECT_TRUE(GrainImage(W, H, C).save(path, "JPG", 95));
        const int i = Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));
        return Grid->Wallpapers()->Items(i);
    }

    // The panel as the main window makes it, W x H.
    void Build(int W = 700, int H = 300)
    {
        Pnl = std::make_unique<TMonitorsPnl>();
        Pnl->setFrameShape(QFrame::NoFrame);
        Pnl->LandscapeRes = TAppDataCore::AppSysDir() + QStringLiteral("MonitLandscape.png");
        Pnl->PortraitRes = TAppDataCore::AppSysDir() + QStringLiteral("MonitPortrait.png");
        Pnl->SetPlaylist(Grid.get());
        Pnl->resize(W, H);
        Pnl->UpdateMonitors(false);
    }
    TMonitorsEx* List() const { return Pnl->Monitors(); }
    TMonitorVis* Tile(int I) const { return dynamic_cast<TMonitorVis*>(List()->Items(I)->VisMonitor()); }

    QTemporaryDir Dir;
    std::unique_ptr<TPlayList> Grid;
    std::unique_ptr<TMonitorsPnl> Pnl;
};
