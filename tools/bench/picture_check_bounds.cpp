// The download check on files made to take it beyond what they hold: a
// 790 KB TIFF of 65,533 SubIFDs tags sharing 1,024 offsets; a valid 2000 x
// 2000 GIF of about 10 MB whose data is in 1-byte sub-blocks; a 97 x 61 GIF
// with a 150 MB comment of 1-byte sub-blocks; a valid J2K whose one
// tile-part runs to the end marker with FF D9 in a comment of its header;
// junk: the first half of a GIF followed by 150 MB of spaces or As, an RLE
// BMP followed by 150 MB of zeros, the first half of one followed by 150 MB
// of spaces, a lossless WebP cut in half and padded
// with zeros up to its RIFF size; a JPEG with a 5.2 MB colour profile in 81
// APP2 segments. Each file is written to disk, then streamed into a
// TPictureFile and committed in a child process of its own (as a download
// is): its peak resident memory above the child's start, the wall time, the
// bytes kept and whether the kept file decodes (LoadGraph); for a GIF, the
// time IsAnimatedGif then takes on the file. A child still running after
// 120 s is stopped and shown so. Run with --compare.
#include "BenchCompare.h"

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Vcl/Imaging/GifProperties.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/AnimFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

constexpr qsizetype kJunk = qsizetype(150) << 20;
constexpr int kLimitSeconds = 120;

void Put16(QByteArray& B, uint32_t V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
void Put32(QByteArray& B, uint32_t V)
{
    for (int i = 0; i < 4; ++i) B.append(char((V >> (8 * i)) & 0xFF));
}

QByteArray TiffOfSharedSubIfds()
{
    const uint32_t array = 8 + 2 + 65535 * 12 + 4;
    QByteArray t("II*\0", 4);
    Put32(t, 8);
    Put16(t, 65535);
    for (const uint32_t side : {97u, 61u}) {
        Put16(t, side == 97 ? 256 : 257);
        Put16(t, 3);
        Put32(t, 1);
        Put32(t, side);
    }
    for (int i = 0; i < 65533; ++i) {
        Put16(t, 330);
        Put16(t, 4);
        Put32(t, 1024);
        Put32(t, array);
    }
    Put32(t, 0);
    for (int i = 0; i < 1024; ++i) Put32(t, 8);
    return t;
}

// The data of LZW sub-blocks, without their lengths.
QByteArray Unblocked(const QByteArray& Blocks)
{
    QByteArray out;
    for (qsizetype at = 0; at < Blocks.size() && Blocks[at] != '\0'; at += 1 + uint8_t(Blocks[at]))
        out.append(Blocks.mid(at + 1, uint8_t(Blocks[at])));
    return out;
}
QByteArray OneByteSubBlocks(const QByteArray& Data)
{
    QByteArray out;
    out.reserve(2 * Data.size() + 1);
    for (const char c : Data) out.append('\x01').append(c);
    return out.append('\0');
}
// A GIF of W x H noise on a 256-colour table, its image data in 1-byte
// sub-blocks, Comment (sub-blocks and all) before it.
QByteArray GifOneByteBlocks(int W, int H, const QByteArray& Comment = {})
{
    QByteArray g("GIF89a");
    Put16(g, uint32_t(W));
    Put16(g, uint32_t(H));
    g.append(char(0xF7)).append('\0').append('\0');
    for (int i = 0; i < 256; ++i) g.append(char(i)).append(char(255 - i)).append(char(i * 7));
    g.append(Comment);
    g.append(',');
    Put16(g, 0);
    Put16(g, 0);
    Put16(g, uint32_t(W));
    Put16(g, uint32_t(H));
    g.append('\0').append(char(8));
    QByteArray idx(qsizetype(W) * H, Qt::Uninitialized);
    uint32_t state = 2024;
    for (char& c : idx) c = char((state = state * 1664525u + 1013904223u) >> 24);
    return g + OneByteSubBlocks(Unblocked(AnimFiles::GifLzw(idx, 8).mid(1))) + ";";
}

QByteArray J2kWithFfd9InATilePartComment()
{
    // One tile: its one tile-part holds all the coded data.
    QByteArray j = PictureFiles::Jpeg2000(PictureFiles::Ramp(1200, 900), false);
    const qsizetype sot = j.lastIndexOf(QByteArray("\xFF\x90\x00\x0A", 4));
    for (int i = 6; i < 10; ++i) j[sot + i] = '\0';  // Psot 0: to the end marker
    return j.insert(sot + 12, QByteArray("\xFF\x64\x00\x08\x00\x01a\xFF\xD9z", 10));
}

QByteArray WebPCutAndPadded()
{
    QImage noise(1000, 1000, QImage::Format_RGB32);
    uint32_t state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) row[x] = 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8);
    }
    QByteArray w = PictureFiles::WebPLossless(noise);
    for (qsizetype i = w.size() / 2; i < w.size(); ++i) w[i] = '\0';
    return w;
}

QByteArray JpegWithIcc81()
{
    QByteArray seg("\xFF\xE2", 2);
    seg.append(char(0xFD)).append(char(0xE6));  // 65000 - 2
    seg.append("ICC_PROFILE\0", 12);
    QByteArray all;
    for (int i = 1; i <= 81; ++i)
        all += seg + char(i) + char(81) + QByteArray(65000 - 4 - 14, char(i));
    return PictureFiles::Jpeg(PictureFiles::Ramp(800, 600)).insert(2, all);
}

