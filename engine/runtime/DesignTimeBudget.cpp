#include "engine/runtime/DesignTimeBudget.h"

#include <algorithm>

namespace zolt
{

namespace
{

DesignTimeBudget::Clock::duration toDuration(double seconds) noexcept
{
    return std::chrono::duration_cast<DesignTimeBudget::Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

void DesignTimeBudget::prepare(double intervalSeconds) noexcept
{
    refill = intervalShare * intervalSeconds;
    capacity = storedIntervals * intervalSeconds;
    owedMost = owedIntervals * intervalSeconds;
    cheap = cheapShare * intervalSeconds;
    stored = capacity;
    startBlock(intervalSeconds);
}

void DesignTimeBudget::startBlock(double blockSeconds) noexcept
{
    blockAllowance = blockShare * std::max(blockSeconds, 0.0);
    blockLeft = blockAllowance;
    blockUntouched = true;
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::open() noexcept
{
    opened = Clock::now();
    stored = std::min(stored + refill, capacity);
    deadline = stored <= 0.0 ? opened : opened + toDuration(stored);
    blockDeadline = blockLeft <= 0.0 ? opened : opened + toDuration(blockLeft);
    return deadline;
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::until(double expectedSeconds) const noexcept
{
    const auto fromStore =
        stored >= capacity || expectedSeconds <= 0.0 ? deadline : deadline - toDuration(expectedSeconds);
    return std::min(fromStore, blockPart(expectedSeconds));
}

bool DesignTimeBudget::firstMayStart(double expectedSeconds) const noexcept
{
    return blockUntouched || (expectedSeconds > 0.0 && (expectedSeconds <= cheap || expectedSeconds <= blockLeft));
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::untilInBlock(double expectedSeconds) const noexcept
{
    const auto inBlock = blockPart(expectedSeconds);
    if (expectedSeconds <= 0.0 || expectedSeconds > cheap || expectedSeconds > blockAllowance)
        return inBlock;
    return std::max(inBlock, opened + toDuration(cheap - expectedSeconds));
}

DesignTimeBudget::Clock::time_point DesignTimeBudget::blockPart(double expectedSeconds) const noexcept
{
    if (expectedSeconds <= 0.0 || expectedSeconds > blockAllowance)
        return opened;
    return blockDeadline - toDuration(expectedSeconds);
}

void DesignTimeBudget::spend(Clock::duration taken) noexcept
{
    const double seconds = std::chrono::duration<double>(taken).count();
    stored = std::max(stored - seconds, -owedMost);
    blockLeft -= seconds;
    blockUntouched = false;
}

} // namespace zolt
