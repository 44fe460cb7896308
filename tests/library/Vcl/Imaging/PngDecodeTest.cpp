// The PNG reader against libpng's simplified reader (what it used to be):
// files written through libpng with each row filter, colour type, bit depth,
// interlacing, gamma and transparency chunk, odd widths and split data
// chunks must give the same pixels, and damaged ones the same refusal.
#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Vcl/Imaging/Png.h"
#include "Vcl/Imaging/PngDirect.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <stdexcept>
#include <vector>
#include <zlib.h>


namespace {

struct RPngSpec {
    int Width, Height;
    int ColorType;     // PNG_COLOR_TYPE_*
    int Depth;         // bits a sample
    int Filters;       // PNG_FILTER_* set the writer chooses from
    bool Interlaced;
    int GammaFixed;    // gAMA value, 0 for none
    bool Trns;         // a transparent colour (RGB) or palette alpha
    int IdatBytes;     // largest data chunk the writer makes
    bool Smooth = false;  // no noise: the data compresses well (the same picture at 8 and 16 bits)
};

void WriteData(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(n));
}

void Fail(png_structp, png_const_charp msg) { throw std::runtime_error(msg); }

// Samples with structure and noise, so every filter has something to do.
uint16_t Sample(int x, int y, int c, int seed)
{
    uint32_t h = uint32_t(x * 73856093) ^ uint32_t(y * 19349663) ^ uint32_t(c * 83492791 + seed);
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    return uint16_t(((x * 37 + y * 11 + c * 90) & 0xFFFF) ^ (h & 0x0F0F));
}

QByteArray WritePng(const RPngSpec& s)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, nullptr);
    png_infop info = png_create_info_struct(png);
    try {
        png_set_write_fn(png, &out, WriteData, nullptr);
        png_set_IHDR(png, info, png_uint_32(s.Width), png_uint_32(s.Height), s.Depth, s.ColorType,
                     s.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (s.ColorType == PNG_COLOR_TYPE_PALETTE) {
            std::vector<png_color> pal(256);
            for (int i = 0; i < 256; ++i) pal[size_t(i)] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
            png_set_PLTE(png, info, pal.data(), 1 << std::min(s.Depth, 8));
            if (s.Trns) {
                std::vector<png_byte> alpha(16);
                for (int i = 0; i < 16; ++i) alpha[size_t(i)] = png_byte(i * 16);
                png_set_tRNS(png, info, alpha.data(), 16, nullptr);
            }
        } else if (s.Trns) {
            png_color_16 t{};
            t.red = t.green = t.blue = t.gray = Sample(1, 1, 0, 3) & ((1 << s.Depth) - 1);
            png_set_tRNS(png, info, nullptr, 0, &t);
        }
        if (s.GammaFixed) png_set_gAMA_fixed(png, info, s.GammaFixed);
        png_set_filter(png, 0, s.Filters);
        png_set_compression_buffer_size(png, size_t(s.IdatBytes));
        png_write_info(png, info);
        if (s.Depth == 16) png_set_swap(png);  // rows below are little-endian 16-bit
        const int channels = png_get_channels(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        std::vector<png_byte> rows(rowBytes * size_t(s.Height));
        for (int y = 0; y < s.Height; ++y) {
            png_bytep r = rows.data() + rowBytes * size_t(y);
            for (int x = 0; x < s.Width * channels; ++x) {
                const uint16_t v = s.Smooth ? uint16_t((x / channels + y + (x % channels) * 40) & 0xFF)
                                            : Sample(x / channels, y, x % channels, s.Width);
                if (s.Depth == 16) {
                    const uint16_t w = s.Smooth ? uint16_t(v * 257) : v;
                    r[2 * x] = png_byte(w & 0xFF);
                    r[2 * x + 1] = png_byte(w >> 8);
                } else if (s.Depth == 8) {
                    r[x] = png_byte(v);
                }
            }
            if (s.Depth < 8)
                for (size_t i = 0; i < rowBytes; ++i) r[i] = png_byte(Sample(int(i), y, 0, 1));
        }
        std::vector<png_bytep> ptrs(size_t(s.Height));
        for (int y = 0; y < s.Height; ++y) ptrs[size_t(y)] = rows.data() + rowBytes * size_t(y);
        png_write_image(png, ptrs.data());
        png_write_end(png, info);
    } catch (const std::exception&) {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// libpng's simplified reader straight into B, G, R, A rows (null on a fault).
QImage Reference(const QByteArray& data)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size()))) return QImage();
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    QImage img(int(image.width), int(image.height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, img.bits(), png_int_32(img.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return QImage();
    }
    return img;
}

QImage Decode(const QByteArray& data)
{
    TPngImage png;
    try {
        png.LoadFromData(data);
    } catch (const std::exception&) {
        return QImage();
    }
    return png.Image();
}

bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) return false;
    return true;
}

