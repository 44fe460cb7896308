// The parallax plug-in over the real monitor model, the test INI file and
// the desktop window of the test X server: its settings in the monitor's
// section, its starts (no folder, a damaged scene, the demo scene), the
// frames it shows following an injected pointer, and its settings dialog.
#include "Animations/EffectClasses.h"
#include "Animations/Parallax/FormParallaxEditor.h"
#include "Animations/Parallax/FormParallaxLayerEditor.h"
#include "Animations/Parallax/ParallaxScene.h"
#include "Animations/Parallax/PluginParallax.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Pointer.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "Platform/SystemInfo.h"
#include "support/AllocWatch.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Pointer service that reports whatever position the test last stored in At and succeeds on every
// call, so a test moves the pointer by assigning At before a frame is drawn.
struct TFixedPointer : IPointerService {
    QPoint At;
    bool CursorPos(QPoint& Pos) override
    {
        Pos = At;
        return true;
    }
};

// Fixture built on TwoMonitorDesk, whose Make, Form and Mon it uses. SetUp installs the fixed
// pointer and the recording dialogs as services; TearDown ends those swaps in the reverse order.
class ParallaxPlugin : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        // A fatal failure inside Make stops SetUp here, before the later steps touch Form or Mon.
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        // Needed before Create, so that PluginTypeToClass(efParallax) finds a class to build.
        RegisterEffectClasses();
        // Settings written by an earlier test would otherwise be read by the next plug-in;
        // TearDown forgets the sections again.
        for (auto& m : Mon) m->ForgetSection();
        // The swaps live in optionals so TearDown can end them explicitly, dialogs first and
        // pointer second.
        UseCursor.emplace(Pointer, SetPointerService, &Cursor);
        UseDlg.emplace(Dialogs, SetDialogService, &Dlg);
    }
    void TearDown() override
    {
        UseDlg.reset();
        UseCursor.reset();
        for (auto& m : Mon) m->ForgetSection();
    }
    // Builds the plug-in through the registry for the given monitor. An object of another class is
    // deleted and a null pointer returned, so callers must check the result before use. The caller
    // owns the result.
    std::unique_ptr<TPlgParallax> Create(int Monitor = 0)
    {
        TPluginBase* p = PluginTypeToClass(efParallax)->Create(Mon[Monitor].get());
        auto* plx = dynamic_cast<TPlgParallax*>(p);
        if (!plx) delete p;
        return std::unique_ptr<TPlgParallax>(plx);
    }
    // A fresh INI view on each call, keyed by the monitor's ID in the application INI file; writes
    // through it land in that monitor's section.
    TIniFileEx Section(int I) { return TIniFileEx(Mon[I]->ID(), TAppDataCore::IniFile()); }

    TFixedPointer Cursor;
    RecordingDialogs Dlg;
    std::optional<ServiceSwap<IPointerService>> UseCursor;
    std::optional<ServiceSwap<IDialogService>> UseDlg;
};

// One frame drawn with the pointer where it is now and shown on the window.
bool ShowOneFrame(TPlgParallax& P)
{
    // Waits for the composer to go idle first, because a tick handed over while it is busy is
    // dropped (see FramesAreComposedOffTheWindowThread). Returns false if either wait runs past
    // kEventLimitMs.
    if (!WaitUntil([&] { return !P.Composer().Busy(); }, kEventLimitMs))
        return false;
    // The count before the tick; the frame counts as shown only once FramesShown grows past it.
    const uint64_t shown = P.FramesShown();
    P.DrawNextFrame(nullptr);
    return WaitUntil([&] { return P.FramesShown() > shown; }, kEventLimitMs);
}

}  // namespace

