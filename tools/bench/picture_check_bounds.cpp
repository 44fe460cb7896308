// The download check on files made to take it beyond what they hold: a
// 790 KB TIFF of 65,533 SubIFDs tags sharing 1,024 offsets; a valid 2000 x
// 2000 GIF of about 10 MB whose data is in 1-byte sub-blocks; a 97 x 61 GIF
// with a 150 MB comment of 1-byte sub-blocks; a valid J2K whose one
// tile-part runs to the end marker with FF D9 in a comment of its header;
// junk: the first half of a GIF followed by 150 MB of spaces or As, an RLE
// BMP followed by 150 MB of zeros, the first half of one followed by 150 MB
// of spaces, a lossless WebP cut in half and padded
// with zeros up to its RIFF size; a JPEG with a 5.2 MB colour profile in 81
// APP2 segments; the first half of a lossy or lossless WebP followed by
// 40 MB of spaces or As. Each file is written to disk, then streamed into a
// TPictureFile and committed in a child process of its own (as a download
// is): its peak resident memory above the child's start, the wall time, the
// bytes kept and whether the kept file decodes (LoadGraph); for a GIF, the
// time IsAnimatedGif then takes on the file. A child still running after
// 120 s is stopped and shown so.
// Then the load (LoadPicture, whole) and the thumbnail (160 wide) of local
// files, each in a child of its own: a 613 x 397 PNG with a 300 MB tEXt or
// a 150 MB iTXt chunk before its image data, a J2K whose last tile-part runs
// to its end marker followed by 400 MB of spaces, and a 613 x 397 BMP, GIF,
// J2K, TIFF, WebP, PNG and JPEG each followed by 400 MB of spaces: peak
// resident memory above the child's start, wall time, the picture's size.
// Last, the time the bytes a decode reads take to find (PictureBytes) on
// files of 1 KB and 1 MB of the costliest structures to walk, per byte.
// Run with --compare.
#include "BenchCompare.h"

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Vcl/Imaging/GifProperties.h"
#include "Vcl/Imaging/Graphic.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/AnimFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <zlib.h>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The first half of Picture, then 40 MB of Fill.
QByteArray HalfAnd(const QByteArray& Picture, char Fill)
{
    return Picture.left(Picture.size() / 2) + QByteArray(qsizetype(40) << 20, Fill);
}

struct RResult {
    double PeakMiB = 0, Ms = 0;
    double WalkMs = -1;  // IsAnimatedGif on the file, for a GIF
    qint64 Kept = -1;  // -1: refused
    bool Decodes = false;
    char Why[160] = {};
};

// Run in a child process stopped after kLimitSeconds: Out as Run left it
// there; false when the child gave nothing.
template <class R> bool InChild(const std::function<void(R&)>& Run, R& Out)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(kLimitSeconds);
        R r;
        Run(r);
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    const bool got = read(fds[0], &Out, sizeof Out) == ssize_t(sizeof Out);
    close(fds[0]);
    waitpid(pid, &status, 0);
    return got;
}

// The check of Path in a child process.
bool CheckInChild(const QString& Path, const QString& Target, RResult& R)
{
    const bool got = InChild<RResult>(
        [&](RResult& r) {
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
        },
        R);
    QFile::remove(Target);
    return got;
}

void Loads(const QTemporaryDir& Dir, const QByteArray& Only);
void Linearity(const QTemporaryDir& Dir);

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
        {"lossy WebP half + 40 MB spaces", [] { return HalfAnd(PictureFiles::WebPLossy(PictureFiles::Ramp(1001, 667)), ' '); }},
        {"lossy WebP half + 40 MB As", [] { return HalfAnd(PictureFiles::WebPLossy(PictureFiles::Ramp(1001, 667)), 'A'); }},
        {"lossless WebP half + 40 MB spaces", [] { return HalfAnd(PictureFiles::WebPLossless(PictureFiles::Ramp(1001, 667)), ' '); }},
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
    Loads(dir, only);
    if (only.isEmpty() || only == "linear") Linearity(dir);
}

