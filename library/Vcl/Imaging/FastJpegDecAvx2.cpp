// The fast JPEG decoder's kernels on eight lanes (built with -mavx2).
#include "Vcl/Imaging/FastJpegDecKernels.h"

namespace FastJpeg {

const TKernels* Avx2Kernels()
{
    static const TKernels k{&McuKernel<&IdctBlock8x8T, &IdctBlock<Avx, 8, 16>, &IdctBlock16Wide<8>,
                                       &IdctBlock16Wide<16>, nullptr, &WriteYCbCr<Avx>, &WriteGrey<Avx>>,
                            true};
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has ? &k : nullptr;
}

}  // namespace FastJpeg
