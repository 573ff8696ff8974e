// The refit of the whole cascade near Nyquist (refineWhole): the points it is fitted on, the judge that moves the
// level, and its starts, each tried while the design is still off.
#include "engine/design/digitise/Stages.h"

#include "engine/design/DigitiseCascadeFit.h"
#include "engine/design/digitise/Workspace.h"

namespace zolt::digitising
{

namespace
{

// How much the refit's points count in each region: above the band, for a design of several sections, half (see
// collectRefitPoints).
double refitRegionWeight(Region region, bool oneSection) noexcept
{
    return region == band ? 1.0 : region == top ? (oneSection ? 1.0 : 0.5) : 0.1;
}

// With holdLevel, the points where the analog level is flat far below the band weigh sixteen times as much, a
// shortfall there half as much as an overshoot (elsewhere a quarter): the fit then keeps the band's level rather than
// trade it for the top.
void collectRefitPoints(const AnalogDesign& design, const DesignCheck& check, bool holdLevel,
                        RefitPoints& refit) noexcept
{
    CascadeFitPoints& points = refit.fit;
    const CheckGrid& grid = check.grid;
    points.logFloor = std::log(check.floor);
    // Not for every shape: a 48 dB/oct Bell of +30 dB, Q 0.025, at 452.5 Hz refitted so stood 0.61 dB over for 0.18.
    points.circleAtDc = isHighCut(design) || everySectionNotches(design);
    // Above the band an overshoot counts as much as in the band, and a shortfall, which the score leaves free there,
    // only by a quarter, for the one-section designs the smooth fit refits: with no pull at all toward the analog
    // level there, the fit drifts apart between neighbouring settings. The fits of several sections keep a
    // half-weighted shortfall there: without it their fit, which picks one minimum among many, ends in poorer ones.
    const bool onlyOvershootAbove = design.sectionCount == 1;
    const double regionWeight[3] = {refitRegionWeight(band, onlyOvershootAbove),
                                    refitRegionWeight(top, onlyOvershootAbove),
                                    refitRegionWeight(ultrasonic, onlyOvershootAbove)};
    auto& freeInScore = refit.freeInScore;
    auto add = [&points, &check, &freeInScore, onlyOvershootAbove](double c, double s2, double analogPower,
                                                                   Region region, double share, double weight)
    {
        if (points.count >= CascadeFitPoints::capacity || !(analogPower >= 0.0) || !std::isfinite(analogPower))
            return;
        points.cosine[idx(points.count)] = c;
        points.sine2[idx(points.count)] = s2;
        points.logTarget[idx(points.count)] = std::log(std::max(analogPower, check.floor));
        points.weight[idx(points.count)] = weight;
        points.shortfallFree[idx(points.count)] = onlyOvershootAbove && region == top ? 0.75 * (1.0 - share) : 0.0;
        freeInScore[idx(points.count)] = region == top ? 1.0 - share : 0.0;
        ++points.count;
    };
    // Every other point below fs / 16, where the sections near Nyquist change the level only slowly.
    const double sparseBelow = std::cos(2.0 * pi * sparseBelowShare);
    int heldPoints = 0;
    for (int i = 0; i < grid.size; ++i)
        if (i % 2 == 0 || grid.cosine[idx(i)] < sparseBelow)
        {
            const Region region = i < grid.passband ? band : (i < grid.audible ? top : ultrasonic);
            const bool held = holdLevel && i < check.heldCount;
            const int before = points.count;
            add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.powers[idx(i)], region,
                shortfallShare(std::sqrt(grid.omega2[idx(i)]), check.fs), regionWeight[region] * (held ? 16.0 : 1.0));
            heldPoints = i < check.heldCount ? points.count : heldPoints;
            // A negative share of a shortfall that is free counts it more: -1, half an overshoot's weight.
            if (held && points.count > before)
            {
                points.shortfallFree[idx(before)] = -1.0;
                freeInScore[idx(before)] = -1.0;
            }
        }
    refit.heldPoints = heldPoints;
    // The points around a Notch's zeros lie a few hertz apart: at full weight they would pull the fit toward the
    // notch, away from the band (a one-section Notch of Q 0.5 at its clamp came out 1.1 dB off at 12 kHz for 0.6 dB
    // less shortfall beside the notch). An eighth of it still lets an overshoot there grow its weight.
    for (int i = 0; i < check.extraCount; ++i)
    {
        const bool nearNotch = i >= check.notchBegin && i < check.notchEnd;
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)], check.extraShare[idx(i)],
            regionWeight[check.extraRegion[idx(i)]] * (nearNotch ? 0.125 : 1.0));
    }

    // The zeros every matched section keeps exactly, the fit keeps too.
    for (int k = 0; k < std::min(design.sectionCount, BiquadCascade::maxSections); ++k)
    {
        const FixedNumerator fixed = fixedNumerator(design.sections[idx(k)], check.fs);
        points.heldZeros[idx(k)] = {fixed.fixedCount, fixed.f.c1, fixed.f.c2};
    }
}

