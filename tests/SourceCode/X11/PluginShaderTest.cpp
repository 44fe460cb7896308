// The shader plug-in base over the real monitor model, the test INI file and
// the desktop window of the test X server: the parameter values in the
// monitor's section, the settings dialog's callbacks, a shader that does not
// compile, the reduced render stretched onto the desktop window (read back
// by a second client) and a desktop window without a handle.
#include "Animations/EffectClasses.h"
#include "Animations/Shaders/PluginBaseShader.h"
#include "Platform/WorkPool.h"
#include "PluginRegistry.h"
#include "Platform/DesktopWindow.h"
#include "Platform/GlesShader.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"
#include "SourceCode/Animations/Shaders/TestShaderEffect.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/EnvGuard.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QFile>
#include <QSlider>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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

// A small monitor (160 x 90 unless said): the budget works on pixel counts,
// whatever the size, and small frames keep the tests quick.
struct TSmallMonitor {
    TMonitor Phys;
    std::unique_ptr<TestMonitor> Mon;
    TSmallMonitor(TDrawingForm* Form, QWidget* Panel, int W = 160, int H = 90)
    {
        Phys = CurrentScreen().Monitors[0];
        Phys.Name = QStringLiteral("SMALL");
        Phys.DeviceID = QStringLiteral("TEST-%1x%2").arg(W).arg(H);
        Phys.BoundsRect = QRect(0, 0, W, H);
        Mon = std::make_unique<TestMonitor>(&Phys, Form, Panel);
        Mon->ForgetSection();
    }
    ~TSmallMonitor() { Mon->ForgetSection(); }
};

// The scene's processor time as the clock the budget reads (at a frame's
// start, after its render and at its end): the render costs MsPerPixel for
// each pixel drawn (with Power 2; else as the pixel count to Power / 2), the
// rest of the frame RestMs.
// From JumpAt on, the render costs JumpTimes as much (a scene whose cost
// jumps at one scale: another cache level, another code path).
struct TSceneCost {
    double MsPerPixel = 0;
    double RestMs = 0.4;
    double Power = 2;
    float JumpAt = 2;
    double JumpTimes = 1;
    const TPluginBaseShader* Plugin = nullptr;
    int64_t Now = 0;
    int Call = 0;
    double RenderMs(double Pixels) const
    {
        const bool jumped = Plugin && Plugin->EffectiveRenderScale() >= JumpAt - 1e-4f;
        return MsPerPixel * std::pow(Pixels, Power / 2) * (jumped ? JumpTimes : 1.0);
    }
    void Install()
    {
        TPluginBaseShader::SetCpuClock([this] {
            const int at = Call++ % 3;
            if (at == 1)
                Now += int64_t(RenderMs(double(Plugin->Animator()->RenderW()) * Plugin->Animator()->RenderH()) * 1e6);
            else if (at == 2)
                Now += int64_t(RestMs * 1e6);
            return Now;
        });
    }
    // MsPerPixel for a frame at Scale of a W x H monitor costing Budgets
    // times the budget at 30 fps.
    void Load(double Budgets, int W, int H, float Scale)
    {
        const double pixels = double(qRound(W * Scale)) * qRound(H * Scale);
        MsPerPixel = std::max(0.0, Budgets * TPluginBaseShader::kCpuBudget * 1000.0 / 30 - RestMs) / std::pow(pixels, Power / 2);
    }
    // A frame's cost now, in budgets of its rate.
    double Budgets() const
    {
        const double pixels = double(Plugin->Animator()->RenderW()) * Plugin->Animator()->RenderH();
        return (RenderMs(pixels) + RestMs) * Plugin->EffectiveFPS() / (TPluginBaseShader::kCpuBudget * 1000.0);
    }
};

// The C++ path for the shaders made while it lives.
struct TCpuShaders {
    EnvGuard Env;
    TCpuShaders() { Env.Set("VELORA_SHADER_CPU", "1"); }
};

// A test shader on a small monitor, drawn on the C++ path, its frames
// costing Budgets times the budget at the default 30 % and 30 fps.
struct TCostedShader {
    TCpuShaders Cpu;
    TSmallMonitor Small;
    QSize Vp;
    TestShaderPlugin P;
    TSceneCost Cost;
    TCostedShader(TDrawingForm* Form, QWidget* Panel, double Budgets)
        : Small(Form, Panel), Vp(Small.Mon->ViewPortRect().size()), P(Small.Mon.get())
    {
        Cost.Plugin = &P;
        Cost.Load(Budgets, Vp.width(), Vp.height(), 0.3f);
        Cost.Install();
    }
};

// Starts P with its frames drawn by the test alone.
bool StartByHand(TPluginBaseShader& P)
{
    if (!P.Start())
        return false;
    P.FrameTimer->stop();
    return true;
}

// Frames until the budget has evaluated Evaluations more times.
void DrawEvaluations(TPluginBaseShader& P, int Evaluations)
{
    const int until = P.BudgetEvaluations() + Evaluations;
    for (int f = 0; f < 2000 && P.BudgetEvaluations() < until; ++f) P.DrawNextFrame(nullptr);
}

// Frames until the budget keeps its choice.
void DrawUntilSettled(TPluginBaseShader& P)
{
    for (int f = 0; f < 3000 && !(P.BudgetEvaluations() > 0 && P.BudgetSettled()); ++f) P.DrawNextFrame(nullptr);
}

int Occurrences(const QString& Text, const QString& What)
{
    int n = 0;
    for (int at = Text.indexOf(What); at >= 0; at = Text.indexOf(What, at + 1)) ++n;
    return n;
}

