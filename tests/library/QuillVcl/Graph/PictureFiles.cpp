/*
 * Builds test pictures in memory and encodes them: gradient, flat and noisy images; JPEG with
 * optional EXIF; PNG and BMP through Qt; hand-assembled GIF and RLE BMP; WebP stills and
 * animations through libwebp and its muxer; and JPEG 2000 through OpenJPEG. Further helpers
 * rewrite bytes of these encodings: VP8X canvas fields, appended ANMF and XMP chunks, padding that
 * grows PNG, BMP and JPEG 2000 files, and an open-ended last tile-part. AnimCanvasCases combines
 * the GIF and WebP builders into a table of animation cases, each with its expected canvas, frame
 * count and outcome. Compare measures how far two decoded pictures differ per colour channel.
 */
#include "PictureFiles.h"

#include "Vcl/Imaging/Jpeg.h"
#include "support/AnimFiles.h"
#include "support/TestJpeg.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <libexif/exif-data.h>
#include <openjpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

namespace PictureFiles {

// Red rises with x and green with y from 0 to 255, and blue alternates between 200 and 40 in 8x8
// squares whose parity Seed shifts. For example, with w=100 the last column gets 99*255/99 = 255.
// std::max(1, ...) keeps a width or height of 1 from dividing by zero.
QImage Ramp(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 255) / std::max(1, w - 1), (y * 255) / std::max(1, h - 1),
                          ((x / 8 + y / 8 + seed) % 2) ? 200 : 40);
    }
    return img;
}

// The same two ramps with no checkerboard, so the picture has no sharp edges. Blue is 128 plus
// (x+y)*127/(w+h), and because x+y never exceeds w+h-2 it stays between 128 and 254.
QImage Smooth(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 255) / std::max(1, w - 1), (y * 255) / std::max(1, h - 1), 128 + (x + y) * 127 / std::max(1, w + h));
    }
    return img;
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // False when the file cannot be opened or fewer bytes than data.size() were written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encodes through TJPEGImage and, when orientation is positive, splices in an APP1 segment holding
// a little-endian EXIF block whose only tag is Orientation in IFD0.
QByteArray Jpeg(const QImage& img, int quality, bool progressive, int orientation)
{
    TJPEGImage j;
    j.CompressionQuality = quality;
    j.ProgressiveEncoding = progressive;
    j.Assign(img);
    QByteArray data = j.Encode();
    if (orientation <= 0) return data;
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* e = exif_entry_new();
    // The entry is attached before it is initialised, because libexif's initialisation needs the
    // entry's parent content and data to pick a byte order and allocate storage.
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
    exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    // The content keeps its own reference, so dropping this one leaves the entry alive until
    // exif_data_unref.
    exif_entry_unref(e);
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    exif_data_save_data(ed, &buf, &len);
    exif_data_unref(ed);
    QByteArray app1("\xFF\xE1", 2);
    // The big-endian segment length counts its own two bytes but not the marker. A 40-byte EXIF
    // block therefore gives 42 (0x00 0x2A), and len must stay below 65534.
    app1.append(char(((len + 2) >> 8) & 0xFF)).append(char((len + 2) & 0xFF));
    app1.append(reinterpret_cast<const char*>(buf), int(len));
    std::free(buf);
    // The first two bytes are the SOI marker, so APP1 becomes the first segment after it.
    return data.left(2) + app1 + data.mid(2);
}

// Like Jpeg with default settings, except that DateTimeOriginal goes into the EXIF sub-IFD and
// DateTime into IFD0. A null pointer leaves its tag out, and both null still writes an empty EXIF
// block.
QByteArray JpegWithDates(const QImage& img, const char* dateTimeOriginal, const char* dateTime)
{
    const QByteArray data = Jpeg(img);
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    const auto add = [ed](ExifIfd ifd, ExifTag tag, const char* text) {
        if (!text) return;
        ExifEntry* e = exif_entry_new();
        exif_content_add_entry(ed->ifd[ifd], e);
        exif_entry_initialize(e, tag);
        // Date tags are 20 bytes: "YYYY:MM:DD HH:MM:SS" and a NUL.
        std::memset(e->data, 0, e->size);
        // Text longer than the field is cut at size-1 so the last byte stays NUL. Shorter text
        // keeps the zero padding, so a 5-character text leaves 15 zero bytes.
        std::memcpy(e->data, text, std::min<size_t>(std::strlen(text), e->size - 1));
        exif_entry_unref(e);
    };
    add(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, dateTimeOriginal);
    add(EXIF_IFD_0, EXIF_TAG_DATE_TIME, dateTime);
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    exif_data_save_data(ed, &buf, &len);
    exif_data_unref(ed);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(((len + 2) >> 8) & 0xFF)).append(char((len + 2) & 0xFF));
    app1.append(reinterpret_cast<const char*>(buf), int(len));
    std::free(buf);
    return data.left(2) + app1 + data.mid(2);
}