// Numerators are reflected into the unit circle, which keeps the magnitude, and the level is moved to the middle of
// the error where that scores better.
struct LevelMovingJudge final : CascadeJudge
{
    LevelMovingJudge(const DesignCheck& designCheck, int sections, bool smoothly) noexcept
        : check(designCheck), count(sections), smooth(smoothly)
    {
    }

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        for (int k = 0; k < count; ++k)
        {
            Biquad& b = candidate.coefficients[idx(k)];
            Poly n{b.b0, b.b1, b.b2};
            makeMinimumPhase(n, 2);
            b = clampedOrIdentity({n.c0, n.c1, n.c2, b.a1, b.a2});
        }
        const RatioRange range = check.range(candidate, std::numeric_limits<double>::infinity());
        const double score = range.score();
        const double high = std::max(range.high[band], range.high[top]);
        const double low = range.low[band];
        if (!(high > 0.0) || !(low > 0.0) || !std::isfinite(high) || !std::isfinite(low))
            return score;
        // An overshoot counts twice: the level moves to where twice the overshoot equals the shortfall in the
        // band. A shortfall just above the band, which the score fades out, does not raise the level: where the
        // fit leaves its largest shortfall there (a steep Low Cut's resonance at Nyquist), raising the level to
        // meet it lifts the overshoot by as much. The smooth fit keeps the whole score's balance, which moves
        // continuously with that point.
        const double balanced = smooth ? low : std::min(range.lowInBand, 1.0);
        const double factor = std::pow(high * high * balanced, -1.0 / 3.0);
        BiquadCascade moved = candidate;
        const double amplitude = std::sqrt(factor);
        moved.coefficients[0].b0 *= amplitude;
        moved.coefficients[0].b1 *= amplitude;
        moved.coefficients[0].b2 *= amplitude;
        return smooth ? movedPartly(candidate, moved, score, amplitude) : movedIfBetter(candidate, moved, score);
    }

    // Part of the way where the two score alike, so that the level never jumps.
    double movedPartly(BiquadCascade& candidate, const BiquadCascade& moved, double score,
                       double amplitude) const noexcept
    {
        const double movedScore = check.score(moved, softChoiceLimit(score));
        const double t = softChoiceWeight(score, movedScore);
        if (t <= 0.0)
            return score;
        if (t >= 1.0)
        {
            candidate = moved;
            return movedScore;
        }
        const double part = std::pow(amplitude, t);
        candidate.coefficients[0].b0 *= part;
        candidate.coefficients[0].b1 *= part;
        candidate.coefficients[0].b2 *= part;
        return check.score(candidate, std::numeric_limits<double>::infinity());
    }

    double movedIfBetter(BiquadCascade& candidate, const BiquadCascade& moved, double score) const noexcept
    {
        const double movedScore = check.score(moved, score);
        if (movedScore < score)
        {
            candidate = moved;
            return movedScore;
        }
        return score;
    }

    const DesignCheck& check;
    int count;
    bool smooth;
};

// A judge that keeps the last candidate it scored: the last round of a fit.
struct RecordingJudge final : CascadeJudge
{
    explicit RecordingJudge(const CascadeJudge& judge) noexcept : inner(judge) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        const double score = inner(candidate);
        last = candidate;
        return score;
    }

    const CascadeJudge& inner;
    mutable BiquadCascade last{};
};

} // namespace

// How far a design is a shelf, by the step between its level at DC and far above: 0 where the two are alike (Bells, All
// Passes) or one is nil (cuts, Band Passes), 1 from lastRefitsShelfFullDb, a smooth step from lastRefitsShelfFromDb.
double shelfShare(const AnalogDesign& design) noexcept
{
    const double stepDb = shelfStepDb(design);
    return std::isfinite(stepDb) ? smoothRamp(stepDb, lastRefitsShelfFromDb, lastRefitsShelfFullDb) : 0.0;
}

bool isLowCut(const AnalogDesign& design) noexcept
{
    int zeros = 0, poles = 0;
    for (int k = 0; k < std::min(design.sectionCount, AnalogDesign::maxSections); ++k)
    {
        zeros += design.sections[idx(k)].zeroCount;
        poles += design.sections[idx(k)].poleCount;
    }
    return someZeroAtDc(design) && zeros == poles;
}

