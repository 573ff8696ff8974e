// What one call may design on the audio thread: it starts no design once the sections it designed reach sections,
// nor, once it designed timedFrom sections, after the steady clock has passed until. A design once started runs to
// its end.
#pragma once

#include <chrono>

namespace zolt
{

struct DesignAllowance
{
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::time_point unbounded = Clock::time_point::max();

    int sections = 1 << 30;
    Clock::time_point until = unbounded;
    int timedFrom = 0; // sections designed before the time counts

    DesignAllowance() = default;
    DesignAllowance(int sectionCount) noexcept : sections(sectionCount) {} // NOLINT(google-explicit-constructor)
    DesignAllowance(int sectionCount, Clock::time_point deadline, int timedFromSections = 0) noexcept
        : sections(sectionCount), until(deadline), timedFrom(timedFromSections)
    {
    }

    bool timeSpent() const noexcept { return until != unbounded && Clock::now() >= until; }
    bool spent(int designed) const noexcept { return designed >= sections || (designed >= timedFrom && timeSpent()); }
};

} // namespace zolt
