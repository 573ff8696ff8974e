// The finishing passes of a design: a Notch refitted beside its notch, and the flat level far below the band held.
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

// Moves a toward b by score (blendByScore); cascades far apart can blend into one worse than either (a Notch's refit
// from 1.22 and 1.015 into 5.05), and then the better one is taken as it is.
void blendOrBetter(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB, const CascadeJudge& judge,
                   double gate) noexcept
{
    const BiquadCascade before = a;
    const double beforeScore = scoreA;
    blendByScore(a, scoreA, b, scoreB, judge, gate);
    if (scoreA > std::max(beforeScore, scoreB))
    {
        a = beforeScore <= scoreB ? before : b;
        scoreA = std::min(beforeScore, scoreB);
    }
}
namespace
{

// A design that moves the flat level far below the band by more than 1 dB is refitted with that level held
// (refineWhole, holdLevel), and the refit comes in by score over the next 0.2 dB, so that a dragged band moves
// continuously. Only such a design pays for it.
void holdLevel(const AnalogDesign& design, const DesignCheck& check, const CascadeJudge& judge, bool audible,
               BiquadCascade& cascade, double& score) noexcept
{
    if (check.heldCount == 0 || !(check.levelShare > 0.0) ||
        highestNaturalFrequency(design) <= cascadeFitAbove * 2.0 * pi * check.fs)
        return;
    const RatioRange range = check.range(cascade, std::numeric_limits<double>::infinity());
    const double heldRatio = std::max(range.heldHigh, 1.0 / range.heldLow);
    const double gate = smoothRamp(heldRatio, heldLevelFree, heldLevelRefitFull);
    if (!(gate > 0.0))
        return;
    // Judged with the level counted: the design's own choices, made without it, stay as they are wherever the level
    // holds.
    DesignCheck holding = check;
    holding.heldShare = check.levelShare;
    BiquadCascade refined = cascade;
    double refinedScore = holding.score(refined, std::numeric_limits<double>::infinity());
    refineWhole(design, holding, refined, refinedScore, true);
    const HeldJudge held(holding, audible);
    double heldScore = held(cascade);
    blendOrBetter(cascade, heldScore, refined, held(refined), held, gate);
    score = judge(cascade);
}

} // namespace

// The last passes of a design (checked by check, judged by judge, audible as for holdLevel): a Notch whose design
// stands above its analog curve beside the notch, where the check's grid has no points, is refitted on a check that has
// them, and the refit comes in by score as that check sees more than the plain one, over 0.5 to 0.75 dB of score
// (an overshoot of a quarter to three eighths of a dB; below, the refit, chasing a few tenths, ended in minima that
// overshoot near Nyquist between the check's points: a 17 dB/oct Notch of Q 1 at 22.5 kHz, 48 kHz, by 1.9 dB); then the
// level far below the band is held (holdLevel), on the check that sees the notch where there is one. Designs without
// such faults stay as they are, and pay only for the look.
void finish(const AnalogDesign& design, const DesignCheck& check, const CascadeJudge& judge, bool audible,
            BiquadCascade& cascade, double& score) noexcept
{
    bool notch = false;
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections) && !notch; ++k)
    {
        const FixedNumerator fixed = fixedNumerator(design.sections[idx(k)], check.fs);
        notch = fixed.axisPair && fixed.axisOmega < pi * check.fs;
    }
    if (!notch)
    {
        holdLevel(design, check, judge, audible, cascade, score);
        return;
    }
    // The check with the points beside the notch added: its score is the larger of the plain check's and theirs.
    DesignCheck nearNotch = check;
    nearNotch.addNotchNeighbourhood(design);
    const HeldJudge notchJudge(nearNotch, audible);
    RatioRange beside = nearNotch.extrasRange(cascade, nearNotch.notchBegin, nearNotch.notchEnd);
    double notchScore = std::max(score, audible ? AudibleScore::score(beside) : beside.score());
    const double gate = smoothRamp(notchScore / score, notchRefitFrom, notchRefitFull);
    if (gate > 0.0 && highestNaturalFrequency(design) > cascadeFitAbove * 2.0 * pi * check.fs)
    {
        BiquadCascade refined = cascade;
        double refinedScore = nearNotch.score(refined, std::numeric_limits<double>::infinity());
        refineWhole(design, nearNotch, refined, refinedScore);
        blendOrBetter(cascade, notchScore, refined, notchJudge(refined), notchJudge, gate);
    }
    holdLevel(design, nearNotch, notchJudge, audible, cascade, notchScore);
    score = judge(cascade);
}

} // namespace zolt::digitising
