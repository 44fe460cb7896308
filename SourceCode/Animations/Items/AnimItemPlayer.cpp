/*
 * Plays an animation source on the frame timer for a plug-in that opens a playlist item. An open
 * runs BeginOpen, then either OpenFailed, or BuildSource and UseOpenedSource followed by
 * StartOpenedItem or StartPlaying, which arms the timer. Each DrawNextFrame tick takes the current
 * frame from the TAnimSource, shows it, asks the source for the next LookAhead indexes and sets
 * the timer to that frame's delay. The prep built by MakePrep runs on the source's worker and
 * shares frame 0's average colour with the player through the FAverage atomic. While FStillPending
 * is set, the next frame shown is painted into the viewport bitmap and presented whole by Compose;
 * later frames go straight to the desktop window through Present.
 */
#include "AnimItemPlayer.h"

#include "Platform/Errors.h"
#include "QuillVcl/Graph/Util.h"
#include "Platform/DesktopWindow.h"
#include "VmDrawingForm.h"
#include "VmLog.h"
#include "VmMonitorEx.h"
#include "VmPlayList.h"
#include "VmWallpaperList.h"
#include "VmWallpaper.h"

#include <QPainter>
#include <QTimer>

// A file delay under 10 ms plays at 100 ms: 0 and 5 both give 100, while 10 stays 10.
int PlayedDelay(int FileDelayMs)
{
    return FileDelayMs < 10 ? 100 : FileDelayMs;
}

// FCurFrame starts as a 1x1 bitmap; PlaceFrame later resizes it to the output size.
TAnimItemPlayer::TAnimItemPlayer(TVmMonitor* aMonitor, TEffectType aEffectType)
    : TPluginBaseAnim(aMonitor, aEffectType), FCurFrame(1, 1)
{
}

TAnimItemPlayer::~TAnimItemPlayer()
{
    TPluginBaseAnim::Stop();
}

void TAnimItemPlayer::Stop()
{
    TPluginBaseAnim::Stop();
    // Resetting after the base stop means a later start shows frame 0 again, moving forward.
    iCurFrame = 0;
    FFwdDirection = true;
}

std::shared_ptr<TAnimSource> TAnimItemPlayer::BuildSource(
    std::unique_ptr<IFrameDecoder> Decoder, const QString& Key, int KeepRecent,
    const std::function<void(int Index, const QString& Error)>& OnBadFrame, QString& FirstError)
{
    (void)OnBadFrame;
    (void)FirstError;
    // An empty key stays empty, so FindShared and Share ignore it and the source is never shared.
    // Otherwise the prep settings are appended, so players that prepare frames differently never
    // share a source.
    const QString key = Key.isEmpty() ? Key : Key + QLatin1Char('|') + PrepKey();
    // A hit reuses the live source and adopts its average-colour atomic, so AverageColorOfFirst
    // sees the colour that source's worker found; Decoder is released unused on return.
    if (std::shared_ptr<TAnimSource> shared = TAnimSource::FindShared(key)) {
        FAverage = shared->AverageShared;
        return shared;
    }
    const int count = Decoder->Count();
    const QSize out = ScalesFrames() ? OutputSize() : QSize();
    // Each frame counts at the larger of its decoded size and the output size, since the worker
    // holds the prepared frame. Example: 10 frames of 400x300 (480,000 bytes) scaled to 800x600
    // (1,920,000 bytes) need 19,200,000 bytes, under kKeepAllBytes, so all are kept if the budget
    // allows.
    const int64_t outBytes = int64_t(out.width()) * out.height() * 4;
    int64_t need = 0;
    for (int i = 0; i < count; ++i)
        need += std::max(Decoder->FrameBytes(i), outBytes);
    const bool keepAll = need <= std::min(AnimRamBudgetBytes(), kKeepAllBytes);
    // A fresh atomic for each built source; MakePrep captures this pointer, so it has to be set
    // before MakePrep runs.
    FAverage = std::make_shared<std::atomic<uint32_t>>(kUnknownColor);
    // Frame 0 is the worker's first: the window thread decodes nothing.
    auto source = std::make_shared<TAnimSource>(std::move(Decoder), count, keepAll ? count : KeepRecent, MakePrep());
    source->AverageShared = FAverage;
    // Only keep-all sources are registered for sharing.
    if (keepAll)
        TAnimSource::Share(key, source);
    return source;
}

