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
    // first design of an update back. Only bands far below Nyquist are paced: their designs lag the glide a little
    // and nobody hears it, where a band near Nyquist designed too seldom ramps coarsely enough to bend a low tone.
    static constexpr double bandIntervalShare = 0.01;
    static constexpr double bandStoredIntervals = 0.3;
    // Highest analog natural frequency, as a share of the sample rate, below which a band's designs are paced (and
    // only designs that do not refine near Nyquist): a 14 dB/oct Notch dragged about 2 kHz reaches 0.049 at 44.1 kHz;
    // below where the refit starts to bend near Nyquist (nyquistBendsFrom * cascadeFitAbove, 0.07).
    static constexpr double pacedBelow = 0.06;

    // Whether designs of spec are paced by their band's own store.
    static bool paces(const FilterSpec& spec, double sampleRate) noexcept;

    // Sets the control interval's length and fills the stores; no band is paced.
    void prepare(double intervalSeconds) noexcept;
    // At the start of a control update's designs: adds its share and returns the time after which they start no
    // design (now, when the store is empty).
    Clock::time_point open() noexcept;
    // The time after which a design expected to take this long starts no more in the update opened last: one that
    // would end past what the store holds waits, unless the store is full (a design longer than it holds starts
    // from a full store only, so that it starts at all).
    Clock::time_point until(double expectedSeconds) const noexcept;
    // Whether band's designs draw on its own store from now on.
    void pace(int band, bool paced) noexcept;
    // Whether band may start a design expected to take this long in this update by its own store: always when the
    // band is not paced, else while its store holds that or is full (so that a longer design starts at all).
    bool bandMay(int band, double expectedSeconds) const noexcept;
    // Takes the time that a design (and what went with it) took from the store, and from the band's when it is paced.
    void spend(Clock::duration taken, int band = -1) noexcept;

    double storedSeconds() const noexcept { return stored; }
    double bandStoredSeconds(int band) const noexcept;

private:
    double refill = 0.0;
    double capacity = 0.0;
    double owedMost = 0.0;
    double stored = 0.0;
    double bandRefill = 0.0;
    double bandCapacity = 0.0;
    std::array<double, numBands> bandStored{};
    std::uint32_t paced = 0;
    Clock::time_point deadline{};
};

} // namespace zolt
