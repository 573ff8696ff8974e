// The digitisation pipeline (its order is told in Digitise.h): the choices between the stages' candidates.
#include "engine/design/Digitise.h"

#include "engine/design/digitise/Stages.h"
#include "engine/design/digitise/Workspace.h"

namespace zolt::digitising
{

namespace
{

// The design's overall gain, in the first section.
void applyDesignGain(BiquadCascade& cascade, double gain) noexcept
{
    if (gain == 1.0)
        return;
    cascade.sectionCount = std::max(cascade.sectionCount, 1);
    Biquad& first = cascade.coefficients[0];
    first.b0 *= gain;
    first.b1 *= gain;
    first.b2 *= gain;
}

// A design held to a time bound: what it left out of the full one.
struct Bounded
{
    bool leftOut = false;
};

// Whether a refinement the full design makes here is left out (and if so, noted).
bool leaves(Bounded* bound) noexcept
{
    if (bound != nullptr)
        bound->leftOut = true;
    return bound != nullptr;
}

// Section b with its numerator's sign turned, where need be, to agree with a's. The sections' fits work on the level
// alone and leave the sign free: two sections of one level and opposite signs, their coefficients blended, cancel (a
// 95 dB/oct Low Cut of Q 5 at 3,225 Hz, 44.1 kHz, whose joint and separate designs both lay within 0.22 dB of its
// analog curve, blended 0.2 of the way read 4.59 dB low everywhere above the band).
Biquad signedLike(const Biquad& a, Biquad b) noexcept
{
    if (a.b0 * b.b0 + a.b1 * b.b1 + a.b2 * b.b2 < 0.0)
    {
        b.b0 = -b.b0;
        b.b1 = -b.b1;
        b.b2 = -b.b2;
    }
    return b;
}

// b with the free zeros of its two sections that have one each (beside a held one) swapped, where they then lie nearer
// a's: the cascade's level depends only on the product of its numerators, and the sections' fits deal those zeros out
// either way round, so that a blend of the coefficients mixed zeros far apart.
BiquadCascade freeZerosDealtLike(const AnalogDesign& design, double fs, const BiquadCascade& a,
                                 BiquadCascade b) noexcept
{
    std::array<int, 2> owner{};
    std::array<double, 2> held{};
    int count = 0;
    for (int k = 0; k < std::min(design.sectionCount, b.sectionCount); ++k)
    {
        const FixedNumerator f = fixedNumerator(design.sections[idx(k)], fs);
        if (f.fixedCount != 1 || design.sections[idx(k)].poleCount != 2)
            continue;
        if (count == 2 || f.f.c0 == 0.0 || f.f.c1 == 0.0)
            return b;
        owner[idx(count)] = k;
        held[idx(count++)] = -f.f.c1 / f.f.c0;
    }
    if (count != 2)
        return b;
    // b0 (1 - h z^-1)(1 - r z^-1): r from b2 = b0 h r.
    const auto freeZero = [&](const BiquadCascade& c, int j)
    { return c.coefficients[idx(owner[idx(j)])].b2 / (c.coefficients[idx(owner[idx(j)])].b0 * held[idx(j)]); };
    const double a0 = freeZero(a, 0), a1 = freeZero(a, 1), b0 = freeZero(b, 0), b1 = freeZero(b, 1);
    if (!std::isfinite(a0 + a1 + b0 + b1) ||
        !(std::abs(a0 - b1) + std::abs(a1 - b0) < std::abs(a0 - b0) + std::abs(a1 - b1)))
        return b;
    for (int j = 0; j < 2; ++j)
    {
        Biquad& s = b.coefficients[idx(owner[idx(j)])];
        const double h = held[idx(j)], r = j == 0 ? b1 : b0;
        s.b1 = -s.b0 * (h + r);
        s.b2 = s.b0 * h * r;
    }
    return b;
}

// How far the level of blend, share of the way from a to b, strays from that share of the way between their levels in
// dB (infinite where a cascade is unusable), up to 0.45 fs.
double blendStrayDb(const CheckGrid& grid, const BiquadCascade& a, const BiquadCascade& b, const BiquadCascade& blend,
                    double share) noexcept
{
    CascadePowers pa, pb, pm;
    if (!pa.set(a) || !pb.set(b) || !pm.set(blend))
        return std::numeric_limits<double>::infinity();
    constexpr double floor = 1e-12;
    double most = 0.0;
    for (int i = 0; i < grid.passband; ++i)
    {
        const double c = grid.cosine[idx(i)], s2 = grid.sine2[idx(i)];
        const double between =
            (1.0 - share) * std::log(std::max(pa.at(c, s2), floor)) + share * std::log(std::max(pb.at(c, s2), floor));
        most = std::max(most, std::abs(std::log(std::max(pm.at(c, s2), floor)) - between));
    }
    return most * 10.0 / std::numbers::ln10;
}

// Moves a design toward its refit (no worse) by gate, whole at 1. Where the two lie so far apart that their blend
// scores worse than the design or strays from the same share of the way between their levels (a refit that ended in
// another minimum than its neighbours': a 96 dB/oct Low Shelf, -30 dB, Q 3, at 8,993 Hz, 44.1 kHz, blended by 0.16,
// moved 0.6 dB from the blend a hertz below), the one nearer the gate is taken as it is: the design then jumps by at
// most half the way between them, where taking the better one jumped the whole way.
void fadeInRefit(BiquadCascade& design, double& score, const BiquadCascade& refit, double refitScore,
                 const DesignCheck& check, double gate, bool fitApart = false, double wholeFrom = 0.5) noexcept
{
    if (gate < 1.0)
    {
        // A candidate between the two is taken where it scores no worse than the design and keeps to the same share
        // of the way between their levels.
        const auto tookBetween = [&](const BiquadCascade& between)
        {
            const double betweenScore = check.score(between, score);
            if (betweenScore > score ||
                blendStrayDb(check.grid, design, refit, between, gate) > refitBlendStrayDb * gate * (1.0 - gate))
                return false;
            design = between;
            score = betweenScore;
            return true;
        };
        BiquadCascade blend = design;
        for (int k = 0; k < std::clamp(blend.sectionCount, 0, BiquadCascade::maxSections); ++k)
            blend.coefficients[idx(k)] = interpolated(design.coefficients[idx(k)], refit.coefficients[idx(k)], gate);
        if (tookBetween(blend))
            return;
        // Where the coefficients lie too far apart to blend, the cascade between them is fitted to the same share of
        // the way between their levels, from their blend: taken whole by the nearer side of the gate, the design
        // jumped by half the way at once (a 18 dB/oct Low Shelf, +29 dB, Q 3, at 13,230 Hz, 44.1 kHz: 0.45 dB for
        // 0.05 dB of gain, the blend 1.3 dB off; a 9 dB/oct High Cut of Q 0.33 at 15,435 Hz: 0.31 dB). Only for
        // shelves and High Cuts, at rates whose band reaches 0.45 fs: the fit frees every section whole, and would
        // move a Low Cut's zeros off DC or a Notch's off the unit circle.
        if (fitApart && bandReachesNearNyquist(check.fs) && fitBetween(check.grid, design, refit, gate, blend) &&
            tookBetween(blend))
            return;
        if (gate < wholeFrom)
            return;
    }
    design = refit;
    score = refitScore;
}

} // namespace

// A blend of a section's candidates can score better than both ends within the design as a whole, and moved its
// score across the refit's limit (a 24 dB/oct Low Shelf of +30 dB, Q 0.025, at 18,640 Hz, 44.1 kHz: 0.52 to 0.41 dB
// for 1 Hz, and the design from 0.065 to 0.416 dB off): the gates count the design as scoring what the designs with
// each end do, by the blend's share.
double creditOfBlends(const AnalogDesign& design, const DesignCheck& check, const BiquadCascade& cascade,
                      const std::array<SectionBlend, BiquadCascade::maxSections>& blends) noexcept
{
    const auto scored = [&](const BiquadCascade& c)
    {
        BiquadCascade gained = c;
        applyDesignGain(gained, design.gain);
        return check.score(gained, std::numeric_limits<double>::infinity());
    };
    double credit = 1.0;
    double own = 0.0;
    for (int i = 0; i < cascade.sectionCount; ++i)
    {
        const SectionBlend& blend = blends[idx(i)];
        if (!(blend.share > 0.0 && blend.share < 1.0))
            continue;
        if (own == 0.0)
            own = scored(cascade);
        BiquadCascade end = cascade;
        end.coefficients[idx(i)] = clampedOrIdentity(blend.from);
        const double from = scored(end);
        end.coefficients[idx(i)] = clampedOrIdentity(blend.to);
        const double to = scored(end);
        credit *= std::max(1.0, (from + blend.share * (to - from)) / own);
    }
    return credit;
}

BiquadCascade digitiseOn(const AnalogDesign& design, double sampleRate, DigitiseMethod method, double prewarp,
                         LazyGrids& grids, LazyCheck& check, double* closedFormScore, double* blendCredit) noexcept
{
    BiquadCascade cascade;
    cascade.sectionCount = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    std::array<SectionBlend, BiquadCascade::maxSections> blends{};
    for (int i = 0; i < cascade.sectionCount; ++i)
    {
        const AnalogSection& section = design.sections[idx(i)];
        Biquad b;
        switch (method)
        {
        case DigitiseMethod::Matched:
        {
            // A mix of two stable sections is stable: the (a1, a2) of stable poles form a convex set.
            const double share = sampleRate >= fittedFromRate && section.poleCount == 2
                                     ? matchedShareAtHighRate(section, sampleRate)
                                     : 1.0;
            if (share < 1.0)
                b = withLowZerosHeld(
                    section, [&](double holdBelow)
                    { return signedAsAnalog(section, digitiseFittedOn(section, sampleRate, grids.fit(), holdBelow)); });
            if (share > 0.0)
            {
                int designs = 0;
                const Biquad matched =
                    withLowZerosHeld(section,
                                     [&](double holdBelow)
                                     {
                                         ++designs;
                                         blends[idx(i)].share = 0.0;
                                         return digitiseMatchedOn(section, sampleRate, grids.match(), check.get(),
                                                                  design.sectionCount == 1, holdBelow, closedFormScore,
                                                                  blendCredit != nullptr ? &blends[idx(i)] : nullptr);
                                     });
                b = share >= 1.0 ? matched : interpolated(b, matched, share);
                if (designs != 1 || share < 1.0)
                    blends[idx(i)].share = 0.0;
            }
            break;
        }
        case DigitiseMethod::AllPassMatched:
            b = allPassSection(section, sampleRate);
            break;
        case DigitiseMethod::Bilinear:
            b = bilinearSection(section, prewarp, sampleRate);
            break;
        default:
            break;
        }
        cascade.coefficients[idx(i)] = clampedOrIdentity(b);
    }
    if (blendCredit != nullptr)
        *blendCredit = creditOfBlends(design, check.get(), cascade, blends);
    applyDesignGain(cascade, design.gain);
    return cascade;
}

void blendBilinear(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                   const CascadeJudge& judge, BiquadCascade& best, double& score) noexcept
{
    if (!design.checkError)
        return;
    const BiquadCascade bilinear =
        digitiseOn(design, sampleRate, DigitiseMethod::Bilinear, bilinearPrewarp(design, sampleRate), grids, check);
    const TracedOffer traced(check.trace, "bilinear", best);
    const double bilinearScore = check.get().score(bilinear, softChoiceLimit(score));
    blendByScore(best, score, bilinear, bilinearScore, judge);
    traced.done(bilinear, bilinearScore, best, score);
}

// How far a section's level far above differs from its level at DC, from none (a Bell's, a Notch's, whose zeros lie as
// far from the origin as its poles) to 1 from a step of shelfStepBelow (a shelf's); 1 where the counts of zeros and
// poles differ. From the zeros and poles themselves: the level at any finite frequency, far above, still departs from
// the one at DC for the widest Bells, by an amount that crosses any limit as the band is dragged.
double levelStepShare(const AnalogSection& section) noexcept
{
    // A Notch's zeros, on the unit circle, are held there: the refit moves only its poles, and off its target by
    // a quarter of a dB a Notch of Q 2.3 at 19.6 kHz, 48 kHz, took six times as long to design for nothing.
    if (section.zeroCount != section.poleCount || section.zeroCount < 1 || section.zeroCount > 2 ||
        section.zeros[0].real() == 0.0)
        return 1.0;
    double ratio = 1.0;
    for (int i = 0; i < section.zeroCount; ++i)
        ratio *= std::abs(section.zeros[idx(i)]) / std::abs(section.poles[idx(i)]);
    const double step = 2.0 * std::abs(std::log(ratio));
    return std::isfinite(step) ? smoothRamp(step, 0.0, shelfStepBelow) : 1.0;
}

// The choices of digitiseChoosing for a one-section design, made continuous: the matched and bilinear forms are
// blended where they score alike, and the refit comes in gradually above its threshold.
BiquadCascade digitiseSectionSmoothly(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                                      const BiquadCascade& matched, double score, double closedFormScore,
                                      Bounded* bound) noexcept
{
    const PlainScore plain(check.get());
    BiquadCascade best = matched;
    blendBilinear(design, sampleRate, grids, check, plain, best, score);
    // Where Nyquist bends the section, it is refitted once it is off by more than 0.25 dB or so, faded in over 2 % of
    // score, and a section of pole Q from 4 always, faded in over a seventh of an octave and from Q 3 on. The
    // matched and bilinear forms' score can jump between neighbouring settings (a High Shelf of Q 20 at 17.4 kHz,
    // 44.1 kHz, swept in gain: 0.43 to 0.54 dB for 0.01 dB), and a refit faded in by that score jumps with it: the
    // local refit by 0.5 dB at Nyquist, this one, reaching further from the closed forms, by 2.6 dB.
    const double nearNyquist = smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * sampleRate),
                                          sectionRefitFrom * cascadeFitAbove, cascadeFitAbove);
    // Below, a section without zeros, whose skirt keeps falling through Nyquist, is refitted too once off the target:
    // Nyquist still bends it where it nears the floor (a 12 dB/oct High Cut at 1 kHz, 48 kHz, stood 1.10 dB off at
    // 20.5 kHz, the best biquad 0.57). Only at rates whose band reaches 0.45 fs: above, the refit, which counts the
    // ultrasonic range a quarter, traded overshoot there for the band (a High Shelf of -30 dB, Q 40, at 15 kHz, 96
    // kHz: 0.04 dB over at 36 kHz, refitted 3.7). So is a Bell's section, faded in from a quarter of a dB
    // off to 1 dB: where its matched form's choices flip (a Bell of -30 dB, Q 0.025, at 191.6 Hz, 48 kHz: 0.66 dB
    // between neighbouring settings, 1.1 dB off), the refit stays within 0.3 dB, continuously; its score flips by 5 %,
    // and across a fade of 2 % it let the refit come and go (0.38 dB at 2.2 kHz for a step from 61.9 Hz, 44.1 kHz).
    // Not a shelf's or a Band Pass's: their matched forms' scores flip too, and the refit, far from them, came and went
    // (a Band Pass of 6 dB/oct, Q 40, at 807 Hz, 44.1 kHz: 0.56 dB), or moved the level at DC itself (a Low Shelf of
    // +30 dB, Q 0.025, at 327 Hz: 0.42 dB at 10 Hz).
    const bool refitOffTarget = bandReachesNearNyquist(sampleRate);
    // The matched form's choices between its candidates flip between neighbouring settings near Nyquist, and its score
    // with them (a Tilt Shelf of +6 dB, Q 3, at 19,341 Hz, 44.1 kHz: 1.09, 1.76 a hertz higher): the closed form's
    // score (on the section's own check, which the match computes first), which moves with the setting alone, holds the
    // gate open across such flips, taken by a power (closedFormGatePower) as it stands far above the chosen form's.
    // Only for a pole pair, whose places the matched form chooses between (a first-order section's form hardly moves,
    // and refitted it let the flat level go: a High Shelf of 6 dB/oct, +15 dB, at 11.5 kHz, 44.1 kHz, 0.09 dB off
    // below the band), and at rates whose band reaches 0.45 fs: above, the refit traded overshoot in the ultrasonic
    // range for the band (a Bell of -30 dB, Q 0.5, at 18 kHz, 96 kHz: 0.46 dB over at 35.5 kHz, refitted 0.52).
    const double gateScore = design.sections[0].poleCount == 2 && bandReachesNearNyquist(sampleRate)
                                 ? std::max(score, std::pow(closedFormScore, closedFormGatePower))
                                 : score;
    // Both parts fade in with nearNyquist: the score's part, once switched on whole at 0.08 fs, moved a 6 dB/oct Band
    // Pass of Q 3 by 0.69 dB between 3,527 and 3,528 Hz at 44.1 kHz.
    const double bentGate =
        nearNyquist * std::max(scoreFade(gateScore, cascadeFitAboveScore),
                               smoothRamp(poleQ(design.sections[0]), sectionRefitQFrom, sectionRefitQFull));
    const double offTargetGate = !refitOffTarget ? 0.0
                                 : design.sections[0].zeroCount == 0
                                     ? scoreFade(score, offTargetScore)
                                     : smoothRamp(score, offTargetWithZerosFrom, offTargetWithZerosFull) *
                                           (1.0 - levelStepShare(design.sections[0]));
    if (std::max(bentGate, offTargetGate) > 0.0 && !leaves(bound))
    {
        // The refit of the whole design, which moves the coefficients themselves, ends in a local minimum; the
        // smallest largest error of the section is found exactly, and found alike for neighbouring settings.
        BiquadCascade refined = best;
        double refinedScore = score;
        const bool minimax = minimaxSection(design, check.get(), refined);
        const MinimaxCountedScore counted(check.get());
        double countedRefined = 0.0;
        if (minimax)
        {
            countedRefined = counted(refined);
            refinedScore = counted.plain;
        }
        else
            refineWhole(design, check.get(), refined, refinedScore);
        // Off the target alone, the refit comes in only as it brings the design on target: out of reach, it trades
        // deviation for overshoot (a shelf of Q 40 cutting 30 dB at 6 kHz, 44.1 kHz: 0.8 dB of the one for 0.6).
        const double gate = std::max(bentGate, offTargetGate * (1.0 - scoreFade(refinedScore, offTargetScore)));
        const TracedOffer traced(check.trace, minimax ? "minimax" : "refit", best);
        if (minimax && bandReachesNearNyquist(sampleRate))
        {
            // Chosen by the score the minimax counts, which moves with the setting as its optimum does. Only at rates
            // whose band reaches 0.45 fs: above, what lies above the band is heard up to 24 kHz, and counted so, a
            // shelf of Q 40 at 24.4 kHz, 96 kHz, stood 0.05 dB further off at 20.7 kHz.
            const BiquadCascade before = best;
            double countedScore = counted.fromPlain(best, score);
            blendByScore(best, countedScore, refined, countedRefined, counted, gate);
            // A blend was scored last, where blendByScore made one.
            if (!(best == before))
                score = best == refined ? refinedScore : counted.plain;
        }
        else
            blendByScore(best, score, refined, refinedScore, plain, gate);
        traced.done(refined, refinedScore, best, score);
    }
    if (!leaves(bound))
        finishTraced(design, check, plain, false, best, score);
    return best;
}

