/*
 * Joins URLs for local AI servers, encodes images as PNG, and converts between bytes and base64.
 * ImageToPNG writes grey pictures as 8-bit grey and others as RGB, splits the rows into bands, and
 * deflates each band with PackBand, on separate threads when there is more than one band. The band
 * outputs are then stitched into a single zlib stream across IDAT chunks: the zlib header goes
 * before the first band, and a checksum combined from the per-band Adler values goes after the
 * last. Base64Lines breaks lines at 76 characters with CRLF, and Base64Decode skips any character
 * outside the alphabet.
 */
#include "VmAIProviderLocal.h"

#include "Platform/Errors.h"

#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <future>
#include <initializer_list>
#include <thread>
#include <vector>

QString LocalAIUrl(const QString& Base, const QString& Path)
{
    // Base's query and fragment ("http://host/sd/?api_key=K") start at the
    // first "?" or "#" after the scheme, as libcurl reads them.
    const qsizetype scheme = Base.indexOf(QLatin1String("://"));
    // Without "://", the scan for "?" or "#" starts at index 0.
    qsizetype end = scheme < 0 ? 0 : scheme + 3;
    while (end < Base.size() && Base[end] != u'?' && Base[end] != u'#')
        ++end;
    const qsizetype hash = Base.indexOf(u'#', end);
    const QString baseQuery = end < Base.size() && Base[end] == u'?'
                                  ? Base.mid(end + 1, hash < 0 ? -1 : hash - end - 1) : QString();
    const QString fragment = hash < 0 ? QString() : Base.mid(hash);
    // Path's own query goes first, Base's after it: one query.
    const qsizetype q = Path.indexOf(u'?');
    QString path = q < 0 ? Path : Path.left(q);
    QString query = q < 0 ? QString() : Path.mid(q + 1);
    if (!baseQuery.isEmpty())
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + baseQuery;
    QString head = Base.left(end);
    if (head.endsWith(u'/') && path.startsWith(u'/'))
        path.remove(0, 1);
    return head + path + (query.isEmpty() ? QString() : QLatin1Char('?') + query) + fragment;
}

namespace {

// Grey pictures (every pixel R = G = B, as masks are) travel as 8-bit grey.
bool AllGrey(const QImage& Img)
{
    for (int y = 0; y < Img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        for (int x = 0; x < Img.width(); ++x) {
            const QRgb p = line[x];
            // R and G are each compared with B; the top byte of each QRgb word is not compared.
            if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF))
                return false;
        }
    }
    return true;
}

// One band of rows, filtered (SUB for RGB, none for grey) and packed as raw
// deflate at zlib's fastest level; a band that is not the last ends on a
// byte boundary (sync flush), so the bands join into one stream. Adler is
// the checksum of the band's filtered bytes.
struct RPngBand {
    // Raw deflate output, with no zlib header or checksum of its own.
    QByteArray Packed;
    uLong Adler = 1;
    // The count of filtered bytes fed in, which adler32_combine needs when the bands are joined.
    uLong RawBytes = 0;
    bool Ok = false;
};

RPngBand PackBand(const QImage& Img, bool Grey, int Top, int Bottom, bool Last)
{
    RPngBand band;
    const int w = Img.width(), bpp = Grey ? 1 : 3;
    // Each row has one filter-type byte and then the pixels. For example, 100 RGB pixels take 301
    // bytes.
    const size_t rowBytes = size_t(w) * bpp + 1;
    std::vector<uchar> row(rowBytes);
    // Only bytes after index 0 are rewritten, so this filter byte stays set for every row.
    row[0] = Grey ? 0 : 1; // the filter of every row: none or SUB
    z_stream z{};
    // Fastest level with windowBits -15 (raw deflate), so a band carries no zlib header or trailer
    // and ImageToPNG supplies them.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return band;
    band.RawBytes = uLong(rowBytes) * uLong(Bottom - Top);
    // The output buffer never grows, so it is sized to deflate's bound plus room for the flush
    // marker.
    band.Packed.resize(qsizetype(deflateBound(&z, band.RawBytes)) + 64);
    z.next_out = reinterpret_cast<Bytef*>(band.Packed.data());
    z.avail_out = uInt(band.Packed.size());
    bool ok = true;
    for (int y = Top; y < Bottom && ok; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        uchar* o = row.data() + 1;
        if (Grey) {
            for (int x = 0; x < w; ++x)
                o[x] = uchar(line[x]);
        } else {
            // SUB stores each channel minus the same channel of the pixel to its left, with 0
            // before the first pixel. For example, red values 10 and 12 become 10 and 2.
            uchar pr = 0, pg = 0, pb = 0;
            for (int x = 0; x < w; ++x) {
                const uchar r = uchar(line[x] >> 16), g = uchar(line[x] >> 8), b = uchar(line[x]);
                o[3 * x] = uchar(r - pr);
                o[3 * x + 1] = uchar(g - pg);
                o[3 * x + 2] = uchar(b - pb);
                pr = r;
                pg = g;
                pb = b;
            }
        }
        band.Adler = adler32(band.Adler, row.data(), uInt(rowBytes));
        z.next_in = row.data();
        z.avail_in = uInt(rowBytes);
        // The whole row must be consumed; with the fixed buffer, input left over means the output
        // space ran out.
        ok = deflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_in == 0;
    }
    // Only the last band finishes the stream; the others sync-flush so their bytes end on a byte
    // boundary and join the next band.
    ok = ok && deflate(&z, Last ? Z_FINISH : Z_SYNC_FLUSH) == (Last ? Z_STREAM_END : Z_OK);
    band.Packed.truncate(band.Packed.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    band.Ok = ok;
    return band;
}

void PutBE32(QByteArray& Out, quint32 V)
{
    // Big-endian, as PNG stores its integers.
    const char b[4] = {char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
    Out.append(b, 4);
}

// A chunk: length, type, the data in pieces, CRC of type and data.
void PutChunk(QByteArray& Out, const char* Type, std::initializer_list<QByteArrayView> Data)
{
    qsizetype size = 0;
    for (const QByteArrayView d : Data)
        size += d.size();
    // The length counts the data pieces only, not the type.
    PutBE32(Out, quint32(size));
    Out.append(Type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(Type), 4);
    for (const QByteArrayView d : Data) {
        if (d.isEmpty())
            continue; // zlib's crc32 of a null buffer is 0, not the running value
        Out.append(d);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size()));
    }
    PutBE32(Out, quint32(crc));
}

}  // namespace

