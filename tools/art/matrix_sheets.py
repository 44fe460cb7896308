#!/usr/bin/env python3
"""Draws the matrix effect's glyph sheets, System/MatrixDark.png and
System/MatrixLight.png: 40 glyphs of 20 x 20 pixels stacked from the top,
the same shapes in both, dark green for the trail and pale green for the
falling head. Each glyph is three to five strokes between the points of a
3 x 4 lattice, drawn from a fixed seed, so the sheets are reproducible.

usage: tools/art/matrix_sheets.py [System folder]"""
import random
import struct
import sys
import zlib
from pathlib import Path

W, H, N = 20, 20, 40
XS = (4, 10, 15)
YS = (2, 7, 12, 17)


def strokes(rng):
    pts = [(x, y) for y in YS for x in XS]
    out = []
    for _ in range(rng.randint(3, 5)):
        a = rng.choice(pts)
        near = [p for p in pts if p != a and abs(p[0] - a[0]) <= 6 and abs(p[1] - a[1]) <= 5]
        out.append((a, rng.choice(near)))
    return out


def plot(cover, x, y, v):
    if 0 <= x < W and 0 <= y < H:
        cover[y][x] = max(cover[y][x], v)


def glyph(rng):
    cover = [[0.0] * W for _ in range(H)]
    for (x0, y0), (x1, y1) in strokes(rng):
        steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
        for i in range(steps + 1):
            t = i / steps
            x, y = round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t)
            plot(cover, x, y, 1.0)
            plot(cover, x + 1, y, 1.0)
            for dx, dy in ((-1, 0), (2, 0), (0, -1), (0, 1), (1, -1), (1, 1)):
                plot(cover, x + dx, y + dy, 0.3)
    return cover


def png(path, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H * N, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(data)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "System")
    rng = random.Random(1999)
    glyphs = [glyph(rng) for _ in range(N)]
    for name, colour in (("MatrixDark.png", (20, 150, 50)), ("MatrixLight.png", (190, 255, 200))):
        rows = [[tuple(int(c * v) for c in colour) for v in line] for g in glyphs for line in g]
        png(folder / name, rows)


if __name__ == "__main__":
    main()