// A design some of whose sections Nyquist bends: the refit of the whole cascade, and after it the DC-zero minimax.
// matched is the matched design as held below the band, unheld the same before that hold.
// blendCredit: digitiseOn's, by which the gate counts the matched sections' blends as scoring what their ends do.
void refitBentByNyquist(const AnalogDesign& design, double sampleRate, LazyCheck& check, const BiquadCascade& matched,
                        const BiquadCascade& unheld, BiquadCascade& best, double& score, double blendCredit) noexcept
{
    // For a shelf the refit comes in by score below its limit (refitFadeWidth), whole from the limit on: switched on
    // whole there, it moved a 96 dB/oct High Shelf, +9 dB, Q 5, at 44.1 kHz, by 0.5 dB wherever the matched form's
    // score crossed it (1.1198 and 1.1202 at 13,137 and 13,096 Hz). Not for Bells: their matched form's score swings
    // across it within a few hertz near Nyquist (a 96 dB/oct Bell of -12 dB, Q 1, at 48 kHz: 1.02 to 1.26 from 15.0 to
    // 15.2 kHz), and each design in the fade pays for a refit. At 96 kHz too: switched on whole, it moved a 48 dB/oct
    // Low Shelf of +30 dB, Q 3, by 0.34 dB at 20 kHz for 1 Hz of a drag (29,472 Hz). For Low Cuts too at rates whose
    // band reaches 0.45 fs, where switched on whole it moved them by the matched form's whole error, about 0.49 dB, as
    // that score crossed it (a 60 dB/oct Low Cut of Q 0.5 at 6,879 Hz, 44.1 kHz; a 24 dB/oct one of Q 0.64 at 19,845
    // Hz); the minimax that follows their refit comes in by as much. For High Cuts too at those rates, over a wider
    // fade (highCutRefitFadeWidth), through a cascade fitted between the two where their coefficients lie too far
    // apart to blend: switched on whole, a 9 dB/oct High Cut of Q 3 moved 0.41 dB at 219.8 Hz, 44.1 kHz, and one of Q
    // 0.125 at 19.2 kHz, 48 kHz, 0.53 dB for a Q step. At 96 kHz, faded in for every shape, a 36 dB/oct High Cut of Q
    // 0.5 at 22.3 kHz rose to 1.71 dB over at 48 kHz, 1.64 before.
    // A Notch takes its refit by a fade above the limit instead (refitFadeAboveWidth): switched on whole, its design
    // stepped wherever the matched form's score crossed it; above the limit every design pays for its refit already.
    // Only at 44.1 and 48 kHz: at 96 kHz the blends, scored as the check counts the range above 24 kHz, stood up to
    // 1.9 dB off there (a 72 dB/oct Notch of Q 0.5 at 17.2 kHz, 41 kHz). Not for Bells: their matched form's score
    // jumps between neighbours (a 60 dB/oct Bell, -6 dB, Q 40: 1.68 to 0.50 dB from 21,727 to 21,728 Hz), and the fade
    // let the refit come and go there; faded so, 60 dB/oct Bells at 44.1 kHz had 74 paths over the target for 100, but
    // 50 paths of all Bells larger steps. Bells take a fade above the limit as narrow as their score's own drift
    // between neighbours (bellRefitFullScore), and where it cannot blend, the refit whole as before.
    const double shelf = shelfShare(design);
    const bool highCutFaded = bandReachesNearNyquist(sampleRate) && isHighCut(design);
    const bool bellFaded = bandReachesNearNyquist(sampleRate) && bellDesign(design);
    const double faded = bandReachesNearNyquist(sampleRate) && isLowCut(design) ? 1.0 : shelf;
    // Where the refit comes in, it comes in over the design before the level hold below (faded into it by the refit's
    // share), and by the worse of the two scores: the hold lowers the score but leaves a Notch's tilt (a 96 dB/oct
    // Notch of Q 0.5 at 3.4 kHz, 44.1 kHz, held: 0.44 dB and 0.25 dB high above the band, for 0.61 that the refit takes
    // to 0.05), and blended with the refit, the held level strayed above and below the band where the unheld one did
    // not (Q 0.71 at 4,064 Hz: 0.028 dB above, for 0.018).
    const bool held = best == matched && !(matched == unheld);
    const double unheldScore = held ? check.get().score(unheld, std::numeric_limits<double>::infinity()) : score;
    const double gateScore = (held ? std::max(score, unheldScore) : score) * blendCredit;
    const double refitGate =
        highCutFaded ? smoothRamp(gateScore, cascadeFitAboveScore / highCutRefitFadeWidth, cascadeFitAboveScore)
        : faded > 0.0
            ? smoothRamp(gateScore, cascadeFitAboveScore / std::pow(refitFadeWidth, faded), cascadeFitAboveScore)
        : everySectionNotches(design) && bandReachesNearNyquist(sampleRate)
            ? smoothRamp(gateScore, cascadeFitAboveScore, cascadeFitAboveScore * refitFadeAboveWidth)
        : bellFaded ? smoothRamp(gateScore, cascadeFitAboveScore, bellRefitFullScore)
                    : (gateScore > cascadeFitAboveScore ? 1.0 : 0.0);
    if (refitGate > 0.0)
    {
        // A Band Pass is refitted from its matched design even where its bilinear one scores better: that keeps a
        // zero of every section at Nyquist, and the refit from it ends in a poorer minimum, entered and left where the
        // two scores cross (a 48 dB/oct Band Pass of Q 0.025, 44.1 kHz: from 2.5 to 4.45 kHz the bilinear design
        // scored 2.34 dB against 2.36 and its refit stood up to 1.55 dB off, the matched design's 0.000 dB; the drag
        // stepped 1.59 dB at 4,348 Hz).
        const bool fromUnheld = held || (bandPassSections(design) && !(best == unheld));
        BiquadCascade refined = fromUnheld ? unheld : best;
        double refinedScore = score;
        if (fromUnheld)
            refinedScore = held ? unheldScore : check.get().score(unheld, std::numeric_limits<double>::infinity());
        // The refit fades in over the unheld design as it comes in, so that where it starts the held one stays.
        if (held && refitGate >= 1.0)
        {
            best = unheld;
            score = unheldScore;
        }
        else if (held)
        {
            for (int k = 0; k < std::clamp(best.sectionCount, 0, BiquadCascade::maxSections); ++k)
                best.coefficients[idx(k)] =
                    interpolated(matched.coefficients[idx(k)], unheld.coefficients[idx(k)], refitGate);
            score = check.get().score(best, std::numeric_limits<double>::infinity());
        }
        refineWhole(design, check.get(), refined, refinedScore);
        const TracedOffer traced(check.trace, "refit", best);
        fadeInRefit(best, score, refined, refinedScore, check.get(), refitGate, shelf > 0.0 || highCutFaded,
                    bellFaded ? 0.0 : 0.5);
        traced.done(refined, refinedScore, best, score);
        offerDcZeroMinimax(design, check, best, score, refitGate);
    }
}

