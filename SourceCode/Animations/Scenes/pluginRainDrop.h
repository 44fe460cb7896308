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
// only changes the picture (ChangeBackground). Pictures are decoded and
// fitted on a loader thread (a decode may wait for the decode budget);
// the result comes back as a queued call, void once a newer load, a stop
// or the plug-in's end came first. The settings (RRaindropParams) live in
// the monitor's section; TfrmRainEditor edits them live. Main thread only.

#include "EffectRandom.h"
#include "PluginBase.h"
#include "QuillVcl/Graph/RainShelter.h"
#include "RainWater.h"
#include "VmPluginHost.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

class QTimer;
class TfrmRainEditor;

// Params brought into the ranges the dialog offers (a document or a
// hand-edited INI file may hold anything).
void ClampRainParams(RRaindropParams& Params);
// The mask scaled to NewW x NewH: a cell is set when any cell it covers was.
TPixelMap ScalePixelMap(const TPixelMap& Map, int NewW, int NewH);

// A picture or document ready to rain on: fitted into the screen (shrunk,
// then cropped to the centre), 32-bit, its mask (empty: drops anywhere)
// matching it, a document's own settings. Nil Pic: unusable, Error says why
// (empty when the loader logged it already). Any thread.
struct TRainPicture {
    std::unique_ptr<TBitmap> Pic;
    TPixelMap Mask;
    RRaindropParams Params;
    bool Document = false;
    bool Unsupported = false;  // neither a picture nor a document
    QString Error;
};
TRainPicture PrepareRainPicture(const QString& FileName, int ScreenW, int ScreenH);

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
    // picture; none blanks the monitor and gives False. The picture loads
    // on the loader thread and the rain begins when it is there; one that
    // gives no usable picture of at least 3 x 3 pixels blanks the monitor,
    // is logged and stops the plug-in.
    bool Start() override;
    // Also makes a load in flight void.
    void Stop() override;
    void DrawNextFrame(QObject* Sender) override;
    // The rain goes on over the old picture until the new one is there; a
    // file that gives none leaves the last frame and stops.
    void ChangeBackground(const QString& FileName) override;
    // True while a picture is being loaded.
    bool Loading() const { return FLoading; }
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
    // Loads FileName on the loader thread; Starting: for Start, else for
    // ChangeBackground.
    void BeginLoad(const QString& FileName, bool Starting);
    void LoadDone(const QString& FileName, bool Starting, TRainPicture Picture);
    // The picture becomes the one rained on.
    void TakePicture(TRainPicture& Picture, const QString& FileName);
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
    // Identifies the newest load; shared with the loader's queued call.
    std::shared_ptr<std::atomic<int>> FLoadGeneration = std::make_shared<std::atomic<int>>(0);
    bool FLoading = false;
};
