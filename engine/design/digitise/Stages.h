// The stages of the digitisation, as the pipeline in Digitise.cpp runs them (see there for the order). Internal to
// engine/design: every stage works on the grids and the dense check of one design.
#pragma once

#include "engine/design/DigitiseCascadeFit.h"
#include "engine/design/digitise/DesignCheck.h"
#include "engine/design/digitise/Judges.h"
#include "engine/design/digitise/Lazy.h"

namespace zolt::digitising
{

// A score gate: 0 up to limit / scoreFadeWidth, 1 from limit * scoreFadeWidth, a smooth step between.
inline double scoreFade(double score, double limit) noexcept
{
    return smoothRamp(score, limit / scoreFadeWidth, limit * scoreFadeWidth);
}

// The frequency (rad/s) a whole design's bilinear candidate is prewarped at: its centre, at most the band's top.
inline double bilinearPrewarp(const AnalogDesign& design, double sampleRate) noexcept
{
    return std::min(bandTopShare * 2.0 * pi * sampleRate, design.centre);
}

// The match grid and the numerator fits on it (MatchGridFit.cpp).
using Residuals = std::array<double, MatchGrid::size>;

struct JointProblem
{
    const MatchGrid& grid;
    int numeratorCount = 1;
    int poleCount = 2;
};

double numeratorCost(const MatchGrid& grid, const Poly& n, Residuals* residuals = nullptr) noexcept;
double leastSquaresGain(const MatchGrid& grid, const Poly& n) noexcept;
void refineNumeratorGain(const MatchGrid& grid, Poly& n) noexcept;
// held: where finite, the numerator's value at z = at (1, DC: c0 + c1 + c2; -1, Nyquist: c0 - c1 + c2), which the
// refinement keeps.
double refineFirstOrderNumerator(const MatchGrid& grid, Poly& n, double held = std::numeric_limits<double>::quiet_NaN(),
                                 double at = 1.0) noexcept;
double refineSecondOrderNumerator(const MatchGrid& grid, Poly& n,
                                  double held = std::numeric_limits<double>::quiet_NaN(), double at = 1.0) noexcept;
// Levenberg-Marquardt on numerator and denominator together, for sections a fixed denominator cannot match.
void refineJoint(const JointProblem& problem, Poly& n, Poly& d) noexcept;

// One section matched on the dense check (MatchedSection.cpp).
// What the matched digitisation of one section starts from: its denominator, the fixed numerator and the
// closed-form free numerator.
struct MatchedStart
{
    Poly d;
    FixedNumerator fixed;
    Poly c{0.0, 0.0, 0.0};
    int m = 0;
};

// denominator: the poles to use in place of the matched ones.
MatchedStart matchedStart(const AnalogSection& section, double fs, const Poly* denominator = nullptr,
                          double holdBelow = lowZerosHeldBelow) noexcept;

// How a power fit ended.
enum class PowerFit
{
    solved,
    firstSolveFailed, // no solution at all
    laterSolveFailed, // the previous round's solution stands
    weightsFailed     // the weights ran out; the last solution stands
};

// The power a fit holds at DC (c = 1), and its slope in c there where the power has three unknowns and the slope is
// finite: with both, the flat level far below a band and the lower skirt's rise from it follow the analog curve.
struct PowerAtDc
{
    double power = 0.0;
    double slope = std::numeric_limits<double>::quiet_NaN();
    double cosine = 1.0; // where the power is held: 1 at DC, -1 at Nyquist (the slope only ever at DC)
};
// Most points fitPowerInCosine reads (more are left out): every fourth check point and a whole design's extras.
constexpr int fitPowerCapacity = CheckGrid::capacity / 4 + DesignCheck::maxExtras;
PowerFit fitPowerInCosine(const double* cosine, const double* target, double* weight, int points, int unknowns,
                          int rounds, std::array<double, 3>& v, const PowerAtDc* held = nullptr) noexcept;
Poly numeratorOfPower(const std::array<double, 3>& v, int m) noexcept;
// closedFormScore, where given: the score of the section's closed form on its check, which every match computes first.
// A section that ends as a blend of two candidates with poles of their own: the two, and the share of the second.
struct SectionBlend
{
    Biquad from;
    Biquad to;
    double share = 0.0;
};
// blend, where given: set where the section ends as such a blend.
Biquad digitiseMatchedOn(const AnalogSection& section, double fs, const MatchGrid& frequencies,
                         const DesignCheck& designCheck, bool smooth = false, double holdBelow = lowZerosHeldBelow,
                         double* closedFormScore = nullptr, SectionBlend* blend = nullptr) noexcept;
// The denominator of one real pole whose rise from DC to Nyquist matches that of the section's pair above Nyquist,
// where that rise is steep, the section has a free numerator and the band reaches 0.45 fs; poles at the origin
// elsewhere (a Notch's fixed zeros, or a rate whose check counts the range near Nyquist a quarter, ended further off).
Poly realPoleBelowNyquist(const AnalogSection& section, double fs) noexcept;
// The section over poles with its closed-form or fitted numerator, whichever its check scores better.
Biquad matchedOver(const AnalogSection& section, double fs, const DesignCheck& designCheck, const Poly& poles) noexcept;

// The section's numerator with its analog section's sign, read at the end where the section passes (SectionSign.cpp):
// every fit of a section's level alone leaves the sign free, and sections of opposite signs blended cancel.
Biquad signedAsAnalog(const AnalogSection& section, Biquad b) noexcept;
// Every section of a finished design so, each against its analog section: the refits start from forms of their own
// (the closed forms, the images) and move every coefficient, and leave a section's sign as free as its fit did.
void signAsAnalog(const AnalogDesign& design, BiquadCascade& cascade) noexcept;

// The high rates' path (HighRate.cpp).
Biquad digitiseFittedOn(const AnalogSection& section, double fs, const FitGrid& grid,
                        double holdBelow = lowZerosHeldBelow) noexcept;
double matchedShareAtHighRate(const AnalogSection& section, double fs) noexcept;
BiquadCascade checkedAtHighRate(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                                const BiquadCascade& matched) noexcept;

// A section digitised by digitise(holdBelow) with its zeros below lowZerosHeldBelow held, and one between that and
// lowZerosFreeAbove held by a share that falls smoothly from all to none across that octave.
template <typename Digitise> Biquad withLowZerosHeld(const AnalogSection& section, Digitise digitise) noexcept
{
    double lowest = lowZerosFreeAbove;
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
        if (holdableLowZero(section.zeros[idx(i)], lowZerosFreeAbove) &&
            std::abs(section.zeros[idx(i)]) >= lowZerosHeldBelow)
            lowest = std::min(lowest, std::abs(section.zeros[idx(i)]));
    const double held = 1.0 - smoothRamp(lowest, lowZerosHeldBelow, lowZerosFreeAbove);
    if (held <= 0.0)
        return clampedOrIdentity(digitise(lowZerosHeldBelow));
    const Biquad all = clampedOrIdentity(digitise(lowZerosFreeAbove));
    return held >= 1.0 ? all : interpolated(clampedOrIdentity(digitise(lowest)), all, held);
}

// The starts and section choices of the whole-cascade refit (CascadeRefitStarts.cpp).
Biquad nearNyquistStart(const AnalogSection& section, const DesignCheck& check, bool realPoleAboveNyquist) noexcept;
bool poleZeroImage(const AnalogSection& section, double fs, Biquad& b) noexcept;
Biquad withImageZerosWhereClamped(const AnalogSection& section, double fs, Biquad b) noexcept;
bool insideFitLimit(const Biquad& b, bool circleAtDc) noexcept;
void freeHighest(const AnalogDesign& design, int count, int taken, double nearNyquist,
                 std::array<bool, BiquadCascade::maxSections>& free, double fromShare = freeFromShare,
                 bool lastOfTies = false) noexcept;
double secondFreeShare(const AnalogDesign& design, double fs, double fromShare = freeFromShare,
                       double width = 1.5) noexcept;
bool pairedRealPoles(BiquadCascade& cascade, const std::array<bool, BiquadCascade::maxSections>& free,
                     int count) noexcept;
bool resonantAlone(const AnalogDesign& design, const CascadeFitPoints& points, int count, double nearNyquist, double fs,
                   bool fromAnalog, BiquadCascade& cascade,
                   std::array<bool, BiquadCascade::maxSections>& free) noexcept;

// How far a design is a shelf, by the step between its level at DC and far above (CascadeRefit.cpp).
double shelfShare(const AnalogDesign& design) noexcept;
// Whether a design is a Low Cut: its level nil at DC, not far above (a Band Pass's is nil at both).
bool isLowCut(const AnalogDesign& design) noexcept;
// Whether a design is a High Cut: its level nil far above, not at DC (CascadeRefitStarts.cpp).
bool isHighCut(const AnalogDesign& design) noexcept;

// The level of a Low Cut, held over the flat region above its band (LevelAbove.cpp).
void holdLevelAbove(const AnalogDesign& design, double fs, BiquadCascade& cascade) noexcept;
// The level of a Notch of several sections, held over the flat region below its band (LevelBelow.cpp).
void holdLevelBelow(const AnalogDesign& design, double fs, LazyCheck& check, BiquadCascade& cascade) noexcept;

// The cascade whose level lies share of the way from from's to to's in dB, fitted from the blend of their
// coefficients (RefitFade.cpp); false where either is unusable. With heldOf, the zeros each of its sections keeps
// exactly (at DC, at Nyquist) stay where they are.
bool fitBetween(const CheckGrid& grid, const BiquadCascade& from, const BiquadCascade& to, double share,
                BiquadCascade& between, const AnalogDesign* heldOf = nullptr, double fs = 0.0) noexcept;

// The whole-cascade refit (CascadeRefit.cpp).
void refineWhole(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade, double& score,
                 bool holdLevel = false) noexcept;
// A refit of the numerators alone, as a continuous function of the setting: for skirts far below Nyquist.
void refineWholeSmoothly(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade, double& score,
                         double fromShare) noexcept;

// The one-section minimax refit (OneSectionMinimax.cpp).
bool minimaxSection(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept;
// The design's score with a shortfall above the band counted as that refit counts it: the score its offer is chosen by.
struct MinimaxCountedScore final : CascadeJudge
{
    explicit MinimaxCountedScore(const DesignCheck& designCheck) noexcept : check(designCheck) {}
    double operator()(BiquadCascade& candidate) const noexcept override;
    // The same from the check's own score of the candidate.
    double fromPlain(BiquadCascade& candidate, double plainScore) const noexcept;
    // The lowest ratio above the band as the check counts its shortfall, and as the refit does.
    std::pair<double, double> shortfallsAbove(const BiquadCascade& candidate) const noexcept;
    const DesignCheck& check;
    mutable double plain = 1.0; // the check's own score of the candidate scored last
};

// The minimax refit of a cascade whose zeros all lie at DC, and its offer after the whole-cascade refit
// (DcZeroCascadeMinimax.cpp). The refit is false where the design is not such or no better cascade was found.
bool minimaxDcZeroCascade(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept;
// share: how far the refit it follows came in.
void offerDcZeroMinimax(const AnalogDesign& design, LazyCheck& check, BiquadCascade& best, double& score,
                        double share) noexcept;

// Zeros fitted together across sections (JointZeros.cpp).
bool hasJointZeros(const AnalogDesign& design, double fs) noexcept;
BiquadCascade digitiseJointly(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                              double& score) noexcept;

// The finishing passes (Finishing.cpp).
void blendOrBetter(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB, const CascadeJudge& judge,
                   double gate) noexcept;
// Cascades that share their poles blended in power (PowerBlend.cpp): section by section, the squared magnitudes of the
// two numerators mixed by the share t of b and factored back into a minimum-phase numerator, so that each section's
// level lies between its two ends' at every frequency; a section with zeros outside the circle at an end, which the
// factor would not reach, is blended by its coefficients. False (a unchanged) where the poles differ.
bool blendInPower(BiquadCascade& a, const BiquadCascade& b, double t) noexcept;
// blendByScore with the blend made in power where it can be.
void blendInPowerByScore(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB,
                         const CascadeJudge& judge, double gate) noexcept;
void finish(const AnalogDesign& design, const DesignCheck& check, const CascadeJudge& judge, bool audible,
            BiquadCascade& cascade, double& score) noexcept;

// finish, recorded as one candidate where a trace is given.
inline void finishTraced(const AnalogDesign& design, LazyCheck& check, const CascadeJudge& judge, bool audible,
                         BiquadCascade& cascade, double& score) noexcept
{
    const TracedOffer traced(check.trace, "finishing", cascade);
    finish(design, check.get(), judge, audible, cascade, score);
    traced.done(cascade, score, cascade, score);
}

// Every section by one method, without choices (Digitise.cpp); closedFormScore as digitiseMatchedOn's, of a design of
// one matched section; blendCredit, where given: by how much the design's score, taken between the scores of the
// designs with each blended section's ends (SectionBlend) by its share, exceeds its own.
BiquadCascade digitiseOn(const AnalogDesign& design, double sampleRate, DigitiseMethod method, double prewarp,
                         LazyGrids& grids, LazyCheck& check, double* closedFormScore = nullptr,
                         double* blendCredit = nullptr) noexcept;
// Where the design asks for it (checkError), its prewarped bilinear form blended into best by score (Digitise.cpp).
void blendBilinear(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                   const CascadeJudge& judge, BiquadCascade& best, double& score) noexcept;

// One All Pass section: its poles matched, its zeros their mirror images, |H| = 1 (AllPassSection.cpp).
Biquad allPassSection(const AnalogSection& section, double fs) noexcept;

} // namespace zolt::digitising
