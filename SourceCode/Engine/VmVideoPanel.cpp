#include "VmVideoPanel.h"

#include "Platform/DesktopWindow.h"
#include "Platform/MainThread.h"
#include "Platform/VideoPlayer.h"

#include <algorithm>
#include <atomic>

// Shared by the panel and the player's frame signal. Queued is the only
// field the decoding thread touches; Panel is read and cut on the main
// thread only.
struct TVideoPanel::Link {
    std::atomic<bool> Queued{false};
    TVideoPanel* Panel = nullptr;
};

TVideoPanel::TVideoPanel(TDesktopWindow* Window) : FWindow(Window) {}

TVideoPanel::~TVideoPanel()
{
    SetPlayer(nullptr);
}

void TVideoPanel::SetPlayer(TVideoPlayer* Player, std::function<void(QImage&)> Hook)
{
    if (FLink)
        FLink->Panel = nullptr;
    FLink.reset();
    FPlayer = Player;
    FHook = std::move(Hook);
    FramesShown = 0;
    if (!Player)
        return;
    auto link = std::make_shared<Link>();
    link->Panel = this;
    FLink = link;
    // Decoding thread: at most one call waits at a time; it shows the
    // newest frame, so the frames in between are simply not shown.
    Player->OnFrame = [link] {
        if (link->Queued.exchange(true))
            return;
        QueueOnMainThread([link] {
            link->Queued.store(false);
            if (link->Panel)
                link->Panel->PresentNewest();
        });
    };
}

void TVideoPanel::Show(const QRect& R)
{
    Bounds = R;
    Visible = true;
}

void TVideoPanel::Hide(uint32_t Background)
{
    const bool wasShown = Visible;
    Visible = false;
    SetPlayer(nullptr);
    if (!wasShown || !FWindow || !FWindow->Valid())
        return;
    const QRect r = Bounds.intersected(FWindow->Image().rect());
    if (r.isEmpty())
        return;
    QImage& img = FWindow->Image();
    const QRgb px = Background | 0xFF000000;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::fill(row + r.left(), row + r.left() + r.width(), px);
    }
    FWindow->Update(r);
}

bool TVideoPanel::PresentNewest()
{
    if (!Visible || !FPlayer)
        return false;
    const bool window = FWindow && FWindow->Valid() && !Bounds.isEmpty();
    // Straight into the window's picture where the frame fills the panel
    // and the server is through with that part: no copy of the frame.
    if (window && FWindow->Image().rect().contains(Bounds) && !FWindow->Busy(Bounds)) {
        QImage& img = FWindow->Image();
        QImage view(img.bits() + qsizetype(Bounds.top()) * img.bytesPerLine() + Bounds.left() * 4, Bounds.width(),
                    Bounds.height(), img.bytesPerLine(), QImage::Format_RGB32);
        if (FPlayer->TakeFrameInto(view)) {
            if (FHook)
                FHook(view);
            FWindow->Update(Bounds);
            ++FramesShown;
            return true;
        }
    }
    QImage frame;
    if (!FPlayer->TakeFrame(frame) || frame.isNull())
        return false;
    if (FHook)
        FHook(frame);
    if (window) {
        // Clipped to the panel: a frame larger than it shows its top-left part.
        const int w = std::min(frame.width(), Bounds.width());
        const int h = std::min(frame.height(), Bounds.height());
        FWindow->Draw(Bounds.topLeft(), frame, {QRect(0, 0, w, h)});
    }
    ++FramesShown;
    return true;
}
