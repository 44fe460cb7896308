// Plug-ins on the desktop window of the test X server, read back by a second
// X client: the null plug-in's still frame stays in its own viewport, and an
// animation's frames reach the window whole while another client grabs them.
#include "Animations/pluginNull.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "Platform/DesktopWindow.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Frame N is one flat colour, different from frame N - 1: a grab that holds
// two colours holds parts of two frames.
class FlatFrames : public TPluginBaseAnim {
public:
    FlatFrames(TVmMonitor* m, int Fps) : TPluginBaseAnim(m, efGravity) { FrameTimer->setInterval(1000 / Fps); }
    QString Name() const override { return QStringLiteral("Flat frames"); }
    bool NeedsPlaylist() const override { return false; }
    void ShowEditorModal() override {}
    static QRgb ColorOf(quint32 n) { return 0xFF000000u | ((n * 2654435761u) & 0xFFFFFFu); }
    void DrawNextFrame(QObject*) override
    {
        UpdateFps();
        ++FrameCount;
        const QRgb c = ColorOf(FrameCount);
        ViewportBMP()->Image().fill(c);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Presented.insert(c & 0xFFFFFF);
        }
        PresentFrame();
    }
    // Colours of every frame presented by any instance.
    static inline std::mutex Mutex;
    static inline QSet<QRgb> Presented;
};

void KeepScreenshot(const QImage& img, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        img.save(QDir(dir).filePath(name));
}

class PluginDesktop : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        // The window shows its own picture before anything is measured: a
        // grab between its mapping and the repaint of its exposure (late on
        // a loaded machine) holds whatever lay below it.
        XClient x;
        const QRgb fill = Form->Window()->Image().pixel(0, 0) & 0xFFFFFF;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QImage g = x.Grab(Form->Handle(), QRect(QPoint(0, 0), Form->Window()->Geometry().size()));
                if (g.isNull())
                    return false;
                for (int y = 0; y < g.height(); y += 13)
                    for (int x0 = 0; x0 < g.width(); x0 += 13)
                        if ((g.pixel(x0, y) & 0xFFFFFF) != fill)
                            return false;
                return true;
            },
            kEventLimitMs));
    }
};

}  // namespace

TEST_F(PluginDesktop, NullPluginPaintsTheNameOnBlackInItsOwnViewport)
{
    const TColor bkg = RGBToColor(0x33, 0x66, 0x99);
    Form->Color = bkg;
    Form->ClearBkg();
    TPlgNull p(Mon[0].get());
    EXPECT_TRUE(p.Start());
    EXPECT_FALSE(p.FrameTimer->isActive());
    EXPECT_EQ(Form->AnimationsRunning(), 0);
    EXPECT_EQ(Mon[0]->Previews, 1);

    XClient x;
    const QImage own = x.Grab(Form->Handle(), Mon[0]->ViewPortRect());
    const QImage other = x.Grab(Form->Handle(), Mon[1]->ViewPortRect());
    KeepScreenshot(x.Grab(x.Root(), QRect(0, 0, 3840, 1440)), QStringLiteral("null-plugin.png"));
    ASSERT_EQ(own.size(), Mon[0]->ViewPortRect().size());

    // The neighbour keeps the window's colour everywhere.
    for (int y = 0; y < other.height(); y += 7)
        for (int x0 = 0; x0 < other.width(); x0 += 7)
            ASSERT_EQ(other.pixel(x0, y) & 0xFFFFFF, ColorToPixel(bkg) & 0xFFFFFF) << x0 << "," << y;
    // Black but for the two centred lines from a quarter of the height down.
    const int top = own.height() / 4;
    QRect ink;
    for (int y = 0; y < own.height(); ++y)
        for (int x0 = 0; x0 < own.width(); ++x0)
            if ((own.pixel(x0, y) & 0xFFFFFF) != 0)
                ink |= QRect(x0, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.top(), top);
    EXPECT_LE(ink.bottom(), top + 22 + 20);
    EXPECT_NEAR(ink.center().x(), own.width() / 2, 6);
    // The name's colour: more blue than red ($906060 is red 0x60, blue 0x90).
    QRgb brightest = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x0 = ink.left(); x0 <= ink.right(); ++x0)
            if (qGray(own.pixel(x0, y)) > qGray(brightest))
                brightest = own.pixel(x0, y);
    EXPECT_GT(qBlue(brightest), qRed(brightest));
    p.Stop();
}

