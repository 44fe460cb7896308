// The fast JPEG decoder's kernels on eight lanes (built with -mavx2).
#include "FastJpegDecKernels.h"

namespace FastJpeg {

const TKernels* Avx2Kernels()
{
    static const TKernels k = [] {
        TKernels t = MakeKernels<Avx>();
        t.idct[0][0] = &IdctBlock8x8<Avx>;
        return t;
    }();
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has ? &k : nullptr;
}

}  // namespace FastJpeg
