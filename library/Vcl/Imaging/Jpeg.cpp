#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/FastJpegDec.h"
#include "Vcl/Imaging/FastJpegDecHelper.h"
#include "Vcl/Imaging/JpegErrorJump.h"
#include "Vcl/Imaging/JpegMarkers.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "QuillCore/StreamBase.h"

#include <QBuffer>
#include <QSaveFile>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/mman.h>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}
#include <libexif/exif-data.h>

namespace {

// Warnings that mean the picture is incomplete or wrong (data ended early,
// data that no code matches, scans out of order) end the decode like errors:
// libjpeg would fill the rest with grey and call it a success. Others (junk
// bytes between segments, restart numbers out of order) are counted only.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
        (*cinfo->err->error_exit)(cinfo);
        break;
    default: break;
    }
}

// The whole-picture coefficient arrays of multi-scan (progressive) files live
// in one fresh anonymous mapping: the kernel hands its pages over zeroed, so
// libjpeg's own zeroing of every row (a pass over some 2 bytes a pixel
// before decoding starts) is not needed, and the block sits on huge pages.
// Only image-pool arrays are taken over; anything else goes to libjpeg's
// manager. Plain C data: these run between setjmp and longjmp.
struct RBlockArray {
    JDIMENSION BlocksPerRow, Rows, MaxAccess;
    JBLOCKROW* RowPtrs;
};

struct RBlockArrays {
    RBlockArray Arrays[MAX_COMPONENTS];
    int Count;
    void* Map;
    size_t MapBytes;
    jvirt_barray_ptr (*OrigRequest)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    void (*OrigRealize)(j_common_ptr);
    JBLOCKARRAY (*OrigAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};

struct RDecodeCtx {
    jpeg_decompress_struct cinfo;
    RJpegErr err;
    const unsigned char* data;
    unsigned long size;
    unsigned denom;
    bool started;
    RBlockArrays blocks;
};

RBlockArrays& BlocksOf(j_common_ptr cinfo) { return static_cast<RDecodeCtx*>(cinfo->client_data)->blocks; }

RBlockArray* OwnArray(RBlockArrays& b, jvirt_barray_ptr ptr)
{
    for (int i = 0; i < b.Count; ++i)
        if (reinterpret_cast<jvirt_barray_ptr>(&b.Arrays[i]) == ptr) return &b.Arrays[i];
    return nullptr;
}

jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION perRow, JDIMENSION rows,
                               JDIMENSION maxAccess)
{
    RBlockArrays& b = BlocksOf(cinfo);
    if (pool != JPOOL_IMAGE || b.Count == MAX_COMPONENTS || b.Map)
        return b.OrigRequest(cinfo, pool, preZero, perRow, rows, maxAccess);
    RBlockArray& a = b.Arrays[b.Count++];
    a.BlocksPerRow = perRow;
    a.Rows = rows;
    a.MaxAccess = maxAccess;
    a.RowPtrs = nullptr;
    return reinterpret_cast<jvirt_barray_ptr>(&a);
}

void RealizeBlocks(j_common_ptr cinfo)
{
    RBlockArrays& b = BlocksOf(cinfo);
    b.OrigRealize(cinfo);
    if (b.Count == 0 || b.Map) return;
    uint64_t bytes = 0;
    for (int i = 0; i < b.Count; ++i)
        bytes += uint64_t(b.Arrays[i].BlocksPerRow) * b.Arrays[i].Rows * sizeof(JBLOCK);
    // libjpeg would move arrays beyond its limit to a backing store, which
    // this build does not have.
    if (cinfo->mem->max_memory_to_use > 0 && bytes > uint64_t(cinfo->mem->max_memory_to_use))
        ERREXIT(cinfo, JERR_NO_BACKING_STORE);
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t span = size_t(bytes) + kHuge;
    void* map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    b.Map = map;
    b.MapBytes = span;
    auto* base = reinterpret_cast<JBLOCKROW>((reinterpret_cast<uintptr_t>(map) + kHuge - 1) & ~uintptr_t(kHuge - 1));
#ifdef MADV_HUGEPAGE
    madvise(base, size_t(bytes), MADV_HUGEPAGE);
#endif
    for (int i = 0; i < b.Count; ++i) {
        RBlockArray& a = b.Arrays[i];
        a.RowPtrs = static_cast<JBLOCKROW*>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * (a.Rows ? a.Rows : 1)));
        for (JDIMENSION r = 0; r < a.Rows; ++r) a.RowPtrs[r] = base + size_t(r) * a.BlocksPerRow;
        base += size_t(a.Rows) * a.BlocksPerRow;
    }
}

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION start, JDIMENSION rows, boolean writable)
{
    RBlockArrays& b = BlocksOf(cinfo);
    RBlockArray* a = OwnArray(b, ptr);
    if (!a) return b.OrigAccess(cinfo, ptr, start, rows, writable);
    if (!a->RowPtrs || uint64_t(start) + rows > a->Rows || rows > a->MaxAccess)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return a->RowPtrs + start;
}