TEST_F(PluginDesktop, AnimationFramesReachTheWindowWhole)
{
    for (int fps : {30, 60}) {
        FlatFrames p(Mon[1].get(), fps);
        std::atomic<bool> done{false};
        std::atomic<int> grabs{0};
        QList<QImage> torn;
        QList<QRgb> seen;
        const QRect vp = Mon[1]->ViewPortRect();
        const quint64 window = Form->Handle();
        std::thread grabber([&] {
            XClient x;
            while (!done) {
                const QImage g = x.Grab(window, vp);
                if (g.isNull())
                    continue;
                ++grabs;
                const QRgb first = g.pixel(0, 0) & 0xFFFFFF;
                bool whole = true;
                for (int y = 0; y < g.height() && whole; ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(g.constScanLine(y));
                    for (int x0 = 0; x0 < g.width(); ++x0)
                        if ((line[x0] & 0xFFFFFF) != first) {
                            whole = false;
                            break;
                        }
                }
                if (whole)
                    seen.append(first);
                else
                    torn.append(g);
            }
        });
        p.Start();
        QElapsedTimer t;
        t.start();
        // Run until three seconds' worth of frames were drawn and enough grabs
        // are in: a loaded machine is slow at both, a stalled window never gets there.
        const bool enough = WaitUntil([&] { return grabs.load() > 10 && p.FrameCount >= quint32(3 * fps); }, kEventLimitMs);
        const quint32 frames = p.FrameCount;
        const qint64 ms = t.elapsed();
        done = true;
        grabber.join();
        p.Stop();
        std::printf("[ measured ] %d fps asked: %.1f fps presented (%u frames in %lld ms), %.1f fps counted, %d grabs\n",
                    fps, frames * 1000.0 / double(ms), frames, ms, p.FpsValue, grabs.load());
        EXPECT_TRUE(enough) << fps << " fps: " << frames << " frames, " << grabs.load() << " grabs";
        EXPECT_TRUE(torn.isEmpty()) << torn.size() << " torn grabs at " << fps << " fps";
        std::lock_guard<std::mutex> lock(FlatFrames::Mutex);
        int before = 0;
        for (QRgb c : seen)
            before += (c == (ColorToPixel(Mon[1]->BkgColor) & 0xFFFFFF)) || FlatFrames::Presented.contains(c) ? 0 : 1;
        EXPECT_EQ(before, 0) << "grabs of colours never presented";
    }
}

TEST_F(PluginDesktop, TileCarriesTheButtonsOfItsPlugin)
{
    TPowerSettings power;
    struct Still : TPluginBaseStatic {
        Still(TVmMonitor* m, TPowerSettings* p) : TPluginBaseStatic(m, true, p, efSlideShow) {}
        QString Name() const override { return QString(); }
        bool NeedsPlaylist() const override { return true; }
        void ShowEditorModal() override {}
        bool ApplyWallpaper(TWallpaper*, bool, bool) override { return true; }
    } still(Mon[0].get(), &power);
    TPlgNull anim(Mon[0].get());
    Mon[0]->VisMonitor()->SetTileVisible(true);
    QWidget* tile = Mon[0]->VisMonitor()->Strip()->parentWidget();
    Panel.show();
    QCoreApplication::processEvents();
    tile->adjustSize();
    Panel.resize(tile->size());
    ASSERT_TRUE(WaitUntil([&] { return still.btnNextItem->isVisible(); }));
    for (QWidget* w : {static_cast<QWidget*>(still.btnNextItem.data()), static_cast<QWidget*>(still.btnShowTimeEdt.data()),
                       static_cast<QWidget*>(still.aciCountDown.data()), static_cast<QWidget*>(anim.AnimControlGui->PauseButton())}) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_GT(w->width(), 0) << w->objectName().toStdString();
    }
    // Left to right on the strip, in the order they were made.
    EXPECT_LT(still.btnNextItem->x(), still.btnShowTimeEdt->x());
    EXPECT_LT(still.btnShowTimeEdt->x(), still.aciCountDown->x());
    KeepScreenshot(tile->grab().toImage(), QStringLiteral("plugin-tile.png"));
}
