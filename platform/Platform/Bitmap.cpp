/*
 * Implements the VCL-style bitmap and canvas on QImage: pixel-format mapping, a process-wide
 * picture memory limit that also sets Qt's reader limit, image allocation that may use huge-page
 * memory, and a canvas whose drawing calls each open a painter on the target. Indexed and mono
 * images are drawn through a 32-bit copy converted back afterwards. While a TPaintWatch names a
 * canvas's target, each drawing call reports a rectangle enclosing what it may have changed.
 * TBitmap owns the QImage and a canvas pointing at it, and resizes by copying the old top-left
 * rows into a new image.
 */
#include "Platform/Bitmap.h"

#include "Platform/Errors.h"
#include "Platform/ImageBlock.h"
#include "Platform/PaintWatch.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QVector<QRgb> GrayTable(int entries)
{
    QVector<QRgb> t(entries);
    for (int i = 0; i < entries; ++i) {
        // Evenly spaced grays from black to white: with 16 entries, entry i is i*255/15, so entry
        // 1 is 17 and entry 15 is 255. A single entry is black, avoiding a division by zero.
        const int v = entries == 1 ? 0 : i * 255 / (entries - 1);
        t[i] = qRgb(v, v, v);
    }
    return t;
}

void SetDefaultColorTable(QImage& img, TPixelFormat pf)
{
    // pf4bit gets a 16-gray table although it is stored as Indexed8, so only indices 0 to 15 carry
    // colors.
    if (pf == pf1bit) img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    else if (pf == pf4bit) img.setColorTable(GrayTable(16));
    else if (pf == pf8bit) img.setColorTable(GrayTable(256));
}

bool Paintable(QImage::Format f)
{
    // These are the formats Paint routes through a 32-bit copy, since QPainter cannot open on
    // them.
    return f != QImage::Format_Indexed8 && f != QImage::Format_Mono && f != QImage::Format_MonoLSB
        && f != QImage::Format_Invalid;
}

// Runs fn with a painter on the target; formats QPainter cannot draw on are
// drawn through a 32-bit copy.
template <typename Fn>
void Paint(QImage* target, Fn&& fn)
{
    if (!target || target->isNull()) return;
    if (Paintable(target->format())) {
        QPainter p(target);
        fn(p);
        return;
    }
    const QImage::Format f = target->format();
    // The table is kept so the drawn copy goes back to the same palette; converting RGB to indexed
    // picks the nearest table entry for each pixel.
    const QVector<QRgb> table = target->colorTable();
    QImage tmp = target->convertToFormat(QImage::Format_ARGB32);
    {
        QPainter p(&tmp);
        fn(p);
    }
    *target = tmp.convertToFormat(f, table);
}

QPen ToQPen(const TPen& pen)
{
    if (pen.Style == psClear) return QPen(Qt::NoPen);
    QPen p(ToQColor(pen.Color));
    // A width of 0 or below draws as 1 pixel.
    p.setWidth(std::max(1, pen.Width));
    p.setStyle(pen.Style == psDash ? Qt::DashLine : pen.Style == psDot ? Qt::DotLine : Qt::SolidLine);
    return p;
}

QBrush ToQBrush(const TBrush& brush)
{
    return brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush.Color));
}

int ToQtTextFlags(unsigned flags)
{
    // Center wins over right; vertical alignment applies only with DT_SINGLELINE, and multi-line
    // text always starts at the top.
    int q = 0;
    if (flags & DT_CENTER) q |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT) q |= Qt::AlignRight;
    else q |= Qt::AlignLeft;
    if (flags & DT_SINGLELINE) {
        q |= Qt::TextSingleLine;
        if (flags & DT_VCENTER) q |= Qt::AlignVCenter;
        else if (flags & DT_BOTTOM) q |= Qt::AlignBottom;
        else q |= Qt::AlignTop;
    } else {
        q |= Qt::AlignTop;
    }
    if (flags & DT_WORDBREAK) q |= Qt::TextWordWrap;
    if (flags & DT_EXPANDTABS) q |= Qt::TextExpandTabs;
    if (!(flags & DT_NOPREFIX)) q |= Qt::TextHideMnemonic;
    if (flags & DT_NOCLIP) q |= Qt::TextDontClip;
    return q;
}

}  // namespace