constexpr int kAll = PNG_ALL_FILTERS;

TEST(PngDecode, EveryKindGivesLibpngsPixels)
{
    const RPngSpec cases[] = {
        // The kinds photographs and screenshots are, one row filter at a time.
        {61, 23, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_NONE, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_SUB, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_UP, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_AVG, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_SUB, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_AVG, false, 0, false, 8192},
        {61, 23, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_PAETH, false, 0, false, 8192},
        {300, 200, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192},
        {300, 200, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 0, false, 8192},
        // Odd sizes: one pixel, one column, one row.
        {1, 1, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192},
        {1, 40, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, false, 0, false, 8192},
        {1, 40, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_PAETH, false, 0, false, 8192},
        {257, 1, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_AVG, false, 0, false, 8192},
        // Data in many small chunks, or in one.
        {123, 77, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 64},
        {123, 77, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 0, false, 1 << 20},
        {400, 300, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 4096, true},
        // sRGB's gamma stored, and another gamma (which libpng corrects).
        {64, 32, PNG_COLOR_TYPE_RGB, 8, kAll, false, 45455, false, 8192},
        {64, 32, PNG_COLOR_TYPE_RGB, 8, kAll, false, 100000, false, 8192},
        {64, 32, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 22000, false, 8192},
        // A transparent colour, interlacing, 16 bits, grey, palettes.
        {64, 32, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, true, 8192},
        {67, 29, PNG_COLOR_TYPE_RGB, 8, kAll, true, 0, false, 8192},
        {67, 29, PNG_COLOR_TYPE_RGBA, 8, kAll, true, 0, false, 8192},
        // (16-bit pictures: against Qt's reader, below.)
        {45, 30, PNG_COLOR_TYPE_GRAY, 8, kAll, false, 0, false, 8192},
        {45, 30, PNG_COLOR_TYPE_GRAY_ALPHA, 8, kAll, false, 0, false, 8192},
        {45, 30, PNG_COLOR_TYPE_PALETTE, 8, kAll, false, 0, false, 8192},
        {45, 30, PNG_COLOR_TYPE_PALETTE, 4, kAll, false, 0, true, 8192},
        {45, 30, PNG_COLOR_TYPE_GRAY, 1, kAll, false, 0, false, 8192},
    };
    for (const RPngSpec& c : cases) {
        const std::string name = std::to_string(c.Width) + "x" + std::to_string(c.Height) + " type " +
                                 std::to_string(c.ColorType) + " depth " + std::to_string(c.Depth) + " filters " +
                                 std::to_string(c.Filters) + (c.Interlaced ? " interlaced" : "") + " gamma " +
                                 std::to_string(c.GammaFixed) + (c.Trns ? " tRNS" : "") + " idat " +
                                 std::to_string(c.IdatBytes) + (c.Smooth ? " smooth" : "");
        const QByteArray data = WritePng(c);
        ASSERT_FALSE(data.isEmpty()) << name;
        const QImage want = Reference(data);
        ASSERT_FALSE(want.isNull()) << name;
        EXPECT_TRUE(SamePixels(Decode(data), want)) << name;
        const bool direct = c.Depth == 8 && (c.ColorType == PNG_COLOR_TYPE_RGB || c.ColorType == PNG_COLOR_TYPE_RGBA)
                            && !c.Interlaced && !c.Trns && (c.GammaFixed == 0 || c.GammaFixed == 45455);
        EXPECT_EQ(PngDecodesDirect(data), direct) << name;
    }
}

