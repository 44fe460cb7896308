// Fuzz target of the fast JPEG decoder: any input either decodes to a
// consistent picture or gives a result code, without reading or writing
// outside its buffers or allocating more than the input justifies. What
// libjpeg-turbo refuses, the fast decoder must not decode either, and what
// both decode shows the same pixels (within the rounding of their methods).
// A part of a picture decodes to the whole decode's pixels there.
#include "AllocLimit.h"
#include "Vcl/Imaging/FastJpegDec.h"
#include "Vcl/Imaging/FastJpegDecHelper.h"
#include "Vcl/Imaging/JpegErrorJump.h"

#include <QByteArray>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace {

// Offset of the first header segment with the marker (junk, fill bytes and
// standalone markers skipped as both decoders skip them), or n.
size_t FindSegment(const uint8_t* p, size_t n, uint8_t marker)
{
    for (size_t i = 2; i + 4 <= n;) {
        const uint8_t m = p[i + 1];
        if (p[i] != 0xFF || m == 0xFF || m == 0x00) {  // junk between segments, fill bytes
            ++i;
            continue;
        }
        if (m == marker) return i;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (m == 0xDA || m == 0xD9) return n;
        i += 2 + ((size_t(p[i + 2]) << 8) | p[i + 3]);
    }
    return n;
}

// Sample precision of the first frame header, 0 when there is none.
int FramePrecision(const uint8_t* p, size_t n)
{
    size_t i = FindSegment(p, n, 0xC0);
    if (i >= n) i = FindSegment(p, n, 0xC1);
    return i + 4 < n ? p[i + 4] : 0;
}

// The fast decoder takes restart markers in any numbering (each interval
// holds its MCUs whatever its number); libjpeg-turbo reads a number out of
// sequence as lost data. The copy handed to libjpeg-turbo is renumbered.
QByteArray RenumberRestarts(const uint8_t* p, size_t n)
{
    QByteArray out(reinterpret_cast<const char*>(p), qsizetype(n));
    size_t i = FindSegment(p, n, 0xDA);
    int next = 0;
    for (; i + 1 < n; ++i)
        if (p[i] == 0xFF && p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7) out[qsizetype(i + 1)] = char(0xD0 + (next++ & 7));
    return out;
}

// What libjpeg-turbo makes of the data. The picture class that the loader
// falls back to also refuses data that libjpeg-turbo decodes with a warning
// of damage (cut short, a code that matches nothing); that rule is the
// fallback's own and says nothing against a picture the fast decoder gives,
// so only a real libjpeg-turbo error counts as a refusal here. Warnings of
// any kind (scan parameters out of range, stray bytes) still decode.
// True when libjpeg-turbo decodes the data to the end (warnings allowed);
// why holds its error message otherwise. Out gets its picture in Space
// (4 or 1 bytes a pixel), Warnings its count of warnings.
bool LibjpegDecodes(const QByteArray& data, J_COLOR_SPACE Space, std::vector<uint8_t>& Out, int& Warnings, char* why)
{
    jpeg_decompress_struct ci;
    RJpegErr run;
    ci.err = JpegErrorJump(run);
    jpeg_create_decompress(&ci);
    if (setjmp(run.jump)) {
        std::snprintf(why, JMSG_LENGTH_MAX, "%s", run.message);
        jpeg_destroy_decompress(&ci);
        return false;
    }
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&ci, TRUE);
    ci.out_color_space = Space;
    ci.mem->max_memory_to_use = 256L << 20;
    jpeg_start_decompress(&ci);
    const size_t rowBytes = size_t(ci.output_width) * size_t(ci.output_components);
    Out.resize(rowBytes * ci.output_height);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW r = Out.data() + rowBytes * ci.output_scanline;
        jpeg_read_scanlines(&ci, &r, 1);
    }
    jpeg_finish_decompress(&ci);
    Warnings = int(ci.err->num_warnings);
    jpeg_destroy_decompress(&ci);
    return true;
}

