// Fast JPEG decoder against libjpeg-turbo: fixtures are encoded at test time
// with libjpeg's IJG API; references come from libjpeg's own decoder and from
// the exact inverse DCT of the coefficients that libjpeg reads.
#include <gtest/gtest.h>

#include "Vcl/Imaging/FastJpegDec.h"
#include "Vcl/Imaging/FastJpegDecHelper.h"
#include "Platform/Color.h"
#include "Vcl/Imaging/JpegErrorJump.h"
#include "support/TestJpeg.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace TestJpeg;

const char* kPhotoDir = "/usr/share/backgrounds/mate/nature";

// ------------------------------------------------------------- libjpeg glue


// libjpeg's own decode to B, G, R, X (grey: Y replicated). scaleDenom 1..8.
Picture LibjpegDecode(const QByteArray& data, J_COLOR_SPACE space = JCS_EXT_BGRX, int scaleDenom = 1)
{
    Picture p;
    jpeg_decompress_struct ci;
    RJpegErr em;
    ci.err = JpegErrorJump(em);
    if (setjmp(em.jump)) {
        jpeg_destroy_decompress(&ci);
        return Picture();
    }
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&ci, TRUE);
    ci.out_color_space = space;
    ci.scale_num = 1;
    ci.scale_denom = static_cast<unsigned int>(scaleDenom);
    jpeg_start_decompress(&ci);
    p.w = int(ci.output_width);
    p.h = int(ci.output_height);
    p.comps = ci.output_components;
    p.px.resize(size_t(p.w) * p.h * p.comps);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = p.px.data() + size_t(ci.output_scanline) * p.w * p.comps;
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return p;
}

// libjpeg reads the coefficients; Block(coefficients, quantization table,
// nx, ny, out, row stride) evaluates each block of each component into its
// plane of PaddedWidth x PaddedHeight samples (nx, ny: 8 or 16).
template <class Sample, class BlockFn>
bool ReadPlanes(const QByteArray& data, int& w, int& h, int& pw, std::vector<std::vector<Sample>>& planes, BlockFn Block)
{
    jpeg_decompress_struct ci;
    RJpegErr em;
    ci.err = JpegErrorJump(em);
    if (setjmp(em.jump)) {
        jpeg_destroy_decompress(&ci);
        return false;
    }
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&ci, TRUE);
    jvirt_barray_ptr* coefs = jpeg_read_coefficients(&ci);
    w = int(ci.image_width);
    h = int(ci.image_height);
    const int nc = ci.num_components;
    int hmax = 1, vmax = 1;
    for (int c = 0; c < nc; ++c) {
        hmax = std::max(hmax, nc == 1 ? 1 : ci.comp_info[c].h_samp_factor);
        vmax = std::max(vmax, nc == 1 ? 1 : ci.comp_info[c].v_samp_factor);
    }
    pw = (w + 8 * hmax - 1) / (8 * hmax) * 8 * hmax;
    const int ph = (h + 8 * vmax - 1) / (8 * vmax) * 8 * vmax;
    planes.assign(size_t(nc), std::vector<Sample>(size_t(pw) * ph, Sample(0)));
    for (int c = 0; c < nc; ++c) {
        jpeg_component_info& comp = ci.comp_info[c];
        const int rh = nc == 1 ? 1 : hmax / comp.h_samp_factor, rv = nc == 1 ? 1 : vmax / comp.v_samp_factor;
        const int nx = 8 * rh, ny = 8 * rv;
        const int rows = int(comp.height_in_blocks), cols = int(comp.width_in_blocks);
        for (int by = 0; by < rows && (by + 1) * ny <= ph; ++by) {
            JBLOCKARRAY ba = (*ci.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&ci), coefs[c],
                                                            JDIMENSION(by), 1, FALSE);
            for (int bx = 0; bx < cols && (bx + 1) * nx <= pw; ++bx)
                Block(ba[0][bx], comp.quant_table, nx, ny, &planes[size_t(c)][size_t(by * ny) * pw + bx * nx], pw);
        }
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return true;
}

// Exact reference: libjpeg reads the coefficients; each block is evaluated in
// double precision at 8 or 16 points per direction (the band-limited cosine
// interpolation of subsampled chroma), then converted to B, G, R, Y.
std::vector<uint8_t> ExactReference(const QByteArray& data, int& w, int& h)
{
    auto basis = [](int n, int x, int k) {
        return 0.5 * (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * k * M_PI / (2.0 * n));
    };
    std::vector<std::vector<double>> planes;
    int pw = 0;
    std::vector<uint8_t> out;
    const bool read = ReadPlanes(data, w, h, pw, planes,
        [&](const JCOEF* f, const JQUANT_TBL* q, int nx, int ny, double* o, int stride) {
            double tmp[8][16] = {};
            for (int v = 0; v < 8; ++v)
                for (int x = 0; x < nx; ++x)
                    for (int u = 0; u < 8; ++u) tmp[v][x] += basis(nx, x, u) * f[v * 8 + u] * q->quantval[v * 8 + u];
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    double sum = 0;
                    for (int v = 0; v < 8; ++v) sum += basis(ny, y, v) * tmp[v][x];
                    o[size_t(y) * stride + x] = sum;
                }
        });
    if (!read)
        return {};
    const int nc = int(planes.size());
    auto clamp = [](double v) { return uint8_t(std::min(255.0, std::max(0.0, std::nearbyint(v)))); };
    out.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * pw + x;
            const double Y = planes[0][i] + 128.0;
            uint8_t* o = &out[(size_t(y) * w + x) * 4];
            if (nc == 1) {
                o[0] = o[1] = o[2] = o[3] = clamp(Y);
            } else {
                const double cb = planes[1][i], cr = planes[2][i];
                o[0] = clamp(Y + 1.772 * cb);
                o[1] = clamp(Y - 0.34414 * cb - 0.71414 * cr);
                o[2] = clamp(Y + 1.402 * cr);
                o[3] = clamp(Y);
            }
        }
    return out;
}