// Sets the CRC of the chunk starting at At (its length field) from its bytes.
void FixCrc(QByteArray& d, int At)
{
    const auto* p = reinterpret_cast<const uint8_t*>(d.constData());
    const uint32_t len = (uint32_t(p[At]) << 24) | (uint32_t(p[At + 1]) << 16) | (uint32_t(p[At + 2]) << 8) | p[At + 3];
    const uint32_t crc = uint32_t(crc32(0, p + At + 4, len + 4));
    for (int i = 0; i < 4; ++i) d[At + 8 + int(len) + i] = char(crc >> (24 - 8 * i));
}

int FirstIdat(const QByteArray& d) { return d.indexOf("IDAT") - 4; }

// Inflates the single IDAT chunk at Idat (RawLen bytes of rows), sets the
// filter byte at Offset to Filter and deflates it back into one chunk.
bool SetFilterByte(QByteArray& d, int Idat, size_t RawLen, size_t Offset, Bytef Filter)
{
    const uint32_t len = uint32_t(QByteArray::fromRawData(d.constData() + Idat, 4).toHex().toUInt(nullptr, 16));
    uLongf rawLen = uLongf(RawLen);
    std::vector<Bytef> raw(rawLen);
    if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(d.constData() + Idat + 8), len) != Z_OK)
        return false;
    raw[Offset] = Filter;
    uLongf zLen = compressBound(rawLen);
    std::vector<Bytef> z(zLen);
    if (compress(z.data(), &zLen, raw.data(), rawLen) != Z_OK)
        return false;
    QByteArray chunk(4, 0);
    for (int i = 0; i < 4; ++i) chunk[i] = char(uint32_t(zLen) >> (24 - 8 * i));
    chunk += "IDAT" + QByteArray(reinterpret_cast<const char*>(z.data()), qsizetype(zLen)) + QByteArray(4, 0);
    d = d.left(Idat) + chunk + d.mid(Idat + 12 + int(len));
    FixCrc(d, Idat);
    return true;
}

