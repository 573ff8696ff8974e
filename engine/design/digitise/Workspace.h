// The scratch a full design's largest stages work in (DesignWorkspace.h): held by the caller's workspace where it
// gives one, else on the stage's own stack. Internal to engine/design.
#pragma once

#include "engine/design/DesignWorkspace.h"
#include "engine/design/DigitiseCascadeFit.h"
#include "engine/design/DigitiseSectionMinimax.h"
#include "engine/design/SmallLinearProgram.h"
#include "engine/design/digitise/Lazy.h"
#include "engine/design/digitise/SpectralFactor.h"

#include <array>
#include <cstddef>

namespace zolt::digitising
{

// The design's check points as the fit reads them. Such a cascade's power is g h(c) / D(c): h = ((1 - c) / 2)^m
// the zeros at DC, g the gain and D the poles' power, 1 at DC: a cosine series D = 1 + sum d_j (T_j - 1), or where
// that program broke down, the Bernstein polynomials of t = (1 + c) / 2, D = B_m + sum d_j u_j B_(j-1). Next to
// Nyquist the poles' power can fall ten decades below the series' coefficients, which leaves the program's rows there
// to rounding; each B_(j-1) holds its own share of D there.
struct DcZeroPoints
{
    static constexpr int capacity = 640;

    int count = 0;
    double floor = 0.0;
    double logFree = 0.0; // the share of logOvershootFree the program grants
    // Low frequencies where the poles' power D is held within a factor of the analog poles' (none for a few poles).
    static constexpr int lowCapacity = 5;
    int lowCount = 0;
    std::array<std::array<double, WideCosineSeries::maxDegree + 1>, lowCapacity> lowTerms{}; // as terms
    std::array<double, lowCapacity> lowAnalog{};
    std::array<double, capacity> cosine{};
    std::array<double, capacity> target{}; // the analog power, floored
    std::array<double, capacity> held{};   // h(c) times gainUnit
    bool bernstein = false;
    // The units of the gain and of each d_j (1 for the series), in which the Bernstein program's columns are all of
    // order one.
    double gainUnit = 1.0;
    std::array<double, WideCosineSeries::maxDegree + 1> unit{};
    // Up to the band's top a shortfall counts; above it only an overshoot does, as the target holds it (BandScore).
    std::array<bool, capacity> inBand{};
    std::array<bool, capacity> ultrasonic{};
    std::array<double, capacity> weight{}; // the start's denominator power, by which the margins are measured
    // 1 and T_j(c) - 1, or B_m(c) and u_j B_(j-1)(c), written up to the poles' count for every point added (not
    // cleared: the wide rows would cost the small fits their time).
    std::array<std::array<double, WideCosineSeries::maxDegree + 1>, capacity> terms;
};

// The minimax of a cascade whose zeros all lie at DC (DcZeroCascadeMinimax.cpp): its points, its program (the small
// or the wide form, built in place as the poles' count asks) and the error peaks' merged points.
struct DcZeroScratch
{
    DcZeroPoints points;
    alignas(WideLinearProgram) std::array<std::byte, sizeof(WideLinearProgram)> program;
    std::array<int, DcZeroPoints::capacity> order;
    std::array<double, 2 * DcZeroPoints::capacity> theta;
    std::array<double, 2 * DcZeroPoints::capacity> error;
};
static_assert(sizeof(SmallLinearProgram) <= sizeof(WideLinearProgram));

// The points of one refit, and what the later refits weigh differently on them.
struct RefitPoints
{
    CascadeFitPoints fit;
    // How far a shortfall at each point is free in the design's score: above the band, all but its share there.
    std::array<double, CascadeFitPoints::capacity> freeInScore{};
    int heldPoints = 0; // the first points, where the analog level is flat far below the band

    // From here on, a shortfall above the band counts only as the score counts it.
    void weighAsTheScore() noexcept
    {
        for (int i = 0; i < fit.count; ++i)
            fit.shortfallFree[idx(i)] = freeInScore[idx(i)];
    }
};

// The whole-cascade refit (CascadeRefit.cpp): the points of the refit, and of the fresh refit from the closed forms
// with the copy of its first points it starts each fit from.
struct RefitScratch
{
    RefitPoints whole;
    RefitPoints fresh;
    RefitPoints first;
};

// The minimax of a one-section design (OneSectionMinimax.cpp): its points and its linear program.
struct OneSectionScratch
{
    SectionMinimaxPoints points;
    SmallLinearProgram program;
};

} // namespace zolt::digitising

namespace zolt
{

struct DesignWorkspace
{
    digitising::LazyStorage lazy;
    digitising::DcZeroScratch dcZero;
    digitising::RefitScratch refit;
    digitising::OneSectionScratch oneSection;
};

} // namespace zolt
