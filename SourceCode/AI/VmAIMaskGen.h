#pragma once
// Geometry of the AI border fill: whether a picture needs its borders
// extended for a monitor, the size of the generation canvas, and the canvas
// with the picture centred on black plus the matching mask (white where the
// provider is to generate, black where the picture stays). Pure routines:
// the engine calls them on the main thread (the mask on a worker), the batch
// processor on its own.

#include "Platform/Bitmap.h"

#include <QSize>
#include <memory>

// The canvas and mask of one generation; the record owns both bitmaps.
struct TAIMaskResult {
    std::unique_ptr<TBitmap> PaddedImage; // pf24bit, the picture centred on black
    std::unique_ptr<TBitmap> Mask;        // pf24bit, white = generate, black = keep
    // Frees both bitmaps; safe when they are already gone.
    void FreeAll()
    {
        PaddedImage.reset();
        Mask.reset();
    }
};

// x rounded to the nearest integer, halves to the even neighbour.
int RoundEven(double X);

// True when the aspect ratios differ by more than 2 % (relative to the
// larger); False when any size is 0 or negative.
bool NeedsOutpaint(int ImgW, int ImgH, int MonW, int MonH);

// The canvas with the monitor's aspect ratio that holds the picture at its
// own size, even on both sides, reduced to fit MaxW x MaxH, at least 64 x 64.
// Asserts positive picture and monitor sizes.
QSize ComputeGenerationSize(int ImgW, int ImgH, int MonW, int MonH, int MaxW, int MaxH);

// SourceBmp (only read), reduced when larger than the target, centred on a
// TargetW x TargetH canvas; any odd pixel of the margin goes to the right or
// bottom. Asserts SourceBmp and a target of at least 1 x 1.
TAIMaskResult GenerateOutpaintMask(const TBitmap* SourceBmp, int TargetW, int TargetH);
