// The judges that score candidate cascades for the choices between them.
#pragma once

#include "engine/design/DigitiseCascadeFit.h"
#include "engine/design/digitise/DesignCheck.h"
#include "engine/design/digitise/Thresholds.h"
#include "engine/design/digitise/Tracing.h"

namespace zolt::digitising
{

// A design's score at a high rate, where the range above 24 kHz spans two octaves and more: an overshoot there
// beyond 0.5 dB counts as one in the band, as it can clip what follows; a shortfall by its sixteenth root, a quarter as
// much in dB as the dense check counts it, as nobody hears it. Counted as the check counts them, a wide Band Pass,
// whose analog level stays up far beyond Nyquist, would trade a shortfall of 5 to 12 dB in the band for one of 60 dB
// toward Nyquist, or that for an overshoot of 26 dB there.
struct AudibleScore final : CascadeJudge
{
    static constexpr double ultrasonicOvershootFree = 0.89125093813374556; // 10^-0.05

    explicit AudibleScore(const DesignCheck& designCheck) noexcept : check(designCheck) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        return score(check.range(candidate, std::numeric_limits<double>::infinity()));
    }

    static double score(RatioRange range) noexcept
    {
        range.low[ultrasonic] = std::sqrt(std::sqrt(range.low[ultrasonic]));
        range.high[top] = std::max(range.high[top], range.high[ultrasonic] * ultrasonicOvershootFree);
        range.high[ultrasonic] = 1.0;
        return range.score();
    }

    const DesignCheck& check;
};
// A design's score on its check, as a judge of candidates that need no adjusting.
struct PlainScore final : CascadeJudge
{
    explicit PlainScore(const DesignCheck& designCheck) noexcept : check(designCheck) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        return check.score(candidate, std::numeric_limits<double>::infinity());
    }

    const DesignCheck& check;
};
// The score of a check that counts the level far below the band, as the dense check or the high rates' scores.
struct HeldJudge final : CascadeJudge
{
    HeldJudge(const DesignCheck& designCheck, bool audibleScore) noexcept : check(designCheck), audible(audibleScore) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        const RatioRange range = check.range(candidate, std::numeric_limits<double>::infinity());
        return audible ? AudibleScore::score(range) : range.score();
    }

    const DesignCheck& check;
    bool audible;
};
// The best of a design's candidates by AudibleScore: it moves toward each by score; cascades far apart can blend into
// one worse than either, and then the better one is taken as it is once the gate is fully open. A candidate the gate
// would keep as it is, far better than the design, is followed by the blend wherever that is no worse than the design
// and lies between the two: kept back until the gate opened fully, it came in as a jump of half a dB.
struct AudibleChoice
{
    AudibleChoice(const DesignCheck& check, const BiquadCascade& start, DigitiseTrace* traceInto) noexcept
        : judge(check), best(start), trace(traceInto)
    {
        score = recorder(best);
        bestRange = recorder.last;
        rangedBest = best;
    }

    void offer(std::string_view name, BiquadCascade candidate, double gate) noexcept
    {
        const TracedOffer traced(trace, name, best);
        offer(candidate, gate);
        if (trace != nullptr)
            traced.done(candidate, judge(candidate), best, score);
    }

    void offer(BiquadCascade candidate, double gate) noexcept
    {
        const double candidateScore = recorder(candidate);
        const RatioRange candidateRange = recorder.last;
        const BiquadCascade before = best;
        const double beforeScore = score;
        recorder.scored = nullptr;
        blendByScore(best, score, candidate, candidateScore, recorder, gate);
        if (score > std::min(beforeScore, candidateScore) &&
            !followsBetter(before, beforeScore, candidateRange, candidateScore))
        {
            const bool taken = gate >= 1.0 && candidateScore < beforeScore;
            best = taken ? candidate : before;
            score = taken ? candidateScore : beforeScore;
        }
        const RatioRange beforeRange = rangedBest == before ? bestRange : judge.check.range(before, noLimit);
        if (best == candidate)
            bestRange = candidateRange;
        else if (best == before)
            bestRange = beforeRange;
        else
            bestRange = recorder.last;
        rangedBest = best;
    }

    bool followsBetter(const BiquadCascade& before, double beforeScore, const RatioRange& to,
                       double candidateScore) const noexcept
    {
        // The blend's range is the last one scored: blendByScore scores the blend last, where it blends at all.
        if (!(score <= beforeScore) || candidateScore > cascadeFitAboveScore / scoreFadeWidth ||
            softChoiceWeight(beforeScore, candidateScore) < 1.0 || recorder.scored == nullptr)
            return false;
        const RatioRange from = rangedBest == before ? bestRange : judge.check.range(before, noLimit);
        const RatioRange& blend = recorder.last;
        // Between the two in every region, and far above the band overshooting only as much as the score lets go
        // free, or the candidate does: the score counts a shortfall there lightly, which the blend must not spend.
        for (const Region region : {band, top, ultrasonic})
            if (blend.high[region] > std::max(from.high[region], to.high[region]) ||
                blend.low[region] < std::min(from.low[region], to.low[region]))
                return false;
        return blend.high[ultrasonic] * AudibleScore::ultrasonicOvershootFree <= std::max(to.high[ultrasonic], 1.0);
    }

    // AudibleScore that keeps the range of the cascade it scored last, so that a choice need not check it again.
    struct RangeKeeper final : CascadeJudge
    {
        explicit RangeKeeper(const DesignCheck& designCheck) noexcept : check(designCheck) {}

        double operator()(BiquadCascade& candidate) const noexcept override
        {
            last = check.range(candidate, std::numeric_limits<double>::infinity());
            scored = &candidate;
            return AudibleScore::score(last);
        }

        const DesignCheck& check;
        mutable RatioRange last;
        mutable const BiquadCascade* scored = nullptr;
    };

    static constexpr double noLimit = std::numeric_limits<double>::infinity();

    const AudibleScore judge;
    const RangeKeeper recorder{judge.check};
    // The range of best, while best is rangedBest: choices between offers need not check it again.
    RatioRange bestRange;
    BiquadCascade rangedBest;
    BiquadCascade best;
    DigitiseTrace* trace;
    double score = 1.0;
};

} // namespace zolt::digitising