// A design below where Nyquist bends its sections: the refit of its skirt where its sections' errors add up there.
void refitSkirt(const AnalogDesign& design, double sampleRate, LazyCheck& check, BiquadCascade& best,
                double& score) noexcept
{
    // Below, Nyquist hardly bends a section, but a steep skirt still reaches it near the floor, where each
    // section's own error adds up (an 18 dB/oct High Cut at 1.6 kHz, 32 kHz, ends 1.96 dB below its analog curve
    // at 13 kHz, where some cascade stays within 0.19 dB above and 0.39 below; the upper half of a wide Band Pass
    // likewise): a design that far off is refitted too, and the refit comes in by score over 2 % of score. Only
    // where the refit moves two sections or more: one alone cannot follow such a skirt, and traded the band's
    // level for it instead (a 12 dB/oct Band Pass of Q 0.3: 0.55 dB above its analog curve from DC up). The
    // refit is a continuous function of the setting (refineWholeSmoothly), and moves the numerators alone: blended
    // with the design, whose poles they share, in power (blendInPowerByScore), the level stays between the two at
    // every frequency, where a blend of the coefficients bent outside both (a 12 dB/oct Band Pass of Q 0.5 at
    // 1,076 Hz, 44.1 kHz, 0.40 of the way in: 1.64 dB off in power, between 1.87 and 0.59), so it fades in without
    // a jump. Only at rates whose band reaches 0.45 fs: above, the several-start refit kept its figures (18 dB/oct
    // High Cuts at 5-7 kHz, 96 kHz: 0.86-1.50 dB over at Nyquist, the numerators alone 1.15-1.65).
    const PlainScore plain(check.get());
    const bool smoothly = bandTopShare * sampleRate <= audibleTopHz;
    const double fromShare = smoothly && someZeroAtDc(design) ? skirtFreeFromShare : freeFromShare;
    const double gate =
        scoreFade(score, cascadeFitAboveScore) * (fromShare == skirtFreeFromShare
                                                      ? secondFreeShare(design, sampleRate, fromShare, skirtFreeWidth)
                                                      : secondFreeShare(design, sampleRate, fromShare));
    const BiquadCascade start = best;
    const double startScore = score;
    if (gate > 0.0)
    {
        BiquadCascade refined = best;
        double refinedScore = score;
        if (smoothly)
            refineWholeSmoothly(design, check.get(), refined, refinedScore, fromShare);
        else
            refineWhole(design, check.get(), refined, refinedScore);
        const TracedOffer traced(check.trace, "skirt refit", best);
        if (smoothly)
            blendInPowerByScore(best, score, refined, refinedScore, plain, gate);
        else
            blendOrBetter(best, score, refined, refinedScore, plain, gate);
        traced.done(refined, refinedScore, best, score);
        // Just below the limit above which a design counts as bent by Nyquist, where the several-start refit
        // takes it, that refit fades in over the numerators' one (an 18 dB/oct Band Pass of 1 kHz, 44.1 kHz,
        // moved 0.73 dB between Q 0.297 and 0.299 where the two met). Where the two lie too far apart to blend
        // (fadeInRefit), the nearer is still taken whole half-way in (a 9 dB/oct Band Pass of Q 12 at 3,672 Hz,
        // 48 kHz: 0.59 and 0.17 dB off, 0.64 dB apart).
        const double edge = smoothly ? smoothRamp(highestNaturalFrequency(design),
                                                  skirtEdgeFrom * cascadeFitAbove * 2.0 * pi * sampleRate,
                                                  cascadeFitAbove * 2.0 * pi * sampleRate) *
                                           scoreFade(startScore, cascadeFitAboveScore)
                                     : 0.0;
        if (edge > 0.0)
        {
            BiquadCascade several = start;
            double severalScore = startScore;
            refineWhole(design, check.get(), several, severalScore);
            const TracedOffer edgeTraced(check.trace, "edge refit", best);
            fadeInRefit(best, score, several, severalScore, check.get(), edge);
            edgeTraced.done(several, severalScore, best, score);
        }
    }
}

