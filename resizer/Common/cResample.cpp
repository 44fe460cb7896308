/*
 * Scales Src into Dst bilinearly in 15-bit fixed point. Each destination row picks two
 * neighbouring source rows and each column two neighbouring columns, and the four pixels are
 * blended by their fractional distances. Rows are handed out in ranges through
 * Resample::ParallelRanges. Each range writes only its own destination rows and only reads the
 * source.
 */
#include "cResample.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/Resample.h"

#include <cstdint>

void SmoothResize(TBitmap* Src, TBitmap* Dst)
{
    if (!Src || !Dst || Src->Empty() || Dst->Empty())
        throw Exception(QStringLiteral("SmoothResize: empty bitmap"));
    const int ws = Src->Width(), hs = Src->Height();
    const int wd = Dst->Width(), hd = Dst->Height();
    // The cap keeps (ws - 1) * 32768, and with it every fixed-point position, inside uint32_t.
    if (ws > 65536 || hs > 65536)
        throw Exception(QStringLiteral("SmoothResize: source too large"));
    if (Src->PixelFormat() != pf24bit) Src->SetPixelFormat(pf24bit);
    if (Dst->PixelFormat() != pf24bit) Dst->SetPixelFormat(pf24bit);

    // Example: ws = 5 and wd = 3 give stepX = 4 * 32768 / 3 = 43690, so x = 2 lands at 87380,
    // which is column 2 with fraction 21844.
    const uint32_t stepX = uint32_t((int64_t(ws - 1) * 32768) / wd);
    const uint32_t stepY = uint32_t((int64_t(hs - 1) * 32768) / hd);
    // A one-pixel-wide source has no right neighbour: read the same column.
    const int rightOff = ws > 1 ? 4 : 0;
    const TBitmap& src = *Src;
    uint8_t* dstBits = Dst->ScanLine(0);
    const qsizetype dstStride = Dst->BytesPerLine();

    Resample::ParallelRanges(hd, 16, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint32_t posY = uint32_t(y) * stepY;
            const int top = int(posY >> 15);
            const int bottom = top < hs - 1 ? top + 1 : top;
            const uint32_t fy = posY & 32767, iy = 32768 - fy;
            const uint8_t* rt = src.ScanLine(top);
            const uint8_t* rb = src.ScanLine(bottom);
            uint8_t* d = dstBits + y * dstStride;
            uint32_t posX = 0;
            for (int x = 0; x < wd; ++x, posX += stepX, d += 4) {
                const int col = int(posX >> 15);
                const uint32_t fx = posX & 32767;
                // The four weights always add up to iy + fy = 32768, so the shifted sum never
                // exceeds 255.
                const uint32_t wtr = (fx * iy) >> 15, wtl = iy - wtr;
                const uint32_t wbr = (fx * fy) >> 15, wbl = fy - wbr;
                const uint8_t* t = rt + col * 4;
                const uint8_t* b = rb + col * 4;
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t((t[c] * wtl + t[c + rightOff] * wtr + b[c] * wbl + b[c + rightOff] * wbr) >> 15);
                d[3] = 0xFF;
            }
        }
    });
}
