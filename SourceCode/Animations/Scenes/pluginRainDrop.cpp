/*
 * Shows a picture with rain ripples over it, refracted through a water simulation. Start picks the
 * wallpaper or the first usable playlist file, and BeginLoad prepares it on a detached thread,
 * fitting it to the screen with its optional rain mask. LoadDone installs the result on the main
 * thread, guarded by the same generation counter that Stop bumps. DropTimer adds random drops,
 * limited to the mask's set cells when there is a mask, and MouseDropTimer adds drops at the
 * cursor. Each frame steps the water and refracts SrcImage into OutputImg, drawing it whole or
 * only its changed parts.
 */
#include "pluginRainDrop.h"

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Pointer.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "RainDropParamEditorForm.h"
#include "VmDrawingForm.h"
#include "VmMonitorEx.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace {

// Pictures below this side length are rejected both as loaded and after fitting.
constexpr int kMinSide = 3;

void LogRainError(const QString& Msg)
{
    if (AppData)
        AppData->LogError(Msg);
}

}  // namespace

void ClampRainParams(RRaindropParams& Params)
{
    // Amplitude is kept within 1..20, travel 10..2000, and the drop intervals within 1..1000 ms
    // and 10..1000 ms.
    Params.TargetFPS = RRaindropParams::ClampFPS(Params.TargetFPS);
    Params.Damping = RRaindropParams::ClampDamping(Params.Damping);
    Params.WaveAplitude = std::clamp(Params.WaveAplitude, 1, 20);
    Params.WaveTravelDist = std::clamp(Params.WaveTravelDist, 10, 2000);
    Params.DropInterval = std::clamp(Params.DropInterval, 1, 1000);
    Params.MouseDropInterv = std::clamp(Params.MouseDropInterv, 10, 1000);
}

// The mask is indexed [x][y]. Each new cell is set when any source cell in its span is set. With
// 10 columns scaled to 4, column 0 reads source 0..2 and column 1 reads 2..5, so the spans share
// their edge cells. An empty map or size gives an empty map.
TPixelMap ScalePixelMap(const TPixelMap& Map, int NewW, int NewH)
{
    const int oldW = int(Map.size());
    const int oldH = oldW > 0 ? int(Map[0].size()) : 0;
    if (oldW < 1 || oldH < 1 || NewW < 1 || NewH < 1)
        return {};
    TPixelMap out(size_t(NewW), std::vector<bool>(size_t(NewH), false));
    for (int x = 0; x < NewW; ++x) {
        // 64-bit products keep x*oldW from overflowing on large maps.
        const int x0 = int(int64_t(x) * oldW / NewW);
        const int x1 = std::min(int(int64_t(x + 1) * oldW / NewW), oldW - 1);
        for (int y = 0; y < NewH; ++y) {
            const int y0 = int(int64_t(y) * oldH / NewH);
            const int y1 = std::min(int(int64_t(y + 1) * oldH / NewH), oldH - 1);
            bool any = false;
            for (int ox = x0; ox <= x1 && !any; ++ox)
                for (int oy = y0; oy <= y1 && !any; ++oy)
                    any = Map[size_t(ox)].size() > size_t(oy) && Map[size_t(ox)][size_t(oy)];
            out[size_t(x)][size_t(y)] = any;
        }
    }
    return out;
}

TPlgRainDrop::TPlgRainDrop(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType), OutputImg(std::make_unique<TBitmap>(0, 0, pf32bit))
{
    Parameters.Reset();
    // Saved settings are read only for a known monitor and are clamped before the timer interval
    // divides by TargetFPS.
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    ClampRainParams(Parameters);
    ScreenWidth = ViewPortRect().width();
    ScreenHeight = ViewPortRect().height();
    FrameTimer->setInterval(1000 / Parameters.TargetFPS);
    DropTimer = new QTimer(this);
    MouseDropTimer = new QTimer(this);
    // An exception from a drop tick stops the plug-in instead of leaving the timer running.
    connect(DropTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { RainTick(); }, [this] { Stop(); }); });
    connect(MouseDropTimer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { MouseTick(); }, [this] { Stop(); }); });
}