// Frames whose processor time grows with the render's pixel count: the
// budget lowers an automatic scale, then an automatic frame rate, until a
// frame fits the budget, never below its floor, and draws the user's own
// values exactly, the default too.
TEST_F(PluginShader, TheCpuBudgetPicksAutomaticScaleAndRateAndKeepsTheUsers)
{
    struct TCase {
        double Load;  // a frame at the default scale, in budgets of 30 fps
        float Scale;  // 0: automatic
        int Fps;      // 0: automatic
        const char* Comment;
    };
    const TCase cases[] = {
        {0.3, 0, 0, "light: the defaults stand"},
        {2.0, 0, 0, "twice the budget: lower, within the budget"},
        {30.0, 0, 0, "far above: the floor, half the default scale at 15 fps"},
        {4.4, 0, 0, "a fifth above the budget at the floor: one rate down, not to 15"},
        {6.0, 0.5f, 0, "the user's scale stays, the rate comes down"},
        {6.0, 0.3f, 0, "the user chose exactly the default scale: drawn as chosen"},
        {3.0, 0, 40, "the user's rate stays, the scale comes down"},
        {6.0, 0.5f, 40, "the user's scale and rate: no budget"},
    };
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TSmallMonitor small(Form.get(), &Panel);
    const QSize vp = small.Mon->ViewPortRect().size();
    for (const TCase& c : cases) {
        TestShaderPlugin p(small.Mon.get());
        if (c.Scale > 0) {
            p.ParamValues()[1] = c.Scale;
            p.Automatic()[1] = false;
        }
        if (c.Fps > 0) {
            p.ParamValues()[2] = float(c.Fps);
            p.Automatic()[2] = false;
        }
        TSceneCost cost;
        cost.Plugin = &p;
        cost.Load(c.Load, vp.width(), vp.height(), 0.3f);
        cost.Install();
        ASSERT_TRUE(p.Start()) << c.Comment;
        p.FrameTimer->stop();
        DrawUntilSettled(p);
        const float scale = p.EffectiveRenderScale();
        const int fps = p.EffectiveFPS();
        EXPECT_EQ(p.BudgetActive(), c.Scale == 0 || c.Fps == 0) << c.Comment;
        if (p.BudgetActive()) {
            EXPECT_TRUE(p.BudgetSettled()) << c.Comment;
        }
        EXPECT_EQ(p.Animator()->RenderW(), qRound(vp.width() * scale)) << c.Comment;
        EXPECT_EQ(p.FrameTimer->interval(), 1000 / fps) << c.Comment;
        if (c.Scale > 0) {
            EXPECT_FLOAT_EQ(scale, c.Scale) << c.Comment;
        }
        if (c.Fps > 0) {
            EXPECT_EQ(fps, c.Fps) << c.Comment;
        }
        EXPECT_GE(fps, 15) << c.Comment;
        EXPECT_GE(scale, 0.15f - 1e-6f) << c.Comment << ": half the default";
        EXPECT_LE(scale, c.Scale > 0 ? c.Scale : 0.3f) << c.Comment;
        const double share =
            (cost.MsPerPixel * p.Animator()->RenderW() * p.Animator()->RenderH() + cost.RestMs) * fps / 1000.0;
        if (c.Load <= 1.0) {
            EXPECT_FLOAT_EQ(scale, 0.3f) << c.Comment;
            EXPECT_EQ(fps, 30) << c.Comment;
        }
        if (c.Load == 2.0) {
            EXPECT_LE(share, TPluginBaseShader::kCpuBudget * 1.15) << c.Comment;
            EXPECT_GE(share, TPluginBaseShader::kCpuBudget * 0.7) << c.Comment << ": not lower than it needs";
        }
        if (c.Load == 4.4) {
            EXPECT_EQ(fps, 20) << c.Comment;
            EXPECT_FLOAT_EQ(scale, 0.15f) << c.Comment;
        }
        if (c.Load == 30.0) {
            EXPECT_FLOAT_EQ(scale, 0.15f) << c.Comment;
            EXPECT_EQ(fps, 15) << c.Comment;
        }
        if (c.Scale > 0 && c.Fps == 0) {
            EXPECT_EQ(fps, 15) << c.Comment << ": still above the budget at 20 fps";
        }
        if (c.Scale == 0 && c.Fps > 0) {
            EXPECT_LT(scale, 0.3f) << c.Comment;
        }
        p.Stop();
        TPluginBaseShader::SetCpuClock([] { return int64_t(0); });
    }
}

// A load that passes (another monitor's start, a thumbnail run charged to
// the scene's frames) lowers the choice; once it has passed the choice comes
// back up, and a cost that wanders within the band does not make it flicker.
TEST_F(PluginShader, TheChoiceComesBackUpAfterAPassingLoadAndDoesNotFlicker)
{
    TCostedShader s(Form.get(), &Panel, 0.3);
    TestShaderPlugin& p = s.P;
    TSceneCost& cost = s.Cost;
    ASSERT_TRUE(StartByHand(p));
    DrawUntilSettled(p);
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), 0.3f);
    EXPECT_EQ(p.EffectiveFPS(), 30);
    // The load: frames cost ten times the budget for a while.
    cost.Load(10.0, s.Vp.width(), s.Vp.height(), 0.3f);
    DrawEvaluations(p, 3);
    EXPECT_LT(p.EffectiveRenderScale() * p.EffectiveRenderScale() * p.EffectiveFPS(), 0.3f * 0.3f * 30 / 4)
        << p.EffectiveRenderScale() << " at " << p.EffectiveFPS();
    // It has passed.
    cost.Load(0.3, s.Vp.width(), s.Vp.height(), 0.3f);
    DrawEvaluations(p, 4);
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), 0.3f);
    EXPECT_EQ(p.EffectiveFPS(), 30);
    // A cost near the budget, 10 % up and down from one evaluation to the
    // next: the choice made for it stays.
    cost.Load(2.0, s.Vp.width(), s.Vp.height(), 0.3f);
    DrawEvaluations(p, 3);
    ASSERT_TRUE(p.BudgetSettled());
    ASSERT_LT(p.EffectiveRenderScale(), 0.3f);
    const float scale = p.EffectiveRenderScale();
    const int fps = p.EffectiveFPS();
    const double base = cost.MsPerPixel;
    int changes = 0;
    for (int e = 0; e < 10; ++e) {
        cost.MsPerPixel = base * (e % 2 ? 1.1 : 0.9);
        DrawEvaluations(p, 1);
        changes += p.EffectiveRenderScale() != scale || p.EffectiveFPS() != fps;
    }
    EXPECT_EQ(changes, 0) << scale << " at " << fps;
    p.Stop();
}

