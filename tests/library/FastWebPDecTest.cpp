// Still lossy WebP decoder against libwebp: pictures are encoded at test time
// with libwebp's encoder over its settings; the planes must equal
// WebPDecodeYUV's and the colours WebPDecodeBGRA's, byte for byte, and
// whatever libwebp refuses the decoder must refuse too.
#include <gtest/gtest.h>

#include "FastWebPDec.h"
#include "Platform/WorkPool.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A picture with smooth parts, sharp edges and noise of several strengths, so
// that every prediction mode, token and filter path occurs.
std::vector<uint8_t> MakeRgba(int w, int h, unsigned seed, int alpha = 255)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    const int noise = int(rng() % 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            const int band = (x / 23 + y / 17) % 4;
            int r = (x * 255) / std::max(1, w - 1), g = (y * 255) / std::max(1, h - 1), b = ((x + y) * 3) & 255;
            if (band == 1) r = g = b = ((x / 4 + y / 4) & 1) ? 230 : 20;  // checkers: sharp edges
            if (band == 2) b = 255 - r;
            const int amp = band == 3 ? 120 : noise == 0 ? 4 : noise == 1 ? 30 : 70;
            r += int(rng() % unsigned(2 * amp + 1)) - amp;
            g += int(rng() % unsigned(2 * amp + 1)) - amp;
            b += int(rng() % unsigned(2 * amp + 1)) - amp;
            p[0] = uint8_t(std::clamp(r, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(b, 0, 255));
            p[3] = uint8_t(alpha);
        }
    return px;
}

struct REncode {
    const char* what;
    int w, h;
    float quality;
    int method = 4;
    int segments = 4;
    int sns = 50;
    int filterStrength = 60;
    int filterType = 1;  // 0 simple, 1 normal
    int sharpness = 0;
    int partitions = 0;
    int preprocessing = 0;
};

