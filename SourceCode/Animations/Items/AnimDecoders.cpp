#include "AnimDecoders.h"

#include "Vcl/Imaging/LibWebP.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "Vcl/Imaging/Graphic.h"
#include "Vcl/Imaging/WebPLayout.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <webp/decode.h>
#include <webp/demux.h>

namespace {

QImage ToFourByte(const QImage& Img)
{
    if (Img.format() == QImage::Format_ARGB32 || Img.format() == QImage::Format_RGB32)
        return Img;
    return Img.convertToFormat(Img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QString SizeText(const QSize& S)
{
    return QString::number(S.width()) + QLatin1Char('x') + QString::number(S.height());
}

// Cuts a partial animated WebP after its last complete frame and mends the
// RIFF size. False when no frame is complete.
// The bytes of the file's RIFF (at most the file): whatever follows them
// is no frame's. The position is left at the start.
qint64 RiffBytes(QFile& F)
{
    const qint64 size = F.size();
    if (!F.seek(0)) return size;
    const QByteArray head = F.peek(8);
    if (head.size() < 8 || !head.startsWith("RIFF")) return size;
    const auto* h = reinterpret_cast<const uint8_t*>(head.constData());
    const qint64 riff = 8 + qint64(uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24);
    return std::min(size, riff + (riff & 1));
}

bool CutToCompleteFrames(QByteArray& Bytes)
{
    WebPData data{reinterpret_cast<const uint8_t*>(Bytes.constData()), size_t(Bytes.size())};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
    if (!demux)
        return false;
    size_t end = 0;
    WebPIterator it;
    if (state >= WEBP_DEMUX_PARSED_HEADER && WebPDemuxGetFrame(demux, 1, &it)) {
        do {
            if (!it.complete)
                break;
            end = size_t(it.fragment.bytes + it.fragment.size - data.bytes);
        } while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
    }
    WebPDemuxDelete(demux);
    if (end < 12 || end > size_t(Bytes.size()))
        return false;
    end += end & 1;  // chunks are padded to even sizes
    if (end > size_t(Bytes.size()))
        Bytes.append(char(0));
    Bytes.truncate(qsizetype(end));
    const uint32_t riff = uint32_t(end - 8);
    for (int i = 0; i < 4; ++i)
        Bytes[4 + i] = char((riff >> (8 * i)) & 0xFF);
    return true;
}

}  // namespace

QSize FitProportional(const QSize& Size, const QSize& Box)
{
    if (Size.isEmpty() || Box.isEmpty())
        return Size;
    const double f = std::min(double(Box.width()) / Size.width(), double(Box.height()) / Size.height());
    return QSize(std::max(1, int(std::lround(Size.width() * f))), std::max(1, int(std::lround(Size.height() * f))));
}

// ---- GIF

TGifFrameDecoder::~TGifFrameDecoder() = default;

std::unique_ptr<TGifFrameDecoder> TGifFrameDecoder::Make(const QString& FileName, int64_t MaxFrameBytes,
                                                         QString& Error)
{
    std::unique_ptr<TGifFrameDecoder> d(new TGifFrameDecoder);
    if (!QFileInfo(FileName).isFile()) {
        Error = QStringLiteral("EFOpenError: cannot open the file");
        return nullptr;
    }
    if (!d->FGif.Open(FileName, Error))
        return nullptr;
    // Frames are composed on the logical screen the header names: checked
    // against the images the file holds, its bytes and the budget before
    // the canvas is allocated at the first frame.
    const QSize screen = d->FGif.Screen();
    const QString refusal = CanvasRefusal(screen, d->FGif.Covered(), d->FGif.FileBytes(), TCanvasOf::Gif);
    if (!refusal.isEmpty()) {
        Error = QStringLiteral("EInvalidGraphic: ") + refusal;
        return nullptr;
    }
    if (int64_t(screen.width()) * screen.height() * 4 > MaxFrameBytes) {
        Error = QStringLiteral("EOutOfMemory: frames of ") + SizeText(screen) +
                QStringLiteral(" pixels exceed the memory budget");
        return nullptr;
    }
    d->FSize = screen;
    d->FCount = d->FGif.FrameCount();
    if (d->FSize.isEmpty() || d->FCount <= 0) {
        Error = QStringLiteral("EInvalidGraphic: no GIF picture in the file");
        return nullptr;
    }
    return d;
}

bool TGifFrameDecoder::Rewind(QString& Error)
{
    if (FGif.Rewind())
        return true;
    Error = QStringLiteral("EReadError: cannot read the file again");
    return false;
}

bool TGifFrameDecoder::Decode(int, TAnimFrame& Out, QString& Error)
{
    // The canvas, and the pixels kept under a frame or a copy handed on,
    // within the budget shared with the other decodes; taken on the thread
    // that decodes.
    if (FHeld.Bytes() == 0 && !FHeld.Reserve(FrameBytes(0) * 2, Error))
        return false;
    int delay = 0;
    if (!FGif.Next(delay, Error))
        return false;
    Out.Image = FGif.Canvas();
    Out.DelayMs = delay;
    return true;
}

// ---- WebP

TWebPFrameDecoder::~TWebPFrameDecoder()
{
    if (FDecoder)
        WebPAnimDecoderDelete(FDecoder);
}

std::unique_ptr<TWebPFrameDecoder> TWebPFrameDecoder::Make(const QString& FileName, int64_t MaxFrameBytes,
                                                           QString& Reason, QString& Detail)
{
    std::unique_ptr<TWebPFrameDecoder> d(new TWebPFrameDecoder);
    d->FFileName = FileName;
    d->FMaxFrameBytes = MaxFrameBytes;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Reason = QStringLiteral("read");
        Detail = QStringLiteral("EFOpenError: ") + f.errorString();
        return nullptr;
    }
    if (f.size() == 0) {
        Reason = QStringLiteral("empty");
        return nullptr;
    }
    RWebPLayout layout;
    if (!ReadWebPLayout(f, layout)) {
        Reason = QStringLiteral("create");
        return nullptr;
    }
    const qint64 fileBytes = RiffBytes(f);
    f.close();
    // The chunk headers tell enough to accept the file or not; its bytes
    // are read, and the budget reserved, with the first frame (on the
    // thread that decodes). A still picture is one frame on a canvas of its
    // own size; an animation without a complete frame has none.
    const bool still = !layout.Animated;
    if (layout.Size.isEmpty()) {
        Reason = QStringLiteral("create");
        return nullptr;
    }
    const int64_t covered = still ? int64_t(layout.Size.width()) * layout.Size.height() : layout.Covered;
    const QString refusal = CanvasRefusal(layout.Size, covered, fileBytes);
    if (!refusal.isEmpty()) {
        Reason = QStringLiteral("canvas");
        Detail = refusal;
        return nullptr;
    }
    if (int64_t(layout.Size.width()) * layout.Size.height() * 4 * 2 > MaxFrameBytes) {
        Reason = QStringLiteral("create");
        return nullptr;
    }
    d->FSize = layout.Size;
    d->FCount = still ? 1 : layout.Frames;
    d->FCut = layout.Cut;
    return d;
}

bool TWebPFrameDecoder::Load(QString& Reason, QString& Detail)
{
    const QSize promised = FSize;
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Reason = QStringLiteral("read");
        Detail = QStringLiteral("EFOpenError: ") + f.errorString();
        return false;
    }
    FBytes = f.read(RiffBytes(f));
    if (f.error() != QFileDevice::NoError) {
        Reason = QStringLiteral("read");
        Detail = QStringLiteral("EReadError: ") + f.errorString();
        return false;
    }
    if (FBytes.isEmpty()) {
        Reason = QStringLiteral("empty");
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(FBytes.constData());
    const size_t size = size_t(FBytes.size());
    // The canvas is checked before the decoder allocates two of them.
    WebPData data{bytes, size};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) {
        // A file cut short keeps its whole frames: the bytes end after the
        // last complete one and the RIFF size says so.
        if (!CutToCompleteFrames(FBytes)) {
            Reason = QStringLiteral("create");
            return false;
        }
        FCut = true;
        data = WebPData{reinterpret_cast<const uint8_t*>(FBytes.constData()), size_t(FBytes.size())};
        demux = WebPDemux(&data);
        if (!demux) {
            Reason = QStringLiteral("create");
            return false;
        }
    }
    const QSize canvas(int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH)), int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT)));
    WebPDemuxDelete(demux);
    // The canvas rule, asked of the bytes read (the file may have changed
    // since Make); a still picture is composed on a canvas of its own size.
    RWebPLayout layout;
    QBuffer buf(&FBytes);
    if (!buf.open(QIODevice::ReadOnly) || !ReadWebPLayout(buf, layout)) {
        Reason = QStringLiteral("create");
        return false;
    }
    const int64_t covered = layout.Animated ? layout.Covered : int64_t(canvas.width()) * canvas.height();
    const QString refusal = CanvasRefusal(canvas, covered, FBytes.size());
    if (!refusal.isEmpty()) {
        Reason = QStringLiteral("canvas");
        Detail = refusal;
        return false;
    }
    if (canvas.isEmpty() || int64_t(canvas.width()) * canvas.height() * 4 * 2 > FMaxFrameBytes) {
        Reason = QStringLiteral("create");
        return false;
    }
    // libwebp's two canvases, the frame handed on and the file's bytes held
    // for the player's life, within the budget shared with the other decodes.
    if (!FHeld.Reserve(int64_t(canvas.width()) * canvas.height() * 4 * 3 + FBytes.size(), Detail)) {
        Reason = QStringLiteral("memory");
        return false;
    }
    WebPAnimDecoderOptions opts;
    if (!LibWebP::WebPAnimDecoderOptionsInit(&opts)) {
        Reason = QStringLiteral("create");
        return false;
    }
    opts.color_mode = MODE_BGRA;
    opts.use_threads = 1;
    FDecoder = LibWebP::WebPAnimDecoderNew(&data, &opts);
    if (!FDecoder) {
        FHeld.Release();
        Reason = QStringLiteral("create");
        return false;
    }
    WebPAnimInfo info;
    // A file changed since it was opened keeps the size promised, or is refused.
    if (!WebPAnimDecoderGetInfo(FDecoder, &info) ||
        (!promised.isEmpty() && QSize(int(info.canvas_width), int(info.canvas_height)) != promised)) {
        WebPAnimDecoderDelete(FDecoder);
        FDecoder = nullptr;
        FHeld.Release();
        Reason = QStringLiteral("info");
        return false;
    }
    FSize = QSize(int(info.canvas_width), int(info.canvas_height));
    if (promised.isEmpty())
        FCount = int(info.frame_count);
    return true;
}