QImage::Format ImageFormatOf(TPixelFormat pf)
{
    switch (pf) {
    case pf1bit: return QImage::Format_Mono;
    case pf4bit:
    case pf8bit: return QImage::Format_Indexed8;
    case pf15bit: return QImage::Format_RGB555;
    case pf16bit: return QImage::Format_RGB16;
    case pf32bit: return QImage::Format_ARGB32;
    case pfDevice:
    case pf24bit:
    case pfCustom: break;
    }
    // pfDevice, pf24bit and pfCustom all land on the work format.
    return kWorkFormat;
}

TPixelFormat PixelFormatOf(QImage::Format f)
{
    // RGB32, RGB888 and BGR888 all count as pf24bit, and Grayscale8 as pf8bit.
    switch (f) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return pf1bit;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: return pf8bit;
    case QImage::Format_RGB555: return pf15bit;
    case QImage::Format_RGB16: return pf16bit;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888: return pf24bit;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return pf32bit;
    default: return pfCustom;
    }
}

bool IsFourByteFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

uint64_t PhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // Zero stands for unknown when sysconf fails or reports nothing.
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

namespace {
std::atomic<uint64_t> gImageLimit{0};

// Qt's image readers allocate by a limit of their own (in MB, 128 unless
// set): it is the picture memory limit from the process's start on, in
// every program, so that only that limit and the decode budget below it
// refuse a picture (each asked before a Qt reader decodes).
void FollowQtLimit() { QImageReader::setAllocationLimit(int(std::clamp<uint64_t>(ImageMemoryLimit() >> 20, 1, INT_MAX))); }
// Initializing this global runs FollowQtLimit when this file's globals are set up, so Qt's reader
// limit follows the default from the start. The limit is given in MiB, clamped to 1..INT_MAX: a 4
// GiB limit gives 4096.
[[maybe_unused]] const bool gQtLimitFollows = (FollowQtLimit(), true);
}  // namespace

void SetImageMemoryLimit(uint64_t bytes)
{
    // Zero brings back the default; Qt's reader limit is recomputed from the effective value
    // either way.
    gImageLimit = bytes;
    FollowQtLimit();
}

// What one picture may take on a desktop when no limit is set: a quarter of
// the physical memory, at most 4 GiB (4 GiB when it is unknown).
static uint64_t DefaultImageMemoryLimit()
{
    constexpr uint64_t kMax = uint64_t(4) << 30;
    const uint64_t physical = PhysicalMemoryBytes();
    // Example: 8 GiB of RAM gives 2 GiB, while 32 GiB gives the 4 GiB cap.
    return physical == 0 ? kMax : std::min(physical / 4, kMax);
}

uint64_t ImageMemoryLimit()
{
    const uint64_t limit = gImageLimit;
    return limit != 0 ? limit : DefaultImageMemoryLimit();
}

namespace {
constexpr uint64_t kHugePage = uint64_t(2) << 20;
}

