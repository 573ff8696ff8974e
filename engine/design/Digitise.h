// Turns analog band designs into biquad cascades. Pure, reentrant, stack only: the audio thread runs it at control
// rate (refinesNearNyquist says which designs can cost more).
//
// The pipeline (digitise; the stages live in engine/design/digitise, their limits in digitise/Thresholds.h). A design
// asked for the bilinear or the all-pass form is digitised section by section that way. Otherwise every candidate is
// judged on one dense check of the whole design against its analog curve, whose score is the largest level ratio seen,
// an overshoot counting twice, and candidates come in by score, blended where two score alike so that a dragged band
// moves continuously. In order:
// 1. Designs whose sections each have one free zero (two-section Band Passes), once Nyquist bends them (a section above
//    0.08 fs, faded in below), below 150 kHz: the closed forms over the poles at e^{pT}, then the bilinear design and
//    the zeros fitted together, each blended in by score. Kept alone within 0.4 dB; else blended by score with 2-4.
// 2. Every section on its own. Below 150 kHz matched: the closed form, kept within 0.02 dB; else the other pole places
//    from 0.45 fs up, the zeros at their images and the fitted numerator, the Gauss-Newton and joint refinements
//    within 0.05 dB no longer, the exact poles, and the section's own bilinear transform, the best by the check of
//    that section; the fits and refinements of a section well below Nyquist hold its level at DC where the design is
//    flat at 0 dB far below the band, else at Nyquist where it is so far above. At 150 kHz and up the sections within
//    the fit grid are fitted in closed form, and the design is kept while a sparse probe finds it within 0.05 dB; else
//    the fitted, matched and closed-form sections, the bilinear design and the whole refit are blended by an
//    audible-range score, and the finishing passes (4) follow.
// 3. Matched within 0.05 dB: done. One section: the bilinear form blended by score; near Nyquist, off by 0.25 dB or
//    of pole Q 3 and up, and at 44.1 and 48 kHz a section without zeros anywhere off the target where the refit
//    brings it on, the one-section minimax refit (else the whole refit) faded in. Several sections: the bilinear
//    design where it scores better; bent by Nyquist and off by 0.25 dB, the refit of the whole cascade, its starts in
//    turn while it stays off; not bent, a steep skirt that far off refitted and faded in.
// 4. Finishing: a Notch refitted on points beside its notch where they see more than the check; a design that moves
//    the flat level far below the band by more than 1 dB refitted with the level held; each faded in by score.
#pragma once

#include "engine/design/AnalogDesign.h"
#include "engine/design/BiquadCascade.h"
#include "engine/design/DesignWorkspace.h"

#include <array>

namespace zolt
{

// The points on which a section's free numerator is matched to the analog magnitude.
struct MatchGrid
{
    static constexpr int size = 56;

    std::array<double, size> theta{};  // omega / fs
    std::array<Complex, size> z1{};    // e^{-j theta}
    std::array<Complex, size> z2{};    // e^{-2 j theta}
    std::array<double, size> target{}; // log power
    std::array<double, size> weight{};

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
// Every section in its closed form (matched), refined in nothing: bounded in time at every setting, for a caller that
// must play something at once and has the refined design made elsewhere.
BiquadCascade digitiseClosedForm(const AnalogDesign& design, double sampleRate) noexcept;
// The same, on grids prepared for sampleRate (grids of another rate are not used).
BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids) noexcept;
BiquadCascade digitise(const AnalogDesign& design, double sampleRate, const DigitiseGrids& grids) noexcept;
// The same, its largest stages working in the caller's workspace (DesignWorkspace.h): for a thread whose stack may be
// small. The design is the same, bit for bit.
BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids,
                            DesignWorkspace& workspace) noexcept;
// The design up to its refinements whose time depends on the setting (refits of the whole cascade or of one section,
// the finishing passes, the checks at high rates): bounded in time at every setting, for the designs of a band that
// moves, which a caller held to a time bound makes at control rate. grids must be prepared for sampleRate.
// refinementsLeft, where given, tells whether the full design may differ: false where it is this one, bit for bit.
// workspace, where given: as for designDigital, the same design on less stack.
BiquadCascade designDigitalBounded(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids,
                                   bool* refinementsLeft = nullptr, DesignWorkspace* workspace = nullptr) noexcept;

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