namespace
{

// The score above which the last refits are tried: refitAboveScore, or for a shelf whose zeros the fit moves at 44.1
// and 48 kHz, falling smoothly with its centre from cascadeFitAbove to lastRefitsLowFrom times that, and with its
// step, down to refitAboveScoreToNyquist (Thresholds.h says why each).
double lastRefitsLimit(const AnalogDesign& design, const DesignCheck& check, const CascadeFitPoints& fit) noexcept
{
    if (!bandReachesNearNyquist(check.fs))
        return refitAboveScore;
    for (int k = 0; k < std::min(design.sectionCount, BiquadCascade::maxSections); ++k)
        if (fit.heldZeros[idx(k)].count != 0)
            return refitAboveScore;
    const double low =
        smoothRamp(design.centre / (2.0 * pi * check.fs), cascadeFitAbove, lastRefitsLowFrom * cascadeFitAbove) *
        shelfShare(design);
    return std::pow(refitAboveScore, 1.0 - low) * std::pow(refitAboveScoreToNyquist, low);
}

// How far a steep High Cut at 44.1 or 48 kHz restarts from the closed forms after every other start
// (fromClosedFormsAgain): fully where its cutoff lies below highCutAgainFullBelowShare of fs, none from
// highCutAgainToShare up. Nil for other shapes, for shallower High Cuts and at higher rates.
double highCutAgainShare(const AnalogDesign& design, const DesignCheck& check, int sections) noexcept
{
    if (sections < highCutAgainLeastSections || !bandReachesNearNyquist(check.fs) || !isHighCut(design))
        return 0.0;
    return 1.0 - smoothRamp(design.centre / (2.0 * pi * check.fs), highCutAgainFullBelowShare, highCutAgainToShare);
}

// One refit of a multi-section design: its points, the sections each start frees, its judge and the iterations left.
struct CascadeRefit
{
    // points: where its points are collected; scratch: where the fresh refit's are (fromClosedFormsAgain), or null:
    // on that stage's own stack.
    CascadeRefit(const AnalogDesign& analog, const DesignCheck& designCheck, int sections, bool holdLevel,
                 RefitPoints& points, RefitScratch* scratch) noexcept
        : design(analog), check(designCheck), count(sections), nearNyquist(freeAllAbove * 2.0 * pi * designCheck.fs),
          judge(designCheck, sections, analog.sectionCount == 1), holdsLevel(holdLevel),
          refit(*::new (static_cast<void*>(&points)) RefitPoints), restartScratch(scratch)
    {
        collectRefitPoints(design, check, holdLevel, refit);
        lastRefitsAbove = lastRefitsLimit(design, check, refit.fit);
        // The sections of the highest natural frequency are the ones Nyquist bends.
        constexpr int maxFree = 6;
        freeHighest(design, count, std::min(maxFree, count), nearNyquist, free);
        // The later starts and the last refit move the four highest alone: cheaper, and they leave the minima a fit
        // of more sections settles in.
        freeHighest(design, count, std::min(count, 4), nearNyquist, highest);
    }