void TakeOverBlockArrays(RDecodeCtx* c)
{
    c->cinfo.client_data = c;
    RBlockArrays& b = c->blocks;
    jpeg_memory_mgr* mem = c->cinfo.mem;
    b.OrigRequest = mem->request_virt_barray;
    b.OrigRealize = mem->realize_virt_arrays;
    b.OrigAccess = mem->access_virt_barray;
    mem->request_virt_barray = RequestBlocks;
    mem->realize_virt_arrays = RealizeBlocks;
    mem->access_virt_barray = AccessBlocks;
}

// Reads the header and sets the output parameters. 0 on success.
int ReadHeader(RDecodeCtx* c)
{
    if (setjmp(c->err.jump)) return 1;
    jpeg_mem_src(&c->cinfo, c->data, c->size);
    jpeg_save_markers(&c->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&c->cinfo, TRUE);
    c->cinfo.scale_num = 1;
    c->cinfo.scale_denom = c->denom;
    c->cinfo.dct_method = JDCT_ISLOW;
    switch (c->cinfo.jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK: c->cinfo.out_color_space = JCS_CMYK; break;
    default: c->cinfo.out_color_space = JCS_EXT_BGRX; break;
    }
    jpeg_calc_output_dimensions(&c->cinfo);
    return 0;
}

// Decodes into rows of 4-byte pixels. 0 on success.
int DecodeRows(RDecodeCtx* c, uint8_t* pixels, size_t stride)
{
    if (setjmp(c->err.jump)) return 1;
    jpeg_start_decompress(&c->cinfo);
    c->started = true;
    while (c->cinfo.output_scanline < c->cinfo.output_height) {
        JSAMPROW row = pixels + size_t(c->cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&c->cinfo);
    return 0;
}

// Decodes the columns X, W of the rows Y, H (inside the picture) into rows
// of 4-byte pixels. Fancy upsampling reads a neighbour sample on each side,
// so the columns and rows decoded reach a margin beyond the part where the
// picture goes on: the part's pixels are then those of the whole decode.
// 0 on success.
int DecodePart(RDecodeCtx* c, int X, int Y, int W, int H, uint8_t* pixels, size_t stride, uint8_t* row)
{
    if (setjmp(c->err.jump)) return 1;
    constexpr int kMargin = 32;
    jpeg_start_decompress(&c->cinfo);
    c->started = true;
    const int outW = int(c->cinfo.output_width);
    JDIMENSION x0 = JDIMENSION(std::max(0, X - kMargin));
    JDIMENSION w = JDIMENSION(std::min(outW, X + W + kMargin)) - x0;
    jpeg_crop_scanline(&c->cinfo, &x0, &w);
    const int y0 = std::max(0, Y - kMargin);
    if (y0 > 0) jpeg_skip_scanlines(&c->cinfo, JDIMENSION(y0));
    const size_t skipBytes = size_t(X - int(x0)) * 4;
    while (int(c->cinfo.output_scanline) < Y + H) {
        const int y = int(c->cinfo.output_scanline);
        JSAMPROW r = row;
        jpeg_read_scanlines(&c->cinfo, &r, 1);
        if (y >= Y) std::memcpy(pixels + size_t(y - Y) * stride, row + skipBytes, size_t(W) * 4);
    }
    // The rows below are read all the same: a part decodes only where the
    // whole picture does (damage below it is seen as the whole decode sees it).
    // Skipped to the very end, libjpeg would not read them: the last row is read.
    const JDIMENSION rest = c->cinfo.output_height - c->cinfo.output_scanline;
    if (rest > 1) jpeg_skip_scanlines(&c->cinfo, rest - 1);
    if (rest > 0) {
        JSAMPROW r = row;
        jpeg_read_scanlines(&c->cinfo, &r, 1);
    }
    jpeg_finish_decompress(&c->cinfo);
    return 0;
}

struct REncodeCtx {
    jpeg_compress_struct cinfo;
    RJpegErr err;
    unsigned char* out;
    unsigned long outSize;
};

int EncodeRows(REncodeCtx* c, const QImage* img, int quality, bool progressive)
{
    if (setjmp(c->err.jump)) return 1;
    jpeg_mem_dest(&c->cinfo, &c->out, &c->outSize);
    c->cinfo.image_width = JDIMENSION(img->width());
    c->cinfo.image_height = JDIMENSION(img->height());
    c->cinfo.input_components = 4;
    c->cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c->cinfo);
    jpeg_start_compress(&c->cinfo, TRUE);
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img->constScanLine(int(c->cinfo.next_scanline)));
        jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
    return 0;
}