// A scene whose cost grows much faster than its pixel count (Fire's grows
// about as the scale to the third power): the rise the pixel count predicts
// lands above the band. The budget learns what the scales it drew cost and
// settles instead of going up and down for ever.
TEST_F(PluginShader, AChoiceSettlesWhenTheCostGrowsFasterThanThePixelCount)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TSmallMonitor small(Form.get(), &Panel, 640, 360);
    TestShaderPlugin p(small.Mon.get());
    TSceneCost cost;
    cost.Plugin = &p;
    cost.Power = 6;
    // 0.69 of the budget at the floor, 15 % and 30 fps: just under the band.
    const double floorPixels = double(qRound(640 * 0.15f)) * qRound(360 * 0.15f);
    cost.MsPerPixel = (0.69 * TPluginBaseShader::kCpuBudget * 1000.0 / 30 - cost.RestMs) / std::pow(floorPixels, 3.0);
    cost.Install();
    ASSERT_TRUE(StartByHand(p));
    DrawEvaluations(p, 8);
    const int changes = p.BudgetChanges();
    const float scale = p.EffectiveRenderScale();
    const int fps = p.EffectiveFPS();
    EXPECT_LE(changes, 4);
    // A minute and a half more: not one change.
    DrawEvaluations(p, 30);
    EXPECT_EQ(p.BudgetChanges(), changes) << scale << " at " << fps << " became " << p.EffectiveRenderScale()
                                          << " at " << p.EffectiveFPS();
    EXPECT_TRUE(p.BudgetSettled());
    EXPECT_LE(cost.Budgets(), 1.15) << p.EffectiveRenderScale() << " at " << p.EffectiveFPS();
    EXPECT_GE(p.EffectiveRenderScale(), 0.15f - 1e-6f);
    p.Stop();
}

// A scene whose cost jumps at one scale: the rise the pixel count predicts
// lands in the jump and is found above the band. The choice may not climb
// back into a scale found too dear; it settles below the jump and stays.
TEST_F(PluginShader, TheChoiceDoesNotClimbBackIntoAScaleFoundTooDear)
{
    // 0.55 of the budget at the default 30 % (under the band); from 25 % on
    // three and a half times that (far above it).
    TCostedShader s(Form.get(), &Panel, 0.55);
    TestShaderPlugin& p = s.P;
    TSceneCost& cost = s.Cost;
    cost.JumpAt = 0.25f;
    cost.JumpTimes = 3.5;
    ASSERT_TRUE(StartByHand(p));
    DrawEvaluations(p, 20);
    const int changes = p.BudgetChanges();
    // A minute and a half more: below the jump, with no change, although
    // each frame there costs well under the band.
    DrawEvaluations(p, 30);
    EXPECT_EQ(p.BudgetChanges(), changes) << p.EffectiveRenderScale() << " at " << p.EffectiveFPS();
    EXPECT_LT(p.EffectiveRenderScale(), 0.25f - 1e-4f);
    EXPECT_EQ(p.EffectiveFPS(), 30);
    EXPECT_LT(cost.Budgets(), 0.7);
    p.Stop();
}

// A choice within the band is not moved by one evaluation just outside it
// (one busy moment of the machine), above or below.
TEST_F(PluginShader, OneEvaluationJustOutsideTheBandDoesNotMoveTheChoice)
{
    TCostedShader s(Form.get(), &Panel, 2.0);
    TestShaderPlugin& p = s.P;
    TSceneCost& cost = s.Cost;
    ASSERT_TRUE(StartByHand(p));
    DrawUntilSettled(p);
    DrawEvaluations(p, 3);
    ASSERT_TRUE(p.BudgetSettled());
    const float scale = p.EffectiveRenderScale();
    const int fps = p.EffectiveFPS();
    ASSERT_GT(scale, p.FloorRenderScale()) << "room to go down";
    ASSERT_LT(scale, 0.3f) << "room to go up";
    const double base = cost.MsPerPixel;
    struct TCase {
        const char* Comment;
        double Budgets;  // the one evaluation's cost, in budgets
    };
    const TCase cases[] = {
        {"just below the band", 0.6},
        {"just above the band", 1.3},
    };
    for (const TCase& c : cases) {
        const int changes = p.BudgetChanges();
        // The render's cost that makes a frame cost c.Budgets.
        const double pixels = double(p.Animator()->RenderW()) * p.Animator()->RenderH();
        const double renderMs = c.Budgets * TPluginBaseShader::kCpuBudget * 1000.0 / fps - cost.RestMs;
        cost.MsPerPixel = base * renderMs / cost.RenderMs(pixels);
        ASSERT_NEAR(cost.Budgets(), c.Budgets, 1e-6) << c.Comment;
        DrawEvaluations(p, 1);
        cost.MsPerPixel = base;
        DrawEvaluations(p, 10);
        EXPECT_EQ(p.BudgetChanges(), changes) << c.Comment;
        EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), scale) << c.Comment;
        EXPECT_EQ(p.EffectiveFPS(), fps) << c.Comment;
    }
    p.Stop();
}

