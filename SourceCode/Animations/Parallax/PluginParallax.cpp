/*
 * Runs the parallax effect for one monitor, with settings loaded from and saved to the monitor's
 * INI keys and clamped to their ranges on loading. Start checks the scene's "parallax.cfg" at
 * once, then loads the pictures into a fresh engine on the loader thread. The loaded scene comes
 * back as a queued call that moves it into FEngine, but only while FLoadGeneration still holds
 * that load's number. On each timer tick DrawNextFrame advances the pointer smoothing and hands a
 * frame to the composer. The composer's finished frame reaches ShowFrame, which swaps it into the
 * viewport bitmap and keeps the replaced picture in FSpare as the next canvas.
 */
#include "PluginParallax.h"

#include "FormParallaxEditor.h"
#include "ParallaxScene.h"
#include "Platform/Errors.h"
#include "Platform/Pointer.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"

#include "Items/AnimSource.h"
#include "Platform/MainThread.h"
#include "QuillCore/IniEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

void RParallaxSettings::Load(TIniFileEx* IniFile)
{
    Assert(IniFile != nullptr, QStringLiteral("RParallaxSettings.Load: IniFile cannot be nil"));
    // Without the folder key no other key is read, so a section holding only the numbers still
    // yields all defaults.
    if (!IniFile->ValueExists(QStringLiteral("ParallaxPlugin.LayerFolder"))) {
        Reset();
        return;
    }
    LayerFolder = IniFile->Read(QStringLiteral("ParallaxPlugin.LayerFolder"), QString());
    // Out-of-range values are pulled to the nearest bound, e.g. a stored MaxShift of 500 becomes
    // 200.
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
    // The composer calls back with each finished frame; ShowFrame puts it on the viewport.
    FComposer = std::make_unique<TParallaxComposer>([this](QImage Frame) { ShowFrame(std::move(Frame)); });
    // An unknown monitor has no INI section to read, so the defaults are used.
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    else
        Parameters.Reset();
    ApplyParameters();
}

TPlgParallax::~TPlgParallax()
{
    // Bumping the generation first makes a running loader's Cancelled test true, so it ends early
    // and the join below does not wait for a whole load.
    ++*FLoadGeneration;
    JoinLoader();
    // The composer's callback calls ShowFrame on this object, so the composer is destroyed while
    // the object is still whole.
    FComposer.reset();
    if (FEditor)
        FEditor->close();
    if (FrameTimer)
        Stop();
}

void TPlgParallax::JoinLoader()
{
    if (FLoader.joinable())
        FLoader.join();
}

void TPlgParallax::LoadFailed(const QString& Folder, const QString& Message)
{
    if (AppData)
        AppData->LogError(QStringLiteral("Parallax: LoadFromFolder failed for \"") + Folder + QStringLiteral("\": ") +
                          Message);
    FEngine->Clear();
}

void TPlgParallax::ApplyParameters()
{
    FEngine->MaxShift = Parameters.MaxShift;
    // The setting is in hundredths, e.g. 12 gives the engine a factor of 0.12.
    FEngine->SmoothFactor = float(Parameters.SmoothFactor) / 100.0f;
    // At 30 frames per second the interval is 1000 / 30 = 33 ms; std::max keeps a zero rate from
    // dividing by zero.
    if (FrameTimer)
        FrameTimer->setInterval(1000 / std::max(Parameters.TargetFPS, 1));
}