// The decoder's arithmetic written out plainly, one value at a time:
// single precision, no rounding or clamping between the passes.
namespace scalar {

const double kPi = 3.14159265358979323846;
const float t1 = float(std::tan(kPi / 16)), t2 = float(std::tan(kPi / 8)), t3 = float(std::tan(3 * kPi / 16));
const float c4 = float(std::cos(kPi / 4)), c8 = float(std::cos(kPi / 8));
const float c1 = float(std::cos(kPi / 16)), c3 = float(std::cos(3 * kPi / 16));
const float t32[8] = {0, float(std::tan(kPi / 32)), 0, float(std::tan(3 * kPi / 32)), 0, float(std::tan(5 * kPi / 32)),
                      0, float(std::tan(7 * kPi / 32))};

// Basis value of the row pass, times the factor of row v that the column
// pass of cn points needs.
float RowBasis(int n, int u, int x, int v, int cn)
{
    const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
    double f = 1.0;
    if (cn == 8 && v != 0 && v != 4) f = std::sqrt(2.0) * std::cos((v < 4 ? v : 8 - v) * kPi / 16);
    if (cn == 16 && v != 0) f = std::sqrt(2.0) * std::cos(v * kPi / 32);
    return float(std::sqrt(2.0) / 8 * cu * std::cos((2 * x + 1) * u * kPi / (2 * n)) * f);
}

void Butterfly8(const float* x, float* y)
{
    const float u04 = x[0] + x[4], v04 = x[0] - x[4];
    const float u26 = x[2] + t2 * x[6], v26 = t2 * x[2] - x[6];
    const float a0 = u04 + u26, a3 = u04 - u26, a1 = v04 + v26, a2 = v04 - v26;
    const float u17 = x[1] + t1 * x[7], v17 = t1 * x[1] - x[7];
    const float u35 = x[3] + t3 * x[5], v35 = t3 * x[3] - x[5];
    const float b0 = u17 + u35, b3 = v17 - v35, u12 = u17 - u35, v12 = v17 + v35;
    const float b1 = c4 * (u12 + v12), b2 = c4 * (u12 - v12);
    const float out[8] = {a0 + b0, a1 + b1, a2 + b2, a3 + b3, a3 - b3, a2 - b2, a1 - b1, a0 - b0};
    std::copy(out, out + 8, y);
}

void Butterfly16(const float* x, float* y)
{
    const float even[8] = {x[0], x[2], x[4], x[6], 0, 0, 0, 0};
    float e[8], o[8];
    Butterfly8(even, e);
    const float p1 = x[1], p3 = x[3], p5 = x[5], p7 = x[7];
    const float q1 = t32[1] * p1, q3 = t32[3] * p3, q5 = t32[5] * p5, q7 = t32[7] * p7;
    const float a = p1 + p7, b = p3 + p5, d = p1 - p7, ee = p3 - p5;
    const float f = q1 + q7, g = q3 + q5, h = q1 - q7, i = q3 - q5;
    o[0] = a + b;
    o[4] = c4 * ((a - b) - (h + i));
    o[2] = c8 * ((d + t2 * ee) - (t2 * f + g));
    o[6] = c8 * ((t2 * d - ee) - (f - t2 * g));
    const float A = p1 - q7, B = p7 - q1, C = p3 - q5, D = p5 - q3;
    const float A2 = p1 + q7, B2 = p7 + q1, C2 = p3 + q5, D2 = p5 + q3;
    o[1] = c1 * (A + t1 * B) + c3 * (C + t3 * D);
    o[3] = c3 * (A2 - t3 * B2) - c1 * (D2 + t1 * C2);
    o[5] = c3 * (B + t3 * A) - c1 * (C - t1 * D);
    o[7] = c3 * (D2 - t3 * C2) - c1 * (B2 - t1 * A2);
    for (int n = 0; n < 8; ++n) {
        y[n] = e[n] + o[n];
        y[15 - n] = e[n] - o[n];
    }
}

// One block: nx x ny samples (8 or 16 each way) into out (row stride pw).
void Block(const JCOEF* coef, const float* q, int nx, int ny, float* out, int pw)
{
    float r[8][16];
    for (int v = 0; v < 8; ++v) {
        float F[8];
        for (int u = 0; u < 8; ++u) F[u] = float(coef[v * 8 + u]) * q[v * 8 + u];
        for (int x = 0; x < nx / 2; ++x) {
            float e = F[0] * RowBasis(nx, 0, x, v, ny) + F[2] * RowBasis(nx, 2, x, v, ny);
            e = e + F[4] * RowBasis(nx, 4, x, v, ny);
            e = e + F[6] * RowBasis(nx, 6, x, v, ny);
            float o = F[1] * RowBasis(nx, 1, x, v, ny) + F[3] * RowBasis(nx, 3, x, v, ny);
            o = o + F[5] * RowBasis(nx, 5, x, v, ny);
            o = o + F[7] * RowBasis(nx, 7, x, v, ny);
            r[v][x] = e + o;
            r[v][nx - 1 - x] = e - o;
        }
    }
    for (int x = 0; x < nx; ++x) {
        float col[8], y[16];
        for (int v = 0; v < 8; ++v) col[v] = r[v][x];
        if (ny == 8) Butterfly8(col, y);
        else Butterfly16(col, y);
        for (int k = 0; k < ny; ++k) out[k * pw + x] = y[k];
    }
}

uint8_t Pixel(float v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); }

}  // namespace scalar

// The decoder's pixels from libjpeg's coefficients through the scalar formulas.
std::vector<uint8_t> ScalarReference(const QByteArray& data, int& w, int& h)
{
    std::vector<std::vector<float>> planes;
    int pw = 0;
    std::vector<uint8_t> out;
    const bool read = ReadPlanes(data, w, h, pw, planes,
        [](const JCOEF* f, const JQUANT_TBL* qt, int nx, int ny, float* o, int stride) {
            float q[64];
            for (int k = 0; k < 64; ++k) q[k] = float(qt->quantval[k]);
            scalar::Block(f, q, nx, ny, o, stride);
        });
    if (!read)
        return {};
    const int nc = int(planes.size());
    out.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * pw + x;
            const float Y = planes[0][i] + 128.0f;
            uint8_t* o = &out[(size_t(y) * w + x) * 4];
            if (nc == 1) {
                o[0] = o[1] = o[2] = o[3] = scalar::Pixel(Y);
            } else {
                const float cb = planes[1][i], cr = planes[2][i];
                o[0] = scalar::Pixel(Y + 1.772f * cb);
                o[1] = scalar::Pixel((Y - 0.34414f * cb) - 0.71414f * cr);
                o[2] = scalar::Pixel(Y + 1.402f * cr);
                o[3] = scalar::Pixel(Y);
            }
        }
    return out;
}