TPlgRainDrop::~TPlgRainDrop()
{
    delete FEditor.data();
    Stop();
}

TfrmRainEditor* TPlgRainDrop::Editor() const
{
    return FEditor.data();
}

void TPlgRainDrop::Stop()
{
    // Bumping the generation drops any picture still being prepared.
    ++*FLoadGeneration;
    FLoading = false;
    TPluginBaseAnim::Stop();
    if (DropTimer)
        DropTimer->stop();
    if (MouseDropTimer)
        MouseDropTimer->stop();
}

void TPlgRainDrop::ApplyIntervals()
{
    FrameTimer->setInterval(1000 / Parameters.TargetFPS);
    DropTimer->setInterval(Parameters.DropInterval);
    MouseDropTimer->setInterval(Parameters.MouseDropInterv);
    // Mouse drops run only while the animation's frame timer is active.
    if (Parameters.MouseDrops && FrameTimer->isActive())
        MouseDropTimer->start();
    else
        MouseDropTimer->stop();
}

void TPlgRainDrop::SaveParameters()
{
    if (IMonitorState* state = MonitorState())
        Parameters.Save(state->OpenIni().get());
}

// Runs on the worker, with no plug-in state. Failure leaves Pic null, with Error set, Unsupported
// set, or neither when decoding gave an empty picture. Rain documents also bring their parameters
// and mask.
TRainPicture PrepareRainPicture(const QString& FileName, int ScreenW, int ScreenH)
{
    TRainPicture out;
    std::unique_ptr<TBitmap> pic;
    QSize own;
    TPixelMap mask;
    if (IsImage(FileName)) {
        // Shown at most the screen's size: decoded as far reduced as that
        // allows, its fit that of the picture's own size.
        TPicture got = LoadPicture(FileName, TPictureRequest::Fit(QSize(std::max(1, ScreenW), std::max(1, ScreenH))));
        pic = std::move(got.Bitmap);
        own = got.Full;
    } else if (TRainShelter::IsRainShelterFile(FileName)) {
        TRainShelter doc;
        try {
            if (doc.LoadFromFile(FileName) && doc.OrigImage && !doc.OrigImage->Empty()) {
                pic = std::make_unique<TBitmap>();
                pic->Assign(*doc.OrigImage);
                mask = doc.PixelMap;
                out.Params = doc.Params;
                // Document marks that Params came from the file and must replace the plug-in's
                // settings.
                out.Document = true;
            }
        } catch (const std::exception& e) {
            out.Error = QStringLiteral("TPlgRainDrop: cannot read ") + FileName + QStringLiteral(": ") +
                        QString::fromUtf8(e.what());
            return out;
        }
    } else {
        out.Unsupported = true;
        return out;
    }
    if (!pic || pic->Empty())
        return out;
    if (pic->Width() < kMinSide || pic->Height() < kMinSide) {
        out.Error = QStringLiteral("TPlgRainDrop: the picture is smaller than 3 x 3 pixels: ") + FileName;
        return out;
    }
    pic->SetPixelFormat(pf32bit);
    // The mask must match the picture; another size means no mask.
    if (!mask.empty() && (int(mask.size()) != pic->Width() || int(mask[0].size()) != pic->Height()))
        mask = ScalePixelMap(mask, pic->Width(), pic->Height());

    // A picture larger than the screen is stretched to the proportional fit of its own full size,
    // and the mask is rescaled with it.
    const int sw = std::max(1, ScreenW), sh = std::max(1, ScreenH);
    if (pic->Width() > sw || pic->Height() > sh) {
        if (own.isEmpty()) own = QSize(pic->Width(), pic->Height());
        const QSize fit = own.width() > sw || own.height() > sh ? FitProportSize(own.width(), own.height(), sw, sh) : own;
        Stretch(pic.get(), fit.width(), fit.height());
        pic->SetPixelFormat(pf32bit);
        if (!mask.empty())
            mask = ScalePixelMap(mask, pic->Width(), pic->Height());
    }
    // Anything still larger is cropped about its centre: 2000 pixels wide on a 1920 screen gives
    // ox = 40, and the mask is cut the same way.
    if (pic->Width() > sw || pic->Height() > sh) {
        const int nw = std::min(pic->Width(), sw), nh = std::min(pic->Height(), sh);
        const int ox = std::max(0, (pic->Width() - nw) / 2), oy = std::max(0, (pic->Height() - nh) / 2);
        CropBitmap(pic.get(), ox, oy, nw, nh);
        if (!mask.empty()) {
            TPixelMap cropped(size_t(nw), std::vector<bool>(size_t(nh), false));
            for (int x = 0; x < nw; ++x)
                for (int y = 0; y < nh; ++y) cropped[size_t(x)][size_t(y)] = mask[size_t(x + ox)][size_t(y + oy)];
            mask = std::move(cropped);
        }
    }
    // Fitting a very long, thin picture can leave a side below 3 pixels.
    if (pic->Width() < kMinSide || pic->Height() < kMinSide) {
        out.Error = QStringLiteral("TPlgRainDrop: the picture is smaller than 3 x 3 pixels once fitted: ") + FileName;
        return out;
    }
    out.Pic = std::move(pic);
    out.Mask = std::move(mask);
    return out;
}