// CMYK rows in place to B, G, R, X. Adobe files store the inks inverted.
void CmykToBgrx(uint8_t* row, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, row += 4) {
        int cc = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) { cc = 255 - cc; m = 255 - m; y = 255 - y; k = 255 - k; }
        const uint8_t r = uint8_t((cc * k + 127) / 255), g = uint8_t((m * k + 127) / 255),
                      b = uint8_t((y * k + 127) / 255);
        row[0] = b; row[1] = g; row[2] = r; row[3] = 0xFF;
    }
}

// A picture of 12-bit samples, which this libjpeg-turbo build does not
// read, from the fast decoder (which brings them to 8 bits, as the still
// path shows them), reduced by 2^Reduce as libjpeg's scaled decode sizes
// it (an average over each square). Null when the fast decoder refuses it.
QImage TwelveBitPicture(const QByteArray& Data, int Reduce, int& StoredW, int& StoredH)
{
    if (Data.size() > INT32_MAX) return QImage();
    RJpegImage* dec = nullptr;
    struct Release {
        RJpegImage*& d;
        ~Release() { JpegFree(d); }
    } release{dec};
    if (JpegDecode(Data.constData(), int32_t(Data.size()), dec) != JPEG_OK) return QImage();
    const QImage whole = JpegToBitmap(dec);
    StoredW = whole.width();
    StoredH = whole.height();
    if (Reduce == 0) return whole;
    const int d = 1 << Reduce, w = (StoredW + d - 1) / d, h = (StoredH + d - 1) / d;
    QImage out = AllocImage(w, h, kWorkFormat);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int y1 = std::min(StoredH, (y + 1) * d);
        for (int x = 0; x < w; ++x) {
            const int x1 = std::min(StoredW, (x + 1) * d);
            int sum[3] = {}, n = 0;
            for (int sy = y * d; sy < y1; ++sy) {
                const auto* in = reinterpret_cast<const QRgb*>(whole.constScanLine(sy));
                for (int sx = x * d; sx < x1; ++sx, ++n) {
                    sum[0] += qRed(in[sx]);
                    sum[1] += qGreen(in[sx]);
                    sum[2] += qBlue(in[sx]);
                }
            }
            row[x] = qRgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace

bool JpegDataCanHold(const jpeg_decompress_struct& Info, uint64_t EntropyBytes)
{
    uint64_t blocks = 0;
    for (int i = 0; i < Info.num_components; ++i)
        blocks += uint64_t(Info.comp_info[i].width_in_blocks) * uint64_t(Info.comp_info[i].height_in_blocks);
    // Arithmetic coding spends far less than a bit on a block of one
    // colour (125 bytes code 32768 x 16384 grey): a picture is held to an
    // eighth of a bit a block, 4096 grey pixels a byte as LZW's most, so a
    // few bytes never claim more memory or decoding than they justify.
    if (Info.arith_code) return blocks <= EntropyBytes * 64;
    // Every block of every component is coded in the first pass over it at
    // one Huffman code at least (a DC code; sequential scans add an
    // end-of-block code), so the entropy bytes bound the block count.
    const uint64_t bitsPerBlock = Info.progressive_mode ? 1 : 2;
    return blocks * bitsPerBlock <= EntropyBytes * 8;
}

int JpegFrameHeader(QIODevice& Dev, int& Width, int& Height)
{
    Width = Height = -1;
    if (!Dev.seek(0) || Dev.peek(2) != QByteArray("\xFF\xD8", 2)) return 0;
    TByteStream s(Dev, 2);
    for (;;) {
        const int m = NextJpegMarker(s);
        if (m < 0 || m == 0xDA || m == 0xD9) return 0;
        if (m == 0x00 || (m >= 0xD0 && m <= 0xD8) || m == 0x01) continue;
        uint8_t b[7];
        if (!s.Read(b, 2)) return 0;
        const int len = (b[0] << 8) | b[1];
        if (len < 2) return 0;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (!s.Read(b + 2, 5)) return 0;
            Height = (b[3] << 8) | b[4];
            Width = (b[5] << 8) | b[6];
            return m;
        }
        if (!s.Skip(len - 2)) return 0;
    }
}

bool JpegDataSize(const QByteArray& Data, int& Width, int& Height)
{
    QBuffer buf;
    buf.setData(Data);
    return buf.open(QIODevice::ReadOnly) && JpegFrameHeader(buf, Width, Height) != 0;
}

void TJPEGImage::Clear()
{
    TGraphic::Clear();
    FExif.clear();
    FStoredWidth = FStoredHeight = 0;
}

void TJPEGImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    if (Data.isEmpty()) throw Exception(QStringLiteral("JPEG error: empty input"));
    RDecodeCtx c;
    std::memset(&c, 0, sizeof(c));
    c.cinfo.err = JpegErrorJump(c.err);
    c.err.pub.emit_message = EmitMessage;
    c.data = reinterpret_cast<const unsigned char*>(Data.constData());
    c.size = static_cast<unsigned long>(Data.size());
    c.denom = 1u << int(Scale);
    jpeg_create_decompress(&c.cinfo);
    struct Guard {
        RDecodeCtx* c;
        ~Guard()
        {
            jpeg_destroy_decompress(&c->cinfo);
            if (c->blocks.Map) munmap(c->blocks.Map, c->blocks.MapBytes);
        }
    } guard{&c};
    TakeOverBlockArrays(&c);

    const bool header = ReadHeader(&c) == 0;
    for (jpeg_saved_marker_ptr m = c.cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            FExif = QByteArray(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
            break;
        }
    if (!header && c.err.pub.msg_code == JERR_BAD_PRECISION && c.cinfo.data_precision == 12) {
        // One answer for the file on every path: the still path shows it.
        // The fast decoder holds the whole picture: the header's size is
        // checked and reserved before it runs.
        const int d = 1 << int(Scale);
        const uint64_t storedW = c.cinfo.image_width, storedH = c.cinfo.image_height;
        if (!AcceptSize(int64_t((storedW + d - 1) / d), int64_t((storedH + d - 1) / d))) return;
        ReserveDecode(storedW * storedH * 4 + (d > 1 ? uint64_t(FWidth) * uint64_t(FHeight) * 4 : 0));
        QImage img = TwelveBitPicture(Data, int(Scale), FStoredWidth, FStoredHeight);
        if (img.isNull()) throw Exception(QStringLiteral("JPEG error: ") + QString::fromLatin1(c.err.message));
        if (!AcceptSize(img.width(), img.height())) return;
        if (!Part.isNull()) {
            const QRect part = Part & img.rect();
            if (part.isEmpty()) throw Exception(QStringLiteral("JPEG error: the part lies outside the picture"));
            img = img.copy(part);
            FWidth = img.width();
            FHeight = img.height();
        }
        FImage = std::move(img);
        return;
    }
    if (!header) throw Exception(QStringLiteral("JPEG error: ") + QString::fromLatin1(c.err.message));
    FStoredWidth = int(c.cinfo.image_width);
    FStoredHeight = int(c.cinfo.image_height);
    if (!AcceptSize(c.cinfo.output_width, c.cinfo.output_height)) return;
    const auto tooShort = [&] {
        return Exception(QStringLiteral("JPEG error: ")
                         + CountRuleRefusal(QStringLiteral("data too short for a picture of ") + QString::number(FStoredWidth)
                                            + QStringLiteral(" x ") + QString::number(FStoredHeight)));
    };
    if (!JpegDataCanHold(c.cinfo, c.cinfo.src->bytes_in_buffer)) throw tooShort();
    // libjpeg's own buffers (whole-picture coefficients of multi-scan files)
    // stay within the picture memory limit.
    c.cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(ImageMemoryLimit(), uint64_t(LONG_MAX)));
    const QRect part = Part.isNull() ? QRect(0, 0, FWidth, FHeight) : Part & QRect(0, 0, FWidth, FHeight);
    if (part.isEmpty()) throw Exception(QStringLiteral("JPEG error: the part lies outside the picture"));
    // The picture, and a multi-scan file's coefficients at full size (64
    // of two bytes a block) whatever the scale.
    uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&c.cinfo))
        for (int i = 0; i < c.cinfo.num_components; ++i)
            coefficients += uint64_t(c.cinfo.comp_info[i].width_in_blocks) * c.cinfo.comp_info[i].height_in_blocks * 128;
    ReserveDecode(uint64_t(part.width()) * uint64_t(part.height()) * 4 + coefficients);
    QImage img = AllocImage(part.width(), part.height(), kWorkFormat);
    if (part.size() == QSize(FWidth, FHeight)) {
        if (DecodeRows(&c, img.bits(), size_t(img.bytesPerLine())) != 0)
            throw Exception(QStringLiteral("JPEG error: ") + QString::fromLatin1(c.err.message));
    } else {
        // One row of the decoded columns (at most the picture's width).
        std::unique_ptr<uint8_t[]> row(new uint8_t[size_t(FWidth) * 4 + 64]);
        if (DecodePart(&c, part.x(), part.y(), part.width(), part.height(), img.bits(), size_t(img.bytesPerLine()),
                       row.get()) != 0)
            throw Exception(QStringLiteral("JPEG error: ") + QString::fromLatin1(c.err.message));
        FWidth = part.width();
        FHeight = part.height();
    }
    if (c.cinfo.out_color_space == JCS_CMYK) {
        const bool inverted = c.cinfo.saw_Adobe_marker;
        for (int y = 0; y < img.height(); ++y) CmykToBgrx(img.scanLine(y), img.width(), inverted);
    }
    FImage = std::move(img);
}

