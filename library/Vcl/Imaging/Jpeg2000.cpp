/*
 * Decodes JPEG 2000 data, either a JP2 file or a raw code stream, through OpenJPEG into a 32-bit
 * picture. LoadFromData wraps the bytes in a QBuffer and LoadFromFile reads a TPictureStream; both
 * clear the picture and hand the device to Load. Load tells the stream kind from the first bytes,
 * then connects OpenJPEG's stream to the device through ReadFn, SkipFn and SeekFn. It reads the
 * header, checks the size, and then either sets a decode area for Part or a resolution reduction,
 * never both. After a memory check it decodes, and turns each pixel's components into colour
 * through RPlane.
 */
#include "Vcl/Imaging/Jpeg2000.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <QBuffer>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

// OpenJPEG's reads, skips and seeks on the device (a file read as a
// stream, or memory).
OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* dev = static_cast<QIODevice*>(user);
    const qint64 k = dev->read(static_cast<char*>(buffer), qint64(n));
    // OpenJPEG reads (OPJ_SIZE_T)-1 as the end of data, so a read of 0 bytes or a failed read both
    // end the stream.
    return k > 0 ? OPJ_SIZE_T(k) : OPJ_SIZE_T(-1);
}

OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user)
{
    auto* dev = static_cast<QIODevice*>(user);
    // The target is held within the device, so a skip past the end stops at the end and answers
    // the distance actually moved: from 90 in 100 bytes, a skip of 30 answers 10.
    const qint64 from = dev->pos(), to = std::clamp<qint64>(from + n, 0, dev->size());
    return dev->seek(to) ? OPJ_OFF_T(to - from) : -1;
}

OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user)
{
    auto* dev = static_cast<QIODevice*>(user);
    // Offsets outside the device are refused rather than passed to seek.
    if (n < 0 || n > dev->size()) return OPJ_FALSE;
    return dev->seek(n) ? OPJ_TRUE : OPJ_FALSE;
}

// Only the latest error text is kept; fail reports it in place of its own wording.
void KeepMessage(const char* msg, void* user)
{
    auto* last = static_cast<QByteArray*>(user);
    *last = QByteArray(msg).trimmed();
}

// Warnings and information messages are dropped.
void Quiet(const char*, void*) {}

// Sample of component c at picture pixel (x, y), scaled to 8 bits. A part
// starts at (ox, oy) on the reference grid, its samples at (cx, cy).
struct RPlane {
    const OPJ_INT32* data;
    int w, h, dx, dy, shift, offset;
    int ox = 0, oy = 0, cx = 0, cy = 0;
    int At(int x, int y) const
    {
        // Maps a picture pixel to its sample on a subsampled grid, clamped to the component's
        // edge: with dx 2 and no offsets, x 5 reads sample 2.
        const int px = std::clamp((ox + x) / dx - cx, 0, w - 1), py = std::clamp((oy + y) / dy - cy, 0, h - 1);
        // Signed samples are raised by half their range so that every value is at least 0.
        int v = data[size_t(py) * size_t(w) + size_t(px)] + offset;
        // shift is prec - 8: a 12-bit 4095 >> 4 gives 255, and a 1-bit 1 << 7 gives 128.
        v = shift >= 0 ? v >> shift : v << -shift;
        return std::clamp(v, 0, 255);
    }
};

}  // namespace

void TJpeg2000Image::LoadFromData(const QByteArray& Data)
{
    Clear();
    QBuffer dev;
    dev.setData(Data);
    if (!dev.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("JPEG 2000 error: ") + dev.errorString());
    Load(dev);
}

void TJpeg2000Image::LoadFromFile(const QString& FileName)
{
    Clear();
    TPictureStream file(FileName);
    Load(file);
    file.CheckRead();
}