// The vector paths this processor has (a path it lacks is skipped).
std::vector<std::pair<TJpegVectorPath, const char*>> VectorPaths()
{
    std::vector<std::pair<TJpegVectorPath, const char*>> paths{{TJpegVectorPath::Sse2, "SSE2"}};
    if (JpegForceVectorPath(TJpegVectorPath::Avx2)) paths.push_back({TJpegVectorPath::Avx2, "AVX2"});
    if (JpegForceVectorPath(TJpegVectorPath::Avx512)) paths.push_back({TJpegVectorPath::Avx512, "AVX-512"});
    JpegForceVectorPath(TJpegVectorPath::Auto);
    return paths;
}

// A 4:2:0 (chromaSub) or 4:4:4 colour picture of w x h written straight as
// coefficients at quality 100 (all quantizers 1): fill(component, block x,
// block y, block in natural order) sets each block, which starts zero.
// optimized: Huffman tables made for the data (short codes for its common
// symbols) instead of the standard ones.
QByteArray EncodeCoefficients(int w, int h, bool chromaSub, const std::function<void(int, int, int, JCOEF*)>& fill,
                              bool optimized = false)
{
    jpeg_compress_struct ci;
    RJpegErr em;
    ci.err = JpegErrorJump(em);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (setjmp(em.jump)) {
        jpeg_destroy_compress(&ci);
        std::free(buf);
        return {};
    }
    jpeg_create_compress(&ci);
    jpeg_mem_dest(&ci, &buf, &size);
    ci.image_width = JDIMENSION(w);
    ci.image_height = JDIMENSION(h);
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, 100, TRUE);
    ci.optimize_coding = optimized ? TRUE : FALSE;
    const int sub = chromaSub ? 2 : 1;
    ci.comp_info[0].h_samp_factor = ci.comp_info[0].v_samp_factor = sub;
    jvirt_barray_ptr arrays[3];
    int bw[3], bh[3];
    for (int c = 0; c < 3; ++c) {
        const int f = c == 0 ? sub : 1;
        bw[c] = (w + 8 * sub - 1) / (8 * sub) * f;
        bh[c] = (h + 8 * sub - 1) / (8 * sub) * f;
        arrays[c] = (*ci.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&ci), JPOOL_IMAGE, TRUE,
                                                  JDIMENSION(bw[c]), JDIMENSION(bh[c]), JDIMENSION(f));
    }
    jpeg_write_coefficients(&ci, arrays);
    for (int c = 0; c < 3; ++c)
        for (int by = 0; by < bh[c]; ++by) {
            JBLOCKARRAY row = (*ci.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&ci), arrays[c],
                                                            JDIMENSION(by), 1, TRUE);
            for (int bx = 0; bx < bw[c]; ++bx) {
                std::memset(row[0][bx], 0, sizeof(JBLOCK));
                fill(c, bx, by, row[0][bx]);
            }
        }
    jpeg_finish_compress(&ci);
    const QByteArray j(reinterpret_cast<const char*>(buf), qsizetype(size));
    std::free(buf);
    jpeg_destroy_compress(&ci);
    return j;
}

// ----------------------------------------------------------------- fixtures

// Smooth gradients, hard edges and some noise.
Picture Synthetic(int w, int h, int comps = 3, unsigned seed = 7)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.comps = comps;
    p.px.resize(size_t(w) * h * comps);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c) {
                double v = 128 + 90 * std::sin(x * 0.05 + c) * std::cos(y * 0.07 - c);
                if ((x / 23 + y / 17) % 3 == c) v = 40 + 50 * c;
                v += int(rng() % 9) - 4;
                p.px[(size_t(y) * w + x) * comps + c] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return p;
}

// Flat 16 x 16 squares of changing colour on the left (blocks with only a DC
// coefficient, side by side), the synthetic picture on the right: pairs of
// flat blocks, pairs of a flat and a busy block, pairs of busy blocks.
Picture FlatAndTextured(int w, int h)
{
    Picture p = Synthetic(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            for (int c = 0; c < 3; ++c)
                p.px[(size_t(y) * w + x) * 3 + c] = uint8_t(60 + 37 * ((x / 16 + 2 * (y / 16) + c) % 5));
    return p;
}

// A baseline photograph of the mate-backgrounds package, scaled down by
// libjpeg and cropped; an empty picture when the package is missing.
Picture Photo(const QString& name, int denom, int w, int h)
{
    QFile f(QString::fromLatin1(kPhotoDir) + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return Picture();
    Picture full = LibjpegDecode(f.readAll(), JCS_RGB, denom);
    if (full.w < w || full.h < h) return Picture();
    Picture p;
    p.w = w;
    p.h = h;
    p.comps = 3;
    p.px.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) std::memcpy(&p.px[size_t(y) * w * 3], &full.px[size_t(y) * full.w * 3], size_t(w) * 3);
    return p;
}

struct Decoded {
    uint8_t code = 255;
    int w = 0, h = 0, pw = 0, comps = 0;
    std::vector<uint8_t> px;  // Width x Height, 4 bytes a pixel
};

Decoded Fast(const QByteArray& data)
{
    Decoded d;
    RJpegImage* img = nullptr;
    d.code = JpegDecode(data.constData(), int32_t(data.size()), img);
    if (d.code == JPEG_OK) {
        EXPECT_NE(img, nullptr);
        d.w = img->Width;
        d.h = img->Height;
        d.pw = img->PaddedWidth;
        d.comps = img->Components;
        EXPECT_EQ(img->BitsPerPixel, 32);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(img->Pixels) % 16, 0u);
        d.px.resize(size_t(d.w) * d.h * 4);
        for (int y = 0; y < d.h; ++y)
            std::memcpy(&d.px[size_t(y) * d.w * 4], img->Pixels + size_t(y) * d.pw * 4, size_t(d.w) * 4);
        JpegFree(img);
        EXPECT_EQ(img, nullptr);
    } else {
        EXPECT_EQ(img, nullptr);
    }
    return d;
}

struct Diff {
    int maxDiff = 0;
    double psnr = 99;
};

// Compares channels B, G, R (and, with withL, the fourth byte) of two
// 4-byte-a-pixel buffers.
Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withL)
{
    Diff d;
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3 && !withL) continue;
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.maxDiff = std::max(d.maxDiff, e);
        se += double(e) * e;
        ++n;
    }
    if (se > 0) d.psnr = 10 * std::log10(255.0 * 255.0 * double(n) / se);
    return d;
}

std::vector<uint8_t> ToBgrx(const Picture& p)
{
    std::vector<uint8_t> out(size_t(p.w) * p.h * 4);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i)
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = p.comps == 1 ? p.px[i] : c < 3 ? p.px[i * 4 + c] : 0;
    return out;
}

