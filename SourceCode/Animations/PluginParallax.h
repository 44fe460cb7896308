#pragma once
// The parallax wallpaper effect: plays a scene folder (ParallaxScene.h) on one
// monitor through the parallax engine, follows the pointer and redraws at its
// own frame rate into the monitor's viewport bitmap, shown on the desktop
// window with PresentFrame. Its settings (scene folder, Max Shift, smoothing,
// frame rate) live in the monitor's INI section; the settings dialog is
// FormParallaxEditor.h. Main thread only; the frame timer drives the frames.

#include "ParallaxEngine.h"
#include "PluginBase.h"

#include <QPointer>
#include <memory>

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
    // a missing folder; a scene that fails to load is logged ("Parallax:
    // LoadFromFolder failed for ..."), the engine cleared and False returned.
    bool Start() override;
    void Stop() override;
    void DrawNextFrame(QObject* Sender) override;

    TParallaxEngine& Engine() { return *FEngine; }
    // The open settings dialog, nil when none.
    TfrmParallaxEditor* Editor() const;
    // Engine values and frame interval from Parameters.
    void ApplyParameters();

    RParallaxSettings Parameters;

private:
    // The demo scene becomes the folder; False (logged) when it cannot be made.
    bool UseDemoScene();

    std::unique_ptr<TParallaxEngine> FEngine;
    QPointer<TfrmParallaxEditor> FEditor;
};