void* AllocHugePageBlock(size_t Bytes)
{
    void* raw = nullptr;
    // Rounds up to a whole number of 2 MiB pages, so 3 MiB becomes 4 MiB. If the addition wraps,
    // span ends up below Bytes and the request is refused.
    const size_t span = (Bytes + size_t(kHugePage) - 1) & ~(size_t(kHugePage) - 1);
    if (span < Bytes || posix_memalign(&raw, size_t(kHugePage), span) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // madvise only asks for transparent huge pages; if the kernel declines, the block still works
    // on ordinary pages.
    madvise(raw, span, MADV_HUGEPAGE);
#endif
    return raw;
}

QImage AllocImage(int width, int height, QImage::Format format)
{
    return AllocImage(width, height, format, 0);
}

QImage AllocImage(int width, int height, QImage::Format format, size_t MinBytes)
{
    if (width <= 0 || height <= 0) return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Lines are padded to 32 bits as QImage lays them out: width 10 at 24 bits gives (240+31)/32*4
    // = 32 bytes.
    const uint64_t line = ((uint64_t(width) * uint64_t(depth) + 31) / 32) * 4;
    const uint64_t bytes = line * uint64_t(height);
    const uint64_t limit = ImageMemoryLimit();
    // Only the pixel bytes count against the limit, not the MinBytes padding.
    if (limit != 0 && bytes > limit) throw EOutOfMemory(QStringLiteral("Out of memory"));
    const uint64_t block = std::max<uint64_t>(bytes, MinBytes);
    // Huge pages are used only for blocks of 2 MiB or more at 16 bits a pixel or deeper. A block
    // enlarged only by MinBytes goes through malloc. Either kind must stay under half of
    // qsizetype's range.
    const bool huge = block >= kHugePage && depth >= 16;
    if ((huge || block > bytes) && block <= uint64_t(std::numeric_limits<qsizetype>::max()) / 2) {
        // Large pictures on huge-page memory: a fresh picture is cheap to fill.
        void* raw = huge ? AllocHugePageBlock(size_t(block)) : std::malloc(size_t(block));
        if (!raw) throw EOutOfMemory(QStringLiteral("Out of memory"));
        // The QImage wraps the block without copying and runs the lambda when its last copy is
        // gone; both posix_memalign and malloc blocks are released by free.
        QImage img(static_cast<uchar*>(raw), width, height, qsizetype(line), format, [](void* p) { std::free(p); }, raw);
        if (img.isNull()) {
            std::free(raw);
            throw EOutOfMemory(QStringLiteral("Out of memory"));
        }
        return img;
    }
    // Smaller or shallower pictures use Qt's own allocation.
    QImage img(width, height, format);
    if (img.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    return img;
}

// ---------------------------------------------------------------- TPaintWatch

namespace {

std::atomic<const QImage*> gWatchedTarget{nullptr};
// One target at a time: the callback is set before the target pointer is published and cleared
// after it is withdrawn.
std::function<void(const QRect&)> gOnPainted;

// Pen reach beyond a shape's points.
int PenReach(const TPen& Pen)
{
    // Pen width plus one pixel of margin, so width 3 reaches 4; a clear pen draws nothing outside
    // the shape.
    return Pen.Style == psClear ? 0 : std::max(1, Pen.Width) + 1;
}

}  // namespace

TPaintWatch::TPaintWatch(const QImage* Target, std::function<void(const QRect&)> OnPainted)
{
    // Creating a second watch while one is active fails this assertion.
    Assert(gWatchedTarget.load() == nullptr, QStringLiteral("TPaintWatch: a picture is watched already"));
    gOnPainted = std::move(OnPainted);
    gWatchedTarget.store(Target);
}

TPaintWatch::~TPaintWatch()
{
    gWatchedTarget.store(nullptr);
    gOnPainted = nullptr;
}

bool PaintWatched(const QImage* Target)
{
    // A relaxed load suffices since only the pointer is compared; every drawing call asks this.
    return Target && gWatchedTarget.load(std::memory_order_relaxed) == Target;
}

void ReportPainted(const QRect& Area)
{
    if (gOnPainted) gOnPainted(Area);
}

// ---------------------------------------------------------------- TFont

QFont TFont::ToQFont() const
{
    QFont f(Name);
    // Points at 96 dots an inch, like a bitmap's device context.
    f.setPixelSize(std::max(1, (std::abs(Size) * 96 + 36) / 72));
    f.setBold(Style.Contains(fsBold));
    f.setItalic(Style.Contains(fsItalic));
    f.setUnderline(Style.Contains(fsUnderline));
    f.setStrikeOut(Style.Contains(fsStrikeOut));
    return f;
}

void TFont::Assign(const QFont& f)
{
    Name = f.family();
    // The inverse rounding: 13 px gives (936+48)/96 = 10 pt. When the font sets neither size, Size
    // keeps its old value.
    if (f.pixelSize() > 0) Size = (f.pixelSize() * 72 + 48) / 96;
    else if (f.pointSize() > 0) Size = f.pointSize();
    Style = TFontStyles();
    if (f.bold()) Style.Include(fsBold);
    if (f.italic()) Style.Include(fsItalic);
    if (f.underline()) Style.Include(fsUnderline);
    if (f.strikeOut()) Style.Include(fsStrikeOut);
}

// ---------------------------------------------------------------- TCanvas

int TCanvas::TextWidth(const QString& text) const
{
    // Each measurement builds a QFont from the current Font, so a change takes effect on the next
    // call.
    return QFontMetrics(Font.ToQFont()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString&) const
{
    return QFontMetrics(Font.ToQFont()).height();
}

QSize TCanvas::TextExtent(const QString& text) const
{
    const QFontMetrics fm(Font.ToQFont());
    return QSize(fm.horizontalAdvance(text), fm.height());
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    const QFont qf = Font.ToQFont();
    const QFontMetrics fm(qf);
    Paint(FTarget, [&](QPainter& p) {
        if (Brush.Style == bsSolid)
            p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), ToQColor(Brush.Color));
        p.setFont(qf);
        p.setPen(ToQColor(Font.Color));
        p.drawText(x, y + fm.ascent(), text);
    });
    // The pen moves to the end of the text on the same top line.
    FPenPos = QPoint(x + fm.horizontalAdvance(text), y);
    if (PaintWatched(FTarget)) {
        const QRect cell(x, y, fm.horizontalAdvance(text), fm.height());
        // Glyph ink can reach outside the cell (italics, accents), so the report unites both and
        // adds 2 pixels.
        const QRect ink = fm.boundingRect(text).translated(x, y + fm.ascent());
        ReportPainted(cell.united(ink).adjusted(-2, -2, 2, 2));
    }
}

int TCanvas::DrawText(const QString& text, QRect& r, unsigned flags)
{
    const QFont qf = Font.ToQFont();
    const QFontMetrics fm(qf);
    const int qflags = ToQtTextFlags(flags);
    QString shown = text;
    // The ellipsis applies only to single-line text, which is cut to the rectangle's width.
    if ((flags & DT_END_ELLIPSIS) && (flags & DT_SINGLELINE))
        shown = fm.elidedText(text, Qt::ElideRight, r.width(), qflags);
    // An invalid rectangle is measured inside a 1048576-pixel square, so wrapping and clipping do
    // not shrink the result.
    const QRect bound = fm.boundingRect(r.isValid() ? r : QRect(r.topLeft(), QSize(1 << 20, 1 << 20)),
                                        qflags, shown);
    // DT_CALCRECT keeps r's top-left, sets only its size, and draws nothing.
    if (flags & DT_CALCRECT) {
        r.setWidth(bound.width());
        r.setHeight(bound.height());
        return bound.height();
    }
    Paint(FTarget, [&](QPainter& p) {
        if (Brush.Style == bsSolid) p.fillRect(bound.intersected(r), ToQColor(Brush.Color));
        p.setFont(qf);
        p.setPen(ToQColor(Font.Color));
        p.drawText(r, qflags, shown);
    });
    if (PaintWatched(FTarget)) {
        const int h = fm.height();
        // Grown by one line height on every side to cover glyphs beyond the measured box.
        ReportPainted((r.isValid() ? bound.united(r) : bound).adjusted(-h, -h, h, h));
    }
    return bound.height();
}

void TCanvas::FillRect(const QRect& r)
{
    if (Brush.Style == bsClear) return;
    Paint(FTarget, [&](QPainter& p) { p.fillRect(r.normalized(), ToQColor(Brush.Color)); });
    if (PaintWatched(FTarget)) ReportPainted(r.normalized());
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Paint(FTarget, [&](QPainter& p) {
        // With x2 and y2 exclusive, Rectangle(0,0,10,5) covers columns 0-9 and rows 0-4. The
        // outline is drawn one pixel in, so a 1-pixel pen stays inside.
        const QRect outer = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).normalized();
        if (Brush.Style == bsSolid) p.fillRect(outer, ToQColor(Brush.Color));
        if (Pen.Style != psClear) {
            p.setPen(ToQPen(Pen));
            p.setBrush(Qt::NoBrush);
            p.drawRect(outer.adjusted(0, 0, -1, -1));
        }
    });
    if (PaintWatched(FTarget)) {
        const int w = PenReach(Pen);
        ReportPainted(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).normalized().adjusted(-w, -w, w, w));
    }
}