// Writes through a QBuffer and ignores save's result, so an unknown format or a failed write gives
// an empty or partial array.
static QByteArray QtWrite(const QImage& img, const char* format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

QByteArray Png(const QImage& img) { return QtWrite(img, "PNG"); }
QByteArray Bmp(const QImage& img) { return QtWrite(img, "BMP"); }

// Hand-assembles a GIF89a whose screen is the first frame's size. Every frame sits at (0,0) with
// that same size and its own 256-colour local table, and no Graphic Control Extension is written,
// so frames carry no delay or disposal. Frames must be non-empty, and each frame must be at least
// as large as the first.
QByteArray Gif(const QList<QImage>& frames)
{
    const int w = frames.first().width(), h = frames.first().height();
    QByteArray out("GIF89a");
    auto le16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    le16(w);
    le16(h);
    // Packed field 0 means no global colour table. The background index and aspect ratio are 0.
    out.append(char(0x00)).append(char(0)).append(char(0));  // no global table
    for (const QImage& f : frames) {
        // Qt's quantiser may return fewer than 256 colours.
        const QImage idx = f.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        QList<QRgb> table = idx.colorTable();
        while (table.size() < 256) table.append(0);
        out.append(char(0x2C));
        le16(0); le16(0); le16(w); le16(h);
        // Local-table flag plus size field 7 declares 2^(7+1) = 256 entries.
        out.append(char(0x87));  // local table of 256 entries
        for (QRgb c : table) out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        out.append(char(8));  // LZW minimum code size
        // Literal codes of 9 bits with a clear code every 254 codes keep the
        // decoder's table below 512 entries.
        QByteArray bits;
        uint32_t acc = 0;
        int nbits = 0;
        // Packs 9-bit codes least significant bit first, as GIF's LZW expects. For example, codes
        // 256 and then 5 emit 0x00 and then 0x0B, leaving 2 bits pending.
        auto put = [&](int code) {
            acc |= uint32_t(code) << nbits;
            nbits += 9;
            while (nbits >= 8) { bits.append(char(acc & 0xFF)); acc >>= 8; nbits -= 8; }
        };
        int run = 0;
        // A clear code starts the stream. After each clear the decoder holds 258 entries, and the
        // 253 codes that follow raise this to at most 511.
        put(256);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (run == 254) { put(256); run = 0; }
                put(idx.constScanLine(y)[x]);
                ++run;
            }
        // End-of-information code, after which any leftover bits are flushed as a final byte.
        put(257);
        if (nbits > 0) bits.append(char(acc & 0xFF));
        // Data goes out in sub-blocks of at most 255 bytes, each preceded by its length. The zero
        // byte after them ends the frame's data.
        for (int i = 0; i < bits.size(); i += 255) {
            const int n = std::min<int>(255, int(bits.size()) - i);
            out.append(char(n)).append(bits.mid(i, n));
        }
        out.append(char(0));
    }
    // GIF trailer.
    out.append(char(0x3B));
    return out;
}

// The output is Marker, then 100 bytes that are each the inverted XOR of jpeg[i], jpeg[100+i] and
// Key, then the JPEG from byte 100 on. Because bytes 100..199 are kept, the first 100 bytes can be
// rebuilt as ~a[i] ^ jpeg[100+i] ^ Key. The input must hold at least 200 bytes.
QByteArray Wb1(const QByteArray& jpeg, const QByteArray& marker, uint8_t key)
{
    QByteArray out = marker;
    QByteArray a(100, 0);
    for (int i = 0; i < 100; ++i)
        a[i] = char(~(uint8_t(jpeg[i]) ^ uint8_t(jpeg[100 + i]) ^ key));
    out += a;
    out += jpeg.mid(100);
    return out;
}

// Delegates to TestJpeg, choosing arithmetic coding and progressive scans by the two flags.
QByteArray JpegCoded(const QImage& Img, bool Arith, bool Progressive)
{
    TestJpeg::EncodeOpts o;
    o.arith = Arith;
    o.progressive = Progressive;
    return TestJpeg::Encode(TestJpeg::Of(Img), o);
}

