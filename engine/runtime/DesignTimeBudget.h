// The time the audio thread gives to designs while it runs in real time. Counting sections bounds the designs of
// one update, not their time: a design of one section may cost as much as one of eight, and twenty-four bands that
// start to move at once each make the cells of their tables. Each control update adds a share of its interval to a
// small store and the designs made take what they took; a band starts a design only while the store holds what its
// last designs took. A design that ran long takes its time from the updates after it. Bands that find it spent keep
// playing what they have and design later.
// Each block also gives designs a share of its own length, whatever the store holds, so that no block runs long: the
// designs of its updates start only while they fit what the block has left, and a design longer than any block's
// share starts only in a block that has designed nothing yet, alone.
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
    // Share of a block's length that its designs may take: with the audio the block plays, a block stays within half
    // its budget, and a design that runs alone in a block (the dearest bounded ones take up to a third of a block of
    // 64 samples on a loaded machine) too.
    static constexpr double blockShare = 0.25;
    // A design of at most this share of a control interval starts as the first of its update, with what follows it
    // within that share, whatever the block has left: one such band at every update keeps within the block's share,
    // and a band moving alone is not held back by a block that ran long for other reasons (the thread preempted).
    static constexpr double cheapShare = 0.15;

    // Sets the control interval's length, fills the store and opens a block of one interval.
    void prepare(double intervalSeconds) noexcept;
    // At the start of a block of this length: its share is left, and nothing designed in it yet.
    void startBlock(double blockSeconds) noexcept;
    // At the start of a control update's designs: adds its share and returns the time after which they start no
    // design (now, when the store is empty).
    Clock::time_point open() noexcept;
    // Whether the first band to design in an update, whose design is expected to take this long, may start it
    // whatever the store holds (so that a band moving alone designs at every update where that fits): a cheap design
    // always, another while it fits what the block has left, or, longer than the block's share or of a length not
    // known yet (0), while the block has designed nothing yet, so that it starts at all.
    bool firstMayStart(double expectedSeconds) const noexcept;
    // The time after which a design expected to take this long starts no more in the update opened last: one that
    // would end past what the store or the block holds waits. A design longer than the store holds starts from a full
    // store only; one longer than the block's share, or of a length not known yet, only as the first (firstMayStart).
    Clock::time_point until(double expectedSeconds) const noexcept;
    // The same after what the block has left, or a cheap design's share of the update, alone: for what follows the
    // first band's first design.
    Clock::time_point untilInBlock(double expectedSeconds) const noexcept;
    // Takes the time that a design (and what went with it) took from the store and the block.
    void spend(Clock::duration taken) noexcept;

    double storedSeconds() const noexcept { return stored; }
    double blockSecondsLeft() const noexcept { return blockLeft; }

private:
    double refill = 0.0;
    double capacity = 0.0;
    double owedMost = 0.0;
    double stored = 0.0;
    Clock::time_point blockPart(double expectedSeconds) const noexcept;

    double cheap = 0.0;
    double blockAllowance = 0.0;
    double blockLeft = 0.0;
    bool blockUntouched = true;
    Clock::time_point opened{};
    Clock::time_point deadline{};
    Clock::time_point blockDeadline{};
};

} // namespace zolt
