/*
 * Builds the drawing surfaces for the three ways a show runs: full-screen windows of its own, one
 * per monitor; parts of a host's window (or the root window), one per monitor it covers; and a
 * preview that cycles pictures into a foreign window. The module show gathers the Present calls of
 * its surfaces into one zero-delay timer shot that copies each pending Screen into the host. It
 * rebuilds its surfaces when the host resizes. The preview polls its window until it is viewable,
 * then decodes and paints one picture per timer tick, and ends once the window is gone.
 */
#include "uSpawnForms.h"

#include "FormDrawSurface.h"
#include "Platform/DebugOutput.h"
#include "Platform/Monitors.h"
#include "Platform/SaverScreen.h"
#include "QuillVcl/Visual/AppData.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <utility>

namespace {

// Monitors with empty bounds are skipped. When none remain, the desktop rectangle is used, or
// failing that each Qt screen's geometry, so the list is empty only when Qt lists no screens
// either.
QList<QRect> MonitorRects()
{
    RefreshScreen();
    const TScreenInfo& screen = CurrentScreen();
    QList<QRect> out;
    for (const TMonitor& m : screen.Monitors)
        if (!m.BoundsRect.isEmpty())
            out.append(m.BoundsRect);
    if (out.isEmpty() && !screen.DesktopRect.isEmpty())
        out.append(screen.DesktopRect);
    if (out.isEmpty())
        for (QScreen* s : QGuiApplication::screens())
            out.append(s->geometry());
    return out;
}

// The screen's content under Rect, black when it cannot be read.
QImage ContentUnder(const QRect& Rect)
{
    QImage img = GrabScreenArea(Rect);
    // An unreadable area becomes an opaque black image of Rect's size, so the caller gets a
    // picture of that size either way.
    if (img.isNull()) {
        img = QImage(Rect.size(), QImage::Format_RGB32);
        img.fill(0xFF000000);
    }
    return img;
}

}  // namespace

void PlaceFormOnMonitor(QWidget* Form, int MonitorIndex)
{
    // The caller must pass a form that is already shown.
    Assert(Form && Form->isVisible(), QStringLiteral("Assertion failure"));
    const QList<QRect> monitors = MonitorRects();
    // An index outside the current monitor list leaves the form where it is.
    if (MonitorIndex < 0 || MonitorIndex >= monitors.size())
        return;
    Form->setGeometry(monitors.at(MonitorIndex));
}

// Returns the input grab on the first surface. With no monitors it returns null, and the show is
// not started.
std::unique_ptr<TSaverInputGrab> SpawnForms(TScreenSaver* Saver)
{
    const QList<QRect> monitors = MonitorRects();
    // Read before any surface covers the screen.
    QList<QImage> under;
    // dtBlank keeps no desktop bitmap, so no screen read is made for it.
    for (const QRect& r : monitors)
        under.append(Saver->DrawType == dtBlank ? QImage() : ContentUnder(r));
    TAppData* app = TAppData::Instance();
    for (int i = 0; i < monitors.size(); ++i) {
        TfrmDrawSurface* form = nullptr;
        app->CreateForm(form, false, asNone);
        form->setGeometry(monitors.at(i));
        form->DesktopBitmap = under.at(i);
        form->show();
        PlaceFormOnMonitor(form, i);
        // The title is the monitor's index as text.
        form->setWindowTitle(QString::number(i));
        Saver->Forms.append(form);
    }
    std::unique_ptr<TSaverInputGrab> grab;
    if (!Saver->Forms.isEmpty()) {
        auto* first = static_cast<TfrmDrawSurface*>(Saver->Forms.first());
        first->raise();
        first->activateWindow();
        grab = std::make_unique<TSaverInputGrab>(first->windowHandle());
        // The show starts only after every surface is in Forms, since a pass draws on all of them.
        Saver->StartShow();
    }
    return grab;
}

// ------------------------------------------------------------ module