struct CorpusCase {
    const char* name;
    int comps, hY, vY, restart;
    bool optimize;
    int quality = 90;  // 40 leaves most blocks sparse, 100 makes them dense
    int hC = 1, vC = 1;
};

const CorpusCase kCases[] = {
    {"4:2:0", 3, 2, 2, 0, false},  {"4:4:4", 3, 1, 1, 0, false}, {"4:2:2", 3, 2, 1, 0, true},
    {"4:4:0", 3, 1, 2, 0, false},  {"grey", 1, 1, 1, 0, false},  {"4:2:0 restart", 3, 2, 2, 3, true},
    {"4:4:4 restart", 3, 1, 1, 1, false},
    {"4:2:0 q40", 3, 2, 2, 0, false, 40},  {"4:4:4 q100", 3, 1, 1, 0, false, 100},
    {"4:2:2 q100", 3, 2, 1, 0, false, 100},
    // Luma four blocks wide, chroma two: two pairs of luma blocks an MCU row.
    {"4:2:2 wide MCU", 3, 4, 1, 0, false, 90, 2, 1},
};

void CheckCorpus(const Picture& src, const char* what)
{
    for (const CorpusCase& c : kCases) {
        SCOPED_TRACE(std::string(what) + " " + c.name);
        Picture pic = src;
        if (c.comps == 1) {
            pic.comps = 1;
            pic.px.resize(size_t(src.w) * src.h);
            for (size_t i = 0; i < pic.px.size(); ++i) pic.px[i] = src.px[i * 3 + 1];
        }
        EncodeOpts o;
        o.hY = c.hY;
        o.vY = c.vY;
        o.hC = c.hC;
        o.vC = c.vC;
        o.restart = c.restart;
        o.optimize = c.optimize;
        o.quality = c.quality;
        const QByteArray j = Encode(pic, o);
        ASSERT_FALSE(j.isEmpty());
        const Decoded d = Fast(j);
        ASSERT_EQ(d.code, JPEG_OK);
        ASSERT_EQ(d.w, pic.w);
        ASSERT_EQ(d.h, pic.h);
        EXPECT_EQ(d.comps, c.comps);

        int sw = 0, sh = 0;
        const std::vector<uint8_t> scalarPx = ScalarReference(j, sw, sh);
        ASSERT_EQ(sw, pic.w);
        for (const auto& [path, name] : VectorPaths()) {
            ASSERT_TRUE(JpegForceVectorPath(path));
            const Decoded dp = Fast(j);
            JpegForceVectorPath(TJpegVectorPath::Auto);
            ASSERT_EQ(dp.code, JPEG_OK);
            const Diff ds = Compare(dp.px, scalarPx, true);
            EXPECT_EQ(ds.maxDiff, 0) << name << ": not bit for bit the scalar formulas";
        }

        int rw = 0, rh = 0;
        const std::vector<uint8_t> exact = ExactReference(j, rw, rh);
        ASSERT_EQ(rw, pic.w);
        const Diff de = Compare(d.px, exact, true);
        EXPECT_LE(de.maxDiff, 2) << "against the exact inverse DCT";

        const Decoded lib{JPEG_OK, pic.w, pic.h, 0, 0, ToBgrx(LibjpegDecode(j, c.comps == 1 ? JCS_GRAYSCALE : JCS_EXT_BGRX))};
        const Diff dl = Compare(d.px, lib.px, false);
        // libjpeg's own luminance (a grey decode of the same file) against our fourth byte.
        std::vector<uint8_t> libY = ToBgrx(LibjpegDecode(j, JCS_GRAYSCALE));
        std::vector<uint8_t> ourY = d.px;
        for (size_t i = 0; i < ourY.size(); i += 4) ourY[i] = ourY[i + 1] = ourY[i + 2] = ourY[i + 3];
        const Diff dy = Compare(ourY, libY, false);
        std::printf("[ %-22s %-14s] exact: max %d PSNR %.1f dB | libjpeg: max %d PSNR %.1f dB | luma: max %d\n", what,
                    c.name, de.maxDiff, de.psnr, dl.maxDiff, dl.psnr, dy.maxDiff);
        EXPECT_LE(dy.maxDiff, 2) << "luminance against libjpeg";
        if (c.hY == 1 && c.vY == 1) {
            EXPECT_LE(dl.maxDiff, 2) << "full-resolution chroma against libjpeg";
        } else {
            // libjpeg interpolates chroma with a triangle filter, we with the cosine
            // interpolation of the block: close, not equal.
            EXPECT_GE(dl.psnr, 30.0) << "subsampled chroma against libjpeg";
        }
    }
}

}  // namespace

TEST(FastJpegDec, SyntheticCorpusMatchesLibjpeg)
{
    CheckCorpus(Synthetic(333, 201), "synthetic 333x201");
    CheckCorpus(Synthetic(17, 9, 3, 3), "synthetic 17x9");
    CheckCorpus(FlatAndTextured(136, 64), "flat and textured 136x64");
}

TEST(FastJpegDec, PhotographCorpusMatchesLibjpeg)
{
    if (!QDir(QString::fromLatin1(kPhotoDir)).exists()) GTEST_SKIP() << "mate-backgrounds is not installed";
    int used = 0;
    for (const char* name : {"Storm.jpg", "LadyBird.jpg", "Wood.jpg"}) {
        const Picture p = Photo(QString::fromLatin1(name), 4, 321, 239);
        if (p.w == 0) continue;
        CheckCorpus(p, name);
        ++used;
    }
    if (used == 0) GTEST_SKIP() << "no baseline photograph found";
}

TEST(FastJpegDec, InstalledWallpapersDecodeOrAreRefused)
{
    // Whole baseline wallpapers against libjpeg; progressive ones are refused.
    QDir dir(QString::fromLatin1(kPhotoDir));
    if (!dir.exists()) GTEST_SKIP() << "mate-backgrounds is not installed";
    int baseline = 0, progressive = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray j = f.readAll();
        bool isProgressive = false;
        ForEachSegment(j, [&](uint8_t m, int) { isProgressive |= m == 0xC2; });
        const Decoded d = Fast(j);
        if (isProgressive) {
            EXPECT_EQ(d.code, JPEG_FORMATNOTSUPPORTED) << name.toStdString();
            ++progressive;
            continue;
        }
        ASSERT_EQ(d.code, JPEG_OK) << name.toStdString();
        const Diff dl = Compare(d.px, LibjpegDecode(j).px, false);
        std::printf("[ %-16s %dx%d ] libjpeg: max %d PSNR %.1f dB\n", qPrintable(name), d.w, d.h, dl.maxDiff, dl.psnr);
        EXPECT_GE(dl.psnr, 40.0) << name.toStdString();
        ++baseline;
        if (baseline >= 3) break;  // keeps the run short
    }
    EXPECT_GT(baseline + progressive, 0);
}

