#include "pluginMatrix.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/Loader.h"
#include "VmDrawingForm.h"
#include "pluginMatrixEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>

/* ---- TGraphicManager */

void TGraphicManager::BltDefaultIndex(int Index, int X, int Y) const
{
    if (!Bitmap || !Target || Index < 0 || (Index + 1) * MapHeight > Bitmap->Height())
        return;
    const QRect dest = QRect(X, Y, MapWidth, MapHeight).intersected(Clip).intersected(Target->rect());
    if (dest.isEmpty())
        return;
    const QImage& src = Bitmap->Image();
    const int sx = dest.left() - X;
    const int sy = Index * MapHeight + (dest.top() - Y);
    const size_t bytes = size_t(dest.width()) * 4;
    for (int row = 0; row < dest.height(); ++row)
        std::memcpy(Target->scanLine(dest.top() + row) + size_t(dest.left()) * 4,
                    src.constScanLine(sy + row) + size_t(sx) * 4, bytes);
}

/* ---- TMatrixColumn */

void TMatrixColumn::RenderNext()
{
    CurPosY += MapHeight;
    if (!IsBlank && gmIntense && gmNormal && Rng) {
        int index = Rng->Random(NumLetters - 1);
        if (index >= FLastSentIndex)
            ++index;
        gmIntense->BltDefaultIndex(index, ColumnX, CurPosY);
        gmNormal->BltDefaultIndex(FLastSentIndex, ColumnX, CurPosY - MapHeight);
        FLastSentIndex = index;
    }
    if (CurPosY > MaxY) {
        CurPosY = ViewTop;
        ColumnX = ViewLeft + (Rng ? Rng->Random(NumXSlots) : 0) * MapWidth;
    }
}

/* ---- TPlgMatrix */

TPlgMatrix::TPlgMatrix(TVmMonitor* aMonitor) : TPluginBaseAnim(aMonitor, kEffectType)
{
    FrameTimer->setInterval(95);
}

TPlgMatrix::~TPlgMatrix()
{
    delete FEditor.data();
    Stop();
}

void TPlgMatrix::ShowEditorModal()
{
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmMatrix::ShowEditorModal(this);
}

bool TPlgMatrix::LoadSheet(TGraphicManager& Gm, const QString& FileName)
{
    const QString folder = SheetFolder.isEmpty() ? TAppDataCore::AppSysDir() : SheetFolder;
    const QString path = QDir(folder).filePath(FileName);
    Gm.Bitmap.reset();
    const QString failed = QStringLiteral("TPlgMatrix.Start: Failed to load ") + FileName;
    if (!QFileInfo(path).isFile()) {
        // Said once, here: the loader is not asked about a file that is not there.
        if (AppData)
            AppData->LogError(failed + QStringLiteral(" (no such file: ") + path + QLatin1Char(')'));
        return false;
    }
    // Drawn 1:1: the glyphs' rows of the sheet.
    std::unique_ptr<TBitmap> bmp =
        LoadPicture(path, TPictureRequest::Part(QRect(0, 0, INT_MAX / 2, kGlyphs * kCell), false)).Bitmap;
    if (!bmp || bmp->Width() < 1 || bmp->Height() < kGlyphs * kCell) {
        // An unreadable file was logged by the loader; a short sheet is ours to say.
        if (bmp && AppData)
            AppData->LogError(failed + QStringLiteral(" (a sheet holds 40 glyphs of 20 pixels)"));
        else if (AppData)
            AppData->LogVerb(failed);
        return false;
    }
    bmp->SetPixelFormat(pf32bit);
    Gm.Bitmap = std::move(bmp);
    Gm.MapWidth = Gm.Bitmap->Width();
    Gm.MapHeight = kCell;
    return true;
}

bool TPlgMatrix::Start()
{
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
    if (target && !target->isNull()) {
        const QRect r = vp.intersected(target->rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(target->scanLine(y)) + r.left(), r.width(), qRgb(0, 0, 0));
        if (form->HandleAllocated())
            form->Invalidate(r);
    }
    if (!LoadSheet(gmNormal, QStringLiteral("MatrixDark.png")) ||
        !LoadSheet(gmIntense, QStringLiteral("MatrixLight.png"))) {
        gmNormal.Bitmap.reset();
        gmIntense.Bitmap.reset();
        Stop();
        return false;
    }
    for (TGraphicManager* gm : {&gmNormal, &gmIntense}) {
        gm->Target = target;
        gm->Clip = vp;
    }
    const int w = vp.width(), h = vp.height();
    FColumns.resize(kColumns);
    for (TMatrixColumn& c : FColumns) {
        c = TMatrixColumn();
        c.ColumnX = vp.left() + Rng.Random(w / kCell) * kCell;
        c.CurPosY = vp.top() + Rng.Random(h / kCell) * kCell;
        c.MaxY = vp.top() + h;
        c.NumXSlots = w / kCell;
        c.ViewLeft = vp.left();
        c.ViewTop = vp.top();
        c.MapWidth = kCell;
        c.MapHeight = kCell;
        c.IsBlank = Rng.Random(3) == 2;
        c.Rng = &Rng;
        if (!c.IsBlank) {
            c.gmNormal = &gmNormal;
            c.gmIntense = &gmIntense;
            c.NumLetters = kGlyphs;
        }
    }
    return TPluginBaseAnim::Start();
}

void TPlgMatrix::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated() || FColumns.empty() || form->Busy(ViewPortRect()))
        return;
    UpdateFps();
    ++FrameCount;
    for (TMatrixColumn& c : FColumns)
        c.RenderNext();
    form->Invalidate(ViewPortRect());
    DrawFpsDC();
}
