#pragma once
// The scene folder of the parallax effect: "parallax.cfg" (section
// "Parallax" with "LayerCount" and "MaxShift", one section "Layer1",
// "Layer2"... per layer, back layer first) beside the PNG layers. The engine
// (ParallaxEngine.h) and the layer editor read it with their own defaults;
// the editor and the demo scene write it. Numbers are written with "." and
// read with "." or ",", so a scene moves between locales. Layer file names
// must stay inside the folder. Main thread or any one thread at a time.

#include "ParallaxEngine.h"
#include "Platform/Color.h"

#include <QString>
#include <vector>

class TCustomIniFile;

struct RSceneHeader {
    int LayerCount = 0;
    int MaxShift = 40;
};
RSceneHeader ReadSceneHeader(TCustomIniFile& Ini, int DefaultMaxShift);

// Defaults of keys a layer section lacks.
struct RSceneLayerDefaults {
    bool NumberedFile = true;  // "layer" + N + ".png", else empty
    int ClockFontSize = 96;
    int ClockX = 0, ClockY = 0;
    bool OscillationNotNegative = false;
    static RSceneLayerDefaults Engine() { return {}; }
    static RSceneLayerDefaults Editor() { return {false, 72, 200, 200, true}; }
};

struct RSceneLayerKeys {
    float MotionX = 0.5f, MotionY = 0.5f, TimeSpeedX = 0, TimeSpeedY = 0, Oscillation = 0;
    bool Clock = false;
    QString File;
    QString ClockFormat;
    QString ClockFont;
    int ClockFontSize = 96;
    TColor ClockColor = clWhite;
    int ClockX = 0, ClockY = 0, ClockWidth = 500, ClockHeight = 150;
};
// Section "Layer" + N, with the ranges applied.
RSceneLayerKeys ReadSceneLayerKeys(TCustomIniFile& Ini, int N, const RSceneLayerDefaults& D);

// Folder (with trailing "/") + Name, or empty when Name is empty, absolute
// or leads out of the folder.
QString SceneFilePath(const QString& Folder, const QString& Name);
// A float as "parallax.cfg" stores it: shortest form, "." always.
QString SceneFloatText(double Value);
// Folder with a trailing "/".
QString WithTrailingSlash(const QString& Folder);

// The layer editor's record of one layer (the clock box as position and size).
struct TLayerConfig {
    TParallaxLayerKind Kind = plkStatic;
    QString FileName;
    float MotionX = 0.5f, MotionY = 0.5f, TimeSpeedX = 0, TimeSpeedY = 0, Oscillation = 0;
    QString ClockFormat = QStringLiteral("hh:nn:ss");
    QString ClockFont = QStringLiteral("Segoe UI");
    int ClockFontSize = 72;
    TColor ClockColor = clWhite;
    int ClockX = 200, ClockY = 200, ClockWidth = 500, ClockHeight = 150;
};

// The editor's reading: without the file no layers and Max Shift 40;
// "MaxShift" clamped to 5..200; more than 256 layers raise.
void LoadSceneConfig(const QString& Folder, std::vector<TLayerConfig>& Layers, int& MaxShift);
// Writes "parallax.cfg" (folder created when missing; temporary file + rename).
// Raises when the file cannot be written.
void SaveSceneConfig(const QString& Folder, const std::vector<TLayerConfig>& Layers, int MaxShift);

// The platform's pseudo-random generator: seed := seed * 134775813 + 1, and
// Random(n) is the high 32 bits of seed * n after the step.
class TDemoRandom {
public:
    explicit TDemoRandom(uint32_t Seed) : FSeed(Seed) {}
    uint32_t Random(uint32_t N)
    {
        FSeed = FSeed * 134775813u + 1u;
        return uint32_t((uint64_t(FSeed) * N) >> 32);
    }

private:
    uint32_t FSeed;
};

// The demo scene: sky "layer1.png", a clock, hills "layer3.png" and the
// "parallax.cfg", for a viewport of at least 400 x 300. Nothing when the
// folder holds "parallax.cfg" already. Raises when a file cannot be written.
void GenerateDemoScene(const QString& Folder, int ViewportW, int ViewportH);
// Where the demo scene lives: "ParallaxSamples" in the application-data folder.
QString DemoSceneFolder();
// The two demo pictures (exposed for tests).
QImage DemoSkyPicture(int W, int H);
QImage DemoHillsPicture(int W, int H);
// A picture saved as PNG (temporary file + rename); raises on failure.
void SavePngFile(const QImage& Img, const QString& FileName);