    // The fit moves only poles inside its limit: a free pole pair at the unit circle starts just inside it.
    BiquadCascade drawnInside(BiquadCascade start) const noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            Biquad& b = start.coefficients[idx(k)];
            for (int shrink = 0; free[idx(k)] && shrink < 64 && !insideFitLimit(b, refit.fit.circleAtDc); ++shrink)
            {
                b.a1 *= freePoleShrink;
                b.a2 *= freePoleShrink * freePoleShrink;
            }
        }
        return start;
    }

    // Fits start with the sections of freed, and keeps the result where it scores better.
    void fitFrom(BiquadCascade start, const std::array<bool, BiquadCascade::maxSections>& freed, BiquadCascade& cascade,
                 double& score, int& iterations) const noexcept
    {
        const double before = score;
        fitCascade(refit.fit, start, freed, judge, score, cascadeFitGoodEnough, iterations);
        if (score < before)
            cascade = start;
    }

    // Many short rounds, as the last refits run.
    void polish(BiquadCascade& start, const std::array<bool, BiquadCascade::maxSections>& freed, double& startScore,
                const CascadeJudge& by) const noexcept
    {
        constexpr CascadeFitRounds rounds{cascadeRefitRounds, 3, cascadeRefitRounds};
        int more = cascadeRefitRounds * rounds.iterations;
        fitCascade(refit.fit, start, freed, by, startScore, cascadeFitGoodEnough, more, rounds);
    }
    void polish(BiquadCascade& start, const std::array<bool, BiquadCascade::maxSections>& freed,
                double& startScore) const noexcept
    {
        polish(start, freed, startScore, judge);
    }

    // The points' targets from the first on moved toward the cascade's own level, by ownShare of the way in dB: a fit
    // from the cascade then moves it only that much less than toward the analog level.
    void targetTowardOwn(const BiquadCascade& cascade, double ownShare, int first = 0) noexcept
    {
        CascadeFitPoints& points = refit.fit;
        const int sections = std::clamp(cascade.sectionCount, 0, BiquadCascade::maxSections);
        for (int i = first; i < points.count; ++i)
        {
            const double c = points.cosine[idx(i)];
            const double s2 = points.sine2[idx(i)];
            const auto power = [c, s2](double b0, double b1, double b2)
            {
                const double u = (b0 + b2) * c + b1, v = b0 - b2;
                return std::max(u * u + v * v * s2, 1e-300);
            };
            double level = 0.0;
            for (int k = 0; k < sections; ++k)
            {
                const Biquad& b = cascade.coefficients[idx(k)];
                level += std::log(power(b.b0, b.b1, b.b2) / power(1.0, b.a1, b.a2));
            }
            double& target = points.logTarget[idx(i)];
            target += ownShare * (std::max(level, points.logFloor) - target);
        }
    }

    // The extremes of the freed sections of a cascade as points more, weighed as the score weighs them; false when
    // there is no room or none lies inside the circle.
    bool addPeaksOf(const BiquadCascade& cascade, const std::array<bool, BiquadCascade::maxSections>& freed) noexcept
    {
        CascadeFitPoints& points = refit.fit;
        const int before = points.count;
        for (int k = 0; k < std::min(count, cascade.sectionCount); ++k)
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            if (!freed[idx(k)] || !usable(b))
                continue;
            std::array<double, 2> cosines{};
            const int extremes = digitalExtremes(circlePower(b.b0, b.b1, b.b2), circlePower(1.0, b.a1, b.a2), cosines);
            for (int e = 0; e < extremes && points.count < CascadeFitPoints::capacity; ++e)
            {
                const double c = cosines[idx(e)];
                const double omega = check.fs * std::acos(c);
                const Region region = regionOf(omega, check.fs);
                const int i = points.count++;
                points.cosine[idx(i)] = c;
                points.sine2[idx(i)] = (1.0 - c) * (1.0 + c);
                points.logTarget[idx(i)] = std::log(std::max(check.analogAt(omega), check.floor));
                points.weight[idx(i)] = refitRegionWeight(region, design.sectionCount == 1);
                refit.freeInScore[idx(i)] = region == top ? 1.0 - shortfallShare(omega, check.fs) : 0.0;
                points.shortfallFree[idx(i)] = refit.freeInScore[idx(i)];
            }
        }
        return points.count > before;
    }

    // The points as first collected, weighed as the score.
    void targetAnalog() noexcept
    {
        refit.fit.count = 0;
        collectRefitPoints(design, check, holdsLevel, refit);
        refit.weighAsTheScore();
    }

    void fromDesign(BiquadCascade& cascade, double& score) noexcept;
    void fromPairedPoles(BiquadCascade& cascade, double& score) const noexcept;
    void fromClosedForms(BiquadCascade& cascade, double& score) noexcept;
    void weighedAsTheScore(BiquadCascade& cascade, double& score) noexcept;
    void fromResonantAlone(BiquadCascade& cascade, double& score) noexcept;
    void fromImages(BiquadCascade& cascade, double& score) noexcept;
    void fromOwnStartAsTheScore(const BiquadCascade& own, BiquadCascade& cascade, double& score) noexcept;
    void fromClosedFormsAgain(BiquadCascade& cascade, double& score) const noexcept;
    void fromClosedFormsAgainIn(RefitPoints& freshPoints, RefitPoints& firstPoints, double gate, BiquadCascade& cascade,
                                double& score) const noexcept;
    ZOLT_NOINLINE void fromClosedFormsAgainOnStack(double gate, BiquadCascade& cascade, double& score) const noexcept;

    const AnalogDesign& design;
    const DesignCheck& check;
    int count;
    double nearNyquist;
    double lastRefitsAbove = refitAboveScore; // lastRefitsLimit
    LevelMovingJudge judge;
    bool holdsLevel;
    RefitPoints& refit;
    RefitScratch* restartScratch;
    std::array<bool, BiquadCascade::maxSections> free{};
    std::array<bool, BiquadCascade::maxSections> highest{};
    // Bounds the cost of a design: every start together takes at most this many iterations.
    int budget = cascadeFitIterations;
};

void CascadeRefit::fromDesign(BiquadCascade& cascade, double& score) noexcept
{
    // Drawing the poles in may itself help: a pole pair on the unit circle just below Nyquist peaks there.
    BiquadCascade start = drawnInside(cascade);
    const double drawnScore = judge(start);
    if (drawnScore < score)
    {
        cascade = start;
        score = drawnScore;
    }
    fitFrom(start, free, cascade, score, budget);
}

// Still audibly off: the fit goes on from its result with the real poles paired anew, nearest with nearest, so that
// two of them from different sections can become one complex pair.
void CascadeRefit::fromPairedPoles(BiquadCascade& cascade, double& score) const noexcept
{
    BiquadCascade start = cascade;
    if (!pairedRealPoles(start, free, count))
        return;
    int more = cascadeRefitIterations;
    fitFrom(start, free, cascade, score, more);
}

