/*
 * Plays an animated GIF from the playlist. Start keeps the set item, else takes the monitor's
 * chosen item if it is playable, else the next GIF from the playlist or wallpaper list. Open
 * builds a GIF decoder with the RAM budget in bytes and hands it to BuildSource; playback then
 * runs through the base class, with ItemDelay per frame. AnimOutputSize, shared with the WebP
 * player, sizes the output from the item's resize settings. ExtractFrame returns a single frame on
 * request and waits for it when it is not decoded yet.
 */
#include "pluginAnimGIF.h"

#include "AnimDecoders.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "VmLog.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"

QSize AnimOutputSize(TWallpaper* Item, const QRect& ViewPort, int W, int H)
{
    // An empty or negative size gives 1x1.
    if (W <= 0 || H <= 0)
        return QSize(1, 1);
    if (!Item || !Item->ResizeParams)
        return FitProportional(QSize(W, H), ViewPort.size());
    // This is a copy, so the item's stored resize settings keep their own maximums; only the
    // viewport limits are set for this computation.
    RResizeParams p = *Item->ResizeParams;
    p.MaxWidth = ViewPort.width();
    p.MaxHeight = ViewPort.height();
    p.ComputeOutputSize(W, H);
    // The result is never smaller than 1x1.
    return QSize(std::max(1, int(p.OutW)), std::max(1, int(p.OutH)));
}

TPlgAnimGif::TPlgAnimGif(TVmMonitor* aMonitor) : TAnimItemPlayer(aMonitor, kEffectType) {}

TPlgAnimGif::~TPlgAnimGif()
{
    Stop();
}

void TPlgAnimGif::ShowEditorModal()
{
    throw Exception(QStringLiteral("No editor for TPlgAnimGif!"));
}

bool TPlgAnimGif::Open(TWallpaper* aWallpaper)
{
    Assert(aWallpaper != nullptr, QStringLiteral("TPlgAnimGif.Open: no wallpaper"));
    BeginOpen(aWallpaper);
    const QString file = aWallpaper->FilePath();
    QString error;
    std::unique_ptr<TGifFrameDecoder> decoder = TGifFrameDecoder::Make(file, AnimRamBudgetBytes(), error);
    if (!decoder)
        return OpenFailed(QStringLiteral("Cannot load GIF: ") + file + QStringLiteral("\n") + error);
    // A decoder with one frame is a still GIF and is refused before any source is built; the count
    // is checked again on the built source.
    if (decoder->Count() <= 1)
        return OpenFailed(QStringLiteral("This is not an animated GIF: ") + file);
    const QSize canvas = decoder->CanvasSize();
    FrameWidth = canvas.width();
    FrameHeight = canvas.height();
    std::shared_ptr<TAnimSource> source = BuildSource(
        std::move(decoder), SourceKey(file, QStringLiteral("gif")), 0,
        [&file](int Index, const QString& Error) {
            EngineLogWarn(QStringLiteral("GIF frame ") + QString::number(Index) + QStringLiteral(" cannot be decoded: ") +
                          file + QStringLiteral(" - ") + Error);
        },
        error);
    if (!source)
        return OpenFailed(QStringLiteral("Cannot load GIF: ") + file + QStringLiteral("\n") + error);
    if (source->Count() <= 1)
        return OpenFailed(QStringLiteral("This is not an animated GIF: ") + file);
    UseOpenedSource(source);
    return true;
}

bool TPlgAnimGif::Start()
{
    // Playable means the item is present, is a GIF by its path, and reports itself as animated.
    const auto playable = [](TWallpaper* w) { return w && IsGIF(w->FilePath()) && w->IsAnimated(); };
    // Chosen as the monitor's effect, the player finds the monitor's still
    // picture: it plays the GIF the user selected, else the next one.
    if (Wallpaper && !Source() && !playable(Wallpaper))
        Wallpaper = nullptr;
    if (!Wallpaper) {
        TWallpaper* chosen = ChosenPlaylistItem();
        // The monitor's chosen item wins when it is playable; otherwise the playlist or wallpaper
        // list supplies the next GIF.
        Wallpaper = playable(chosen) ? chosen
                                     : NextPlaylistItem(&TPlayList::NextGifWallpaper, &TWallpaperList::NextGifWallpaper);
        if (!Wallpaper) {
            EngineLogWarn(QStringLiteral("No GIF files found! Please drag some animated GIF files into the playlist."));
            return false;
        }
    }
    if (!Source() && !Open(Wallpaper))
        return false;
    Assert(FrameCount > 0, QStringLiteral("TPlgAnimGif - Invalid frame count!"));
    return StartOpenedItem();
}

void TPlgAnimGif::Pause()
{
    TAnimItemPlayer::Pause();
}

void TPlgAnimGif::Resume()
{
    TAnimItemPlayer::Resume();
}

void TPlgAnimGif::ComputeCenterAndZoom()
{
    PlaceFrame();
}

TBitmap* TPlgAnimGif::ExtractFrame(int FrameNo)
{
    // The range is checked first: -1 or FrameCount itself gives nil with the warning.
    if (FrameNo < 0 || quint32(FrameNo) >= FrameCount) {
        EngineLogWarn(QStringLiteral("Invalid frame number. Total frames in this GIF: ") + QString::number(FrameCount));
        return nullptr;
    }
    Assert(Source() != nullptr, QStringLiteral("No frame in renderer!"));
    TAnimFrame f;
    // A frame not decoded yet is requested and waited on with a limit of 5000. A timeout, or a
    // frame still missing afterwards, gives nil.
    if (!Source()->Frame(FrameNo, f)) {
        Source()->Want(QList<int>{FrameNo});
        if (!Source()->WaitFor(FrameNo, 5000) || !Source()->Frame(FrameNo, f))
            return nullptr;
    }
    // A null image gives nil rather than an empty bitmap.
    return f.Image.isNull() ? nullptr : new TBitmap(f.Image);
}

int TPlgAnimGif::DelayAfter(int, const TAnimFrame& Frame)
{
    return ItemDelay(Frame);
}

QSize TPlgAnimGif::OutputSize()
{
    // Unlike the frames player, the output follows the item's resize settings within the viewport.
    return AnimOutputSize(Wallpaper, ViewPortRect(), FrameWidth, FrameHeight);
}
