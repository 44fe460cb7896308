#pragma once
// The parallax wallpaper effect: plays a scene folder (ParallaxScene.h) on one
// monitor through the parallax engine, follows the pointer and redraws at its
// own frame rate into the monitor's viewport bitmap, shown on the desktop
// window with PresentFrame. Its settings (scene folder, Max Shift, smoothing,
// frame rate) live in the monitor's INI section; the settings dialog is
// FormParallaxEditor.h. Main thread only; the frame timer drives the frames.
// The scene's pictures are decoded on a loader thread of the plug-in, each
// kept only as large as it can show on the monitor; the loaded scene is
// handed back as a queued call (a newer Start or the plug-in's end makes an
// older load's result void and ends it early). Each frame is drawn by the
// plug-in's composer (ParallaxComposer.h) and comes back finished: the
// window thread only moves the pointer's smoothing on and shows the picture.

#include "ParallaxComposer.h"
#include "ParallaxEngine.h"
#include "PluginBase.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <thread>

class TIniFileEx;
class TfrmParallaxEditor;

struct RParallaxSettings {
    QString LayerFolder;
    int MaxShift = 40;      // pixels, 5..200
    int SmoothFactor = 12;  // hundredths, 1..50
    int TargetFPS = 30;     // 10..60

    void Reset() { *this = RParallaxSettings(); }
    // Reads the keys only when "ParallaxPlugin.LayerFolder" exists, else the
    // defaults; clamps to the ranges. Asserts a non-nil INI object.
    void Load(TIniFileEx* IniFile);
    void Save(TIniFileEx* IniFile) const;
    bool operator==(const RParallaxSettings&) const = default;
};

class TPlgParallax : public TPluginBaseAnim {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efParallax;
    static QString ClassName() { return QStringLiteral("Parallax"); }
    static bool ClassNeedsPlaylist() { return false; }

    explicit TPlgParallax(TVmMonitor* aMonitor);
    ~TPlgParallax() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return false; }
    // The settings dialog; returns at once (see FormParallaxEditor.h).
    void ShowEditorModal() override;
    // Without a folder set, the demo scene (DemoSceneFolder, made there when
    // missing) becomes the folder and is stored. False without a message for
    // a missing folder; a scene whose "parallax.cfg" is missing or names no
    // layer is logged ("Parallax: LoadFromFolder failed for ..."), the engine
    // cleared and False returned. Otherwise the scene loads on the loader
    // thread and the frames begin when it is there; a scene that fails there
    // is logged alike and the plug-in stops.
    bool Start() override;
    // True while a scene is being loaded.
    bool Loading() const { return FLoading; }
    void Stop() override;
    // Moves the smoothing one step and hands the next frame to the composer
    // (none while the last one is still in hand); the finished frame is
    // shown when it comes back.
    void DrawNextFrame(QObject* Sender) override;

    TParallaxEngine& Engine() { return *FEngine; }
    TParallaxComposer& Composer() { return *FComposer; }
    // Frames shown so far.
    uint64_t FramesShown() const { return FShown; }
    // The open settings dialog, nil when none.
    TfrmParallaxEditor* Editor() const;
    // Engine values and frame interval from Parameters.
    void ApplyParameters();

    RParallaxSettings Parameters;

private:
    // The demo scene becomes the folder; False (logged) when it cannot be made.
    bool UseDemoScene();
    void LoadFailed(const QString& Folder, const QString& Message);
    void JoinLoader();
    void ShowFrame(QImage Frame);

    std::unique_ptr<TParallaxEngine> FEngine;
    std::unique_ptr<TParallaxComposer> FComposer;
    // The picture the viewport showed before the last frame: the composer's
    // next canvas.
    QImage FSpare;
    uint64_t FShown = 0;
    QPointer<TfrmParallaxEditor> FEditor;
    std::thread FLoader;
    // Identifies the newest load; the loader's result counts only while it
    // is still the same. Shared with the queued call.
    std::shared_ptr<std::atomic<int>> FLoadGeneration = std::make_shared<std::atomic<int>>(0);
    bool FLoading = false;
};