// Pictures of 4 MB of filtered rows and more are inflated on one thread while
// another unfilters: the same pixels as libpng's, for each filter, with the
// data in many chunks or one, and the same refusal when a late part is bad.
TEST(PngDecode, LargePicturesUnfilteredWhileInflatedGiveLibpngsPixels)
{
    struct Case {
        std::string name;
        QByteArray data;
    };
    std::vector<Case> cases;
    const struct {
        const char* name;
        int w, h, type, filters, idat;
        bool smooth;
    } kinds[] = {
        {"RGB Paeth, 8 KB chunks", 1400, 1000, PNG_COLOR_TYPE_RGB, PNG_FILTER_PAETH, 8192, false},
        {"RGB every filter, one chunk", 1400, 1000, PNG_COLOR_TYPE_RGB, kAll, 1 << 24, false},
        {"RGB sub, smooth (the stream far shorter than the rows)", 1500, 1100, PNG_COLOR_TYPE_RGB, PNG_FILTER_SUB, 8192, true},
        {"RGBA average, 8 KB chunks", 1200, 900, PNG_COLOR_TYPE_RGBA, PNG_FILTER_AVG, 8192, false},
        {"RGBA every filter, one chunk, smooth", 1200, 900, PNG_COLOR_TYPE_RGBA, kAll, 1 << 24, true},
        // Rows wider than the deflate window.
        {"RGB 12000 wide", 12000, 130, PNG_COLOR_TYPE_RGB, kAll, 65536, false},
    };
    for (const auto& k : kinds) {
        const QByteArray d = WritePng({k.w, k.h, k.type, 8, k.filters, false, 0, false, k.idat, k.smooth});
        ASSERT_FALSE(d.isEmpty()) << k.name;
        cases.push_back({k.name, d});
    }
    {
        // A late row's filter byte made 9, the stream deflated again in one chunk.
        const int w = 1400, h = 1000;
        QByteArray d = WritePng({w, h, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 1 << 24});
        ASSERT_TRUE(SetFilterByte(d, FirstIdat(d), size_t(h) * (w * 3 + 1), size_t(h - 3) * (w * 3 + 1), 9));
        cases.push_back({"unknown filter three rows from the end", d});
    }
    const QByteArray big = cases.front().data;
    cases.push_back({"cut at three quarters", big.left(big.size() * 3 / 4)});
    {
        QByteArray d = cases[1].data;
        const int idat = FirstIdat(d);
        const int end = d.indexOf("IEND") - 4 - 4;
        d[end - 1] = char(d[end - 1] ^ 0x01);
        FixCrc(d, idat);
        cases.push_back({"zlib checksum wrong", d});
    }
    {
        QByteArray d = big;
        d.remove(FirstIdat(d) + 200 * (12 + 8192), 12 + 8192);  // a chunk of the middle gone
        cases.push_back({"a chunk missing", d});
    }
    for (const Case& c : cases) {
        EXPECT_TRUE(PngDecodesDirect(c.data) || c.name.find("missing") != std::string::npos
                    || c.name.find("cut") != std::string::npos) << c.name;
        const QImage want = Reference(c.data);
        const QImage got = Decode(c.data);
        EXPECT_EQ(got.isNull(), want.isNull()) << c.name;
        if (!want.isNull()) {
            EXPECT_TRUE(SamePixels(got, want)) << c.name;
        }
    }
}

// Damage inside the data: the reader refuses exactly what libpng refuses
// and otherwise gives libpng's pixels.
TEST(PngDecode, DamagedDataGivesLibpngsVerdict)
{
    const QByteArray good = WritePng({90, 60, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 1 << 20});
    const QByteArray split = WritePng({90, 60, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 0, false, 500});
    ASSERT_FALSE(good.isEmpty());
    const int idat = FirstIdat(good);
    struct Case {
        const char* name;
        QByteArray data;
    };
    std::vector<Case> cases;
    {
        QByteArray d = good;
        d[idat + 8 + 40] = char(d[idat + 8 + 40] ^ 0x55);
        cases.push_back({"data byte changed, CRC stale", d});
        FixCrc(d, idat);
        cases.push_back({"data byte changed, CRC fixed", d});
    }
    {
        // Filter byte of the first row made 7 (inflate, change, deflate).
        QByteArray d = good;
        ASSERT_TRUE(SetFilterByte(d, idat, 60 * (90 * 3 + 1), 0, 7));
        cases.push_back({"unknown row filter", d});
    }
    {
        // The stream's checksum broken (last 4 bytes of the data chunk).
        QByteArray d = good;
        const int end = d.indexOf("IEND") - 4 - 4;  // CRC of the data chunk
        d[end - 1] = char(d[end - 1] ^ 0x01);
        FixCrc(d, idat);
        cases.push_back({"zlib checksum wrong", d});
    }
    {
        // Bytes after the end of the stream, inside the data chunk.
        QByteArray d = good;
        const uint32_t len = uint32_t(QByteArray::fromRawData(d.constData() + idat, 4).toHex().toUInt(nullptr, 16));
        d.insert(idat + 8 + int(len), QByteArray("\x01\x02\x03\x04\x05", 5));
        for (int i = 0; i < 4; ++i) d[idat + i] = char((len + 5) >> (24 - 8 * i));
        FixCrc(d, idat);
        cases.push_back({"bytes after the stream", d});
    }
    cases.push_back({"cut inside the data", good.left(idat + 200)});
    cases.push_back({"cut before IEND", good.left(good.indexOf("IEND") - 4)});
    cases.push_back({"split data, cut in the middle", split.left(split.size() / 2)});
    {
        QByteArray d = split;
        d.remove(FirstIdat(d) + 12 + 500, 12 + 500);  // one chunk of the middle gone
        cases.push_back({"split data, a chunk missing", d});
    }
    for (const Case& c : cases) {
        const QImage want = Reference(c.data);
        const QImage got = Decode(c.data);
        EXPECT_EQ(got.isNull(), want.isNull()) << c.name;
        if (!want.isNull()) {
            EXPECT_TRUE(SamePixels(got, want)) << c.name;
        }
    }
}

