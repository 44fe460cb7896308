// Fuzz target of the still lossy WebP decoder: any input either decodes or is
// refused, without reading or writing outside its buffers or allocating more
// than the input justifies. A picture it decodes, libwebp must decode too,
// to the same planes (what it refuses goes to libwebp anyway).
#include "AllocLimit.h"
#include "FastWebPDec.h"

#include <webp/decode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> y, u, v;
    int w = 0, h = 0;
    bool ours;
    {
        AllocLimitAllThreads limit(size_t(64) << 20);
        ours = FastWebPDecodeYuv(data, size, y, u, v, w, h, (size & 1) ? 1 : 0);
    }
    if (!ours) return 0;
    int lw = 0, lh = 0, ys = 0, uvs = 0;
    uint8_t *lu = nullptr, *lv = nullptr;
    uint8_t* ly = WebPDecodeYUV(data, size, &lw, &lh, &lu, &lv, &ys, &uvs);
    if (!ly || lw != w || lh != h) {
        std::fprintf(stderr, "decoded %dx%d where libwebp %s\n", w, h, ly ? "gives another size" : "refuses");
        std::abort();
    }
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    bool same = true;
    for (int j = 0; j < h; ++j) same = same && std::memcmp(y.data() + size_t(j) * size_t(w), ly + size_t(j) * size_t(ys), size_t(w)) == 0;
    for (int j = 0; j < ch; ++j) {
        same = same && std::memcmp(u.data() + size_t(j) * size_t(cw), lu + size_t(j) * size_t(uvs), size_t(cw)) == 0;
        same = same && std::memcmp(v.data() + size_t(j) * size_t(cw), lv + size_t(j) * size_t(uvs), size_t(cw)) == 0;
    }
    WebPFree(ly);
    if (!same) {
        std::fprintf(stderr, "planes differ from libwebp's (%dx%d)\n", w, h);
        std::abort();
    }
    const int shift = int(size % 4);
    const int ow = (w + (1 << shift) - 1) >> shift, oh = (h + (1 << shift) - 1) >> shift;
    std::vector<uint8_t> bgra(size_t(ow) * size_t(oh) * 4);
    // Rows handed on as they are final: in order, within the picture, all of them at the end.
    int told = 0;
    const auto onRows = [&](int n) {
        if (n <= told || n > oh) std::abort();
        told = n;
    };
    if (!FastWebPDecodeBgra(data, size, shift, bgra.data(), ptrdiff_t(ow) * 4, (size & 2) ? 1 : 0, onRows)) {
        std::fprintf(stderr, "colours refused where the planes decoded\n");
        std::abort();
    }
    if (told != oh) std::abort();
    return 0;
}