// A load peak over a settled choice lowers it; the choice left is
// remembered as too dear under such a load: when the peak has passed the
// choice does not climb back into the next one. It comes back once the
// scene costs clearly less than before (the choice left would sit below
// the band).
TEST_F(PluginShader, ADropAfterASettledStretchIsRememberedUntilTheSceneIsClearlyCheaper)
{
    TCostedShader s(Form.get(), &Panel, 0.8);
    TestShaderPlugin& p = s.P;
    TSceneCost& cost = s.Cost;
    ASSERT_TRUE(StartByHand(p));
    DrawUntilSettled(p);
    DrawEvaluations(p, 5);
    ASSERT_FLOAT_EQ(p.EffectiveRenderScale(), 0.3f);
    ASSERT_EQ(p.EffectiveFPS(), 30);
    const double base = cost.MsPerPixel;
    // The peak: every frame 1.8 times as dear for four evaluations.
    cost.MsPerPixel = base * 1.8;
    DrawEvaluations(p, 4);
    const float dropped = p.EffectiveRenderScale();
    const int droppedFps = p.EffectiveFPS();
    ASSERT_LT(dropped * dropped * droppedFps, 0.3f * 0.3f * 30) << "the peak lowered the choice";
    const int changes = p.BudgetChanges();
    // It has passed: the frames cost what they did, under the band now.
    cost.MsPerPixel = base;
    DrawEvaluations(p, 30);
    EXPECT_EQ(p.BudgetChanges(), changes) << "climbed back to " << p.EffectiveRenderScale() << " at "
                                          << p.EffectiveFPS();
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), dropped);
    EXPECT_EQ(p.EffectiveFPS(), droppedFps);
    // The scene costs half what it did: the old choice fits with room.
    cost.MsPerPixel = base * 0.5;
    DrawEvaluations(p, 4);
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), 0.3f);
    EXPECT_EQ(p.EffectiveFPS(), 30);
    p.Stop();
}

// The floor is the floor scale and 15 fps: a scene at its floor scale whose
// frames at 20 fps grew above the band goes down to 15 fps.
TEST_F(PluginShader, AtItsFloorScaleAHeavierSceneStillGoesDownTo15Fps)
{
    TCostedShader s(Form.get(), &Panel, 4.4);
    TestShaderPlugin& p = s.P;
    TSceneCost& cost = s.Cost;
    ASSERT_TRUE(StartByHand(p));
    DrawUntilSettled(p);
    ASSERT_FLOAT_EQ(p.EffectiveRenderScale(), 0.15f);
    ASSERT_EQ(p.EffectiveFPS(), 20);
    // About 1.4 budgets a frame at 20 fps now, 1.04 at 15.
    cost.Load(8.0, s.Vp.width(), s.Vp.height(), 0.3f);
    DrawEvaluations(p, 3);
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), 0.15f);
    EXPECT_EQ(p.EffectiveFPS(), 15);
    EXPECT_EQ(p.FrameTimer->interval(), 1000 / 15);
    p.Stop();
}

// A start draws its first frames at the floor scale (a heavy scene costs
// little until the budget knows what it costs), and the editor says
// "Automatic" alone until the budget has measured: opened before the scene
// has drawn, and while the first frames are measured.
TEST_F(PluginShader, TheFirstFramesDrawAtTheFloorAndTheEditorWaitsForTheChoice)
{
    TCostedShader s(Form.get(), &Panel, 0.3);
    TestShaderPlugin& p = s.P;
    TSceneCost& cost = s.Cost;
    p.ShowEditorModal();
    TfrmShaderEditor* dlg = p.Editor();
    ASSERT_NE(dlg, nullptr);
    const auto labels = [&] { return dlg->ValueLabel(1)->text() + QStringLiteral(" | ") + dlg->ValueLabel(2)->text(); };
    const auto drawnNow = [&] {
        const auto scale = p.DrawnNow(1), fps = p.DrawnNow(2);
        return QStringLiteral("%1 %2").arg(scale ? QString::number(*scale) : QStringLiteral("-"),
                                           fps ? QString::number(*fps) : QStringLiteral("-"));
    };
    EXPECT_EQ(labels(), QStringLiteral("Automatic | Automatic")) << "before the start";
    EXPECT_EQ(drawnNow(), QStringLiteral("- -"));
    KeepScreenshot(dlg->grab().toImage(), QStringLiteral("shader-editor-before-drawn.png"));
    ASSERT_TRUE(StartByHand(p));
    EXPECT_EQ(p.Animator()->RenderW(), qRound(s.Vp.width() * 0.15f)) << "the first frame at the floor";
    EXPECT_EQ(drawnNow(), QStringLiteral("- -")) << "measuring";
    DrawEvaluations(p, 1);
    EXPECT_EQ(drawnNow(), QStringLiteral("%1 30").arg(p.EffectiveRenderScale())) << "measured";
    DrawUntilSettled(p);
    EXPECT_EQ(p.Animator()->RenderW(), qRound(s.Vp.width() * 0.3f)) << "light: the default once measured";
    EXPECT_TRUE(WaitUntil([&] { return labels() == QStringLiteral("Automatic (now 30%) | Automatic (now 30 fps)"); }))
        << labels().toStdString();
    p.Stop();
    EXPECT_EQ(drawnNow(), QStringLiteral("- -")) << "stopped";
    EXPECT_TRUE(WaitUntil([&] { return labels() == QStringLiteral("Automatic | Automatic"); })) << labels().toStdString();
    dlg->CancelClick();
}

