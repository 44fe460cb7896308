#include "QuillVcl/Graph/BkgColorParams.h"

#include <cfenv>

void RBkgColorParams::Reset()
{
    FillType = ftSolid;
    EffectShape = esOneColor;
    EffectColor = ecImageAverage;
    FadeSpeed = 200;
    EdgeSmear = 0;
    NeighborWeight = 100;
    NeighborDist = 2;
    Tolerance = 8;
    Color = 0x218F42;
}

// The older layout kept these as fractions: value / 100 in a Single. Round
// ties to even; a value no integer can hold is damaged data.
int32_t RBkgColorParams::LegacyHundredths(float Value, const char* Name)
{
    const double v = double(Value) * 100; // exact: 24-bit mantissa times 100
    if (!std::isfinite(v) || v >= 2147483647.5 || v <= -2147483648.5)
        throw Exception(QStringLiteral("RBkgColorParams.ReadFromStream: Invalid ") + QString::fromLatin1(Name) +
                        QStringLiteral(" value in legacy format: ") + QString::number(double(Value)));
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(old);
    return int32_t(r);
}
