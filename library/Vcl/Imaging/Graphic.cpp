/*
 * Loads pictures into TGraphic with the file's bytes counted in the shared decode budget, checks
 * picture sides and animated canvases before anything is allocated, and serves the runs of a file
 * that a decode reads. LoadFromFile reads through TFileBytes, which opens a TPictureStream. The
 * stream's constructor calls DecodedRuns once to fix the runs and patched bytes, and readData maps
 * stream positions onto those runs. FFileBytesHeld carries the file's held bytes into
 * ReserveDecode for the length of LoadFromData and is reset to 0 afterwards. TCanvasCover measures
 * frame coverage, which CanvasJustified weighs against the canvas size and the file length.
 */
#include "Vcl/Imaging/Graphic.h"

#include "Vcl/Imaging/GifDecoder.h"
#include "Vcl/Imaging/JpegMarkers.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Vcl/Imaging/WebPLayout.h"
#include "QuillCore/AppData.h"
#include "QuillCore/StreamBase.h"
#include "QuillVcl/Graph/Loader/PictureEnd.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

void TGraphic::LoadFromFile(const QString& FileName)
{
    const TFileBytes file(FileName);
    // Set before LoadFromData so that ReserveDecode passes the file's bytes to the budget beside
    // the decode's own. Done resets it to 0 even when the decode throws.
    FFileBytesHeld = file.Held();
    struct Done {
        int64_t& Held;
        ~Done() { Held = 0; }
    } done{FFileBytesHeld};
    LoadFromData(file.Bytes());
}

void TGraphic::LoadInner(TGraphic& Inner, const QByteArray& Data) const
{
    // Inner's reservations see this picture's file bytes too, and Done clears them when Inner's
    // decode returns or throws.
    Inner.FFileBytesHeld = FFileBytesHeld;
    struct Done {
        int64_t& Held;
        ~Done() { Held = 0; }
    } done{Inner.FFileBytesHeld};
    Inner.LoadFromData(Data);
}

void TGraphic::LoadFromStream(TStream& Stream)
{
    const int64_t n = Stream.Remaining();
    // A stream of more than INT_MAX bytes raises before anything is allocated.
    if (n > std::numeric_limits<int>::max()) throw Exception(QStringLiteral("Picture stream too large"));
    QByteArray data(qsizetype(n), Qt::Uninitialized);
    Stream.ReadBuffer(data.data(), n);
    LoadFromData(data);
}

void TGraphic::AssignTo(TBitmap* BMP) const
{
    Assert(BMP != nullptr, QStringLiteral("TGraphic.AssignTo: BMP parameter cannot be nil"));
    BMP->Assign(FImage);
}

void TGraphic::Clear()
{
    FImage = QImage();
    FWidth = FHeight = 0;
    FHeld.Release();
}

void TGraphic::ReserveDecode(uint64_t Bytes)
{
    QString error;
    // The window thread never waits: refused at once while others hold it.
    const bool window = IsMainThread();
    if (window) CountWindowThreadDecode();
    const int waitMs = window ? 0 : kDecodeBudgetWaitMs;
    // A request above INT64_MAX is clamped so that it cannot turn negative as a signed count.
    if (!FHeld.Reserve(int64_t(std::min<uint64_t>(Bytes, uint64_t(INT64_MAX))), error, waitMs, FFileBytesHeld))
        throw EOutOfMemory(error);
}

QString PictureSideRefusal(int64_t w, int64_t h)
{
    if (PictureSideOk(w, h)) return QString();
    // A side below 1, such as 0 x 480, means the header gave no size; otherwise a side is over
    // kMaxPictureSide.
    if (w < 1 || h < 1) return QStringLiteral("the picture's header gives no size (%1 x %2)").arg(w).arg(h);
    return QStringLiteral("a picture of %1 x %2 has a side over the %3 pixels a side may have")
        .arg(w)
        .arg(h)
        .arg(kMaxPictureSide);
}

