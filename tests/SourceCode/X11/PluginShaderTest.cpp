// The shader plug-in base over the real monitor model, the test INI file and
// the desktop window of the test X server: the parameter values in the
// monitor's section, the settings dialog's callbacks, a shader that does not
// compile, the reduced render stretched onto the desktop window (read back
// by a second client) and a desktop window without a handle.
#include "Animations/PluginBaseShader.h"
#include "Platform/DesktopWindow.h"
#include "Platform/GlesShader.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"
#include "SourceCode/Animations/TestShaderEffect.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/EnvGuard.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Starfield's table: the three common entries, Brightness and Zoom.
class TestShaderPlugin : public TPluginBaseShader {
public:
    static constexpr TEffectType kEffectType = efShaderStarfield;
    static QString ClassName() { return QStringLiteral("Test Shader"); }

    explicit TestShaderPlugin(TVmMonitor* m, bool Broken = false) : TPluginBaseShader(m, kEffectType), FBroken(Broken)
    {
        InitShaderPlugin();
    }
    QString Name() const override { return ClassName(); }
    TTestShaderEffect* Fx() const { return static_cast<TTestShaderEffect*>(Animator()); }

protected:
    std::unique_ptr<TVmAnimShaderBase> CreateAnimator() override
    {
        auto fx = std::make_unique<TTestShaderEffect>();
        fx->Broken = FBroken;
        return fx;
    }
    void SyncAnimatorParams() override { Fx()->Zoom = ParamValues()[4]; }
    std::vector<RShaderParamDef> GetParamDefs() const override
    {
        auto defs = CommonParamDefs(0.01f, 0.5f, 0.03f, 0.01f, QStringLiteral("%.2f"), 0.3f);
        defs.push_back({QStringLiteral("Brightness"), QStringLiteral("uBrightness"), spkFloat, 0.0005f, 0.005f,
                        0.0015f, 0.0001f, QStringLiteral("%.4f"), true});
        defs.push_back({QStringLiteral("Zoom"), QStringLiteral("uZoom"), spkFloat, 1.0f, 8.0f, 3.0f, 0.5f,
                        QStringLiteral("%.1f"), true});
        return defs;
    }

private:
    bool FBroken = false;
};

QByteArray IniBytes()
{
    QFile f(TAppDataCore::IniFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void KeepScreenshot(const QImage& img, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) img.save(QDir(dir).filePath(name));
}

class PluginShader : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        Mon[0]->ForgetSection();
        AppData->RamLog->Clear();
        // Frames cost nothing unless a test says otherwise: the CPU budget
        // keeps the defaults whatever the machine's load.
        TPluginBaseShader::SetCpuClock([] { return int64_t(0); });
    }
    void TearDown() override
    {
        TPluginBaseShader::SetCpuClock(nullptr);
        Mon[0]->ForgetSection();
    }
    TIniFileEx Section() { return TIniFileEx(Mon[0]->ID(), TAppDataCore::IniFile()); }
    static QString Key(const char* Param) { return ShaderIniKey(QStringLiteral("Test Shader"), QString::fromUtf8(Param)); }
};

}  // namespace