// Largest channel difference (alpha included), -1 when the sizes differ.
int MaxDifference(const QImage& A, const QImage& B)
{
    if (A.size() != B.size()) return -1;
    int worst = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    return worst;
}

// libpng's simplified reader gets interlaced 16-bit pictures wrong, and
// brightens 16-bit ones without a gamma chunk: 16-bit pictures, and
// interlaced ones of other depths beside them, give the pixels of Qt's
// reader (which ImageMagick gives too).
TEST(PngDecode, SixteenBitAndInterlacedPicturesGiveQtsPixels)
{
    const RPngSpec cases[] = {
        {37, 23, PNG_COLOR_TYPE_GRAY, 16, kAll, true, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_GRAY, 16, kAll, true, 0, true, 8192},
        {37, 23, PNG_COLOR_TYPE_GRAY_ALPHA, 16, kAll, true, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_RGB, 16, kAll, true, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_RGBA, 16, kAll, true, 0, false, 8192},
        {1, 1, PNG_COLOR_TYPE_RGBA, 16, kAll, true, 0, false, 8192},
        {5, 3, PNG_COLOR_TYPE_RGB, 16, kAll, true, 0, false, 8192},
        {130, 97, PNG_COLOR_TYPE_RGBA, 16, kAll, true, 0, false, 500},
        // Without interlacing (libpng's simplified reader takes 16-bit
        // samples without a gamma chunk as linear light and brightens them).
        {45, 30, PNG_COLOR_TYPE_GRAY, 16, kAll, false, 0, false, 8192},
        {45, 30, PNG_COLOR_TYPE_RGB, 16, kAll, false, 0, false, 8192},
        {45, 30, PNG_COLOR_TYPE_RGB, 16, kAll, false, 45455, false, 8192},
        {37, 23, PNG_COLOR_TYPE_RGB, 16, kAll, false, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_RGBA, 16, kAll, false, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_GRAY_ALPHA, 16, kAll, false, 0, false, 8192},
        // Interlaced at other depths.
        {37, 23, PNG_COLOR_TYPE_RGB, 8, kAll, true, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_GRAY_ALPHA, 8, kAll, true, 0, false, 8192},
        {37, 23, PNG_COLOR_TYPE_PALETTE, 4, kAll, true, 0, true, 8192},
        {37, 23, PNG_COLOR_TYPE_GRAY, 2, kAll, true, 0, false, 8192},
    };
    for (const RPngSpec& c : cases) {
        const std::string name = std::to_string(c.Width) + "x" + std::to_string(c.Height) + " type " +
                                 std::to_string(c.ColorType) + " depth " + std::to_string(c.Depth) +
                                 (c.Interlaced ? " interlaced" : "") + (c.Trns ? " tRNS" : "") + " gamma " +
                                 std::to_string(c.GammaFixed);
        const QByteArray data = WritePng(c);
        ASSERT_FALSE(data.isEmpty()) << name;
        QImage qt = QImage::fromData(data, "PNG");
        ASSERT_FALSE(qt.isNull()) << name;
        qt = qt.convertToFormat(qt.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        const QImage got = Decode(data);
        ASSERT_FALSE(got.isNull()) << name;
        EXPECT_EQ(got.hasAlphaChannel(), qt.hasAlphaChannel()) << name;
        EXPECT_EQ(MaxDifference(got, qt), 0) << name;
    }
}

// A gamma chunk is corrected to the screen's sRGB whatever the samples'
// depth: the same picture stored at 8 and at 16 bits decodes alike (the
// 16-bit one kept its samples as they were, 72 levels darker).
TEST(PngDecode, GammaChunkCorrectsEveryDepthAlike)
{
    for (const int gamma : {0, 45455, 100000, 70000})
        for (const int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA})
            for (const bool interlaced : {false, true}) {
                const std::string name = "type " + std::to_string(type) + " gamma " + std::to_string(gamma) +
                                         (interlaced ? " interlaced" : "");
                const QImage eight = Decode(WritePng({64, 40, type, 8, kAll, interlaced, gamma, false, 8192, true}));
                const QImage sixteen = Decode(WritePng({64, 40, type, 16, kAll, interlaced, gamma, false, 8192, true}));
                ASSERT_FALSE(eight.isNull() || sixteen.isNull()) << name;
                EXPECT_LE(MaxDifference(eight, sixteen), 1) << name;
            }
}