struct RResult {
    double PeakMiB = 0, Ms = 0;
    double WalkMs = -1;  // IsAnimatedGif on the file, for a GIF
    qint64 Kept = -1;  // -1: refused
    bool Decodes = false;
    char Why[160] = {};
};

// The check of Path in a child process.
bool CheckInChild(const QString& Path, const QString& Target, RResult& R)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(kLimitSeconds);
        RResult r;
        ResetPeakRss();
        const long before = SelfStatusKb("VmRSS:");
        r.Ms = TimeMs([&] {
            QFile in(Path);
            if (!in.open(QIODevice::ReadOnly)) return true;
            TPictureFile pic(Target, qint64(160) << 20);
            std::vector<char> block(64 * 1024);
            for (qint64 n; (n = in.read(block.data(), qint64(block.size()))) > 0;)
                if (!pic.Write(block.data(), n)) break;
            if (pic.Commit()) {
                r.Kept = QFile(Target).size();
            } else {
                std::snprintf(r.Why, sizeof r.Why, "%s", qPrintable(pic.Why()));
            }
            return true;
        });
        r.PeakMiB = double(SelfStatusKb("VmHWM:") - before) / 1024.0;
        if (r.Kept >= 0) r.Decodes = std::unique_ptr<TBitmap>(LoadGraph(Target, true, true)) != nullptr;
        QFile::remove(Target);
        QFile head(Path);
        if (head.open(QIODevice::ReadOnly) && head.peek(3) == "GIF")
            r.WalkMs = TimeMs([&] { return IsAnimatedGif(Path) || true; });
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    const bool got = read(fds[0], &R, sizeof R) == ssize_t(sizeof R);
    close(fds[0]);
    waitpid(pid, &status, 0);
    QFile::remove(Target);
    return got;
}

void Compare()
{
    QTemporaryDir dir;
    const QByteArray gif = PictureFiles::Gif({PictureFiles::Ramp(640, 480)});
    const QByteArray comment = QByteArray("\x21\xFE", 2) + OneByteSubBlocks(QByteArray(kJunk / 2, 'c'));
    const struct {
        const char* What;
        std::function<QByteArray()> Bytes;
    } files[] = {
        {"TIFF, 65533 SubIFDs tags x 1024", [] { return TiffOfSharedSubIfds(); }},
        {"GIF 2000x2000, 1-byte sub-blocks", [] { return GifOneByteBlocks(2000, 2000); }},
        {"GIF 97x61, 150 MB comment of 1-byte", [&] { return GifOneByteBlocks(97, 61, comment); }},
        {"J2K, FF D9 in a tile-part comment", [] { return J2kWithFfd9InATilePartComment(); }},
        {"GIF half + 150 MB spaces", [&] { return gif.left(gif.size() / 2) + QByteArray(kJunk, ' '); }},
        {"GIF half + 150 MB As", [&] { return gif.left(gif.size() / 2) + QByteArray(kJunk, 'A'); }},
        {"RLE BMP + 150 MB zeros", [] { return PictureFiles::RleBmp(1000, 800) + QByteArray(kJunk, '\0'); }},
        {"RLE BMP half + 150 MB spaces", [] {
             const QByteArray rle = PictureFiles::RleBmp(1001, 667);
             return rle.left(rle.size() / 2) + QByteArray(kJunk, ' ');
         }},
        {"WebP cut, zeros to its RIFF size", [] { return WebPCutAndPadded(); }},
        {"JPEG, 5.2 MB ICC in 81 APP2", [] { return JpegWithIcc81(); }},
    };
    std::printf("%-38s %11s %9s %9s %11s %7s %9s  %s\n", "file", "bytes", "peak MiB", "ms", "kept bytes", "decodes",
                "walk ms", "answer");
    const QString path = dir.filePath(QStringLiteral("file")), target = dir.filePath(QStringLiteral("kept"));
    // BENCH_ONLY=<text>: the files whose name holds it.
    const QByteArray only = qgetenv("BENCH_ONLY");
    for (const auto& f : files) {
        if (!only.isEmpty() && !QByteArray(f.What).contains(only)) continue;
        qint64 bytes = 0;
        {
            const QByteArray b = f.Bytes();
            bytes = b.size();
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(b) != b.size()) return;
        }
        RResult r;
        if (!CheckInChild(path, target, r)) {
            std::printf("%-38s %11lld %9s %9s %11s %7s %9s  stopped after %d s\n", f.What, bytes, "-", "-", "-", "-",
                        "-", kLimitSeconds);
            continue;
        }
        char walk[32] = "-";
        if (r.WalkMs >= 0) std::snprintf(walk, sizeof walk, "%.0f", r.WalkMs);
        std::printf("%-38s %11lld %9.1f %9.0f %11lld %7s %9s  %s\n", f.What, bytes, r.PeakMiB, r.Ms, r.Kept,
                    r.Kept < 0 ? "-" : r.Decodes ? "yes" : "no", walk, r.Kept >= 0 ? "kept" : r.Why);
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