TEST_F(PluginShader, ValuesComeFromTheSectionClampedAtThreeDecimals)
{
    struct TCase {
        const char* What;
        QList<QPair<const char*, double>> Stored;
        float Speed, Scale;
        int Fps, Interval;
        float Brightness, Zoom;
    };
    const TCase cases[] = {
        {"no section: the table's defaults", {}, 0.03f, 0.3f, 30, 33, 0.0015f, 3.0f},
        // A missing key reads its default at three decimals: Brightness 0.0015 as 0.002.
        {"75000 reads 75, clamped to 60 fps", {{"Speed", 30}, {"Target FPS", 75000}}, 0.03f, 0.3f, 60, 16, 0.002f,
         3.0f},
        {"Render Scale 20 reads 0.02, clamped to 0.05", {{"Speed", 30}, {"Render Scale", 20}}, 0.03f, 0.05f, 30, 33,
         0.002f, 3.0f},
        {"0.0015 stored as 2 reads 0.002", {{"Speed", 30}, {"Brightness", 2}}, 0.03f, 0.3f, 30, 33, 0.002f, 3.0f},
        {"15 fps at 66 ms", {{"Speed", 500}, {"Target FPS", 15000}, {"Zoom", 4500}}, 0.5f, 0.3f, 15, 66, 0.002f,
         4.5f},
        {"no Speed key: every value reset", {{"Target FPS", 60000}, {"Zoom", 6000}, {"Render Scale", 1000}}, 0.03f,
         0.3f, 30, 33, 0.0015f, 3.0f},
    };
    for (const auto& c : cases) {
        Mon[0]->ForgetSection();
        {
            TIniFileEx ini = Section();
            for (const auto& kv : c.Stored) ini.Write(Key(kv.first), kv.second);
        }
        TestShaderPlugin p(Mon[0].get());
        EXPECT_NEAR(p.Speed(), c.Speed, 1e-6) << c.What;
        EXPECT_NEAR(p.RenderScale(), c.Scale, 1e-6) << c.What;
        EXPECT_EQ(p.TargetFPS(), c.Fps) << c.What;
        EXPECT_EQ(p.FrameTimer->interval(), c.Interval) << c.What;
        EXPECT_NEAR(p.ParamValues()[3], c.Brightness, 1e-7) << c.What;
        EXPECT_NEAR(p.ParamValues()[4], c.Zoom, 1e-6) << c.What;
    }
}

TEST_F(PluginShader, SaveWritesRoundedThousandthsUnderTheEffectsKeys)
{
    TestShaderPlugin p(Mon[0].get());
    p.ParamValues()[0] = 0.25f;
    p.ParamValues()[3] = 0.0015f;
    {
        TIniFileEx ini = Section();
        p.SaveParams(ini);
    }
    const QByteArray text = IniBytes();
    for (const char* line : {"ShaderPlugin.Test Shader.Speed=250", "ShaderPlugin.Test Shader.Render Scale=300",
                             "ShaderPlugin.Test Shader.Target FPS=30000", "ShaderPlugin.Test Shader.Brightness=2",
                             "ShaderPlugin.Test Shader.Zoom=3000"})
        EXPECT_TRUE(text.contains(QByteArray(line) + '\n') || text.contains(QByteArray(line) + "\r\n"))
            << line << "\n" << text.constData();
}

TEST_F(PluginShader, OkOnANewMonitorStoresTheValuesCreatingTheSection)
{
    ASSERT_FALSE(Mon[0]->MonitorIsKnown());
    TestShaderPlugin p(Mon[0].get());
    p.ShowEditorModal();
    TfrmShaderEditor* dlg = p.Editor();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Test Shader Settings"));
    dlg->TrackBar(4)->setValue(8);  // Zoom 5.0
    dlg->OkClick();
    EXPECT_TRUE(Mon[0]->MonitorIsKnown());
    EXPECT_EQ(Section().Read(Key("Zoom"), 0), 5000);
    EXPECT_EQ(Section().Read(Key("Render Scale"), 0), 300);
}

TEST_F(PluginShader, CancelAfterLiveChangesLeavesTheIniFileAsItWas)
{
    {
        TIniFileEx ini = Section();
        ini.Write(Key("Speed"), 30.0);
    }
    TestShaderPlugin p(Mon[0].get());
    const QByteArray before = IniBytes();
    p.ShowEditorModal();
    TfrmShaderEditor* dlg = p.Editor();
    dlg->TrackBar(4)->setValue(10);  // Zoom 6.0, live
    dlg->TrackBar(2)->setValue(45);  // 60 fps, live
    EXPECT_FLOAT_EQ(p.ParamValues()[4], 6.0f);
    dlg->CancelClick();
    EXPECT_FLOAT_EQ(p.ParamValues()[4], 6.0f) << "live values stay in the running effect";
    EXPECT_EQ(IniBytes(), before);
}