// Parts of a file written in turn; a part of Fill bytes is written in
// blocks, never held whole.
struct RPart {
    QByteArray Bytes;
    qint64 Fill = 0;
    char With = ' ';
};
bool WriteParts(const QString& Path, const std::vector<RPart>& Parts)
{
    QFile out(Path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (const RPart& p : Parts) {
        if (out.write(p.Bytes) != p.Bytes.size()) return false;
        const QByteArray block(1 << 20, p.With);
        for (qint64 n = 0; n < p.Fill;) {
            const qint64 k = std::min<qint64>(block.size(), p.Fill - n);
            if (out.write(block.constData(), k) != k) return false;
            n += k;
        }
    }
    return true;
}

QByteArray BE32(uint32_t V)
{
    return QByteArray(1, char(V >> 24)).append(char(V >> 16)).append(char(V >> 8)).append(char(V));
}

// A PNG with a text chunk (Type, keyword "Comment") of Bytes spaces before
// its image data, its checksum computed as it would be written.
std::vector<RPart> PngWithText(const QByteArray& Png, const char* Type, qint64 Bytes)
{
    const qsizetype idat = Png.indexOf("IDAT") - 4;
    const QByteArray key = qstrcmp(Type, "iTXt") == 0 ? QByteArray("Comment\0\0\0\0\0", 12) : QByteArray("Comment\0", 8);
    const QByteArray head = QByteArray(Type, 4) + key;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    const QByteArray block(1 << 20, ' ');
    for (qint64 n = 0; n < Bytes;) {
        const qint64 k = std::min<qint64>(block.size(), Bytes - n);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(k));
        n += k;
    }
    return {{Png.left(idat) + BE32(uint32_t(key.size() + Bytes)) + head, Bytes, ' '},
            {BE32(uint32_t(crc)) + Png.mid(idat)}};
}

struct RLoad {
    double PeakMiB = 0, Ms = 0;
    int W = -1, H = -1;
};

// F(Path) in a child process: its peak resident memory above its start.
bool LoadInChild(const QString& Path, const std::function<QSize(const QString&)>& F, RLoad& R)
{
    return InChild<RLoad>(
        [&](RLoad& r) {
            ResetPeakRss();
            const long before = SelfStatusKb("VmRSS:");
            QSize got;
            r.Ms = TimeMs([&] {
                got = F(Path);
                return true;
            });
            r.PeakMiB = double(SelfStatusKb("VmHWM:") - before) / 1024.0;
            r.W = got.width();
            r.H = got.height();
        },
        R);
}

