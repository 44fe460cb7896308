#pragma once
// Kernel resampling of 4-byte pixels (kWorkFormat, ARGB32, premultiplied ARGB32).
//
// ResampleImage is separable: each axis that shrinks uses an area (box)
// average over the source pixels a target pixel covers, each axis that grows
// uses a Catmull-Rom bicubic. Weights are 14-bit fixed point, the loops run
// over whole scan lines (SSE2 where the processor has it) and large pictures
// are split into bands over several threads.
//
// AffineResample maps a picture through an affine transform with a chosen
// sampler and kernel (rotation, the photo pile's turned thumbnails).

#include <QImage>
#include <functional>
#include <memory>

namespace Resample {

// Resizes Src to OutW x OutH. Formats other than the 4-byte ones are converted
// to kWorkFormat first. The result has Src's format when that is a 4-byte
// format, kWorkFormat otherwise. OutW/OutH must be > 0 and Src not null.
QImage ResampleImage(const QImage& Src, int OutW, int OutH);

// The part of a Whole-sized picture (its own coordinates) that the Window of
// ResampleImage(picture, Out) reads.
QRect WindowReads(QSize Whole, QSize Out, const QRect& Window);
// Window of ResampleImage(picture, Out) of a Whole-sized picture, the same
// pixels, made from Part alone: the picture's pixels from At on, holding at
// least WindowReads(Whole, Out, Window). Only the window is made.
QImage ResampleWindow(const QImage& Part, QPoint At, QSize Whole, QSize Out, const QRect& Window);

// Same, into an existing 4-byte bitmap of the target size (Dst is detached
// and written whole). Src must have a 4-byte format.
void ResampleInto(const QImage& Src, QImage& Dst);

// ResampleInto for a source whose rows arrive from the top down (a picture
// being decoded): Advance(SrcRows) writes every target row whose source rows
// are all below SrcRows, on the calling thread, and returns the target rows
// done; once all are, Dst holds what ResampleInto(Src, Dst) makes. Src must
// keep its size and place meanwhile; calls must not overlap.
class TRowResampler {
public:
    TRowResampler(const QImage& Src, QImage& Dst);
    ~TRowResampler();
    TRowResampler(const TRowResampler&) = delete;
    TRowResampler& operator=(const TRowResampler&) = delete;
    int Advance(int SrcRows);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Bilinear enlargement into an existing 4-byte bitmap (Dst is detached and
// written whole; Src must have a 4-byte format): each target pixel blends
// the 2 x 2 source pixels around its mapped centre (edge pixels repeated),
// weights in 1/256 steps (every channel within 2 of the exact blend, within
// 1 where the weights are exact in those steps, as when doubling). An exact
// doubling of the width takes a faster path with the same result. An
// axis that shrinks sends the whole job to ResampleInto. FromSrcRow > 0
// writes only the target rows that read source row FromSrcRow or one below
// it (the rows above are left as they are: their sources did not change);
// returns the first target row written (Dst's height when none).
int EnlargeLinearInto(const QImage& Src, QImage& Dst, int FromSrcRow = 0);

// Area average of Src into Dst when both sides shrink at least twofold
// (Src at least 2 * Dst wide and high; else it does what ResampleInto does).
// One pass over Src: each source row is read once, summed down in 16-bit
// fixed point, then across; no picture in between. Within one level of the
// exact area average. Both 4-byte formats; Dst may be a view into part of a
// larger picture (QImage on its bits with its bytes per line). Parallel
// false keeps it on the calling thread (a worker's own job).
void AreaShrinkInto(const QImage& Src, QImage& Dst, bool Parallel = true);

// Number of worker threads used for one picture (at least 1).
int ResampleThreads();
// Overrides the thread count; 0 restores the default (one per core).
void SetResampleThreads(int Count);

// Runs Fn(Begin, End) over [0, Count) in contiguous slices on up to
// ResampleThreads() threads of the process's work pool (WorkPool.h: the
// calling thread and waiting workers, none started per call); MinPerSlice
// keeps small jobs on one thread. A slice's exception is rethrown here.
void ParallelRanges(int Count, int MinPerSlice, const std::function<void(int, int)>& Fn);

// Samplers of the affine resampler.
enum class TSampler { Nearest, Linear, Draft, Kernel };

// Kernels of TSampler::Kernel, in this order.
enum class TKernel {
    Box, Linear, Cosine, Spline, Cubic, Mitchell, Albrecht, Lanczos, Gaussian,
    Blackman, Hann, Hamming, Sinsh, Hermite
};
constexpr int kKernelCount = 14;

// Kernel value at distance X (in source pixels) and its support radius.
double KernelValue(TKernel Kernel, double X);
double KernelRadius(TKernel Kernel);

// 2x3 affine map from source to destination coordinates (pixel edges at
// integers, centres at +0.5): xd = M11*xs + M21*ys + Dx, yd = M12*xs + M22*ys + Dy.
struct TAffine {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    // Clockwise turn on the screen by Degrees about (Cx, Cy), applied after this map.
    void Rotate(double Cx, double Cy, double Degrees);
    void Translate(double X, double Y);
    void Map(double X, double Y, double& OutX, double& OutY) const;
    bool Invert(TAffine& Out) const;
};

// Writes every pixel of Dst (Format_ARGB32) from the transformed Src
// (Format_ARGB32, straight alpha). Each target pixel takes the kernel average
// of the source around its inverse-mapped centre; source pixels outside Src
// count as fully transparent, so edges fade out and target pixels the picture
// does not reach become transparent black.
void AffineResample(const QImage& Src, QImage& Dst, const TAffine& Map, TSampler Sampler,
                    TKernel Kernel);

} // namespace Resample
