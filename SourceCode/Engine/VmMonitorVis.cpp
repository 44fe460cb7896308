/*
 * Shows one monitor as a scaled-down tile: a frame picture, a screen area with a preview of the
 * monitor's viewport, a task bar with the effects button, and a gear label that opens the tile's
 * context menu. The tile's geometry is the monitor's desktop rectangle divided by the down-size
 * factor, and ScaleContent lays the children out against the size the layout was built for.
 * Previews are made on a pool thread, one job at a time; only the newest waiting request is kept,
 * and a sequence number drops results that a newer request or a blanking superseded. Playlist
 * items dragged from the playlist grid onto the tile are put on the monitor.
 */
#include "VmMonitorVis.h"

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Resample.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ShadowText.h"
#include "Vcl/Imaging/PngChunks.h"
#include "VmLog.h"
#include "VmMonitorEx.h"
#include "VmPlayList.h"
#include "VmWallpaperList.h"
#include "Platform/LongWorkPool.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QThreadPool>

namespace {

// The preview: the tile's picture drawn fitted and centred.
class TPreviewArea : public QWidget {
public:
    // Holds the tile as a plain pointer; the area is a child of Ecran, which is a child of the
    // tile, so Qt destroys it together with the tile.
    TPreviewArea(TMonitorVis* Tile, QWidget* Parent) : QWidget(Parent), FTile(Tile) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QImage& img = FTile->Preview();
        if (img.isNull())
            return;
        if (img.size() == size()) {
            p.drawImage(0, 0, img);
            return;
        }
        // Fitted and centred: a 400x300 preview in a 200x200 area draws 200x150 at (0, 25).
        const QSize s = img.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), img);
    }

private:
    TMonitorVis* FTile;
};

// Child object names are built from this name, so each tile's children get distinct names.
QString TileName(TVmMonitor* M)
{
    if (!M)
        return QStringLiteral("MonitorTile");
    return M->Expanded() ? QStringLiteral("MonitorTileExpanded") : QStringLiteral("MonitorTile%1").arg(M->WindowsIndex);
}

}  // namespace

// Each tile is created with Panel as its Qt parent.
void InstallMonitorTiles()
{
    SetMonitorTileFactory(
        [](TVmMonitor* Monitor, QWidget* Panel) -> IMonitorTile* { return new TMonitorVis(Monitor, Panel); });
}

TMonitorVis::TMonitorVis(TVmMonitor* aVmMonitor, QWidget* Owner) : QFrame(Owner), FMonitor(aVmMonitor)
{
    // Tiles start hidden; SetTileVisible shows them.
    hide();
    const QString name = TileName(aVmMonitor);
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setAcceptDrops(true);

    imgFrame = new QLabel(this);
    imgFrame->setObjectName(name + QStringLiteral("_imgFrame"));
    imgFrame->setScaledContents(true);
    Ecran = new QFrame(this);
    Ecran->setObjectName(name + QStringLiteral("_Ecran"));
    Ecran->setFrameShape(QFrame::NoFrame);
    WallArea = new TPreviewArea(this, Ecran);
    WallArea->setObjectName(name + QStringLiteral("_WallArea"));
    TaskBar = new QFrame(Ecran);
    TaskBar->setObjectName(name + QStringLiteral("_TaskBar"));
    TaskBar->setFrameShape(QFrame::StyledPanel);
    TaskBar->setAutoFillBackground(true);
    TaskBar->setMinimumHeight(28);
    TaskBar->setMaximumHeight(39);
    btnEffects = new QPushButton(QStringLiteral("\U0001F4FD"), TaskBar);
    btnEffects->setObjectName(name + QStringLiteral("_Start"));
    {
        QFont f = btnEffects->font();
        f.setPointSize(13);
        btnEffects->setFont(f);
    }
    btnEffects->setFixedWidth(34);
    btnEffects->setAutoDefault(false);
    btnEffects->setToolTip(QStringLiteral("Apply wallpaper & effects to this monitor."));
    FStrip = new QWidget(TaskBar);
    FStrip->setObjectName(name + QStringLiteral("_Buttons"));
    pnlAnimation = new QFrame(TaskBar);
    pnlAnimation->setObjectName(QStringLiteral("pnlAnimation"));
    pnlAnimation->hide();
    auto* row = new QHBoxLayout(TaskBar);
    row->setContentsMargins(1, 0, 1, 0);
    row->setSpacing(2);
    row->addWidget(btnEffects);
    row->addWidget(FStrip, 1);
    row->addWidget(pnlAnimation);

    lblSettings = new QLabel(QStringLiteral(" \u2699 "), Ecran);
    lblSettings->setObjectName(name + QStringLiteral("_Settings"));
    lblSettings->setAutoFillBackground(true);
    {
        QPalette pal = lblSettings->palette();
        pal.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        pal.setColor(QPalette::WindowText, Qt::white);
        lblSettings->setPalette(pal);
    }
    lblSettings->setCursor(Qt::PointingHandCursor);
    lblSettings->setToolTip(QStringLiteral("Monitor settings"));
    // A left click on the gear opens the tile's context menu (see eventFilter).
    lblSettings->installEventFilter(this);

    connect(btnEffects, &QPushButton::clicked, this, [this] { ShowPluginTypeForm(); });

    // The layout's own size by orientation.
    const bool land = Landscape();
    // ScaleContent measures scaleX and scaleY against this size, and the fixed offsets below
    // assume it.
    OriginalWidth = land ? kLandscapeW : kPortraitW;
    OriginalHeight = land ? kLandscapeH : kPortraitH;
    resize(OriginalWidth, OriginalHeight);
    Ecran->setGeometry(8, 8, OriginalWidth - 14, land ? 271 : 355);
    Blank();
    ScaleContent();
}

