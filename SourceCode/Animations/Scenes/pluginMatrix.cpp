/*
 * Draws the falling-glyph effect straight into the drawing form's kept picture, one row step per
 * frame for every column. Start blackens the viewport, checks that both sheets exist and decodes
 * them on a detached thread. The result reaches SheetsLoaded on the main thread only while
 * FLoadGeneration still holds the generation the worker captured. SheetsLoaded fills the two
 * TGraphicManager sheets and builds the columns, which point back at those sheets and at Rng.
 * Until the columns exist, DrawNextFrame returns without drawing.
 */
#include "pluginMatrix.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/Loader.h"
#include "VmDrawingForm.h"
#include "VmPluginHost.h"
#include "pluginMatrixEditor.h"

#include <QDir>
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

/* ---- TGraphicManager */

void TGraphicManager::BltDefaultIndex(int Index, int X, int Y) const
{
    // Glyph Index occupies rows Index*MapHeight to (Index+1)*MapHeight-1 of the sheet, so an index
    // whose band runs past the sheet's bottom draws nothing.
    if (!Bitmap || !Target || Index < 0 || (Index + 1) * MapHeight > Bitmap->Height())
        return;
    // The glyph rectangle is cut by both Clip and the target's bounds, so partly visible glyphs
    // are copied only where they land.
    const QRect dest = QRect(X, Y, MapWidth, MapHeight).intersected(Clip).intersected(Target->rect());
    if (dest.isEmpty())
        return;
    const QImage& src = Bitmap->Image();
    // Source offsets follow the clipping: with X = -5 and the clip starting at 0, dest.left() is 0
    // and the copy starts 5 pixels into the glyph.
    const int sx = dest.left() - X;
    const int sy = Index * MapHeight + (dest.top() - Y);
    // Each row is copied as 4 bytes per pixel, which relies on the sheet having been set to
    // pf32bit in DecodeSheet.
    const size_t bytes = size_t(dest.width()) * 4;
    for (int row = 0; row < dest.height(); ++row)
        std::memcpy(Target->scanLine(dest.top() + row) + size_t(dest.left()) * 4,
                    src.constScanLine(sy + row) + size_t(sx) * 4, bytes);
}

/* ---- TMatrixColumn */

void TMatrixColumn::RenderNext()
{
    // The column moves one cell down before drawing, so the new head lands one cell below the
    // previous one.
    CurPosY += MapHeight;
    if (!IsBlank && gmIntense && gmNormal && Rng) {
        // Drawing from one value fewer than NumLetters and shifting past FLastSentIndex gives a
        // glyph different from the last head: with a last head of 7, a draw of 7 becomes 8 and a
        // draw of 6 stays 6.
        int index = Rng->Random(NumLetters - 1);
        if (index >= FLastSentIndex)
            ++index;
        gmIntense->BltDefaultIndex(index, ColumnX, CurPosY);
        // The previous head's cell is redrawn with the same glyph from the normal sheet, which
        // turns it into trail.
        gmNormal->BltDefaultIndex(FLastSentIndex, ColumnX, CurPosY - MapHeight);
        FLastSentIndex = index;
    }
    // Once past MaxY the column restarts at the top in a random slot. Nothing is erased, so old
    // glyphs stay until another column covers them.
    if (CurPosY > MaxY) {
        CurPosY = ViewTop;
        ColumnX = ViewLeft + (Rng ? Rng->Random(NumXSlots) : 0) * MapWidth;
    }
}

/* ---- TPlgMatrix */

TPlgMatrix::TPlgMatrix(TVmMonitor* aMonitor) : TPluginBaseAnim(aMonitor, kEffectType)
{
    // One frame roughly every 95 ms.
    FrameTimer->setInterval(95);
}

TPlgMatrix::~TPlgMatrix()
{
    // The editor is deleted before Stop, so it never outlives the plug-in it points to.
    delete FEditor.data();
    Stop();
}

void TPlgMatrix::ShowEditorModal()
{
    // Only one editor exists per plug-in; a second request raises the open one.
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmMatrix::ShowEditorModal(this);
}

