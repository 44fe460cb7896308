#include "VideoPlayer.h"

#include "AudioOut.h"
#include "LateLibrary.h"
#include "Platform/CanvasBound.h"

#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The FFmpeg functions this player calls, from the libraries opened at the
// first Open (Platform/LateLibrary.h): the program starts without them.
#define VELORA_FFMPEG_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set_int) \
    X(av_find_best_stream) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_move_ref) \
    X(av_frame_unref) \
    X(av_guess_frame_rate) \
    X(av_log_set_level) \
    X(av_max_alloc) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_move_ref) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale_rnd) \
    X(av_seek_frame) \
    X(av_strerror) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_get_delay) \
    X(swr_init) \
    X(sws_freeContext) \
    X(sws_getCachedContext) \
    X(sws_scale)

namespace {
namespace ff {
#define VELORA_FF_POINTER(Name) decltype(&::Name) Name = nullptr;
VELORA_FFMPEG_FUNCTIONS(VELORA_FF_POINTER)
#undef VELORA_FF_POINTER
}  // namespace ff
}  // namespace

namespace {

// The largest block FFmpeg may ask for: a plane of the largest picture
// allowed (kMaxPixels) at 16 bits a sample, and a margin.
constexpr size_t kMaxFfmpegBlock = size_t(160) << 20;

#define VELORA_SONAME(Lib, Major) "lib" Lib ".so." AV_STRINGIFY(Major)

// Empty once FFmpeg's libraries are open and bound, else why they are not.
const QString& FfmpegError()
{
    static const QString error = [] {
        TLateLibrary lib({VELORA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                          VELORA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                          VELORA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
                          VELORA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                          VELORA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)});
#define VELORA_FF_BIND(Name) lib.Bind(ff::Name, #Name);
        VELORA_FFMPEG_FUNCTIONS(VELORA_FF_BIND)
#undef VELORA_FF_BIND
        // FFmpeg's own messages stay out of the program's output; errors
        // come back as LastError and OnError.
        if (lib.Loaded()) {
            ff::av_log_set_level(AV_LOG_QUIET);
            // No single block above what the largest picture allowed needs
            // (a lying index or sample table asks gigabytes of a few KB).
            ff::av_max_alloc(kMaxFfmpegBlock);
        }
        return lib.Error();
    }();
    return error;
}

}  // namespace

