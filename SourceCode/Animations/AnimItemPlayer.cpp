/*
 * Plays an animated playlist item on a monitor from a TAnimSource of decoded frames. BuildSource
 * decodes every frame into memory when the frames' bytes fit AnimRamBudgetBytes(), and shares that
 * source under Key; otherwise it returns a source that keeps the decoder and streams frames.
 * Opening runs BeginOpen, then UseOpenedSource (which shows frame 0 as a still), then
 * StartOpenedItem (which starts the timer); OpenFailed logs the error and resets. On each timer
 * tick DrawNextFrame flattens the current frame onto FBack in FCurFrame, requests the frames ahead
 * and sets the next interval, and Compose draws FCurFrame into the viewport bitmap.
 */
#include "AnimItemPlayer.h"

#include "Platform/Errors.h"
#include "QuillVcl/Graph/Util.h"
#include "VmDrawingForm.h"
#include "VmLog.h"
#include "VmMonitorEx.h"
#include "VmPlayList.h"
#include "VmWallpaperList.h"
#include "VmWallpaper.h"

#include <QPainter>
#include <QTimer>

// Delays under 10 ms, including 0 and negatives, play at 100 ms: 5 gives 100, while 40 stays 40.
int PlayedDelay(int FileDelayMs)
{
    return FileDelayMs < 10 ? 100 : FileDelayMs;
}

TAnimItemPlayer::TAnimItemPlayer(TVmMonitor* aMonitor, TEffectType aEffectType)
    : TPluginBaseAnim(aMonitor, aEffectType), FCurFrame(1, 1)
{
}

TAnimItemPlayer::~TAnimItemPlayer()
{
    // The qualified call runs only the base Stop and leaves the frame position as it is.
    TPluginBaseAnim::Stop();
}

void TAnimItemPlayer::Stop()
{
    TPluginBaseAnim::Stop();
    // Resets the position and direction so the next start begins at frame 0, going forward.
    iCurFrame = 0;
    FFwdDirection = true;
}