QByteArray ImageToPNG(const QImage& Image)
{
    // Scanlines are read as QRgb words, so the picture is brought to kWorkFormat first.
    const QImage img = Image.format() == kWorkFormat ? Image : Image.convertToFormat(kWorkFormat);
    if (img.isNull())
        throw Exception(QStringLiteral("the picture cannot be encoded as PNG"));
    const bool grey = AllGrey(img);
    // Large pictures are packed in bands side by side, about 1 MB of rows
    // a band at the least.
    const qint64 raw = qint64(img.width()) * (grey ? 1 : 3) * img.height();
    // Bands are raw bytes in MB, capped by the row count and by 1 to 4 threads. For example, a
    // 2048x2048 RGB picture has 12 MB, giving 12 and then 4 bands on a machine with at least 4
    // threads, while a 512x512 grey mask gives 0 and then 1 band.
    const int bands = int(std::clamp<qint64>(std::min<qint64>(raw >> 20, img.height()), 1,
                                             std::clamp(int(std::thread::hardware_concurrency()), 1, 4)));
    std::vector<std::future<RPngBand>> others;
    // Splits the rows evenly: 2048 rows in 4 bands start at rows 0, 512, 1024 and 1536.
    const auto top = [&](int i) { return int(qint64(img.height()) * i / bands); };
    for (int i = 1; i < bands; ++i)
        others.push_back(std::async(std::launch::async, PackBand, std::cref(img), grey, top(i), top(i + 1), i + 1 == bands));
    std::vector<RPngBand> parts;
    parts.push_back(PackBand(img, grey, 0, top(1), bands == 1));
    // Results are taken in band order, which the byte stream depends on.
    for (auto& f : others)
        parts.push_back(f.get());

    QByteArray header;
    PutBE32(header, quint32(img.width()));
    PutBE32(header, quint32(img.height()));
    header.append(char(8));               // bits a sample
    header.append(char(grey ? 0 : 2));    // grey or RGB
    header.append(QByteArray(3, '\0'));   // deflate, adaptive filtering, no interlace
    qsizetype packed = 0;
    for (const RPngBand& b : parts)
        packed += b.Packed.size() + 12;
    QByteArray png;
    png.reserve(packed + 64);
    png.append("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", {header});
    uLong adler = 1;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].Ok)
            throw Exception(QStringLiteral("the picture cannot be encoded as PNG"));
        // Combines the band checksums into the checksum of the whole stream, starting from the
        // Adler value of no data (1).
        adler = adler32_combine(adler, parts[i].Adler, z_off_t(parts[i].RawBytes));
        // zlib's header (fastest level) before the first band, its checksum
        // after the last.
        QByteArray tail;
        if (i + 1 == parts.size())
            PutBE32(tail, quint32(adler));
        PutChunk(png, "IDAT", {i == 0 ? QByteArrayView("\x78\x01", 2) : QByteArrayView(), parts[i].Packed, tail});
        // Frees each band's bytes as soon as they are copied into the PNG.
        parts[i].Packed = QByteArray();
    }
    PutChunk(png, "IEND", {});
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
    // Four letters for each started group of three bytes, plus a CRLF after every full 76-letter
    // line except the last. For example, 58 bytes give 80 letters, 1 break and 82 bytes.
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
        // After 57 bytes (19 groups) a line is full; the break is written only when more input
        // follows, so the output never ends with CRLF.
        if (i % 57 == 0 && i < Data.size()) {
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    // One or two leftover bytes are padded with "=". For example, a single byte gives two letters
    // and "==".
    if (i < Data.size()) {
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
    // Characters outside the alphabet, including "=", CR, LF and spaces, map to -1.
    static const auto kValue = [] {
        std::array<qint8, 256> v{};
        v.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            v[uchar(alphabet[i])] = qint8(i);
        return v;
    }();
    // Room for the largest possible output; it is truncated to the bytes written at the end.
    QByteArray out(Size / 4 * 3 + 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<uchar*>(out.data());
    const auto* in = reinterpret_cast<const uchar*>(Text);
    const uchar* const end = in + Size;
    quint32 bits = 0;
    int count = 0;
    while (in < end) {
        // Four letters at a time while nothing else comes between them.
        if (count == 0) {
            // Fast path: decodes whole groups of four until a group holds any unmapped character.
            while (end - in >= 4) {
                const qint8 a = kValue[in[0]], b = kValue[in[1]], c = kValue[in[2]], d = kValue[in[3]];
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
        // Slow path: skips unmapped characters one at a time and collects letters in bits until
        // four have arrived.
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
    // A single leftover letter adds no byte.
    out.truncate(reinterpret_cast<char*>(o) - out.constData());
    return out;
}

QByteArray BitmapToPNGBase64(const TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("BitmapToPNGBase64: Bmp cannot be nil"));
    // The PNG is encoded with line breaks every 76 characters.
    return Base64Lines(BitmapToPNG(Bmp));
}