void TPlgParallax::ShowEditorModal()
{
    // Only one dialog per plug-in: a second call brings the open one to the front.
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
    // Stopping first ends the frames of any earlier scene before the engine is cleared below.
    Stop();
    // An empty folder setting falls back to the demo scene, which UseDemoScene stores in
    // Parameters.LayerFolder.
    if (Parameters.LayerFolder.isEmpty() && !UseDemoScene())
        return false;
    const QString folder = Parameters.LayerFolder;
    if (!QFileInfo(folder).isDir())
        return false;
    // The scene's text is read now (small); its pictures on the loader.
    try {
        const QString cfg = QDir(folder).filePath(QLatin1String(TParallaxEngine::ConfigName));
        if (!QFileInfo(cfg).isFile())
            throw Exception(QStringLiteral("Parallax config not found: %1").arg(cfg));
        TMemIniFile ini(cfg);
        // The engine's current MaxShift only serves as the default for the header read here; the
        // count alone decides.
        if (ReadSceneHeader(ini, FEngine->MaxShift).LayerCount < 1)
            throw Exception(QStringLiteral("Parallax config: LayerCount must be >= 1"));
    } catch (const Exception& e) {
        LoadFailed(folder, e.Message());
        return false;
    }
    FEngine->Clear();
    FComposer->Forget();
    FEngine->SetViewportSize(ViewPortRect().width(), ViewPortRect().height());
    ApplyParameters();
    // The new number voids any older load; joining after it lets the old loader stop at its next
    // Cancelled check.
    const int generation = ++*FLoadGeneration;
    JoinLoader();
    FLoading = true;
    const int64_t budget = AnimRamBudgetBytes();
    // The pictures are kept as large as they can show with these values.
    const TParallaxEngine::TDrawnArea area{FEngine->ViewportW(), FEngine->ViewportH(), Parameters.MaxShift};
    // The thread gets a guarded pointer and its own share of the counter, so both stay usable if
    // the plug-in is destroyed first.
    QPointer<TPlgParallax> self(this);
    std::shared_ptr<std::atomic<int>> current = FLoadGeneration;
    FLoader = std::thread([self, current, generation, folder, budget, area] {
        auto engine = std::make_shared<TParallaxEngine>();
        engine->MemoryBudget = budget;
        engine->DrawnArea = area;
        engine->Cancelled = [current, generation] { return current->load() != generation; };
        QString error;
        try {
            engine->LoadFromFolder(folder);
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // A load that was voided while running queues nothing.
        if (current->load() != generation)
            return;
        QueueOnMainThread([self, current, generation, folder, engine, error] {
            // The main thread checks again, because a newer Start or the plug-in's end may have
            // come while the call waited in the queue.
            if (!self || current->load() != generation)
                return;
            self->FLoading = false;
            if (!error.isEmpty()) {
                self->LoadFailed(folder, error);
                self->Stop();
                return;
            }
            // SmoothFactor is not part of the loaded scene, so ApplyParameters sets it, with the
            // frame interval, again after the move.
            self->FEngine->TakeScene(*engine);
            self->ApplyParameters();
        });
    });
    // The frames start at once; DrawNextFrame draws nothing until the engine holds the loaded
    // scene.
    return TPluginBaseAnim::Start();
}

bool TPlgParallax::UseDemoScene()
{
    const QString folder = DemoSceneFolder();
    try {
        QDir().mkpath(folder);
        // GenerateDemoScene leaves a folder that already has "parallax.cfg" untouched, so only the
        // first run writes the pictures.
        GenerateDemoScene(folder, ViewPortRect().width(), ViewPortRect().height());
    } catch (const Exception& e) {
        if (AppData)
            AppData->LogError(QStringLiteral("Parallax: cannot make the demo scene in \"") + folder
                              + QStringLiteral("\": ") + e.Message());
        return false;
    }
    Parameters.LayerFolder = folder;
    // The chosen folder is saved only for a known monitor, so the demo scene is used again on the
    // next start.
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
    if (!FEngine || !FEngine->IsLoaded() || !ViewportBMP())
        return;
    QPoint at;
    // The smoothing moves on every tick, even while the composer is still busy, so it keeps pace
    // with the timer.
    if (Pointer().CursorPosNoWait(at))
        FEngine->UpdateMouse(at.x(), at.y(), ViewPortRect().left(), ViewPortRect().top());
    if (FComposer->Busy())
        return;
    // The spare picture goes to the composer as its canvas, and FSpare is left empty until
    // ShowFrame fills it again.
    FComposer->Submit(FEngine->NextFrame(), std::exchange(FSpare, QImage()));
}

void TPlgParallax::ShowFrame(QImage Frame)
{
    TBitmap* bmp = ViewportBMP();
    if (!bmp)
        return;
    UpdateFps();
    // With equal formats the buffers are swapped without a copy, and the viewport's old picture
    // becomes the next canvas; otherwise Assign copies the frame and FSpare stays empty.
    if (bmp->PixelFormat() == PixelFormatOf(Frame.format())) {
        std::swap(bmp->Image(), Frame);
        FSpare = std::move(Frame);
    } else {
        bmp->Assign(Frame);
    }
    ++FShown;
    if (ShowFPS)
        DrawFps(bmp->Canvas());
    PresentFrame();
}

TfrmParallaxEditor* TPlgParallax::Editor() const
{
    return FEditor;
}
