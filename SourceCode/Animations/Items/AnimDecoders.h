#pragma once
// The frame decoders of the animation plug-ins (AnimSource.h):
// - TGifFrameDecoder: the streaming GIF decoder (GifDecoder.h), which
//   composes each frame on one reused canvas; the frame's own delay in ms;
// - TWebPFrameDecoder: libwebp's animation decoder over the file's bytes,
//   BGRA canvases, the delay from the frame timestamps;
// - TFolderFrameDecoder: one picture file a frame, through the image
//   loader, fitted to a box (the monitor's viewport).
// Each refuses, with a reason, a file that is not there, not of its kind or
// that claims a canvas larger than MaxFrameBytes or than its frames (and a
// GIF's bytes) justify (CanvasJustified, Vcl/Imaging/Graphic.h), before
// allocating for it. The GIF and WebP decoders hold their canvases within
// the budget of the decodes running at one time (DecodeBudget.h), reserved
// on the thread that decodes and kept while the decoder lives.
// A decoder is used by one thread at a time.

#include "AnimSource.h"
#include "Vcl/Imaging/GifDecoder.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QByteArray>
#include <QSize>
#include <QStringList>
#include <memory>

struct WebPAnimDecoder;

class TGifFrameDecoder final : public IFrameDecoder {
public:
    ~TGifFrameDecoder() override;
    // Nil with Error set when the file cannot be read as a GIF.
    static std::unique_ptr<TGifFrameDecoder> Make(const QString& FileName, int64_t MaxFrameBytes, QString& Error);

    int Count() const override { return FCount; }
    int64_t FrameBytes(int) const override { return int64_t(FSize.width()) * FSize.height() * 4; }
    bool Sequential() const override { return true; }
    bool Rewind(QString& Error) override;
    // Out.Image shares the decoder's canvas: the next Decode writes a new
    // canvas only while a copy is still held elsewhere.
    bool Decode(int Index, TAnimFrame& Out, QString& Error) override;
    QSize CanvasSize() const { return FSize; }
    int LoopCount() const { return FGif.LoopCount(); }

private:
    TGifFrameDecoder() = default;
    TGifDecoder FGif;
    TDecodeReservation FHeld;
    int FCount = 0;
    QSize FSize;
};

class TWebPFrameDecoder final : public IFrameDecoder {
public:
    ~TWebPFrameDecoder() override;
    // Reasons: "read" (cannot read), "empty", "create" (not a WebP the
    // decoder takes, or too large), "canvas" (a canvas its frames do not
    // justify; Detail says so), "memory" (the decodes running hold the
    // budget; Detail says so), "info". A file is judged by its chunk
    // headers alone (a few bytes a frame; a still picture is one frame, an
    // animation without a complete frame has none); its bytes are read, the
    // budget reserved and the decoder made with the first frame decoded or
    // Rewind, so on the thread that decodes.
    static std::unique_ptr<TWebPFrameDecoder> Make(const QString& FileName, int64_t MaxFrameBytes, QString& Reason,
                                                   QString& Detail);

    int Count() const override { return FCount; }
    int64_t FrameBytes(int) const override { return int64_t(FSize.width()) * FSize.height() * 4; }
    bool Sequential() const override { return true; }
    bool Rewind(QString& Error) override;
    bool Decode(int Index, TAnimFrame& Out, QString& Error) override;
    QSize CanvasSize() const { return FSize; }
    // The file was cut short; only its complete frames are decoded.
    bool Cut() const { return FCut; }

private:
    TWebPFrameDecoder() = default;
    // Reads the file and makes the decoder (Make's reasons).
    bool Load(QString& Reason, QString& Detail);
    bool LoadForFrames(QString& Error);
    QString FFileName;
    int64_t FMaxFrameBytes = 0;
    bool FCut = false;
    QByteArray FBytes;
    TDecodeReservation FHeld;
    WebPAnimDecoder* FDecoder = nullptr;
    int FCount = 0;
    QSize FSize;
    int FLastTimestamp = 0;
};

class TFolderFrameDecoder final : public IFrameDecoder {
public:
    // Files: the frames in order. Each decoded picture is fitted
    // proportionally into Box (an empty box keeps the picture's size).
    TFolderFrameDecoder(const QStringList& Files, const QSize& Box);

    int Count() const override { return int(FFiles.size()); }
    int64_t FrameBytes(int Index) const override;
    bool Sequential() const override { return false; }
    bool Rewind(QString&) override { return true; }
    bool Decode(int Index, TAnimFrame& Out, QString& Error) override;
    // The size frame Index is shown at, from its file's header alone
    // (empty when the header does not say).
    QSize ShownSize(int Index) const;

private:
    // A picture of its own size Full as a frame shows it.
    QSize FrameOf(QSize Full) const;
    QStringList FFiles;
    QSize FBox;
};

// Size of W x H fitted proportionally into Box (the larger of the two
// shrink or grow factors that keeps it inside); at least 1 x 1.
QSize FitProportional(const QSize& Size, const QSize& Box);