TMonitorVis::~TMonitorVis()
{
    FAlive.reset();  // queued preview results find the tile gone
}

// The monitor is freed: the tile drops its pointer, discards its waiting and running previews, and
// is deleted from the event loop rather than at once.
void TMonitorVis::MonitorGone()
{
    FMonitor = nullptr;
    SupersedePreviews();
    hide();
    deleteLater();
}

TColor TMonitorVis::MonitorBkg() const
{
    return FMonitor ? FMonitor->BkgColor : TColor(clBlack);
}

void TMonitorVis::SetTileVisible(bool Visible)
{
    setVisible(Visible);
}

// ---- layout

void TMonitorVis::resizeEvent(QResizeEvent* Event)
{
    QFrame::resizeEvent(Event);
    ScaleContent();
}

void TMonitorVis::ScaleContent()
{
    // Guards the divisions below.
    if (OriginalWidth == 0 || OriginalHeight == 0)
        return;
    imgFrame->setGeometry(rect());
    scaleX = double(width()) / OriginalWidth;
    scaleY = double(height()) / OriginalHeight;
    const bool land = Landscape();
    // At scale 2 in landscape, the screen area starts at (14, 14) and is width-28 wide and 548
    // high. Below a scale of 0.7 it is inset by a further 2 pixels on each side.
    int left = RoundEx(scaleX * 7), top = RoundEx(scaleY * 7);
    int w = width() - RoundEx(scaleX * 7 * 2);
    int h = RoundEx(scaleY * (land ? 274 : 358));
    if (scaleX < 0.7) {
        left += 2;
        w -= 4;
    }
    if (scaleY < 0.7) {
        top += 2;
        h -= 4;
    }
    Ecran->setGeometry(left, top, std::max(0, w), std::max(0, h));
    // The bar scales from 31 pixels but stays within 28..39: at scaleY 0.5 it is 28.
    const int barH = std::clamp(RoundEx(scaleY * 31), TaskBar->minimumHeight(), TaskBar->maximumHeight());
    TaskBar->setGeometry(0, Ecran->height() - barH, Ecran->width(), barH);
    WallArea->setGeometry(0, 0, Ecran->width(), std::max(0, Ecran->height() - barH));
    QFont f = lblSettings->font();
    // The gear font is 12 points at scale 1 and never smaller than 7.
    f.setPointSize(std::max(7, RoundEx(std::min(scaleX, scaleY) * 12)));
    lblSettings->setFont(f);
    lblSettings->adjustSize();
    lblSettings->move(Ecran->width() - lblSettings->width() - 1, 1);
    lblSettings->raise();
    if (FMonitor)
        setToolTip(QStringLiteral("%1x%2px\r\nRight click to edit.").arg(FMonitor->Width).arg(FMonitor->Height));
    RemakePreviewForSize();
}

