/*
 * Runs the cellular fire animator as a monitor's wallpaper and allows one settings editor at a
 * time. The constructor and Start push Parameters into the animator. Each tick, DrawNextFrame
 * renders a frame and draws it by one of three paths: unscaled, enlarged straight into the
 * window's picture, or through FFrameBMP. FDrawMark, taken after every draw, lets the next frame
 * notice foreign drawing and redraw whole.
 */
#include "PluginFireDoom.h"

#include "FormFireDoomEditor.h"
#include "Platform/Errors.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"
#include "VmDrawingForm.h"

#include <QTimer>

TPlgFireDoom::TPlgFireDoom(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType), FAnimator(std::make_unique<TVmAnimFireDoom>()),
      FFrameBMP(std::make_unique<TBitmap>(0, 0, pf32bit))
{
    // Defaults come first, so an unknown monitor or missing keys still leave a full set. The
    // interval is 1000 / TargetFPS, so 30 fps gives 33 ms.
    Parameters.Reset();
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    Parameters.ApplyTo(FAnimator.get());
    FrameTimer->setInterval(1000 / Parameters.TargetFPS);
}

TPlgFireDoom::~TPlgFireDoom()
{
    // The QPointer is null once the editor has freed itself, so only an open editor is deleted,
    // and that happens before the effect stops.
    delete FEditor.data();
    Stop();
}

void TPlgFireDoom::ShowEditorModal()
{
    // A second request raises the open editor instead of opening another.
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmFireDoomEditor::ShowEditorModal(this);
}

void TPlgFireDoom::ApplyLiveSettings()
{
    Parameters.ApplyTo(FAnimator.get());
    // std::max keeps a zero TargetFPS from dividing by zero.
    FrameTimer->setInterval(1000 / std::max(1, Parameters.TargetFPS));
}

void TPlgFireDoom::SaveParameters()
{
    if (IMonitorState* state = MonitorState())
        Parameters.Save(state->OpenIni().get());
}

bool TPlgFireDoom::Start()
{
    Assert(ViewportBMP() != nullptr, QStringLiteral("No destination image!"));
    // Stops first, then sizes the animator and frame bitmap to the viewport and clears the bitmap
    // to black. FWholeFrame forces the first frame to be drawn entirely.
    Stop();
    const int w = ViewPortRect().width(), h = ViewPortRect().height();
    Parameters.ApplyTo(FAnimator.get());
    FAnimator->Resize(w, h);
    FFrameBMP->SetSize(w, h);
    FFrameBMP->Image().fill(Qt::black);
    FrameTimer->setInterval(1000 / std::max(1, Parameters.TargetFPS));
    FWholeFrame = true;
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return TPluginBaseAnim::Start();
}

void TPlgFireDoom::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated())
        return;
    form->ReassertZOrder();
    UpdateFps();
    TBitmap* frame = FAnimator->RenderFrame();
    if (!frame)
        return;
    ++FrameCount;
    const QPoint at = ViewPortRect().topLeft();
    const QRect area(at, FFrameBMP->Image().size());
    // Only the rows the frame changed, unless something else drew over the
    // viewport since the last frame (or the label is drawn over it).
    const bool whole = FWholeFrame || ShowFPS || form->DrawnOver(FDrawMark, area);
    const int changedTop = whole ? 0 : FAnimator->ChangedTop();
    FWholeFrame = false;
    // The frame already covers FFrameBMP, so it is drawn unscaled, from changedTop down;
    // changedTop 40 on a 100-row frame draws QRect(0, 40, width, 60).
    if (frame->Width() >= FFrameBMP->Width() && frame->Height() >= FFrameBMP->Height()) {
        if (ShowFPS) {
            DrawFps(frame->Canvas());
            FAnimator->ForgetFrame();
        }
        if (changedTop < frame->Height())
            form->DrawParts(at.x(), at.y(), *frame,
                            {QRect(0, changedTop, frame->Width(), frame->Height() - changedTop)});
        FDrawMark = form->DrawMark();
        return;
    }
    // Enlarged straight into the window's picture: no frame-sized copy.
    QImage view = ShowFPS ? QImage() : form->View(area);
    if (!view.isNull()) {
        const int y0 = Resample::EnlargeLinearInto(frame->Image(), view, changedTop);
        if (y0 < view.height())
            form->Invalidate(QRect(at.x(), at.y() + y0, view.width(), view.height() - y0));
        FDrawMark = form->DrawMark();
        return;
    }
    // Used with the frame-rate label or when no view is available: enlarges the whole frame into
    // FFrameBMP, adds the label and draws it entire.
    Resample::EnlargeLinearInto(frame->Image(), FFrameBMP->Image());
    DrawFps(FFrameBMP->Canvas());
    form->Draw(at.x(), at.y(), *FFrameBMP);
    FDrawMark = form->DrawMark();
}

TfrmFireDoomEditor* TPlgFireDoom::Editor() const
{
    return FEditor.data();
}