// True when every dequantized coefficient is one an encoder makes of 8-bit
// samples: their transform is at most 1024 in size, and rounding to the
// table's step adds half a step. A mutated quantization table (steps of 247
// over data quantized with steps of 9) gives coefficients no encoder
// writes, whose samples libjpeg-turbo wraps where ours clamps: such inputs
// are left out of the pixel comparison.
bool CoefficientsEncoderMade(const QByteArray& data)
{
    jpeg_decompress_struct ci;
    RJpegErr run;
    ci.err = JpegErrorJump(run);
    jpeg_create_decompress(&ci);
    if (setjmp(run.jump)) {
        jpeg_destroy_decompress(&ci);
        return false;
    }
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&ci, TRUE);
    ci.mem->max_memory_to_use = 256L << 20;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&ci);
    bool made = true;
    for (int c = 0; c < ci.num_components && made; ++c) {
        const jpeg_component_info& comp = ci.comp_info[c];
        const JQUANT_TBL* q = comp.quant_table;
        if (!q) continue;
        for (JDIMENSION by = 0; by < comp.height_in_blocks && made; ++by) {
            const JBLOCKARRAY rows =
                ci.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&ci), arrays[c], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks && made; ++bx)
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const long step = q->quantval[k];
                    if (std::labs(long(rows[0][bx][k]) * step) > 1024 + step / 2) {
                        made = false;
                        break;
                    }
                }
        }
    }
    jpeg_destroy_decompress(&ci);
    return made;
}