// Sections digitised one by one (matched, or fitted at high rates), then by score the bilinear design, the refit of
// the whole, and the finishing passes.
BiquadCascade digitiseSeparately(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                                 Bounded* bound) noexcept
{
    double closedFormScore = 1.0;
    double blendCredit = 1.0;
    BiquadCascade matched =
        digitiseOn(design, sampleRate, DigitiseMethod::Matched, 0.0, grids, check, &closedFormScore, &blendCredit);
    holdLevelAbove(design, sampleRate, matched);
    const BiquadCascade unheld = matched;
    holdLevelBelow(design, sampleRate, check, matched);
    if (sampleRate >= fittedFromRate)
        return leaves(bound) ? matched : checkedAtHighRate(design, sampleRate, grids, check, matched);
    double score = check.get().score(matched, std::numeric_limits<double>::infinity());
    traceStart(check.trace, "matched", score);
    // Within 0.05 dB (a score of 10^0.005) the matched result stays without a second design.
    if (score * blendCredit <= refineAboveScore)
        return matched;
    if (design.sectionCount == 1)
        return digitiseSectionSmoothly(design, sampleRate, grids, check, matched, score, closedFormScore, bound);
    BiquadCascade best = matched;
    if (design.checkError)
    {
        BiquadCascade bilinear =
            digitiseOn(design, sampleRate, DigitiseMethod::Bilinear, bilinearPrewarp(design, sampleRate), grids, check);
        const TracedOffer traced(check.trace, "bilinear", best);
        // On a tie the matched result stays.
        const double bilinearScore = check.get().score(bilinear, score);
        if (bilinearScore < score)
        {
            best = bilinear;
            score = bilinearScore;
        }
        traced.done(bilinear, bilinearScore, best, score);
    }
    if (leaves(bound))
        return best;
    if (highestNaturalFrequency(design) > cascadeFitAbove * 2.0 * pi * sampleRate)
        refitBentByNyquist(design, sampleRate, check, matched, unheld, best, score, blendCredit);
    else
        refitSkirt(design, sampleRate, check, best, score);
    finishTraced(design, check, PlainScore(check.get()), false, best, score);
    return best;
}