bool TGraphic::AcceptSize(int64_t w, int64_t h)
{
    // The stored sides are clamped to int, but the check uses the raw values: 2^40 x 10 stores
    // INT_MAX x 10 and returns false.
    const auto clampInt = [](int64_t v) {
        return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    FWidth = clampInt(w);
    FHeight = clampInt(h);
    return PictureSideOk(w, h);
}

namespace {

bool CanvasBeyondBound(const QSize& Canvas, TCanvasOf Of)
{
    // A still GIF skips the bound, because it costs one canvas, as a PNG does.
    return Of != TCanvasOf::StillGif && !CanvasWithinBound(Canvas.width(), Canvas.height());
}

bool CanvasBytesShort(int64_t Pixels, int64_t FileBytes, TCanvasOf Of)
{
    // Rounds the needed bytes up: a 3000 x 1000 canvas of 3,000,000 pixels needs ceil(3,000,000 /
    // 2731) = 1099 bytes. WebP is exempt.
    return Of != TCanvasOf::WebP && FileBytes < (Pixels + kGifPixelsPerByte - 1) / kGifPixelsPerByte;
}

}  // namespace

bool CanvasJustified(const QSize& Canvas, int64_t Covered, int64_t FileBytes, TCanvasOf Of)
{
    // A negative side counts as 0, so such a canvas passes as free.
    const int64_t pixels = int64_t(std::max(0, Canvas.width())) * std::max(0, Canvas.height());
    if (pixels <= kFreeCanvasPixels) return true;
    if (CanvasBeyondBound(Canvas, Of)) return false;
    // Covered must reach a quarter of the pixels, rounded up: 1,000,000 for a canvas of 4,000,000
    // pixels.
    return Covered >= (pixels + 3) / 4 && !CanvasBytesShort(pixels, FileBytes, Of);
}

QString CanvasRefusal(const QSize& Canvas, int64_t Covered, int64_t FileBytes, TCanvasOf Of)
{
    if (CanvasJustified(Canvas, Covered, FileBytes, Of)) return QString();
    const QString size = QString::number(Canvas.width()) + QStringLiteral(" x ") + QString::number(Canvas.height());
    const int64_t pixels = int64_t(Canvas.width()) * Canvas.height();
    // The reasons are tested in the same order CanvasJustified uses, so the message names the
    // first test that failed; only the bound case is logged.
    if (CanvasBeyondBound(Canvas, Of)) {
        const QString why = QStringLiteral("a canvas of ") + size + QStringLiteral(" pixels is larger than ")
                          + QString::number(kMaxCanvasSide) + QStringLiteral(" x ")
                          + QString::number(kMaxCanvasPixels / kMaxCanvasSide);
        if (AppData) AppData->LogWarn(QStringLiteral("Animated picture refused: ") + why);
        return why;
    }
    if (Covered < (pixels + 3) / 4)
        return QStringLiteral("a canvas of ") + size + QStringLiteral(" pixels is far larger than its frames (")
             + QString::number(Covered) + QStringLiteral(" pixels)");
    return QStringLiteral("a canvas of ") + size + QStringLiteral(" pixels is far larger than a file of ")
         + QString::number(FileBytes) + QStringLiteral(" bytes can fill");
}

TCanvasCover::TCanvasCover(const QSize& Canvas) : FCanvas(Canvas)
{
    // An empty canvas leaves zero rows and columns, so Add clips every frame to nothing and
    // Covered returns 0.
    if (Canvas.isEmpty()) return;
    // Cells are rounded up so that a side has at most kCells of them. A 1000-wide canvas gets
    // cells 2 wide in 500 columns, and a 300-wide canvas gets cells 1 wide in 300 columns.
    FCellW = (Canvas.width() + kCells - 1) / kCells;
    FCellH = (Canvas.height() + kCells - 1) / kCells;
    FCols = (Canvas.width() + FCellW - 1) / FCellW;
    FRows = (Canvas.height() + FCellH - 1) / FCellH;
    // Each row packs FCols bits into 64-bit words.
    FWords = (FCols + 63) / 64;
    FBits.assign(size_t(FWords) * size_t(FRows), 0);
}

void TCanvasCover::Add(const QRect& Frame)
{
    const QRect r = Frame & QRect(QPoint(0, 0), FCanvas);
    if (r.isEmpty()) return;
    // The cells the rectangle holds whole; the last column and row may be
    // narrower than the others.
    const auto first = [](int From, int Cell) { return (From + Cell - 1) / Cell; };
    // end gives the full column count when the rectangle reaches the canvas edge, so the narrower
    // last cell counts. With cells 2 wide, x 3..8 gives first 2 and end 4: cells 2 and 3, which
    // cover pixels 4..7.
    const auto end = [](int To, int Cell, int Side, int Count) { return To == Side ? Count : To / Cell; };
    const int c0 = first(r.left(), FCellW), c1 = end(r.right() + 1, FCellW, FCanvas.width(), FCols);
    const int r0 = first(r.top(), FCellH), r1 = end(r.bottom() + 1, FCellH, FCanvas.height(), FRows);
    for (int row = r0; row < r1; ++row) {
        uint64_t* bits = FBits.data() + size_t(row) * size_t(FWords);
        for (int c = c0; c < c1;) {
            // Sets at most one word's bits per step; n == 64 takes its own mask because shifting a
            // 64-bit value by 64 is undefined.
            const int bit = c & 63, n = std::min(64 - bit, c1 - c);
            bits[c >> 6] |= (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << bit;
            c += n;
        }
    }
}

int64_t TCanvasCover::Covered() const
{
    // The last column and row may be narrower. A 1001-wide canvas has cells 2 wide in 501 columns,
    // so lastW is 1.
    const int lastW = FCanvas.width() - (FCols - 1) * FCellW, lastH = FCanvas.height() - (FRows - 1) * FCellH;
    int64_t area = 0;
    for (int row = 0; row < FRows; ++row) {
        const uint64_t* bits = FBits.data() + size_t(row) * size_t(FWords);
        int64_t n = 0;
        for (int w = 0; w < FWords; ++w) n += std::popcount(bits[w]);
        if (n == 0) continue;
        // When the last column's bit is set, one of the n cells is the narrow one, and its width
        // replaces a full cell's.
        const bool last = (bits[(FCols - 1) >> 6] >> ((FCols - 1) & 63)) & 1;
        const int64_t width = last ? (n - 1) * FCellW + lastW : n * FCellW;
        area += width * (row == FRows - 1 ? lastH : FCellH);
    }
    return area;
}

QString PictureCanvasRefusal(const QByteArray& Data)
{
    if (Data.startsWith("GIF")) {
        TGifDecoder gif;
        QString error;
        // A GIF that fails to open gives no refusal here; a GIF of one frame is judged as a still.
        return gif.Open(Data, error) ? CanvasRefusal(gif.Screen(), gif.Covered(), gif.FileBytes(), GifCanvasRead(gif.FrameCount()))
                                     : QString();
    }
    if (Data.startsWith("RIFF")) {
        QBuffer dev;
        dev.setData(Data);
        RWebPLayout layout;
        // Only an animated WebP is checked; still WebP data gives "".
        if (dev.open(QIODevice::ReadOnly) && ReadWebPLayout(dev, layout) && layout.Animated)
            return CanvasRefusal(layout.Size, layout.Covered, Data.size());
    }
    return QString();
}

QByteArray ReadWholeFile(const QString& FileName, int64_t MaxBytes)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") + f.errorString());
    const int64_t size = f.size();
    // The size is checked before readAll, so an oversized file raises without being loaded.
    if (size > MaxBytes) throw Exception(QStringLiteral("File too large: ") + FileName);
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Cannot read file \"") + FileName + QStringLiteral("\". ") + f.errorString());
    return data;
}

