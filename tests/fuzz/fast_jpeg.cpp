// Fuzz target of the fast JPEG decoder: any input either decodes to a
// consistent picture or gives a result code, without reading or writing
// outside its buffers.
#include "FastJpegDec.h"
#include "FastJpegDecHelper.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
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
    } else if (img) {
        std::abort();
    }
    return 0;
}