std::string Encode(const REncode& e, unsigned seed)
{
    WebPConfig c;
    EXPECT_TRUE(WebPConfigInit(&c));
    c.quality = e.quality;
    c.method = e.method;
    c.segments = e.segments;
    c.sns_strength = e.sns;
    c.filter_strength = e.filterStrength;
    c.filter_type = e.filterType;
    c.filter_sharpness = e.sharpness;
    c.partitions = e.partitions;
    c.preprocessing = e.preprocessing;
    c.autofilter = 0;
    EXPECT_TRUE(WebPValidateConfig(&c)) << e.what;
    WebPPicture pic;
    EXPECT_TRUE(WebPPictureInit(&pic));
    pic.width = e.w;
    pic.height = e.h;
    const std::vector<uint8_t> rgba = MakeRgba(e.w, e.h, seed);
    EXPECT_TRUE(WebPPictureImportRGBA(&pic, rgba.data(), e.w * 4));
    WebPMemoryWriter wr;
    WebPMemoryWriterInit(&wr);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &wr;
    EXPECT_TRUE(WebPEncode(&c, &pic)) << e.what;
    std::string out(reinterpret_cast<const char*>(wr.mem), wr.size);
    WebPMemoryWriterClear(&wr);
    WebPPictureFree(&pic);
    return out;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// libwebp's planes, cropped to the picture; false when it refuses.
bool LibYuv(const std::string& d, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v)
{
    int w = 0, h = 0, ys = 0, uvs = 0;
    uint8_t *pu = nullptr, *pv = nullptr;
    uint8_t* py = WebPDecodeYUV(Bytes(d), d.size(), &w, &h, &pu, &pv, &ys, &uvs);
    if (!py) return false;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    y.resize(size_t(w) * size_t(h));
    u.resize(size_t(cw) * size_t(ch));
    v.resize(size_t(cw) * size_t(ch));
    for (int j = 0; j < h; ++j) std::memcpy(y.data() + size_t(j) * size_t(w), py + size_t(j) * size_t(ys), size_t(w));
    for (int j = 0; j < ch; ++j) {
        std::memcpy(u.data() + size_t(j) * size_t(cw), pu + size_t(j) * size_t(uvs), size_t(cw));
        std::memcpy(v.data() + size_t(j) * size_t(cw), pv + size_t(j) * size_t(uvs), size_t(cw));
    }
    WebPFree(py);
    return true;
}

std::vector<uint8_t> LibBgra(const std::string& d, int& w, int& h)
{
    uint8_t* p = WebPDecodeBGRA(Bytes(d), d.size(), &w, &h);
    if (!p) return {};
    std::vector<uint8_t> out(p, p + size_t(w) * size_t(h) * 4);
    WebPFree(p);
    return out;
}

// First differing index, or -1.
long FirstDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

// Decodes with our decoder on one thread and on the pool, and compares the
// planes and the colours with libwebp's.
void ExpectSameAsLibwebp(const std::string& data, const std::string& what)
{
    std::vector<uint8_t> ly, lu, lv;
    ASSERT_TRUE(LibYuv(data, ly, lu, lv)) << what;
    int lw = 0, lh = 0;
    const std::vector<uint8_t> lbgra = LibBgra(data, lw, lh);
    ASSERT_FALSE(lbgra.empty()) << what;
    for (const int threads : {1, 0}) {
        std::vector<uint8_t> y, u, v;
        int w = 0, h = 0;
        ASSERT_TRUE(FastWebPDecodeYuv(Bytes(data), data.size(), y, u, v, w, h, threads)) << what;
        ASSERT_EQ(w, lw) << what;
        ASSERT_EQ(h, lh) << what;
        EXPECT_EQ(FirstDiff(y, ly), -1) << what << " luma, threads " << threads;
        EXPECT_EQ(FirstDiff(u, lu), -1) << what << " U, threads " << threads;
        EXPECT_EQ(FirstDiff(v, lv), -1) << what << " V, threads " << threads;
        std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4 + 64, 0xAB);
        ASSERT_TRUE(FastWebPDecodeBgra(Bytes(data), data.size(), 0, bgra.data(), ptrdiff_t(w) * 4, threads)) << what;
        EXPECT_TRUE(std::all_of(bgra.end() - 64, bgra.end(), [](uint8_t b) { return b == 0xAB; })) << what;
        bgra.resize(size_t(w) * size_t(h) * 4);
        const long at = FirstDiff(bgra, lbgra);
        EXPECT_EQ(at, -1) << what << " BGRA, threads " << threads << " at pixel " << (at / 4) % w << ", " << (at / 4) / w;
    }
}

