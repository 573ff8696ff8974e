#include "engine/runtime/DesignTimeBudget.h"

#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"
#include "engine/design/digitise/SectionAlgebra.h"

#include <algorithm>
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
    paced = 0;
}

bool DesignTimeBudget::paces(const FilterSpec& spec, double sampleRate) noexcept
{
    const AnalogDesign design = designAnalog(spec, sampleRate);
    return !refinesNearNyquist(design, sampleRate) &&
           digitising::highestNaturalFrequency(design) < pacedBelow * 2.0 * std::numbers::pi * sampleRate;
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

void DesignTimeBudget::pace(int band, bool bandPaced) noexcept
{
    if (band < 0 || band >= numBands)
        return;
    const std::uint32_t bit = 1u << band;
    paced = bandPaced ? paced | bit : paced & ~bit;
}

bool DesignTimeBudget::bandMay(int band, double expectedSeconds) const noexcept
{
    if (band < 0 || band >= numBands || (paced & (1u << band)) == 0)
        return true;
    const double held = bandStored[static_cast<std::size_t>(band)];
    return held >= bandCapacity || held >= std::max(expectedSeconds, 0.0);
}

void DesignTimeBudget::spend(Clock::duration taken, int band) noexcept
{
    const double seconds = std::chrono::duration<double>(taken).count();
    stored = std::max(stored - seconds, -owedMost);
    if (band >= 0 && band < numBands && (paced & (1u << band)) != 0)
        bandStored[static_cast<std::size_t>(band)] =
            std::max(bandStored[static_cast<std::size_t>(band)] - seconds, -owedMost);
}

double DesignTimeBudget::bandStoredSeconds(int band) const noexcept
{
    return band >= 0 && band < numBands ? bandStored[static_cast<std::size_t>(band)] : bandCapacity;
}

} // namespace zolt