namespace {

// Pictures larger than this are refused (no allocation for a lying header):
// 8K UHD, as animation canvases.
constexpr int kMaxSide = kMaxCanvasSide;
constexpr int64_t kMaxPixels = kMaxCanvasPixels;

// The demuxers of video files. FFmpeg's picture and animation demuxers
// (gif, webp_pipe, image2, apng, ...) are left to the picture readers,
// which hold an animation to the canvas rule: a GIF named clip.mp4 is no
// video.
bool VideoDemuxer(const char* Name)
{
    static const char* const kVideo[] = {
        "avi", "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg", "mpegts", "mpegtsraw", "mpegvideo",
        "asf", "ogg", "rm", "nsv", "flv", "live_flv", "h264", "hevc", "m4v", "vc1", "dv", "mxf", "nut",
        "ivf", "wtv", "obu", "cavsvideo", "dirac", "h261", "h263", "yuv4mpegpipe"};
    if (!Name)
        return false;
    for (const char* v : kVideo)
        if (std::strcmp(Name, v) == 0)
            return true;
    return false;
}

// Picture codecs, which a video container may name too.
bool PictureCodec(AVCodecID Id)
{
    switch (Id) {
    case AV_CODEC_ID_GIF: case AV_CODEC_ID_APNG: case AV_CODEC_ID_PNG: case AV_CODEC_ID_WEBP:
    case AV_CODEC_ID_BMP: case AV_CODEC_ID_TIFF: case AV_CODEC_ID_TARGA: case AV_CODEC_ID_PAM:
    case AV_CODEC_ID_PPM: case AV_CODEC_ID_PGM: case AV_CODEC_ID_PGMYUV: case AV_CODEC_ID_PBM:
    case AV_CODEC_ID_SGI: case AV_CODEC_ID_PCX: case AV_CODEC_ID_SUNRAST: case AV_CODEC_ID_XBM:
    case AV_CODEC_ID_XWD: case AV_CODEC_ID_JPEG2000: case AV_CODEC_ID_JPEGLS: case AV_CODEC_ID_DDS:
    case AV_CODEC_ID_EXR: case AV_CODEC_ID_PSD: case AV_CODEC_ID_XPM: case AV_CODEC_ID_ALIAS_PIX:
        return true;
    default:
        return false;
    }
}

// The largest picture a file of Bytes may claim: even one still black 4K
// frame takes a byte per 6,500 pixels (VP9; H.264 one per 2,500), so
// 12,288 pixels a byte (at least 1 Mpixel) refuses only headers that the
// data cannot back. The decoder's frames and the scaled picture take
// about 8.5 bytes a claimed pixel.
constexpr int64_t kPixelsPerByte = 12288;
int64_t MaxPixelsFor(int64_t Bytes)
{
    return std::clamp<int64_t>(Bytes > kMaxPixels / kPixelsPerByte ? kMaxPixels : Bytes * kPixelsPerByte,
                               int64_t(1) << 20, kMaxPixels);
}

QString AvError(int Code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ff::av_strerror(Code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pictures decoded ahead of their time, at most; compressed picture data
// read ahead (to reach sound stored later in the file), at most.
constexpr size_t kMaxQueued = 4;
constexpr int64_t kMaxHeldBytes = int64_t(8) << 20;

// Decoding threads for a W x H video: each frame thread holds a copy of
// the decoder's state and pictures of its own, so no more than the
// picture needs (one decodes 1080p at 60 frames a second with room).
int DecoderThreads(int W, int H)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int want = int64_t(W) * H <= int64_t(1920) * 1088 ? 1 : 4;
    return std::min(want, cores);
}

// Output pictures are reused once nobody holds them any more: no new
// pages each frame. Mostly one is enough: the presenter copies a picture
// out at once, and one not taken yet is taken back for the next.
class TPicturePool {
public:
    explicit TPicturePool(std::atomic<int>& Made) : FMade(Made) {}

    // A picture of Size that nobody else holds, to write into (its bits()
    // do not copy); a copy of it goes on, and the slot is free again once
    // every copy is gone. While all are held it waits a little for one
    // (Quit ends the wait) before it makes another. Null when there is no
    // memory.
    QImage& Take(const QSize& Size, const std::atomic<bool>& Quit)
    {
        FSlots.erase(std::remove_if(FSlots.begin(), FSlots.end(),
                                    [&](const QImage& I) { return I.size() != Size && I.isDetached(); }),
                     FSlots.end());
        for (int waited = 0;; ++waited) {
            bool some = false;
            for (QImage& img : FSlots) {
                if (img.size() != Size)
                    continue;
                some = true;
                if (img.isDetached()) {
                    // The last holder's reads come before these writes.
                    std::atomic_thread_fence(std::memory_order_acquire);
                    return img;
                }
            }
            if (!some || waited >= kWaitMs || Quit.load())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QImage img(Size, QImage::Format_RGB32);
        if (!img.isNull())
            ++FMade;
        if (img.isNull() || FSlots.size() >= kKeep) {
            FSpare = img;
            return FSpare;
        }
        FSlots.push_back(img);
        return FSlots.back();
    }

private:
    // The one being shown, one in hand, one to spare for a slow presenter.
    static constexpr size_t kKeep = 3;
    static constexpr int kWaitMs = 50;
    std::vector<QImage> FSlots;
    QImage FSpare;
    std::atomic<int>& FMade;
};

struct TFrameFree {
    void operator()(AVFrame* F) const { ff::av_frame_free(&F); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;

// A decoded picture as the decoder gave it (its buffers are the decoder's,
// handed back when this lets go), waiting for its time.
struct TTimedFrame {
    TFramePtr Frame;
    double Time = 0;  // on the player's timeline, seconds
    int Number = 0;   // in the file
};

}  // namespace

struct TVideoPlayer::Impl {
    AVFormatContext* Fmt = nullptr;
    AVCodecContext* VDec = nullptr;
    AVCodecContext* ADec = nullptr;
    int VStream = -1;
    int AStream = -1;
    SwsContext* Sws = nullptr;  // the owner's thread's
    int SwsFlags = 0;
    std::unique_ptr<TPicturePool> Pool;  // the owner's thread's
    SwrContext* Swr = nullptr;
    AVPacket* Pkt = nullptr;
    AVFrame* Frm = nullptr;

    mutable std::mutex Lock;  // the fields below
    QSize FrameSize;
    QSize Out;
    QRgb Back = 0xFF000000;
    double Ratio = 0;
    TFramePtr Mailbox;
    int MailNumber = 0;
    bool MailFull = false;
    int NextNumber = 0;
    QString Error;

    // Sound waiting for the audio thread.
    std::mutex ALock;
    std::condition_variable ACond;
    std::deque<int16_t> Ring;
    std::unique_ptr<IAudioSink> Sink;
    std::atomic<int64_t> Played{0};  // frames the sink has played
    bool AudioEnded = false;

    // Timeline.
    double LoopBase = 0;      // where the current loop starts
    double VideoEnd = 0;      // end of the last picture of this loop (relative)
    int64_t AudioThisLoop = 0;
    double WallStart = 0;     // without sound: the steady clock's start
    double PausedAt = 0;
    double PausedTotal = 0;
    int ErrorsThisLoop = 0;
    int64_t SilenceOwed = 0;  // frames of silence the ring still gets before the next loop's sound

    ~Impl()
    {
        // Nothing was made without the libraries.
        if (!Fmt && !VDec && !ADec && !Sws && !Swr && !Pkt && !Frm)
            return;
        ff::sws_freeContext(Sws);
        ff::swr_free(&Swr);
        ff::av_packet_free(&Pkt);
        ff::av_frame_free(&Frm);
        ff::avcodec_free_context(&VDec);
        ff::avcodec_free_context(&ADec);
        ff::avformat_close_input(&Fmt);
    }

    size_t RingFrames()
    {
        std::lock_guard<std::mutex> l(ALock);
        return Ring.size() / kAudioChannels;
    }
};

TVideoPlayer::TVideoPlayer() : D(std::make_unique<Impl>()) {}

TVideoPlayer::~TVideoPlayer()
{
    Stop();
}

QRect TVideoPlayer::PictureRect(const QSize& Out, int W, int H, int SarNum, int SarDen, double Ratio)
{
    if (Out.isEmpty() || W <= 0 || H <= 0)
        return QRect(QPoint(0, 0), Out);
    if (Ratio < 0)
        return QRect(QPoint(0, 0), Out);
    double aspect = Ratio > 0 ? Ratio : double(W) / H;
    if (Ratio == 0 && SarNum > 0 && SarDen > 0)
        aspect *= double(SarNum) / SarDen;
    int w = Out.width();
    int h = int(std::lround(w / aspect));
    if (h > Out.height()) {
        h = Out.height();
        w = int(std::lround(h * aspect));
    }
    w = std::clamp(w, 1, Out.width());
    h = std::clamp(h, 1, Out.height());
    return QRect((Out.width() - w) / 2, (Out.height() - h) / 2, w, h);
}

void TVideoPlayer::Reset()
{
    auto fresh = std::make_unique<Impl>();
    {
        std::lock_guard<std::mutex> l(D->Lock);
        fresh->Out = D->Out;
        fresh->Back = D->Back;
        fresh->Ratio = D->Ratio;
    }
    D = std::move(fresh);
    FOpened = false;
    FHasAudio = false;
}

bool TVideoPlayer::Open(const QString& FileName)
{
    Stop();
    Reset();
    FQuit = false;
    return OpenFile(FileName);
}

void TVideoPlayer::Start(const QString& FileName)
{
    Stop();
    Reset();
    FQuit = false;
    FPaused = false;
    FRunning = true;
    FDecoder = std::thread([this, FileName] {
        if (!OpenFile(FileName)) {
            if (!FQuit.load() && OnStartFailed)
                OnStartFailed(LastError());
        } else if (!FQuit.load()) {
            BeginPlay();
            DecodeLoop();
        }
        FRunning = false;
    });
}

bool TVideoPlayer::OpenFile(const QString& FileName)
{
    auto fail = [this](const QString& Msg) {
        std::lock_guard<std::mutex> l(D->Lock);
        D->Error = Msg;
        return false;
    };
    if (!FfmpegError().isEmpty())
        return fail(QStringLiteral("The video libraries cannot be loaded: ") + FfmpegError());
    // The name's own bytes (a name need not be UTF-8).
    const QByteArray name = QFile::encodeName(FileName);
    // A pipe or a device would hold the read (and Stop) for good.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(QStringLiteral("Cannot open the file: not a regular file"));
    // Stop cuts a slow read short (a file on a stalled network share).
    D->Fmt = ff::avformat_alloc_context();
    if (!D->Fmt)
        return fail(QStringLiteral("Cannot open the file: out of memory"));
    D->Fmt->interrupt_callback.callback = [](void* Self) -> int {
        return static_cast<TVideoPlayer*>(Self)->FQuit.load() ? 1 : 0;
    };
    D->Fmt->interrupt_callback.opaque = this;
    int r = ff::avformat_open_input(&D->Fmt, name.constData(), nullptr, nullptr);
    if (r < 0)
        return fail(QStringLiteral("Cannot open the file: ") + AvError(r));
    if (!VideoDemuxer(D->Fmt->iformat ? D->Fmt->iformat->name : nullptr))
        return fail(QStringLiteral("Not a video file: ") + QString::fromUtf8(D->Fmt->iformat ? D->Fmt->iformat->name : "?"));
    // The probe decodes pictures too: the same bound for them.
    const int64_t maxPixels = MaxPixelsFor(QFileInfo(FileName).size());
    std::vector<AVDictionary*> probeOpts(D->Fmt->nb_streams, nullptr);
    for (AVDictionary*& o : probeOpts)
        ff::av_dict_set_int(&o, "max_pixels", maxPixels, 0);
    r = ff::avformat_find_stream_info(D->Fmt, probeOpts.empty() ? nullptr : probeOpts.data());
    for (AVDictionary*& o : probeOpts)
        ff::av_dict_free(&o);
    if (r < 0)
        return fail(QStringLiteral("Cannot read the streams: ") + AvError(r));
    D->VStream = ff::av_find_best_stream(D->Fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (D->VStream < 0)
        return fail(QStringLiteral("The file has no video stream"));
    const AVCodecParameters* vp = D->Fmt->streams[D->VStream]->codecpar;
    if (PictureCodec(vp->codec_id))
        return fail(QStringLiteral("Not a video file: the stream holds pictures"));
    if (vp->width <= 0 || vp->height <= 0 || vp->width > kMaxSide || vp->height > kMaxSide ||
        int64_t(vp->width) * vp->height > maxPixels)
        return fail(QStringLiteral("Unsupported picture size %1 x %2").arg(vp->width).arg(vp->height));
    const AVCodec* vc = ff::avcodec_find_decoder(vp->codec_id);
    if (!vc)
        return fail(QStringLiteral("No decoder for the video"));
    D->VDec = ff::avcodec_alloc_context3(vc);
    ff::avcodec_parameters_to_context(D->VDec, vp);
    D->VDec->thread_count = DecoderThreads(vp->width, vp->height);
    D->VDec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    D->VDec->pkt_timebase = D->Fmt->streams[D->VStream]->time_base;
    // A stream that changes its size later is held to the same bound.
    D->VDec->max_pixels = maxPixels;
    r = ff::avcodec_open2(D->VDec, vc, nullptr);
    if (r < 0)
        return fail(QStringLiteral("Cannot open the video decoder: ") + AvError(r));

    D->AStream = ff::av_find_best_stream(D->Fmt, AVMEDIA_TYPE_AUDIO, -1, D->VStream, nullptr, 0);
    if (D->AStream >= 0) {
        const AVCodecParameters* ap = D->Fmt->streams[D->AStream]->codecpar;
        const AVCodec* ac = ff::avcodec_find_decoder(ap->codec_id);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        bool ok = ac != nullptr;
        if (ok) {
            D->ADec = ff::avcodec_alloc_context3(ac);
            ff::avcodec_parameters_to_context(D->ADec, ap);
            D->ADec->pkt_timebase = D->Fmt->streams[D->AStream]->time_base;
            ok = ff::avcodec_open2(D->ADec, ac, nullptr) >= 0;
        }
        if (ok)
            ok = ff::swr_alloc_set_opts2(&D->Swr, &stereo, AV_SAMPLE_FMT_S16, kAudioRate, &D->ADec->ch_layout,
                                     D->ADec->sample_fmt, D->ADec->sample_rate, 0, nullptr) >= 0 &&
                 ff::swr_init(D->Swr) >= 0;
        if (!ok) {
            // Pictures without sound rather than nothing.
            ff::avcodec_free_context(&D->ADec);
            ff::swr_free(&D->Swr);
            D->AStream = -1;
        }
    }
    D->Pkt = ff::av_packet_alloc();
    D->Frm = ff::av_frame_alloc();
    if (!D->Pkt || !D->Frm)
        return fail(QStringLiteral("Cannot open the video decoder: out of memory"));
    {
        std::lock_guard<std::mutex> l(D->Lock);
        D->FrameSize = QSize(vp->width, vp->height);
        if (D->Out.isEmpty())
            D->Out = D->FrameSize;
    }
    FHasAudio = D->AStream >= 0;
    FOpened = true;
    return true;
}

QSize TVideoPlayer::FrameSize() const
{
    std::lock_guard<std::mutex> l(D->Lock);
    return D->FrameSize;
}

void TVideoPlayer::SetOutput(const QSize& Size, QRgb Background)
{
    std::lock_guard<std::mutex> l(D->Lock);
    D->Out = Size.isEmpty() ? D->FrameSize : Size;
    D->Back = Background | 0xFF000000;
}

void TVideoPlayer::SetAspectRatio(double Ratio)
{
    std::lock_guard<std::mutex> l(D->Lock);
    D->Ratio = std::isfinite(Ratio) ? Ratio : 0;
}

double TVideoPlayer::AspectRatio() const
{
    std::lock_guard<std::mutex> l(D->Lock);
    return D->Ratio;
}

void TVideoPlayer::SetVolume(int Volume)
{
    FVolume.store(std::clamp(Volume, 0, 128));
}

QString TVideoPlayer::LastError() const
{
    std::lock_guard<std::mutex> l(D->Lock);
    return D->Error;
}

bool TVideoPlayer::TakeFrameInto(QImage& Target, int* Number)
{
    TFramePtr frame;
    {
        std::lock_guard<std::mutex> l(D->Lock);
        if (!D->MailFull || Target.size() != D->Out || Target.format() != QImage::Format_RGB32)
            return false;
        frame = std::move(D->Mailbox);
        if (Number)
            *Number = D->MailNumber;
        D->MailFull = false;
    }
    return ConvertInto(frame.get(), Target);
}

bool TVideoPlayer::TakeFrame(QImage& Out, int* Number)
{
    TFramePtr frame;
    QSize out;
    {
        std::lock_guard<std::mutex> l(D->Lock);
        if (!D->MailFull)
            return false;
        frame = std::move(D->Mailbox);
        if (Number)
            *Number = D->MailNumber;
        D->MailFull = false;
        out = D->Out;
    }
    if (!D->Pool)
        D->Pool = std::make_unique<TPicturePool>(PicturesMade);
    // The owner's thread never waits for a picture let go of elsewhere.
    static const std::atomic<bool> noWait{true};
    QImage& img = D->Pool->Take(out, noWait);
    if (img.isNull() || !ConvertInto(frame.get(), img))
        return false;
    Out = img;
    return true;
}

bool TVideoPlayer::ConvertInto(const AVFrame* F, QImage& Img)
{
    Impl& d = *D;
    QRgb back;
    double ratio;
    {
        std::lock_guard<std::mutex> l(d.Lock);
        back = d.Back;
        ratio = d.Ratio;
    }
    const QRect r = PictureRect(Img.size(), F->width, F->height, F->sample_aspect_ratio.num,
                                F->sample_aspect_ratio.den, ratio);
    // Only the bars beside the picture get the background.
    if (r != Img.rect()) {
        for (int y = 0; y < Img.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(Img.scanLine(y));
            if (y < r.top() || y > r.bottom()) {
                std::fill(row, row + Img.width(), back);
            } else {
                std::fill(row, row + r.left(), back);
                std::fill(row + r.right() + 1, row + Img.width(), back);
            }
        }
    }
    // Where only the pixel format changes, no filter is needed: the point
    // sampler leaves the unscaled conversion alone.
    const int flags = r.size() == QSize(F->width, F->height) ? SWS_POINT : SWS_BICUBIC;
    if (d.Sws && flags != d.SwsFlags) {
        ff::sws_freeContext(d.Sws);
        d.Sws = nullptr;
    }
    d.SwsFlags = flags;
    d.Sws = ff::sws_getCachedContext(d.Sws, F->width, F->height, AVPixelFormat(F->format), r.width(), r.height(),
                                     AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!d.Sws) {
        std::lock_guard<std::mutex> l(d.Lock);
        d.Error = QStringLiteral("Cannot convert the picture");
        return false;
    }
    uint8_t* dst[4] = {Img.bits() + r.top() * Img.bytesPerLine() + r.left() * 4, nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(Img.bytesPerLine()), 0, 0, 0};
    ff::sws_scale(d.Sws, F->data, F->linesize, 0, F->height, dst, dstStride);
    return true;
}

bool TVideoPlayer::Play()
{
    if (!FOpened.load() || FDecoder.joinable())
        return false;
    FQuit = false;
    FPaused = false;
    FRunning = true;
    BeginPlay();
    FDecoder = std::thread([this] {
        DecodeLoop();
        FRunning = false;
    });
    return true;
}

void TVideoPlayer::BeginPlay()
{
    D->WallStart = NowSeconds();
    if (D->AStream >= 0) {
        D->Sink = OpenAudioSink();
        FAudio = std::thread([this] { AudioLoop(); });
    }
}

void TVideoPlayer::Pause()
{
    // Under the mailbox's lock: a picture on its way is either delivered
    // before this or kept for the resume.
    std::lock_guard<std::mutex> l(D->Lock);
    if (FPaused.exchange(true))
        return;
    D->PausedAt = NowSeconds();
}

void TVideoPlayer::Resume()
{
    if (!FPaused.load())
        return;
    D->PausedTotal += NowSeconds() - D->PausedAt;
    FPaused = false;
    D->ACond.notify_all();
}

void TVideoPlayer::Stop()
{
    FQuit = true;
    if (D)
        D->ACond.notify_all();
    if (FDecoder.joinable())
        FDecoder.join();
    if (FAudio.joinable())
        FAudio.join();
    if (D)
        D->Sink.reset();
}

void TVideoPlayer::AudioLoop()
{
    std::vector<int16_t> chunk;
    constexpr int kChunk = 480;  // 10 ms
    while (!FQuit.load()) {
        {
            std::unique_lock<std::mutex> l(D->ALock);
            D->ACond.wait_for(l, std::chrono::milliseconds(20),
                              [&] { return FQuit.load() || (!FPaused.load() && !D->Ring.empty()); });
            if (FQuit.load())
                return;
            if (FPaused.load() || D->Ring.empty())
                continue;
            const size_t n = std::min<size_t>(D->Ring.size(), size_t(kChunk) * kAudioChannels);
            chunk.assign(D->Ring.begin(), D->Ring.begin() + qsizetype(n));
            D->Ring.erase(D->Ring.begin(), D->Ring.begin() + qsizetype(n));
        }
        D->ACond.notify_all();
        const int vol = FVolume.load();
        int level = 0;
        for (int16_t& s : chunk) {
            if (vol != 128)
                s = int16_t(int(s) * vol / 128);
            level = std::max(level, std::abs(int(s)));
        }
        LastLevel = level;
        D->Sink->Write(chunk.data(), int(chunk.size() / kAudioChannels));
        D->Played = D->Sink->FramesPlayed();
    }
}

void TVideoPlayer::DecodeLoop()
{
    Impl& d = *D;
    const AVStream* vs = d.Fmt->streams[d.VStream];
    const double vtb = av_q2d(vs->time_base);
    const double start = vs->start_time != AV_NOPTS_VALUE ? vs->start_time * vtb : 0;
    AVRational fr = ff::av_guess_frame_rate(d.Fmt, const_cast<AVStream*>(vs), nullptr);
    const double frameDur = fr.num > 0 && fr.den > 0 ? double(fr.den) / fr.num : 1.0 / 25;
    std::deque<TTimedFrame> queue;
    bool draining = false;
    // The end of the pictures as the stream tells it (0: unknown), against
    // the sound's timestamps.
    const double videoEnd = vs->duration > 0 ? vs->duration * vtb : 0;
    const AVStream* as = d.AStream >= 0 ? d.Fmt->streams[d.AStream] : nullptr;
    const double atb = as ? av_q2d(as->time_base) : 0;
    const double astart = as && as->start_time != AV_NOPTS_VALUE ? as->start_time * atb : 0;
    const double audioLength = as && as->duration > 0 ? as->duration * atb : 0;
    bool videoDrained = false;
    bool atEnd = false;  // the file is read to its end: decode what is held, then drain
    int atEndResult = 0;
    // Video packets read ahead, not yet decoded, while the pictures' queue
    // is full and the sound is still to be found further on.
    std::deque<AVPacket*> held;
    int64_t heldBytes = 0;
    struct Held {
        std::deque<AVPacket*>& Packets;
        ~Held()
        {
            for (AVPacket* p : Packets)
                ff::av_packet_free(&p);
        }
    } heldGuard{held};

    auto clock = [&]() -> double {
        if (d.AStream >= 0)
            return double(d.Played.load()) / kAudioRate;
        const double paused = FPaused.load() ? NowSeconds() - d.PausedAt : 0;
        return NowSeconds() - d.WallStart - d.PausedTotal - paused;
    };
    // Each fault is told once a playback (a cut file meets the same one on
    // every loop).
    QStringList reported;
    auto report = [&](const QString& Msg) {
        ++d.ErrorsThisLoop;
        if (reported.contains(Msg))
            return;
        reported.append(Msg);
        if (OnError)
            OnError(Msg);
    };
    // Appends Frames of silence to the sound (counted as this loop's).
    auto pushSilence = [&](int64_t Frames) {
        if (Frames <= 0)
            return;
        std::lock_guard<std::mutex> l(d.ALock);
        d.Ring.insert(d.Ring.end(), size_t(Frames) * kAudioChannels, int16_t(0));
    };
    // Unpaced (nothing waits for the sound): the ring keeps its newest second.
    auto trimRing = [&] {
        std::lock_guard<std::mutex> l(d.ALock);
        const size_t keep = size_t(kAudioRate) * kAudioChannels;
        if (d.Ring.size() > keep)
            d.Ring.erase(d.Ring.begin(), d.Ring.begin() + qsizetype(d.Ring.size() - keep));
    };
    // A decoded picture joins the queue as it is, with its time.
    auto enqueue = [&](AVFrame* f) {
        TFramePtr frame(ff::av_frame_alloc());
        if (!frame)
            return;
        ff::av_frame_move_ref(frame.get(), f);
        const int64_t pts = frame->best_effort_timestamp;
        const double t = pts == AV_NOPTS_VALUE ? d.VideoEnd : pts * vtb - start;
        const double dur = frame->pkt_duration > 0 ? frame->pkt_duration * vtb : frameDur;
        d.VideoEnd = std::max(d.VideoEnd, t + dur);
        queue.push_back({std::move(frame), d.LoopBase + t, d.NextNumber++});
        ++FramesDecoded;
    };
    auto pushAudio = [&](AVFrame* f) {
        const int maxOut = int(ff::av_rescale_rnd(ff::swr_get_delay(d.Swr, d.ADec->sample_rate) + f->nb_samples, kAudioRate,
                                              d.ADec->sample_rate, AV_ROUND_UP));
        std::vector<int16_t> buf(size_t(std::max(0, maxOut)) * kAudioChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buf.data())};
        const int n = ff::swr_convert(d.Swr, out, maxOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n <= 0)
            return;
        std::lock_guard<std::mutex> l(d.ALock);
        d.Ring.insert(d.Ring.end(), buf.begin(), buf.begin() + qsizetype(n) * kAudioChannels);
        d.AudioThisLoop += n;
        AudioFramesThisLoop = d.AudioThisLoop;
    };
    auto receive = [&](AVCodecContext* c, bool video) {
        for (;;) {
            const int r = ff::avcodec_receive_frame(c, d.Frm);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0) {
                report(AvError(r));
                return;
            }
            if (video)
                enqueue(d.Frm);
            else
                pushAudio(d.Frm);
            ff::av_frame_unref(d.Frm);
        }
    };
    auto endLoop = [&] {
        // Sound padded to the pictures' end, so the next loop starts together.
        const double audioEnd = double(d.AudioThisLoop) / kAudioRate;
        double length = d.VideoEnd;
        if (d.AStream >= 0) {
            // Given to the ring a bit at a time as it drains.
            if (audioEnd < d.VideoEnd)
                d.SilenceOwed += int64_t((d.VideoEnd - audioEnd) * kAudioRate);
            length = std::max(audioEnd, d.VideoEnd);
        }
        if (length <= 0)
            length = frameDur;
        d.LoopBase += length;
        d.VideoEnd = 0;
        AudioFramesLastLoop = d.AudioThisLoop;
        d.AudioThisLoop = 0;
        d.ErrorsThisLoop = 0;
        d.NextNumber = 0;
        videoDrained = false;
        ff::av_seek_frame(d.Fmt, -1, d.Fmt->start_time != AV_NOPTS_VALUE ? d.Fmt->start_time : 0, AVSEEK_FLAG_BACKWARD);
        ff::avcodec_flush_buffers(d.VDec);
        if (d.ADec) {
            ff::avcodec_flush_buffers(d.ADec);
            ff::swr_init(d.Swr);
        }
        ++Loops;
    };

    while (!FQuit.load()) {
        if (FPaused.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The newest picture that is due goes to the mailbox.
        const double now = clock();
        TTimedFrame due;
        if (!FPaced) {
            bool empty;
            {
                std::lock_guard<std::mutex> l(d.Lock);
                empty = !d.MailFull;
            }
            if (empty && !queue.empty()) {
                due = std::move(queue.front());
                queue.pop_front();
            }
        } else {
            // Pictures passed over are never converted.
            while (!queue.empty() && queue.front().Time <= now) {
                due = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (due.Frame) {
            // A picture not taken yet was not shown in time: the newer one
            // takes its place. A pause that came meanwhile keeps it for the
            // resume: once Pause returned, nothing more is delivered.
            TFramePtr passed;
            bool paused = false;
            {
                std::lock_guard<std::mutex> l(d.Lock);
                paused = FPaused.load();
                if (!paused) {
                    passed = std::move(d.Mailbox);
                    d.Mailbox = std::move(due.Frame);
                    d.MailNumber = due.Number;
                    d.MailFull = true;
                    ++FramesDelivered;
                }
            }
            if (paused) {
                queue.push_front(std::move(due));
                continue;
            }
            if (OnFrame)
                OnFrame();
        }
        const size_t ring = d.AStream >= 0 ? d.RingFrames() : 0;
        PeakQueued = std::max(PeakQueued.load(), int(queue.size()));
        PeakRingFrames = std::max(PeakRingFrames.load(), int64_t(ring));
        if (!FPaced && ring > size_t(kAudioRate)) {
            trimRing();
            continue;
        }
        // The silence that ends the last loop goes in before the next
        // loop's sound, as the ring drains.
        if (d.SilenceOwed > 0) {
            if (ring < size_t(kAudioRate)) {
                const int64_t n = std::min<int64_t>(d.SilenceOwed, kAudioRate / 10);
                pushSilence(n);
                d.SilenceOwed -= n;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        const bool soundEnough = d.AStream < 0 || ring >= size_t(kAudioRate / 4);
        if (queue.size() >= 3 && (soundEnough || !FPaced)) {
            const double wait = FPaced ? std::clamp(queue.front().Time - clock(), 0.001, 0.01) : 0.001;
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            continue;
        }
        bool readAhead = false;
        if (queue.size() >= kMaxQueued) {
            const bool starved = FPaced && d.AStream >= 0 && ring < size_t(kAudioRate / 10);
            // The sound may lie further on in the file: read on, keeping
            // the pictures' packets undecoded, up to a bound.
            // Sound that has all been read (its stream's length reached) lies
            // nowhere further on.
            const bool soundOver =
                audioLength > 0 && double(d.AudioThisLoop) / kAudioRate >= audioLength - 0.05;
            readAhead = starved && !soundOver && !atEnd && !draining && heldBytes < kMaxHeldBytes;
        }
        // Pictures far ahead of a sound that has run dry (it ended before
        // the pictures): silence carries the clock on to their timestamps.
        if (queue.size() >= kMaxQueued && !readAhead) {
            if (FPaced && d.AStream >= 0 && ring < size_t(kAudioRate / 10)) {
                const double soundEnd = d.LoopBase + double(d.AudioThisLoop) / kAudioRate;
                const int64_t n =
                    std::min<int64_t>(int64_t((queue.back().Time - soundEnd) * kAudioRate), kAudioRate / 10);
                if (n > 0) {
                    pushSilence(n);
                    d.AudioThisLoop += n;
                    AudioFramesThisLoop = d.AudioThisLoop;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // A second of sound waiting is enough: the audio thread drains it
        // before more is read.
        if (FPaced && d.AStream >= 0 && ring >= size_t(kAudioRate)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!held.empty() && queue.size() < kMaxQueued) {
            AVPacket* p = held.front();
            held.pop_front();
            heldBytes -= p->size;
            if (ff::avcodec_send_packet(d.VDec, p) < 0)
                report(QStringLiteral("Bad video packet"));
            receive(d.VDec, true);
            ff::av_packet_free(&p);
            continue;
        }
        if (draining) {
            draining = false;
            endLoop();
            continue;
        }
        if (atEnd && !held.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int r = atEnd ? atEndResult : ff::av_read_frame(d.Fmt, d.Pkt);
        if (r >= 0 && d.Pkt->stream_index == d.VStream && (readAhead || !held.empty())) {
            if (AVPacket* p = ff::av_packet_alloc()) {
                ff::av_packet_move_ref(p, d.Pkt);
                heldBytes += p->size;
                held.push_back(p);
            }
            ff::av_packet_unref(d.Pkt);
            continue;
        }
        if (r < 0 && !held.empty()) {
            // Decode what is held before the decoders drain.
            atEnd = true;
            atEndResult = r;
            continue;
        }
        atEnd = false;
        if (r < 0) {
            // End of the file (or a cut file): drain the decoders, then loop.
            ff::avcodec_send_packet(d.VDec, nullptr);
            receive(d.VDec, true);
            if (d.ADec) {
                ff::avcodec_send_packet(d.ADec, nullptr);
                receive(d.ADec, false);
            }
            if (r != AVERROR_EOF)
                report(AvError(r));
            if (d.VideoEnd <= 0 && d.AudioThisLoop == 0 && FramesDecoded.load() == 0) {
                // Nothing playable at all: stop trying.
                report(QStringLiteral("No picture could be decoded"));
                return;
            }
            draining = true;
            continue;
        }
        if (d.Pkt->stream_index == d.VStream) {
            if (videoDrained) {
                // The stream said it had ended: take the pictures on anyway.
                ff::avcodec_flush_buffers(d.VDec);
                videoDrained = false;
            }
            if (ff::avcodec_send_packet(d.VDec, d.Pkt) < 0)
                report(QStringLiteral("Bad video packet"));
            receive(d.VDec, true);
        } else if (d.Pkt->stream_index == d.AStream && d.ADec) {
            if (ff::avcodec_send_packet(d.ADec, d.Pkt) >= 0)
                receive(d.ADec, false);
            // Sound past the pictures' end: the video decoder gives up the
            // pictures it holds back now, not when the sound is all read.
            if (!videoDrained && videoEnd > 0 && d.Pkt->pts != AV_NOPTS_VALUE &&
                d.Pkt->pts * atb - astart > videoEnd + 0.5) {
                ff::avcodec_send_packet(d.VDec, nullptr);
                receive(d.VDec, true);
                videoDrained = true;
            }
        }
        ff::av_packet_unref(d.Pkt);
    }
}