// The two-thread decode with the inflating side held back at every
// hand-over: the unfiltering side catches up and waits right behind it, so a
// row taken before it is inflated, or a final row written over bytes the
// inflater still reads, shows as wrong pixels or a stream that fails its
// checksum (left to libpng).
std::atomic<int> gHandOvers{0};
std::atomic<int> gFinishedOk{-1};
void SlowHandOver(uint64_t, bool Finished, bool Ok)
{
    if (Finished) {
        gFinishedOk = Ok ? 1 : 0;
        return;
    }
    ++gHandOvers;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(PngDecode, UnfilteringWaitsBehindASlowInflater)
{
    const struct {
        const char* name;
        int w, h, type;
    } kinds[] = {
        {"RGBA (rows at the block's start)", 1200, 900, PNG_COLOR_TYPE_RGBA},
        {"RGB (rows at the block's end)", 1500, 1100, PNG_COLOR_TYPE_RGB},
    };
    SetPngHandOverHook(SlowHandOver);
    for (const auto& k : kinds) {
        // Smooth rows: the stream copies from close behind all the time; in
        // small chunks, so that the inflating side hands over as it goes.
        const QByteArray d = WritePng({k.w, k.h, k.type, 8, kAll, false, 0, false, 256, true});
        ASSERT_TRUE(PngDecodesDirect(d)) << k.name;
        gHandOvers = 0;
        gFinishedOk = -1;
        const QImage got = Decode(d);
        EXPECT_GT(gHandOvers.load(), 2) << k.name << ": decoded on two threads";
        EXPECT_EQ(gFinishedOk.load(), 1) << k.name << ": the stream inflated whole, not left to libpng";
        EXPECT_TRUE(SamePixels(got, Reference(d))) << k.name;
    }
    SetPngHandOverHook(nullptr);
}

}  // namespace