TEST(FastWebPDecTest, EncoderSettingsGiveLibwebpsPlanesAndColours)
{
    const REncode cases[] = {
        // quality steps, default settings otherwise
        {"q0", 96, 80, 0},
        {"q10", 96, 80, 10},
        {"q25", 96, 80, 25},
        {"q50", 96, 80, 50},
        {"q75", 96, 80, 75},
        {"q90", 96, 80, 90},
        {"q100", 96, 80, 100},
        // every method
        {"method 0", 80, 64, 70, 0},
        {"method 1", 80, 64, 70, 1},
        {"method 2", 80, 64, 70, 2},
        {"method 3", 80, 64, 70, 3},
        {"method 5", 80, 64, 70, 5},
        {"method 6", 80, 64, 70, 6},
        // segments and spatial noise shaping
        {"1 segment", 80, 64, 60, 4, 1},
        {"2 segments", 80, 64, 60, 4, 2},
        {"3 segments", 80, 64, 60, 4, 3},
        {"sns 0", 80, 64, 60, 4, 4, 0},
        {"sns 100", 80, 64, 60, 4, 4, 100},
        // loop filter: off, strong, simple, sharpness
        {"filter off", 80, 64, 60, 4, 4, 50, 0},
        {"filter 100", 80, 64, 40, 4, 4, 50, 100},
        {"simple filter", 80, 64, 40, 4, 4, 50, 80, 0},
        {"simple filter, sharp", 80, 64, 40, 4, 4, 50, 80, 0, 7},
        {"sharpness 3", 80, 64, 40, 4, 4, 50, 80, 1, 3},
        {"sharpness 7", 80, 64, 40, 4, 4, 50, 80, 1, 7},
        // token partitions
        {"2 partitions", 64, 200, 80, 4, 4, 50, 60, 1, 0, 1},
        {"4 partitions", 64, 200, 80, 4, 4, 50, 60, 1, 0, 2},
        {"8 partitions", 64, 200, 80, 4, 4, 50, 60, 1, 0, 3},
        {"8 partitions, 2 rows", 64, 20, 80, 4, 4, 50, 60, 1, 0, 3},
        // sizes not a multiple of 16
        {"1x1", 1, 1, 75},
        {"17x33", 17, 33, 75},
        {"2x2", 2, 2, 75},
        {"3x5", 3, 5, 75},
        {"wide", 1000, 3, 75},
        {"thin", 3, 700, 75},
        {"odd both", 129, 67, 85},
        {"segments, simple, odd", 45, 31, 30, 6, 4, 80, 100, 0, 2, 2},
        // taller than the planes' ring of 16 macroblock rows: its wrap-around
        {"tall, normal filter", 40, 700, 60},
        {"tall, simple filter", 40, 530, 60, 4, 4, 50, 90, 0},
        {"tall, 4 partitions", 24, 600, 90, 4, 4, 50, 60, 1, 0, 2},
        // wide and tall: rows filtered side by side across the ring's wraps
        {"large, normal filter", 720, 640, 60, 4, 4, 50, 100},
        {"large, simple filter", 720, 640, 60, 4, 4, 50, 100, 0},
        // wide enough for the work block to go on huge pages
        {"wide, huge-page block", 2400, 40, 75},
    };
    unsigned seed = 1;
    for (const REncode& e : cases) {
        const std::string data = Encode(e, seed++);
        ASSERT_FALSE(data.empty()) << e.what;
        ExpectSameAsLibwebp(data, e.what);
    }
}

// Encoded with default settings at the given quality.
std::string EncodeSimple(int w, int h, unsigned seed, float quality = 75)
{
    REncode e{"simple", w, h, quality};
    return Encode(e, seed);
}

// Cut short and damaged data: whatever the decoder takes, libwebp must take
// too and decode to the same planes; whatever libwebp refuses, the decoder
// refuses (the loader then gets libwebp's refusal). Both with one thread and
// with the pool.
TEST(FastWebPDecTest, DamagedDataDecodesOnlyWhereLibwebpDoes)
{
    const struct {
        const char* what;
        std::string data;
    } sources[] = {
        {"one partition", EncodeSimple(72, 56, 11)},
        {"four partitions", Encode(REncode{"4 parts", 48, 120, 80, 4, 4, 50, 60, 1, 0, 2}, 12)},
        {"simple filter, skips", Encode(REncode{"simple", 64, 40, 20, 4, 4, 50, 60, 0}, 13)},
    };
    std::mt19937 rng(5);
    int taken = 0, refused = 0;
    for (const auto& src : sources) {
        std::vector<std::string> variants;
        // cut at every length in the headers, then in steps through the data
        for (size_t n = 0; n < src.data.size(); n += n < 64 ? 1 : 7) variants.push_back(src.data.substr(0, n));
        // the RIFF size kept while the data is cut
        for (size_t n = 40; n < src.data.size(); n += 13) {
            std::string cut = src.data.substr(0, n);
            cut += std::string(4, '\0');
            variants.push_back(cut.substr(0, n));
        }
        // a byte changed: headers, partition sizes, then anywhere
        for (int i = 0; i < 300; ++i) {
            std::string d = src.data;
            const size_t at = i < 100 ? size_t(i) % std::min<size_t>(d.size(), 64) : size_t(rng()) % d.size();
            d[at] = char(uint8_t(d[at]) ^ uint8_t(1u << (rng() % 8)));
            variants.push_back(d);
        }
        for (size_t k = 0; k < variants.size(); ++k) {
            const std::string& d = variants[k];
            std::vector<uint8_t> ly, lu, lv;
            const bool lib = LibYuv(d, ly, lu, lv);
            for (const int threads : {1, 0}) {
                std::vector<uint8_t> y, u, v;
                int w = 0, h = 0;
                const bool ours = FastWebPDecodeYuv(Bytes(d), d.size(), y, u, v, w, h, threads);
                if (!lib) {
                    EXPECT_FALSE(ours) << src.what << ", variant " << k << ": decoded what libwebp refuses";
                } else if (ours) {
                    EXPECT_TRUE(y == ly && u == lu && v == lv) << src.what << ", variant " << k << ": other planes; Y from " << FirstDiff(y, ly) << " U from " << FirstDiff(u, lu) << " V from " << FirstDiff(v, lv) << " of " << w << "x" << h;
                }
                (ours ? taken : refused) += 1;
            }
        }
    }
    // Both outcomes occur, so the table tests something either way.
    EXPECT_GT(taken, 100);
    EXPECT_GT(refused, 100);
}

