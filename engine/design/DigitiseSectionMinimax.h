// The power of one section fitted to its target in the smallest largest error, exactly: the largest margin by which
// any section meets the bounds of a given error is a linear program (SmallLinearProgram), and the smallest error is
// where that margin reaches zero. For a one-section design near Nyquist, where no biquad follows the analog curve and
// the best one is wanted, reached the same way for every setting, so that a dragged band moves continuously. Pure,
// stack only.
#pragma once

#include "engine/design/SmallLinearProgram.h"

#include <array>
#include <limits>

namespace zolt
{

// The points the section is fitted on, and what bounds it there.
struct SectionMinimaxPoints
{
    static constexpr int capacity = 320;

    int count = 0;
    // Where positive, the free numerator's power at DC over the denominator's there, which the fit holds exactly:
    // the flat level far below a band.
    double dcPower = 0.0;
    // How far the power at DC may stray from dcPower there, as a share of it.
    double dcWithin = 0.0;
    // Where finite and dcPower positive, the slope in cos theta at DC of the free numerator's power over the
    // denominator's, held with the level (as far as a share dcSlopeWithin of dcPower + |dcSlope|): the lower skirt of a
    // band high in the range rises from the flat level as the analog curve does.
    double dcSlope = std::numeric_limits<double>::quiet_NaN();
    double dcSlopeWithin = 0.0;
    std::array<double, capacity> cosine{}; // cos theta
    std::array<double, capacity> target{}; // the power to follow, floored as the design's check floors it
    std::array<double, capacity> held{};   // the power of the zeros the numerator keeps exactly
    // How far a shortfall counts, as the design's check counts it: 1 in the band, less just above it, 0 where only
    // an overshoot does (above the band, and where the target lies at the floor).
    std::array<double, capacity> shortfallShare{};
    // Where a shortfall counts less once it is larger: by this share beyond shortfallBeyond (the natural logarithm of
    // the score it then takes), if that is less. 0 for none.
    std::array<double, capacity> shortfallShareBeyond{};
    std::array<double, capacity> shortfallBeyond{};
    // How far an overshoot counts: 1 where it is heard, where beyond 0.05 dB it counts twice a shortfall; less
    // above 24 kHz, where it counts only by this share.
    std::array<double, capacity> overshootShare{};
    std::array<double, capacity> start{}; // the starting section's power
    // The lowest ratio to the target the section may have there, whatever the score: 0 for none.
    std::array<double, capacity> lowest{};
    // Where the analog level is flat far from the band, a level heard across the whole range: beyond flatWithin (the
    // natural logarithm of a power ratio) the error counts flatWeight times over, so that any score on target holds it
    // within a hundredth of a dB there. 0 for none; nowhere while holdFlat is false.
    std::array<double, capacity> flatWeight{};
    double flatWithin = 0.0;
    bool holdFlat = false;
};

// Powers as polynomials in c = cos theta, v0 + v1 c + v2 c^2: of the free part of the numerator (to degree
// numeratorDegree) and of the denominator (to degree poles, 1 at DC). An overshoot counts twice a shortfall of the
// same size in dB (beyond 0.05 dB), as the design's score counts them.
struct MinimaxSectionPowers
{
    int numeratorDegree = 0;
    int poles = 0;
    std::array<double, 3> numerator{};
    std::array<double, 3> denominator{};
};

// Fits powers from the start's (its denominator power in powers, by which the margins are measured) in up to steps
// linear programs; logScore is the natural logarithm of the result's error on the points, as the bounds count it.
// lowerBound, where given: in, an error no section beats on these points (the optimum on a subset of them); out,
// the largest error found out of reach. held, where given: in, points whose bounds the fit takes from the start (as
// a fit on a subset of these points held them); out, the points whose bounds it held. The result does not depend on
// them, only the cost. ceiling: an error beyond which no result is wanted; the search starts below it. False when no
// step improved on the start (or reached below ceiling). program: where its linear program is built (a caller's
// workspace, DesignWorkspace.h); null, on this stack.
bool fitSectionMinimax(const SectionMinimaxPoints& points, MinimaxSectionPowers& powers, double& logScore, int steps,
                       double* lowerBound = nullptr, std::array<bool, SectionMinimaxPoints::capacity>* held = nullptr,
                       double ceiling = std::numeric_limits<double>::infinity(),
                       SmallLinearProgram* program = nullptr) noexcept;

// The natural logarithm of the error of powers at point i, as the bounds count it.
double sectionPointError(const SectionMinimaxPoints& points, int i, const MinimaxSectionPowers& powers) noexcept;

} // namespace zolt