// Blank and BlankMonitor clear FPreviewOfViewport, so their fills are only stretched by paintEvent
// and are never remade.
void TMonitorVis::RemakePreviewForSize()
{
    // Shown scaled, a preview of another size would shrink its texts.
    if (FPreviewOfViewport && FMonitor && FMonitor->ViewportBMP && !FPreview.isNull()
        && FPreview.size() != WallArea->size())
        UpdatePreview(*FMonitor->ViewportBMP);
}

void TMonitorVis::DownSize()
{
    // Nothing while the tile is hidden from its parent or the factor is not positive.
    if (!FMonitor || !isVisibleTo(parentWidget()) || FScaleFactor <= 0)
        return;
    const double f = FScaleFactor;
    // With factor 10, a 1920-wide monitor at sLeft 1920 gives a tile at x 192 that is 192 wide.
    setGeometry(RoundEx(FMonitor->sLeft / f), RoundEx(FMonitor->sTop / f), RoundEx(FMonitor->Width / f),
                RoundEx(FMonitor->Height / f));
}

void TMonitorVis::SetDownSizeFactor(double Value)
{
    FScaleFactor = Value;
    DownSize();
}

// ---- frame pictures

void TMonitorVis::LoadResource()
{
    if (!imgFrame)
        return;
    const QString file = Landscape() ? FLandscapeRes : FPortraitRes;
    if (file.isEmpty())
        return;
    if (!QFileInfo::exists(file)) {
        EngineLogError(QStringLiteral("TMonitorVis.LoadResource: Resource file not found: ") + file);
        return;
    }
    QFile f(file);
    // The PNG chunks are walked before decoding; a fault found there, an open error or a decode
    // error is logged, and the frame picture shown before stays.
    const QString fault = f.open(QIODevice::ReadOnly) ? WalkPngChunks(f).Fault : f.errorString();
    if (!fault.isEmpty()) {
        EngineLogError(QStringLiteral("TMonitorVis.LoadResource: Cannot open ") + file + QStringLiteral(": ") + fault);
        return;
    }
    QImageReader reader(&f);
    QImage img = reader.read();
    if (img.isNull()) {
        EngineLogError(QStringLiteral("TMonitorVis.LoadResource: Cannot open ") + file + QStringLiteral(": ") +
                       reader.errorString());
        return;
    }
    FFrame = img;
    imgFrame->setPixmap(QPixmap::fromImage(img));
}

void TMonitorVis::SetLandscapeResource(const QString& Value)
{
    Assert(!FMonitor || FMonitor->IsLandscape(), QStringLiteral("Setting LandscapeResource for portrait monitor!"));
    // Only a changed path reloads the picture; DownSize runs either way.
    if (Value != FLandscapeRes) {
        FLandscapeRes = Value;
        LoadResource();
    }
    DownSize();
}

void TMonitorVis::SetPortraitResource(const QString& Value)
{
    Assert(!FMonitor || !FMonitor->IsLandscape(), QStringLiteral("Setting PortraitResource for landscape monitor!"));
    if (Value != FPortraitRes) {
        FPortraitRes = Value;
        LoadResource();
    }
    DownSize();
}

// ---- preview

void TMonitorVis::SetPreview(const QImage& Img)
{
    FPreview = Img;
    WallArea->update();
}

namespace {

// The viewport fitted and centred on the background colour; pool thread.
QImage MakePreviewPicture(const QImage& Src, int w, int h, TColor Bkg)
{
    // The whole preview starts as the background colour, so the margins left by fitting keep it.
    std::unique_ptr<TBitmap> out(CreateBitmap(w, h, Bkg));
    QImage& dst = out->Image();
    if (Src.format() == QImage::Format_RGB32 && dst.format() == QImage::Format_RGB32) {
        // Opaque viewport: averaged straight into the centre of the preview.
        const QSize fit = FitProportSize(Src.width(), Src.height(), w, h);
        const qsizetype bpl = dst.bytesPerLine();
        // A QImage that views the destination's centre rows through its stride, at 4 bytes per
        // RGB32 pixel, so the shrink writes straight into the preview. If FitProportSize gives
        // 200x125 for a 1920x1200 source in 200x150, the view starts 12 rows down at x 0.
        QImage centre(dst.bits() + bpl * ((h - fit.height()) / 2) + 4 * ((w - fit.width()) / 2), fit.width(),
                      fit.height(), bpl, QImage::Format_RGB32);
        Resample::AreaShrinkInto(Src, centre, false);  // already a pool job per tile
    } else {
        // Other formats, such as ones with alpha, are stretched into a new bitmap and then
        // centred.
        const TBitmap viewport(Src);
        std::unique_ptr<TBitmap> fitted(StretchProportF(&viewport, w, h));
        CenterBitmap(fitted.get(), out.get());
    }
    // The returned QImage shares the bitmap's pixels through Qt's implicit sharing, so they
    // outlive the bitmap.
    return out->Image();
}

}  // namespace