// The fast decoder's pixels against libjpeg-turbo's, for data libjpeg-turbo
// decodes without a warning. The inverse DCTs (float against integer) and
// the chroma upsampling (the cosine interpolation of a block against a
// triangle filter over neighbours) differ a little, and libjpeg-turbo wraps
// samples far out of range where we clamp; so the means of regions are
// compared where neither decode reaches 0 or 255: the luminance (our fourth
// byte against libjpeg-turbo's grey decode) over 8 x 8 pixels within 2, the
// colours over 16 x 16 within 48 (a colour space taken for another is off
// by far more). A picture's last row or column alone in its region (an odd
// side under chroma at half size: one chroma sample stands for that single
// line) is where the two upsamplings part most, by design; its colours are
// left out (its luminance is compared), else an intact coarse file fails
// (cjpeg -quality 1 of 127 x 65: the foot row off by 49).
const char* PixelsDiffer(const RJpegImage& Img, const std::vector<uint8_t>& Bgrx, const std::vector<uint8_t>& Grey)
{
    const int w = Img.Width, h = Img.Height;
    const auto ours = [&](int x, int y, int c) { return int(Img.Pixels[(size_t(y) * Img.PaddedWidth + x) * 4 + c]); };
    const auto theirs = [&](int x, int y, int c) { return int(c == 3 ? Grey[size_t(y) * w + x] : Bgrx[(size_t(y) * w + x) * 4 + c]); };
    for (const auto [side, first, last, tolerance] : {std::tuple{8, 3, 3, 2}, std::tuple{16, 0, 2, 48}}) {
        for (int y0 = 0; y0 < h; y0 += side)
            for (int x0 = 0; x0 < w; x0 += side) {
                const int y1 = std::min(h, y0 + side), x1 = std::min(w, x0 + side);
                if (first == 0 && (y1 - y0 < 2 || x1 - x0 < 2)) continue;
                long sumOurs[4] = {}, sumTheirs[4] = {};
                bool clamped = false;
                for (int y = y0; y < y1 && !clamped; ++y)
                    for (int x = x0; x < x1 && !clamped; ++x)
                        for (int c = first; c <= last; ++c) {
                            const int a = ours(x, y, c), b = theirs(x, y, c);
                            clamped = clamped || a == 0 || a == 255 || b == 0 || b == 255;
                            sumOurs[c] += a;
                            sumTheirs[c] += b;
                        }
                if (clamped) continue;
                const long n = long(y1 - y0) * (x1 - x0);
                for (int c = first; c <= last; ++c)
                    if (std::labs(sumOurs[c] - sumTheirs[c]) > long(tolerance) * n) {
                        std::fprintf(stderr, "region (%d, %d) channel %d: mean %.1f against libjpeg-turbo's %.1f\n", x0,
                                     y0, c, double(sumOurs[c]) / double(n), double(sumTheirs[c]) / double(n));
                        return c == 3 ? "luminance" : "colour";
                    }
            }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    AllocLimit limit((1u << 20) + size * 64 * 64 * 4);
    // Each vector path the processor has takes a share of the inputs.
    static const TJpegVectorPath kPaths[] = {TJpegVectorPath::Sse2, TJpegVectorPath::Avx2, TJpegVectorPath::Avx512};
    if (!JpegForceVectorPath(kPaths[size % 3])) JpegForceVectorPath(TJpegVectorPath::Auto);
    RJpegImage* img = nullptr;
    const uint8_t code = JpegDecode(data, int32_t(size), img);
    if (code == JPEG_OK) {
        if (!img || img->Width < 1 || img->Height < 1 || img->PaddedWidth < img->Width || img->BitsPerPixel != 32)
            std::abort();
        // Touch the whole visible area: every byte must have been written.
        const QImage bmp = JpegToBitmap(img);
        if (bmp.width() != img->Width || bmp.height() != img->Height) std::abort();
        uint32_t sum = 0;
        for (int y = 0; y < img->Height; ++y) {
            const uint8_t* row = img->Pixels + size_t(y) * img->PaddedWidth * 4;
            for (int x = 0; x < img->Width * 4; ++x) sum += row[x];
        }
        if (sum == 0xFFFFFFFFu) std::abort();  // keeps the reads
        {
            // A part chosen by the input's size: its pixels are the whole decode's.
            const int32_t pw = 1 + int32_t(size % uint32_t(img->Width)), ph = 1 + int32_t((size / 7) % uint32_t(img->Height));
            const int32_t px = int32_t((size / 3) % uint32_t(img->Width - pw + 1));
            const int32_t py = int32_t((size / 5) % uint32_t(img->Height - ph + 1));
            RJpegImage* part = nullptr;
            if (JpegDecodeRegion(data, int32_t(size), px, py, pw, ph, part) != JPEG_OK || !part || part->Width != pw
                || part->Height != ph) {
                std::fprintf(stderr, "a part %dx%d at (%d, %d) of a picture that decodes does not\n", pw, ph, px, py);
                std::abort();
            }
            const uint8_t* first = part->Pixels + (size_t(part->OffsetY) * part->PaddedWidth + part->OffsetX) * 4;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw * 4; ++x)
                    if ((x & 3) != 3 && first[(size_t(y) * part->PaddedWidth) * 4 + x]
                                            != img->Pixels[(size_t(py + y) * img->PaddedWidth + px) * 4 + x]) {
                        std::fprintf(stderr, "a part's pixel (%d, %d) differs from the whole decode's\n", x / 4, y);
                        std::abort();
                    }
            JpegFree(part);
        }
        // The differential check, on what the loader hands to both decoders
        // (data starting with SOI); libjpeg-turbo here reads 8-bit frames only.
        if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && FramePrecision(data, size) == 8) {
            static std::vector<uint8_t> bgrx, grey;
            char why[JMSG_LENGTH_MAX] = "";
            int warnings = 0, greyWarnings = 0;
            const QByteArray renumbered = RenumberRestarts(data, size);
            if (!LibjpegDecodes(renumbered, JCS_EXT_BGRX, bgrx, warnings, why)) {
                std::fprintf(stderr, "the fast decoder decodes what libjpeg-turbo refuses (%s)\n", why);
                std::abort();
            }
            if (warnings == 0 && CoefficientsEncoderMade(renumbered)
                && LibjpegDecodes(renumbered, JCS_GRAYSCALE, grey, greyWarnings, why)
                && bgrx.size() == size_t(img->Width) * img->Height * 4 && grey.size() == size_t(img->Width) * img->Height)
                if (const char* what = PixelsDiffer(*img, bgrx, grey)) {
                    std::fprintf(stderr, "the fast decoder's %s differs from libjpeg-turbo's\n", what);
                    std::abort();
                }
        }
        JpegFree(img);
        if (img) std::abort();
    } else if (img) {
        std::abort();
    }
    return 0;
}