// The scene's own threads are what it is charged with: a thread of the
// process spinning beside the scene is not, so a cheap scene keeps its
// defaults (the whole process's clock would charge it about eight budgets
// a frame and send it to the floor).
TEST_F(PluginShader, ABusyThreadBesideTheSceneIsNotChargedToIt)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TPluginBaseShader::SetCpuClock(nullptr);  // the real charge
    // 96 x 54: a frame at the default scale costs a fraction of the budget.
    TSmallMonitor small(Form.get(), &Panel, 96, 54);
    TestShaderPlugin p(small.Mon.get());
    std::atomic<bool> stop{false};
    std::atomic<int64_t> busyNs{0};
    std::thread busy([&] {
        const int64_t t0 = WorkPool::ThreadCpuNs();
        while (!stop.load(std::memory_order_relaxed)) {
        }
        busyNs = WorkPool::ThreadCpuNs() - t0;
    });
    ASSERT_TRUE(StartByHand(p));
    const int64_t scene0 = p.SceneCpuNs();
    // Frames at 30 a second while the thread spins.
    for (int f = 0; f < 400 && p.BudgetEvaluations() < 3; ++f) {
        p.DrawNextFrame(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const int64_t scene = p.SceneCpuNs() - scene0;
    stop = true;
    busy.join();
    p.Stop();
    EXPECT_GE(p.BudgetEvaluations(), 3);
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), 0.3f);
    EXPECT_EQ(p.EffectiveFPS(), 30);
    EXPECT_GT(scene, 0) << "the scene's own work is charged";
    EXPECT_LT(scene, busyNs.load() / 4) << "scene " << scene / 1e6 << " ms, busy thread " << busyNs.load() / 1e6
                                        << " ms";
}

// The work pool's slices count for the charge that handed them out, and only
// for it: a job run inside a charge scope is charged about its whole
// processor time, one run outside is not.
TEST_F(PluginShader, PoolSlicesAreChargedToTheSceneThatHandsThemOut)
{
    const auto spin = [] {
        // About 20 ms of work on each of four slices, whatever the number of
        // processors.
        WorkPool::RunSlices(4, [](int) {
            const int64_t t0 = WorkPool::ThreadCpuNs();
            volatile double x = 0;
            while (WorkPool::ThreadCpuNs() - t0 < 20000000) x = x + 1;
        });
    };
    WorkPool::TCpuCharge mine;
    {
        WorkPool::TChargeScope scope(mine);
        spin();
    }
    const int64_t charged = mine.Ns();
    EXPECT_GE(charged, int64_t(4 * 20000000 * 0.95)) << charged / 1e6 << " ms";
    EXPECT_LT(charged, int64_t(4 * 20000000 * 1.6)) << charged / 1e6 << " ms";
    spin();  // nobody's: the workers that ran slices for the scene do not keep charging it
    EXPECT_EQ(mine.Ns(), charged);
}

// A charge scope counts its own thread's processor time and its pool
// slices', not the process's: a scene that waits (on the server, on a
// driver) while another thread of the process spins is charged nearly
// nothing, on the calling thread and on the workers alike.
TEST_F(PluginShader, AChargeScopeCountsItsThreadsTimeNotTheProcesss)
{
    std::atomic<bool> stop{false};
    std::atomic<int64_t> busyNs{0};
    std::mutex m;
    std::condition_variable spun10ms;
    std::thread busy([&] {
        const int64_t t0 = WorkPool::ThreadCpuNs();
        int64_t told = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            busyNs = WorkPool::ThreadCpuNs() - t0;
            if (busyNs.load() - told >= 10000000) {
                told = busyNs.load();
                std::lock_guard<std::mutex> l(m);
                spun10ms.notify_all();
            }
        }
    });
    // The waits wake only when the spinning thread has spun 10 ms more: as
    // few wake-ups however slowly a loaded machine lets it spin.
    const auto idleUntilBusyFor = [&](int64_t Ns) {
        const int64_t until = busyNs.load() + Ns;
        std::unique_lock<std::mutex> l(m);
        spun10ms.wait_for(l, std::chrono::milliseconds(kEventLimitMs), [&] { return busyNs.load() >= until; });
    };
    struct TCase {
        const char* What;
        std::function<void()> Wait;
    } cases[] = {
        {"the calling thread waits", [&] { idleUntilBusyFor(100000000); }},
        {"four slices wait", [&] { WorkPool::RunSlices(4, [&](int) { idleUntilBusyFor(100000000); }); }},
    };
    for (const TCase& c : cases) {
        WorkPool::TCpuCharge charge;
        const int64_t busy0 = busyNs.load();
        {
            WorkPool::TChargeScope scope(charge);
            c.Wait();
        }
        const int64_t spun = busyNs.load() - busy0;
        EXPECT_GE(spun, 100000000) << c.What;
        // The waits' own wake-ups cost a little, far from what was spun.
        EXPECT_LT(charge.Ns(), spun / 3) << c.What << ": charged " << charge.Ns() / 1e6 << " ms while another thread spun "
                                         << spun / 1e6 << " ms";
    }
    stop = true;
    busy.join();
}