TEST(FastJpegDec, TwelveBitFramesAreScaledToEightBits)
{
    const QByteArray j8 = Encode(Synthetic(40, 24), EncodeOpts());
    const QByteArray j12 = To12Bit(j8);
    ASSERT_NE(j12, j8);
    int w = 0, h = 0;
    const std::vector<uint8_t> scalarPx = ScalarReference(j8, w, h);
    for (const auto& [path, name] : VectorPaths()) {
        ASSERT_TRUE(JpegForceVectorPath(path));
        const Decoded d8 = Fast(j8), d12 = Fast(j12);
        JpegForceVectorPath(TJpegVectorPath::Auto);
        ASSERT_EQ(d8.code, JPEG_OK);
        ASSERT_EQ(d12.code, JPEG_OK);
        EXPECT_EQ(d12.px, d8.px) << name;
        EXPECT_EQ(d12.px, scalarPx) << name;
    }
}

TEST(FastJpegDec, SamplingEdgeCases)
{
    // Width 17 with 4:2:0: the MCU is 16 wide, so two MCUs per row.
    const Decoded d = Fast(Encode(Synthetic(17, 5), EncodeOpts()));
    ASSERT_EQ(d.code, JPEG_OK);
    EXPECT_EQ(d.pw, 32);
    EXPECT_EQ(d.w, 17);

    // Grey: all three colour bytes equal.
    Picture grey = Synthetic(30, 20, 1);
    const Decoded g = Fast(Encode(grey, EncodeOpts()));
    ASSERT_EQ(g.code, JPEG_OK);
    EXPECT_EQ(g.comps, 1);
    for (size_t i = 0; i < g.px.size(); i += 4) {
        ASSERT_EQ(g.px[i], g.px[i + 1]);
        ASSERT_EQ(g.px[i], g.px[i + 2]);
    }

    // A grey frame that declares 2x2 sampling is still coded block by block.
    EncodeOpts o;
    o.greyH = o.greyV = 2;
    const QByteArray j = Encode(Synthetic(45, 37, 1), o);
    const Decoded g2 = Fast(j);
    ASSERT_EQ(g2.code, JPEG_OK);
    EXPECT_EQ(g2.pw, 48);
    EXPECT_LE(Compare(g2.px, ToBgrx(LibjpegDecode(j, JCS_GRAYSCALE)), false).maxDiff, 2);
}

TEST(FastJpegDec, ChromaIdctInterpolatesWithCosines)
{
    // A 16x16 4:2:0 picture written as coefficients (quality 100: all
    // quantizers 1): luma zero, Cb only DC, Cr only the first horizontal
    // frequency. Cb fills the whole MCU with one value; Cr is the cosine of
    // that frequency sampled at half-sample spacing.
    const int cbDc = 80, crF10 = 120;
    const QByteArray j = EncodeCoefficients(16, 16, true, [&](int c, int, int, JCOEF* b) {
        if (c == 1) b[0] = JCOEF(cbDc);
        if (c == 2) b[1] = JCOEF(crF10);
    });
    ASSERT_FALSE(j.isEmpty());

    const Decoded d = Fast(j);
    ASSERT_EQ(d.code, JPEG_OK);
    const double cb = cbDc / 8.0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double cr = 0.25 * std::sqrt(0.5) * crF10 * std::cos((2 * x + 1) * M_PI / 32.0);
            const uint8_t* p = &d.px[size_t(y * 16 + x) * 4];
            EXPECT_EQ(p[0], int(std::nearbyint(128 + 1.772 * cb))) << x << "," << y;
            EXPECT_NEAR(p[2], 128 + 1.402 * cr, 0.51) << x << "," << y;
            EXPECT_EQ(p[3], 128);
        }
}