void TMonitorVis::UpdatePreview(const TBitmap& Viewport)
{
    // Nothing with no monitor, a zero-size screen area or an empty viewport.
    if (!FMonitor || WallArea->width() <= 0 || WallArea->height() <= 0 || Viewport.Empty())
        return;
    // The job keeps an implicitly shared copy of the viewport image; later drawing on the viewport
    // detaches from it. Each request takes a new sequence number.
    RPreviewJob job{Viewport.Image(), WallArea->size(), FMonitor->BkgColor, ++FPreviewSeq};
    if (FPreviewJobRunning)
        FNextPreview = std::move(job);  // replaces an older waiting request
    else
        StartPreviewJob(std::move(job));
}

void TMonitorVis::SupersedePreviews()
{
    // A result that is still running comes back with an older number and is dropped.
    ++FPreviewSeq;
    FNextPreview.reset();
}

void TMonitorVis::StartPreviewJob(RPreviewJob Job)
{
    // The flag stays set until the result comes back on the main thread, which keeps jobs one at a
    // time.
    FPreviewJobRunning = true;
    const std::weak_ptr<int> alive = FAlive;
    const QPointer<TMonitorVis> self(this);
    // The job owns copies only: the tile may be gone when it ends.
    LongWorkPool().start([Job = std::move(Job), alive, self]() {
        QImage img;
        QString error;
        // Any exception becomes an error string that is logged on the main thread.
        try {
            img = MakePreviewPicture(Job.Source, Job.Size.width(), Job.Size.height(), Job.Bkg);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        QueueOnMainThread([alive, self, seq = Job.Seq, img = std::move(img), error]() mutable {
            // The token dies first in the tile's destructor.
            if (alive.expired() || !self)
                return;
            self->PreviewJobDone(seq, std::move(img), error);
        });
    });
}

void TMonitorVis::PreviewJobDone(quint64 Seq, QImage Img, const QString& Error)
{
    // The waiting request starts before this result is handled. With job 5 running, request 6
    // waiting and then replaced by 7: when 5 ends, 7 starts, and 5's picture is dropped because
    // FPreviewSeq is 7.
    FPreviewJobRunning = false;
    if (FNextPreview) {
        RPreviewJob next = std::move(*FNextPreview);
        FNextPreview.reset();
        StartPreviewJob(std::move(next));
    }
    if (!Error.isEmpty())
        EngineLogError(QStringLiteral("TMonitorVis.UpdatePreview: ") + Error);
    // A newer request, a blanking or a gone monitor supersedes this result.
    if (Seq != FPreviewSeq || Img.isNull() || !FMonitor)
        return;
    // The labels are drawn on the finished preview at the preview's own size: the resolution at y
    // 7, the friendly name and the ID at y 21 and 35.
    const bool res = FMonitor->ShowMonitorRes, id = FMonitor->ShowMonitorID;
    if (res || id) {
        TBitmap out(Img);
        Img = QImage();  // the bitmap holds the only reference: drawn in place
        TCanvas& c = out.Canvas();
        c.Font.Size = 9;
        c.Brush.Style = bsClear;
        if (res)
            DrawShadowText(&c, QStringLiteral("%1x%2").arg(FMonitor->Width).arg(FMonitor->Height), 10, 7, clWhite,
                           0xA0A0A0, 2);
        if (id) {
            DrawShadowText(&c, FMonitor->FriendlyName(), 10, 21, clWhite, 0xA0A0A0, 2);
            DrawShadowText(&c, FMonitor->ID(), 10, 35, clWhite, 0xA0A0A0, 2);
        }
        Img = out.Image();
    }
    SetPreview(Img);
    // Marks the preview as one made from the viewport, so a resize can remake it.
    FPreviewOfViewport = true;
    // The tile changed size while the preview was made.
    if (!FPreviewJobRunning)
        RemakePreviewForSize();
}

void TMonitorVis::Blank()
{
    // Superseding first keeps a late viewport preview from covering the fill; with a zero-size
    // area the picture shown before stays.
    SupersedePreviews();
    FPreviewOfViewport = false;
    if (WallArea->width() <= 0 || WallArea->height() <= 0)
        return;
    QImage img(WallArea->size(), QImage::Format_RGB32);
    img.fill(ToQColor(MonitorBkg()));
    SetPreview(img);
}

void TMonitorVis::BlankMonitor(const QString& Logo)
{
    SupersedePreviews();
    FPreviewOfViewport = false;
    if (WallArea->width() <= 0 || WallArea->height() <= 0)
        return;
    QImage img(WallArea->size(), QImage::Format_RGB32);
    img.fill(ToQColor(MonitorBkg()));
    if (!Logo.isEmpty()) {
        QPainter p(&img);
        p.setPen(Qt::white);
        const int tw = p.fontMetrics().horizontalAdvance(Logo);
        // Horizontally centred, with the text's top 50 pixels below the preview's top.
        p.drawText((img.width() - tw) / 2, 50 + p.fontMetrics().ascent(), Logo);
    }
    SetPreview(img);
}

void TMonitorVis::ShowPluginTypeForm()
{
    // Only a TVmMonitorEx has an effect chooser; the button does nothing for other monitors.
    if (auto* m = dynamic_cast<TVmMonitorEx*>(FMonitor))
        RunGuarded([m] { m->ShowPluginTypeForm(); });
}

// ---- drag and drop

TWallpaper* TMonitorVis::DraggedItem(QObject* Source, const QMimeData* Mime)
{
    auto* grid = qobject_cast<TPlayList*>(Source);
    // Only a drag from a playlist grid that carries the playlist item format counts.
    if (!grid || !Mime || !Mime->hasFormat(QLatin1String(PlaylistItemMime)))
        return nullptr;
    bool ok = false;
    // The payload is the item's row as text; text that is not a number or is out of range gives
    // nil, for example "3" with two items.
    const int index = Mime->data(QLatin1String(PlaylistItemMime)).toInt(&ok);
    TWallpaperList* list = grid->Wallpapers();
    if (!ok || !list || index < 0 || index >= list->Count())
        return nullptr;
    return list->Items(index);
}

bool TMonitorVis::DoDragOver(QObject* Source, const QMimeData* Mime) const
{
    return DraggedItem(Source, Mime) != nullptr;
}

bool TMonitorVis::DoDragDrop(QObject* Source, const QMimeData* Mime)
{
    auto* m = dynamic_cast<TVmMonitorEx*>(FMonitor);
    TWallpaper* item = DraggedItem(Source, Mime);
    // Only a visible TVmMonitorEx takes the item; False from ApplyWallpaper, for example for an
    // unregistered player, makes the drop be ignored.
    if (!m || !item || !m->Visible())
        return false;
    bool done = false;
    RunGuarded([&] { done = m->ApplyWallpaper(item, false); });
    return done;
}

void TMonitorVis::dragEnterEvent(QDragEnterEvent* Event)
{
    // Enter and move events check the drag the same way, so the cursor shows whether a drop would
    // be taken.
    if (DoDragOver(Event->source(), Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMonitorVis::dragMoveEvent(QDragMoveEvent* Event)
{
    if (DoDragOver(Event->source(), Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMonitorVis::dropEvent(QDropEvent* Event)
{
    if (DoDragDrop(Event->source(), Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

bool TMonitorVis::eventFilter(QObject* Watched, QEvent* Event)
{
    // A left-button release on the gear is consumed even when no menu is shown; the menu is asked
    // for only under a custom context menu policy, at the gear's bottom-left corner in tile
    // coordinates.
    if (Watched == lblSettings && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        if (contextMenuPolicy() == Qt::CustomContextMenu)
            emit customContextMenuRequested(lblSettings->mapTo(this, lblSettings->rect().bottomLeft()));
        return true;
    }
    return QFrame::eventFilter(Watched, Event);
}
