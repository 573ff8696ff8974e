// Turns analog band designs into biquad cascades: magnitude-matched by default, prewarped bilinear where that is
// better or asked for, fitted at high rates. Pure, reentrant, stack only: the audio thread runs it at control rate.
#pragma once

#include "engine/AnalogDesign.h"
#include "engine/BiquadCascade.h"

#include <array>

namespace zolt
{

// The points on which a section's free numerator is matched to the analog magnitude.
struct MatchGrid
{
    static constexpr int size = 56;

    std::array<double, size> theta {};      // omega / fs
    std::array<Complex, size> z1 {};        // e^{-j theta}
    std::array<Complex, size> z2 {};        // e^{-2 j theta}
    std::array<double, size> target {};     // log power
    std::array<double, size> weight {};

    void clear() noexcept;
};

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate) noexcept;
BiquadCascade digitise(const AnalogDesign& design, double sampleRate) noexcept;
BiquadCascade digitiseWith(const AnalogDesign& design, double sampleRate, DigitiseMethod method,
                           double prewarp) noexcept;

Biquad digitiseMatched(const AnalogSection& section, double fs) noexcept;
// The matched section before any refinement: the closed-form numerator over the matched poles.
Biquad matchedClosedForm(const AnalogSection& section, double fs) noexcept;
Biquad digitiseFitted(const AnalogSection& section, double fs) noexcept;
Biquad bilinearSection(const AnalogSection& section, double prewarp, double fs) noexcept;

// The largest level difference in dB between the analog design and the cascade over the audible range,
// both sides floored at -60 dB.
double digitiseError(const AnalogDesign& design, const BiquadCascade& cascade, double fs) noexcept;

} // namespace zolt
