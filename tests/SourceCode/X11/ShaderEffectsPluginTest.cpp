// The ten shader effects as plug-ins over the real monitor model, the test
// INI file and the desktop window of the test X server: made from the
// registry by effect type, started, drawn and stopped; Starfield's reduced
// render shown whole (read back by a second client); the values' keys in the
// monitor's section; the pointer handed to the animator relative to the
// viewport.
#include "Animations/EffectClasses.h"
#include "Animations/Shaders/PluginShaderPlasma.h"
#include "Animations/Shaders/PluginShaderStarfield.h"
#include "Animations/Shaders/PluginShaderTunnel.h"
#include "Animations/Shaders/PluginShaderWaterRipples.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Pointer.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct TFixedPointer : IPointerService {
    QPoint At;
    bool CursorPos(QPoint& Pos) override
    {
        Pos = At;
        return true;
    }
};

QByteArray IniBytes()
{
    QFile f(TAppDataCore::IniFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool HasLine(const QByteArray& Text, const QByteArray& Line)
{
    return Text.contains(Line + '\n') || Text.contains(Line + "\r\n");
}

class ShaderEffects : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        RegisterEffectClasses();
        for (auto& m : Mon) m->ForgetSection();
        // As on a GPU: automatic is the table's default, drawn as it is (the
        // budget of a software renderer has tests of its own).
        TPluginBaseShader::SetRendererProbe([](const TVmAnimShaderBase&) { return false; });
    }
    void TearDown() override
    {
        TPluginBaseShader::SetRendererProbe(nullptr);
        for (auto& m : Mon) m->ForgetSection();
    }
    TIniFileEx Section(int I) { return TIniFileEx(Mon[I]->ID(), TAppDataCore::IniFile()); }

    std::unique_ptr<TPluginBaseShader> Create(TEffectType Type, int Monitor = 0)
    {
        TPluginBase* p = PluginTypeToClass(Type)->Create(Mon[Monitor].get());
        auto* shader = dynamic_cast<TPluginBaseShader*>(p);
        if (!shader) delete p;
        return std::unique_ptr<TPluginBaseShader>(shader);
    }
};

}  // namespace

TEST_F(ShaderEffects, EveryEffectStartsFromTheRegistryDrawsAndStops)
{
    struct TCase { TEffectType Type; const char* Name; float Scale; };
    const TCase cases[] = {
        {efShaderStarfield, "Starfield", 0.3f},   {efShaderPlasma, "Plasma", 1.0f},
        {efShaderFire, "Fire", 0.5f},             {efShaderAurora, "Aurora", 0.25f},
        {efShaderWaterRipples, "Water Ripples", 1.0f}, {efShaderMetaballs, "Metaballs", 1.0f},
        {efShaderWavescape, "Wavescape", 0.75f},  {efShaderTunnel, "Tunnel", 1.0f},
        {efShaderKaleidoscope, "Kaleidoscope", 1.0f}, {efShaderNeonFlower, "Neon Flower", 1.0f},
    };
    XClient x;
    for (const TCase& c : cases) {
        TPluginClass cls = PluginTypeToClass(c.Type);
        EXPECT_EQ(cls->Name, QString::fromUtf8(c.Name));
        EXPECT_FALSE(cls->NeedsPlaylist) << c.Name;
        std::unique_ptr<TPluginBaseShader> p = Create(c.Type);
        ASSERT_NE(p, nullptr) << c.Name;
        EXPECT_EQ(p->Name(), QString::fromUtf8(c.Name));
        EXPECT_EQ(p->EffectType(), c.Type) << c.Name;
        EXPECT_FLOAT_EQ(p->RenderScale(), c.Scale) << c.Name;
        Form->Window()->Fill(0xFF123456);
        Form->Window()->UpdateAll();
        ASSERT_TRUE(p->Start()) << c.Name;
        EXPECT_EQ(p->Status(), asRunning) << c.Name;
        EXPECT_TRUE(p->FrameTimer->isActive()) << c.Name;
        p->DrawNextFrame(nullptr);
        EXPECT_EQ(p->FrameCount, 2u) << c.Name;
        EXPECT_EQ(p->Animator()->RenderW(), qRound(1920 * c.Scale)) << c.Name;
        // The window shows the effect, not the fill, and not one flat colour.
        const QImage shown = x.Grab(Form->Handle(), QRect(0, 0, 1920, 1080));
        ASSERT_EQ(shown.size(), QSize(1920, 1080)) << c.Name;
        if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty())
            shown.save(QDir(dir).filePath(QStringLiteral("shader-%1.png").arg(QString::fromUtf8(c.Name))));
        int fill = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < 1080; y += 27)
            for (int x0 = 0; x0 < 1920; x0 += 32) {
                const QRgb s = shown.pixel(x0, y) & 0xFFFFFF;
                fill += s == 0x123456;
                colours.insert(s);
            }
        EXPECT_EQ(fill, 0) << c.Name;
        EXPECT_GT(colours.size(), 10) << c.Name;
        p->Stop();
        EXPECT_EQ(p->Status(), asStopped) << c.Name;
        EXPECT_FALSE(p->FrameTimer->isActive()) << c.Name;
    }
}