void TPlgRainDrop::BeginLoad(const QString& FileName, bool Starting)
{
    // Each load takes a new generation, so only the latest BeginLoad's result is used. The screen
    // size is copied because the worker must not read the plug-in.
    const int generation = ++*FLoadGeneration;
    FLoading = true;
    const int sw = ScreenWidth, sh = ScreenHeight;
    QPointer<TPlgRainDrop> self(this);
    std::shared_ptr<std::atomic<int>> current = FLoadGeneration;
    // Detached: a decode waiting for the budget holds neither the plug-in
    // nor the window thread; its result is dropped when it comes too late.
    std::thread([self, current, generation, FileName, Starting, sw, sh] {
        if (current->load() != generation)
            return;
        auto picture = std::make_shared<TRainPicture>();
        try {
            *picture = PrepareRainPicture(FileName, sw, sh);
        } catch (const std::exception& e) {
            picture->Error = QStringLiteral("TPlgRainDrop: cannot read ") + FileName + QStringLiteral(": ") +
                             QString::fromUtf8(e.what());
        }
        // This is checked again after the slow prepare and once more on the main thread before
        // delivery.
        if (current->load() != generation)
            return;
        QueueOnMainThread([self, current, generation, FileName, Starting, picture] {
            if (!self || current->load() != generation)
                return;
            RunGuarded([&] { self->LoadDone(FileName, Starting, std::move(*picture)); }, [&] { self->Stop(); });
        });
    }).detach();
}

