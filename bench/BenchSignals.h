// Inputs shared by the benchmark programs: the test noise, the 24-Bell settings and the sample count.
// Benchmark-only; any thread.
#pragma once

#include "core/ParameterSnapshot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench
{

inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;

inline std::vector<float> noise(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.25f, 0.25f);
    std::vector<float> x(length);
    for (auto& v : x)
        v = d(random);
    return x;
}

// 24 Bells of alternating +-6 dB spread from 30 Hz to 15 kHz.
inline zolt::ParameterSnapshot twentyFourBells()
{
    zolt::ParameterSnapshot s;
    for (std::size_t i = 0; i < s.bands.size(); ++i)
    {
        auto& b = s.bands[i];
        b.used = true;
        b.on = true;
        b.shape = 0;
        b.freq = 30.0 * std::pow(500.0, static_cast<double>(i) / 23.0);
        b.gain = i % 2 == 0 ? 6.0 : -6.0;
        b.q = 1.0;
    }
    return s;
}

// A dynamic band whose threshold the test noise crosses: 6 dB of range, fixed threshold.
inline void makeDynamic(zolt::BandParams& b)
{
    b.dyn = true;
    b.range = -6.0;
    b.dauto = false;
    b.thresh = -30.0;
}

// The 24 Bells with four of them (the 5th, 10th, 15th and 20th) dynamic and acting through focus at High focus
// resolution.
inline zolt::ParameterSnapshot fourFocusBands()
{
    auto s = twentyFourBells();
    s.focusres = 2;
    for (std::size_t i : {4u, 9u, 14u, 19u})
    {
        makeDynamic(s.bands[i]);
        s.bands[i].focus = true;
    }
    return s;
}

inline void countSamples(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * blockSize);
}

} // namespace bench