// The pipeline (Digitise.h): the zeros fitted together where a design has them, given way by score to the sections
// digitised one by one.
BiquadCascade digitiseChoosingIn(LazyStorage& storage, const AnalogDesign& design, double sampleRate,
                                 const DigitiseGrids* prepared, DigitiseTrace* trace, Bounded* bound,
                                 DesignWorkspace* workspace) noexcept
{
    LazyGrids grids(sampleRate, prepared, storage.grids);
    LazyCheck check(design, sampleRate, grids, storage.check);
    check.trace = trace;
    check.workspace = workspace;
    if (design.method != DigitiseMethod::Matched)
        return digitiseOn(design, sampleRate, design.method, design.prewarp, grids, check);
    // Zeros fitted together, where they miss audibly, give way by score to the sections digitised one by one and
    // refitted as a whole: near Nyquist, where the poles must move. Where Nyquist bends no section (below the
    // refit's range, faded in over a fifth of an octave), those are close enough already.
    const double nyquistBends = smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * sampleRate),
                                           nyquistBendsFrom * cascadeFitAbove, cascadeFitAbove);
    if (sampleRate < fittedFromRate && nyquistBends > 0.0 && hasJointZeros(design, sampleRate))
    {
        double score = 0.0;
        BiquadCascade joint = digitiseJointly(design, sampleRate, grids, check, score);
        const double gate = scoreFade(score, jointAloneBelowScore);
        if (gate <= 0.0 && nyquistBends >= 1.0)
        {
            signAsAnalog(design, joint);
            return joint;
        }
        const BiquadCascade separate = digitiseSeparately(design, sampleRate, grids, check, bound);
        const double separateScore = check.get().score(separate, std::numeric_limits<double>::infinity());
        const TracedOffer traced(check.trace, "separately", joint);
        BiquadCascade blended = joint;
        double blendedScore = score;
        blendByScore(blended, blendedScore, separate, separateScore, PlainScore(check.get()), gate);
        // Cascades far apart can blend into one worse than either. Then they are blended with the separate design's
        // free zeros dealt to the sections as the joint design has them, or else the cascade between them is fitted
        // to the same share of the way between their levels, its held zeros kept; only where neither serves is the
        // better one taken as it is. Taken so at once, it jumped the whole way as soon as the gate opened (a 12
        // dB/oct Band Pass of Q 3 at 10,084 Hz, 44.1 kHz: at a share of 0.002 the blend scored past the joint
        // design's 0.71 dB, and the separate design, 0.58, came in whole: 0.87 dB).
        if (blendedScore > std::max(score, separateScore))
        {
            const double share = gate * softChoiceWeight(score, separateScore);
            BiquadCascade toward = freeZerosDealtLike(design, sampleRate, joint, separate);
            for (int k = 0; k < std::clamp(toward.sectionCount, 0, BiquadCascade::maxSections); ++k)
                toward.coefficients[idx(k)] = signedLike(joint.coefficients[idx(k)], toward.coefficients[idx(k)]);
            BiquadCascade dealt = joint;
            for (int k = 0; k < std::clamp(dealt.sectionCount, 0, BiquadCascade::maxSections); ++k)
                dealt.coefficients[idx(k)] =
                    interpolated(joint.coefficients[idx(k)], toward.coefficients[idx(k)], share);
            const double dealtScore = check.get().score(dealt, std::numeric_limits<double>::infinity());
            // The fit, on the grid alone, can miss a narrow peak between its points, or end in another minimum: it is
            // taken where it scores about as the share of the way between the two scores would (a 12 dB/oct Band Pass
            // of Q 40 at 19,259 Hz, 44.1 kHz, 0.4 of the way: 0.88 dB off against 0.78 and 0.49).
            const double allowedDb = refitBlendStrayDb * share * (1.0 - share);
            BiquadCascade between;
            double betweenScore = std::numeric_limits<double>::infinity();
            if (dealtScore > std::max(score, separateScore) && share > 0.0 && share < 1.0 &&
                fitBetween(check.get().grid, joint, toward, share, between, &design, sampleRate) &&
                blendStrayDb(check.get().grid, joint, toward, between, share) <= allowedDb)
                betweenScore = check.get().score(between, std::numeric_limits<double>::infinity());
            const double worst = std::max(score, separateScore);
            const double onTheWay = std::pow(score, 1.0 - share) * std::pow(separateScore, share) *
                                    std::pow(10.0, jointFitSlackShare * allowedDb / 10.0);
            if (dealtScore <= worst)
            {
                blended = dealt;
                blendedScore = dealtScore;
            }
            else if (betweenScore <= std::min(worst, onTheWay))
            {
                blended = between;
                blendedScore = betweenScore;
            }
            else
            {
                blended = score <= separateScore ? joint : separate;
                blendedScore = std::min(score, separateScore);
            }
        }
        for (int k = 0; k < std::clamp(blended.sectionCount, 0, BiquadCascade::maxSections); ++k)
            blended.coefficients[idx(k)] = interpolated(
                blended.coefficients[idx(k)], signedLike(blended.coefficients[idx(k)], separate.coefficients[idx(k)]),
                1.0 - nyquistBends);
        // The trace reads the share along the way to the separate design as it was blended, signs turned.
        BiquadCascade offered = separate;
        for (int k = 0; trace != nullptr && k < std::clamp(offered.sectionCount, 0, BiquadCascade::maxSections); ++k)
            offered.coefficients[idx(k)] = signedLike(joint.coefficients[idx(k)], separate.coefficients[idx(k)]);
        traced.done(offered, separateScore, blended,
                    trace != nullptr ? check.get().score(blended, std::numeric_limits<double>::infinity()) : 0.0);
        signAsAnalog(design, blended);
        return blended;
    }
    BiquadCascade separate = digitiseSeparately(design, sampleRate, grids, check, bound);
    signAsAnalog(design, separate);
    return separate;
}

