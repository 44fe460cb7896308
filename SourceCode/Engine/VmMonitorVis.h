#pragma once
// TMonitorVis: one monitor's tile on the monitors panel of the main window.
// A picture frame (landscape or portrait), the "screen" area with the
// preview of what the monitor shows, a strip along its bottom with the
// effects button, the static plug-in's buttons and the animated plug-in's
// panel, and the settings label that opens the tile's pop-up menu (the main
// window attaches it through customContextMenuRequested).
//
// The panel places and sizes the tile by the desktop's arithmetic
// (DownSizeFactor); the content follows the tile's size (ScaleContent). A
// playlist item dragged from the grid of this process onto the tile shows
// on its monitor. The monitor model makes tiles through the factory that
// InstallMonitorTiles sets; a tile outlives its monitor only until the
// event loop deletes it. Main thread only; the preview's shrinking runs on a
// pool thread and comes back as a queued call (the newest request wins).

#include "VmMonitor.h"

#include <QFrame>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QMimeData;
class QPushButton;
class TPlayList;
class TWallpaper;

// Makes TMonitorVis the tile of every monitor created from now on.
void InstallMonitorTiles();

class TMonitorVis : public QFrame, public IMonitorTile {
    Q_OBJECT
public:
    // Landscape 490 x 379, portrait 295 x 464 (the layout's own sizes).
    static constexpr int kLandscapeW = 490, kLandscapeH = 379;
    static constexpr int kPortraitW = 295, kPortraitH = 464;

    // Hidden; aVmMonitor is not owned (nil: a landscape tile without monitor).
    TMonitorVis(TVmMonitor* aVmMonitor, QWidget* Owner);
    ~TMonitorVis() override;

    // ---- IMonitorTile
    void SetTileVisible(bool Visible) override;
    void ReloadFrame() override { LoadResource(); }
    QWidget* Strip() override { return FStrip; }
    QWidget* AnimationPanel() override { return pnlAnimation; }
    // The viewport fitted into the preview, centred on the monitor's
    // background colour, with its size and identity when the monitor says so.
    // Made on a pool thread from a shallow copy of the viewport; the tile
    // shows its previous preview until the new one arrives. At most one job
    // per tile runs; requests made meanwhile collapse into the newest.
    void UpdatePreview(const TBitmap& Viewport) override;
    void BlankMonitor(const QString& Logo) override;
    void DownSize() override;
    void MonitorGone() override;

    // Desktop pixels per tile pixel; stores and resizes the tile.
    double DownSizeFactor() const { return FScaleFactor; }
    void SetDownSizeFactor(double Value);
    // Frame pictures; asserts the monitor's orientation, loads a new name.
    QString LandscapeResource() const { return FLandscapeRes; }
    void SetLandscapeResource(const QString& Value);
    QString PortraitResource() const { return FPortraitRes; }
    void SetPortraitResource(const QString& Value);
    // Loads the frame picture that fits the monitor's orientation.
    void LoadResource();
    // The preview filled with the monitor's background colour.
    void Blank();
    // The monitor's effect chooser.
    void ShowPluginTypeForm();

    // The playlist item a drag carries, when its source is a playlist grid
    // of this process; nil otherwise.
    static TWallpaper* DraggedItem(QObject* Source, const QMimeData* Mime);
    bool DoDragOver(QObject* Source, const QMimeData* Mime) const;
    // Shows the dragged item on the tile's monitor; True when it acted.
    bool DoDragDrop(QObject* Source, const QMimeData* Mime);

    TVmMonitor* VmMonitor() const { return FMonitor; }
    bool Landscape() const { return !FMonitor || FMonitor->IsLandscape(); }
    // The picture the preview shows.
    const QImage& Preview() const { return FPreview; }
    // True while a preview request is being made or waits to be.
    bool PreviewPending() const { return FPreviewJobRunning; }
    // Loaded frame picture (null when none could be loaded).
    const QImage& FramePicture() const { return FFrame; }

    double scaleX = 1, scaleY = 1;
    int OriginalWidth = 0, OriginalHeight = 0;
    QLabel* imgFrame = nullptr;
    QFrame* Ecran = nullptr;
    QWidget* WallArea = nullptr;
    QFrame* TaskBar = nullptr;
    QPushButton* btnEffects = nullptr;
    QLabel* lblSettings = nullptr;
    QFrame* pnlAnimation = nullptr;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ScaleContent();
    struct RPreviewJob {
        QImage Source;  // shallow copy of the viewport
        QSize Size;
        TColor Bkg = 0;
        quint64 Seq = 0;
    };
    void SetPreview(const QImage& Img);
    // Drops results of requests made so far.
    void SupersedePreviews();
    void StartPreviewJob(RPreviewJob Job);
    void PreviewJobDone(quint64 Seq, QImage Img, const QString& Error);
    void RemakePreviewForSize();
    TColor MonitorBkg() const;

    TVmMonitor* FMonitor = nullptr;
    double FScaleFactor = 1;
    QString FPortraitRes, FLandscapeRes;
    QWidget* FStrip = nullptr;
    QImage FPreview;
    // FPreview is the monitor's viewport (not a blank or a logo): made again
    // for a new size, so that its texts keep their size.
    bool FPreviewOfViewport = false;
    QImage FFrame;
    // Preview jobs: the newest request's number, one job at a time, the
    // request waiting for it, and the token queued results check first.
    quint64 FPreviewSeq = 0;
    bool FPreviewJobRunning = false;
    std::optional<RPreviewJob> FNextPreview;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