// Still audibly off: the per-section choices may have led the fit into a poor local minimum. It starts again from the
// sections over poles that stay near their own frequency.
void CascadeRefit::fromClosedForms(BiquadCascade& cascade, double& score) noexcept
{
    for (int attempt = 0; attempt < 2 && score > retryAboveScore && budget > 0; ++attempt)
    {
        BiquadCascade start = cascade;
        for (int k = 0; k < count; ++k)
            start.coefficients[idx(k)] =
                clampedOrIdentity(nearNyquistStart(design.sections[idx(k)], check, attempt == 1));
        Biquad& first = start.coefficients[0];
        first.b0 *= design.gain;
        first.b1 *= design.gain;
        first.b2 *= design.gain;
        fitFrom(drawnInside(start), highest, cascade, score, budget);
    }
}

// Still off: the fit restarts from its best result with its weights reset, now weighing a shortfall above the band
// only as the score does, in many short rounds. The half-weighted pull toward the analog level there leads the first
// fits to a good minimum, but it also holds their reweighting away from the score's own smallest largest error, which
// the reweighting then nears only slowly: a 24 dB/oct Low Cut at 0.45 fs, Q 5.8, 44.1 kHz, ended 0.54 dB above and
// 1.09 off after four rounds on the first fits' points, and ends 0.50 and 1.00 after twenty on these (the best
// cascade: 0.45 and 0.91).
// A Bell's first fits end near that limit itself, now just above it and polished to 1.01-1.03, now just below it and
// left at about 1.2 (a 24 dB/oct Bell of -30 dB, Q 40, at 21,851 and 21,852 Hz, 44.1 kHz: 0.09 and 0.78 dB off, 0.70
// dB apart at 19.8 kHz). So below the limit a Bell is polished too, from bellPolishFadeWidth below it, toward a target
// that moves from its own level at the fade's foot to the analog level at the limit: one fit that returns the design
// at the foot and the whole polish at the top. Blends of the design with its polish did not serve: cascades that far
// apart blended worse than either at some settings, and the design kept there stepped as the gate did.
void CascadeRefit::weighedAsTheScore(BiquadCascade& cascade, double& score) noexcept
{
    const double foot = lastRefitsAbove / bellPolishFadeWidth;
    if (!(score > foot))
        return;
    const double share =
        score > lastRefitsAbove ? 1.0 : (bellDesign(design) ? smoothRamp(score, foot, lastRefitsAbove) : 0.0);
    if (!(share > 0.0))
        return;
    refit.weighAsTheScore();
    if (share < 1.0)
        targetTowardOwn(cascade, 1.0 - share);
    BiquadCascade start = cascade;
    const double before = score;
    const int pointCount = refit.fit.count;
    RecordingJudge recording{judge};
    polish(start, highest, score, share < 1.0 ? static_cast<const CascadeJudge&>(recording) : judge);
    // A pole pair the fit draws toward the circle peaks between its points, where the score's check of each section's
    // own extremes sees it: every round of a 72 dB/oct Bell of -6 dB at 21,609 Hz, Q 26.3, 44.1 kHz, fitted its points
    // to 2e-7 and scored 1.5-12 on the peak of a pair of radius 0.9987 at 21.65 kHz, so the design was left at 1.2
    // where its neighbours were polished to 1.02. The fit then runs once more from the same start with the peaks its
    // last round made as points of its own. Only below the limit, where nothing refits after the polish: above it, a
    // polish with the peaks that ended just below it kept the later starts out, which end far better (a 48 dB/oct
    // Bell of -30 dB, Q 12, at 20,774 Hz, 44.1 kHz: 1.19 and left 0.77 dB off, where its neighbour ends 0.00 off).
    if (share < 1.0 && score > cascadeFitGoodEnough && addPeaksOf(recording.last, highest))
    {
        targetTowardOwn(cascade, 1.0 - share, pointCount);
        BiquadCascade again = cascade;
        double againScore = before;
        polish(again, highest, againScore, judge);
        if (againScore < score)
        {
            start = again;
            score = againScore;
        }
    }
    refit.fit.count = pointCount;
    if (score < before)
        cascade = start;
    if (share < 1.0)
        targetAnalog();
}