// In Qt's ARGB32 format each pixel is stored as 0xAARRGGBB, so on little-endian hosts its bytes
// are B, G, R, A, which is the order WebPEncodeLosslessBGRA reads. If encoding fails, n is 0 and
// the result is empty.
QByteArray WebPLossless(const QImage& img)
{
    const QImage src = img.convertToFormat(QImage::Format_ARGB32);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessBGRA(src.constBits(), src.width(), src.height(), int(src.bytesPerLine()), &out);
    QByteArray data(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return data;
}

// RGB32 fills the fourth byte with 0xFF, so the lossy encoder sees an opaque picture. quality runs
// on libwebp's 0-100 scale.
QByteArray WebPLossy(const QImage& img, int quality)
{
    const QImage src = img.convertToFormat(QImage::Format_RGB32);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeBGRA(src.constBits(), src.width(), src.height(), int(src.bytesPerLine()), float(quality), &out);
    QByteArray data(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return data;
}

namespace {

// Fields that are not set here keep WebPConfigInit's defaults. Plain uses a single segment and
// turns off noise shaping and the loop filter, and RawAlpha stores alpha uncompressed.
void SetWebPOptions(WebPConfig& Cfg, const WebPOptions& O)
{
    Cfg.quality = O.Quality;
    Cfg.method = O.Method;
    if (O.RawAlpha) Cfg.alpha_compression = 0;
    if (O.Plain) {
        Cfg.segments = 1;
        Cfg.sns_strength = 0;
        Cfg.filter_strength = 0;
    }
}

// The picture is initialised before its fields are set. The import allocates ARGB storage that the
// caller must release with WebPPictureFree.
void ImportArgb(WebPPicture& Pic, const QImage& Img)
{
    const QImage src = Img.convertToFormat(QImage::Format_ARGB32);
    WebPPictureInit(&Pic);
    Pic.use_argb = 1;
    Pic.width = src.width();
    Pic.height = src.height();
    WebPPictureImportBGRA(&Pic, src.constBits(), int(src.bytesPerLine()));
}

// Frames through libwebp's animation encoder, frame i lasting DurationsMs[i].
QByteArray EncodeAnimation(const QList<QImage>& Frames, const QList<int>& DurationsMs, const WebPConfig& Cfg,
                           const WebPAnimEncoderOptions& Opt)
{
    // Timestamps accumulate, so durations 100 and 50 place the frames at 0 and 100 ms. The closing
    // null frame at 150 then fixes the last frame's length. DurationsMs needs at least as many
    // entries as Frames.
    const QSize size = Frames.first().size();
    WebPAnimEncoder* enc = WebPAnimEncoderNew(size.width(), size.height(), &Opt);
    int ts = 0;
    for (int i = 0; i < Frames.size(); ++i) {
        WebPPicture pic;
        ImportArgb(pic, Frames[i]);
        WebPAnimEncoderAdd(enc, &pic, ts, &Cfg);
        WebPPictureFree(&pic);
        ts += DurationsMs[i];
    }
    // A null picture flushes the encoder, and its timestamp ends the animation.
    WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
    WebPData out;
    WebPDataInit(&out);
    WebPAnimEncoderAssemble(enc, &out);
    // The bytes are copied before WebPDataClear frees the assembled buffer.
    QByteArray data(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
    WebPDataClear(&out);
    WebPAnimEncoderDelete(enc);
    return data;
}

// A duration list with Ms for every frame.
QList<int> Each(const QList<QImage>& Frames, int Ms) { return QList<int>(Frames.size(), Ms); }

}  // namespace

// Encodes one still into a WebPMemoryWriter. If encoding fails the result is empty, and both the
// picture and the writer are released either way.
QByteArray WebPWith(const QImage& img, const WebPOptions& options)
{
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    SetWebPOptions(cfg, options);
    WebPPicture pic;
    ImportArgb(pic, img);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool ok = WebPEncode(&cfg, &pic);
    QByteArray data = ok ? QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size)) : QByteArray();
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
    return data;
}

// Every frame shares one lossy configuration built from options (lossless stays at its default 0),
// and every frame lasts frameMs.
QByteArray WebPAnimatedWith(const QList<QImage>& frames, int frameMs, const WebPOptions& options)
{
    WebPAnimEncoderOptions opt;
    WebPAnimEncoderOptionsInit(&opt);
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    SetWebPOptions(cfg, options);
    return EncodeAnimation(frames, Each(frames, frameMs), cfg, opt);
}

// Hand-writes an RLE-compressed BMP. Each row is split into runs of at most 200 pixels, and each
// run is an encoded pair (count, palette index), with the index cycling through 0..3 by run number
// plus row. For example, W=450 on row 1 gives runs of 200, 200 and 50 with colours 1, 2 and 3. In
// 4-bit mode both nibbles repeat the index, so every run is one solid colour.
QByteArray RleBmp(int W, int H, int Bits)
{
    const auto put16 = [](QByteArray& B, uint32_t V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); };
    const auto put32 = [](QByteArray& B, uint32_t V) {
        for (int i = 0; i < 4; ++i) B.append(char((V >> (8 * i)) & 0xFF));
    };
    QByteArray data;
    for (int y = 0; y < H; ++y) {
        for (int x = 0, k = 0; x < W; x += 200, ++k) {
            const int c = (k + y) % 4;
            data.append(char(std::min(200, W - x))).append(char(Bits == 4 ? c << 4 | c : c));
        }
        // 00 00 ends each row, and the following 00 01 ends the bitmap.
        data.append(2, '\0');
    }
    data.append("\0\x01", 2);
    QByteArray b("BM");
    // The headers are 14 + 40 bytes plus a four-entry palette of 16 bytes, so pixel data starts at
    // 70. A positive height makes the first encoded row the bottom one.
    put32(b, uint32_t(70 + data.size()));
    put32(b, 0);
    put32(b, 70);
    put32(b, 40);
    put32(b, uint32_t(W));
    put32(b, uint32_t(H));
    put16(b, 1);
    put16(b, uint32_t(Bits));
    put32(b, Bits == 4 ? 2 : 1);  // RLE4, RLE8
    put32(b, uint32_t(data.size()));
    // Horizontal and vertical resolution in pixels per metre, then four colours used and 0
    // important.
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 4);
    put32(b, 0);
    // Each entry is stored little-endian as B, G, R, 0, so the palette reads black, red, green,
    // blue.
    for (const uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu}) put32(b, c);
    return b + data;
}

// Rewrites a BMP that has a 40-byte info header into one with a 124-byte V5 header whose colour
// profile is embedded and appended after the pixels. The palette is whatever lies between byte 54
// and the pixel offset.
QByteArray BmpV5WithProfile(const QByteArray& Bmp, const QByteArray& Profile)
{
    const auto put32 = [](QByteArray& B, uint32_t V) {
        for (int i = 0; i < 4; ++i) B.append(char((V >> (8 * i)) & 0xFF));
    };
    const auto* p = reinterpret_cast<const uint8_t*>(Bmp.constData());
    const int offset = int(p[10] | p[11] << 8 | p[12] << 16 | p[13] << 24);
    const QByteArray palette = Bmp.mid(54, offset - 54), pixels = Bmp.mid(offset);
    QByteArray v5;
    put32(v5, 124);
    // The 36 bytes after the old header's size field (width through colours important) carry over
    // unchanged. The additions below bring the header to 4 + 36 + 16 + 4 + 48 + 16 = 124 bytes.
    v5 += Bmp.mid(18, 36);
    v5.append(16, '\0');       // no masks
    v5.append("DEBM", 4);      // 'MBED'
    v5.append(36 + 12, '\0');  // end points, gamma
    put32(v5, 4);              // LCS_GM_IMAGES
    // Counted from the info header's start, the profile lies past the header, palette and pixels.
    // A 16-byte palette with 1000 bytes of pixels gives 1140.
    put32(v5, uint32_t(124 + palette.size() + pixels.size()));  // from the header's start
    put32(v5, uint32_t(Profile.size()));
    put32(v5, 0);
    QByteArray b("BM");
    put32(b, uint32_t(14 + v5.size() + palette.size() + pixels.size() + Profile.size()));
    put32(b, 0);
    // The new pixel offset is 14 + 124 plus the palette's size.
    put32(b, uint32_t(14 + v5.size() + palette.size()));
    return b + v5 + palette + pixels + Profile;
}