TEST_F(ParallaxPlugin, SettingsFromTheMonitorSection)
{
    // Expected is {LayerFolder, MaxShift, SmoothFactor, TargetFPS}, and Interval is the frame
    // timer's period in ms: 1000 / 30 = 33, 1000 / 60 = 16 and 1000 / 10 = 100, each truncated.
    struct Case {
        const char* Comment;
        std::vector<std::pair<const char*, QString>> Keys;  // empty: no section at all
        RParallaxSettings Expected;
        int Interval;
    };
    // TargetFPS 120 ends as 60, SmoothFactor 0 as 1 and MaxShift 999 as 200. The last case shows
    // that without a LayerFolder key the other keys are not read at all.
    const Case cases[] = {
        {"no section: defaults", {}, {QString(), 40, 12, 30}, 33},
        {"TargetFPS 120 gives 60", {{"ParallaxPlugin.LayerFolder", "/x"}, {"ParallaxPlugin.TargetFPS", "120"}},
         {"/x", 40, 12, 60}, 16},
        {"SmoothFactor 0 gives 1, MaxShift 999 gives 200",
         {{"ParallaxPlugin.LayerFolder", ""}, {"ParallaxPlugin.SmoothFactor", "0"}, {"ParallaxPlugin.MaxShift", "999"}},
         {QString(), 200, 1, 30}, 33},
        {"TargetFPS 10 gives 100 ms", {{"ParallaxPlugin.LayerFolder", "/y"}, {"ParallaxPlugin.TargetFPS", "10"}},
         {"/y", 40, 12, 10}, 100},
        {"keys without LayerFolder are ignored",
         {{"ParallaxPlugin.MaxShift", "100"}, {"ParallaxPlugin.TargetFPS", "50"}}, {QString(), 40, 12, 30}, 33},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty section, so keys from the previous case cannot remain.
        Mon[0]->ForgetSection();
        for (const auto& [k, v] : c.Keys) Section(0).Write(QString::fromUtf8(k), v);
        auto p = Create();
        ASSERT_NE(p, nullptr);
        // The engine gets the smoothing as the stored integer over 100, e.g. 12 gives 0.12f. Both
        // sides compute float(12) / 100.0f, so exact equality holds.
        EXPECT_TRUE(p->Parameters == c.Expected && p->FrameTimer->interval() == c.Interval
                    && p->Engine().SmoothFactor == float(c.Expected.SmoothFactor) / 100.0f
                    && p->Engine().MaxShift == c.Expected.MaxShift)
            << c.Comment << ": " << p->Parameters.LayerFolder.toStdString() << " " << p->Parameters.MaxShift << " "
            << p->Parameters.SmoothFactor << " " << p->Parameters.TargetFPS << " interval "
            << p->FrameTimer->interval();
        EXPECT_EQ(p->Name(), "Parallax");
        EXPECT_FALSE(p->NeedsPlaylist());
    }
}