// Frames whose processor time grows with the render's pixel count: the
// budget lowers a default scale, then a default frame rate, until a frame
// fits the budget, and leaves the user's own values as they are.
TEST_F(PluginShader, TheCpuBudgetPicksDefaultScaleAndRateAndKeepsTheUsers)
{
    struct TCase {
        double Load;   // a frame at the default scale, in budgets of 30 fps
        float Scale;   // 0: the default (0.3)
        int Fps;       // 0: the default (30)
        const char* Comment;
    };
    const TCase cases[] = {
        {0.3, 0, 0, "light: the defaults stand"},
        {2.0, 0, 0, "twice the budget: a lower scale at 30 fps"},
        {6.0, 0, 0, "six times: the frame rate comes down too"},
        {6.0, 0.5f, 0, "the user's scale stays, the rate comes down"},
        {3.0, 0, 40, "the user's rate stays, the scale comes down"},
        {6.0, 0.5f, 40, "the user's scale and rate: no budget"},
    };
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    // A small monitor: the budget works on pixel counts, whatever the size.
    TMonitor phys = CurrentScreen().Monitors[0];
    phys.Name = QStringLiteral("SMALL");
    phys.DeviceID = QStringLiteral("TEST-640x360");
    phys.BoundsRect = QRect(0, 0, 640, 360);
    TestMonitor small(&phys, Form.get(), &Panel);
    small.ForgetSection();
    const QSize vp = small.ViewPortRect().size();
    const double fit30 = TPluginBaseShader::kCpuBudget * 1000.0 / 30;  // ms a frame
    const double restMs = 0.4;  // enlargement and drawing
    for (const TCase& c : cases) {
        TestShaderPlugin p(&small);
        if (c.Scale > 0) p.ParamValues()[1] = c.Scale;
        if (c.Fps > 0) p.ParamValues()[2] = float(c.Fps);
        const double defaultPixels = double(qRound(vp.width() * 0.3)) * qRound(vp.height() * 0.3);
        const double msPerPixel = c.Load * fit30 / defaultPixels;
        // The clock is read at a frame's start and after its render: the
        // render costs its pixels, the rest of the frame restMs.
        int64_t now = 0;
        int call = 0;
        TPluginBaseShader::SetCpuClock([&] {
            if (call % 2 == 1)
                now += int64_t(msPerPixel * p.Animator()->RenderW() * p.Animator()->RenderH() * 1e6);
            else if (call > 0)
                now += int64_t(restMs * 1e6);
            ++call;
            return now;
        });
        ASSERT_TRUE(p.Start()) << c.Comment;
        p.FrameTimer->stop();
        for (int f = 0; f < 40 && !p.BudgetSettled(); ++f) p.DrawNextFrame(nullptr);
        const float scale = p.EffectiveRenderScale();
        const int fps = p.EffectiveFPS();
        EXPECT_EQ(p.BudgetActive(), c.Scale == 0 || c.Fps == 0) << c.Comment;
        if (p.BudgetActive()) EXPECT_TRUE(p.BudgetSettled()) << c.Comment;
        EXPECT_EQ(p.Animator()->RenderW(), qRound(vp.width() * scale)) << c.Comment;
        EXPECT_EQ(p.FrameTimer->interval(), 1000 / fps) << c.Comment;
        if (c.Scale > 0) EXPECT_FLOAT_EQ(scale, c.Scale) << c.Comment;
        else EXPECT_LE(scale, 0.3f) << c.Comment;
        if (c.Fps > 0) EXPECT_EQ(fps, c.Fps) << c.Comment;
        EXPECT_GE(fps, 15) << c.Comment;
        EXPECT_GE(scale, TPluginBaseShader::kMinBudgetScale) << c.Comment;
        const double share = (msPerPixel * p.Animator()->RenderW() * p.Animator()->RenderH() + restMs) * fps / 1000.0;
        if (c.Load <= 1.0) {
            EXPECT_FLOAT_EQ(scale, 0.3f) << c.Comment;
            EXPECT_EQ(fps, 30) << c.Comment;
        } else if (c.Scale == 0 || c.Fps == 0) {
            if (!(c.Scale > 0 && fps == 15))
                EXPECT_LE(share, TPluginBaseShader::kCpuBudget * 1.05) << c.Comment;
        }
        if (c.Load == 2.0) {
            EXPECT_EQ(fps, 30) << c.Comment;
            EXPECT_LT(scale, 0.3f) << c.Comment;
            EXPECT_GE(scale, 0.2f) << c.Comment << ": about 0.3 / sqrt(2)";
        }
        if (c.Load == 6.0 && c.Scale == 0) EXPECT_LT(fps, 30) << c.Comment;
        if (c.Scale > 0 && c.Fps == 0) EXPECT_EQ(fps, 15) << c.Comment << ": still above the budget at 20 fps";
        p.Stop();
        TPluginBaseShader::SetCpuClock([] { return int64_t(0); });
    }
    small.ForgetSection();
}