bool TWebPFrameDecoder::Rewind(QString& Error)
{
    if (!FDecoder && !LoadForFrames(Error))
        return false;
    WebPAnimDecoderReset(FDecoder);
    FLastTimestamp = 0;
    return true;
}

bool TWebPFrameDecoder::Decode(int, TAnimFrame& Out, QString& Error)
{
    if (!FDecoder && !LoadForFrames(Error))
        return false;
    uint8_t* buf = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderHasMoreFrames(FDecoder) || !WebPAnimDecoderGetNext(FDecoder, &buf, &timestamp) || !buf) {
        Error = QStringLiteral("the frame cannot be decoded");
        return false;
    }
    QImage img(FSize, QImage::Format_ARGB32);
    if (img.isNull()) {
        Error = QStringLiteral("EOutOfMemory: no memory for the frame");
        return false;
    }
    const int stride = FSize.width() * 4;
    for (int y = 0; y < FSize.height(); ++y)
        std::memcpy(img.scanLine(y), buf + size_t(y) * size_t(stride), size_t(stride));
    Out.Image = img;
    Out.DelayMs = timestamp - FLastTimestamp;
    FLastTimestamp = timestamp;
    return true;
}

bool TWebPFrameDecoder::LoadForFrames(QString& Error)
{
    QString reason, detail;
    if (Load(reason, detail))
        return true;
    Error = QStringLiteral("the file cannot be read as an animated WebP (") + reason +
            (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) + QStringLiteral(")");
    return false;
}

