// Joint refinement of a whole cascade's magnitude against a target on a dense set of points: for designs that no
// section matched on its own can follow near Nyquist. Pure, stack only: the audio thread runs it at control rate.
#pragma once

#include "engine/design/BiquadCascade.h"

#include <array>

namespace zolt
{

// The points a cascade is fitted on, as the terms of the squared magnitude on the unit circle.
struct CascadeFitPoints
{
    static constexpr int capacity = 840;

    int count = 0;
    std::array<double, capacity> cosine{};        // cos theta
    std::array<double, capacity> sine2{};         // sin^2 theta
    std::array<double, capacity> logTarget{};     // ln of the target power, floored at logFloor
    std::array<double, capacity> weight{};        // how much the point counts
    std::array<double, capacity> shortfallFree{}; // how far a shortfall there is free: 0 not, 1 wholly
    double logFloor = -1e300;                     // below it, levels are not told apart
    // Per section of the cascade, the zeros the fits keep exactly, as the factor 1 + c1 z^-1 + c2 z^-2 of its
    // numerator (count zeros, up to two): zeros at DC, where a section must keep blocking DC far below any floor (a
    // Low Cut's, a Band Pass's lower half), and a Notch's pair on the unit circle, which must keep its frequency.
    struct HeldZeros
    {
        int count = 0;
        double c1 = 0.0;
        double c2 = 0.0;
    };
    std::array<HeldZeros, BiquadCascade::maxSections> heldZeros{};
    // Whether the poles' limit on the side of DC is also a circle (withinPoleLimit). The triangle alone keeps every
    // low pole pair out: its side at z = 1 lies only about the square of the pair's angle away, so that a pair below
    // about fs/200 counts as unstable however well damped, and drawn inside the triangle it loses its shape (a 9 dB/oct
    // High Cut at 241 Hz, 44.1 kHz: its lowest section, poles at radius 0.991, passed only from 241.3 Hz, and the
    // refit with it). Set for High Cuts, whose fractional designs free such sections with one near Nyquist, and for
    // Notches, whose wide designs keep half their pole pairs just above DC and half near Nyquist (72 dB/oct, Q 0.063,
    // at 1 kHz, 44.1 kHz: pairs at 63 Hz; drawn inside, the refit could not better the design, which stepped 1.7 dB
    // where the matched form's choice of one section flipped). For every shape a trade (collectRefitPoints).
    bool circleAtDc = false;
};

// Scores a candidate cascade, lower is better; it may adjust the candidate (its gain) before scoring it.
class CascadeJudge
{
public:
    virtual double operator()(BiquadCascade& candidate) const noexcept = 0;

protected:
    ~CascadeJudge() = default;
};

// Whether a section's poles (1 + a1 z^-1 + a2 z^-2) lie inside a fit's stability limit: the stability triangle drawn
// in by limit, and with circleAtDc, on the side of DC also the circle of radius limit (CascadeFitPoints::circleAtDc).
bool withinPoleLimit(double a1, double a2, double limit, bool circleAtDc) noexcept;

// Levenberg-Marquardt on the log power of the sections marked free, all at once, the others held; reweighted
// toward the largest errors between rounds so that the result moves toward the smallest largest error, an
// overshoot counting twice a shortfall (and less, down to not at all, where shortfallFree says). The poles stay
// inside the unit circle. The judge scores the result of every round; the best one replaces the cascade when it scores
// below score, which then holds its score. Rounds stop once the score is below goodEnough, or after patience rounds in
// a row that did not improve it; each iteration takes one from budget, and none is run at 0.
struct CascadeFitRounds
{
    int rounds = 4;
    int iterations = 5; // per round
    int patience = 2;
};

void fitCascade(const CascadeFitPoints& points, BiquadCascade& cascade,
                const std::array<bool, BiquadCascade::maxSections>& free, const CascadeJudge& judge, double& score,
                double goodEnough, int& budget, CascadeFitRounds schedule = {}) noexcept;

// The same fit as a continuous function of the points, the cascade and its score, for designs that must move
// smoothly with their settings: fixed damping, every step taken (shortened smoothly when long, clamped back into
// the stable region), a round every three of the given iterations, and each round's result blended with the cascade
// by their scores (softChoiceWeight) rather than chosen. With numeratorsOnly the free sections' poles stay where they
// are.
void fitCascadeSmoothly(const CascadeFitPoints& points, BiquadCascade& cascade,
                        const std::array<bool, BiquadCascade::maxSections>& free, const CascadeJudge& judge,
                        double& score, int iterations, bool numeratorsOnly = false) noexcept;

// How much of b a choice between cascades a and b takes, by their scores (lower is better): 0 once a scores
// clearly better, 1 once b does, and a smooth step between, so that a choice never jumps where the scores cross.
// "Clearly" is 1 %, or a quarter of the better one's error where that is wider.
double softChoiceWeight(double scoreA, double scoreB) noexcept;

// The score above which b takes nothing from a (scoreA), whatever it is exactly: a check may stop there.
double softChoiceLimit(double scoreA) noexcept;

// Moves a toward b, section by section, by gate times softChoiceWeight, and scores the result.
void blendByScore(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB, const CascadeJudge& judge,
                  double gate = 1.0) noexcept;

} // namespace zolt
