#pragma once
// The random numbers of the CPU wallpaper effects: Random(n) is a whole
// number drawn uniformly from 0..n-1 (0 when n is at most 0) and Real() a
// real in [0, 1). Each effect owns one generator, seeded from the system's
// at construction; tests seed it to replay a run. Main thread only.

#include <QRandomGenerator>
#include <cstdint>
#include <random>

class TEffectRandom {
public:
    TEffectRandom() : FGen(QRandomGenerator::global()->generate()) {}
    void Seed(uint32_t Value) { FGen.seed(Value); }
    int Random(int N)
    {
        if (N <= 1)
            return 0;
        return int(std::uniform_int_distribution<int>(0, N - 1)(FGen));
    }
    double Real() { return std::uniform_real_distribution<double>(0.0, 1.0)(FGen); }

private:
    std::mt19937 FGen;
};