TEST_F(PluginShader, ResetMovesTheSlidersAndTheRunningEffectTogether)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TestShaderPlugin p(Mon[0].get());
    p.ParamValues()[2] = 55;
    p.ParamValues()[4] = 7.5f;
    ASSERT_TRUE(p.Start());
    p.ShowEditorModal();
    TfrmShaderEditor* dlg = p.Editor();
    EXPECT_EQ(p.FrameTimer->interval(), 18);  // 1000 div 55, through the live callback on opening
    dlg->ResetClick();
    EXPECT_FLOAT_EQ(p.ParamValues()[4], 3.0f);
    EXPECT_EQ(dlg->TrackBar(4)->value(), 4);
    EXPECT_EQ(dlg->TrackBar(2)->value(), 15);
    EXPECT_EQ(p.TargetFPS(), 30);
    EXPECT_EQ(p.FrameTimer->interval(), 33);
    // The next frame draws with the default zoom.
    p.DrawNextFrame(nullptr);
    EXPECT_FLOAT_EQ(p.Fx()->Zoom, 3.0f);
    dlg->CancelClick();
    p.Stop();
}

TEST_F(PluginShader, ApplyRestartsAtTheNewRenderScale)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TestShaderPlugin p(Mon[0].get());
    ASSERT_TRUE(p.Start());
    const QSize vp = Mon[0]->ViewPortRect().size();
    EXPECT_EQ(p.Animator()->RenderW(), qRound(vp.width() * 0.3));
    p.ShowEditorModal();
    TfrmShaderEditor* dlg = p.Editor();
    dlg->TrackBar(1)->setValue(9);  // 50 %, not live
    p.DrawNextFrame(nullptr);
    EXPECT_EQ(p.Animator()->RenderW(), qRound(vp.width() * 0.3));
    dlg->ApplyClick();
    EXPECT_EQ(p.Status(), asRunning);
    EXPECT_EQ(p.Animator()->RenderW(), vp.width() / 2);
    dlg->CancelClick();
    p.Stop();
}

TEST_F(PluginShader, TheLogNamesTheRendererInUse)
{
    // The GPU's name comes from a context of our own, where one can be had.
    QString gpu;
    {
        EnvGuard env;
        env.Unset("VELORA_SHADER_CPU");
        GlesShader::TGlesShader probe;
        if (probe.Init()) gpu = probe.Renderer();
    }
    struct TCase {
        const char* What;
        bool Forced;
        QString Want;
    };
    const TCase cases[] = {
        {"forced to the CPU", true, QStringLiteral("Shader Test Shader renders on the CPU")},
        {"as the system offers", false,
         gpu.isEmpty() ? QStringLiteral("Shader Test Shader renders on the CPU")
                       : QStringLiteral("Shader Test Shader renders on the GPU: ") + gpu},
    };
    for (const TCase& c : cases) {
        EnvGuard env;
        if (c.Forced) env.Set("VELORA_SHADER_CPU", "1");
        else env.Unset("VELORA_SHADER_CPU");
        AppData->RamLog->Clear();
        TestShaderPlugin p(Mon[0].get());
        ASSERT_TRUE(p.Start()) << c.What;
        p.Stop();
        const QString log = AppData->RamLog->GetAsText();
        EXPECT_TRUE(log.contains(c.Want)) << c.What << ": " << log.toStdString();
    }
}

