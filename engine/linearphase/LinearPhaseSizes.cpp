/*
 * Both the kernel length and the partition are scaled by the same rate multiplier, so the
 * partition count depends on the resolution alone: 8, 16, 32, 64 or 256.
 */
#include "engine/linearphase/LinearPhaseSizes.h"

#include <algorithm>

namespace zolt
{

int rateMultiplier(double sampleRate) noexcept
{
    int m = 1;
    if (!(sampleRate > 0.0))
        return m;
    // For example, 96000 stops at 2 because 4 * 72000 exceeds it, while 44100 stays at 1.
    while (m < 8 && m * 72000.0 <= sampleRate)
        m *= 2;
    return m;
}

LinearPhaseSizes linearPhaseSizes(int resolution, double sampleRate) noexcept
{
    static constexpr int lengths[numLinearPhaseResolutions] = {4096, 8192, 16384, 32768, 131072};
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int m = rateMultiplier(rate);

    LinearPhaseSizes sizes;
    sizes.resolution = std::clamp(resolution, 0, numLinearPhaseResolutions - 1);
    sizes.firLength = m * lengths[sizes.resolution];
    sizes.partitionSize = m * 512;
    sizes.partitionCount = sizes.firLength / sizes.partitionSize;
    sizes.latency = sizes.partitionSize + sizes.firLength / 2;
    sizes.sampleRate = rate;
    return sizes;
}

} // namespace zolt