// Still off: the best cascade may give most sections quite another shape than any start above. A steep shelf near
// Nyquist keeps one resonant pair of poles and one of zeros there, and the rest of its sections all but cancel, but
// for a real pole and zero near Nyquist and at times a pair of zeros on the unit circle above the band; started from
// their own analog images, those sections stay caught near them (96 dB/oct, 19.7 kHz, -6 dB, Q 20 at 44.1 kHz: 1.43
// dB above and 2.86 off, where the best cascade reaches 0.03 and 0.06). So the fit starts once more from the most
// resonant section alone, the others flat, and moves it and two of the flat ones, as the last refit weighs its points;
// only where every section lies near Nyquist, as a shelf's there all do. The resonant section starts as the fits above
// left it, and where that still ends off, as its closed form: above 0.45 fs the fits may have bent it out of shape
// (96 dB/oct, 23.5 kHz, -6 dB, Q 14.4 at 48 kHz: 1.43 dB above and 2.88 off from the first, 0.25 and 0.34 from the
// second). Each result comes in by score.
void CascadeRefit::fromResonantAlone(BiquadCascade& cascade, double& score) noexcept
{
    for (int pass = 0; pass < 2 && score > lastRefitsAbove; ++pass)
    {
        BiquadCascade sparse = cascade;
        std::array<bool, BiquadCascade::maxSections> few{};
        if (!resonantAlone(design, refit.fit, count, nearNyquist, check.fs, pass == 1, sparse, few))
            break;
        freeHighest(design, count, std::min(2, count - 1), 0.0, few);
        refit.weighAsTheScore();
        double sparseScore = judge(sparse);
        polish(sparse, few, sparseScore);
        BiquadCascade blended = cascade;
        double blendedScore = score;
        blendByScore(blended, blendedScore, sparse, sparseScore, judge);
        // Cascades far apart can blend into one worse than either: then the better one is taken as it is.
        if (blendedScore > std::max(score, sparseScore))
        {
            blended = score <= sparseScore ? cascade : sparse;
            blendedScore = std::min(score, sparseScore);
        }
        cascade = blended;
        score = blendedScore;
    }
}

// Still off: every start above lets a high-Q section's closed form reshape its zeros, whose images, where the band
// lies above 0.45 fs, carry the band's dip or step that the check holds, and the fits stay caught in that shape (96
// dB/oct Low Shelf, 22.6 kHz, -15 dB, Q 25 at 48 kHz: 3.33 dB above and 11.95 off). Started from every pole and zero
// at its own image e^{rT}, whose only fault is its level near Nyquist, the fit reaches 0.04 and 0.05. Its fit holds
// the flat level below the band four times as much as the others: left to the band alone, the level far below it
// came out of those fits up to 1.7 dB apart between settings 1 Hz apart (81.2 dB/oct High Shelf, +10 dB, Q 32,
// dragged to 23.5 kHz at 48 kHz), half as much held. Faded in above the last refit's threshold, so that a dragged
// band moves continuously.
void CascadeRefit::fromImages(BiquadCascade& cascade, double& score) noexcept
{
    BiquadCascade image = cascade;
    bool imaged = score > lastRefitsAbove;
    for (int k = 0; k < count && imaged; ++k)
        imaged = refit.fit.heldZeros[idx(k)].count == 0 &&
                 poleZeroImage(design.sections[idx(k)], check.fs, image.coefficients[idx(k)]);
    if (!imaged)
        return;
    Biquad& first = image.coefficients[0];
    first.b0 *= design.gain;
    first.b1 *= design.gain;
    first.b2 *= design.gain;
    image = drawnInside(image);
    refit.weighAsTheScore();
    for (int i = 0; i < refit.heldPoints && !holdsLevel; ++i)
    {
        refit.fit.weight[idx(i)] *= 4.0;
        refit.fit.shortfallFree[idx(i)] = -1.0;
    }
    double imageScore = judge(image);
    polish(image, free, imageScore);
    blendOrBetter(cascade, score, image, imageScore, judge,
                  smoothRamp(score, lastRefitsAbove, refitImageFade * lastRefitsAbove));
}

// A Notch near Nyquist: the first fits, whose half-weighted pull toward the analog level above the band leads other
// designs to good minima, lead its to poor ones, and which one changes from one setting to the next (60 dB/oct, Q 12,
// 44.1 kHz: 1.83 and 1.47 dB of score at 21,570 and 21,571 Hz, 5.0 dB apart at 19.5 kHz; Q 12.46 and 12.53 at
// 21,609 Hz, 4.84 and 0.76). Fitted from its own start with every free section moved and weighed as the score from
// the first round, it ends within 0.03-0.07 dB at each of them. Only at 44.1 and 48 kHz, in the first refit of a design
// (not the finishing passes' refits). Taken by score, blended where the two score alike.
void CascadeRefit::fromOwnStartAsTheScore(const BiquadCascade& own, BiquadCascade& cascade, double& score) noexcept
{
    bool notch = false;
    const bool firstRefit = !holdsLevel && check.notchEnd == check.notchBegin;
    for (int k = 0; k < count && !notch && firstRefit && bandReachesNearNyquist(check.fs); ++k)
        notch = fixedNumerator(design.sections[idx(k)], check.fs).axisPair;
    if (!notch)
        return;
    refit.weighAsTheScore();
    BiquadCascade start = drawnInside(own);
    double startScore = judge(start);
    polish(start, free, startScore);
    // Counted ownStartMargin worse than it scores: a result barely better, in another minimum, led the finishing
    // passes elsewhere (96 dB/oct, Q 3, at 23,322 Hz, 48 kHz: 1.64 dB of score for 1.65, finished 1.81 for 1.72).
    const double t = softChoiceWeight(score, startScore * ownStartMargin);
    if (t <= 0.0)
        return;
    BiquadCascade blend = cascade;
    for (int k = 0; k < count; ++k)
        blend.coefficients[idx(k)] = interpolated(cascade.coefficients[idx(k)], start.coefficients[idx(k)], t);
    const double blendScore = t < 1.0 ? judge(blend) : startScore;
    if (t < 1.0 && blendScore <= std::max(score, startScore))
    {
        cascade = blend;
        score = blendScore;
    }
    else if (t >= 0.5)
    {
        cascade = start;
        score = startScore;
    }
}

