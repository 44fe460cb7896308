#pragma once
// Decoder of still lossy WebP pictures: a VP8 key frame in a "VP8 " chunk,
// plain or inside VP8X without alpha or animation. Anything else (lossless,
// alpha, animation, damaged or truncated data, any feature it does not take)
// is refused with false, for the caller to decode with libwebp, so refusals
// stay libwebp's. Called from any thread but the window thread; the still
// picture loader (Vcl/Imaging/Wic.cpp) tries it first.
//
// The decode is split over the process's work pool: one thread reads the
// modes and coefficients of macroblock rows ahead, while the other
// threads reconstruct, loop-filter and convert the rows behind it. The planes
// and the full-size colours are those of libwebp byte for byte (its fancy
// upsampling); a reduced decode averages boxes of pixels straight from the
// planes. Memory: a ring of 16 macroblock rows of the planes, 8 rows of
// coefficients and 4 bytes a macroblock of filter strengths, in one block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// True when the data is a still lossy WebP without alpha that this decoder
// takes; sets the size of its frame.
bool FastWebPProbe(const uint8_t* Data, size_t Size, int& Width, int& Height);

// Decodes into rows of B, G, R, 255. Shift 0..3 reduces each side 2^Shift
// times (rounded up). Out holds the reduced height times Stride bytes.
// Threads 0 takes the work pool's choice; 1 decodes on the calling thread.
// False when refused or damaged; Out is then partly written. OnRows(n) is
// told when rows 0 .. n - 1 of Out are final, with n growing, from one
// thread at a time (a worker's, or at the end the caller's); the last call,
// before a successful return, gives the whole height.
bool FastWebPDecodeBgra(const uint8_t* Data, size_t Size, int Shift, uint8_t* Out, ptrdiff_t Stride, int Threads = 0,
                        const std::function<void(int)>& OnRows = {});

// The decoded planes, Width x Height and (Width + 1) / 2 x (Height + 1) / 2.
bool FastWebPDecodeYuv(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Y, std::vector<uint8_t>& U,
                       std::vector<uint8_t>& V, int& Width, int& Height, int Threads = 0);