// What the decoder is not for: it refuses, so the loader uses libwebp. A
// VP8X picture without alpha or animation is still taken.
TEST(FastWebPDecTest, RefusesWhatItIsNotFor)
{
    const std::vector<uint8_t> rgba = MakeRgba(40, 30, 3, 128);
    const auto encoded = [&](bool lossless, bool alpha) {
        uint8_t* out = nullptr;
        size_t n = 0;
        if (lossless)
            n = alpha ? WebPEncodeLosslessRGBA(rgba.data(), 40, 30, 160, &out) : WebPEncodeLosslessRGB(rgba.data(), 40, 30, 120, &out);
        else
            n = alpha ? WebPEncodeRGBA(rgba.data(), 40, 30, 160, 80, &out) : WebPEncodeRGB(rgba.data(), 40, 30, 120, 80, &out);
        std::string s(reinterpret_cast<const char*>(out), n);
        WebPFree(out);
        return s;
    };
    // A lossy still inside VP8X with an ICC profile and EXIF, no alpha.
    const std::string lossy = EncodeSimple(40, 30, 3);
    std::string extended;
    {
        WebPMux* mux = WebPMuxNew();
        WebPData img{Bytes(lossy), lossy.size()};
        ASSERT_EQ(WebPMuxSetImage(mux, &img, 1), WEBP_MUX_OK);
        const std::string icc(100, 'i'), exif(33, 'e');
        WebPData iccData{Bytes(icc), icc.size()}, exifData{Bytes(exif), exif.size()};
        ASSERT_EQ(WebPMuxSetChunk(mux, "ICCP", &iccData, 1), WEBP_MUX_OK);
        ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &exifData, 1), WEBP_MUX_OK);
        WebPData out;
        ASSERT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
        extended.assign(reinterpret_cast<const char*>(out.bytes), out.size);
        WebPDataClear(&out);
        WebPMuxDelete(mux);
    }
    // Two frames: an animation.
    std::string animated;
    {
        WebPMux* mux = WebPMuxNew();
        for (int i = 0; i < 2; ++i) {
            WebPMuxFrameInfo fr{};
            fr.bitstream = WebPData{Bytes(lossy), lossy.size()};
            fr.id = WEBP_CHUNK_ANMF;
            fr.duration = 100;
            ASSERT_EQ(WebPMuxPushFrame(mux, &fr, 1), WEBP_MUX_OK);
        }
        WebPMuxAnimParams ap{0, 0};
        ASSERT_EQ(WebPMuxSetAnimationParams(mux, &ap), WEBP_MUX_OK);
        WebPData out;
        ASSERT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
        animated.assign(reinterpret_cast<const char*>(out.bytes), out.size);
        WebPDataClear(&out);
        WebPMuxDelete(mux);
    }
    const struct {
        const char* what;
        std::string data;
        bool taken;
    } cases[] = {
        {"lossy", lossy, true},
        {"lossy in VP8X with ICC and EXIF", extended, true},
        {"lossy with alpha", encoded(false, true), false},
        {"lossless", encoded(true, false), false},
        {"lossless with alpha", encoded(true, true), false},
        {"animation", animated, false},
        {"RIFF size past the data", lossy.substr(0, lossy.size() - 1), false},
        {"not RIFF", "RIFX" + lossy.substr(4), false},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(FastWebPProbe(Bytes(c.data), c.data.size(), w, h), c.taken) << c.what;
        std::vector<uint8_t> y, u, v;
        EXPECT_EQ(FastWebPDecodeYuv(Bytes(c.data), c.data.size(), y, u, v, w, h), c.taken) << c.what;
        if (c.taken) ExpectSameAsLibwebp(c.data, c.what);
    }
}