void TPlgRainDrop::LoadDone(const QString& FileName, bool Starting, TRainPicture Picture)
{
    FLoading = false;
    // The error and the unsupported warning are reported first, whichever branch follows.
    if (!Picture.Error.isEmpty())
        LogRainError(Picture.Error);
    if (Picture.Unsupported)
        MessageWarning(QStringLiteral("Unsupported file: ") + FileName);
    if (!Picture.Pic) {
        // A failed first load stops and blanks the monitor. A failed background change only halts
        // the timers and keeps the current picture on screen.
        if (Starting) {
            Stop();
            if (auto* mon = dynamic_cast<TVmMonitorEx*>(Monitor()))
                mon->BlankMonitor(QStringLiteral("Cannot find any valid files in playlist!"));
            LogRainError(QStringLiteral("TPlgRainDrop.Start: Cannot find any valid files in playlist!"));
        } else {
            // The last frame stays on screen; nothing runs until the next start.
            SetFrameTimerEnabled(false);
            DropTimer->stop();
            MouseDropTimer->stop();
            FStatus = asStopped;
        }
        return;
    }
    // For a background change the timers pause and FPS restarts while the new picture is
    // installed; they resume below.
    if (!Starting) {
        SetFrameTimerEnabled(false);
        DropTimer->stop();
        MouseDropTimer->stop();
        ResetFps();
    }
    TakePicture(Picture, FileName);
    // The first frame is drawn at once, then centred into the viewport bitmap so the preview shows
    // the new picture.
    DrawNextFrame(this);
    if (TBitmap* vp = ViewportBMP()) {
        FillBitmap(vp, clBlack);
        CenterBitmap(OutputImg.get(), vp);
    }
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    if (!Starting) {
        FStatus = asRunning;
        SetFrameTimerEnabled(true);
    }
    // Drops start at the new interval; ApplyIntervals then sets the frame and mouse timers.
    DropTimer->start(Parameters.DropInterval);
    ApplyIntervals();
}

void TPlgRainDrop::TakePicture(TRainPicture& Picture, const QString& FileName)
{
    // CurrentFilePath is kept only for rain documents; a plain image clears it.
    CurrentFilePath.clear();
    if (Picture.Document) {
        Parameters = Picture.Params;
        ClampRainParams(Parameters);
        CurrentFilePath = FileName;
    }
    SrcImage = std::move(Picture.Pic);
    PixelMap = std::move(Picture.Mask);
    FMaskCells.clear();
    const int w = SrcImage->Width(), h = SrcImage->Height();
    // Set mask cells are stored as y*w+x. With w = 100, cell (5, 2) becomes 205, which RainTick
    // splits back with % and /. PixelMap[x][y] is safe here because PrepareRainPicture made the
    // mask match the picture.
    if (!PixelMap.empty())
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (PixelMap[size_t(x)][size_t(y)])
                    FMaskCells.push_back(y * w + x);
    FrameTimer->setInterval(1000 / Parameters.TargetFPS);
    DropTimer->setInterval(Parameters.DropInterval);
    Water.SetSize(w, h);
    OutputImg->SetSize(w, h);
    OutputImg->Image() = SrcImage->Image().copy();
    // The next frame is drawn whole.
    FWholeFrame = true;
    const QRect vp = ViewPortRect();
    // The picture is centred in the viewport: a 1440-wide picture in a 1920-wide viewport starts
    // 240 pixels in.
    DrawPosX = vp.left() + (vp.width() - w) / 2;
    DrawPosY = vp.top() + (vp.height() - h) / 2;
}

void TPlgRainDrop::RainTick()
{
    if (!FrameTimer->isActive() || Water.Empty())
        return;
    // Each rain drop's strength is the travel distance plus up to 500 more.
    const int strength = Parameters.WaveTravelDist + Rng.Random(500);
    if (PixelMap.empty()) {
        // Without a mask, -1, -1 is passed instead of a chosen cell.
        Water.AddDrop(-1, -1, strength, Parameters.WaveAplitude, Rng);
        return;
    }
    // Uniform among the set cells; a mask without any gets no rain.
    if (FMaskCells.empty())
        return;
    const int cell = FMaskCells[size_t(Rng.Random(int(FMaskCells.size())))];
    Water.AddDrop(cell % Water.Width(), cell / Water.Width(), strength, Parameters.WaveAplitude, Rng);
}

