#pragma once
// "RainDrop": the monitor's picture under a sheet of water on which rain
// falls. Drops (from a timer, and optionally at the mouse pointer) raise
// bumps in the water (RainWater.h); each frame the damped wave spreads them
// and the picture is redrawn displaced by the water's slope, centred in the
// viewport, onto the desktop window. Only the parts where the water moves
// (or moved last frame) are redrawn and shown; the whole frame after a new
// picture, after anything else drew over it, and with the frame-rate
// label. The picture is an image
// file or a ".RainDrop" document, which brings its own settings and a mask
// of where drops may fall. A still picture arriving while the rain runs
// only changes the picture (ChangeBackground). The settings (RRaindropParams)
// live in the monitor's section; TfrmRainEditor edits them live. Main
// thread only.

#include "EffectRandom.h"
#include "PluginBase.h"
#include "QuillVcl/Graph/RainShelter.h"
#include "RainWater.h"
#include "VmPluginHost.h"

#include <QPointer>
#include <memory>
#include <vector>

class QTimer;
class TfrmRainEditor;

// Params brought into the ranges the dialog offers (a document or a
// hand-edited INI file may hold anything).
void ClampRainParams(RRaindropParams& Params);
// The mask scaled to NewW x NewH: a cell is set when any cell it covers was.
TPixelMap ScalePixelMap(const TPixelMap& Map, int NewW, int NewH);

class TPlgRainDrop : public TPluginBaseAnim, public IChangesBackground {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efRainDrop;
    static QString ClassName() { return QStringLiteral("RainDrop"); }
    static bool ClassNeedsPlaylist() { return false; }

    explicit TPlgRainDrop(TVmMonitor* aMonitor);
    ~TPlgRainDrop() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    // The live dialog; on closing, the timers take the new intervals and
    // the settings are saved into the monitor's section (creating it).
    void ShowEditorModal() override;
    // The item the monitor gave (Wallpaper), else the playlist's first
    // usable picture; none usable blanks the monitor and gives False.
    bool Start() override;
    void Stop() override;
    void DrawNextFrame(QObject* Sender) override;
    void ChangeBackground(const QString& FileName) override;

    // A picture or document; False (logged) when it gives no usable
    // picture of at least 3 x 3 pixels.
    bool LoadImage(const QString& FileName);
    void RainTick();
    void MouseTick();

    RRaindropParams Parameters;
    TRainWater Water;
    TEffectRandom Rng;
    QTimer* DropTimer = nullptr;       // owned
    QTimer* MouseDropTimer = nullptr;  // owned
    std::unique_ptr<TBitmap> SrcImage;
    std::unique_ptr<TBitmap> OutputImg;
    TPixelMap PixelMap;  // empty: drops anywhere
    QString CurrentFilePath;
    int ScreenWidth = 0, ScreenHeight = 0;
    int DrawPosX = -77, DrawPosY = -77;
    TfrmRainEditor* Editor() const;

private:
    void EditorClosed();
    void ApplyIntervals();
    void SaveParameters();

    std::vector<int> FMaskCells;  // indices of the mask's set cells
    QPointer<TfrmRainEditor> FEditor;
    // The parts the last frame changed; the window's mark after it; the next
    // frame is drawn whole; the last one carried the frame-rate label.
    std::vector<QRect> FChanged;
    uint64_t FDrawMark = 0;
    bool FWholeFrame = true;
    bool FFpsShown = false;
};