// Blocks of chosen coefficients, where the Huffman decoding takes its less
// common turns: each picture must give the scalar formulas' pixels, bit for
// bit, on every vector path.
TEST(FastJpegDec, CoefficientPatternsMatchTheScalarFormulas)
{
    static constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Block (component c, index i in the picture) set by zigzag position.
    using Fill = std::function<void(int c, int i, JCOEF* zz)>;
    struct Case {
        const char* name;
        Fill fill;
        bool stuffed;  // the entropy data must hold 0xFF 0x00 pairs
        bool optimized = false;  // Huffman tables made for the data
    };
    const Case cases[] = {
        // The last position filled: the block ends without an end-of-block
        // code, so whatever follows in the lookup bits is the next block's DC.
        {"small values up to position 63", [](int, int i, JCOEF* z) { for (int k = 1; k < 64; ++k) z[k] = JCOEF((k + i) % 3 - 1); }, false},
        {"one value at position 63", [](int, int i, JCOEF* z) { z[63] = JCOEF(i % 2 ? 1 : -1); }, false},
        {"two values ending at 63", [](int, int i, JCOEF* z) { z[62] = 1; z[63] = JCOEF(i % 2 ? 1 : -2); }, false},
        {"two values, the first at 63 after a run", [](int, int i, JCOEF* z) { z[1] = JCOEF(i % 5); z[63] = -1; }, false},
        // Runs of 16 zeros and more, alone or in a row, then a value.
        {"run of exactly 16 zeros", [](int, int, JCOEF* z) { z[1] = 3; z[18] = -1; }, false},
        {"runs of 32 and 47 zeros", [](int c, int, JCOEF* z) { z[c == 0 ? 33 : 48] = 1; }, false},
        {"run of 16 then the last position", [](int, int, JCOEF* z) { z[46] = 2; z[63] = 1; }, false},
        // Codes and values longer than the lookup: large values, long runs with large values.
        {"large values", [](int, int i, JCOEF* z) { for (int k = 1; k < 64; k += 7) z[k] = JCOEF((i + k) % 2 ? 1023 : -1000); }, false},
        {"run of 15 then a large value", [](int, int, JCOEF* z) { z[16] = 700; z[32] = -513; z[48] = 1; }, false},
        {"mid-sized values", [](int, int i, JCOEF* z) { for (int k = 1; k < 40; ++k) z[k] = JCOEF(((k * 7 + i) % 64) - 32); }, false},
        // Blocks ending at every position from 1 to 15: the first that holds
        // a horizontal frequency of 4 or more is 14.
        {"last value at positions 1 to 15", [](int c, int i, JCOEF* z) { for (int k = 1; k <= 1 + (i * 7 + c * 13) % 15; ++k) z[k] = JCOEF(k % 2 ? 5 : -4); }, false},
        // Long runs of one bits: many 0xFF bytes, each followed by a stuffed 0x00.
        {"stuffed bytes", [](int, int, JCOEF* z) { for (int k = 1; k < 64; ++k) z[k] = 1023; }, true},
        // Dense, DC-only and sparse blocks in turn: nothing of one block may stay for the next.
        {"dense, flat and sparse in turn", [](int, int i, JCOEF* z) {
             if (i % 3 == 0) {
                 for (int k = 1; k < 64; ++k) z[k] = JCOEF(k % 2 ? 9 : -9);
             } else if (i % 3 == 2) {
                 z[2] = 5;
             }
         }, false},
        {"random sparse values", [](int c, int i, JCOEF* z) {
             std::mt19937 r(unsigned(c * 1000 + i));
             for (int k = 1; k < 64; ++k)
                 if (r() % 4 == 0) z[k] = JCOEF(int(r() % 41) - 20) * (r() % 8 == 0 ? 25 : 1);
         }, false},
        // Tables made for the data give the common symbols codes of one or
        // two bits, so that wide values fit the lookup with their code.
        {"8-bit values after a short code", [](int, int i, JCOEF* z) { for (int k = 1; k < 64; ++k) z[k] = JCOEF((k + i) % 2 ? 200 - k : k - 250); }, false, true},
        {"7-bit values paired after a 1-bit code", [](int, int i, JCOEF* z) { for (int k = 1; k < 64; ++k) z[k] = JCOEF(k % 3 == 0 ? ((k + i) % 2 ? 100 : -90) : (k % 2 ? 1 : -1)); }, false, true},
    };
    for (const Case& cs : cases)
        for (const bool sub : {true, false}) {
            SCOPED_TRACE(std::string(cs.name) + (sub ? " 4:2:0" : " 4:4:4"));
            const int w = 48, h = 32;
            const QByteArray j = EncodeCoefficients(w, h, sub, [&](int c, int bx, int by, JCOEF* b) {
                JCOEF z[64] = {};
                const int i = by * 16 + bx;
                z[0] = JCOEF((i * 37 + c * 11) % 200 - 100);
                cs.fill(c, i, z);
                for (int k = 0; k < 64; ++k) b[kZigzag[k]] = z[k];
            }, cs.optimized);
            ASSERT_FALSE(j.isEmpty());
            if (cs.stuffed) {
                EXPECT_GT(j.count(QByteArray("\xFF\x00", 2)), 10);
            }
            int sw = 0, sh = 0;
            const std::vector<uint8_t> ref = ScalarReference(j, sw, sh);
            ASSERT_EQ(sw, w);
            for (const auto& [path, name] : VectorPaths()) {
                ASSERT_TRUE(JpegForceVectorPath(path));
                const Decoded d = Fast(j);
                JpegForceVectorPath(TJpegVectorPath::Auto);
                ASSERT_EQ(d.code, JPEG_OK) << name;
                EXPECT_EQ(Compare(d.px, ref, true).maxDiff, 0) << name;
            }
        }
}

TEST(FastJpegDec, RefusesWhatIsOutsideTheSubset)
{
    const Picture pic = Synthetic(40, 30);
    EncodeOpts prog;
    prog.progressive = true;
    EXPECT_EQ(Fast(Encode(pic, prog)).code, JPEG_FORMATNOTSUPPORTED);

    Picture cmyk;
    cmyk.w = 16;
    cmyk.h = 16;
    cmyk.comps = 4;
    cmyk.px.assign(16 * 16 * 4, 100);
    EXPECT_EQ(Fast(Encode(cmyk, EncodeOpts())).code, JPEG_FORMATNOTSUPPORTED);

    const QByteArray good = Encode(pic, EncodeOpts());
    // A marker other than SOI first.
    EXPECT_EQ(Fast(QByteArray("\xFF\xE0\x00\x04xx", 6) + good).code, JPEG_FORMATNOTSUPPORTED);
    // Bytes without a marker before SOI are ignored.
    const Decoded pre = Fast(QByteArray("junk\x00\xFF\x00\x12", 8) + good);
    EXPECT_EQ(pre.code, JPEG_OK);
    EXPECT_EQ(pre.px, Fast(good).px);

    // A frame beyond the side limit, and one whose data could never fill it,
    // are refused before anything is allocated.
    QByteArray big = good;
    ForEachSegment(good, [&](uint8_t m, int at) {
        if (m == 0xC0) big[at + 5] = char(0xA0), big[at + 6] = 0x00;  // height 40960
    });
    EXPECT_EQ(Fast(big).code, JPEG_FORMATNOTSUPPORTED);
    QByteArray huge = good;
    ForEachSegment(good, [&](uint8_t m, int at) {
        if (m == 0xC0) huge[at + 5] = char(0x4E), huge[at + 6] = 0x20, huge[at + 7] = char(0x4E), huge[at + 8] = 0x20;  // 20000 x 20000
    });
    EXPECT_EQ(Fast(huge).code, JPEG_EOF);
}

TEST(FastJpegDec, TruncatedAndDamagedData)
{
    const QByteArray good = Encode(Synthetic(64, 48), EncodeOpts());
    ASSERT_EQ(Fast(good).code, JPEG_OK);
    EXPECT_EQ(Fast(good.left(good.size() / 2)).code, JPEG_EOF);  // cut in the scan
    EXPECT_EQ(Fast(good.left(good.size() - 2)).code, JPEG_EOF);  // scan complete, no EOI
    EXPECT_EQ(Fast(good.left(40)).code, JPEG_EOF);               // segment runs past the end
    EXPECT_EQ(Fast(QByteArray(10, 'a')).code, JPEG_EOF);
    EXPECT_EQ(Fast(QByteArray()).code, JPEG_EOF);

    // EOI after the first restart interval: the rest of the image was never decoded.
    EncodeOpts o;
    o.restart = 1;
    const QByteArray rst = Encode(Synthetic(64, 48), o);
    const int firstRst = rst.indexOf(QByteArray("\xFF\xD0", 2));
    ASSERT_GT(firstRst, 0);
    EXPECT_EQ(Fast(rst.left(firstRst) + QByteArray("\xFF\xD9", 2)).code, JPEG_EOF);

    // Every byte flipped in turn: a result code or a picture, never a crash.
    for (int i = 2; i < good.size(); i += 7) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x5A);
        const Decoded d = Fast(bad);
        EXPECT_TRUE(d.code == JPEG_OK || d.code == JPEG_EOF || d.code == JPEG_FORMATNOTSUPPORTED);
    }
}