void TPlgRainDrop::MouseTick()
{
    if (!FrameTimer->isActive() || Water.Empty())
        return;
    QPoint at;
    if (!Pointer().CursorPosNoWait(at))
        return;
    // The cursor is made relative to the picture. Drops land only more than one pixel inside every
    // edge, with amplitude 1 + Random(4).
    const int x = at.x() - DrawPosX, y = at.y() - DrawPosY;
    if (x > 1 && x < Water.Width() - 1 && y > 1 && y < Water.Height() - 1)
        Water.AddDrop(x, y, Parameters.WaveTravelDist, 1 + Rng.Random(4), Rng);
}

void TPlgRainDrop::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated() || !SrcImage || Water.Empty())
        return;
    UpdateFps();
    ++FrameCount;
    Water.WaveStep(Parameters.Damping);
    const QRect area(DrawPosX, DrawPosY, OutputImg->Width(), OutputImg->Height());
    // A whole redraw happens on the first frame, while FPS is shown or was just shown (to clear
    // it), or when the form reports drawing over the area since the last mark. Otherwise only the
    // FChanged parts are sent.
    const bool whole = FWholeFrame || ShowFPS || FFpsShown || form->DrawnOver(FDrawMark, area);
    if (whole)
        Water.InvalidateOutput();
    Water.RefractChanged(SrcImage->Image(), OutputImg->Image(), FChanged);
    DrawFps(OutputImg->Canvas());
    if (whole)
        form->Draw(DrawPosX, DrawPosY, *OutputImg);
    else
        form->DrawParts(DrawPosX, DrawPosY, *OutputImg, FChanged);
    // The mark taken after drawing lets the next frame detect drawing by others in between.
    FDrawMark = form->DrawMark();
    FWholeFrame = false;
    FFpsShown = ShowFPS;
}

bool TPlgRainDrop::Start()
{
    TBitmap* vp = ViewportBMP();
    Assert(vp != nullptr, QStringLiteral("No destination image!"));
    // Stop comes after blackening so any pending load is dropped before a new one begins.
    FillBitmap(vp, clBlack);
    Stop();
    QString file;
    // The current wallpaper is used when it is an image or rain file; otherwise the first playlist
    // entry of those kinds that exists on disk is used.
    if (Wallpaper && (IsImage(Wallpaper->FilePath()) || IsRainDrop(Wallpaper->FilePath())))
        file = Wallpaper->FilePath();
    else if (TWallpaperList* list = MonitorState() ? MonitorState()->Playlist() : nullptr) {
        for (int i = 0; i < list->Count() && file.isEmpty(); ++i) {
            TWallpaper* w = list->Items(i);
            const QString path = w ? w->FilePath() : QString();
            if ((IsImage(path) || IsRainDrop(path)) && QFileInfo(path).isFile())
                file = path;
        }
    }
    if (file.isEmpty()) {
        if (auto* mon = dynamic_cast<TVmMonitorEx*>(Monitor()))
            mon->BlankMonitor(QStringLiteral("Cannot find any valid files in playlist!"));
        LogRainError(QStringLiteral("TPlgRainDrop.Start: Cannot find any valid files in playlist!"));
        return false;
    }
    // Nothing of an earlier picture is drawn while this one loads.
    SrcImage.reset();
    BeginLoad(file, true);
    return TPluginBaseAnim::Start();
}

void TPlgRainDrop::ChangeBackground(const QString& FileName)
{
    // Only plain images replace the background; rain documents are ignored here.
    if (!IsImage(FileName))
        return;
    BeginLoad(FileName, false);
}

void TPlgRainDrop::ShowEditorModal()
{
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmRainEditor::ShowEditorModal(&Parameters, [this] { EditorClosed(); });
}

void TPlgRainDrop::EditorClosed()
{
    // Values from the editor are clamped before the intervals divide by TargetFPS.
    ClampRainParams(Parameters);
    Assert(Parameters.TargetFPS > 0, QStringLiteral("TPlgRainDrop.ShowEditorModal: TargetFPS must be > 0"));
    ApplyIntervals();
    // Also for a monitor without a section yet: writing creates it.
    SaveParameters();
}
