// What the download check keeps of pictures followed by junk, and the time
// it takes: a PNG without its IEND chunk followed by 150 MB of zeros, a
// WebP whose RIFF size covers 150 MB of zero padding, and an animated WebP
// whose 3840 x 2160 canvas is met only by frames holding no picture (one
// 17 x 9 frame, four empty frames of the canvas's size, 1.4 MB of XMP).
// Each is streamed into a TPictureFile and committed, as a download is.
// Run with --compare.
#include "BenchCompare.h"

#include "QuillVcl/Graph/Loader/PictureFile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <webp/encode.h>
#include <zlib.h>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

QImage Ramp(int W, int H)
{
    QImage img(W, H, QImage::Format_ARGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.setPixel(x, y, qRgb(x * 5 & 255, y * 3 & 255, (x ^ y) & 255));
    return img;
}

QByteArray WebPLossless(const QImage& Img)
{
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessBGRA(Img.constBits(), Img.width(), Img.height(), int(Img.bytesPerLine()), &out);
    QByteArray data(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return data;
}

void PutLE(QByteArray& B, qsizetype At, uint32_t V, int Bytes)
{
    for (int i = 0; i < Bytes; ++i) B[At + i] = char(V >> (8 * i));
}

QByteArray RiffChunk(const char* Tag, const QByteArray& Payload)
{
    QByteArray c(Tag, 4);
    c.append(QByteArray(4, '\0')).append(Payload);
    PutLE(c, 4, uint32_t(Payload.size()), 4);
    if (Payload.size() & 1) c.append('\0');
    return c;
}

QByteArray AnmfHeader(int X, int Y, int W, int H)
{
    QByteArray h(16, '\0');
    PutLE(h, 0, uint32_t(X / 2), 3);
    PutLE(h, 3, uint32_t(Y / 2), 3);
    PutLE(h, 6, uint32_t(W - 1), 3);
    PutLE(h, 9, uint32_t(H - 1), 3);
    PutLE(h, 12, 100, 3);
    return h;
}

QByteArray PngWithoutIend()
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    Ramp(640, 480).save(&buf, "PNG");
    return png.left(png.size() - 12);
}

QByteArray WebPRiffOverZeros(qsizetype Zeros)
{
    QByteArray w = WebPLossless(Ramp(640, 480));
    PutLE(w, 4, uint32_t(w.size() - 8 + Zeros), 4);
    return w + QByteArray(Zeros, '\0');
}

QByteArray WebPEmptyFrames()
{
    QByteArray vp8x(10, '\0');
    vp8x[0] = char(0x02 | 0x04);  // animation, XMP
    PutLE(vp8x, 4, 3840 - 1, 3);
    PutLE(vp8x, 7, 2160 - 1, 3);
    QByteArray body("WEBP");
    body += RiffChunk("VP8X", vp8x);
    body += RiffChunk("ANIM", QByteArray(6, '\0'));
    const QByteArray frame = WebPLossless(Ramp(17, 9)).mid(12);
    body += RiffChunk("ANMF", AnmfHeader(0, 0, 17, 9) + frame);
    for (int i = 0; i < 4; ++i) body += RiffChunk("ANMF", AnmfHeader(0, 0, 3840, 2160));
    body += RiffChunk("XMP ", QByteArray(1400 * 1024, ' '));
    return RiffChunk("RIFF", body);
}

void Compare()
{
    QTemporaryDir dir;
    const struct {
        const char* What;
        QByteArray Bytes;
    } files[] = {
        {"PNG without IEND + 150 MB zeros", PngWithoutIend() + QByteArray(150 << 20, '\0')},
        {"WebP, RIFF size over 150 MB zeros", WebPRiffOverZeros(150 << 20)},
        {"WebP 3840x2160, empty ANMF, XMP", WebPEmptyFrames()},
    };
    std::printf("%-36s %12s %12s %10s %10s  %s\n", "file", "bytes", "kept bytes", "wall ms", "cpu ms", "answer");
    for (const auto& f : files) {
        const QString target = dir.filePath(QStringLiteral("kept"));
        qint64 kept = 0;
        QString answer;
        const std::clock_t cpu = std::clock();
        const double ms = TimeMs([&] {
            TPictureFile pic(target, qint64(160) << 20);
            for (qsizetype at = 0; at < f.Bytes.size(); at += 64 * 1024)
                if (!pic.Write(f.Bytes.constData() + at, std::min<qsizetype>(64 * 1024, f.Bytes.size() - at))) break;
            answer = pic.Commit() ? QStringLiteral("kept") : pic.Why();
            return true;
        });
        const double cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        if (QFile::exists(target)) kept = QFile(target).size();
        QFile::remove(target);
        std::printf("%-36s %12lld %12lld %10.0f %10.0f  %s\n", f.What, qint64(f.Bytes.size()), kept, ms, cpuMs,
                    qPrintable(answer));
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
