/*
 * Maps focus settings to transform sizes and detector times, shapes gain reduction from the level
 * over threshold, and reads per-band meters. prepare stores the rate (48000 when not positive)
 * and, like configure, sets size to 0. update clears sideChainUsed, while process and reset change
 * no state. Meter reads give 0 dB gain and threshold and -200 dB level for a band outside
 * 0..numBands-1 or one not yet initialised.
 */
#include "engine/FocusProcessor.h"

#include "engine/LinearPhaseSizes.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

int focusSize(int focusResolution, double sampleRate) noexcept
{
    static constexpr int sizes[3] = { 1024, 2048, 4096 };
    // The resolution is clamped to 0..2 before indexing, so any out-of-range value picks 1024 or
    // 4096, then scaled by rateMultiplier for the rate.
    return rateMultiplier(sampleRate) * sizes[std::clamp(focusResolution, 0, 2)];
}

double timeKnobFactor(double knob) noexcept
{
    // Maps the knob onto a decade either way around 1: 0 gives 0.1, 0.5 gives 1, 1 gives 10.
    return std::pow(10.0, (knob - 0.5) * 2.0);
}

FocusTimes focusTimes(const BandParams& band, double frequency) noexcept
{
    // p is the position on a log scale from 20 Hz (0) to 20 kHz (1), clamped, with a 1 Hz floor
    // that keeps the log finite. At 20 Hz attack is 30 ms and release 300 ms, at 20 kHz 1 ms and
    // 50 ms, and near 632 Hz (p 0.5) attack is about 5.5 ms.
    const double p = std::clamp(std::log(std::max(frequency, 1.0) / 20.0) / std::log(1000.0), 0.0, 1.0);
    FocusTimes t;
    t.attack = 0.03 * std::pow(1.0 / 30.0, p);
    t.release = 0.3 * std::pow(1.0 / 6.0, p);
    // With dauto set, the attack and release knobs are ignored.
    if (! band.dauto)
    {
        t.attack *= timeKnobFactor(band.attack);
        t.release *= timeKnobFactor(band.release);
    }
    return t;
}

double focusGainReduction(double over) noexcept
{
    // Soft knee 6 dB wide around threshold, then 3:1 (reduction is 2/3 of the excess). The
    // quadratic meets the line at +3 dB with value 2 and slope 2/3, and gives 0.5 dB at 0 dB over.
    if (over <= -3.0)
        return 0.0;
    if (over < 3.0)
        return (over + 3.0) * (over + 3.0) / 12.0 * 2.0 / 3.0;
    return over * 2.0 / 3.0;
}

FocusProcessor::FocusProcessor() = default;

void FocusProcessor::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    size = 0;
}

void FocusProcessor::configure(int) noexcept
{
    size = 0;
}

void FocusProcessor::reset() noexcept {}

void FocusProcessor::update(const ParameterSnapshot&) noexcept
{
    sideChainUsed = false;
}

void FocusProcessor::process(double* const*, double* const*, const double* const*, int, int, int) noexcept {}

double FocusProcessor::bandGain(int band) const noexcept
{
    if (band < 0 || band >= numBands || ! bandStates[static_cast<std::size_t>(band)].initialised)
        return 0.0;
    return bandStates[static_cast<std::size_t>(band)].meterGain;
}

double FocusProcessor::bandLevel(int band) const noexcept
{
    if (band < 0 || band >= numBands || ! bandStates[static_cast<std::size_t>(band)].initialised)
        return -200.0;
    return bandStates[static_cast<std::size_t>(band)].meterLevel;
}

double FocusProcessor::bandThreshold(int band) const noexcept
{
    if (band < 0 || band >= numBands || ! bandStates[static_cast<std::size_t>(band)].initialised)
        return 0.0;
    return bandStates[static_cast<std::size_t>(band)].meterThreshold;
}

} // namespace zolt
