/*
 * The fire plug-in owns a fire animator and a bitmap the size of the viewport. It passes
 * Parameters to the animator and to the frame timer, and on each tick it renders a frame and draws
 * it on the desktop window at the viewport's top-left. A frame narrower or shorter than the
 * viewport is enlarged first. Parameters are read from the monitor's INI section in the
 * constructor and written back by SaveParameters. The settings dialog changes them and then calls
 * ApplyLiveSettings, Start or SaveParameters.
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
    // The defaults come first, so a monitor that is not known keeps them.
    Parameters.Reset();
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    Parameters.ApplyTo(FAnimator.get());
    FrameTimer->setInterval(1000 / Parameters.TargetFPS);
}

TPlgFireDoom::~TPlgFireDoom()
{
    // The dialog goes before the plug-in it points at. When no dialog is open, the QPointer yields
    // nullptr and the delete does nothing.
    delete FEditor.data();
    Stop();
}

void TPlgFireDoom::ShowEditorModal()
{
    // A second request only brings the open dialog to the front.
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmFireDoomEditor::ShowEditorModal(this);
}

void TPlgFireDoom::ApplyLiveSettings()
{
    Parameters.ApplyTo(FAnimator.get());
    // The max keeps the division defined. For example, 30 fps gives 33 ms and 60 fps gives 16 ms.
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
    // Stopping first lets Start serve as the restart that the dialog's Apply relies on.
    Stop();
    const int w = ViewPortRect().width(), h = ViewPortRect().height();
    Parameters.ApplyTo(FAnimator.get());
    // The animator gets the full viewport size, but the frame it renders may be smaller;
    // DrawNextFrame enlarges that frame into FFrameBMP.
    FAnimator->Resize(w, h);
    FFrameBMP->SetSize(w, h);
    FFrameBMP->Image().fill(Qt::black);
    FrameTimer->setInterval(1000 / std::max(1, Parameters.TargetFPS));
    // One frame is drawn at once, so the desktop shows the fire before the first timer tick.
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return TPluginBaseAnim::Start();
}

void TPlgFireDoom::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    // With no desktop window, or one without a handle, the tick is skipped and no frame is
    // counted.
    if (!form || !form->HandleAllocated())
        return;
    form->ReassertZOrder();
    UpdateFps();
    TBitmap* frame = FAnimator->RenderFrame();
    if (!frame)
        return;
    ++FrameCount;
    const QPoint at = ViewPortRect().topLeft();
    // A frame at least as large as the viewport is drawn as it is. A smaller one, such as 960x540
    // on a 1920x1080 viewport, is first stretched linearly into FFrameBMP.
    if (frame->Width() >= FFrameBMP->Width() && frame->Height() >= FFrameBMP->Height()) {
        DrawFps(frame->Canvas());
        form->Draw(at.x(), at.y(), *frame);
        return;
    }
    Resample::EnlargeLinearInto(frame->Image(), FFrameBMP->Image());
    DrawFps(FFrameBMP->Canvas());
    form->Draw(at.x(), at.y(), *FFrameBMP);
}

TfrmFireDoomEditor* TPlgFireDoom::Editor() const
{
    return FEditor.data();
}