// Lossless frames of equal length with the default animation options.
QByteArray WebPAnimated(const QList<QImage>& frames, int frameMs)
{
    WebPAnimEncoderOptions opt;
    WebPAnimEncoderOptionsInit(&opt);
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    cfg.lossless = 1;
    return EncodeAnimation(frames, Each(frames, frameMs), cfg, opt);
}

// Mixing lossy and lossless frames and the size search are both off, so each frame is encoded
// lossless and placed by its own timestamp from DurationsMs.
QByteArray WebPTimed(const QList<QImage>& Frames, const QList<int>& DurationsMs)
{
    WebPAnimEncoderOptions opt;
    WebPAnimEncoderOptionsInit(&opt);
    opt.allow_mixed = 0;
    opt.minimize_size = 0;
    opt.kmin = 0;
    opt.kmax = 1;  // every frame a key frame: cuts fall between whole pictures
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    cfg.lossless = 1;
    return EncodeAnimation(Frames, DurationsMs, cfg, opt);
}

// The mux copies Still and each chunk, because the copy flag is 1. Once one step fails, later
// chunks are skipped and the result is empty. A null mux means Still could not be parsed.
QByteArray WebPWithMetadata(const QByteArray& Still, const QList<QPair<QByteArray, QByteArray>>& Chunks)
{
    WebPData in{reinterpret_cast<const uint8_t*>(Still.constData()), size_t(Still.size())};
    WebPMux* mux = WebPMuxCreate(&in, 1);
    if (!mux) return {};
    bool ok = true;
    for (const auto& [fourcc, data] : Chunks) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
        ok = ok && WebPMuxSetChunk(mux, fourcc.constData(), &chunk, 1) == WEBP_MUX_OK;
    }
    WebPData out;
    WebPDataInit(&out);
    ok = ok && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    QByteArray data = ok ? QByteArray(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size)) : QByteArray();
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return data;
}

// Each frame is encoded lossless on its own and pushed as an ANMF frame at At[i], lasting 100 ms,
// blended over the canvas and never disposed. At needs an entry for every frame.
QByteArray WebPFramesAt(const QSize& Canvas, const QList<QImage>& Frames, const QList<QPoint>& At)
{
    WebPMux* mux = WebPMuxNew();
    QList<QByteArray> bitstreams;
    for (int i = 0; i < Frames.size(); ++i) {
        bitstreams.append(WebPLossless(Frames[i]));
        WebPMuxFrameInfo info;
        std::memset(&info, 0, sizeof(info));
        info.bitstream.bytes = reinterpret_cast<const uint8_t*>(bitstreams.last().constData());
        info.bitstream.size = size_t(bitstreams.last().size());
        info.x_offset = At[i].x();
        info.y_offset = At[i].y();
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    // Background colour 0xFFFFFFFF and a loop count of 0, which WebP defines as looping forever.
    WebPMuxAnimParams params{0xFFFFFFFFu, 0};
    WebPMuxSetAnimationParams(mux, &params);
    // The canvas is set explicitly rather than taken from the frames. The mux checks frames
    // against it during assembly, so a frame that reaches past it makes the result empty.
    WebPMuxSetCanvasSize(mux, Canvas.width(), Canvas.height());
    WebPData out;
    WebPDataInit(&out);
    const bool ok = WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    QByteArray data = ok ? QByteArray(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size)) : QByteArray();
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return data;
}

namespace {

// W x H of one colour, with its first NoiseRows rows of random colours.
QImage FlatWithNoise(int W, int H, QRgb Colour, int NoiseRows)
{
    // The generator is reseeded with 7 on every call, so calls with equal arguments give identical
    // noise.
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Colour);
    std::mt19937 rng(7);
    for (int y = 0; y < NoiseRows; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256));
    }
    return img;
}

// The canvas of an extended WebP's VP8X chunk set to Canvas (frames may
// then reach past it, which no encoder writes).
QByteArray WithCanvas(QByteArray Data, const QSize& Canvas)
{
    // The VP8X chunk must come first. Its payload starts at 20 with four flag bytes, and width-1
    // and height-1 follow as 24-bit little-endian values at 24 and 27. For example, 2400 is stored
    // as 2399 = 0x00095F, in the bytes 5F 09 00.
    for (int i = 0; i < 3; ++i) {
        Data[24 + i] = char(((Canvas.width() - 1) >> (8 * i)) & 0xFF);
        Data[27 + i] = char(((Canvas.height() - 1) >> (8 * i)) & 0xFF);
    }
    return Data;
}

QImage Filled(int W, int H, QRgb Colour)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Colour);
    return img;
}

// RIFF chunk Tag holding Payload (padded to an even size).
QByteArray RiffChunk(const char* Tag, const QByteArray& Payload)
{
    // The little-endian size counts the payload without its header or padding. A 5-byte payload
    // gives size 5 and a 14-byte chunk.
    QByteArray c(Tag, 4);
    const uint32_t n = uint32_t(Payload.size());
    for (int i = 0; i < 4; ++i) c.append(char(n >> (8 * i)));
    c.append(Payload);
    if (n & 1) c.append('\0');
    return c;
}