// A reduced decode averages boxes of the planes: close to libwebp's full
// colours averaged over the same boxes, also at the partial boxes of the
// right and bottom edges.
TEST(FastWebPDecTest, ReducedDecodeAveragesBoxes)
{
    REncode e{"smooth", 203, 149, 95};
    e.filterStrength = 0;
    std::vector<uint8_t> rgba(size_t(e.w) * size_t(e.h) * 4);
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * size_t(e.w) + size_t(x)) * 4;
            p[0] = uint8_t(40 + x * 150 / e.w);
            p[1] = uint8_t(60 + y * 120 / e.h);
            p[2] = uint8_t(200 - (x + y) * 100 / (e.w + e.h));
            p[3] = 255;
        }
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeRGBA(rgba.data(), e.w, e.h, e.w * 4, 95, &out);
    const std::string data(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    int lw = 0, lh = 0;
    const std::vector<uint8_t> full = LibBgra(data, lw, lh);
    ASSERT_FALSE(full.empty());
    for (const int shift : {1, 2, 3}) {
        const int d = 1 << shift, ow = (lw + d - 1) / d, oh = (lh + d - 1) / d;
        std::vector<uint8_t> small(size_t(ow) * size_t(oh) * 4);
        for (const int threads : {1, 0}) {
            ASSERT_TRUE(FastWebPDecodeBgra(Bytes(data), data.size(), shift, small.data(), ptrdiff_t(ow) * 4, threads));
            int worst = 0;
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x)
                    for (int c = 0; c < 4; ++c) {
                        int sum = 0, cnt = 0;
                        for (int j = y * d; j < std::min(lh, y * d + d); ++j)
                            for (int i = x * d; i < std::min(lw, x * d + d); ++i, ++cnt)
                                sum += full[(size_t(j) * size_t(lw) + size_t(i)) * 4 + size_t(c)];
                        worst = std::max(worst, std::abs(small[(size_t(y) * size_t(ow) + size_t(x)) * 4 + size_t(c)] - (sum + cnt / 2) / cnt));
                    }
            EXPECT_LE(worst, 3) << "shift " << shift << ", threads " << threads;
        }
    }
}

// Decodes started from inside the work pool while every worker is taken:
// each one's slices may then run one after the other on a single thread, or
// only some of them side by side. Every decode must end, with libwebp's
// colours.
TEST(FastWebPDecTest, DecodesWhileThePoolIsTaken)
{
    const std::string data = EncodeSimple(150, 420, 7);
    int lw = 0, lh = 0;
    const std::vector<uint8_t> lbgra = LibBgra(data, lw, lh);
    ASSERT_FALSE(lbgra.empty());
    constexpr int kDecodes = WorkPool::kMaxWorkers + 3;
    std::vector<std::vector<uint8_t>> outs(kDecodes, std::vector<uint8_t>(lbgra.size()));
    std::atomic<int> ok{0};
    for (int round = 0; round < 3; ++round) {
        ok = 0;
        WorkPool::RunSlices(kDecodes, [&](int i) {
            if (FastWebPDecodeBgra(Bytes(data), data.size(), 0, outs[size_t(i)].data(), ptrdiff_t(lw) * 4, 0)) ++ok;
        });
        EXPECT_EQ(ok.load(), kDecodes) << "round " << round;
        for (int i = 0; i < kDecodes; ++i) EXPECT_EQ(FirstDiff(outs[size_t(i)], lbgra), -1) << "decode " << i;
    }
}

}  // namespace