TEST_F(ShaderEffects, StarfieldAtDefaultsRendersAThirdSizeAndCoversTheMonitor)
{
    std::unique_ptr<TPluginBaseShader> p = Create(efShaderStarfield);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Mon[0]->ViewPortRect(), QRect(0, 0, 1920, 1080));
    // The clock stands still, so the frame on the window is the last render.
    p->Animator()->SetClock([] { return uint64_t(123456); });
    Form->Window()->Fill(0xFF123456);
    Form->Window()->UpdateAll();
    ASSERT_TRUE(p->Start());
    p->Stop();
    EXPECT_EQ(p->Animator()->RenderW(), 576);
    EXPECT_EQ(p->Animator()->RenderH(), 324);
    ASSERT_EQ(p->FrameBMP().Width(), 1920);
    ASSERT_EQ(p->FrameBMP().Height(), 1080);
    XClient x;
    const QImage shown = x.Grab(Form->Handle(), QRect(0, 0, 1920, 1080));
    ASSERT_EQ(shown.size(), QSize(1920, 1080));
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) shown.save(QDir(dir).filePath(QStringLiteral("starfield-1920x1080.png")));
    int differ = 0;
    const QImage& frame = p->FrameBMP().Image();
    for (int y = 0; y < 1080; y += 3)
        for (int x0 = 0; x0 < 1920; x0 += 3) differ += (shown.pixel(x0, y) & 0xFFFFFF) != (frame.pixel(x0, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "the window shows the enlarged 576 x 324 render";
}

TEST_F(ShaderEffects, ValuesRoundTripUnderTheNamesWithTheirBlanks)
{
    struct TCase {
        TEffectType Type;
        const char* Key;
        QByteArray Saved;  // the line written from the defaults
        int Stored;        // a value then stored by hand
        int Index;
        float Read;        // what the next plug-in reads from it
    };
    const TCase cases[] = {
        {efShaderWaterRipples, "ShaderPlugin.Water Ripples.Wave Freq", "ShaderPlugin.Water Ripples.Wave Freq=15000",
         22000, 3, 22.0f},
        {efShaderStarfield, "ShaderPlugin.Starfield.Render Scale", "ShaderPlugin.Starfield.Render Scale=300", 450, 1,
         0.45f},
        {efShaderNeonFlower, "ShaderPlugin.Neon Flower.Glow Width", "ShaderPlugin.Neon Flower.Glow Width=15", 50, 4,
         0.05f},
        // A stored Complexity of 0 is clamped to the table's 3.
        {efShaderPlasma, "ShaderPlugin.Plasma.Complexity", "ShaderPlugin.Plasma.Complexity=7000", 0, 3, 3.0f},
        // Segments is an integer parameter: stored as thousandths all the same.
        {efShaderKaleidoscope, "ShaderPlugin.Kaleidoscope.Segments", "ShaderPlugin.Kaleidoscope.Segments=8000", 3000,
         3, 3.0f},
    };
    for (const TCase& c : cases) {
        Mon[0]->ForgetSection();
        {
            std::unique_ptr<TPluginBaseShader> p = Create(c.Type);
            TIniFileEx ini = Section(0);
            p->SaveParams(ini);
        }
        EXPECT_TRUE(HasLine(IniBytes(), c.Saved)) << c.Key << "\n" << IniBytes().constData();
        Section(0).Write(QString::fromUtf8(c.Key), c.Stored);
        std::unique_ptr<TPluginBaseShader> p = Create(c.Type);
        EXPECT_NEAR(p->ParamValues()[size_t(c.Index)], c.Read, 1e-6) << c.Key;
    }
}

TEST_F(ShaderEffects, PointerReachesTheAnimatorRelativeToTheViewportAtRenderScale)
{
    TFixedPointer ptr;
    ServiceSwap usePtr(Pointer, SetPointerService, &ptr);
    struct TCase {
        TEffectType Type;
        QPoint At;       // desktop pixels
        float Scale;     // render scale
        float MouseX, MouseY;
    };
    // The second monitor's viewport begins at x 1920.
    const TCase cases[] = {
        {efShaderTunnel, QPoint(1920 + 300, 200), 1.0f, 300, 200},
        {efShaderStarfield, QPoint(1920 + 300, 200), 0.3f, 300, 200},
        // Outside the viewport: still handed on.
        {efShaderWaterRipples, QPoint(100, 1300), 0.5f, -1820, 1300},
    };
    for (const TCase& c : cases) {
        ptr.At = c.At;
        std::unique_ptr<TPluginBaseShader> p = Create(c.Type, 1);
        p->ParamValues()[1] = c.Scale;
        p->Automatic()[1] = false;
        ASSERT_TRUE(p->Start());
        p->Stop();
        const float* mouse = p->Animator()->Mouse;
        EXPECT_FLOAT_EQ(mouse[0], c.MouseX * c.Scale) << c.At.x();
        EXPECT_FLOAT_EQ(mouse[1], c.MouseY * c.Scale) << c.At.y();
    }
    // An effect that ignores the pointer leaves iMouse at 0.
    ptr.At = QPoint(2500, 500);
    std::unique_ptr<TPluginBaseShader> plasma = Create(efShaderPlasma, 1);
    ASSERT_TRUE(plasma->Start());
    plasma->Stop();
    EXPECT_FLOAT_EQ(plasma->Animator()->Mouse[0], 0.0f);
}