// An animated WebP with Empty frames of the whole canvas after its own
// ones: frame headers (position, size, duration) holding no picture, and
// Xmp bytes of metadata.
QByteArray WithEmptyFrames(const QByteArray& Data, const QSize& Canvas, int Empty, int Xmp)
{
    // The ANMF payload is 16 bytes: x and y offsets of 0, width-1 at 6, height-1 at 9, a 24-bit
    // duration of 100 at 12, and zero flags at 15. No bitstream follows it.
    QByteArray header(16, '\0');
    for (int i = 0; i < 3; ++i) {
        header[6 + i] = char(((Canvas.width() - 1) >> (8 * i)) & 0xFF);
        header[9 + i] = char(((Canvas.height() - 1) >> (8 * i)) & 0xFF);
    }
    header[12] = 100;
    QByteArray out = Data;
    for (int i = 0; i < Empty; ++i) out += RiffChunk("ANMF", header);
    // An XMP chunk is added even when Xmp is 0.
    out += RiffChunk("XMP ", QByteArray(Xmp, ' '));
    out[20] = char(out[20] | 0x04);  // the VP8X flag of XMP
    // The RIFF size at offset 4 counts everything after the first 8 bytes, so it is rewritten
    // after the appended chunks.
    const uint32_t riff = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = char(riff >> (8 * i));
    return out;
}

// Every frame gets Disposal 1, and its other fields keep their defaults.
AnimFiles::GifRawFrame GifFrame(const QRect& R, const QByteArray& Indexes)
{
    AnimFiles::GifRawFrame f;
    f.Rect = R;
    f.Indexes = Indexes;
    f.Disposal = 1;
    return f;
}

}  // namespace