std::shared_ptr<TAnimSource> TAnimItemPlayer::BuildSource(
    std::unique_ptr<IFrameDecoder> Decoder, const QString& Key, int KeepRecent,
    const std::function<void(int Index, const QString& Error)>& OnBadFrame, QString& FirstError)
{
    // A source already shared under Key is reused, and the Decoder passed in is destroyed on
    // return.
    if (std::shared_ptr<TAnimSource> shared = TAnimSource::FindShared(Key))
        return shared;
    const int count = Decoder->Count();
    int64_t need = 0;
    for (int i = 0; i < count; ++i)
        need += Decoder->FrameBytes(i);
    // The sum of every frame's bytes decides which kind of source is built: all frames decoded
    // now, or streamed later.
    if (need <= AnimRamBudgetBytes()) {
        std::vector<TAnimFrame> frames;
        for (int i = 0; i < count; ++i) {
            TAnimFrame f;
            QString error;
            bool ok = false;
            try {
                ok = Decoder->Decode(i, f, error);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            if (ok) {
                frames.push_back(std::move(f));
                continue;
            }
            // Only a failing first frame fails the whole build. Later failures go to OnBadFrame
            // and are skipped, so the source may hold fewer than count frames. With a sequential
            // decoder, decoding stops at the first bad frame: if frame 4 of 10 fails, frames 0 to
            // 3 are kept.
            if (i == 0) {
                FirstError = error;
                return nullptr;
            }
            if (OnBadFrame)
                OnBadFrame(i, error);
            if (Decoder->Sequential())
                break;
        }
        // Only the fully decoded source is shared under Key; the streamed source below never is.
        auto source = std::make_shared<TAnimSource>(std::move(frames));
        TAnimSource::Share(Key, source);
        return source;
    }
    // Over budget, only frame 0 is decoded now, to prove the file can be read. The source then
    // owns the decoder and keeps KeepRecent recent frames.
    TAnimFrame first;
    QString error;
    bool ok = false;
    try {
        ok = Decoder->Decode(0, first, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!ok) {
        FirstError = error;
        return nullptr;
    }
    return std::make_shared<TAnimSource>(std::move(Decoder), count, first, KeepRecent);
}

void TAnimItemPlayer::SetSource(std::shared_ptr<TAnimSource> Source)
{
    FSource = std::move(Source);
    // FrameCount is kept equal to the source's count, and is 0 without a source.
    FrameCount = FSource ? quint32(FSource->Count()) : 0;
}

void TAnimItemPlayer::DropSource()
{
    FSource.reset();
    FrameCount = 0;
}

int TAnimItemPlayer::NextIndex(int Shown, bool&) const
{
    // Wraps to 0 after the last frame and ignores the direction flag. With FrameCount 3: 0 goes to
    // 1, 1 to 2, and 2 to 0.
    return FrameCount == 0 || quint32(Shown) + 1 >= FrameCount ? 0 : Shown + 1;
}

int TAnimItemPlayer::UserDelay() const
{
    // -1 means the item sets no user delay, and callers fall back to the frame's own delay.
    if (!Wallpaper || !Wallpaper->AnimParams || Wallpaper->AnimParams->DelayType != fdUser)
        return -1;
    Assert(Wallpaper->AnimParams->DelayValue >= 0, QStringLiteral("Negative DelayValue"));
    return Wallpaper->AnimParams->DelayValue;
}

int TAnimItemPlayer::ItemDelay(const TAnimFrame& Frame) const
{
    const int user = UserDelay();
    return user >= 0 ? user : PlayedDelay(Frame.DelayMs);
}

void TAnimItemPlayer::BeginOpen(TWallpaper* aWallpaper)
{
    Stop();
    DropSource();
    iCurFrame = 0;
    Wallpaper = aWallpaper;
}

bool TAnimItemPlayer::OpenFailed(const QString& Line)
{
    EngineLogError(Line);
    Stop();
    DropSource();
    Wallpaper = nullptr;
    return false;
}

void TAnimItemPlayer::UseOpenedSource(std::shared_ptr<TAnimSource> Source, QSize Canvas)
{
    SetSource(Source);
    FrameWidth = Canvas.width();
    FrameHeight = Canvas.height();
    TAnimFrame first;
    // Needs a non-null Source. Frame 0 is shown as a still picture before playback starts.
    Source->Frame(0, first);
    ShowStillFrame(TBitmap(first.Image));
}

bool TAnimItemPlayer::StartOpenedItem()
{
    // Needs Wallpaper and its AnimParams to be set, as they are after a successful open.
    const RAnimationParams& a = *Wallpaper->AnimParams;
    TAnimFrame first;
    Source()->Frame(0, first);
    const int interval = ItemDelay(first);
    const TColor blank = a.UseAverageClr ? AverageColorOfFirst() : a.Color;
    return StartPlaying(a.BlankDesktop, blank, interval);
}

TWallpaper* TAnimItemPlayer::NextPlaylistItem(TWallpaper* (TPlayList::*Grid)(),
                                              TWallpaper* (TWallpaperList::*List)(int&))
{
    // A monitor with a playlist grid takes precedence. Otherwise the monitor state's playlist is
    // asked, starting from position -1.
    if (auto* m = dynamic_cast<TVmMonitorEx*>(Monitor()); m && m->PlaylistGrid())
        return (m->PlaylistGrid()->*Grid)();
    if (MonitorState() && MonitorState()->Playlist()) {
        int pos = -1;
        return (MonitorState()->Playlist()->*List)(pos);
    }
    return nullptr;
}

TWallpaper* TAnimItemPlayer::ChosenPlaylistItem()
{
    auto* m = dynamic_cast<TVmMonitorEx*>(Monitor());
    if (!m || !m->PlaylistGrid() || m->PlaylistGrid()->IsEmpty())
        return nullptr;
    return m->PlaylistGrid()->CurrentWallpaper();
}

void TAnimItemPlayer::PlaceFrame()
{
    const QSize out = OutputSize();
    const QRect& vp = ViewPortRect();
    // Centres the output in the viewport. X never starts left of the viewport, while Y may go
    // above it: for a viewport 1080 high and an output 1200 high, Y is top - 60.
    DrawPosX = std::max(vp.left(), vp.left() + (vp.width() - out.width()) / 2);
    DrawPosY = vp.top() + (vp.height() - out.height()) / 2;
    // FCurFrame is resized only when the output size changes, and never below 1 x 1.
    if (QSize(FCurFrame.Width(), FCurFrame.Height()) != out)
        FCurFrame.SetSize(std::max(1, out.width()), std::max(1, out.height()));
}

TColor TAnimItemPlayer::AverageColorOfFirst()
{
    TAnimFrame f;
    // Black when there is no source or frame 0 is missing or null.
    if (!FSource || !FSource->Frame(0, f) || f.Image.isNull())
        return clBlack;
    TBitmap bmp(f.Image.convertToFormat(QImage::Format_RGB32));
    bmp.SetPixelFormat(pf24bit);
    return GetAverageColor(&bmp, false);
}

bool TAnimItemPlayer::StartPlaying(bool Blank, TColor BlankColor, int FirstInterval)
{
    TPluginBaseAnim::Start();
    PlaceFrame();
    FrameTimer->setInterval(std::max(1, FirstInterval));
    // FBack is the colour behind transparent pixels in ShowFrame and the fill of the viewport.
    FBack = Blank ? BlankColor : Monitor()->BkgColor;
    if (TBitmap* vp = ViewportBMP())
        vp->Image().fill(ToQColor(FBack));
    // Asks for the current frame before the first tick so that it can be decoded in time.
    if (FSource)
        FSource->Want(QList<int>{int(iCurFrame)});
    if (AnimControlGui)
        AnimControlGui->SetVisible(true);
    return true;
}

void TAnimItemPlayer::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    // The tick does nothing until the form, the source, frames and the viewport bitmap all exist.
    if (!form || !form->HandleAllocated() || !FSource || FrameCount == 0 || !ViewportBMP())
        return;
    UpdateFps();
    // Restarts at frame 0 when the position is beyond the frame count.
    if (iCurFrame >= FrameCount)
        iCurFrame = 0;
    const int n = int(iCurFrame);
    TAnimFrame frame;
    bool failed = false;
    const bool have = FSource->Frame(n, frame, &failed);
    if (!have && !failed) {
        // Not decoded yet: the picture stays and the timer looks again soon.
        FSource->Want(QList<int>{n});
        FrameTimer->setInterval(5);
        return;
    }
    // A frame that failed is not shown: the previous picture stays and playback moves on.
    if (have)
        ShowFrame(frame);
    iCurFrame = unsigned(NextIndex(n, FFwdDirection));
    QList<int> ahead;
    int i = int(iCurFrame);
    bool fwd = FFwdDirection;
    // Collects up to LookAhead() distinct indices, starting from the next one, and stops once
    // wrapping repeats an index. With FrameCount 3, a next index of 2 and a LookAhead of 5, the
    // list is 2, 0, 1.
    for (int k = 0; k < LookAhead() && !ahead.contains(i); ++k) {
        ahead.append(i);
        i = NextIndex(i, fwd);
    }
    FSource->Want(ahead);
    FrameTimer->setInterval(std::max(1, DelayAfter(n, frame)));
    Compose();
}

void TAnimItemPlayer::ShowFrame(const TAnimFrame& Frame)
{
    // Frames are scaled to the output size only when ScalesFrames() is true; otherwise they keep
    // their own size.
    const QSize out = ScalesFrames() ? OutputSize() : Frame.Image.size();
    QImage img = Frame.Image;
    if (img.size() != out && !out.isEmpty())
        img = img.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Transparent parts show the background.
    QImage shown(img.size(), QImage::Format_RGB32);
    // When the image cannot be allocated, the previous FCurFrame stays.
    if (shown.isNull())
        return;
    shown.fill(ToQColor(FBack));
    {
        // The painter's scope closes before Assign, so the painting is finished when it is copied.
        QPainter p(&shown);
        p.drawImage(0, 0, img);
    }
    FCurFrame.Assign(shown);
    FCurFrame.SetPixelFormat(pf24bit);
}

void TAnimItemPlayer::Compose()
{
    TBitmap* vp = ViewportBMP();
    const QRect& r = ViewPortRect();
    {
        QPainter p(&vp->Image());
        // DrawPosX and DrawPosY are in viewport coordinates, so the viewport's origin is
        // subtracted to get bitmap coordinates. vp is non-null here because DrawNextFrame checked
        // it.
        p.drawImage(DrawPosX - r.left(), DrawPosY - r.top(), FCurFrame.Image());
    }
    DrawFps(vp->Canvas());
    PresentFrame();
}