namespace {

// The runs of File a decode reads (PictureBytes), Walk the structure's
// walk (no walk for a JPEG); the file's position is left at its start.
RKeptBytes DecodedRuns(QFile& File, RPictureEnd& Walk)
{
    const int64_t size = File.size();
    RKeptBytes whole;
    whole.Runs.push_back({0, size});
    whole.Size = size;
    Walk = RPictureEnd();
    // A sequential file is never walked: one run of its whole size.
    if (File.isSequential()) return whole;
    if (File.peek(3) == QByteArray("\xFF\xD8\xFF", 3)) {
        // A JPEG's decoder reads up to its end-of-image marker, and no
        // further than its frame's data can reach.
        const int64_t end = JpegDecodedEnd(File);
        // seek(0) runs first, so the position is restored before any return; with no end found, or
        // an end at or past the size, the whole file is kept.
        if (!File.seek(0) || end <= 0 || end >= size) return whole;
        whole.Runs[0].Size = whole.Size = end;
        return whole;
    }
    // Any other picture up to its end, without the metadata the check
    // leaves out: the bytes a kept file holds. Without its end, up to
    // where its structure stops: never the junk after a cut.
    const bool webp = File.peek(12).startsWith("RIFF") && File.peek(12).endsWith("WEBP");
    Walk = PictureEnd(File);
    const RPictureEnd& end = Walk;
    if (!File.seek(0)) return whole;
    if (end.End <= 0) {
        // Without an end, keeps up to Reach, clamped into 0..size.
        whole.Runs[0].Size = whole.Size = std::clamp<int64_t>(end.Reach, 0, size);
        return whole;
    }
    if (!end.Fault.isEmpty()) {
        // An end found alongside a fault keeps one run up to that end instead of the kept-bytes
        // runs.
        whole.Runs[0].Size = whole.Size = std::min(end.End, size);
        return whole;
    }
    return KeptBytes(end, std::min(end.End, size), size, webp);
}

}  // namespace