void TCanvas::Polygon(const QVector<QPoint>& points)
{
    if (points.isEmpty()) return;
    Paint(FTarget, [&](QPainter& p) {
        p.setPen(ToQPen(Pen));
        p.setBrush(ToQBrush(Brush));
        p.drawPolygon(QPolygon(points));
    });
    if (PaintWatched(FTarget)) {
        const int w = PenReach(Pen);
        ReportPainted(QPolygon(points).boundingRect().adjusted(-w, -w, w, w));
    }
}

void TCanvas::LineTo(int x, int y)
{
    Paint(FTarget, [&](QPainter& p) {
        p.setPen(ToQPen(Pen));
        p.drawLine(FPenPos, QPoint(x, y));
    });
    if (PaintWatched(FTarget)) {
        const int w = PenReach(Pen);
        ReportPainted(QRect(FPenPos, QPoint(x, y)).normalized().adjusted(-w, -w, w, w));
    }
    // The pen position moves only after the report, which still needs the start point.
    FPenPos = QPoint(x, y);
}

void TCanvas::Draw(int x, int y, const QImage& src)
{
    CopyRect(QRect(QPoint(x, y), src.size()), src, src.rect());
}

void TCanvas::Draw(int x, int y, const TBitmap& src)
{
    Draw(x, y, src.Image());
}

