// The AI border fill end to end on the shared test X server: the real
// monitor list with the real engine and the hosted provider against a fake
// service on 127.0.0.1. A 4:3 picture on the first (16:9) monitor gets its
// sides filled on the desktop window and the root pixmap; the same change
// again is served from the cache without a request.
#include "Animations/EffectClasses.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "TestAppData.h"
#include "VmAICache.h"
#include "VmAIEngineImpl.h"
#include "VmAIProviderStabilityAI.h"
#include "VmDrawingForm.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "support/EnvGuard.h"
#include "support/FakeStabilityService.h"
#include "support/FittingSlideShow.h"
#include "support/KeepAIProviders.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QRgb kPicture = qRgb(40, 140, 90);

bool Near(QRgb A, QRgb B, int Tolerance = 12)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance
           && std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

class AIBorderFill : public ::testing::Test {
protected:
    KeepAIProviders KeepProviders;   // the makers found, put back after the test
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        TestAppData();
        TAppDataCore::EndInitialization();
        AppData->RamLog->Clear();
        Env.Unset("XDG_CURRENT_DESKTOP");
        RefreshScreen();
        {
            QFile::remove(TAppDataCore::IniFile());
            TIniFileEx ini(QStringLiteral("Monitors"), TAppDataCore::IniFile());
            ini.Write(QStringLiteral("SpanStyle"), 0);
        }
        ClearPluginClasses();
        RegisterEffectClasses();
        RegisterPluginClass<TFittingSlideShow>();
        TStabilityEndpoint ep;
        ep.BaseUrl = Service.Server.BaseUrl();
        RegisterStabilityAIProvider(ep);
        const QString cache = Dir.filePath(QStringLiteral("cache"));
        SetAIEngineFactory([cache] { return std::make_unique<TVmAIEngine>(cache); });
        TWallpaperBase::DownloadFolder = Dir.filePath(QStringLiteral("dl/"));
        Grid = std::make_unique<TPlayList>();
        Grid->AutoSave = false;
        const QString path = Dir.filePath(QStringLiteral("four-three.png"));
        QImage img(1600, 1200, QImage::Format_RGB32);
        img.fill(kPicture);
        ASSERT_TRUE(img.save(path, "PNG"));
        Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));

        List = std::make_unique<TMonitorsEx>();
        List->SetPlaylist(Grid.get());
        List->SetSpanStyle(ssIndiv);
        List->CreateMonitors(&Panel);
        for (int i = 0; i < List->Count(); ++i)
            List->Items(i)->Initialize(false);
        RAISettings s;
        s.Enabled = true;
        s.APIKey = QStringLiteral("sk-test");
        List->AIEngine()->SetSettings(s);
    }
    void TearDown() override
    {
        List.reset();
        SetAIEngineFactory(nullptr);
        ClearPluginClasses();
    }

    TVmMonitorEx* First()
    {
        for (int i = 0; i < List->Count(); ++i)
            if (List->Items(i)->Visible() && List->Items(i)->Width == 1920 && List->Items(i)->Height == 1080)
                return List->Items(i);
        return nullptr;
    }
    void HandedOver() { ASSERT_TRUE(WaitUntil([&] { return !List->StillPending(); })); }
    // The pixel at (x, y) of the monitor, on the desktop window and the root pixmap.
    QRgb WindowAt(TVmMonitorEx* M, int x, int y)
    {
        return X.Grab(List->DrawingForm()->Handle(), QRect(M->sLeft + x, M->sTop + y, 1, 1)).pixel(0, 0);
    }
    QRgb RootAt(TVmMonitorEx* M, int x, int y)
    {
        return X.Grab(X.RootPixmap(), QRect(M->sLeft + x, M->sTop + y, 1, 1)).pixel(0, 0);
    }

    EnvGuard Env;
    QTemporaryDir Dir;
    FakeStabilityService Service;
    QWidget Panel;
    std::unique_ptr<TPlayList> Grid;
    std::unique_ptr<TMonitorsEx> List;
    XClient X;
};

} // namespace

TEST_F(AIBorderFill, FourThreePictureOnAWideMonitorGetsItsSidesFilled)
{
    TVmMonitorEx* m = First();
    ASSERT_NE(m, nullptr);
    TWallpaper* item = Grid->Wallpapers()->Items(0);
    ASSERT_TRUE(m->ApplyWallpaper(item, false));
    auto* engine = dynamic_cast<TVmAIEngine*>(List->AIEngine());
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Service.Hits() == 1 && !engine->Generating(); }, kEventLimitMs));
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    // 1536 x 864 canvas, the picture 1152 wide: 240 of 1920 pixels a side.
    const struct {
        const char* what;
        int x;
        QRgb colour;
    } points[] = {
        {"left border", 60, FakeStabilityService::kFill},
        {"right border", 1860, FakeStabilityService::kFill},
        {"the picture", 960, kPicture},
    };
    for (const auto& p : points) {
        EXPECT_TRUE(Near(WindowAt(m, p.x, 540), p.colour)) << p.what << " on the window";
        EXPECT_TRUE(Near(RootAt(m, p.x, 540), p.colour)) << p.what << " on the root pixmap";
    }
    EXPECT_FALSE(engine->Cache()->TryGet(item->FilePath(), 1920, 1080).isEmpty());

    // The same change again: the cache, with no request, once its result is
    // decoded on a worker.
    ASSERT_TRUE(m->ApplyWallpaper(item, false));
    EXPECT_FALSE(engine->Generating());
    ASSERT_TRUE(WaitUntil(
        [] { return AppData->RamLog->GetAsText().contains(QStringLiteral("AI cache hit for: four-three.png")); },
        kEventLimitMs));
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    EXPECT_EQ(Service.Hits(), 1);
    EXPECT_TRUE(Near(RootAt(m, 60, 540), FakeStabilityService::kFill));
}
