/*
 * Merges flagged tiles into rectangles in one pass over the tile rows. The rectangles ending at
 * the previous row are kept in open, and one grows downwards only when a run in the current row
 * starts at the same x and has the same clipped width.
 */
#include "TileDamage.h"

#include <algorithm>

void FlaggedTileRects(const std::vector<uint8_t>& Flags, int TilesX, int TilesY, int TileW, int TileH, int W, int H,
                      std::vector<QRect>& Out)
{
    Out.clear();
    // Runs of the row above that may still grow downwards.
    std::vector<QRect> open, next;
    for (int ty = 0; ty < TilesY; ++ty) {
        const int y0 = ty * TileH, y1 = std::min(H, y0 + TileH);
        next.clear();
        for (int tx = 0; tx < TilesX;) {
            // Flags must hold at least TilesX times TilesY entries, row-major; the index is not
            // checked.
            if (!Flags[size_t(ty) * size_t(TilesX) + size_t(tx)]) {
                ++tx;
                continue;
            }
            int end = tx + 1;
            while (end < TilesX && Flags[size_t(ty) * size_t(TilesX) + size_t(end)]) ++end;
            // Edges are cut to the frame. With TileW 64, W 150 and three tiles a row, a run over
            // tiles 0-1 spans 0-128 and one over 0-2 spans 0-150, so those two never join.
            const int x0 = tx * TileW, x1 = std::min(W, end * TileW);
            auto above = std::find_if(open.begin(), open.end(),
                                      [&](const QRect& r) { return r.left() == x0 && r.width() == x1 - x0; });
            if (above != open.end()) {
                next.push_back(QRect(x0, above->top(), x1 - x0, y1 - above->top()));
                // Removing the matched rectangle leaves in open only those that this row did not
                // continue.
                open.erase(above);
            } else {
                next.push_back(QRect(x0, y0, x1 - x0, y1 - y0));
            }
            tx = end;
        }
        // Rectangles not continued by this row are complete, so they are output now.
        Out.insert(Out.end(), open.begin(), open.end());
        open.swap(next);
    }
    // The rectangles still open after the last row reach the bottom and are output here.
    Out.insert(Out.end(), open.begin(), open.end());
}