namespace {

// One sheet decoded: nil with the line to log (Verb: the loader logged the
// file's own fault already) when it cannot be used. Any thread.
std::unique_ptr<TBitmap> DecodeSheet(const QString& Path, const QString& FileName, QString& Line, bool& Verb)
{
    const QString failed = QStringLiteral("TPlgMatrix.Start: Failed to load ") + FileName;
    // Drawn 1:1: the glyphs' rows of the sheet.
    std::unique_ptr<TBitmap> bmp;
    try {
        // The part request covers the full width and only the top kGlyphs*kCell rows (800), so any
        // rows below the glyph sheet are not decoded.
        bmp = LoadPicture(Path, TPictureRequest::Part(QRect(0, 0, INT_MAX / 2, TPlgMatrix::kGlyphs * TPlgMatrix::kCell),
                                                      false))
                  .Bitmap;
    } catch (const std::exception& e) {
        Line = failed + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')');
        Verb = false;
        return nullptr;
    }
    // A null bitmap means the loader failed and logged it, so Verb marks the line as verbose only.
    // A sheet shorter than 800 rows is reported here as an error.
    if (!bmp || bmp->Width() < 1 || bmp->Height() < TPlgMatrix::kGlyphs * TPlgMatrix::kCell) {
        // An unreadable file was logged by the loader; a short sheet is ours to say.
        Verb = !bmp;
        Line = bmp ? failed + QStringLiteral(" (a sheet holds 40 glyphs of 20 pixels)") : failed;
        return nullptr;
    }
    bmp->SetPixelFormat(pf32bit);
    return bmp;
}

// Counts workers whose result is not yet queued; each worker decrements it once, on either its
// stale exit or after queueing.
std::atomic<int> gSheetWorkers{0};

}  // namespace

int TPlgMatrix::SheetWorkers()
{
    return gSheetWorkers;
}

// Both sheets as the worker made them.
struct TPlgMatrix::RSheets {
    std::unique_ptr<TBitmap> Normal, Intense;
    QString Line;  // why they cannot be used
    bool Verb = false;
};

bool TPlgMatrix::Start()
{
    // The generation is bumped first so any decode still running for an earlier Start is dropped.
    // Clearing the columns keeps DrawNextFrame idle until the new sheets arrive.
    ++*FLoadGeneration;
    FLoading = false;
    FColumns.clear();
    gmNormal.Bitmap.reset();
    gmIntense.Bitmap.reset();
    TDrawingForm* form = DrawingForm();
    if (!form) {
        if (AppData)
            AppData->LogError(QStringLiteral("TPlgMatrix.Start: DrawingForm is NIL!"));
        return false;
    }
    const QRect vp = ViewPortRect();
    QImage* target = form->Canvas().Target();
    // Only the part of the viewport inside the target picture is blackened, row by row.
    if (target && !target->isNull()) {
        const QRect r = vp.intersected(target->rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(target->scanLine(y)) + r.left(), r.width(), qRgb(0, 0, 0));
        if (form->HandleAllocated())
            form->Invalidate(r);
    }
    const QString folder = SheetFolder.isEmpty() ? TAppDataCore::AppSysDir() : SheetFolder;
    const QString names[] = {QStringLiteral("MatrixDark.png"), QStringLiteral("MatrixLight.png")};
    QString paths[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = QDir(folder).filePath(names[i]);
        // Both files are checked before any thread starts. A missing one stops the plug-in and
        // returns false without asking the loader.
        if (!QFileInfo(paths[i]).isFile()) {
            // Said once, here: the loader is not asked about a file that is not there.
            if (AppData)
                AppData->LogError(QStringLiteral("TPlgMatrix.Start: Failed to load ") + names[i] +
                                  QStringLiteral(" (no such file: ") + paths[i] + QLatin1Char(')'));
            Stop();
            return false;
        }
    }
    // The worker compares this captured generation with the shared counter before each decode and
    // before queueing, so a Stop or newer Start cancels it early.
    const int generation = *FLoadGeneration;
    FLoading = true;
    // QPointer lets the queued call see that the plug-in was deleted. The shared counter outlives
    // the plug-in, so the worker can still read it.
    QPointer<TPlgMatrix> self(this);
    std::shared_ptr<std::atomic<int>> current = FLoadGeneration;
    // Detached: a decode waiting for the budget holds neither the plug-in
    // nor the window thread; its result is dropped when it comes too late.
    ++gSheetWorkers;
    std::thread([self, current, generation, paths = std::vector<QString>{paths[0], paths[1]},
                 names = std::vector<QString>{names[0], names[1]}] {
        auto sheets = std::make_shared<RSheets>();
        if (current->load() == generation)
            sheets->Normal = DecodeSheet(paths[0], names[0], sheets->Line, sheets->Verb);
        // The intense sheet is decoded only after the normal one succeeded, so Line always
        // describes the first failure.
        if (sheets->Normal && current->load() == generation)
            sheets->Intense = DecodeSheet(paths[1], names[1], sheets->Line, sheets->Verb);
        if (current->load() != generation) {
            --gSheetWorkers;
            return;
        }
        QueueOnMainThread([self, current, generation, sheets] {
            const auto arrive = [self, current, generation, sheets] {
                // This is checked again on the main thread, since a Stop or Start may come between
                // queueing and delivery.
                if (!self || current->load() != generation)
                    return;
                // An exception thrown while installing the sheets stops the plug-in.
                RunGuarded([&] { self->SheetsLoaded(std::move(*sheets)); }, [&] { self->Stop(); });
            };
            // Inside a box's own loop the sheets wait until its caller returned.
            AfterDialogBoxes(qApp, arrive);
        });
        --gSheetWorkers;
    }).detach();
    // The base animation starts now, while the sheets are still loading; frames do nothing until
    // the columns exist.
    return TPluginBaseAnim::Start();
}