// The mean of each D x D block of a whole decode (blocks at the right and
// bottom edges cut to the picture), colour weighted by alpha.
QImage BlockMean(const QImage& Whole, int D)
{
    const int w = (Whole.width() + D - 1) / D, h = (Whole.height() + D - 1) / D;
    QImage out(w, h, Whole.format());
    for (int by = 0; by < h; ++by)
        for (int bx = 0; bx < w; ++bx) {
            uint64_t s[4] = {0, 0, 0, 0};
            uint64_t n = 0;
            for (int y = by * D; y < std::min(Whole.height(), by * D + D); ++y)
                for (int x = bx * D; x < std::min(Whole.width(), bx * D + D); ++x, ++n) {
                    const QRgb p = reinterpret_cast<const QRgb*>(Whole.constScanLine(y))[x];
                    const uint64_t a = Whole.hasAlphaChannel() ? qAlpha(p) : 1;
                    s[0] += qBlue(p) * a;
                    s[1] += qGreen(p) * a;
                    s[2] += qRed(p) * a;
                    s[3] += a;
                }
            uint32_t c[3];
            for (int i = 0; i < 3; ++i) c[i] = s[3] ? uint32_t((s[i] + s[3] / 2) / s[3]) : 0;
            const uint32_t a = Whole.hasAlphaChannel() ? uint32_t((s[3] + n / 2) / n) : 255;
            reinterpret_cast<QRgb*>(out.scanLine(by))[bx] = qRgba(int(c[2]), int(c[1]), int(c[0]), int(a));
        }
    return out;
}

// Largest difference of any channel, alpha included.
int MaxChannelDiff(const QImage& A, const QImage& B)
{
    if (A.size() != B.size()) return 1 << 30;
    int d = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width() * 4; ++x)
            d = std::max(d, std::abs(int(A.constScanLine(y)[x]) - int(B.constScanLine(y)[x])));
    return d;
}

// A reduced decode reads the rows one at a time and averages them into the
// smaller picture: its pixels are the block means of the whole decode (each
// within one level, alpha included), at the sides a JPEG's reduction gives
// (rounded up), for every kind of PNG.
TEST(PngDecode, ReducedDecodeIsTheBlockMeanOfTheWholeDecode)
{
    const struct {
        RPngSpec spec;
        int reduction;
    } cases[] = {
        // Photographs' kinds at each reduction, sides not a multiple of it.
        {{301, 203, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192}, 1},
        {{301, 203, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192}, 2},
        {{301, 203, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192}, 3},
        // Alpha: colour weighted by it.
        {{250, 170, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 0, false, 8192}, 2},
        // Interlaced: each pass's pixels summed where they lie.
        {{147, 93, PNG_COLOR_TYPE_RGB, 8, kAll, true, 0, false, 8192}, 1},
        {{147, 93, PNG_COLOR_TYPE_RGBA, 8, kAll, true, 0, false, 8192}, 3},
        // Narrower than a block, one row.
        {{5, 40, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192}, 3},
        {{257, 1, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 0, false, 8192}, 2},
        // 16 bits, grey, grey + alpha, palettes, a transparent colour.
        {{120, 90, PNG_COLOR_TYPE_RGB, 16, kAll, false, 0, false, 8192}, 2},
        {{120, 90, PNG_COLOR_TYPE_RGBA, 16, kAll, true, 0, false, 8192}, 1},
        {{99, 61, PNG_COLOR_TYPE_GRAY, 8, kAll, false, 0, false, 8192}, 2},
        {{99, 61, PNG_COLOR_TYPE_GRAY_ALPHA, 8, kAll, false, 0, false, 8192}, 2},
        {{99, 61, PNG_COLOR_TYPE_PALETTE, 4, kAll, false, 0, true, 8192}, 1},
        {{99, 61, PNG_COLOR_TYPE_GRAY, 1, kAll, false, 0, false, 8192}, 3},
        {{99, 61, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, true, 8192}, 2},
    };
    for (const auto& c : cases) {
        const RPngSpec& s = c.spec;
        const std::string name = std::to_string(s.Width) + "x" + std::to_string(s.Height) + " type " +
                                 std::to_string(s.ColorType) + " depth " + std::to_string(s.Depth) +
                                 (s.Interlaced ? " interlaced" : "") + (s.Trns ? " tRNS" : "") + " reduction " +
                                 std::to_string(c.reduction);
        const QByteArray data = WritePng(s);
        const QImage whole = Decode(data);
        ASSERT_FALSE(whole.isNull()) << name;
        TPngImage png;
        png.Reduction = c.reduction;
        ASSERT_NO_THROW(png.LoadFromData(data)) << name;
        const int d = 1 << c.reduction;
        EXPECT_EQ(png.Image().size(), QSize((s.Width + d - 1) / d, (s.Height + d - 1) / d)) << name;
        EXPECT_EQ(png.Image().format(), whole.format()) << name;
        EXPECT_LE(MaxChannelDiff(png.Image(), BlockMean(whole, d)), 1) << name;
    }
}

