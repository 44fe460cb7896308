#pragma once
// Large RGB PNGs written row by row (never whole in memory), for tests and
// benchmarks whose decode must take a while. Write makes one near one
// colour (a gradient of a few levels and a faint 50-pixel checker), so it
// deflates to a few MB and shows as that colour on the screen; WriteRows
// takes the rows from the caller. Needs libpng.

#include <QColor>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <png.h>
#include <vector>

namespace BigPng {

inline void WriteToFile(png_structp Png, png_bytep Data, png_size_t N)
{
    std::fwrite(Data, 1, N, static_cast<FILE*>(png_get_io_ptr(Png)));
}
inline void Flush(png_structp) {}

// An RGB PNG of W x H written row by row: FillRow(y, row) fills the W x 3
// bytes of row y. Level is zlib's (-1 its default), Filters libpng's
// PNG_FILTER_* mask. False when the file cannot be written.
template <class RowFiller>
bool WriteRows(const QString& Path, int W, int H, int Level, int Filters, RowFiller FillRow)
{
    FILE* f = std::fopen(QFile::encodeName(Path).constData(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(size_t(W) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_set_write_fn(png, f, WriteToFile, Flush);
    png_set_compression_level(png, Level);
    png_set_IHDR(png, info, png_uint_32(W), png_uint_32(H), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, Filters);
    png_write_info(png, info);
    for (int y = 0; y < H; ++y) {
        FillRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Near one colour: a gradient of a few levels and a faint 50-pixel checker.
// False when the file cannot be written.
inline bool Write(const QString& Path, int W, int H, QColor Color)
{
    const auto level = [](int Base, int Delta) { return png_byte(std::clamp(Base + Delta, 0, 255)); };
    return WriteRows(Path, W, H, 1, PNG_FILTER_UP, [&](int y, png_byte* Row) {
        for (int x = 0; x < W; ++x) {
            const int d = (x * 8) / W - 4 + (((x / 50) ^ (y / 50)) & 1 ? 2 : -2);
            Row[size_t(x) * 3] = level(Color.red(), d);
            Row[size_t(x) * 3 + 1] = level(Color.green(), d);
            Row[size_t(x) * 3 + 2] = level(Color.blue(), d);
        }
    });
}

}  // namespace BigPng