// Still off after every start above: which of them ends well changes from one setting to the next, because each goes
// on from the best of the ones before it by its first fits' score, which says little of where the last rounds end,
// and because the closed forms' start, the one that is itself continuous in the setting, gets only what the design's
// own start left of the budget. A 72 dB/oct Low Shelf, -6 dB, Q 40, at 44.1 kHz, ended 1.02 of score at 21,399 Hz
// from its own start, 1.43 at 21,400 Hz from the images, where the closed forms given a budget and rounds of their own
// reach 1.02; a 96 dB/oct one at 21,168 Hz, -11.35 and -11.30 dB: 1.003 and 1.59, the closed forms 1.02. So the closed
// forms start afresh (with every free section moved, then with the four highest: each reaches where the other stalls),
// each fitted on the first fits' points, with closedAgainPatience rounds of patience, and weighed as the score in the
// last rounds, and come in by score, faded in
// as the design's score rises from closedAgainFrom to closedAgainFull times the last refits' limit. Only such a design
// pays for them, and only shelves (by shelfShare): steep Low Cuts of Q 12-40 near 0.45 fs and wide Band Passes came
// out of it up to 0.03 dB further over than before (24 dB/oct Low Cut, Q 40, at 19,612 Hz, 44.1 kHz: 1.302 for 1.295).
void CascadeRefit::fromClosedFormsAgain(BiquadCascade& cascade, double& score) const noexcept
{
    double gate = smoothRamp(score, closedAgainFrom * lastRefitsAbove, closedAgainFull * lastRefitsAbove);
    gate *= gate > 0.0 && !holdsLevel ? shelfShare(design) : 0.0;
    if (!holdsLevel)
        gate = std::max(gate, highCutAgainShare(design, check, count) *
                                  smoothRamp(score, highCutAgainFromScore, highCutAgainFullScore));
    if (!(gate > 0.0))
        return;
    if (restartScratch != nullptr)
        fromClosedFormsAgainIn(restartScratch->fresh, restartScratch->first, gate, cascade, score);
    else
        fromClosedFormsAgainOnStack(gate, cascade, score);
}

// Its points on this frame, where the caller's scratch holds none: only while it runs, as the other starts' are not.
void CascadeRefit::fromClosedFormsAgainOnStack(double gate, BiquadCascade& cascade, double& score) const noexcept
{
    RefitPoints freshPoints;
    RefitPoints firstPoints;
    fromClosedFormsAgainIn(freshPoints, firstPoints, gate, cascade, score);
}

void CascadeRefit::fromClosedFormsAgainIn(RefitPoints& freshPoints, RefitPoints& firstPoints, double gate,
                                          BiquadCascade& cascade, double& score) const noexcept
{
    CascadeRefit fresh(design, check, count, holdsLevel, freshPoints, nullptr);
    firstPoints = fresh.refit;
    BiquadCascade start = cascade;
    for (int k = 0; k < count; ++k)
        start.coefficients[idx(k)] =
            withImageZerosWhereClamped(design.sections[idx(k)], check.fs,
                                       clampedOrIdentity(nearNyquistStart(design.sections[idx(k)], check, false)));
    Biquad& first = start.coefficients[0];
    first.b0 *= design.gain;
    first.b1 *= design.gain;
    first.b2 *= design.gain;
    start = fresh.drawnInside(start);
    for (const auto* freed : {&fresh.free, &fresh.highest})
    {
        fresh.refit = firstPoints;
        BiquadCascade fitted = start;
        double startScore = fresh.judge(fitted);
        int iterations = cascadeFitIterations;
        fitCascade(fresh.refit.fit, fitted, *freed, fresh.judge, startScore, cascadeFitGoodEnough, iterations,
                   {cascadeFitIterations, 5, closedAgainPatience});
        fresh.refit.weighAsTheScore();
        fresh.polish(fitted, fresh.highest, startScore);
        blendOrBetter(cascade, score, fitted, startScore, judge, gate);
    }
}

} // namespace