void TCanvas::CopyRect(const QRect& destRect, const QImage& src, const QRect& srcRect)
{
    // Nothing is drawn with no target, a null source or an empty rectangle.
    if (!FTarget || FTarget->isNull() || src.isNull() || destRect.isEmpty() || srcRect.isEmpty()) return;
    // Same size and the same 4-byte format: straight row copies.
    if (destRect.size() == srcRect.size() && src.format() == FTarget->format()
        && IsFourByteFormat(src.format())) {
        // The destination is clipped to the target, then mapped into the source. Example: dest
        // (-5,0) size 20x10 from source (0,0): d starts at x 0, s at x 5 with width 15, and to is
        // (0,0).
        const QRect d = destRect.intersected(FTarget->rect());
        // Source rectangle matching the clipped destination, clipped to the source.
        QRect s = d.translated(srcRect.topLeft() - destRect.topLeft()).intersected(src.rect());
        if (s.isEmpty()) return;
        const QPoint to = s.topLeft() - srcRect.topLeft() + destRect.topLeft();
        // When source and target share pixels, the rows are copied out first so overlapping areas
        // read unchanged pixels. The copy begins at s, hence origin (0,0).
        const bool same = &src == FTarget || src.constBits() == FTarget->constBits();
        const QImage copy = same ? src.copy(s) : QImage();
        const QImage& from = same ? copy : src;
        const QPoint fromOrigin = same ? QPoint(0, 0) : s.topLeft();
        const size_t bytes = size_t(s.width()) * 4;
        for (int row = 0; row < s.height(); ++row)
            std::memcpy(FTarget->scanLine(to.y() + row) + size_t(to.x()) * 4,
                        from.constScanLine(fromOrigin.y() + row) + size_t(fromOrigin.x()) * 4, bytes);
        if (PaintWatched(FTarget)) ReportPainted(destRect);
        return;
    }
    // The painter path also copies a source that shares the target's pixels before drawing.
    const QImage from = (src.constBits() == FTarget->constBits()) ? src.copy() : src;
    Paint(FTarget, [&](QPainter& p) {
        // Source mode replaces target pixels, alpha included, instead of blending them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(destRect, from, srcRect);
    });
    if (PaintWatched(FTarget)) ReportPainted(destRect);
}

void TCanvas::CopyRect(const QRect& destRect, const TCanvas& src, const QRect& srcRect)
{
    if (src.FTarget) CopyRect(destRect, *src.FTarget, srcRect);
}