// Each case gives a name, the file bytes, a flag that is true exactly for the GIF cases, the
// expected canvas, the frame count, and whether the case is expected to play. Only the 9000x600
// case passes a seventh value.
QList<AnimCanvasCase> AnimCanvasCases()
{
    // Red equals the index, so all 256 entries differ.
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, 255 - i, (i * 7) & 0xFF));
    const auto gif = [&](const QSize& Screen, const QList<AnimFiles::GifRawFrame>& Frames) {
        return AnimFiles::GifRaw(AnimFiles::GifRawFile{Screen, palette, 0, 0, Frames});
    };
    // Index 3 everywhere, with random indices in the first 120 rows (180,000 bytes). The 1200x1200
    // case takes the first 1,440,000 bytes, so its random part covers 150 of its 1200-wide rows.
    QByteArray noise(1500 * 1500, char(3));
    std::mt19937 rng(11);
    for (int i = 0; i < 1500 * 120; ++i)
        noise[i] = char(rng() % 256);
    // These small solid frames are reused by several WebP cases.
    const QImage red = Filled(16, 16, qRgb(255, 0, 0)), blue = Filled(16, 16, qRgb(0, 0, 255));
    const QImage tile = Filled(900, 900, qRgb(20, 200, 20));
    return {
        // One tiny image in each far corner: the canvas is their reach.
        {QStringLiteral("gif 16000x16000 screen, 8x8 images at opposite corners"),
         gif(QSize(16000, 16000), {GifFrame(QRect(0, 0, 8, 8), QByteArray(64, char(1))),
                                   GifFrame(QRect(15992, 15992, 8, 8), QByteArray(64, char(2)))}),
         true, QSize(16000, 16000), 2, false},
        // The same within Qt's own allocation limit (128 MB), which the
        // still paths' GIF reader keeps.
        {QStringLiteral("gif 5500x5500 screen, 8x8 images at opposite corners"),
         gif(QSize(5500, 5500), {GifFrame(QRect(0, 0, 8, 8), QByteArray(64, char(1))),
                                 GifFrame(QRect(5492, 5492, 8, 8), QByteArray(64, char(2)))}),
         true, QSize(5500, 5500), 2, false},
        {QStringLiteral("webp 12000x12000 canvas, 16x16 frames at opposite corners"),
         WebPFramesAt(QSize(12000, 12000), {red, blue}, {QPoint(0, 0), QPoint(11984, 11984)}), false,
         QSize(12000, 12000), 2, false},
        {QStringLiteral("webp 16384x16384 canvas, one 16x16 frame"),
         WebPFramesAt(QSize(16384, 16384), {red}, {QPoint(0, 0)}), false, QSize(16384, 16384), 1, false},
        // Covered whole by images of one colour: a few KB for millions of
        // pixels, within what LZW allows.
        {QStringLiteral("gif 2000x1500 screen covered by one flat image"),
         gif(QSize(2000, 1500), {GifFrame(QRect(0, 0, 2000, 1500), QByteArray(2000 * 1500, char(5)))}), true,
         QSize(2000, 1500), 1, true},
        {QStringLiteral("gif 2000x1500 screen covered by a flat image, a small one after"),
         gif(QSize(2000, 1500), {GifFrame(QRect(0, 0, 2000, 1500), QByteArray(2000 * 1500, char(5))),
                                 GifFrame(QRect(100, 100, 8, 8), QByteArray(64, char(6)))}),
         true, QSize(2000, 1500), 2, true},
        {QStringLiteral("webp 1800x1800 canvas tiled by flat frames"),
         WebPFramesAt(QSize(1800, 1800), {tile, tile, tile, tile},
                      {QPoint(0, 0), QPoint(900, 0), QPoint(0, 900), QPoint(900, 900)}),
         false, QSize(1800, 1800), 4, true},
        // Images claiming the whole screen with 64 pixels of data: far
        // fewer bytes than LZW needs for them.
        {QStringLiteral("gif 3000x3000 screen, images claiming it with 64 pixels of data"),
         gif(QSize(3000, 3000), {GifFrame(QRect(0, 0, 3000, 3000), QByteArray(64, char(1))),
                                 GifFrame(QRect(0, 0, 3000, 3000), QByteArray(64, char(2)))}),
         true, QSize(3000, 3000), 2, false},
        // img2webp -lossy -q 100 -m 0 of two flat 4000x3000 frames: 262 KB.
        {QStringLiteral("webp 4000x3000, two flat frames"),
         WebPAnimatedWith({Filled(4000, 3000, qRgb(0, 0, 0)), Filled(4000, 3000, qRgb(255, 255, 255))}, 100,
                          {.Quality = 100, .Method = 0}),
         false, QSize(4000, 3000), 2, true},
        // Full first frames with detail, small frames after.
        {QStringLiteral("gif 1500x1500, a detailed first image and small ones after"),
         gif(QSize(1500, 1500), {GifFrame(QRect(0, 0, 1500, 1500), noise), GifFrame(QRect(100, 100, 8, 8), QByteArray(64, char(9))),
                                 GifFrame(QRect(1400, 1400, 8, 8), QByteArray(64, char(10)))}),
         true, QSize(1500, 1500), 3, true},
        {QStringLiteral("webp 1500x1500, a detailed first frame and small ones after"),
         WebPFramesAt(QSize(1500, 1500), {FlatWithNoise(1500, 1500, qRgb(30, 30, 90), 60), red, blue},
                      {QPoint(0, 0), QPoint(100, 100), QPoint(1400, 1400)}),
         false, QSize(1500, 1500), 3, true},
        // On a 2400x1200 canvas (a quarter is 720,000 pixels), each refused
        // by the area its frames cover: a detailed frame covering a ninth;
        {QStringLiteral("webp 2400x1200 canvas, one detailed 600x600 frame"),
         WebPFramesAt(QSize(2400, 1200), {FlatWithNoise(600, 600, qRgb(90, 20, 20), 120)}, {QPoint(0, 0)}), false,
         QSize(2400, 1200), 1, false},
        // nine frames on one spot (810,000 pixels summed, 90,000 covered);
        {QStringLiteral("webp 2400x1200 canvas, nine 300x300 frames stacked"),
         WebPFramesAt(QSize(2400, 1200), QList<QImage>(9, FlatWithNoise(300, 300, qRgb(20, 90, 20), 60)),
                      QList<QPoint>(9, QPoint(600, 300))),
         false, QSize(2400, 1200), 9, false},
        // a detailed 1200x1200 frame all but two columns past the canvas.
        {QStringLiteral("webp 2400x1200 canvas, a 1200x1200 frame past its right side"),
         WithCanvas(WebPFramesAt(QSize(3600, 1200), {FlatWithNoise(1200, 1200, qRgb(90, 90, 20), 40)},
                                 {QPoint(2398, 0)}),
                    QSize(2400, 1200)),
         false, QSize(2400, 1200), 1, false},
        // A WebP's bytes bound nothing: a first frame covering all and a
        // small one, in 60 KB (a byte for 48 pixels), plays (one frame
        // alone would be written as a still picture).
        {QStringLiteral("webp 2400x1200 canvas covered by its first frame, 60 KB"),
         WebPFramesAt(QSize(2400, 1200), {FlatWithNoise(2400, 1200, qRgb(20, 20, 90), 8), red},
                      {QPoint(0, 0), QPoint(100, 100)}),
         false, QSize(2400, 1200), 2, true},
        {QStringLiteral("gif 2400x1200 screen, a 1200x1200 image past its right side"),
         gif(QSize(2400, 1200), {GifFrame(QRect(2398, 0, 1200, 1200), noise.left(1200 * 1200))}), true,
         QSize(2400, 1200), 1, false},
        // Frames that hold no picture count for nothing: one 17x9 frame,
        // four empty frames of the canvas's size and 1.4 MB of XMP.
        {QStringLiteral("webp 3840x2160 canvas met only by frames holding no picture"),
         WithEmptyFrames(WebPFramesAt(QSize(3840, 2160), {Filled(17, 9, qRgb(200, 10, 10))}, {QPoint(0, 0)}),
                         QSize(3840, 2160), 4, 1400 * 1024),
         false, QSize(3840, 2160), 1, false},
        // One image is a still, not held to 8K UHD: a screen wider than
        // that covered by one flat image is shown, and refused as an
        // animation.
        {QStringLiteral("gif 9000x600 screen covered by one flat image"),
         gif(QSize(9000, 600), {GifFrame(QRect(0, 0, 9000, 600), QByteArray(9000 * 600, char(7)))}), true,
         QSize(9000, 600), 1, false, true},
        // Of up to 2 Mpixels: plays whatever it holds.
        {QStringLiteral("gif 1920x1080 screen, 8x8 images"),
         gif(QSize(1920, 1080), {GifFrame(QRect(0, 0, 8, 8), QByteArray(64, char(1))),
                                 GifFrame(QRect(1912, 1072, 8, 8), QByteArray(64, char(2)))}),
         true, QSize(1920, 1080), 2, true},
        {QStringLiteral("webp 1920x1080 canvas, 16x16 frames at opposite corners"),
         WebPFramesAt(QSize(1920, 1080), {red, blue}, {QPoint(0, 0), QPoint(1904, 1064)}), false,
         QSize(1920, 1080), 2, true},
    };
}