int TJPEGImage::ExifOrientation() const
{
    if (FExif.isEmpty()) return 0;
    ExifData* ed = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(FExif.constData()),
                                           unsigned(FExif.size()));
    if (!ed) return 0;
    int orientation = 0;
    if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION))
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(ed));
    exif_data_unref(ed);
    return orientation >= 1 && orientation <= 8 ? orientation : 0;
}

void TJPEGImage::Assign(const QImage& Image)
{
    Clear();
    FImage = Image.format() == kWorkFormat ? Image : Image.convertToFormat(kWorkFormat);
    if (!Image.isNull() && FImage.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    FWidth = FImage.width();
    FHeight = FImage.height();
}

void TJPEGImage::Assign(const TBitmap* BMP)
{
    Assert(BMP != nullptr, QStringLiteral("TJPEGImage.Assign: BMP parameter cannot be nil"));
    Assign(BMP->Image());
}

QByteArray TJPEGImage::Encode() const
{
    if (FImage.isNull()) throw Exception(QStringLiteral("JPEG error: no picture to encode"));
    QImage img = FImage.format() == kWorkFormat ? FImage : FImage.convertToFormat(kWorkFormat);
    REncodeCtx c;
    std::memset(&c, 0, sizeof(c));
    c.cinfo.err = JpegErrorJump(c.err);
    jpeg_create_compress(&c.cinfo);
    const int quality = std::clamp(CompressionQuality, 1, 100);
    const int rc = EncodeRows(&c, &img, quality, ProgressiveEncoding);
    jpeg_destroy_compress(&c.cinfo);
    QByteArray out;
    if (rc == 0 && c.out) out = QByteArray(reinterpret_cast<const char*>(c.out), qsizetype(c.outSize));
    std::free(c.out);
    if (rc != 0) throw Exception(QStringLiteral("JPEG error: ") + QString::fromLatin1(c.err.message));
    return out;
}

void TJPEGImage::SaveToStream(TStream& Stream) const
{
    const QByteArray data = Encode();
    Stream.WriteBuffer(data.constData(), data.size());
}

void TJPEGImage::SaveToFile(const QString& FileName) const
{
    const QByteArray data = Encode();
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file \"") + FileName + QStringLiteral("\". ") + f.errorString());
    if (f.write(data) != data.size() || !f.commit())
        throw EWriteError(QStringLiteral("Cannot write file \"") + FileName + QStringLiteral("\". ") + f.errorString());
}
