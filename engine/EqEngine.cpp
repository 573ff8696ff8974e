#include "engine/EqEngine.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

void BandMeters::reset() noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto i = static_cast<std::size_t>(b);
        gainDb[i].store(0.0f, std::memory_order_relaxed);
        levelDb[i].store(-200.0f, std::memory_order_relaxed);
        thresholdDb[i].store(0.0f, std::memory_order_relaxed);
    }
}

EqEngine::EqEngine() = default;
EqEngine::~EqEngine() = default;

void EqEngine::prepare(double newSampleRate, int newMaxBlockSize, int newNumChannels, int newMode, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlockSize = std::max(newMaxBlockSize, 1);
    numChannels = std::clamp(newNumChannels, 0, 2);
    controlInterval = std::clamp(static_cast<int>(std::lround(sampleRate * 32.0 / 48000.0)), 8, 256);
    mode = newMode == 2 ? 0 : newMode;
    reset();
}

void EqEngine::setInitialParameters(const ParameterSnapshot&) {}

void EqEngine::process(float* const*, int, int, float* const*, int, const ParameterSnapshot&) noexcept
{
    // Pass-through: the audio is processed in place, so leaving the buffers alone passes it on.
}

void EqEngine::reset()
{
    meters.reset();
    latencySamples.store(0, std::memory_order_relaxed);
}

int EqEngine::latencyForMode(int, int) const noexcept { return 0; }

void EqEngine::setWaitForDesign(bool) noexcept {}

} // namespace zolt
