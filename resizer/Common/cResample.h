#pragma once
// Bilinear resampling of 24-bit pixels in 15-bit fixed point. The grid is
// anchored at the top left: destination pixel (x, y) samples the source at
// (x * StepX, y * StepY) / 32768 with StepX = ((Ws - 1) * 32768) div Wd.

class TBitmap;

// Fills the whole of Dst (sized, pf24bit, both sides >= 1) from Src, which
// is converted to pf24bit first. Rows are cut into bands over the worker
// threads; the result is the same for any thread count. Raises Exception
// for an empty side or a source side above 65536.
void SmoothResize(TBitmap* Src, TBitmap* Dst);
