// The monitors panel of the main window on the test X server, read back from
// the screen by a second X client: each monitor's map shows its picture.
#include "Animations/EffectClasses.h"
#include "PluginRegistry.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "TestAppData.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "support/FittingSlideShow.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

// Pixels of the panel on the screen that are (nearly) Color.
int CountOnScreen(XClient& X, TMonitorsPnl& Pnl, QRgb Color)
{
    const QImage g = X.Grab(Pnl.winId(), Pnl.rect());
    int n = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const QRgb c = g.pixel(x, y);
            n += std::abs(qRed(c) - qRed(Color)) < 8 && std::abs(qGreen(c) - qGreen(Color)) < 8
                 && std::abs(qBlue(c) - qBlue(Color)) < 8;
        }
    return n;
}

}  // namespace

TEST(MonitorsPanel, NewPictureReplacesTheWholePreviewAfterAPartialPaint)
{
    TestAppData();
    TAppDataCore::EndInitialization();
    ClearPluginClasses();
    RegisterEffectClasses();
    RegisterPluginClass<TFittingSlideShow>();
    struct Unregister {
        ~Unregister() { ClearPluginClasses(); }
    } unregister;
    TPlayList grid;
    grid.AutoSave = false;
    TMonitorsPnl pnl;
    pnl.SetPlaylist(&grid);
    pnl.resize(600, 200);
    pnl.UpdateMonitors(false);
    pnl.show();
    TMonitorsEx* list = pnl.Monitors();
    ASSERT_GT(list->Count(), 0);
    const auto fillAll = [&](TColor c) {
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->ViewportBMP) FillBitmap(list->Items(i)->ViewportBMP, c);
    };
    XClient x;
    const QRgb red = 0xFFDC1E1E, green = 0xFF28AA3C;
    fillAll(RGBToColor(0xDC, 0x1E, 0x1E));
    pnl.update();
    ASSERT_TRUE(WaitUntil([&] { return CountOnScreen(x, pnl, red) > 1000; }, 5000));

    // The next picture; before the panel's own check sees it, a small part
    // of the panel is painted (as a tile's turning ring makes it).
    fillAll(RGBToColor(0x28, 0xAA, 0x3C));
    pnl.repaint(QRect(0, 0, 2, 2));
    EXPECT_TRUE(WaitUntil([&] { return CountOnScreen(x, pnl, red) == 0 && CountOnScreen(x, pnl, green) > 1000; }, 5000))
        << "red left: " << CountOnScreen(x, pnl, red);
}