// Walks RIFF chunks from offset 12, past "RIFF", the size field and "WEBP". Each step moves 8 +
// size bytes, plus one when size is odd. Returns the offset just past the N-th ANMF chunk,
// counting from 1, or -1 when there are fewer or N is not positive. For example, after an 18-byte
// VP8X and a 6-byte ANIM, the first ANMF starts at 52, and one of size 1000 ends at 1060.
qsizetype EndOfWebPFrame(const QByteArray& Data, int N)
{
    qsizetype pos = 12;
    int seen = 0;
    while (pos + 8 <= Data.size()) {
        const QByteArray tag = Data.mid(pos, 4);
        const uint32_t size = uint8_t(Data[pos + 4]) | uint8_t(Data[pos + 5]) << 8 | uint8_t(Data[pos + 6]) << 16 |
                              uint32_t(uint8_t(Data[pos + 7])) << 24;
        pos += 8 + size + (size & 1);
        if (tag == "ANMF" && ++seen == N)
            return pos;
    }
    return -1;
}

namespace {
// An in-memory OpenJPEG output stream. pos is the cursor, and data is grown to cover any position
// the cursor reaches.
struct Sink {
    QByteArray data;
    qsizetype pos = 0;
};
OPJ_SIZE_T WriteFn(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    // Writes past the end grow the buffer, while writes after a seek back overwrite bytes in
    // place. The whole count is always reported as written.
    if (s->pos + qsizetype(n) > s->data.size()) s->data.resize(s->pos + qsizetype(n));
    std::memcpy(s->data.data() + s->pos, buf, n);
    s->pos += qsizetype(n);
    return n;
}
// Moves the cursor forward and reports the full skip as done.
OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    s->pos += qsizetype(n);
    if (s->pos > s->data.size()) s->data.resize(s->pos);
    return n;
}
// Sets the cursor to an absolute position, and always succeeds.
OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    s->pos = qsizetype(n);
    if (s->pos > s->data.size()) s->data.resize(s->pos);
    return OPJ_TRUE;
}
}  // namespace

namespace {

uint32_t GetBE32(const QByteArray& B, qsizetype At)
{
    return uint32_t(uint8_t(B[At])) << 24 | uint32_t(uint8_t(B[At + 1])) << 16 | uint32_t(uint8_t(B[At + 2])) << 8
           | uint8_t(B[At + 3]);
}
void SetBE32(QByteArray& B, qsizetype At, uint32_t V)
{
    for (int i = 0; i < 4; ++i) B[At + i] = char(V >> (24 - 8 * i));
}
// Adds V to a little-endian field in place, wrapping modulo 2^32.
void AddLE32(QByteArray& B, qsizetype At, uint32_t V)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(B[At + i])) << (8 * i);
    v += V;
    for (int i = 0; i < 4; ++i) B[At + i] = char(v >> (8 * i));
}

}  // namespace

// Saves through a QBuffer and ignores the result, so an unsupported format gives an empty array.
QByteArray QtEncoded(const QImage& Img, const char* Format)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    Img.save(&buf, Format);
    return b;
}

// Finds the last SOT marker, whose segment length is 10, and zeroes its 4-byte Psot field. In JPEG
// 2000 a zero Psot means the tile-part runs to the end of the code stream. If there is no SOT the
// result is empty.
QByteArray LastTilePartToTheEnd(QByteArray J2k)
{
    const qsizetype sot = J2k.lastIndexOf(QByteArray("\xFF\x90\x00\x0A", 4));
    if (sot < 0) return {};
    for (int i = 6; i < 10; ++i) J2k[sot + i] = '\0';
    return J2k;
}

// Grows a PNG, BMP or JPEG 2000 file by padding that decoders skip. Everything that is neither PNG
// nor BMP is treated as JPEG 2000.
QByteArray Enlarged(const QByteArray& Picture, qsizetype Bytes)
{
    QByteArray p = Picture;
    if (p.startsWith("\x89PNG")) {
        // The image data in one chunk, empty stored blocks (5 bytes each,
        // byte-aligned) after the zlib header.
        QByteArray data;
        qsizetype first = -1, end = -1;
        // All IDAT data is gathered into one stream. Any chunk lying between the first and last
        // IDAT is dropped by the splice below.
        for (qsizetype at = 8; at + 12 <= p.size();) {
            const qsizetype n = GetBE32(p, at);
            if (p.mid(at + 4, 4) == "IDAT") {
                if (first < 0) first = at;
                data += p.mid(at + 8, n);
                end = at + 12 + n;
            }
            at += 12 + n;
        }
        QByteArray empty;
        // Each padding block is a non-final stored deflate block with LEN 0 and NLEN 0xFFFF. It
        // yields no output, so the Adler-32 checksum still matches. Bytes=1000 adds 200 blocks, or
        // 1000 bytes.
        for (qsizetype i = 0; i < Bytes / 5; ++i) empty.append("\0\0\0\xFF\xFF", 5);
        data.insert(2, empty);
        QByteArray chunk(4, '\0');
        SetBE32(chunk, 0, uint32_t(data.size()));
        chunk += "IDAT" + data;
        // The PNG CRC covers the chunk type and data but not the length.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4)));
        chunk += QByteArray(4, '\0');
        SetBE32(chunk, chunk.size() - 4, crc);
        return p.left(first) + chunk + p.mid(end);
    }
    if (p.startsWith("BM")) {
        uint32_t offset = 0;
        for (int i = 0; i < 4; ++i) offset |= uint32_t(uint8_t(p[10 + i])) << (8 * i);
        // Zero bytes go between the palette and the pixels. The file size at 2 and the pixel
        // offset at 10 grow by exactly Bytes.
        p.insert(offset, QByteArray(Bytes, '\0'));
        AddLE32(p, 2, uint32_t(Bytes));
        AddLE32(p, 10, uint32_t(Bytes));
        return p;
    }
    // Comments of 65,536 bytes before the first tile-part, the code stream
    // box grown with them.
    QByteArray comments;
    for (qsizetype i = 0; i < Bytes / 65536; ++i)
        comments += QByteArray("\xFF\x64\xFF\xFE\0\x01", 6) + QByteArray(65536 - 6, 'c');
    const qsizetype jp2c = p.indexOf("jp2c");
    // A box length of 0 runs to the file's end and 1 means an extended length, so only an explicit
    // length is grown. A raw code stream has no jp2c box and is left as it is.
    if (jp2c >= 4 && GetBE32(p, jp2c - 4) > 1) SetBE32(p, jp2c - 4, GetBE32(p, jp2c - 4) + uint32_t(comments.size()));
    return p.insert(p.indexOf(QByteArray("\xFF\x90\0\x0A", 4)), comments);
}

