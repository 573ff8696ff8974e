// Up to 12 biquad sections for two channels whose coefficients move per sample to a new design, in a straight line or
// on a curve through the designs given, so that coefficient changes never click. Audio thread only; no allocation.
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
    // Moves towards the design on a curve over n samples to the midpoint between a pivot and the design, then (unless
    // another design comes first) over n more to the design itself: straight ramps between designs a glide's step apart
    // turn their rate of change at every step, and a tone far below the band hears those corners. The curve leaves
    // where the coefficients are at the speed they move (at rest, at rest): its pivot lies along their way, as far as
    // n samples at that speed would take them but no further than the control point of the way they had left, so that
    // each point is a convex mix of the designs given (a second-order section's stable (a1, a2) form a triangle: where
    // the designs' sections pair and each is stable, so is every point). Given a design every n samples, the curve is
    // the quadratic B-spline through them, lagging straight ramps by half of n. Falls back as rampTo does.
    void curveTo(const BiquadCascade& design, int n) noexcept;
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
    // Ticks to the end of the straight ramp or the curve's segment that runs (a curve's last segment may follow).
    int getRampCount() const noexcept { return rampCount; }
    // Ticks until the coefficients come to rest.
    int getMovingCount() const noexcept { return rampCount + tailCount; }
    bool isCurving() const noexcept { return curving && rampCount > 0; }
    const std::array<Biquad, maxSections>& getCurrent() const noexcept { return current; }

private:
    // Runs settled and ramping cascades of several bands as one (reads and writes coefficients, ramp and state).
    friend class FlatCascade;

    std::array<Biquad, maxSections> current{};
    std::array<Biquad, maxSections> target{};
    std::array<Biquad, maxSections> step{};
    // On a curve: the change of step per sample, and the segment after the one that runs, which ends on the design
    // given last (tailGoal) after tailCount ticks, from its first step and change of step.
    std::array<Biquad, maxSections> accel{};
    std::array<Biquad, maxSections> tailGoal{};
    std::array<Biquad, maxSections> tailStep{};
    std::array<Biquad, maxSections> tailAccel{};
    int tailCount = 0;
    bool curving = false;

    // After the segment that ran has landed: the one after it, if any.
    void startTail() noexcept;
    // Per section s1 then s2, each for both channels side by side, so that one register holds a pair.
    alignas(16) double state[maxSections][2][2]{};
    int sectionCount = 0;
    int rampCount = 0;
};

} // namespace zolt