void TPlgMatrix::Stop()
{
    // Any decode in flight is discarded when it arrives.
    ++*FLoadGeneration;
    FLoading = false;
    TPluginBaseAnim::Stop();
}

void TPlgMatrix::SheetsLoaded(RSheets Sheets)
{
    FLoading = false;
    TDrawingForm* form = DrawingForm();
    // A failure with an empty Line only stops, without logging. This is the case when the form
    // vanished after a good decode.
    if (!Sheets.Normal || !Sheets.Intense || !form) {
        if (AppData && !Sheets.Line.isEmpty()) {
            if (Sheets.Verb)
                AppData->LogVerb(Sheets.Line);
            else
                AppData->LogError(Sheets.Line);
        }
        Stop();
        return;
    }
    for (auto [gm, bmp] : {std::pair{&gmNormal, &Sheets.Normal}, std::pair{&gmIntense, &Sheets.Intense}}) {
        gm->Bitmap = std::move(*bmp);
        // The sheet's full width is each glyph's copy width, while the columns step in kCell
        // units.
        gm->MapWidth = gm->Bitmap->Width();
        gm->MapHeight = kCell;
        gm->Target = form->Canvas().Target();
        gm->Clip = ViewPortRect();
    }
    const QRect vp = ViewPortRect();
    const int w = vp.width(), h = vp.height();
    FColumns.resize(kColumns);
    for (TMatrixColumn& c : FColumns) {
        c = TMatrixColumn();
        // Columns start in a random cell: a 1920 x 1080 viewport gives 96 slots across and 54 rows
        // down.
        c.ColumnX = vp.left() + Rng.Random(w / kCell) * kCell;
        c.CurPosY = vp.top() + Rng.Random(h / kCell) * kCell;
        c.MaxY = vp.top() + h;
        c.NumXSlots = w / kCell;
        c.ViewLeft = vp.left();
        c.ViewTop = vp.top();
        c.MapWidth = kCell;
        c.MapHeight = kCell;
        // A blank column gets no sheets or glyph count, so RenderNext only moves and wraps it.
        c.IsBlank = Rng.Random(3) == 2;
        c.Rng = &Rng;
        if (!c.IsBlank) {
            c.gmNormal = &gmNormal;
            c.gmIntense = &gmIntense;
            c.NumLetters = kGlyphs;
        }
    }
}

void TPlgMatrix::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    // The frame is skipped while loading (no columns) or while the form reports the viewport busy;
    // the frame counter and FPS advance only for drawn frames.
    if (!form || !form->HandleAllocated() || FColumns.empty() || form->Busy(ViewPortRect()))
        return;
    UpdateFps();
    ++FrameCount;
    for (TMatrixColumn& c : FColumns)
        c.RenderNext();
    form->Invalidate(ViewPortRect());
    DrawFpsDC();
}