TEST(FastJpegDec, RestartMarkersInAnyOrderAndSkippedSegments)
{
    const Picture pic = Synthetic(80, 48);
    EncodeOpts o;
    o.restart = 2;
    const QByteArray j = Encode(pic, o);
    const Decoded ref = Fast(j);
    ASSERT_EQ(ref.code, JPEG_OK);
    // Renumber the restart markers in reverse order.
    QByteArray shuffled = j;
    int n = 0;
    for (int i = j.indexOf(QByteArray("\xFF\xDA", 2)); i + 1 < j.size(); ++i)
        if (uint8_t(j[i]) == 0xFF && (uint8_t(j[i + 1]) & 0xF8) == 0xD0) shuffled[i + 1] = char(0xD7 - (n++ % 8));
    ASSERT_GT(n, 3);
    const Decoded d = Fast(shuffled);
    ASSERT_EQ(d.code, JPEG_OK);
    EXPECT_EQ(d.px, ref.px);

    EncodeOpts e;
    e.exifAndComment = true;
    const Decoded withExif = Fast(Encode(pic, e));
    ASSERT_EQ(withExif.code, JPEG_OK);
    EXPECT_EQ(withExif.px, Fast(Encode(pic, EncodeOpts())).px);
}

// Files whose three components libjpeg reads as R, G, B go to libjpeg (the
// fast decoder refuses them); the others decode to libjpeg's colours.
TEST(FastJpegDec, RgbStoredFilesAreLeftToLibjpeg)
{
    const Picture pic = Synthetic(48, 32);
    EncodeOpts o;
    o.rgb = true;
    const QByteArray rgb = Encode(pic, o);
    EncodeOpts ycc;
    ycc.hY = ycc.vY = 1;
    const QByteArray jfif = Encode(pic, ycc);
    // The segment with the marker, with its header.
    const auto segment = [](const QByteArray& j, uint8_t marker) {
        QByteArray seg;
        ForEachSegment(j, [&](uint8_t m, int at) {
            if (m == marker && seg.isEmpty()) seg = j.mid(at, 2 + ((uint8_t(j[at + 2]) << 8) | uint8_t(j[at + 3])));
        });
        return seg;
    };
    const QByteArray adobe = segment(rgb, 0xEE), app0 = segment(jfif, 0xE0);
    ASSERT_FALSE(adobe.isEmpty()) << "libjpeg writes Adobe's segment for RGB";
    ASSERT_FALSE(app0.isEmpty());
    const auto without = [&](const QByteArray& j, const QByteArray& seg) { return QByteArray(j).replace(seg, QByteArray()); };
    const auto withTransform = [&](const QByteArray& j, int t) {
        QByteArray changed = adobe;
        changed[4 + 11] = char(t);
        return QByteArray(j).replace(adobe, changed);
    };
    // Component ids 1, 2, 3 in the frame and the scan header.
    const auto numbered = [](const QByteArray& j) {
        QByteArray out = j;
        ForEachSegment(j, [&](uint8_t m, int at) {
            for (int i = 0; i < 3; ++i) {
                if (m == 0xC0) out[at + 4 + 6 + 3 * i] = char(1 + i);
                if (m == 0xDA) out[at + 4 + 1 + 2 * i] = char(1 + i);
            }
        });
        return out;
    };
    const struct {
        const char* why;
        QByteArray file;
        bool rgbStored;
    } cases[] = {
        {"cjpeg -rgb: Adobe transform 0, ids R G B", rgb, true},
        {"ids R G B without Adobe's segment", without(rgb, adobe), true},
        {"Adobe transform 0, ids 1 2 3", numbered(rgb), true},
        {"Adobe transform 1 says YCbCr over ids R G B", withTransform(rgb, 1), false},
        {"JFIF says YCbCr over ids R G B", without(rgb, adobe).insert(2, app0), false},
        // libjpeg reads JFIF's segment only when it holds 14 bytes.
        {"a 5-byte JFIF segment over ids R G B", without(rgb, adobe).insert(2, QByteArray("\xFF\xE0\x00\x07JFIF\0", 9)), true},
        {"JFIF with ids 1 2 3", jfif, false},
    };
    for (const auto& c : cases) {
        const Decoded d = Fast(c.file);
        const std::vector<uint8_t> lib = ToBgrx(LibjpegDecode(c.file, JCS_EXT_BGRX));
        ASSERT_EQ(lib.size(), size_t(48 * 32 * 4)) << c.why;
        if (c.rgbStored) {
            EXPECT_EQ(d.code, JPEG_FORMATNOTSUPPORTED) << c.why << ": decoded, max " << Compare(d.px, lib, false).maxDiff
                                                       << " off libjpeg";
        } else {
            ASSERT_EQ(d.code, JPEG_OK) << c.why;
            EXPECT_LE(Compare(d.px, lib, false).maxDiff, 2) << c.why;
        }
    }
}

// Bits written MSB first, with 0xFF stuffed and the last byte padded with ones.
struct BitWriter {
    QByteArray out;
    uint32_t acc = 0;
    int n = 0;
    void Put(const char* bits)
    {
        for (; *bits; ++bits) {
            acc = (acc << 1) | uint32_t(*bits == '1');
            if (++n == 8) Flush();
        }
    }
    void Flush()
    {
        out.append(char(acc));
        if (uint8_t(acc) == 0xFF) out.append('\0');
        acc = 0;
        n = 0;
    }
    QByteArray Done()
    {
        while (n) Put("1");
        return out;
    }
};