// On the OpenGL path a software renderer's own threads draw the frame while
// the scene's thread waits for the pixels: their time is the scene's.
TEST_F(PluginShader, ASoftwareRenderersThreadsAreChargedToTheScene)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "0");  // OpenGL whatever its renderer
    TPluginBaseShader::SetCpuClock(nullptr);
    TSmallMonitor small(Form.get(), &Panel, 640, 360);
    TestShaderPlugin p(small.Mon.get());
    // The whole picture at 30 fps, enough work for the renderer's threads.
    p.ParamValues()[1] = 1.0f;
    p.Automatic()[1] = false;
    ASSERT_TRUE(StartByHand(p));
    if (!p.Animator()->GpuAvailable()) {
        // No OpenGL here: the C++ path draws, charged on the pool.
        EXPECT_EQ(p.Animator()->RendererName(), QStringLiteral("the CPU"));
        EXPECT_EQ(p.Animator()->DriverCpuNs(), 0);
        p.Stop();
        return;
    }
    ASSERT_TRUE(GlesShader::IsSoftwareRenderer(p.Animator()->RendererName())) << p.Animator()->RendererName().toStdString();
    ASSERT_TRUE(p.BudgetActive());
    for (int f = 0; f < 3; ++f) p.DrawNextFrame(nullptr);
    timespec ts{};
    const auto processNs = [&] {
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    const int64_t scene0 = p.SceneCpuNs(), process0 = processNs(), own0 = WorkPool::ThreadCpuNs();
    for (int f = 0; f < 20; ++f) p.DrawNextFrame(nullptr);
    const int64_t scene = p.SceneCpuNs() - scene0, process = processNs() - process0, own = WorkPool::ThreadCpuNs() - own0;
    p.Stop();
    EXPECT_GT(process - own, own) << "the renderer's threads do most of the work";
    EXPECT_GE(scene, (process - own) * 7 / 10) << "scene " << scene / 1e6 << " ms, process " << process / 1e6
                                               << " ms, this thread " << own / 1e6 << " ms";
    EXPECT_LE(scene, process * 11 / 10);
}

// Whatever a frame costs, the automatic choice stops at half of each scene's
// own default scale and at 15 fps, and says so in the log once.
TEST_F(PluginShader, TheFloorIsHalfEachScenesDefaultScaleAt15Fps)
{
    struct TCase {
        TEffectType Type;
        const char* Name;
        float Floor;
    };
    const TCase cases[] = {
        {efShaderStarfield, "Starfield", 0.15f},     {efShaderPlasma, "Plasma", 0.5f},
        {efShaderFire, "Fire", 0.25f},               {efShaderAurora, "Aurora", 0.125f},
        {efShaderWaterRipples, "Water Ripples", 0.5f}, {efShaderMetaballs, "Metaballs", 0.5f},
        {efShaderWavescape, "Wavescape", 0.375f},    {efShaderTunnel, "Tunnel", 0.5f},
        {efShaderKaleidoscope, "Kaleidoscope", 0.5f}, {efShaderNeonFlower, "Neon Flower", 0.5f},
    };
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    RegisterEffectClasses();
    TSmallMonitor small(Form.get(), &Panel, 640, 360);
    const QSize vp = small.Mon->ViewPortRect().size();
    for (const TCase& c : cases) {
        AppData->RamLog->Clear();
        std::unique_ptr<TPluginBase> plug(PluginTypeToClass(c.Type)->Create(small.Mon.get()));
        auto* p = dynamic_cast<TPluginBaseShader*>(plug.get());
        ASSERT_NE(p, nullptr) << c.Name;
        EXPECT_EQ(p->Name(), QString::fromUtf8(c.Name));
        EXPECT_FLOAT_EQ(p->FloorRenderScale(), c.Floor) << c.Name;
        TSceneCost cost;
        cost.Plugin = p;
        cost.MsPerPixel = 1.0;  // far above any budget
        cost.Install();
        ASSERT_TRUE(p->Start()) << c.Name;
        p->FrameTimer->stop();
        DrawEvaluations(*p, 4);
        EXPECT_FLOAT_EQ(p->EffectiveRenderScale(), c.Floor) << c.Name;
        EXPECT_EQ(p->EffectiveFPS(), 15) << c.Name;
        EXPECT_EQ(p->Animator()->RenderW(), qRound(vp.width() * c.Floor)) << c.Name;
        const QString log = AppData->RamLog->GetAsText();
        const QString line = QStringLiteral("Shader %1 draws at its floor, %2% and 15 fps")
                                 .arg(QString::fromUtf8(c.Name))
                                 .arg(qRound(c.Floor * 100));
        EXPECT_EQ(Occurrences(log, line), 1) << c.Name << "\n" << log.toStdString();
        p->Stop();
        TPluginBaseShader::SetCpuClock([] { return int64_t(0); });
    }
}

// On a hardware renderer nothing is chosen for the user: automatic is the
// table's default, drawn as it is whatever it costs.
TEST_F(PluginShader, OnAHardwareRendererAutomaticIsTheDefault)
{
    struct TCase {
        const char* What;
        bool Software;
        bool Budget;
    };
    const TCase cases[] = {{"a GPU", false, false}, {"a software renderer", true, true}};
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TSmallMonitor small(Form.get(), &Panel);
    const QSize vp = small.Mon->ViewPortRect().size();
    for (const TCase& c : cases) {
        TPluginBaseShader::SetRendererProbe([&](const TVmAnimShaderBase&) { return c.Software; });
        TestShaderPlugin p(small.Mon.get());
        TSceneCost cost;
        cost.Plugin = &p;
        cost.Load(30.0, vp.width(), vp.height(), 0.3f);
        cost.Install();
        ASSERT_TRUE(p.Start()) << c.What;
        p.FrameTimer->stop();
        DrawEvaluations(p, 3);
        for (int f = 0; f < 200 && !c.Budget; ++f) p.DrawNextFrame(nullptr);
        EXPECT_EQ(p.BudgetActive(), c.Budget) << c.What;
        EXPECT_TRUE(p.ScaleIsAutomatic() && p.FpsIsAutomatic()) << c.What;
        EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), c.Budget ? 0.15f : 0.3f) << c.What;
        EXPECT_EQ(p.EffectiveFPS(), c.Budget ? 15 : 30) << c.What;
        EXPECT_EQ(p.Animator()->RenderW(), qRound(vp.width() * p.EffectiveRenderScale())) << c.What;
        EXPECT_EQ(p.FrameTimer->interval(), 1000 / p.EffectiveFPS()) << c.What;
        p.Stop();
        TPluginBaseShader::SetRendererProbe(nullptr);
        TPluginBaseShader::SetCpuClock([] { return int64_t(0); });
    }
}

