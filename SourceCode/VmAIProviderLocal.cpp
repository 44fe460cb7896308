/*
 * Prepares HTTP traffic with an AI service at a given base address. It builds URLs and requests,
 * shortens answer bodies for quoting, and checks PNG answers before decoding them into kWorkFormat
 * bitmaps. For the way out it encodes bitmaps as PNG and as Base64 in lines. Encoding runs
 * ImageToPNG, where AllGrey chooses grey or RGB, and then WritePng, which streams rows through
 * libpng into a QByteArray. A libpng error travels back by longjmp to the setjmp in WritePng.
 * Base64Lines and Base64Decode are self-contained codecs with the standard alphabet, and
 * BitmapToPNGBase64 chains the PNG and Base64 steps.
 */
#include "VmAIProviderLocal.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"

#include "Vcl/Imaging/Png.h"

#include <QImage>
#include <QtEndian>

#include <png.h>

#include <array>
#include <csetjmp>
#include <vector>

namespace {

// Longest quoted answer in QChars; LocalAIQuoted reads at most four UTF-8 bytes per character, so
// 4000 bytes.
constexpr int kMaxQuotedChars = 1000;

// The width and height in a PNG's header; false when Data is no PNG.
bool PngHeaderSize(const QByteArray& Data, quint32& W, quint32& H)
{
    static const char kSig[] = "\x89PNG\r\n\x1a\n";
    // Needs 24 bytes: the 8-byte PNG signature, the 4-byte chunk length, the IHDR type at offset
    // 12, then the big-endian width at 16 and height at 20.
    if (Data.size() < 24 || !Data.startsWith(QByteArray(kSig, 8)) || Data.mid(12, 4) != "IHDR")
        return false;
    W = qFromBigEndian<quint32>(Data.constData() + 16);
    H = qFromBigEndian<quint32>(Data.constData() + 20);
    return true;
}

} // namespace

QString LocalAIUrl(const QString& Base, const QString& Path)
{
    // Plain concatenation with no separator added, so any slash must come from Base or Path.
    return Base + Path;
}

HttpRequest LocalAIRequest(const QString& Url, int ConnectMs, int ResponseMs, qint64 MaxBytes)
{
    HttpRequest req;
    req.Url = Url;
    // Redirects are refused, and the whole exchange gets the same limit as the wait for the
    // response, so ResponseMs also bounds the total time.
    req.FollowRedirects = false;
    req.MaxRedirects = 0;
    req.ConnectTimeoutMs = ConnectMs;
    req.ResponseTimeoutMs = ResponseMs;
    req.TotalTimeoutMs = ResponseMs;
    req.MaxBodySize = MaxBytes;
    return req;
}

QString LocalAIQuoted(const QByteArray& Body)
{
    // At most 4000 bytes are decoded, enough for 1000 characters of up to four UTF-8 bytes each; a
    // character cut at the end decodes as a replacement character.
    QString text = QString::fromUtf8(Body.left(kMaxQuotedChars * 4));
    if (text.size() > kMaxQuotedChars)
        text.truncate(kMaxQuotedChars);
    return text;
}

std::unique_ptr<TBitmap> DecodeLocalAIPicture(const QByteArray& Png, int TargetW, int TargetH)
{
    quint32 w = 0, h = 0;
    if (!PngHeaderSize(Png, w, h))
        throw Exception(QStringLiteral("the answer is no PNG picture"));
    // Each side in the header must be from a quarter to four times the canvas side, and 64-bit
    // arithmetic keeps side * 4 from overflowing. For a canvas 1920 wide, widths 480 to 7680 pass.
    const auto within = [](quint32 side, int target) {
        return quint64(side) * 4 >= quint64(target) && quint64(side) <= quint64(target) * 4;
    };
    if (!within(w, TargetW) || !within(h, TargetH))
        throw Exception(QStringLiteral("the answer's picture is %1x%2 for a %3x%4 canvas")
                            .arg(w).arg(h).arg(TargetW).arg(TargetH));
    TPngImage img;
    // Decoder errors are rethrown with one wording, the same as for an empty result below.
    try {
        img.LoadFromData(Png);
    } catch (const Exception&) {
        throw Exception(QStringLiteral("the answer's PNG picture cannot be decoded"));
    }
    if (img.Empty())
        throw Exception(QStringLiteral("the answer's PNG picture cannot be decoded"));
    // The bitmap is always in kWorkFormat, converted only when the decoded image differs.
    return std::make_unique<TBitmap>(img.Image().format() == kWorkFormat ? img.Image()
                                                                         : img.Image().convertToFormat(kWorkFormat));
}