// An AC table with end-of-block codes of two lengths (2 and 3 bits), as a
// damaged file has: the block whose last two coefficients come with the
// shorter end code behind them must leave the reader where libjpeg does.
TEST(FastJpegDec, EndCodesOfTwoLengthsInOneTable)
{
    QByteArray j("\xFF\xD8", 2);
    // Quantization: 255 for DC (a DC read off by a bit shows), 1 elsewhere.
    j += QByteArray("\xFF\xDB\x00\x43\x00", 5) + char(255) + QByteArray(63, 1);
    j += QByteArray("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x10\x01\x01\x11\x00", 13);  // grey 16 x 8
    // DC: "0" size 0, "10" size 1.
    j += QByteArray("\xFF\xC4\x00\x15\x00", 5) + QByteArray("\x01\x01", 2) + QByteArray(14, 0) + QByteArray("\x00\x01", 2);
    // AC: "00" end, "010" run 0 size 1, "011" end again, "1000" run 1 size 1.
    j += QByteArray("\xFF\xC4\x00\x17\x10", 5) + QByteArray("\x00\x01\x02\x01", 4) + QByteArray(12, 0)
         + QByteArray("\x00\x01\x00\x11", 4);
    j += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    BitWriter bits;
    // Block 0: DC 0; +1 at position 2, then +1 at 3 .. 63, so that the
    // last lookup takes positions 62 and 63 and the next block's DC and
    // end code ("0" "00") read as the 2-bit end code behind them.
    bits.Put("0");
    bits.Put("10001");
    for (int k = 3; k <= 63; ++k) bits.Put("0101");
    // Block 1: DC 0, end of block.
    bits.Put("0");
    bits.Put("00");
    j += bits.Done() + QByteArray("\xFF\xD9", 2);

    const Picture lib = LibjpegDecode(j, JCS_GRAYSCALE);
    ASSERT_EQ(lib.w, 16) << "libjpeg decodes the file";
    const Decoded d = Fast(j);
    if (d.code == JPEG_FORMATNOTSUPPORTED) return;  // left to libjpeg
    ASSERT_EQ(d.code, JPEG_OK);
    EXPECT_LE(Compare(d.px, ToBgrx(lib), false).maxDiff, 2) << "the second block read from the wrong bit";
}

// The pixel block released last is kept for the next decode only up to a
// wallpaper's size.
TEST(FastJpegDec, SpareBlockOnlyUpToAWallpapersSize)
{
    Picture wall, panorama;
    for (auto [p, w, h] : {std::tuple{&wall, 3840, 2160}, std::tuple{&panorama, 12800, 3000}}) {
        p->w = w;
        p->h = h;
        p->comps = 1;
        p->px.assign(size_t(w) * h, 90);
    }
    EncodeOpts o;
    o.quality = 50;
    const QByteArray wallJpeg = Encode(wall, o), panoramaJpeg = Encode(panorama, o);
    ASSERT_EQ(Fast(wallJpeg).code, JPEG_OK);
    EXPECT_GE(JpegSpareBytes(), size_t(3840) * 2160 * 4) << "a 4K block is kept";
    ASSERT_EQ(Fast(panoramaJpeg).code, JPEG_OK);
    EXPECT_EQ(JpegSpareBytes(), 0u) << "a 12800 x 3000 block (154 MB) is kept";
    ASSERT_EQ(Fast(wallJpeg).code, JPEG_OK);
    EXPECT_GT(JpegSpareBytes(), 0u);
}

TEST(FastJpegDec, FreeActsOnlyOnTaggedRecords)
{
    RJpegImage* none = nullptr;
    JpegFree(none);
    EXPECT_EQ(none, nullptr);
    RJpegImage fake{};
    RJpegImage* p = &fake;
    JpegFree(p);
    EXPECT_EQ(p, &fake);
}

TEST(FastJpegDecHelper, LoadJpegFastResultsAndMessages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const Picture pic = Synthetic(37, 23);
    const QByteArray good = Encode(pic, EncodeOpts());
    QString msg = QStringLiteral("old");

    const QImage bmp = LoadJpegFast(write(QStringLiteral("a.jpg"), good), msg);
    ASSERT_FALSE(bmp.isNull());
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_EQ(bmp.format(), kWorkFormat);
    EXPECT_EQ(bmp.size(), QSize(37, 23));
    const Decoded d = Fast(good);
    for (int y = 0; y < bmp.height(); ++y) {
        const uint8_t* row = bmp.constScanLine(y);
        for (int x = 0; x < bmp.width(); ++x) {
            ASSERT_EQ(row[4 * x], d.px[size_t(y * d.w + x) * 4]);
            ASSERT_EQ(row[4 * x + 2], d.px[size_t(y * d.w + x) * 4 + 2]);
            ASSERT_EQ(row[4 * x + 3], 0xFF);  // opaque, as the working format wants
        }
    }

    EncodeOpts prog;
    prog.progressive = true;
    EXPECT_TRUE(LoadJpegFast(write(QStringLiteral("p.jpg"), Encode(pic, prog)), msg).isNull());
    EXPECT_EQ(msg, QStringLiteral("JPEG_FORMATNOTSUPPORTED!"));
    EXPECT_TRUE(LoadJpegFast(write(QStringLiteral("t.jpg"), good.left(good.size() / 2)), msg).isNull());
    EXPECT_EQ(msg, QStringLiteral("JPEG_EOF!"));
    EXPECT_TRUE(LoadJpegFast(write(QStringLiteral("9.jpg"), good.left(9)), msg).isNull());
    EXPECT_EQ(msg, QStringLiteral("File is too small!"));
    EXPECT_TRUE(LoadJpegFast(write(QStringLiteral("10.jpg"), QByteArray(10, 'x')), msg).isNull());
    EXPECT_EQ(msg, QStringLiteral("JPEG_EOF!"));
    EXPECT_TRUE(LoadJpegFast(dir.filePath(QStringLiteral("missing.jpg")), msg).isNull());
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_TRUE(LoadJpegFast(QString(5000, QLatin1Char('a')), msg).isNull());
    EXPECT_EQ(msg, QStringLiteral("File name too long!"));
    EXPECT_FALSE(LoadJpegFast(dir.filePath(QStringLiteral("a.jpg"))).isNull());
    EXPECT_TRUE(JpegToBitmap(nullptr).isNull());

    // The bitmap shares the decoder's pixel rows and outlives the record.
    RJpegImage* img = nullptr;
    ASSERT_EQ(JpegDecode(good.constData(), int32_t(good.size()), img), JPEG_OK);
    QImage shared = JpegToBitmap(img);
    QImage second = JpegToBitmap(img);
    JpegFree(img);
    EXPECT_EQ(shared, bmp);
    second = QImage();
    shared.setPixel(0, 0, 0xFF123456u);
    EXPECT_EQ(shared.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(shared.pixel(36, 22), bmp.pixel(36, 22));
}
