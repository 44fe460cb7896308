/*
 * Plays an animated WebP from the playlist. Open loads the WebP libraries from the application's
 * system folder when they are not loaded yet, builds a WebP decoder with the RAM budget in bytes,
 * and turns its failure reason into one error line. It then passes the decoder to BuildSource.
 * Start takes the next WebP item when none is set and opens it when no source is held; sizing and
 * delays use the same helpers as the GIF player.
 */
#include "pluginAnimWebP.h"

#include "AnimDecoders.h"
#include "Vcl/Imaging/LibWebP.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "VmLog.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "pluginAnimGIF.h"

TPlgAnimWebP::TPlgAnimWebP(TVmMonitor* aMonitor) : TAnimItemPlayer(aMonitor, kEffectType) {}

TPlgAnimWebP::~TPlgAnimWebP()
{
    Stop();
}

void TPlgAnimWebP::ShowEditorModal()
{
    throw Exception(QStringLiteral("No editor for TPlgAnimWebP!"));
}

bool TPlgAnimWebP::Open(TWallpaper* aWallpaper)
{
    Assert(aWallpaper != nullptr, QStringLiteral("TPlgAnimWebP.Open: no wallpaper"));
    BeginOpen(aWallpaper);
    const QString path = aWallpaper->FilePath();
    // The libraries are loaded on first need; if loading fails, Open ends with the searched folder
    // named in the message.
    if (!WebPDemuxLoaded() && !LoadWebPLibraries(TAppDataCore::AppSysDir()))
        return OpenFailed(QStringLiteral("libwebpdemux.dll not found in: ") + TAppDataCore::AppSysDir() +
                    QStringLiteral("\nCannot play animated WebP: ") + path);
    QString reason, detail;
    std::unique_ptr<TWebPFrameDecoder> decoder = TWebPFrameDecoder::Make(path, AnimRamBudgetBytes(), reason, detail);
    // Make reports why it failed through reason: "read", "empty", "canvas" or "memory", and "info"
    // each get their own line, and any other reason gets the generic one.
    if (!decoder) {
        if (reason == QLatin1String("read"))
            return OpenFailed(QStringLiteral("Cannot read WebP file: ") + path + QStringLiteral("\n") + detail);
        if (reason == QLatin1String("empty"))
            return OpenFailed(QStringLiteral("Empty WebP file: ") + path);
        if (reason == QLatin1String("canvas") || reason == QLatin1String("memory"))
            return OpenFailed(QStringLiteral("Cannot play animated WebP: ") + path + QStringLiteral("\n") + detail);
        if (reason == QLatin1String("info"))
            return OpenFailed(QStringLiteral("Failed to get WebP animation info: ") + path);
        return OpenFailed(QStringLiteral("Failed to create WebP decoder for: ") + path);
    }
    // Cut separates a decode that stopped early from a file that really has a single frame.
    if (decoder->Count() <= 1)
        return OpenFailed(decoder->Cut() ? QStringLiteral("WebP decoded fewer than 2 frames: ") + path
                                   : QStringLiteral("This is not an animated WebP (single frame): ") + path);
    const QSize canvas = decoder->CanvasSize();
    FrameWidth = canvas.width();
    FrameHeight = canvas.height();
    QString error;
    std::shared_ptr<TAnimSource> source = BuildSource(
        std::move(decoder), SourceKey(path, QStringLiteral("webp")), 0,
        [&path](int Index, const QString&) {
            EngineLogError(QStringLiteral("Failed to decode WebP frame ") + QString::number(Index) +
                           QStringLiteral(": ") + path);
        },
        error);
    // A missing source first logs the frame 0 failure, then fails Open with the fewer-than-2 line.
    if (!source) {
        EngineLogError(QStringLiteral("Failed to decode WebP frame 0: ") + path);
        return OpenFailed(QStringLiteral("WebP decoded fewer than 2 frames: ") + path);
    }
    if (source->Count() < 2)
        return OpenFailed(QStringLiteral("WebP decoded fewer than 2 frames: ") + path);
    UseOpenedSource(source);
    return true;
}

bool TPlgAnimWebP::Start()
{
    // Unlike the GIF player, no chosen item is consulted and a set item is not checked for being
    // animated.
    if (!Wallpaper) {
        Wallpaper = NextPlaylistItem(&TPlayList::NextWebpWallpaper, &TWallpaperList::NextWebpWallpaper);
        if (!Wallpaper) {
            EngineLogWarn(QStringLiteral(
                "No animated WebP files found! Please drag some animated WebP files into the playlist."));
            return false;
        }
    }
    if (!Source() && !Open(Wallpaper))
        return false;
    Assert(FrameCount > 0, QStringLiteral("TPlgAnimWebP - Invalid frame count!"));
    return StartOpenedItem();
}

void TPlgAnimWebP::ComputeCenterAndZoom()
{
    PlaceFrame();
}

int TPlgAnimWebP::DelayAfter(int, const TAnimFrame& Frame)
{
    return ItemDelay(Frame);
}

QSize TPlgAnimWebP::OutputSize()
{
    return AnimOutputSize(Wallpaper, ViewPortRect(), FrameWidth, FrameHeight);
}