// Chosen values keep their keys and values; automatic is a flag beside them,
// and a file without the flag (an older one) reads a value equal to the
// default as automatic. What is read is written back the same way.
TEST_F(PluginShader, AutomaticAndChosenValuesRoundTripThroughTheSection)
{
    struct TCase {
        const char* What;
        QList<QPair<const char*, double>> Stored;
        float Scale;
        bool AutoScale;
        int Fps;
        bool AutoFps;
    };
    const TCase cases[] = {
        {"no section: automatic", {}, 0.3f, true, 30, true},
        {"older file at the defaults: automatic", {{"Speed", 30}, {"Render Scale", 300}, {"Target FPS", 30000}}, 0.3f,
         true, 30, true},
        {"older file, chosen values", {{"Speed", 30}, {"Render Scale", 500}, {"Target FPS", 24000}}, 0.5f, false, 24,
         false},
        {"older file without the keys: automatic", {{"Speed", 30}}, 0.3f, true, 30, true},
        {"exactly the default, chosen",
         {{"Speed", 30}, {"Render Scale", 300}, {"Render Scale Automatic", 0}, {"Target FPS", 30000},
          {"Target FPS Automatic", 0}},
         0.3f, false, 30, false},
        // An older program stored the user's 50 % and left the flag.
        {"another value beside the flag: the user's",
         {{"Speed", 30}, {"Render Scale", 500}, {"Render Scale Automatic", 1}, {"Target FPS Automatic", 1}}, 0.5f,
         false, 30, true},
        {"no Speed key: everything reset", {{"Render Scale", 500}, {"Render Scale Automatic", 0}}, 0.3f, true, 30,
         true},
    };
    for (const TCase& c : cases) {
        for (int pass = 0; pass < 2; ++pass) {
            Mon[0]->ForgetSection();
            if (pass == 0) {
                TIniFileEx ini = Section();
                for (const auto& kv : c.Stored) ini.Write(Key(kv.first), kv.second);
            } else {
                // What the first pass read, written and read again.
                TestShaderPlugin first(Mon[0].get());
                first.ParamValues()[1] = c.Scale;
                first.Automatic()[1] = c.AutoScale;
                first.ParamValues()[2] = float(c.Fps);
                first.Automatic()[2] = c.AutoFps;
                TIniFileEx ini = Section();
                first.SaveParams(ini);
                const QString text = QString::fromUtf8(IniBytes());
                EXPECT_TRUE(text.contains(QStringLiteral("ShaderPlugin.Test Shader.Render Scale=%1")
                                              .arg(c.AutoScale ? 300 : qRound(c.Scale * 1000))))
                    << c.What << "\n" << text.toStdString();
                EXPECT_TRUE(text.contains(QStringLiteral("ShaderPlugin.Test Shader.Render Scale Automatic=%1")
                                              .arg(c.AutoScale ? 1 : 0)))
                    << c.What;
                EXPECT_TRUE(text.contains(QStringLiteral("ShaderPlugin.Test Shader.Target FPS Automatic=%1")
                                              .arg(c.AutoFps ? 1 : 0)))
                    << c.What;
            }
            TestShaderPlugin p(Mon[0].get());
            EXPECT_NEAR(p.RenderScale(), c.Scale, 1e-6) << c.What << " pass " << pass;
            EXPECT_EQ(p.ScaleIsAutomatic(), c.AutoScale) << c.What << " pass " << pass;
            EXPECT_EQ(p.TargetFPS(), c.Fps) << c.What << " pass " << pass;
            EXPECT_EQ(p.FpsIsAutomatic(), c.AutoFps) << c.What << " pass " << pass;
        }
    }
}

// The editor says "Automatic" with what is drawn now; a slider moved, even
// to exactly the default, is the user's choice; the box gives it back.
TEST_F(PluginShader, TheEditorShowsAutomaticWithTheValueDrawnNow)
{
    TCostedShader s(Form.get(), &Panel, 30.0);
    TestShaderPlugin& p = s.P;
    ASSERT_TRUE(StartByHand(p));
    DrawEvaluations(p, 3);
    ASSERT_FLOAT_EQ(p.EffectiveRenderScale(), 0.15f);
    p.ShowEditorModal();
    TfrmShaderEditor* dlg = p.Editor();
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(dlg->AutoBox(1), nullptr);
    ASSERT_NE(dlg->AutoBox(2), nullptr);
    EXPECT_EQ(dlg->AutoBox(0), nullptr);
    EXPECT_EQ(dlg->AutoBox(3), nullptr);
    EXPECT_TRUE(dlg->AutoBox(1)->isChecked());
    EXPECT_EQ(dlg->ValueLabel(1)->text(), QStringLiteral("Automatic (now 15%)"));
    EXPECT_EQ(dlg->ValueLabel(2)->text(), QStringLiteral("Automatic (now 15 fps)"));
    EXPECT_EQ(dlg->ValueLabel(0)->text(), QStringLiteral("0.03"));
    // Every row fits the dialog: no scroll bar covers the labels' right ends.
    const auto* rows = dlg->findChild<QScrollArea*>(QStringLiteral("ScrollBox"));
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->verticalScrollBar()->isVisible());
    EXPECT_GE(rows->viewport()->width(), dlg->ValueLabel(1)->geometry().right() + 1);
    if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        dlg->grab().save(QDir(dir).filePath(QStringLiteral("shader-editor-automatic.png")));
    }
    // Target FPS is live: the slider on 30, the default, is drawn at 30.
    dlg->TrackBar(2)->setValue(16);
    dlg->TrackBar(2)->setValue(15);
    EXPECT_FALSE(dlg->AutoBox(2)->isChecked());
    EXPECT_EQ(dlg->ValueLabel(2)->text(), QStringLiteral("30 fps"));
    EXPECT_FALSE(p.FpsIsAutomatic());
    EXPECT_EQ(p.EffectiveFPS(), 30);
    EXPECT_EQ(p.FrameTimer->interval(), 33);
    // Render Scale is applied by OK: 30 %, the default, chosen.
    dlg->TrackBar(1)->setValue(4);
    dlg->TrackBar(1)->setValue(5);
    EXPECT_EQ(dlg->ValueLabel(1)->text(), QStringLiteral("30%"));
    EXPECT_TRUE(p.ScaleIsAutomatic()) << "not before OK";
    dlg->AutoBox(2)->setChecked(true);
    EXPECT_TRUE(p.FpsIsAutomatic());
    EXPECT_TRUE(dlg->ValueLabel(2)->text().startsWith(QStringLiteral("Automatic (now "))) << dlg->ValueLabel(2)->text().toStdString();
    dlg->OkClick();
    EXPECT_FALSE(p.ScaleIsAutomatic());
    EXPECT_TRUE(p.FpsIsAutomatic());
    TIniFileEx section(s.Small.Mon->ID(), TAppDataCore::IniFile());
    EXPECT_EQ(section.Read(Key("Render Scale"), 0), 300);
    EXPECT_EQ(section.Read(Key("Render Scale Automatic"), -1), 0);
    EXPECT_EQ(section.Read(Key("Target FPS Automatic"), -1), 1);
    p.Stop();
    ASSERT_TRUE(StartByHand(p));
    DrawEvaluations(p, 3);
    EXPECT_FLOAT_EQ(p.EffectiveRenderScale(), 0.3f) << "the chosen default, whatever it costs";
    EXPECT_EQ(p.EffectiveFPS(), 15);
    p.Stop();
}

