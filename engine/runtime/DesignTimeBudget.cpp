#include "engine/runtime/DesignTimeBudget.h"

#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"
#include "engine/design/digitise/SectionAlgebra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zolt
{

void DesignTimeBudget::prepare(double intervalSeconds) noexcept
{
    refill = intervalShare * intervalSeconds;
    capacity = storedIntervals * intervalSeconds;
    owedMost = owedIntervals * intervalSeconds;
    stored = capacity;
    bandRefill = bandIntervalShare * intervalSeconds;
    bandCapacity = bandStoredIntervals * intervalSeconds;
    bandStored.fill(bandCapacity);
    bandWaited.fill(0);
    paced = 0;
    targetFar = 0;
}

bool DesignTimeBudget::paces(const FilterSpec& spec, double sampleRate) noexcept
{
    // A band set above the bound is not paced without asking for its analog design (a microsecond after each design
    // of every band near Nyquist): the bells, band shapes and cuts have a natural frequency at or above their own, and
    // a band left out so designs at every update, as one near Nyquist does.
    if (!(spec.frequency < pacedBelow * sampleRate))
        return false;
    const AnalogDesign design = designAnalog(spec, sampleRate);
    return !refinesNearNyquist(design, sampleRate) &&
           digitising::highestNaturalFrequency(design) < pacedBelow * 2.0 * std::numbers::pi * sampleRate;
}

double DesignTimeBudget::step(const Glide& glide) noexcept
{
    const FilterSpec& d = glide.designed;
    const FilterSpec& s = glide.smoothed;
    const FilterSpec& t = glide.target;
    if (d.shape != s.shape || d.slope != s.slope || s.shape != t.shape || s.slope != t.slope ||
        d.proportionalQ != t.proportionalQ || !(d.frequency > 0.0 && s.frequency > 0.0 && t.frequency > 0.0) ||
        !(d.q > 0.0 && s.q > 0.0 && t.q > 0.0))
        return std::numeric_limits<double>::infinity();
    const auto distance = [](const FilterSpec& a, const FilterSpec& b)
    {
        return std::max({std::abs(std::log2(a.frequency / b.frequency)) / pacedStepOctaves,
                         std::abs(std::log2(a.q / b.q)) / pacedStepOctaves, std::abs(a.gain - b.gain) / pacedStepDb});
    };
    return distance(d, s) + 2.0 * std::max(glide.coefficient, 0.0) * distance(s, t);
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::open() noexcept
{
    const auto now = Clock::now();
    stored = std::min(stored + refill, capacity);
    for (double& band : bandStored)
        band = std::min(band + bandRefill, bandCapacity);
    deadline =
        stored <= 0.0 ? now : now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stored));
    return deadline;
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::until(double expectedSeconds) const noexcept
{
    if (stored >= capacity || expectedSeconds <= 0.0)
        return deadline;
    return deadline - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(expectedSeconds));
}

void DesignTimeBudget::pace(int band, Clock::duration taken, const FilterSpec& designed, double sampleRate) noexcept
{
    if (band < 0 || band >= numBands)
        return;
    const std::uint32_t bit = 1u << band;
    const bool bandPaced = std::chrono::duration<double>(taken).count() > bandRefill && paces(designed, sampleRate);
    paced = bandPaced ? paced | bit : paced & ~bit;
}

bool DesignTimeBudget::bandMay(int band, double expectedSeconds, const Glide& glide, double sampleRate) noexcept
{
    if (band < 0 || band >= numBands || (paced & (1u << band)) == 0)
        return true;
    const auto b = static_cast<std::size_t>(band);
    const double held = bandStored[b];
    // The cheap reasons first. The target's analog design (a microsecond, as much as a paced design's share) is made
    // once a wait, when it starts: a target that moves far while the band waits moves its glide's step past the bound.
    if (held >= bandCapacity || held >= std::max(expectedSeconds, 0.0) || bandWaited[b] >= pacedWaitMost ||
        step(glide) > 1.0)
        return true;
    const std::uint32_t bit = 1u << band;
    if (bandWaited[b] == 0)
        targetFar = paces(glide.target, sampleRate) ? targetFar | bit : targetFar & ~bit;
    if ((targetFar & bit) == 0)
        return true;
    ++bandWaited[b];
    return false;
}

void DesignTimeBudget::spend(Clock::duration taken, int band) noexcept
{
    const double seconds = std::chrono::duration<double>(taken).count();
    stored = std::max(stored - seconds, -owedMost);
    if (band >= 0 && band < numBands)
        bandWaited[static_cast<std::size_t>(band)] = 0;
    if (band >= 0 && band < numBands && (paced & (1u << band)) != 0)
        bandStored[static_cast<std::size_t>(band)] =
            std::max(bandStored[static_cast<std::size_t>(band)] - seconds, -owedMost);
}

double DesignTimeBudget::bandStoredSeconds(int band) const noexcept
{
    return band >= 0 && band < numBands ? bandStored[static_cast<std::size_t>(band)] : bandCapacity;
}

} // namespace zolt
