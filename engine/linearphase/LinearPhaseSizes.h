// The geometry of the five linear-phase resolutions (kernel length, partition, latency) at a sample rate,
// and the rate multiplier that the focus sizes share. Pure; any thread.
#pragma once

#include "core/ParameterChoices.h"

namespace zolt
{

inline constexpr int numLinearPhaseResolutions = 5;

struct LinearPhaseSizes
{
    int resolution = resolutionMedium;
    int firLength = 8192;    // kernel length N
    int partitionSize = 512; // P
    int partitionCount = 16; // K = N / P
    int latency = 4608;      // P + N / 2
    double sampleRate = 48000.0;

    // Same geometry and exactly the same rate.
    bool operator==(const LinearPhaseSizes&) const = default;
};

// 1, doubled while multiplier * 72000 <= the rate, at most 8; a rate of 0 or less gives 1.
int rateMultiplier(double sampleRate) noexcept;

// Resolution clamped to 0 ... 4; a rate that is not above 0 is taken as 48000.
LinearPhaseSizes linearPhaseSizes(int resolution, double sampleRate) noexcept;

} // namespace zolt