TEST_F(PluginShader, ABrokenShaderDoesNotStartAndIsLogged)
{
    EnvGuard env;
    env.Unset("VELORA_SHADER_CPU");
    if (!VmSkiaInit()) {
        // No ES 3.0 context: the C++ fallback compiles nothing, so the
        // broken GLSL text starts, renders on the CPU and logs no error.
        TestShaderPlugin p(Mon[0].get(), true);
        AppData->RamLog->Clear();
        EXPECT_TRUE(p.Start());
        EXPECT_TRUE(p.FrameTimer->isActive());
        EXPECT_FALSE(p.Animator()->GpuAvailable());
        p.Stop();
        const QString log = AppData->RamLog->GetAsText();
        EXPECT_FALSE(log.contains(QStringLiteral("Shader compile error"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Shader Test Shader renders on the CPU"))) << log.toStdString();
        return;
    }
    TestShaderPlugin p(Mon[0].get(), true);
    EXPECT_FALSE(p.Start());
    EXPECT_EQ(p.Status(), asStopped);
    EXPECT_FALSE(p.FrameTimer->isActive());
    EXPECT_EQ(p.FrameCount, 0u);
    const QString log = AppData->RamLog->GetAsText();
    EXPECT_TRUE(log.contains(QStringLiteral("Shader compile error in Test Shader: "))) << log.toStdString();
    // The driver's own text follows (it names the line of the missing ';').
    const int at = log.indexOf(QStringLiteral("Shader compile error in Test Shader: "));
    EXPECT_GT(log.indexOf(QLatin1Char(':'), at + 38), at) << log.toStdString();
}

TEST_F(PluginShader, HalfScaleOn2560x1440RendersHalfAndShowsWhole)
{
    // A 2560 x 1440 monitor at the screen's left edge.
    TMonitor phys;
    phys.Name = QStringLiteral("BIG");
    phys.DeviceID = QStringLiteral("TEST-2560x1440");
    phys.BoundsRect = QRect(0, 0, 2560, 1440);
    TestMonitor big(&phys, Form.get(), &Panel);
    big.ForgetSection();
    TestShaderPlugin p(&big);
    p.ParamValues()[1] = 0.5f;
    p.Animator()->SetClock([] { return uint64_t(5000); });
    const QRgb before = 0xFF123456;
    Form->Window()->Fill(before);
    Form->Window()->UpdateAll();
    ASSERT_TRUE(p.Start());
    p.Stop();
    EXPECT_EQ(p.Animator()->RenderW(), 1280);
    EXPECT_EQ(p.Animator()->RenderH(), 720);
    ASSERT_EQ(p.FrameBMP().Width(), 2560);
    ASSERT_EQ(p.FrameBMP().Height(), 1440);

    XClient x;
    const QImage shown = x.Grab(Form->Handle(), QRect(0, 0, 2560, 1440));
    ASSERT_EQ(shown.size(), QSize(2560, 1440));
    KeepScreenshot(shown, QStringLiteral("shader-2560x1440-half.png"));
    int differ = 0, untouched = 0;
    const QImage& frame = p.FrameBMP().Image();
    for (int y = 0; y < 1440; y += 3)
        for (int x0 = 0; x0 < 2560; x0 += 3) {
            const QRgb s = shown.pixel(x0, y) & 0xFFFFFF;
            differ += s != (frame.pixel(x0, y) & 0xFFFFFF);
            untouched += s == (before & 0xFFFFFF);
        }
    EXPECT_EQ(differ, 0) << "the window shows the enlarged frame";
    EXPECT_EQ(untouched, 0) << "the whole monitor is covered";
    // The enlarged frame is the 1280 x 720 render stretched (the clock stands
    // still, so rendering again gives the same frame).
    TBitmap* render = p.Animator()->RenderFrame();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->Image().size(), QSize(1280, 720));
    QImage enlarged(2560, 1440, render->Image().format());
    Resample::EnlargeLinearInto(render->Image(), enlarged);
    EXPECT_EQ(enlarged.convertToFormat(QImage::Format_RGB32), frame.convertToFormat(QImage::Format_RGB32));
    big.ForgetSection();
}

TEST_F(PluginShader, NoWindowHandleDrawsNothingWhileTheTimerRuns)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    std::unique_ptr<TDrawingForm> noHandle;
    {
        EnvGuard display;
        display.Set("DISPLAY", ":9999");
        noHandle = std::make_unique<TDrawingForm>();
    }
    ASSERT_FALSE(noHandle->HandleAllocated());
    TestMonitor m(&CurrentScreen().Monitors[0], noHandle.get(), &Panel);
    m.ForgetSection();
    TestShaderPlugin p(&m);
    p.ParamValues()[2] = 60;
    ASSERT_TRUE(p.Start());
    Pump(300);
    EXPECT_TRUE(p.FrameTimer->isActive());
    EXPECT_EQ(p.Status(), asRunning);
    EXPECT_EQ(p.FrameCount, 0u);
    EXPECT_EQ(p.Animator()->RenderW(), 0) << "not even rendered";
    p.Stop();
}
