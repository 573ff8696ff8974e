// Up to 12 biquad sections for two channels whose coefficients move linearly per sample to a new design,
// so that coefficient changes never click. Audio thread only; no allocation.
#pragma once

#include "engine/design/BiquadCascade.h"

#include <array>

namespace zolt
{

class RampedCascade
{
public:
    static constexpr int maxSections = BiquadCascade::maxSections;

    // Takes the design at once (no ramp); the filter state is kept.
    void setCoefficients(const BiquadCascade& design) noexcept;
    // Moves linearly to the design over n samples; falls back to setCoefficients when the section counts
    // differ or n <= 0. A ramp of n samples makes n - 1 additions and lands exactly on the target.
    void rampTo(const BiquadCascade& design, int n) noexcept;
    // No sections, no ramp, zero state.
    void clear() noexcept;
    // Zeroes the filter state only.
    void clearState() noexcept;
    // Sets the state this cascade would hold after the input that left other in its state, estimated as the linear map
    // of other's state that fits tone by tone from 10 Hz to 0.45 fs (each tone weighted by its level at the output) and
    // carries the signal's level and slope over all but exactly: exact up to rounding for any input where the two share
    // their poles, in whatever order and pairing, and the closest for these tones where they do not. A state settled on
    // the slow part of the signal alone fits only tones far below the band, and a tone inside it rang through the fade.
    // With sampleRate 0, that settled state alone: the level and slope whose settled states in other come closest to
    // other's, which holds tones far below both designs where the two lie far apart.
    void estimateStateFrom(const RampedCascade& other, double sampleRate) noexcept;
    // Where each section is other's with its numerator scaled (the same filter but for its gain, as a Tilt moved in
    // frequency is), takes other's state, each section's scaled by its own and the earlier sections' factors: exactly
    // the state this cascade would have after the same input. A state settled on a ramp is far from it in sections
    // whose poles lie far below the signal, and the new cascade's error rings out through the fade. False, nothing
    // changed, otherwise.
    bool takeScaledState(const RampedCascade& other) noexcept;
    // count coefficient ticks without filtering.
    void advance(int count) noexcept;

    // Filters count samples of one channel from input to output (which may be the same buffer) with the
    // channel's own state, running the coefficient ramp as it would run over those samples, but without
    // committing it: call advance(count) once after every channel of the chunk has been filtered.
    void filter(int channel, const double* input, double* output, int count) noexcept;

    // Filters one sample of one channel with the current coefficients (for per-sample loops that tick
    // with tick()).
    double filterSample(int channel, double x) noexcept;
    void tick() noexcept;

    int getSectionCount() const noexcept { return sectionCount; }
    int getRampCount() const noexcept { return rampCount; }
    const std::array<Biquad, maxSections>& getCurrent() const noexcept { return current; }

private:
    // Runs settled and ramping cascades of several bands as one (reads and writes coefficients, ramp and state).
    friend class FlatCascade;

    std::array<Biquad, maxSections> current{};
    std::array<Biquad, maxSections> target{};
    std::array<Biquad, maxSections> step{};
    // Per section s1 then s2, each for both channels side by side, so that one register holds a pair.
    alignas(16) double state[maxSections][2][2]{};
    int sectionCount = 0;
    int rampCount = 0;
};

} // namespace zolt
