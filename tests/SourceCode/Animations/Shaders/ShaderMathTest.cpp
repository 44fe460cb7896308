// The shader effects' eight-lane maths against the C library: exp over the
// whole float range it returns normal numbers for, and at its edges.
#include "Animations/Shaders/ShaderMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using ShaderMath::TPack;

// Exp of eight values at once.
void Exp8(const float* In, float* Out) { ShaderMath::Exp(TPack::Load(In)).Store(Out); }

}  // namespace

// Within 1.5 * 10^-7 of std::exp (relative; a float's step is 1.2 * 10^-7)
// from -87.3 (the smallest normal float) to 88.7 (the largest), on every
// 997th float of the range and at whole and half numbers.
TEST(ShaderMath, VectorExpIsWithinOneAndAHalfTenMillionthsOfStdExp)
{
    constexpr double kMaxRel = 1.5e-7;
    double worst = 0;
    float worstAt = 0;
    long n = 0;
    float in[8], out[8];
    int k = 0;
    const auto check = [&](int Count) {
        Exp8(in, out);
        for (int i = 0; i < Count; ++i) {
            const double want = std::exp(double(in[i]));
            const double rel = std::fabs(double(out[i]) - want) / want;
            if (rel > worst) {
                worst = rel;
                worstAt = in[i];
            }
            ++n;
        }
    };
    const auto add = [&](float X) {
        in[k++] = X;
        if (k == 8) {
            check(8);
            k = 0;
        }
    };
    // Every 997th float from -87.3 to 88.7 (about two million values).
    const auto walk = [&](float From, float To) {
        uint32_t bits;
        for (float x = From; x < To;) {
            add(x);
            std::memcpy(&bits, &x, sizeof bits);
            // Towards zero the bit pattern falls, past it rises.
            if (x < 0) bits = bits > 997 + 0x80000000u ? bits - 997 : 0;
            else bits += 997;
            std::memcpy(&x, &bits, sizeof bits);
        }
    };
    walk(-87.3f, 0.0f);
    walk(0.0f, 88.7f);
    for (int i = -174; i <= 177; ++i) add(float(i) * 0.5f);
    if (k > 0) check(k);
    EXPECT_GT(n, 2000000);
    EXPECT_LE(worst, kMaxRel) << "at " << worstAt << " of " << n << " values";
    std::printf("exp: %ld values, largest relative error %.3g at %.9g\n", n, worst, double(worstAt));
}

TEST(ShaderMath, VectorExpAtTheEdges)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[8] = {0.0f, -0.0f, 1.0f, -104.5f, 89.0f, inf, -inf, nan};
    float out[8];
    Exp8(in, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_NEAR(out[2], 2.7182818f, 3e-7f);
    EXPECT_EQ(out[3], 0.0f) << "below the smallest denormal";
    EXPECT_EQ(out[4], inf) << "past the largest float";
    EXPECT_EQ(out[5], inf);
    EXPECT_EQ(out[6], 0.0f);
    EXPECT_TRUE(std::isnan(out[7]));
    // Into the denormals it falls smoothly, as std::exp does.
    const float deep[8] = {-88.0f, -90.0f, -95.0f, -100.0f, -103.0f, -87.4f, -87.0f, -50.0f};
    Exp8(deep, out);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], std::exp(deep[i]), std::exp(deep[i]) * 1e-6f + 3e-45f) << deep[i];
}
