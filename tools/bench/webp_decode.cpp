// Decode-only speed of a still lossy WebP: our decoder (one thread, and the
// work pool) against libwebp (one thread, and its second filtering thread),
// into a BGRA buffer at full size and at half size (libwebp's scaling), on
// the wallpapers the loader benchmark uses (3840x2160 and 5120x2880, quality
// 80). Ours and libwebp alternate, medians of 7, on 4 CPUs; wall-clock and
// processor time of all threads.
//   bench_webp_decode
#include "FastWebPDec.h"
#include "Platform/Bitmap.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <webp/decode.h>
#include <webp/encode.h>

#include "BenchCompare.h"
#include "BenchPictures.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// Prints which photograph and size are used, then returns photograph 0 at w x h.
QImage Wallpaper(int w, int h)
{
    SayBenchPhoto(BenchPhotoName(0) + QStringLiteral(" at %1x%2").arg(w).arg(h));
    return BenchPhotoImage(0, QSize(w, h));
}

std::string WebP(const QImage& img)
{
    uint8_t* out = nullptr;
    // Encodes at quality 80, using the image's own row stride. The buffer libwebp allocates is
    // copied into the string and released with WebPFree.
    const size_t n = WebPEncodeBGRA(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), 80, &out);
    std::string s(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return s;
}

// Process CPU time adds up every thread, so a multithreaded decode can show more CPU time than
// wall time.
double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct RTimes {
    std::vector<double> wall, cpu;
};

// CPU time is read before the wall clock starts and after it stops. A failed decode is reported
// but still adds one sample to each vector.
void Time(const std::function<bool()>& fn, RTimes& t)
{
    const double c0 = CpuMs();
    const auto w0 = std::chrono::steady_clock::now();
    if (!fn()) std::printf("decode failed\n");
    t.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
    t.cpu.push_back(CpuMs() - c0);
}

bool Lib(const std::string& d, int threads, int w, int h, std::vector<uint8_t>& out)
{
    WebPDecoderConfig c;
    if (!WebPInitDecoderConfig(&c)) return false;
    c.options.use_threads = threads > 1;
    c.output.colorspace = MODE_BGRA;
    if (w != c.input.width) {
        c.options.use_scaling = 1;
        c.options.scaled_width = w;
        c.options.scaled_height = h;
    }
    // libwebp decodes straight into out, with rows of w*4 bytes; size must cover w*h*4. For
    // external memory, WebPFreeDecBuffer leaves out, which the caller owns, in place.
    c.output.is_external_memory = 1;
    c.output.u.RGBA.rgba = out.data();
    c.output.u.RGBA.stride = w * 4;
    c.output.u.RGBA.size = size_t(w) * size_t(h) * 4;
    const bool ok = WebPDecode(reinterpret_cast<const uint8_t*>(d.data()), d.size(), &c) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&c.output);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets QGuiApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PinToCpus(4);
    std::printf("Decode of a quality-80 WebP wallpaper into BGRA, medians of 7 (ms, wall-clock / processor):\n");
    std::printf("%-22s %15s %15s %15s %15s %7s %7s\n", "picture", "libwebp 1 thr", "libwebp 2 thr", "ours 1 thr",
                "ours pool", "1 thr", "pool/2");
    for (const QSize size : {QSize(3840, 2160), QSize(5120, 2880)}) {
        const std::string data = WebP(Wallpaper(size.width(), size.height()));
        for (const int shift : {0, 1}) {
            // Divides by 2^shift, rounding up: shift 0 keeps 3840x2160, and shift 1 gives
            // (3840+1)>>1 = 1920 by (2160+1)>>1 = 1080.
            const int w = (size.width() + (1 << shift) - 1) >> shift, h = (size.height() + (1 << shift) - 1) >> shift;
            // One buffer per output size, reused and overwritten by all four decoders.
            std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
            const auto* p = reinterpret_cast<const uint8_t*>(data.data());
            RTimes l1, l2, o1, op;
            // The four decoders take turns within each round, so any drift in machine speed
            // touches every column alike.
            for (int round = 0; round < 7; ++round) {
                Time([&] { return Lib(data, 1, w, h, out); }, l1);
                // Argument 1 feeds o1 and 0 feeds op, matching the "ours 1 thr" and "ours pool"
                // columns. The row stride is w*4 bytes.
                Time([&] { return FastWebPDecodeBgra(p, data.size(), shift, out.data(), ptrdiff_t(w) * 4, 1); }, o1);
                Time([&] { return Lib(data, 2, w, h, out); }, l2);
                Time([&] { return FastWebPDecodeBgra(p, data.size(), shift, out.data(), ptrdiff_t(w) * 4, 0); }, op);
            }
            char what[64];
            std::snprintf(what, sizeof what, "%dx%d%s", size.width(), size.height(), shift ? " to half" : "");
            // Rotates over four static buffers, so the four cell() results passed to one printf
            // stay distinct. With a single buffer, all four would show the last one written.
            const auto cell = [](const RTimes& t) {
                static char buf[4][32];
                static int i = 0;
                char* b = buf[i++ & 3];
                std::snprintf(b, 32, "%6.1f / %6.1f", Median(t.wall), Median(t.cpu));
                return b;
            };
            // The last two columns divide wall-clock medians, one-thread ours by one-thread
            // libwebp and pool by two-thread libwebp; below 1 means ours is faster.
            std::printf("%-22s %15s %15s %15s %15s %7.2f %7.2f\n", what, cell(l1), cell(l2), cell(o1), cell(op),
                        Median(o1.wall) / Median(l1.wall), Median(op.wall) / Median(l2.wall));
        }
    }
    return 0;
}