// ---- folder

TFolderFrameDecoder::TFolderFrameDecoder(const QStringList& Files, const QSize& Box) : FFiles(Files), FBox(Box) {}

int64_t TFolderFrameDecoder::FrameBytes(int Index) const
{
    int w = -1, h = -1;
    if (Index >= 0 && Index < FFiles.size())
        GetImageResolution(FFiles[Index], w, h);
    if (w <= 0 || h <= 0)
        return FBox.isEmpty() ? 0 : int64_t(FBox.width()) * FBox.height() * 4;
    const QSize s = FBox.isEmpty() ? QSize(w, h) : FitProportional(QSize(w, h), FBox);
    return int64_t(s.width()) * s.height() * 4;
}

QSize TFolderFrameDecoder::FrameOf(QSize Full) const
{
    return FBox.isEmpty() || Full.isEmpty() ? Full : FitProportSize(Full.width(), Full.height(), FBox.width(), FBox.height());
}

QSize TFolderFrameDecoder::ShownSize(int Index) const
{
    if (Index < 0 || Index >= FFiles.size())
        return {};
    int w = -1, h = -1;
    try {
        if (!ReducibleShownSize(FFiles[Index], true, w, h))
            GetImageResolution(FFiles[Index], w, h);
    } catch (const std::exception&) {
        return {};
    }
    return w > 0 && h > 0 ? FrameOf(QSize(w, h)) : QSize();
}

bool TFolderFrameDecoder::Decode(int Index, TAnimFrame& Out, QString& Error)
{
    if (Index < 0 || Index >= FFiles.size() || !QFileInfo(FFiles[Index]).isFile()) {
        Error = QStringLiteral("EFOpenError: the file is gone");
        return false;
    }
    std::unique_ptr<TBitmap> bmp;
    QSize full;
    try {
        TPicture got = LoadPicture(FFiles[Index], FBox.isEmpty() ? TPictureRequest::Whole() : TPictureRequest::Fit(FBox));
        bmp = std::move(got.Bitmap);
        full = got.Full;
    } catch (const std::exception& e) {
        Error = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
        return false;
    }
    if (!bmp || bmp->Empty()) {
        Error = QStringLiteral("EInvalidGraphic: the picture cannot be decoded");
        return false;
    }
    QImage img = bmp->Image();
    // Framed by the picture's own size, as ShownSize says before it decodes.
    const QSize to = FrameOf(full.isEmpty() ? img.size() : full);
    if (img.size() != to)
        Stretch(&img, to.width(), to.height());
    Out.Image = ToFourByte(img);
    Out.DelayMs = 0;
    return true;
}
