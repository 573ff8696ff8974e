#include "engine/runtime/DesignTimeBudget.h"

#include <algorithm>

namespace zolt
{

void DesignTimeBudget::prepare(double intervalSeconds) noexcept
{
    refill = intervalShare * intervalSeconds;
    capacity = storedIntervals * intervalSeconds;
    owedMost = owedIntervals * intervalSeconds;
    stored = capacity;
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::open() noexcept
{
    const auto now = Clock::now();
    stored = std::min(stored + refill, capacity);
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

void DesignTimeBudget::spend(Clock::duration taken) noexcept
{
    stored = std::max(stored - std::chrono::duration<double>(taken).count(), -owedMost);
}

} // namespace zolt
