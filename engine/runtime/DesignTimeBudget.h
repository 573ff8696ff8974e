// The time the audio thread gives to designs while it runs in real time. Counting sections bounds the designs of
// one update, not their time: a design of one section may cost as much as one of eight, and twenty-four bands that
// start to move at once each make the cells of their tables. Each control update adds a share of its interval to a
// small store and the designs made take what they took; a band starts a design only while the store holds what its
// last designs took. A block then holds about the store or one design, the longer of the two, whatever the designs
// cost, and a design that ran long takes its time from the updates after it. Bands that find it spent keep playing
// what they have and design later.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/DesignAllowance.h"
#include "engine/design/FilterSpec.h"

#include <array>
#include <cstdint>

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

    // Share of each control interval's time that one paced band's designs may take on average, and most its own store
    // holds, in control intervals: a band dragged on its own designs in full at every update, whatever its designs
    // cost (a fractional Notch far below Nyquist took 0.09 s a second of audio), and the shared store never holds the
    // first design of an update back. The dragged Notch costs about 0.005 s a second without its designs (its
    // cascade, the glide): larger, MovingBandBench Mid/Notch14 costs more than 0.01 s a second (0.013-0.015 at
    // 0.01); smaller, its designs lag further and meet pacedWaitMost, which then sets their pace.
    static constexpr double bandIntervalShare = 0.005;
    static constexpr double bandStoredIntervals = 0.3;
    // Highest analog natural frequency, as a share of the sample rate, below which a band's designs are paced (and
    // only designs that do not refine near Nyquist), both where the band plays and where its glide heads: a 14 dB/oct
    // Notch dragged about 2 kHz reaches 0.049 at 44.1 kHz; below where the refit starts to bend near Nyquist
    // (nyquistBendsFrom * cascadeFitAbove, 0.07). Higher (every band paced), paced designs near Nyquist ramp too
    // coarsely (BandSound.ChangesGlideWithoutClicksWhicheverBlocksTheWorkerAnswers, All Pass 12 to 21 kHz); lower,
    // the Notch 14 of MovingBandBench is no longer paced. The target's test left out, a band heading near Nyquist
    // waits (DesignTime.APacedBandWaitsBoundedAndFollowsItsGlide).
    static constexpr double pacedBelow = 0.06;
    // Largest step a paced design may lie from the one before, in octaves of frequency and Q and in dB of gain, counted
    // as the way the glide has gone since the last design plus its next steps: a paced band passes from design to
    // design by ramps, and a ramp over a long way passes through filters neither design is. A band dragged by hand
    // moves some thousandths of an octave an update (MovingBandBench's sine, 0.0005); a glide set off by a jump moves
    // tenths, and is not paced until it slows. Larger, a wide glide far below Nyquist designs in coarse steps
    // (DesignTime.APacedBandWaitsBoundedAndFollowsItsGlide); with neither this nor the target's test, a glide from
    // 100 Hz to 10 kHz under load bent a low tone
    // (BandSound.ChangesGlideWithoutClicksInRealTimeWhateverTheWorkersPace); at 1/24 octave the tail of a glide that
    // leaves rest, paced, bent a 50 Hz tone below a Band Pass 12 gliding 400 to 100 Hz 1.79 times its own bend
    // (BandSound.ChangesGlideWithoutClicksWhicheverBlocksTheWorkerAnswers, bound 1.75). Smaller than the dragged
    // band's step between paced designs (16 waits of 0.0005), MovingBandBench Mid/Notch14 designs at every update
    // again. The gain bound is chosen alike, not measured: no test moves with it yet.
    static constexpr double pacedStepOctaves = 1.0 / 48.0;
    static constexpr double pacedStepDb = 0.25;
    // Most updates a paced band waits between designs, whatever its store holds: a design that ran long (the thread
    // was preempted under load) would otherwise leave its band owing for up to owedIntervals / bandIntervalShare
    // updates. At most BandFilter's maxWaitedIntervals, so that the ramp after the wait spans it. Larger, a paced band
    // under load may wait as long as the store owes (DesignTime.APacedBandWaitsBoundedAndFollowsItsGlide); smaller,
    // the dragged Notch 14 designs more often than its share.
    static constexpr int pacedWaitMost = 16;

    // Whether designs of spec are paced by their band's own store (far below Nyquist, no refinement there).
    static bool paces(const FilterSpec& spec, double sampleRate) noexcept;
    // Where a band's glide stands at an update, as design specs: the design it plays, where the glide is, where it
    // heads, and the glide's share of the way per update.
    struct Glide
    {
        const FilterSpec& designed;
        const FilterSpec& smoothed;
        const FilterSpec& target;
        double coefficient = 0.0;
    };
    // About the step a design would take from the last one if the band waited this update (the way gone since, and
    // two of the glide's steps), in units of the paced step bounds (1: the bound); infinite between different shapes
    // or slopes. A band waits only while it is within 1, so each design it makes lies within the bound.
    static double step(const Glide& glide) noexcept;

    // Sets the control interval's length and fills the stores; no band is paced.
    void prepare(double intervalSeconds) noexcept;
    // At the start of a control update's designs: adds its share and returns the time after which they start no
    // design (now, when the store is empty).
    Clock::time_point open() noexcept;
    // The time after which a design expected to take this long starts no more in the update opened last: one that
    // would end past what the store holds waits, unless the store is full (a design longer than it holds starts
    // from a full store only, so that it starts at all).
    Clock::time_point until(double expectedSeconds) const noexcept;
    // After band made designed in taken: whether its designs draw on its own store from now on (those that take less
    // than its share never wait for it, and are not asked whether they lie far below Nyquist).
    void pace(int band, Clock::duration taken, const FilterSpec& designed, double sampleRate) noexcept;
    // Whether band may start a design expected to take this long in this update by its own store: always when the
    // band is not paced, else while its store holds that or is full (so that a longer design starts at all), when it
    // waited pacedWaitMost updates, or when the glide's step or target asks for a design (step above 1, target not
    // paced). Counts the updates it says no.
    bool bandMay(int band, double expectedSeconds, const Glide& glide, double sampleRate) noexcept;
    // Takes the time that a design (and what went with it) took from the store, and from the band's when it is paced;
    // the band's wait starts again.
    void spend(Clock::duration taken, int band = -1) noexcept;

    double storedSeconds() const noexcept { return stored; }
    double bandStoredSeconds(int band) const noexcept;
    bool isPaced(int band) const noexcept { return band >= 0 && band < numBands && (paced & (1u << band)) != 0; }

private:
    double refill = 0.0;
    double capacity = 0.0;
    double owedMost = 0.0;
    double stored = 0.0;
    double bandRefill = 0.0;
    double bandCapacity = 0.0;
    std::array<double, numBands> bandStored{};
    std::array<int, numBands> bandWaited{};
    std::uint32_t paced = 0;
    std::uint32_t targetFar = 0; // bands whose target lay far below Nyquist when their wait started
    Clock::time_point deadline{};
};

} // namespace zolt