QString TAnimItemPlayer::PrepKey() const
{
    // The key covers every input MakePrep reads: output size, blank flag, average flag, blank
    // colour and monitor colour.
    const RAnimationParams* a = Wallpaper ? Wallpaper->AnimParams : nullptr;
    // OutputSize is non-const, hence the cast inside this const method.
    const QSize out = ScalesFrames() ? const_cast<TAnimItemPlayer*>(this)->OutputSize() : QSize();
    return QStringLiteral("%1x%2|%3|%4|%5|%6")
        .arg(out.width())
        .arg(out.height())
        .arg(a && a->BlankDesktop)
        .arg(a && a->UseAverageClr && UsesAverageColor())
        .arg(a ? quint32(a->Color) : 0u)
        .arg(quint32(Monitor()->BkgColor));
}

TFramePrep TAnimItemPlayer::MakePrep()
{
    // Every setting is copied into the lambda now, because the lambda runs later on the source's
    // worker thread.
    const QSize out = ScalesFrames() ? OutputSize() : QSize();
    const RAnimationParams* a = Wallpaper ? Wallpaper->AnimParams : nullptr;
    const bool average = a && a->BlankDesktop && a->UseAverageClr && UsesAverageColor();
    const QColor fixed = ToQColor(!a || !a->BlankDesktop ? Monitor()->BkgColor : a->Color);
    // The atomic is shared by pointer, so a colour stored by the worker is seen by this player and
    // by later players of a shared source.
    std::shared_ptr<std::atomic<uint32_t>> avg = FAverage;
    return [out, fixed, average, avg](QImage Img) {
        QColor back = fixed;
        if (average) {
            // The first frame prepared is frame 0: its average colour.
            uint32_t v = avg->load();
            // Only the first image to get here while the colour is still unknown sets it, and the
            // average is taken before scaling.
            if (v == kUnknownColor) {
                v = uint32_t(AverageColorOf(Img));
                avg->store(v);
            }
            back = ToQColor(TColor(v));
        }
        // An empty out, from ScalesFrames returning false, keeps the frame's own size.
        if (!out.isEmpty() && Img.size() != out)
            Img = Img.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Other formats are converted so the loop below can read each pixel as a 32-bit QRgb.
        if (Img.format() != QImage::Format_ARGB32 && Img.format() != QImage::Format_RGB32)
            Img = Img.convertToFormat(Img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // An RGB32 frame has no transparency to blend, and a null image is returned as it is.
        if (Img.isNull() || Img.format() == QImage::Format_RGB32)
            return Img;
        // Transparent parts show the background: laid on it in place.
        const uint32_t br = uint32_t(back.red()), bg = uint32_t(back.green()), bb = uint32_t(back.blue());
        for (int y = 0; y < Img.height(); ++y) {
            auto* p = reinterpret_cast<QRgb*>(Img.scanLine(y));
            for (int x = 0; x < Img.width(); ++x) {
                const QRgb c = p[x];
                const uint32_t a = uint32_t(qAlpha(c));
                if (a == 255)
                    continue;
                // Straight alpha blend with rounding: alpha 128 and red 255 on a background red of
                // 0 give (255*128 + 127) / 255 = 128.
                const uint32_t r = (uint32_t(qRed(c)) * a + br * (255 - a) + 127) / 255;
                const uint32_t g = (uint32_t(qGreen(c)) * a + bg * (255 - a) + 127) / 255;
                const uint32_t b = (uint32_t(qBlue(c)) * a + bb * (255 - a) + 127) / 255;
                p[x] = qRgb(int(r), int(g), int(b));
            }
        }
        // Every pixel now has alpha 255 because qRgb sets it, so relabelling the image as RGB32
        // needs no conversion.
        Img.reinterpretAsFormat(QImage::Format_RGB32);
        return Img;
    };
}

void TAnimItemPlayer::SetSource(std::shared_ptr<TAnimSource> Source)
{
    FSource = std::move(Source);
    // FrameCount follows the source and is zero without one, which DrawNextFrame treats as nothing
    // to play.
    FrameCount = FSource ? quint32(FSource->Count()) : 0;
}

void TAnimItemPlayer::DropSource()
{
    FSource.reset();
    FrameCount = 0;
}

int TAnimItemPlayer::NextIndex(int Shown, bool&) const
{
    // Wraps to 0 after the last frame: with 5 frames, Shown 4 gives 0. Forward is left unchanged
    // here.
    return FrameCount == 0 || quint32(Shown) + 1 >= FrameCount ? 0 : Shown + 1;
}

int TAnimItemPlayer::UserDelay() const
{
    // -1 means there is no override, so ItemDelay uses the frame's own delay.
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
    // Clearing Wallpaper makes the later calls that check it treat the item as absent.
    Wallpaper = nullptr;
    return false;
}

void TAnimItemPlayer::UseOpenedSource(std::shared_ptr<TAnimSource> Source)
{
    SetSource(Source);
    // Marks the next frame shown as the still, which gets composed into the viewport bitmap.
    FStillPending = true;
}

bool TAnimItemPlayer::StartOpenedItem()
{
    // Wallpaper and its AnimParams are used without checks, so this must only follow a successful
    // open.
    const RAnimationParams& a = *Wallpaper->AnimParams;
    // Frame 0 may still be on its way: its delay and colour follow with it.
    const int interval = Source()->FirstKnown() ? ItemDelay(Source()->First()) : 5;
    // Black is returned while frame 0's colour is still unknown; DrawNextFrame refills the
    // background once frame 0 arrives.
    const TColor blank = a.UseAverageClr ? AverageColorOfFirst() : a.Color;
    return StartPlaying(a.BlankDesktop, blank, interval);
}

TWallpaper* TAnimItemPlayer::NextPlaylistItem(TWallpaper* (TPlayList::*Grid)(),
                                              TWallpaper* (TWallpaperList::*List)(int&))
{
    // A monitor with a playlist grid moves the grid's cursor. Otherwise the list is searched from
    // position -1, its start.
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
    return m ? m->SelectedItem() : nullptr;
}

void TAnimItemPlayer::PlaceFrame()
{
    const QSize out = OutputSize();
    const QRect& vp = ViewPortRect();
    // X never goes left of the viewport, but Y may. A 2000-wide frame in a 1920-wide viewport at 0
    // gets X = max(0, -40) = 0.
    DrawPosX = std::max(vp.left(), vp.left() + (vp.width() - out.width()) / 2);
    DrawPosY = vp.top() + (vp.height() - out.height()) / 2;
    // The size stays at least 1x1 even when the output size is empty.
    if (QSize(FCurFrame.Width(), FCurFrame.Height()) != out)
        FCurFrame.SetSize(std::max(1, out.width()), std::max(1, out.height()));
}

TColor TAnimItemPlayer::AverageColorOfFirst()
{
    // A colour already found by the worker is used. Otherwise it comes from First(), which has no
    // picture for a source that decoded frame 0 itself, giving black.
    if (FAverage && FAverage->load() != kUnknownColor)
        return TColor(FAverage->load());
    const TAnimFrame first = FSource ? FSource->First() : TAnimFrame();
    return first.Image.isNull() ? clBlack : AverageColorOf(first.Image);
}

TColor AverageColorOf(const QImage& Img)
{
    TBitmap bmp(Img.convertToFormat(QImage::Format_RGB32));
    bmp.SetPixelFormat(pf24bit);
    return GetAverageColor(&bmp, false);
}

bool TAnimItemPlayer::StartPlaying(bool Blank, TColor BlankColor, int FirstInterval)
{
    TPluginBaseAnim::Start();
    PlaceFrame();
    // The interval is never below 1 ms.
    FrameTimer->setInterval(std::max(1, FirstInterval));
    FBack = Blank ? BlankColor : Monitor()->BkgColor;
    if (TBitmap* vp = ViewportBMP())
        vp->Image().fill(ToQColor(FBack));
    // The first frame shown is composed on the background and presented whole.
    FStillPending = true;
    if (FSource)
        FSource->Want(QList<int>{int(iCurFrame)});
    if (AnimControlGui)
        AnimControlGui->SetVisible(true);
    return true;
}

void TAnimItemPlayer::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    // A tick before the window exists, without a source, or with no frames does nothing and leaves
    // the interval unchanged.
    if (!form || !form->HandleAllocated() || !FSource || FrameCount == 0 || !ViewportBMP())
        return;
    UpdateFps();
    // Wraps an index that is past the end of the current source.
    if (iCurFrame >= FrameCount)
        iCurFrame = 0;
    const int n = int(iCurFrame);
    TAnimFrame frame;
    bool failed = false;
    const bool have = FSource->Frame(n, frame, &failed);
    // Only frame 0, while the still is pending, stops playback; any other failed frame is passed
    // over below.
    if (failed && FStillPending && n == 0) {
        // The first frame cannot be had: nothing to play.
        EngineLogError(FirstFrameError() + (Wallpaper ? Wallpaper->FilePath() : QString()));
        Stop();
        return;
    }
    if (!have && !failed) {
        // Not decoded yet: the picture stays and the timer looks again soon.
        FSource->Want(QList<int>{n});
        FrameTimer->setInterval(5);
        return;
    }
    if (have && (FrameWidth <= 0 || FrameHeight <= 0)) {
        // No header told the size: frame 0's places the rest.
        FrameWidth = frame.Image.width();
        FrameHeight = frame.Image.height();
        PlaceFrame();
    }
    if (have)
        ShowFrame(frame);
    if (have && FStillPending) {
        // The first picture is the tile's still; the background of an item
        // that takes frame 0's colour is known now.
        FStillPending = false;
        const RAnimationParams* a = Wallpaper ? Wallpaper->AnimParams : nullptr;
        if (a && a->BlankDesktop && a->UseAverageClr && UsesAverageColor()) {
            FBack = AverageColorOfFirst();
            ViewportBMP()->Image().fill(ToQColor(FBack));
        }
        Compose();
        if (MonitorState())
            MonitorState()->UpdatePreviewViewport();
    } else if (have) {
        Present();
    }
    // A failed frame (have false) still advances, so it is skipped, and DelayAfter then gets an
    // empty frame.
    iCurFrame = unsigned(NextIndex(n, FFwdDirection));
    QList<int> ahead;
    int i = int(iCurFrame);
    bool fwd = FFwdDirection;
    // Collects up to LookAhead upcoming indexes, stopping at the first repeat: with 2 frames and
    // iCurFrame 1, ahead is [1, 0]. The direction is stepped on a copy so FFwdDirection stays as
    // NextIndex left it.
    for (int k = 0; k < LookAhead() && !ahead.contains(i); ++k) {
        ahead.append(i);
        i = NextIndex(i, fwd);
    }
    // Want replaces the source's whole wanted list, so frames left out of ahead may be trimmed.
    FSource->Want(ahead);
    FrameTimer->setInterval(std::max(1, DelayAfter(n, frame)));
}

