// The time the audio thread gives to designs while it runs in real time. Counting sections bounds the designs of
// one update, not their time: a design of one section may cost as much as one of eight, and twenty-four bands that
// start to move at once each make the cells of their tables. Each control update adds a share of its interval to a
// small store and the designs made take what they took; a band starts a design only while the store holds what its
// last designs took. A block then holds about the store or one design, the longer of the two, whatever the designs
// cost, and a design that ran long takes its time from the updates after it. Bands that find it spent keep playing
// what they have and design later.
#pragma once

#include "engine/design/DesignAllowance.h"

namespace zolt
{

class DesignTimeBudget
{
public:
    using Clock = DesignAllowance::Clock;

    // Share of each control interval's time that designs may take on average.
    static constexpr double intervalShare = 0.1;
    // Most the store holds, and most a long design may leave owing, in control intervals.
    static constexpr double storedIntervals = 0.3;
    static constexpr double owedIntervals = 1.0;

    // Sets the control interval's length and fills the store.
    void prepare(double intervalSeconds) noexcept;
    // At the start of a control update's designs: adds its share and returns the time after which they start no
    // design (now, when the store is empty).
    Clock::time_point open() noexcept;
    // The time after which a design expected to take this long starts no more in the update opened last: one that
    // would end past what the store holds waits, unless the store is full (a design longer than it holds starts
    // from a full store only, so that it starts at all).
    Clock::time_point until(double expectedSeconds) const noexcept;
    // Takes the time that a design (and what went with it) took from the store.
    void spend(Clock::duration taken) noexcept;

    double storedSeconds() const noexcept { return stored; }

private:
    double refill = 0.0;
    double capacity = 0.0;
    double owedMost = 0.0;
    double stored = 0.0;
    Clock::time_point deadline{};
};

} // namespace zolt