// The grids and the check on this frame's own stack, kept out of the caller's frame, where it gave no workspace.
ZOLT_NOINLINE BiquadCascade digitiseChoosingOnStack(const AnalogDesign& design, double sampleRate,
                                                    const DigitiseGrids* prepared, DigitiseTrace* trace,
                                                    Bounded* bound) noexcept
{
    LazyStorage storage;
    return digitiseChoosingIn(storage, design, sampleRate, prepared, trace, bound, nullptr);
}

BiquadCascade digitiseChoosing(const AnalogDesign& design, double sampleRate, const DigitiseGrids* prepared,
                               DigitiseTrace* trace, Bounded* bound = nullptr,
                               DesignWorkspace* workspace = nullptr) noexcept
{
    return workspace != nullptr
               ? digitiseChoosingIn(workspace->lazy, design, sampleRate, prepared, trace, bound, workspace)
               : digitiseChoosingOnStack(design, sampleRate, prepared, trace, bound);
}

} // namespace zolt::digitising

namespace zolt
{

using namespace digitising;

BiquadCascade digitiseWith(const AnalogDesign& design, double sampleRate, DigitiseMethod method,
                           double prewarp) noexcept
{
    LazyStorage storage;
    LazyGrids grids(sampleRate, nullptr, storage.grids);
    LazyCheck check(design, sampleRate, grids, storage.check);
    return digitiseOn(design, sampleRate, method, prewarp, grids, check);
}

BiquadCascade digitiseClosedForm(const AnalogDesign& design, double sampleRate) noexcept
{
    if (design.method != DigitiseMethod::Matched)
        return digitiseWith(design, sampleRate, design.method, design.prewarp);
    BiquadCascade cascade;
    cascade.sectionCount = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    for (int i = 0; i < cascade.sectionCount; ++i)
        cascade.coefficients[idx(i)] = clampedOrIdentity(matchedClosedForm(design.sections[idx(i)], sampleRate));
    applyDesignGain(cascade, design.gain);
    return cascade;
}

double digitiseError(const AnalogDesign& design, const BiquadCascade& cascade, double fs) noexcept
{
    CheckGrid grid;
    fillCheckGrid(grid, fs);
    return DesignCheck(design, fs, grid, false)
        .range(cascade, std::numeric_limits<double>::infinity())
        .largestDifferenceDb();
}
bool refinesNearNyquist(const AnalogDesign& design, double sampleRate) noexcept
{
    // Where digitiseChoosing starts to fade in the refit (nyquistBends).
    return design.method == DigitiseMethod::Matched &&
           highestNaturalFrequency(design) > nyquistBendsFrom * cascadeFitAbove * 2.0 * pi * sampleRate;
}

void DigitiseGrids::prepare(double fs) noexcept
{
    sampleRate = fs;
    fillGrid(match, fs);
    fillFitGrid(fit, fs);
    fillCheckGrid(check, fs);
}

BiquadCascade digitise(const AnalogDesign& design, double sampleRate) noexcept
{
    return digitiseChoosing(design, sampleRate, nullptr, nullptr);
}

BiquadCascade digitise(const AnalogDesign& design, double sampleRate, const DigitiseGrids& grids) noexcept
{
    return digitiseChoosing(design, sampleRate, &grids, nullptr);
}

BiquadCascade digitiseTraced(const AnalogDesign& design, double sampleRate, DigitiseTrace& trace) noexcept
{
    return digitiseChoosing(design, sampleRate, nullptr, &trace);
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate) noexcept
{
    return digitise(designAnalog(spec, sampleRate), sampleRate);
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids) noexcept
{
    return digitise(designAnalog(spec, sampleRate), sampleRate, grids);
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids,
                            DesignWorkspace& workspace) noexcept
{
    return digitiseChoosing(designAnalog(spec, sampleRate), sampleRate, &grids, nullptr, nullptr, &workspace);
}

BiquadCascade designDigitalBounded(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids,
                                   bool* refinementsLeft, DesignWorkspace* workspace) noexcept
{
    Bounded bound;
    const BiquadCascade cascade =
        digitiseChoosing(designAnalog(spec, sampleRate), sampleRate, &grids, nullptr, &bound, workspace);
    if (refinementsLeft != nullptr)
        *refinementsLeft = bound.leftOut;
    return cascade;
}

} // namespace zolt