void TAnimItemPlayer::ShowFrame(const TAnimFrame& Frame)
{
    // A frame prepared on the worker is already at output size on the background and is used
    // directly.
    if (Frame.Prepared) {
        FCurFrame.Assign(Frame.Image);
        return;
    }
    // An unprepared frame is scaled and laid on FBack here, on the window thread.
    const QSize out = ScalesFrames() ? OutputSize() : Frame.Image.size();
    QImage img = Frame.Image;
    if (img.size() != out && !out.isEmpty())
        img = img.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Transparent parts show the background.
    QImage shown(img.size(), QImage::Format_RGB32);
    if (shown.isNull())
        return;
    shown.fill(ToQColor(FBack));
    {
        // The painter is scoped so that it ends before the image is handed to FCurFrame.
        QPainter p(&shown);
        p.drawImage(0, 0, img);
    }
    FCurFrame.Assign(shown);
    FCurFrame.SetPixelFormat(pf24bit);
}

void TAnimItemPlayer::Present()
{
    TDrawingForm* form = DrawingForm();
    const QImage& img = FCurFrame.Image();
    // Clipped to the viewport: a frame larger than it shows its middle.
    const QRect at = QRect(QPoint(DrawPosX, DrawPosY), img.size()).intersected(ViewPortRect());
    if (!form || at.isEmpty() || img.isNull())
        return;
    // The source rectangle is the clipped area, shifted into the frame's own coordinates.
    form->Window()->Draw(QPoint(DrawPosX, DrawPosY), img, {at.translated(-DrawPosX, -DrawPosY)});
    DrawFpsDC();
}

void TAnimItemPlayer::Compose()
{
    TBitmap* vp = ViewportBMP();
    const QRect& r = ViewPortRect();
    {
        QPainter p(&vp->Image());
        // The viewport bitmap's origin is the viewport's top-left, so the window position is
        // offset by it.
        p.drawImage(DrawPosX - r.left(), DrawPosY - r.top(), FCurFrame.Image());
    }
    DrawFps(vp->Canvas());
    PresentFrame();
}