// Refits the sections nearest Nyquist together on the design's dense check: where one section cannot follow its
// analog curve to Nyquist, its neighbours can make up for it. Kept only when the check improves. The starts follow
// one another while the design is still off: the design as it is, its real poles paired anew, the closed forms, the
// same with the weights the score uses, the most resonant section alone, and every root at its image.
namespace
{

// scratch: where the fresh refit's points are, or null (CascadeRefit).
void refineWholeIn(RefitPoints& points, RefitScratch* scratch, const AnalogDesign& design, const DesignCheck& check,
                   BiquadCascade& cascade, double& score, bool holdLevel) noexcept
{
    CascadeRefit refit(design, check, std::min(cascade.sectionCount, design.sectionCount), holdLevel, points, scratch);
    // A one-section design must not jump where a local fit would end in another minimum: it is refitted as a
    // continuous function of its settings, from its own start only (restarts from the closed forms, far off for such
    // sections, end anywhere). Twice as many iterations come within about 0.15 dB more of the best a biquad can do
    // near Nyquist, at twice the cost of these designs, which the moving-band table pays while bands are dragged there.
    if (design.sectionCount == 1)
    {
        fitCascadeSmoothly(refit.refit.fit, cascade, refit.free, refit.judge, score, smoothFitIterations);
        return;
    }
    const BiquadCascade own = cascade;
    refit.fromDesign(cascade, score);
    if (score > retryAboveScore)
        refit.fromPairedPoles(cascade, score);
    refit.fromClosedForms(cascade, score);
    refit.weighedAsTheScore(cascade, score);
    refit.fromResonantAlone(cascade, score);
    refit.fromImages(cascade, score);
    // Which of the starts above ends well changes from one setting to the next, and a band dragged across a setting
    // where none does jumped there and back: a 96 dB/oct High Shelf, +15 dB, Q 25 at 44.1 kHz, reached 1.01-1.02 at
    // 21,153 and 21,154 Hz from the resonant section alone and 1.60 and 1.70 at 21,152 and 21,155 Hz from the images,
    // 2.2 dB apart at 0.45 fs. Started alone again from what the images left, it ends with its neighbours (1.03).
    refit.fromResonantAlone(cascade, score);
    refit.fromClosedFormsAgain(cascade, score);
    refit.fromOwnStartAsTheScore(own, cascade, score);
}

// The scratch on this frame's own stack, kept out of the caller's frame, where the caller gave no workspace.
ZOLT_NOINLINE void refineWholeOnStack(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade,
                                      double& score, bool holdLevel) noexcept
{
    RefitPoints points;
    refineWholeIn(points, nullptr, design, check, cascade, score, holdLevel);
}

} // namespace

void refineWhole(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade, double& score,
                 bool holdLevel) noexcept
{
    if (check.workspace != nullptr)
        refineWholeIn(check.workspace->refit.whole, &check.workspace->refit, design, check, cascade, score, holdLevel);
    else
        refineWholeOnStack(design, check, cascade, score, holdLevel);
}

// A skirt far below Nyquist, refitted from the several starts above, ended in another minimum for settings a fraction
// of a percent apart (a 9 dB/oct Band Pass of Q 0.71 dragged over 450 Hz-2 kHz, 44.1 kHz: scores 1.17-1.20 between
// neighbours, the response 0.3-0.96 dB apart). Here the numerators alone are fitted, from the design's own sections,
// with fixed damping and every step taken, and the judge moves the level part of the way where the two score alike:
// no choice flips between neighbouring settings. The poles stay: freed, the fit wandered as the refit did.
namespace
{

void refineWholeSmoothlyIn(RefitPoints& points, const AnalogDesign& design, const DesignCheck& check,
                           BiquadCascade& cascade, double& score, double fromShare) noexcept
{
    CascadeRefit refit(design, check, std::min(cascade.sectionCount, design.sectionCount), false, points, nullptr);
    // The sections it frees are the ones its gate counts (secondFreeShare, from the same share of fs), and of sections
    // at one natural frequency always the same: chosen by how that frequency rounded, they changed between settings
    // 1 Hz apart, and the fit with them (a 9 dB/oct Band Pass of Q 12 at 2,682 and 2,683 Hz, 44.1 kHz: 0.86 and
    // 0.64 dB off by turns).
    refit.free = {};
    freeHighest(design, refit.count, std::min(6, refit.count), refit.nearNyquist, refit.free, fromShare, true);
    refit.judge.smooth = true;
    fitCascadeSmoothly(refit.refit.fit, cascade, refit.free, refit.judge, score, skirtFitIterations, true);
}

ZOLT_NOINLINE void refineWholeSmoothlyOnStack(const AnalogDesign& design, const DesignCheck& check,
                                              BiquadCascade& cascade, double& score, double fromShare) noexcept
{
    RefitPoints points;
    refineWholeSmoothlyIn(points, design, check, cascade, score, fromShare);
}

} // namespace

void refineWholeSmoothly(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade, double& score,
                         double fromShare) noexcept
{
    if (check.workspace != nullptr)
        refineWholeSmoothlyIn(check.workspace->refit.whole, design, check, cascade, score, fromShare);
    else
        refineWholeSmoothlyOnStack(design, check, cascade, score, fromShare);
}

} // namespace zolt::digitising
