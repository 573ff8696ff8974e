// Turns analog band designs into biquad cascades: magnitude-matched by default, prewarped bilinear where that is
// better or asked for, fitted at high rates. Pure, reentrant, stack only: the audio thread runs it at control rate.
#pragma once

#include "engine/design/AnalogDesign.h"
#include "engine/design/BiquadCascade.h"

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

// The points on which a two-pole section is fitted at high rates.
struct FitGrid
{
    static constexpr int size = 96;

    std::array<double, size> omega;
    std::array<Complex, size> z1; // e^{-j omega / fs}
    std::array<Complex, size> z2; // e^{-2 j omega / fs}
};

// The points on which a digitised section or design is checked against its analog design before it is kept:
// every 1/48 octave from 10 Hz to just below Nyquist. Together with the exact extremes of both responses, which
// are added per design, no resonance can fall between them. Kept as the terms of the squared magnitudes.
struct CheckGrid
{
    static constexpr int capacity = 800;

    int size = 0;
    int passband = 0;                      // the first points, up to 0.45 fs below 24 kHz, else 20 kHz
    int audible = 0;                       // the first points, up to 24 kHz
    std::array<double, capacity> omega2{}; // omega^2 (rad/s)^2
    std::array<double, capacity> cosine{}; // cos(omega / fs)
    std::array<double, capacity> sine2{};  // sin^2(omega / fs)
};

// The grids of one rate. They depend on the rate alone, so a caller that designs often at one rate (the
// engine, at control rate) fills them once and passes them in.
struct DigitiseGrids
{
    double sampleRate = 0.0;
    MatchGrid match;
    FitGrid fit;
    CheckGrid check;

    void prepare(double fs) noexcept;
};

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate) noexcept;
BiquadCascade digitise(const AnalogDesign& design, double sampleRate) noexcept;
BiquadCascade digitiseWith(const AnalogDesign& design, double sampleRate, DigitiseMethod method,
                           double prewarp) noexcept;
// The same, on grids prepared for sampleRate (grids of another rate are not used).
BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids) noexcept;
BiquadCascade digitise(const AnalogDesign& design, double sampleRate, const DigitiseGrids& grids) noexcept;

Biquad digitiseMatched(const AnalogSection& section, double fs) noexcept;
// The matched section before any refinement: the closed-form numerator over the matched poles.
Biquad matchedClosedForm(const AnalogSection& section, double fs) noexcept;
Biquad digitiseFitted(const AnalogSection& section, double fs) noexcept;
Biquad bilinearSection(const AnalogSection& section, double prewarp, double fs) noexcept;

// Whether digitise may refine the design as a whole near Nyquist (cascade fits, minimax programs, restarts): work
// whose time depends on the setting and can reach milliseconds. A caller held to a time bound has such designs made
// elsewhere; the others cost about the same at every setting.
bool refinesNearNyquist(const AnalogDesign& design, double sampleRate) noexcept;

// The largest level difference in dB between the analog design and the cascade from 10 Hz to Nyquist, on the
// check grid and at the extremes of every section's responses, both sides floored at -60 dB.
double digitiseError(const AnalogDesign& design, const BiquadCascade& cascade, double fs) noexcept;

} // namespace zolt
