#pragma once
// Fast decoder for the JPEG subset that photographs use: baseline and
// extended sequential Huffman, one interleaved scan, grey or YCbCr (not
// colour stored as RGB), 8 or 12 bits. Everything else is refused with a
// result code so that a general decoder can take over. Decodes from memory
// into a 32-bit pixel buffer.

#include <cstddef>
#include <cstdint>

// Result codes of JpegDecode.
enum : uint8_t {
    JPEG_EOF = 0,                 // data ended before the end-of-image marker
    JPEG_OUTOFMEM = 1,            // record or image buffer could not be allocated
    JPEG_OK = 2,
    JPEG_CPUNOTSUPPORTED = 3,     // processor without SSE
    JPEG_BADFILE = 4,             // reserved
    JPEG_FORMATNOTSUPPORTED = 5,  // marker or frame parameter outside the subset
};

// Side limit of a picture the decoder accepts (the image loader's limit too).
constexpr int32_t kJpegMaxSide = 32768;

// Decoded image. The public fields come first; the decoder's workspace
// follows in the same allocation (see FastJpegDec.cpp).
struct RJpegImage {
    int32_t Width;
    int32_t Height;
    int32_t PaddedWidth;   // pixels per row of the pixel buffer
    uint8_t* Pixels;       // PaddedWidth x PaddedHeight, bytes B, G, R, luminance; 16-byte aligned
    int32_t BitsPerPixel;  // always 32
    int32_t Components;    // 1 (grey) or 3 (YCbCr)
    uint32_t Tag;          // kJpegImageTag while the record lives
    uint8_t Status;        // result code
    // Position of the picture's first pixel in the pixel buffer (a region's
    // MCUs start before it); 0 for a whole picture.
    int32_t OffsetX;
    int32_t OffsetY;
};

constexpr uint32_t kJpegImageTag = 0xABCDDCBAu;

// Decodes Size bytes at Data. Image is set to nil first; on JPEG_OK it points
// to a record the caller owns and releases with JpegFree. Data must stay valid
// during the call only.
uint8_t JpegDecode(const void* Data, int32_t Size, RJpegImage*& Image);

// The same for the part Left, Top, Width x Height of the stored picture
// (cut to it): only the MCUs that meet the part go through the inverse DCT
// and the buffer holds those; the data below is read to its end all the
// same, so a part decodes exactly when the whole picture does. Width and
// Height become the part's; its pixels are those of the whole decode.
uint8_t JpegDecodeRegion(const void* Data, int32_t Size, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                         RJpegImage*& Image);

// The pixel buffer may outlive its record: JpegRetainPixels adds a reference
// to it, JpegReleasePixels (with the Pixels pointer) drops one; the buffer
// goes with the last reference (the record holds one until JpegFree).
void JpegRetainPixels(const RJpegImage* Image);
void JpegReleasePixels(uint8_t* Pixels);

// Bytes of the released pixel block kept for the next decode (0: none);
// asked while no decode runs (tests).
size_t JpegSpareBytes();

// Releases a record made by JpegDecode and sets Image to nil. A nil pointer
// or a record without the tag is left alone.
void JpegFree(RJpegImage*& Image);

// Instruction set of the inverse DCT. Every path gives the same pixels;
// Auto takes the widest the processor has.
enum class TJpegVectorPath { Auto, Sse2, Avx2, Avx512 };

// Forces a path for the decodes that follow (tests, benchmarks); false when
// the processor lacks it.
bool JpegForceVectorPath(TJpegVectorPath Path);