// Encodes losslessly with OpenJPEG: one quality layer, the reversible wavelet, and the
// multi-component transform over the colour components. resolutions sets the number of resolution
// levels, and tileSide > 0 cuts square tiles. The result is a JP2 file or a bare code stream, and
// it is empty if any stage fails.
QByteArray Jpeg2000(const QImage& img, bool jp2Box, int resolutions, int tileSide)
{
    const int w = img.width(), h = img.height();
    // A picture with alpha gets a fourth component, its straight alpha.
    const bool alpha = img.hasAlphaChannel();
    const QImage src = img.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int nc = alpha ? 4 : 3;
    opj_image_cmptparm_t parms[4];
    std::memset(parms, 0, sizeof(parms));
    // All four parameter slots are filled, but opj_image_create reads only the first nc.
    for (auto& p : parms) { p.dx = p.dy = 1; p.w = OPJ_UINT32(w); p.h = OPJ_UINT32(h); p.prec = 8; p.sgnd = 0; }
    opj_image_t* image = opj_image_create(OPJ_UINT32(nc), parms, OPJ_CLRSPC_SRGB);
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(w);
    image->y1 = OPJ_UINT32(h);
    if (alpha) image->comps[3].alpha = 1;
    // Component samples are stored row-major, with pixel (x, y) at index y*w+x.
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            image->comps[0].data[y * w + x] = qRed(row[x]);
            image->comps[1].data[y * w + x] = qGreen(row[x]);
            image->comps[2].data[y * w + x] = qBlue(row[x]);
            if (alpha) image->comps[3].data[y * w + x] = qAlpha(row[x]);
        }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0;  // lossless
    params.cp_disto_alloc = 1;
    params.irreversible = 0;
    params.tcp_mct = 1;
    params.numresolution = resolutions;
    if (tileSide > 0) {
        params.tile_size_on = OPJ_TRUE;
        params.cp_tdx = params.cp_tdy = tileSide;
    }
    opj_codec_t* codec = opj_create_compress(jp2Box ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &params, image);
    Sink out;
    // A 64 KiB buffered output stream. Its user data has no free function because out lives on
    // this stack frame.
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(s, &out, nullptr);
    opj_stream_set_write_function(s, WriteFn);
    opj_stream_set_skip_function(s, SkipFn);
    opj_stream_set_seek_function(s, SeekFn);
    // Start, encode and end must run in that order, and the first failure skips the rest.
    const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? out.data : QByteArray();
}

// A little-endian TIFF header and one IFD of three 12-byte entries, each with a count of 1 and its
// value held inline, followed by a zero next-IFD offset: 8 + 2 + 36 + 4 = 50 bytes. No strip tags
// or pixel data follow.
QByteArray TiffHeader(int W, int H)
{
    QByteArray t("II\x2A\0\x08\0\0\0", 8);
    const auto le16 = [&t](int V) { t += char(V & 0xFF); t += char((V >> 8) & 0xFF); };
    const auto le32 = [&](int64_t V) { le16(int(V & 0xFFFF)); le16(int((V >> 16) & 0xFFFF)); };
    const auto entry = [&](int Tag, int Type, int64_t Value) {
        le16(Tag);
        le16(Type);
        le32(1);
        le32(Value);
    };
    le16(3);
    entry(256, 4, W);  // ImageWidth, LONG
    entry(257, 4, H);  // ImageLength, LONG
    entry(258, 3, 8);  // BitsPerSample, SHORT
    le32(0);           // no next directory
    return t;
}

// Both pictures are converted to RGB32. A size mismatch sets Max to 2^30 and leaves Mean at its
// default. Otherwise Max is the largest difference in any colour byte, and Mean averages over
// width*height*3 samples, with each pixel's fourth byte skipped. Two 2x1 pictures differing by 6
// in one channel give Max 6 and Mean 1. Zero-sized pictures give a Mean of 0/0, which is NaN.
Diff Compare(const QImage& a0, const QImage& b0)
{
    const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
    Diff d;
    if (a.size() != b.size()) { d.Max = 1 << 30; return d; }
    uint64_t sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* pa = a.constScanLine(y);
        const uint8_t* pb = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x) {
            if (x % 4 == 3) continue;
            const int v = std::abs(int(pa[x]) - int(pb[x]));
            sum += uint64_t(v);
            d.Max = std::max(d.Max, v);
        }
    }
    d.Mean = double(sum) / (double(a.width()) * a.height() * 3);
    return d;
}

}  // namespace PictureFiles