void TCanvas::StretchDraw(const QRect& destRect, const QImage& src)
{
    CopyRect(destRect, src, src.rect());
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() : FCanvas(std::make_unique<TCanvas>(&FImage)) {}

TBitmap::TBitmap(int width, int height, TPixelFormat pf) : TBitmap()
{
    FPixelFormat = pf;
    SetSize(width, height);
}

TBitmap::TBitmap(const QImage& image) : TBitmap()
{
    Assign(image);
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    Resize(width, height, true);
}

void TBitmap::SetSizeUnfilled(int width, int height)
{
    // Only an empty bitmap in a 4-byte format skips the fill; a bitmap with a picture still fills,
    // so the area beyond the kept part comes out white.
    Resize(width, height, !FImage.isNull() || !IsFourByteFormat(ImageFormatOf(FPixelFormat)));
}

void TBitmap::Resize(int width, int height, bool fill)
{
    width = std::max(0, width);
    height = std::max(0, height);
    // The same size with a picture changes nothing; a zero side drops the picture altogether.
    if (width == Width() && height == Height() && !FImage.isNull()) return;
    if (width == 0 || height == 0) {
        FImage = QImage();
        return;
    }
    // AllocImage raises before FImage changes, so a failed resize keeps the old picture.
    QImage img = AllocImage(width, height, ImageFormatOf(FPixelFormat));
    SetDefaultColorTable(img, FPixelFormat);
    // An indexed bitmap keeps its own palette across the resize instead of the default grays.
    if (FImage.format() == img.format() && FImage.format() == QImage::Format_Indexed8)
        img.setColorTable(FImage.colorTable());
    if (fill) {
        // White index: 1 for mono, and the last entry for indexed, which is white in the default
        // gray tables.
        if (img.format() == QImage::Format_Indexed8 || img.format() == QImage::Format_Mono)
            img.fill(img.format() == QImage::Format_Mono ? 1 : img.colorCount() - 1);
        else
            img.fill(Qt::white);
    }
    // The overlapping top-left part is copied row by row, and only when the formats match. The
    // byte count rounds bits up, so 10 mono pixels take 2 bytes.
    if (!FImage.isNull() && FImage.format() == img.format()) {
        const int rows = std::min(height, FImage.height());
        const size_t bytes = (size_t(std::min(width, FImage.width())) * size_t(img.depth()) + 7) / 8;
        for (int y = 0; y < rows; ++y) std::memcpy(img.scanLine(y), FImage.constScanLine(y), bytes);
    }
    FImage = std::move(img);
}

void TBitmap::SetPixelFormat(TPixelFormat pf)
{
    if (pf == FPixelFormat) return;
    const QImage::Format f = ImageFormatOf(pf);
    if (!FImage.isNull() && FImage.format() != f) {
        QImage converted;
        if (f == QImage::Format_Indexed8 || f == QImage::Format_Mono) {
            // A throwaway image carries the default table for the new format into the conversion.
            QImage tmp;
            tmp.setColorCount(0);
            SetDefaultColorTable(tmp, pf);
            converted = FImage.convertToFormat(f, tmp.colorTable());
        } else {
            converted = FImage.convertToFormat(f);
        }
        // A failed conversion raises and leaves the picture and pixel format as they were.
        if (converted.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
        FImage = std::move(converted);
    }
    FPixelFormat = pf;
}

void TBitmap::Assign(const TBitmap& src)
{
    if (&src == this) return;
    // QImage copies share pixel data until one of them is written.
    FImage = src.FImage;
    FPixelFormat = src.FPixelFormat;
    FCanvas->Font = src.FCanvas->Font;
    FCanvas->Pen = src.FCanvas->Pen;
    FCanvas->Brush = src.FCanvas->Brush;
}

void TBitmap::Assign(const QImage& image)
{
    TPixelFormat pf = PixelFormatOf(image.format());
    // A null image empties the bitmap and keeps its pixel format.
    if (image.isNull()) {
        FImage = QImage();
        return;
    }
    // An unknown format is chosen by alpha: pf32bit with alpha, pf24bit without.
    if (pf == pfCustom) pf = image.hasAlphaChannel() ? pf32bit : pf24bit;
    const QImage::Format f = ImageFormatOf(pf);
    if (image.format() == f) {
        FImage = image;
    } else if (image.format() == QImage::Format_Grayscale8) {
        // Grayscale8 is pf8bit, which is stored as Indexed8, so it is converted with the same
        // 256-gray table the default uses.
        FImage = image.convertToFormat(QImage::Format_Indexed8, GrayTable(256));
    } else {
        FImage = image.convertToFormat(f);
    }
    if (FImage.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    FPixelFormat = pf;
}