void TModuleSurface::Present() { FShow->SchedulePut(this); }

// ScreenRect's part over each monitor, in the window's own coordinates; FirstMonitor gets the
// first monitor touched. Example: a window at (1920,0) sized 1920x1080, over monitors at (0,0) and
// (1920,0) of that size, gives one rect (0,0,1920x1080) and FirstMonitor 1. Without any overlap
// the whole window is one surface.
QList<QRect> HostSurfaceRects(const QRect& ScreenRect, const QList<QRect>& Monitors, int* FirstMonitor)
{
    QList<QRect> out;
    if (FirstMonitor)
        *FirstMonitor = 0;
    for (int i = 0; i < Monitors.size(); ++i) {
        const QRect part = ScreenRect.intersected(Monitors.at(i));
        if (part.isEmpty())
            continue;
        if (out.isEmpty() && FirstMonitor)
            *FirstMonitor = i;
        out.append(part.translated(-ScreenRect.topLeft()));
    }
    if (out.isEmpty())
        out.append(QRect(QPoint(0, 0), ScreenRect.size()));
    return out;
}

TModuleShow::TModuleShow(TScreenSaver* Saver, quint64 Window, QObject* Parent)
    : QObject(Parent), FSaver(Saver), FHost(std::make_unique<TForeignWindow>(Window ? Window : RootWindowId()))
{
    // A single shot at 0 ms collects every Present made in the same event-loop turn into one batch
    // of puts.
    FPut.setSingleShot(true);
    FPut.setInterval(0);
    connect(&FPut, &QTimer::timeout, this, &TModuleShow::PutPending);
}

void TModuleShow::SchedulePut(TModuleSurface* Surface)
{
    // A surface already pending is not added again, so it is put once per shot.
    if (!FPending.contains(Surface))
        FPending.append(Surface);
    if (!FPut.isActive())
        FPut.start();
}

void TModuleShow::PutPending()
{
    // Surfaces deleted after they were scheduled are skipped by the FSurfaces check.
    const QList<TModuleSurface*> due = std::exchange(FPending, {});
    for (TModuleSurface* s : due)
        if (FSurfaces.contains(s))
            FHost->Put(s->Screen, s->Rect().topLeft());
}

TModuleShow::~TModuleShow()
{
    for (TModuleSurface* s : FSurfaces) {
        // Each surface leaves the saver's Forms before it is deleted, so Forms keeps no pointer to
        // a freed surface.
        FSaver->Forms.removeAll(s);
        delete s;
    }
}

bool TModuleShow::Valid() const { return FHost->Valid(); }

void TModuleShow::Start()
{
    connect(FHost.get(), &TForeignWindow::Resized, this, [this] { Rebuild(); });
    // An expose puts each surface's current Screen again, without a new drawing pass.
    connect(FHost.get(), &TForeignWindow::Exposed, this, [this] {
        for (TModuleSurface* s : FSurfaces)
            SchedulePut(s);
    });
    connect(FHost.get(), &TForeignWindow::Gone, this, [this] {
        if (OnHostGone)
            OnHostGone();
    });
    Rebuild();
}

void TModuleShow::Rebuild()
{
    int first = 0;
    const QList<QRect> rects = HostSurfaceRects(FHost->ScreenRect(), MonitorRects(), &first);
    if (rects.size() == FSurfaces.size()) {
        // The same monitors at a new size: the pictures follow.
        for (int i = 0; i < rects.size(); ++i) {
            FSurfaces.at(i)->SetRect(rects.at(i));
            FSaver->Redraw(FSurfaces.at(i));
        }
        return;
    }
    // A different count of parts means the surfaces are built anew. started tells a rebuild during
    // a show, which only needs a new pass, from the first build, which starts the show.
    const bool started = !FSurfaces.isEmpty();
    // The pending puts point at surfaces that are about to be deleted.
    FPending.clear();
    for (TModuleSurface* s : FSurfaces) {
        FSaver->Forms.removeAll(s);
        delete s;
    }
    FSurfaces.clear();
    for (const QRect& r : rects) {
        auto* s = new TModuleSurface(this, r);
        if (FSaver->DrawType != dtBlank)
            s->DesktopBitmap = ContentUnder(r.translated(FHost->ScreenRect().topLeft()));
        FSurfaces.append(s);
        FSaver->Forms.append(s);
    }
    if (started) {
        FSaver->DrawAllMonitors();
        return;
    }
    // A process per monitor: neighbours start one item apart, as surfaces do.
    FSaver->CurentImage = first;
    FSaver->StartShow();
}