int64_t PictureBytes(QFile& File)
{
    RPictureEnd walk;
    return DecodedRuns(File, walk).Size;
}

TPictureStream::TPictureStream(const QString& FileName) : FFile(FileName)
{
    if (!FFile.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") + FFile.errorString());
    FRuns = DecodedRuns(FFile, FWalk);
    // FStarts holds each run's start in the stream, so runs of 100 and 50 bytes give 0 and 100. It
    // is sorted, which readData's binary search needs.
    int64_t at = 0;
    for (const RByteRun& r : FRuns.Runs) {
        FStarts.push_back(at);
        at += r.Size;
    }
    // Unbuffered sends each read straight to readData, with no QIODevice buffer in between.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TPictureStream::isSequential() const { return FFile.isSequential(); }

qint64 TPictureStream::size() const { return FRuns.Size; }

qint64 TPictureStream::readData(char* Data, qint64 MaxSize)
{
    // A sequential file was kept as one whole run, so reads pass straight through.
    if (FFile.isSequential()) return FFile.read(Data, MaxSize);
    const int64_t from = pos();
    int64_t got = 0;
    // The run holding the position, then the ones after it.
    size_t k = size_t(std::upper_bound(FStarts.begin(), FStarts.end(), from) - FStarts.begin());
    for (k = k ? k - 1 : 0; k < FRuns.Runs.size() && got < MaxSize; ++k) {
        const RByteRun& r = FRuns.Runs[k];
        // into is the offset inside run k; a position already past that run's end moves on to the
        // next one.
        const int64_t into = from + got - FStarts[k];
        if (into >= r.Size) continue;
        const int64_t want = std::min<int64_t>(MaxSize - got, r.Size - into);
        const qint64 n = FFile.seek(r.At + into) ? FFile.read(Data + got, want) : -1;
        if (n < 0) {
            setErrorString(FFile.errorString());
            // Bytes already read are still returned, and -1 comes back only when none were read.
            return got > 0 ? got : -1;
        }
        got += n;
        // A file that shrinks meanwhile gives what is left.
        if (n < want) break;
    }
    // Patches overwrite single bytes after the read, for any patch position inside the range just
    // read.
    for (const auto& [at, value] : FRuns.Patches)
        if (at >= from && at < from + got) Data[at - from] = char(value);
    return got;
}

bool TPictureStream::Failed() const { return FFile.error() != QFileDevice::NoError; }

void TPictureStream::CheckRead() const
{
    if (Failed())
        throw EReadError(QStringLiteral("Cannot read file \"") + FFile.fileName() + QStringLiteral("\". ") + FFile.errorString());
}

TFileBytes::TFileBytes(const QString& FileName, int64_t MaxBytes)
{
    TPictureStream f(FileName);
    const int64_t size = f.size();
    // size is the runs' total, not the file's size, so bytes the runs leave out do not count
    // against MaxBytes.
    if (size > MaxBytes) throw Exception(QStringLiteral("File too large: ") + FileName);
    QString error;
    // Reserved before any allocation; the window thread does not wait.
    if (!FHeld.Reserve(size, error, IsMainThread() ? 0 : kDecodeBudgetWaitMs))
        throw EOutOfMemory(QStringLiteral("the file's bytes: ") + error);
    char* to = nullptr;
    // A sequential stream is read into FSmall with readAll; to stays null, so the loop below is
    // skipped.
    if (f.isSequential()) {
        FSmall = f.readAll();
    } else if (size < (int64_t(1) << 20)) {
        FSmall.resize(qsizetype(size));
        to = FSmall.data();
    } else {
        FLarge = static_cast<char*>(AllocHugePageBlock(size_t(size)));
        if (!FLarge) throw EOutOfMemory(QStringLiteral("Out of memory"));
        to = FLarge;
    }
    qint64 got = 0;
    while (to && got < size) {
        const qint64 n = f.read(to + got, size - got);
        // A read of 0 or -1 ends the loop, and the sizes below are cut to what was read.
        if (n <= 0) break;
        got += n;
    }
    if (FLarge) FSize = qsizetype(got);
    else if (to) FSmall.truncate(qsizetype(got));
    if (f.Failed()) {
        std::free(FLarge);  // no destructor runs for a constructor that raises
        FLarge = nullptr;
        f.CheckRead();
    }
}

TFileBytes::~TFileBytes() { std::free(FLarge); }

QString ExceptionClassName(const std::exception& E)
{
    // The first match wins, so a class listed earlier is reported ahead of any class listed after
    // it; std::bad_alloc is reported as EOutOfMemory.
    if (dynamic_cast<const EAssertionFailed*>(&E)) return QStringLiteral("EAssertionFailed");
    if (dynamic_cast<const EFOpenError*>(&E)) return QStringLiteral("EFOpenError");
    if (dynamic_cast<const EFCreateError*>(&E)) return QStringLiteral("EFCreateError");
    if (dynamic_cast<const EReadError*>(&E)) return QStringLiteral("EReadError");
    if (dynamic_cast<const EWriteError*>(&E)) return QStringLiteral("EWriteError");
    if (dynamic_cast<const EStreamError*>(&E)) return QStringLiteral("EStreamError");
    if (dynamic_cast<const EOutOfMemory*>(&E)) return QStringLiteral("EOutOfMemory");
    if (dynamic_cast<const EConvertError*>(&E)) return QStringLiteral("EConvertError");
    if (dynamic_cast<const EIntOverflow*>(&E)) return QStringLiteral("EIntOverflow");
    if (dynamic_cast<const EFileNotFound*>(&E)) return QStringLiteral("EFileNotFound");
    if (dynamic_cast<const Exception*>(&E)) return QStringLiteral("Exception");
    if (dynamic_cast<const std::bad_alloc*>(&E)) return QStringLiteral("EOutOfMemory");
    return QStringLiteral("Exception");
}