TEST_F(PluginShader, ResetMovesTheSlidersAndTheRunningEffectTogether)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TestShaderPlugin p(Mon[0].get());
    p.ParamValues()[2] = 55;
    p.Automatic()[2] = false;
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
    p.Automatic()[1] = false;  // the default, chosen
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
    // The probe's child usually answers in a tenth of a second, in tens of
    // seconds on a busy machine.
    constexpr int kProbeLimitMs = 600000;
    // The GPU's name comes from a context of our own, where one can be had.
    QString gpu;
    {
        EnvGuard env;
        env.Set("VELORA_SHADER_CPU", "0");
        GlesShader::TGlesShader probe;
        if (probe.Init()) gpu = probe.Renderer();
    }
    const QString onCpu = QStringLiteral("Shader Test Shader renders on the CPU");
    const QString onGpu = QStringLiteral("Shader Test Shader renders on the GPU: ") + gpu;
    // A software renderer is passed over for the C++ path, and named.
    const QString automatic =
        gpu.isEmpty() ? onCpu
        : GlesShader::IsSoftwareRenderer(gpu)
            ? onCpu + QStringLiteral(" (the OpenGL renderer ") + gpu + QStringLiteral(" draws on the processor too)")
            : onGpu;
    struct TCase {
        const char* What;
        const char* Env;  // VELORA_SHADER_CPU, nullptr: unset
        QString Want;
        bool Gl;          // frames drawn through OpenGL
    };
    const TCase cases[] = {
        {"forced to the CPU", "1", onCpu + QLatin1Char('\n'), false},
        {"as the system offers", nullptr, automatic, !gpu.isEmpty() && !GlesShader::IsSoftwareRenderer(gpu)},
        {"OpenGL asked for, a software renderer too", "0", gpu.isEmpty() ? onCpu : onGpu, !gpu.isEmpty()},
    };
    for (const TCase& c : cases) {
        EnvGuard env;
        if (c.Env) env.Set("VELORA_SHADER_CPU", c.Env);
        else env.Unset("VELORA_SHADER_CPU");
        AppData->RamLog->Clear();
        TestShaderPlugin p(Mon[0].get());
        ASSERT_TRUE(p.Start()) << c.What;
        // The renderer probe answers on its own time; the next frame takes
        // its answer.
        GlesShader::RRendererProbe probe;
        if (!c.Env) {
            probe = GlesShader::RendererProbeWait(kProbeLimitMs);
            ASSERT_NE(probe.Kind, GlesShader::RRendererProbe::Pending)
                << c.What << ": the renderer probe did not answer within " << kProbeLimitMs / 1000 << " s";
            RecordProperty("probe", GlesShader::ProbeEnding(probe).toStdString());
        }
        p.DrawNextFrame(nullptr);
        EXPECT_TRUE(p.Animator()->RendererKnown()) << c.What;
        EXPECT_EQ(p.Animator()->GpuAvailable(), c.Gl) << c.What;
        p.Stop();
        const QString log = AppData->RamLog->GetAsText() + QLatin1Char('\n');
        const QString seen = c.Env ? QString()
                                   : QStringLiteral("; the probe's child ") + GlesShader::ProbeEnding(probe) +
                                         QStringLiteral(", it wrote \"") + probe.Said + QLatin1Char('"');
        EXPECT_TRUE(log.contains(c.Want)) << c.What << ": " << log.toStdString() << seen.toStdString();
    }
}

TEST_F(PluginShader, ABrokenShaderDoesNotStartAndIsLogged)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "0");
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
    p.Automatic()[1] = false;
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
    // Some ticks of the timer, each after the plug-in's own handler.
    int ticks = 0;
    QObject::connect(p.FrameTimer, &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 3; }, kEventLimitMs));
    EXPECT_TRUE(p.FrameTimer->isActive());
    EXPECT_EQ(p.Status(), asRunning);
    EXPECT_EQ(p.FrameCount, 0u);
    EXPECT_EQ(p.Animator()->RenderW(), 0) << "not even rendered";
    p.Stop();
}
