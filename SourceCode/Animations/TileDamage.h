#pragma once
// The changed parts of a frame kept as tiles: the CPU effects mark the
// tiles of their W x H frame that a frame wrote, and FlaggedTileRects turns
// the marks into few rectangles for the desktop window to show. Any thread.

#include <QRect>
#include <cstdint>
#include <vector>

// Rectangles covering exactly the flagged tiles (Flags row by row, TilesX a
// row; tiles TileW x TileH, those at the right and bottom edges cut to W x
// H): each row's runs of flagged tiles, a run joined with the one below
// when both span the same columns. Out is replaced.
void FlaggedTileRects(const std::vector<uint8_t>& Flags, int TilesX, int TilesY, int TileW, int TileH, int W, int H,
                      std::vector<QRect>& Out);