// A part decode gives the whole decode's pixels there, on the direct path
// (8-bit colour), through libpng's transforms and pass by pass when
// interlaced; a part reaching past the picture is cut to it.
TEST(PngDecode, PartIsTheWholeDecodesRegion)
{
    const RPngSpec kinds[] = {
        {301, 203, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, false, 8192},
        {301, 203, PNG_COLOR_TYPE_RGBA, 8, kAll, false, 0, false, 8192},
        // A gamma chunk and a transparent colour: libpng's transforms.
        {301, 203, PNG_COLOR_TYPE_RGB, 8, kAll, false, 100000, false, 8192},
        {301, 203, PNG_COLOR_TYPE_RGB, 8, kAll, false, 0, true, 8192},
        {147, 93, PNG_COLOR_TYPE_RGB, 8, kAll, true, 0, false, 8192},
        {147, 93, PNG_COLOR_TYPE_RGBA, 8, kAll, true, 0, false, 8192},
        {120, 90, PNG_COLOR_TYPE_RGB, 16, kAll, false, 0, false, 8192},
        {120, 90, PNG_COLOR_TYPE_RGBA, 16, kAll, true, 0, false, 8192},
        {99, 61, PNG_COLOR_TYPE_GRAY_ALPHA, 8, kAll, false, 0, false, 8192},
        {99, 61, PNG_COLOR_TYPE_PALETTE, 4, kAll, false, 0, true, 8192},
        {99, 61, PNG_COLOR_TYPE_GRAY, 1, kAll, true, 0, false, 8192},
    };
    for (const RPngSpec& s : kinds) {
        const std::string kind = std::to_string(s.Width) + "x" + std::to_string(s.Height) + " type " +
                                 std::to_string(s.ColorType) + " depth " + std::to_string(s.Depth) +
                                 (s.Interlaced ? " interlaced" : "") + (s.GammaFixed ? " gamma" : "") +
                                 (s.Trns ? " tRNS" : "");
        const QByteArray data = WritePng(s);
        const QImage whole = Decode(data);
        ASSERT_FALSE(whole.isNull()) << kind;
        const QRect all(0, 0, s.Width, s.Height);
        const QRect parts[] = {
            QRect(13, 7, 41, 29),                          // inside, odd offsets (the interlace grid)
            QRect(0, 0, 1, 1),                             // the first pixel
            QRect(s.Width - 5, s.Height - 3, 5, 3),        // the last corner
            QRect(2, 0, s.Width - 4, s.Height),            // every row, columns cut
            QRect(0, 9, s.Width, 11),                      // whole rows
            QRect(s.Width - 10, s.Height - 10, 50, 50),    // past the picture: cut to it
        };
        for (const QRect& p : parts) {
            const std::string name = kind + " part " + std::to_string(p.x()) + "," + std::to_string(p.y()) + " " +
                                     std::to_string(p.width()) + "x" + std::to_string(p.height());
            TPngImage png;
            png.Part = p;
            ASSERT_NO_THROW(png.LoadFromData(data)) << name;
            const QRect want = p.intersected(all);
            EXPECT_EQ(png.Width(), want.width()) << name;
            EXPECT_EQ(png.Image().format(), whole.format()) << name;
            EXPECT_TRUE(SamePixels(png.Image(), whole.copy(want))) << name;
        }
        // A part wholly outside is refused.
        TPngImage outside;
        outside.Part = QRect(s.Width, 0, 10, 10);
        EXPECT_ANY_THROW(outside.LoadFromData(data)) << kind;
    }
}
