#pragma once
// A row of an effect's C++ path through its ShadeOf<TPack>, built twice: for
// the baseline processor and with AVX2 and FMA (every call inlined into the
// row, so the whole effect runs on 256-bit registers), chosen once by what
// the processor has. Each effect's unit, where its ShadeOf is defined, calls
// Row from its ShadeRowCpu. Any thread.

#include "ShaderMath.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace ShaderRows {

// Set: the baseline rows even where AVX2 is there (tests compare the two).
inline std::atomic<bool> ForceBaseline{false};

// The processor has AVX2 and FMA (and the baseline is not forced).
inline bool HasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has && !ForceBaseline.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

template <class TSelf> inline void RowBody(const TSelf& S, int Y, int W, uint8_t* Out)
{
    using ShaderMath::TPack;
    const TPack y(float(Y) + 0.5f);
    const TPack lanes = TPack::Load(std::initializer_list<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f}.begin());
    // Eight pixels at a time; the last group's extra pixels are dropped.
    for (int x0 = 0; x0 < W; x0 += 8) {
        const auto c = S.template ShadeOf<TPack>(lanes + float(x0), y);
        ShaderMath::StorePixels8(c.x, c.y, c.z, Out + x0 * 4, std::min(8, W - x0));
    }
}

template <class TSelf> __attribute__((flatten)) void RowBase(const TSelf& S, int Y, int W, uint8_t* Out)
{
    RowBody(S, Y, W, Out);
}

#if defined(__x86_64__) || defined(__i386__)
template <class TSelf>
__attribute__((target("avx2,fma"), flatten)) void RowAvx2(const TSelf& S, int Y, int W, uint8_t* Out)
{
    RowBody(S, Y, W, Out);
}
#endif

template <class TSelf> void Row(const TSelf& S, int Y, int W, uint8_t* Out)
{
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx2()) {
        RowAvx2(S, Y, W, Out);
        return;
    }
#endif
    RowBase(S, Y, W, Out);
}

}  // namespace ShaderRows