// ------------------------------------------------------------ preview

TPreviewRun::TPreviewRun(TScreenSaver* Saver, quint64 Window, QObject* Parent)
    : QObject(Parent), FSaver(Saver)
{
    // Without a window FWindow stays null, so Valid is false and Start ends the run at once.
    if (Window)
        FWindow = std::make_unique<TForeignWindow>(Window);
    // One timer serves both phases: it polls every kWaitMs until the window is viewable, then
    // ticks every kPictureMs, once per picture.
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FWaiting)
            Wait();
        else
            Cycle();
    });
}

TPreviewRun::~TPreviewRun() = default;

bool TPreviewRun::Valid() const { return FWindow && FWindow->Valid(); }

void TPreviewRun::Start()
{
    // Without a playlist the run ends before the window is looked at.
    if (!FSaver->PlaylistLoaded) {
        OutputDebugText(QStringLiteral("no PlaylistLoaded!"));
        End();
        return;
    }
    if (!Valid()) {
        End();
        return;
    }
    connect(FWindow.get(), &TForeignWindow::Gone, this, [this] { End(); });
    FTimer.start(kWaitMs);
    Wait();
}

void TPreviewRun::Wait()
{
    // While the window is unviewable the run keeps waiting. Once it is viewable, the timer
    // switches to the picture interval and a first picture is asked for at once.
    switch (FWindow->State()) {
    case TWindowState::Gone:
        End();
        return;
    case TWindowState::Unviewable:
        return;
    case TWindowState::Viewable:
        FWaiting = false;
        FTimer.start(kPictureMs);
        Cycle();
        return;
    }
}

void TPreviewRun::Cycle()
{
    // A tick that comes while a decode runs is skipped, so at most one decode is in flight.
    if (FEnded || FDecoding)
        return;
    if (FWindow->State() != TWindowState::Viewable) {
        End();
        return;
    }
    // While the window has an empty size, nothing is decoded until the next tick.
    if (FWindow->Size().isEmpty())
        return;
    // The picture decodes on a worker; the window thread stays free.
    FDecoding = true;
    // The run may be deleted before the decode returns; the guarded pointer makes the callback do
    // nothing then.
    QPointer<TPreviewRun> self(this);
    FSaver->DecodeNext(FWindow->Size(), [self](const QImage& Img) {
        if (!self)
            return;
        self->FDecoding = false;
        self->Show(Img);
    });
}

void TPreviewRun::Show(const QImage& Img)
{
    // With a null picture the window keeps its last picture, and the next tick tries again.
    if (FEnded || Img.isNull())
        return;
    if (FWindow->State() != TWindowState::Viewable) {
        End();
        return;
    }
    const QSize size = FWindow->Size();
    if (size.isEmpty())
        return;
    // The frame is built at the window's size now, which may differ from the size the picture was
    // decoded for.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(0xFF000000);
    TScreenSaver::PaintPreview(picture, Img);
    FWindow->Put(picture, QPoint(0, 0));
    ++FShown;
}

void TPreviewRun::End()
{
    // OnEnd fires only once, however many paths call End.
    if (FEnded)
        return;
    FEnded = true;
    FTimer.stop();
    if (OnEnd)
        OnEnd();
}