void TJpeg2000Image::Load(QIODevice& Data)
{
    // peek leaves the position at 0 for OpenJPEG; if the seek fails the head is empty and the data
    // counts as unknown.
    const QByteArray head = Data.seek(0) ? Data.peek(12) : QByteArray();
    const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
    const qsizetype n = head.size();
    OPJ_CODEC_FORMAT kind;
    // The SOC marker followed by SIZ starts a raw code stream; a 12-byte "jP  " box starts a JP2
    // file.
    if (n >= 4 && p[0] == 0xFF && p[1] == 0x4F && p[2] == 0xFF && p[3] == 0x51)
        kind = OPJ_CODEC_J2K;
    else if (n >= 12 && std::memcmp(p, "\0\0\0\x0CjP  ", 8) == 0)
        kind = OPJ_CODEC_JP2;
    else
        throw Exception(QStringLiteral("JPEG 2000 error: unknown code stream"));

    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(kind);
    opj_image_t* image = nullptr;
    // The guard holds references, so the image that opj_read_header fills in later is also
    // destroyed on every exit, including the throws from fail.
    struct Guard {
        opj_stream_t*& s;
        opj_codec_t*& c;
        opj_image_t*& i;
        ~Guard()
        {
            if (i) opj_image_destroy(i);
            if (c) opj_destroy_codec(c);
            if (s) opj_stream_destroy(s);
        }
    } guard{stream, codec, image};
    if (!stream || !codec) throw EOutOfMemory(QStringLiteral("Out of memory"));
    opj_stream_set_user_data(stream, &Data, nullptr);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(Data.size()));
    opj_stream_set_read_function(stream, ReadFn);
    opj_stream_set_skip_function(stream, SkipFn);
    opj_stream_set_seek_function(stream, SeekFn);
    QByteArray lastError;
    opj_set_error_handler(codec, KeepMessage, &lastError);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // The decoder's own last error message, when there is one, replaces the fixed text.
    auto fail = [&](const char* what) {
        throw Exception(QStringLiteral("JPEG 2000 error: ")
                        + (lastError.isEmpty() ? QString::fromLatin1(what) : QString::fromLatin1(lastError)));
    };
    if (!opj_setup_decoder(codec, &params)) fail("cannot set up the decoder");
    // A code stream that ends before its tiles' data is an error, not a
    // picture padded with grey.
    if (!opj_decoder_set_strict_mode(codec, OPJ_TRUE)) fail("cannot set up the decoder");
    if (!opj_read_header(stream, codec, &image) || !image) fail("cannot read the header");
    // The sides are computed in 64 bits, so that x1 below x0 gives a negative side rather than a
    // wrapped unsigned one.
    const int64_t w = int64_t(image->x1) - int64_t(image->x0), h = int64_t(image->y1) - int64_t(image->y0);
    constexpr int64_t kIntMax = std::numeric_limits<int>::max();
    // When neither check accepts the size, Load returns with nothing decoded.
    if (!AcceptSize(w, h) && !(AnySize && w >= 1 && h >= 1 && w <= kIntMax && h <= kIntMax)) return;
    if (image->numcomps < 1 || image->numcomps > 4) fail("unsupported number of components");
    // A part: only the code blocks over it are decoded, at full size, from
    // a corner on every component's sampling grid (a subsampled component
    // then has the samples the whole decode has there).
    const QRect part = Part.intersected(QRect(0, 0, FWidth, FHeight));
    // Where the part starts on the reference grid (the decode area then
    // moves the picture's origin).
    const int64_t partX = int64_t(image->x0) + part.left(), partY = int64_t(image->y0) + part.top();
    // A Part that covers the whole picture is decoded as the whole.
    const bool cut = !Part.isNull() && part != QRect(0, 0, FWidth, FHeight);
    if (cut) {
        if (part.isEmpty()) throw Exception(QStringLiteral("JPEG 2000 error: the part asked lies outside the picture"));
        // The decode area takes OPJ_INT32 coordinates, so the grid must fit in an int.
        if (int64_t(image->x1) > kIntMax || int64_t(image->y1) > kIntMax) fail("the picture lies too far on its grid");
        // The start is rounded down to a multiple of the lcm of all the subsampling factors: with
        // dx 1 and 2, gx is 2, so a part at 7 is decoded from 6.
        int64_t gx = 1, gy = 1;
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
            if (image->comps[c].dx == 0 || image->comps[c].dy == 0) fail("component without data");
            gx = std::lcm(gx, int64_t(image->comps[c].dx));
            gy = std::lcm(gy, int64_t(image->comps[c].dy));
        }
        // The end of the area is exclusive, hence the + 1 past right and bottom.
        if (!opj_set_decode_area(codec, image, OPJ_INT32(partX - partX % gx), OPJ_INT32(partY - partY % gy),
                                 OPJ_INT32(int64_t(image->x0) + part.right() + 1),
                                 OPJ_INT32(int64_t(image->y0) + part.bottom() + 1)))
            fail("cannot set the part to decode");
        FWidth = part.width();
        FHeight = part.height();
    }
    // Reduced: only the lower resolution levels are decoded, as far as
    // every component has them.
    int reduce = cut ? 0 : std::clamp(Reduction, 0, 3);
    if (reduce > 0) {
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
        if (!info || !info->m_default_tile_info.tccp_info) {
            reduce = 0;
        } else {
            for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
                reduce = std::min(reduce, int(info->m_default_tile_info.tccp_info[c].numresolutions) - 1);
            reduce = std::max(reduce, 0);
        }
        if (info) opj_destroy_cstr_info(&info);
        if (reduce > 0) {
            if (!opj_set_decoded_resolution_factor(codec, OPJ_UINT32(reduce))) fail("cannot set up the decoder");
            // Grid coordinates are rounded up at 2^reduce: with x0 1, x1 10 and reduce 1, the
            // width is 5 - 1 = 4.
            const auto down = [reduce](OPJ_UINT32 v) { return (int64_t(v) + (int64_t(1) << reduce) - 1) >> reduce; };
            FWidth = int(down(image->x1) - down(image->x0));
            FHeight = int(down(image->y1) - down(image->y0));
        }
    }
    // The decoder holds every component in 32 bits before the picture is made.
    const uint64_t need = uint64_t(FWidth) * uint64_t(FHeight) * (uint64_t(image->numcomps) * 4 + 4);
    const uint64_t limit = ImageMemoryLimit();
    if (need > limit)
        throw EOutOfMemory(QStringLiteral("JPEG 2000 error: not enough memory for a picture of ") + QString::number(FWidth)
                           + QStringLiteral(" x ") + QString::number(FHeight));
    ReserveDecode(need);
    if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) fail("cannot decode the picture");

    const int nc = int(image->numcomps);
    RPlane planes[4];
    for (int c = 0; c < nc; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // prec is limited to 31 so that 1 << (prec - 1) fits in an int.
        if (!comp.data || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 || comp.prec > 31)
            fail("component without data");
        planes[c] = {comp.data, int(comp.w), int(comp.h), int(comp.dx), int(comp.dy), int(comp.prec) - 8,
                     comp.sgnd ? (1 << (comp.prec - 1)) : 0};
        if (cut) {
            // Only a cut moves the origins; otherwise they stay 0.
            planes[c].ox = int(partX);
            planes[c].oy = int(partY);
            planes[c].cx = int(comp.x0);
            planes[c].cy = int(comp.y0);
        }
    }
    // One component is grey and two are grey with alpha; three or four are colour, and with four
    // the last one is alpha.
    const bool grey = nc < 3;
    const bool alpha = nc == 2 || nc == 4;
    const bool sycc = nc >= 3 && image->color_space == OPJ_CLRSPC_SYCC;
    QImage img = AllocImage(FWidth, FHeight, alpha ? QImage::Format_ARGB32 : kWorkFormat);
    for (int y = 0; y < FHeight; ++y) {
        uint8_t* row = img.scanLine(y);
        for (int x = 0; x < FWidth; ++x, row += 4) {
            int r, g, b;
            if (grey) {
                r = g = b = planes[0].At(x, y);
            } else if (sycc) {
                // Chroma is centred on 128 before the conversion: Y 100 with cr +50 gives r = 100
                // + 70 = 170.
                const int Y = planes[0].At(x, y), cb = planes[1].At(x, y) - 128, cr = planes[2].At(x, y) - 128;
                r = std::clamp(Y + int(1.402 * cr), 0, 255);
                g = std::clamp(Y - int(0.344 * cb + 0.714 * cr), 0, 255);
                b = std::clamp(Y + int(1.772 * cb), 0, 255);
            } else {
                r = planes[0].At(x, y); g = planes[1].At(x, y); b = planes[2].At(x, y);
            }
            // Each pixel takes 4 bytes, stored blue, green, red, then alpha.
            row[0] = uint8_t(b); row[1] = uint8_t(g); row[2] = uint8_t(r);
            // Without an alpha component every pixel is opaque.
            row[3] = alpha ? uint8_t(planes[nc - 1].At(x, y)) : 0xFF;
        }
    }
    FImage = std::move(img);
}
