#pragma once
// "The Matrix": columns of glyphs falling down a monitor. Each step a
// column moves one 20-pixel cell down, draws a new bright head from
// "MatrixLight.png" and turns the previous head into dark trail from
// "MatrixDark.png"; below the viewport it restarts at the top in a random
// slot. Nothing is erased: the glyphs go straight into the desktop window's
// kept picture (TDrawingForm::Canvas), clipped to the monitor's viewport,
// and the viewport is shown after every step. The monitor's viewport bitmap
// (and so the tile's preview) is not written. Main thread only; the sheets
// are decoded on a worker of their own and the columns made when both
// arrive (a result that comes after a Stop or a later Start is dropped).

#include "EffectRandom.h"
#include "PluginBase.h"

#include <QPointer>
#include <QRect>
#include <atomic>
#include <memory>
#include <vector>

class TfrmMatrix;

// One glyph sheet: glyphs of MapWidth x MapHeight stacked from the top.
class TGraphicManager {
public:
    std::unique_ptr<TBitmap> Bitmap;
    int MapWidth = 0;
    int MapHeight = 20;
    // Where the glyphs go and the rectangle they are clipped to.
    QImage* Target = nullptr;
    QRect Clip;

    // Glyph Index to (X, Y) of the target, a plain copy clipped to Clip.
    void BltDefaultIndex(int Index, int X, int Y) const;
};

class TMatrixColumn {
public:
    int FLastSentIndex = 0;
    int CurPosY = 0;
    int MaxY = 0;
    int NumLetters = 0;
    int ColumnX = 0;
    bool IsBlank = false;
    int NumXSlots = 0;
    int ViewLeft = 0, ViewTop = 0;
    int MapWidth = 20, MapHeight = 20;
    const TGraphicManager* gmIntense = nullptr;
    const TGraphicManager* gmNormal = nullptr;
    TEffectRandom* Rng = nullptr;

    // One step: move, draw the head and the trail under it, restart below
    // the viewport.
    void RenderNext();
};

class TPlgMatrix : public TPluginBaseAnim {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efMatrix;
    static QString ClassName() { return QStringLiteral("The Matrix"); }
    static bool ClassNeedsPlaylist() { return false; }
    static constexpr int kColumns = 165;
    static constexpr int kGlyphs = 40;
    static constexpr int kCell = 20;

    explicit TPlgMatrix(TVmMonitor* aMonitor);
    ~TPlgMatrix() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    void ShowEditorModal() override;
    // Blackens the viewport and starts the sheets' decode from the System
    // folder; the columns are made when both arrive. A sheet that is
    // missing gives False with one error in the log; one unreadable (or not
    // 40 glyphs high) stops the plug-in when its decode ends, with one error.
    bool Start() override;
    void Stop() override;
    void DrawNextFrame(QObject* Sender) override;
    // The sheets' decode started by Start has not ended yet.
    bool Loading() const { return FLoading; }
    // Sheet decodes whose result is not yet queued, of every plug-in (tests).
    static int SheetWorkers();

    const std::vector<TMatrixColumn>& Columns() const { return FColumns; }
    TEffectRandom Rng;
    // The sheets' folder; the program's System folder when empty.
    QString SheetFolder;

private:
    struct RSheets;
    void SheetsLoaded(RSheets Sheets);


    TGraphicManager gmNormal;
    TGraphicManager gmIntense;
    std::vector<TMatrixColumn> FColumns;
    QPointer<TfrmMatrix> FEditor;
    bool FLoading = false;
    // Bumped by every Start and Stop: a decode of an older one is dropped.
    std::shared_ptr<std::atomic<int>> FLoadGeneration = std::make_shared<std::atomic<int>>(0);
};
