/*
 * The parallax plug-in keeps its settings under "ParallaxPlugin.*" keys in the monitor's section.
 * Start loads the scene folder into the engine, or first generates a demo scene when no folder is
 * set. Each frame-timer tick passes the pointer position to the engine, renders into the viewport
 * bitmap and presents it.
 */
#include "PluginParallax.h"

#include "FormParallaxEditor.h"
#include "ParallaxScene.h"
#include "Platform/Errors.h"
#include "Platform/Pointer.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

void RParallaxSettings::Load(TIniFileEx* IniFile)
{
    Assert(IniFile != nullptr, QStringLiteral("RParallaxSettings.Load: IniFile cannot be nil"));
    // The folder key acts as the marker: without it, all four values fall back to the defaults
    // even if the other keys exist.
    if (!IniFile->ValueExists(QStringLiteral("ParallaxPlugin.LayerFolder"))) {
        Reset();
        return;
    }
    LayerFolder = IniFile->Read(QStringLiteral("ParallaxPlugin.LayerFolder"), QString());
    // Stored values are clamped rather than rejected. For example, a stored 500 becomes 200 and a
    // stored 0 becomes 5.
    MaxShift = std::clamp(IniFile->Read(QStringLiteral("ParallaxPlugin.MaxShift"), 40), 5, 200);
    SmoothFactor = std::clamp(IniFile->Read(QStringLiteral("ParallaxPlugin.SmoothFactor"), 12), 1, 50);
    TargetFPS = std::clamp(IniFile->Read(QStringLiteral("ParallaxPlugin.TargetFPS"), 30), 10, 60);
}

void RParallaxSettings::Save(TIniFileEx* IniFile) const
{
    Assert(IniFile != nullptr, QStringLiteral("RParallaxSettings.Save: IniFile cannot be nil"));
    IniFile->Write(QStringLiteral("ParallaxPlugin.LayerFolder"), LayerFolder);
    IniFile->Write(QStringLiteral("ParallaxPlugin.MaxShift"), MaxShift);
    IniFile->Write(QStringLiteral("ParallaxPlugin.SmoothFactor"), SmoothFactor);
    IniFile->Write(QStringLiteral("ParallaxPlugin.TargetFPS"), TargetFPS);
}

TPlgParallax::TPlgParallax(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType), FEngine(std::make_unique<TParallaxEngine>())
{
    // A monitor that is not known gets the defaults without any INI being opened.
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    else
        Parameters.Reset();
    ApplyParameters();
}

TPlgParallax::~TPlgParallax()
{
    if (FEditor)
        FEditor->close();
    if (FrameTimer)
        Stop();
}

void TPlgParallax::ApplyParameters()
{
    FEngine->MaxShift = Parameters.MaxShift;
    // The setting is kept in hundredths, so the default 12 reaches the engine as 0.12.
    FEngine->SmoothFactor = float(Parameters.SmoothFactor) / 100.0f;
    // The timer may not exist yet during construction. Once it does, the interval is 1000 div fps,
    // for example 33 ms at 30.
    if (FrameTimer)
        FrameTimer->setInterval(1000 / std::max(Parameters.TargetFPS, 1));
}

void TPlgParallax::ShowEditorModal()
{
    if (FEditor) {
        FEditor->raise();
        FEditor->activateWindow();
        return;
    }
    FEditor = TfrmParallaxEditor::ShowEditorModal(this);
}

bool TPlgParallax::Start()
{
    Assert(ViewportBMP() != nullptr, QStringLiteral("No destination image!"));
    Stop();
    // With no folder set, the demo scene is made and becomes Parameters.LayerFolder. Start fails
    // only when that cannot be done.
    if (Parameters.LayerFolder.isEmpty() && !UseDemoScene())
        return false;
    // The folder is read after the demo step, so a freshly generated demo folder is the one that
    // gets loaded.
    const QString folder = Parameters.LayerFolder;
    // A path that is missing or is not a directory fails Start without any log entry.
    if (!QFileInfo(folder).isDir())
        return false;
    try {
        FEngine->LoadFromFolder(folder);
    } catch (const Exception& e) {
        if (AppData)
            AppData->LogError(QStringLiteral("Parallax: LoadFromFolder failed for \"") + folder
                              + QStringLiteral("\": ") + e.Message());
        // Clearing leaves the engine without a partly loaded scene after a failed load.
        FEngine->Clear();
        return false;
    }
    // The engine learns the viewport size only after loading. The interval is then set before the
    // base Start runs the timer.
    FEngine->SetViewportSize(ViewPortRect().width(), ViewPortRect().height());
    ApplyParameters();
    return TPluginBaseAnim::Start();
}

bool TPlgParallax::UseDemoScene()
{
    const QString folder = DemoSceneFolder();
    try {
        QDir().mkpath(folder);
        // The demo scene is generated at the current viewport's size.
        GenerateDemoScene(folder, ViewPortRect().width(), ViewPortRect().height());
    } catch (const Exception& e) {
        if (AppData)
            AppData->LogError(QStringLiteral("Parallax: cannot make the demo scene in \"") + folder
                              + QStringLiteral("\": ") + e.Message());
        return false;
    }
    Parameters.LayerFolder = folder;
    // The folder is stored only for a known monitor, so a later load of that section finds it
    // already set.
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Save(state->OpenIni().get());
    return true;
}

void TPlgParallax::Stop()
{
    TPluginBaseAnim::Stop();
}

void TPlgParallax::DrawNextFrame(QObject*)
{
    TBitmap* bmp = ViewportBMP();
    // Nothing is drawn until a scene has loaded.
    if (!FEngine || !FEngine->IsLoaded() || !bmp)
        return;
    UpdateFps();
    QPoint at;
    // When the pointer cannot be read, the engine keeps its previous pointer position.
    if (Pointer().CursorPos(at))
        FEngine->UpdateMouse(at.x(), at.y(), ViewPortRect().left(), ViewPortRect().top());
    FEngine->Render(*bmp);
    if (ShowFPS)
        DrawFps(bmp->Canvas());
    PresentFrame();
}

TfrmParallaxEditor* TPlgParallax::Editor() const
{
    return FEditor;
}