void Loads(const QTemporaryDir& Dir, const QByteArray& Only)
{
    const QImage img = PictureFiles::Ramp(613, 397);
    constexpr qint64 k400 = qint64(400) << 20;
    const QByteArray png = PictureFiles::Png(img);
    const struct {
        const char* What;
        std::function<std::vector<RPart>()> Parts;
    } files[] = {
        {"PNG, 300 MB tEXt before IDAT", [&] { return PngWithText(png, "tEXt", qint64(300) << 20); }},
        {"PNG, 150 MB iTXt before IDAT", [&] { return PngWithText(png, "iTXt", qint64(150) << 20); }},
        {"J2K Psot 0 + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::LastTilePartToTheEnd(PictureFiles::Jpeg2000(img, false)), k400}}; }},
        {"BMP + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::Bmp(img), k400}}; }},
        {"GIF + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::Gif({img}), k400}}; }},
        {"J2K + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::Jpeg2000(img, false), k400}}; }},
        {"TIFF + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::QtEncoded(img, "TIFF"), k400}}; }},
        {"WebP + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::WebPLossy(img), k400}}; }},
        {"PNG + 400 MB spaces", [&] { return std::vector<RPart>{{png, k400}}; }},
        {"JPEG + 400 MB spaces", [&] { return std::vector<RPart>{{PictureFiles::Jpeg(img), k400}}; }},
    };
    const struct {
        const char* What;
        std::function<QSize(const QString&)> F;
    } ways[] = {
        {"load", [](const QString& P) {
             const TPicture pic = LoadPicture(P, TPictureRequest::Whole());
             return pic.Bitmap ? QSize(pic.Bitmap->Width(), pic.Bitmap->Height()) : QSize();
         }},
        {"thumbnail", [](const QString& P) {
             const std::unique_ptr<TBitmap> b(LoadThumbnail(P, 160));
             return b ? QSize(b->Width(), b->Height()) : QSize();
         }},
    };
    std::printf("\n%-34s %-9s %11s %9s %9s  %s\n", "file", "way", "bytes", "peak MiB", "ms", "picture");
    const QString path = Dir.filePath(QStringLiteral("local"));
    for (const auto& f : files) {
        if (!Only.isEmpty() && !QByteArray(f.What).contains(Only)) continue;
        if (!WriteParts(path, f.Parts())) return;
        const qint64 bytes = QFile(path).size();
        for (const auto& w : ways) {
            RLoad r;
            if (!LoadInChild(path, w.F, r)) {
                std::printf("%-34s %-9s %11lld %9s %9s  stopped after %d s\n", f.What, w.What, bytes, "-", "-", kLimitSeconds);
                continue;
            }
            std::printf("%-34s %-9s %11lld %9.1f %9.0f  %d x %d\n", f.What, w.What, bytes, r.PeakMiB, r.Ms, r.W, r.H);
        }
    }
    QFile::remove(path);
}

// Files of N bytes whose structure costs the most to walk: PNG chunks of
// no data, a GIF image of 1-byte sub-blocks, a J2K tile-part running to its
// end marker, a TIFF of one-row strips, a WebP of empty private chunks.
QByteArray WalkCost(const char* Kind, qsizetype N)
{
    QByteArray b;
    if (qstrcmp(Kind, "PNG") == 0) {
        b = PictureFiles::Png(PictureFiles::Ramp(8, 8));
        const qsizetype iend = b.size() - 12;
        QByteArray chunks;
        const QByteArray empty = QByteArray(4, '\0') + "prVt" + BE32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>("prVt"), 4)));
        while (b.size() + chunks.size() + empty.size() <= N) chunks += empty;
        return b.insert(iend, chunks);
    }
    if (qstrcmp(Kind, "GIF") == 0) {
        const QByteArray comment = QByteArray("\x21\xFE", 2) + OneByteSubBlocks(QByteArray(std::max<qsizetype>(1, (N - 900) / 2), 'c'));
        return GifOneByteBlocks(8, 8, comment);
    }
    if (qstrcmp(Kind, "J2K") == 0) {
        b = PictureFiles::LastTilePartToTheEnd(PictureFiles::Jpeg2000(PictureFiles::Ramp(64, 64), false));
        return b.insert(b.size() - 2, QByteArray(std::max<qsizetype>(0, N - b.size()), '\x01'));
    }
    if (qstrcmp(Kind, "WebP") == 0) {
        b = PictureFiles::WebPLossy(PictureFiles::Ramp(8, 8));
        QByteArray chunks;
        while (b.size() + chunks.size() + 8 <= N) chunks += QByteArray("JUNK\0\0\0\0", 8);
        b += chunks;
        const uint32_t riff = uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = char(riff >> (8 * i));
        return b;
    }
    return b;
}

void Linearity(const QTemporaryDir& Dir)
{
    std::printf("\n%-10s %12s %12s %12s %12s %7s\n", "structure", "1 KB us", "1 KB ns/B", "1 MB us", "1 MB ns/B", "ratio");
    const QString path = Dir.filePath(QStringLiteral("walk"));
    for (const char* kind : {"PNG", "GIF", "J2K", "WebP"}) {
        double nsPerByte[2] = {};
        double us[2] = {};
        qsizetype sizes[2] = {1024, 1 << 20};
        for (int i = 0; i < 2; ++i) {
            const QByteArray b = WalkCost(kind, sizes[i]);
            if (!PictureFiles::WriteFile(path, b)) return;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return;
            const int rounds = i == 0 ? 2000 : 20;
            int64_t sum = 0;
            const double ms = TimeMs([&] {
                for (int r = 0; r < rounds; ++r) sum += PictureBytes(f);
                return true;
            });
            if (sum <= 0) std::printf("%s: no bytes\n", kind);
            us[i] = ms * 1000 / rounds;
            nsPerByte[i] = us[i] * 1000 / double(b.size());
        }
        std::printf("%-10s %12.1f %12.2f %12.1f %12.2f %7.2f\n", kind, us[0], nsPerByte[0], us[1], nsPerByte[1],
                    nsPerByte[1] / nsPerByte[0]);
    }
    QFile::remove(path);
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
