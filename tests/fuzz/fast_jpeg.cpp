// Fuzz target of the fast JPEG decoder: any input either decodes to a
// consistent picture or gives a result code, without reading or writing
// outside its buffers or allocating more than the input justifies. What
// libjpeg-turbo refuses, the fast decoder must not decode either.
#include "AllocLimit.h"
#include "FastJpegDec.h"
#include "FastJpegDecHelper.h"
#include "Vcl/Imaging/JpegErrorJump.h"

#include <QByteArray>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
// why holds its error message otherwise. Rows go through one row buffer.
bool LibjpegDecodes(const QByteArray& data, std::vector<uint8_t>& row, char* why)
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
    ci.out_color_space = JCS_EXT_BGRX;
    ci.mem->max_memory_to_use = 256L << 20;
    jpeg_start_decompress(&ci);
    row.resize(size_t(ci.output_width) * 4);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&ci, &r, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return true;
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
        JpegFree(img);
        if (img) std::abort();
        // The differential check, on what the loader hands to both decoders
        // (data starting with SOI); libjpeg-turbo here reads 8-bit frames only.
        static std::vector<uint8_t> row;
        char why[JMSG_LENGTH_MAX] = "";
        if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && FramePrecision(data, size) == 8
            && !LibjpegDecodes(RenumberRestarts(data, size), row, why)) {
            std::fprintf(stderr, "the fast decoder decodes what libjpeg-turbo refuses (%s)\n", why);
            std::abort();
        }
    } else if (img) {
        std::abort();
    }
    return 0;
}