namespace {

// Grey pictures (every pixel R = G = B, as masks are) travel as 8-bit grey.
bool AllGrey(const QImage& Img)
{
    // Reads each pixel as a 32-bit QRgb, so Img must have four bytes per pixel, as kWorkFormat
    // does in ImageToPNG; the first pixel that is not grey ends the scan.
    for (int y = 0; y < Img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        for (int x = 0; x < Img.width(); ++x) {
            const QRgb p = line[x];
            if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF))
                return false;
        }
    }
    return true;
}

void PngWrite(png_structp Png, png_bytep Data, png_size_t Size)
{
    // libpng's output callback: appends each block of compressed bytes to the QByteArray that
    // WritePng set as the io pointer.
    static_cast<QByteArray*>(png_get_io_ptr(Png))->append(reinterpret_cast<const char*>(Data), qsizetype(Size));
}

void PngFlush(png_structp) {}

[[noreturn]] void PngFail(png_structp Png, png_const_charp)
{
    // A libpng error handler must not return; the jump lands in the setjmp of WritePng, which
    // frees the structs and reports false.
    png_longjmp(Png, 1);
}

// Warnings are dropped.
void PngWarn(png_structp, png_const_charp) {}

// Writes Img (kWorkFormat) to Out; false on a libpng fault. Rows is a
// buffer of one row's bytes.
bool WritePng(const QImage& Img, bool Grey, QByteArray& Out, std::vector<png_byte>& Rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngWarn);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 now and nonzero when PngFail jumps back from any later libpng call; both a
    // failed create and an error free what exists and return false.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &Out, &PngWrite, &PngFlush);
    // 8 bits per channel, grey or RGB with no alpha, so the alpha byte of each pixel is never
    // written.
    png_set_IHDR(png, info, png_uint_32(Img.width()), png_uint_32(Img.height()), 8,
                 Grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The picture only travels to the server: zlib's fastest level and one
    // cheap filter instead of trying all five on every row.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, Grey ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    // A 256 KiB zlib buffer means fewer and larger calls to PngWrite.
    png_set_compression_buffer_size(png, 256 * 1024);
    png_write_info(png, info);
    // One reused row: Rows must hold at least width * 3 bytes, as ImageToPNG allocates.
    png_bytep row = Rows.data();
    for (int y = 0; y < Img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        if (Grey) {
            for (int x = 0; x < Img.width(); ++x)
                row[x] = png_byte(line[x]);
        } else {
            for (int x = 0; x < Img.width(); ++x) {
                // QRgb keeps red in bits 16-23, green in 8-15 and blue in 0-7; they are written in
                // R, G, B order.
                row[3 * x] = png_byte(line[x] >> 16);
                row[3 * x + 1] = png_byte(line[x] >> 8);
                row[3 * x + 2] = png_byte(line[x]);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

QByteArray ImageToPNG(const QImage& Image)
{
    // Converts only when needed; a null input or a failed conversion gives a null image, reported
    // as an encoding error.
    const QImage img = Image.format() == kWorkFormat ? Image : Image.convertToFormat(kWorkFormat);
    if (img.isNull())
        throw Exception(QStringLiteral("the picture cannot be encoded as PNG"));
    const bool grey = AllGrey(img);
    std::vector<png_byte> row(size_t(img.width()) * 3);
    QByteArray png;
    // A first guess at the compressed size, to avoid regrowing: a 1920x1080 colour picture
    // reserves 1,036,800 + 4096 bytes, and a grey one an eighth of the pixel count plus 4096.
    png.reserve(qsizetype(img.width()) * img.height() / (grey ? 8 : 2) + 4096);
    if (!WritePng(img, grey, png, row))
        throw Exception(QStringLiteral("the picture cannot be encoded as PNG"));
    return png;
}

QByteArray BitmapToPNG(const TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("BitmapToPNG: Bmp cannot be nil"));
    return ImageToPNG(Bmp->Image());
}

QByteArray Base64Lines(const QByteArray& Data)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Exact output size: four letters for each started group of three bytes, plus a CRLF between
    // full 76-letter lines and none at the end. For 58 bytes that is 80 letters and one break, 82
    // bytes.
    const qsizetype plain = (Data.size() + 2) / 3 * 4;
    const qsizetype breaks = plain > 0 ? (plain - 1) / 76 : 0;
    QByteArray out(plain + 2 * breaks, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(Data.constData());
    char* o = out.data();
    qsizetype i = 0;
    // A 76-character line holds 19 groups of three bytes.
    while (i + 3 <= Data.size()) {
        for (int g = 0; g < 19 && i + 3 <= Data.size(); ++g, i += 3) {
            const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
            o[0] = kAlphabet[v >> 18];
            o[1] = kAlphabet[(v >> 12) & 63];
            o[2] = kAlphabet[(v >> 6) & 63];
            o[3] = kAlphabet[v & 63];
            o += 4;
        }
        // A break follows every 57 bytes (19 groups) unless the input is used up, matching the
        // break count above; exactly 57 bytes give one line and no break.
        if (i % 57 == 0 && i < Data.size()) {
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    if (i < Data.size()) {
        // One or two bytes remain. Missing bytes count as zero, and the letters they would have
        // filled become '=' padding.
        const quint32 v = (quint32(in[i]) << 16) | (i + 1 < Data.size() ? quint32(in[i + 1]) << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = i + 1 < Data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
}

QByteArray Base64Decode(const char* Text, qsizetype Size)
{
    // Maps a byte to its 6-bit value and is built once; every byte outside the alphabet, '=' and
    // line breaks included, maps to -1 and is skipped.
    static const auto kValue = [] {
        std::array<qint8, 256> v{};
        v.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            v[uchar(alphabet[i])] = qint8(i);
        return v;
    }();
    // Room for three bytes per four letters plus up to three for the remainder; trimmed at the end
    // to what was written.
    QByteArray out(Size / 4 * 3 + 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<uchar*>(out.data());
    const auto* in = reinterpret_cast<const uchar*>(Text);
    const uchar* const end = in + Size;
    quint32 bits = 0;
    int count = 0;
    while (in < end) {
        // Four letters at a time while nothing else comes between them.
        if (count == 0) {
            while (end - in >= 4) {
                const qint8 a = kValue[in[0]], b = kValue[in[1]], c = kValue[in[2]], d = kValue[in[3]];
                // A negative value marks a byte outside the alphabet, which ends the fast path;
                // the byte-by-byte loop below skips that byte.
                if ((a | b | c | d) < 0)
                    break;
                const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                o[0] = uchar(v >> 16);
                o[1] = uchar(v >> 8);
                o[2] = uchar(v);
                o += 3;
                in += 4;
            }
            if (in == end)
                break;
        }
        // Slow path: one letter at a time, skipping anything outside the alphabet, until four
        // valid letters make three bytes.
        const qint8 v = kValue[*in++];
        if (v < 0)
            continue;
        bits = (bits << 6) | quint32(v);
        if (++count == 4) {
            o[0] = uchar(bits >> 16);
            o[1] = uchar(bits >> 8);
            o[2] = uchar(bits);
            o += 3;
            bits = 0;
            count = 0;
        }
    }
    // Left-over letters give their whole bytes.
    if (count == 2) {
        *o++ = uchar(bits >> 4);
    } else if (count == 3) {
        *o++ = uchar(bits >> 10);
        *o++ = uchar(bits >> 2);
    }
    // Trims the buffer to the bytes written. For "TQ==" the padding is skipped and T=19 and Q=16
    // remain, so bits = 19 * 64 + 16 = 1232 and 1232 >> 4 = 77, the single byte 'M'.
    out.truncate(reinterpret_cast<char*>(o) - out.constData());
    return out;
}

QByteArray BitmapToPNGBase64(const TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("BitmapToPNGBase64: Bmp cannot be nil"));
    // The PNG of Bmp as Base64 in 76-letter lines separated by CRLF.
    return Base64Lines(BitmapToPNG(Bmp));
}