TEST_F(ParallaxPlugin, StartsThatFail)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("empty"));
    QDir().mkpath(dir.filePath("damaged"));
    QFile f(dir.filePath("damaged/parallax.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // LayerCount=0 gives the damaged case's "LayerCount must be >= 1" message.
    f.write("[Parallax]\nLayerCount=0\n");
    f.close();
    struct Case {
        const char* Comment;
        QString Folder;
        QString Logged;  // empty: nothing logged
    };
    const Case cases[] = {
        {"a folder that does not exist", dir.filePath("gone"), QString()},
        {"an empty folder", dir.filePath("empty"),
         "Parallax: LoadFromFolder failed for \"" + dir.filePath("empty") + "\": Parallax config not found: "
             + dir.filePath("empty") + "/parallax.cfg"},
        {"a damaged scene", dir.filePath("damaged"),
         "Parallax: LoadFromFolder failed for \"" + dir.filePath("damaged")
             + "\": Parallax config: LayerCount must be >= 1"},
    };
    for (const Case& c : cases) {
        auto p = Create();
        p->Parameters.LayerFolder = c.Folder;
        // The RAM log keeps lines from earlier cases and tests, so the missing-folder case
        // compares counts and does not require the log to lack the text.
        const int before = AppData->RamLog->GetAsText().count("Parallax: LoadFromFolder failed");
        // For all three folders Start fails synchronously and leaves the plug-in stopped with no
        // scene loaded.
        EXPECT_FALSE(p->Start()) << c.Comment;
        EXPECT_TRUE(p->Stopped() && !p->Engine().IsLoaded()) << c.Comment;
        const QString log = AppData->RamLog->GetAsText();
        if (c.Logged.isEmpty())
            EXPECT_EQ(log.count("Parallax: LoadFromFolder failed"), before) << c.Comment;
        else
            EXPECT_TRUE(log.contains(c.Logged)) << c.Comment << ": " << log.right(300).toStdString();
        // A tick after a failed start draws nothing, so FrameCount stays 0.
        p->DrawNextFrame(nullptr);
        EXPECT_EQ(p->FrameCount, 0u) << c.Comment << ": nothing drawn";
    }
}

// Chosen without a scene folder, the effect makes the demo scene and plays
// it instead of a black screen.
TEST_F(ParallaxPlugin, WithoutAFolderTheDemoSceneIsMadeAndPlays)
{
    // Removed so that Start has to write the demo scene itself.
    QDir(DemoSceneFolder()).removeRecursively();
    auto p = Create();
    // No section was written, so the plug-in starts without a folder.
    ASSERT_TRUE(p->Parameters.LayerFolder.isEmpty());
    ASSERT_TRUE(p->Start());
    // Start records the demo folder in the plug-in's own settings.
    EXPECT_EQ(p->Parameters.LayerFolder, DemoSceneFolder());
    EXPECT_TRUE(QFileInfo::exists(DemoSceneFolder() + QStringLiteral("/parallax.cfg")));
    // Loading goes on after Start returns, so the engine and timer are checked only once it ends.
    ASSERT_TRUE(WaitUntil([&] { return !p->Loading(); }, kEventLimitMs));
    EXPECT_TRUE(p->Engine().IsLoaded());
    EXPECT_TRUE(p->FrameTimer->isActive());
    p->Stop();
}

TEST_F(ParallaxPlugin, ScenePicturesLoadOffTheWindowThread)
{
    QTemporaryDir dir;
    // The one picture that all twelve layers of the first case name.
    QImage pic(4096, 2048, QImage::Format_RGB32);
    pic.fill(qRgb(20, 40, 60));
    ASSERT_TRUE(pic.save(dir.filePath("big.png")));
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Bytes that no PNG decoder accepts, named by the second layer of the second case.
    junk.write("not a picture at all");
    junk.close();
    struct Case {
        const char* Comment;
        QByteArray Cfg;
        QString Logged;  // empty: loads
    };
    // Twelve layers naming the same file.
    QByteArray twelve = "[Parallax]\nLayerCount=12\n";
    for (int i = 1; i <= 12; ++i)
        twelve += "[Layer" + QByteArray::number(i) + "]\nFile=big.png\n";
    const Case cases[] = {
        {"12 layers of one 4096 x 2048 picture", twelve, QString()},
        {"a layer that is no picture", "[Parallax]\nLayerCount=2\n[Layer1]\nFile=big.png\n[Layer2]\nFile=junk.png\n",
         "Parallax: LoadFromFolder failed for \"" + dir.path() + "\": PNG error: Not a PNG file"},
    };
    for (const Case& c : cases) {
        QFile cfg(dir.filePath("parallax.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.write(c.Cfg);
        cfg.close();
        auto p = Create();
        p->Parameters.LayerFolder = dir.path();
        // Start succeeds in both cases; the junk picture shows up only after loading, as the log
        // line and the stopped plug-in.
        ASSERT_TRUE(p->Start()) << c.Comment;
        // Start returns before any picture is decoded.
        EXPECT_TRUE(p->Loading()) << c.Comment;
        EXPECT_FALSE(p->Engine().IsLoaded()) << c.Comment;
        ASSERT_TRUE(WaitUntil([&] { return !p->Loading(); }, kEventLimitMs)) << c.Comment;
        if (c.Logged.isEmpty()) {
            ASSERT_EQ(p->Engine().LayerCount(), 12) << c.Comment;
            // Equal pixel pointers for layers 0 and 11 mean that the layers share one image's
            // data.
            EXPECT_EQ(p->Engine().GetLayer(11).Bitmap.constBits(), p->Engine().GetLayer(0).Bitmap.constBits())
                << c.Comment << ": one decode for the 12 layers";
            EXPECT_TRUE(p->FrameTimer->isActive()) << c.Comment;
        } else {
            EXPECT_TRUE(AppData->RamLog->GetAsText().contains(c.Logged)) << c.Comment;
            EXPECT_TRUE(p->Stopped() && !p->Engine().IsLoaded()) << c.Comment;
        }
    }
}

TEST_F(ParallaxPlugin, DemoSceneShowsAndFollowsThePointer)
{
    QTemporaryDir dir;
    // Writes a 1920 x 1080 demo scene into the temporary folder.
    GenerateDemoScene(dir.path(), 1920, 1080);
    auto p = Create();
    p->Parameters.LayerFolder = dir.path();
    // MaxShift 100 and SmoothFactor 50 give the engine a shift of up to 100 px and a smoothing of
    // 0.5.
    p->Parameters.MaxShift = 100;
    p->Parameters.SmoothFactor = 50;
    // The pointer rests at the centre from the start: frames the timer draws
    // while the scene loads leave the smoothing at rest.
    const QRect vp = Mon[0]->ViewPortRect();
    Cursor.At = vp.topLeft() + QPoint(vp.width() / 2, vp.height() / 2);
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(WaitUntil([&] { return p->Engine().IsLoaded(); }, kEventLimitMs));
    // The engine holds 100, so the plug-in's value replaced the one in the scene.
    EXPECT_EQ(p->Engine().MaxShift, 100) << "the plug-in's Max Shift overrides the scene's 40";
    EXPECT_TRUE(p->FrameTimer->isActive());
    // With the timer stopped, only ShowOneFrame draws, so the smoothing advances exactly one step
    // per call.
    p->FrameTimer->stop();
    // A second X connection, which reads the window back as the server holds it.
    XClient x;
    ASSERT_TRUE(ShowOneFrame(*p));
    const QImage centre = x.Grab(Form->Handle(), vp);
    ASSERT_EQ(centre.size(), vp.size());
    if (const QString shots = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !shots.isEmpty())
        centre.save(QDir(shots).filePath("parallax-demo.png"));
    // The window shows the viewport bitmap: sky at the top, hills at the bottom.
    const QImage& frame = Mon[0]->ViewportBMP->Image();
    // Every seventh pixel in each direction is compared, with the alpha byte masked off, since
    // only the colour channels are expected to match.
    int differ = 0;
    for (int y = 0; y < vp.height(); y += 7)
        for (int x0 = 0; x0 < vp.width(); x0 += 7)
            differ += (centre.pixel(x0, y) & 0xFFFFFF) != (frame.pixel(x0, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
    const QRgb sky = centre.pixel(vp.width() / 2, 10), hill = centre.pixel(vp.width() / 2, vp.height() - 10);
    EXPECT_GT(qBlue(sky), qGreen(sky)) << "blue-purple sky";
    EXPECT_GT(qGreen(hill), qRed(hill)) << "green hills";

    // The pointer at the right bottom corner: the sky (factor 1) moves 25 px
    // right and down per step with smoothing 0.5 and Max Shift 100.
    Cursor.At = vp.topLeft() + QPoint(vp.width(), vp.height());
    ASSERT_TRUE(ShowOneFrame(*p));
    // One step from rest towards the corner with smoothing 0.5 gives 0 + (1 - 0) × 0.5 = 0.5 on
    // each axis.
    EXPECT_FLOAT_EQ(p->Engine().SmoothedX(), 0.5f);
    EXPECT_FLOAT_EQ(p->Engine().SmoothedY(), 0.5f);
    const QImage moved = x.Grab(Form->Handle(), vp);
    // The sky picture is converted to RGB32 to match the grab. With the offsets below, (1920 -
    // 2304) div 2 = -192 and -192 + 50 = -142, so viewport x 100 reads picture x 100 + 142 = 242.
    // In the same way, y 10 reads picture y 10 + 58 = 68.
    const QImage sky1 = QImage(dir.filePath("layer1.png")).convertToFormat(QImage::Format_RGB32);
    // Sky pixel at viewport (100, 10) comes from picture (100 - X, 10 - Y),
    // X = 50 + (1920 - 2304) div 2 = -142, Y = 50 + (1080 - 1296) div 2 = -58.
    EXPECT_EQ(moved.pixel(100, 10) & 0xFFFFFF, sky1.pixel(242, 68) & 0xFFFFFF);
    // The probed sky pixel changed from the centre frame, so the layer really moved.
    EXPECT_NE(moved.pixel(100, 10) & 0xFFFFFF, centre.pixel(100, 10) & 0xFFFFFF);
}

// The window thread hands each frame to the composer and returns: it never
// lays a layer. What comes back is the frame the engine draws for the same
// pointer, clock and swing.
TEST_F(ParallaxPlugin, FramesAreComposedOffTheWindowThread)
{
    QTemporaryDir dir;
    GenerateDemoScene(dir.path(), 1920, 1080);  // two pictures and a swinging clock between them
    auto p = Create();
    p->Parameters.LayerFolder = dir.path();
    p->Parameters.SmoothFactor = 50;
    const TDateTime when = EncodeDateTime(2026, 5, 6, 7, 8, 9);
    // Both the plug-in and the reference engine below read this one fixed time, so their frames
    // match.
    p->Engine().DateClock = [when] { return when; };
    // Shared between the test thread and the composer's thread, hence atomic.
    std::atomic<bool> entered{false}, release{false};
    std::atomic<std::thread::id> where{};
    // Runs on the composer's thread: it records the thread, signals entry, then holds the composer
    // busy until released or until about kEventLimitMs has passed.
    p->Composer().BeforeCompose = [&] {
        where = std::this_thread::get_id();
        entered = true;
        for (int i = 0; i < kEventLimitMs / 10 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    ASSERT_TRUE(p->Start());
    // Only the explicit DrawNextFrame calls below hand frames to the composer.
    p->FrameTimer->stop();
    ASSERT_TRUE(WaitUntil([&] { return p->Engine().IsLoaded(); }, kEventLimitMs));
    const QRect vp = Mon[0]->ViewPortRect();
    // The pointer is at the viewport's top right corner.
    Cursor.At = vp.topLeft() + QPoint(vp.width(), 0);

    p->DrawNextFrame(nullptr);
    for (int i = 0; i < kEventLimitMs / 10 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(entered) << "the frame is being drawn while the window thread goes on";
    EXPECT_NE(where.load(), std::this_thread::get_id());
    EXPECT_TRUE(p->Composer().Busy());
    // Nothing is shown while the hook holds the frame.
    EXPECT_EQ(p->FramesShown(), 0u);
    // A tick while the frame is in hand hands nothing more.
    p->DrawNextFrame(nullptr);
    // Exactly one frame drawn and shown afterwards proves that the second tick was dropped.
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return p->FramesShown() == 1 && !p->Composer().Busy(); }, kEventLimitMs));
    EXPECT_EQ(p->Composer().Drawn(), 1u);

    // A separate engine with the same folder, clock, MaxShift, smoothing 0.5, viewport and
    // pointer, given one UpdateMouse as the plug-in made one frame.
    TParallaxEngine ref;
    ref.DateClock = p->Engine().DateClock;
    ref.LoadFromFolder(dir.path());
    ref.MaxShift = p->Engine().MaxShift;
    ref.SmoothFactor = 0.5f;
    ref.SetViewportSize(vp.width(), vp.height());
    ref.UpdateMouse(Cursor.At.x(), Cursor.At.y(), vp.left(), vp.top());
    TBitmap want;
    ref.Render(want);
    // Every pixel is compared, with the alpha byte masked off.
    const QImage& shown = Mon[0]->ViewportBMP->Image();
    ASSERT_EQ(shown.size(), want.Image().size());
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differ += (shown.pixel(x, y) & 0xFFFFFF) != (want.Image().pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "pixels unlike the engine's own frame";
}

// One 16384 x 1024 file named by twelve layers costs what the monitor shows
// of it: no allocation near the whole picture's 64 MiB, while the scene
// loads and plays.
TEST_F(ParallaxPlugin, LargeSceneCostsWhatTheMonitorShows)
{
    QTemporaryDir dir;
    {
        // A gradient picture, opaque above row 340 and partly transparent below it.
        QImage big(16384, 1024, QImage::Format_ARGB32);
        for (int y = 0; y < big.height(); ++y) {
            auto* px = reinterpret_cast<uint32_t*>(big.scanLine(y));
            for (int x = 0; x < big.width(); ++x)
                px[x] = qRgba(x & 0xFF, y & 0xFF, 90, y < 340 ? 255 : 160);
        }
        ASSERT_TRUE(big.save(dir.filePath("big.png")));
    }
    QFile cfg(dir.filePath("parallax.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[Parallax]\nLayerCount=12\n");
    for (int i = 1; i <= 12; ++i)
        cfg.write("[Layer" + QByteArray::number(i) + "]\nFile=big.png\nMotionX=" + QByteArray::number(i * 0.1)
                  + "\nMotionY=0.1\n");
    cfg.close();
    const QRect vp = Mon[0]->ViewPortRect();
    // Layer 12 moves 48 px each way at the default Max Shift of 40.
    const int64_t kept = int64_t(vp.width() + 2 * 49) * 1024 * 4;
    // One viewport frame at 4 bytes per pixel.
    const int64_t frame = int64_t(vp.width()) * vp.height() * 4;
    auto p = Create();
    p->Parameters.LayerFolder = dir.path();
    const qint64 before = ReadProcessMemory().Private;
    qint64 peak = before;
    // Records allocations from here on; Largest is read after three frames.
    AllocWatch watch;
    ASSERT_TRUE(p->Start());
    p->FrameTimer->stop();
    // Each poll samples private memory, so the peak covers the whole load.
    ASSERT_TRUE(WaitUntil([&] {
        peak = std::max(peak, ReadProcessMemory().Private);
        return p->Engine().IsLoaded();
    }, kEventLimitMs));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ShowOneFrame(*p)) << i;
        peak = std::max(peak, ReadProcessMemory().Private);
    }
    const size_t largest = watch.Largest();
    // The largest single allocation may exceed the larger of the two sizes by at most 1 MiB.
    EXPECT_LE(int64_t(largest), std::max(kept, frame) + (1 << 20)) << "largest allocation " << (largest >> 20) << " MiB";
    const QImage& stored = p->Engine().GetLayer(0).Bitmap;
    // The stored layer is cropped to the shown width plus margins, not kept at 16384 px.
    EXPECT_TRUE(stored.width() <= vp.width() + 2 * 49 && stored.height() <= 1024)
        << stored.width() << " x " << stored.height();
    // 64 MiB is 16384 × 1024 × 4 bytes, the whole decoded picture.
    EXPECT_LT(peak - before, 64 * 1048576) << "grew by " << (peak - before) / 1048576 << " MiB";
}

TEST_F(ParallaxPlugin, SettingsDialog)
{
    auto p = Create();
    TfrmParallaxEditor* dlg = TfrmParallaxEditor::ShowEditorModal(p.get());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Parallax Settings");
    // Default labels: smoothing 12 is shown as 0.12.
    EXPECT_EQ(dlg->StatusLabel()->text(), "No layer folder selected");
    EXPECT_EQ(dlg->MaxShiftLabel()->text(), "40 px");
    EXPECT_EQ(dlg->SmoothLabel()->text(), "0.12");
    EXPECT_EQ(dlg->FpsLabel()->text(), "30 fps");
    if (const QString shots = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !shots.isEmpty())
        dlg->grab().save(QDir(shots).filePath("parallax-settings.png"));

    // "Layer Editor..." with no folder set writes the demo into ParallaxSamples,
    // which stays when the layer editor is cancelled.
    const QString samples = WithTrailingSlash(TAppDataCore::AppDataFolder()) + "ParallaxSamples";
    // Removed so that the layer editor has to write the demo again.
    QDir(samples).removeRecursively();
    dlg->LayerEditorClick();
    ASSERT_NE(dlg->LayerEditor(), nullptr);
    // The demo scene has three layers.
    EXPECT_EQ(dlg->LayerEditor()->Layers().size(), 3u);
    // Cancels the layer editor.
    dlg->LayerEditor()->reject();
    EXPECT_TRUE(QFile::exists(samples + "/parallax.cfg"));
    EXPECT_TRUE(QFile::exists(samples + "/layer1.png"));
    EXPECT_TRUE(dlg->FolderEdit()->text().isEmpty()) << "a cancelled editor leaves the folder";
    dlg->LayerEditorClick();
    ASSERT_NE(dlg->LayerEditor(), nullptr);
    // Saving hands the samples folder back to the settings dialog.
    dlg->LayerEditor()->SaveClick();
    EXPECT_EQ(dlg->FolderEdit()->text(), samples);
    EXPECT_EQ(dlg->StatusLabel()->text(), "Layers updated");

    // OK on a monitor without a section stores the values, creating it.
    ASSERT_FALSE(Mon[0]->MonitorIsKnown());
    dlg->MaxShiftTrack()->setValue(77);
    dlg->SmoothTrack()->setValue(25);
    dlg->FpsTrack()->setValue(60);
    // The smoothing label follows the slider: 25 shows as 0.25.
    EXPECT_EQ(dlg->SmoothLabel()->text(), "0.25");
    int result = -1;
    QObject::connect(dlg, &TfrmParallaxEditor::Closed, [&result](int R) { result = R; });
    dlg->OkClick();
    EXPECT_EQ(result, QDialog::Accepted);
    // OK stores the folder from the layer editor together with the three slider values.
    EXPECT_TRUE(p->Parameters == (RParallaxSettings{samples, 77, 25, 60}));
    EXPECT_TRUE(Mon[0]->MonitorIsKnown());
    // A new plug-in reads the values from the section written by OK.
    auto again = Create();
    EXPECT_TRUE(again->Parameters == (RParallaxSettings{samples, 77, 25, 60})) << "read back from the section";

    // Reset gives the plug-in the defaults at once; Cancel keeps them.
    TfrmParallaxEditor* second = TfrmParallaxEditor::ShowEditorModal(p.get());
    // Reset sets the plug-in and the sliders to the defaults straight away.
    second->ResetClick();
    EXPECT_TRUE(p->Parameters == RParallaxSettings());
    EXPECT_EQ(second->MaxShiftTrack()->value(), 40);
    second->reject();
    EXPECT_TRUE(p->Parameters == RParallaxSettings());
    // The section still holds 77, so neither Reset nor Cancel wrote to it.
    EXPECT_EQ(Section(0).Read("ParallaxPlugin.MaxShift", 0), 77) << "nothing written on Reset";
}
