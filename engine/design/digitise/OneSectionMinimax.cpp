// The one-section minimax refit: the smallest largest error of a biquad on its check's points, found exactly.
#include "engine/design/digitise/Stages.h"
#include "engine/design/digitise/Workspace.h"

#include "engine/design/DigitiseSectionMinimax.h"

namespace zolt::digitising
{

// The limits of this refit (Thresholds.h), and why they lie where they do.
// lowestAbove: above the band, where only an overshoot counts, a one-section design refitted in its smallest largest
// error stays within 15 dB of the analog level. Free, the best biquad of a high-Q shelf near Nyquist puts a zero
// exactly there, and one of a Low Cut a zero pair near it; the level there, tens of dB down, then turns with the
// smallest change of the settings as the zeros reach Nyquist and leave it (a High Shelf of Q 20 at 17.4 kHz dragged by
// 1 Hz: 10 dB at 22 kHz). Held 15 dB down it moves by 0.08 dB at most, and the band loses nothing measurable. A Notch's
// zeros, held on the unit circle, set its level there themselves. shortfallShareAbove, shortfallShareBeyond,
// shortfallBeyondAbove: above the band a shortfall of that refit counts, in dB, by half of one in the band, and beyond
// 0.1 dB by a twelfth where that is less, both faded in from the band's top over a 20th of an octave
// (minimaxShortfallShare). Left free, a Bell of Q 5 cutting 18 dB at 21 kHz, 44.1 kHz, held the band within 0.05 dB and
// fell 8.7 dB below its dip at Nyquist, where the closed forms stay within 1.3 dB, and the display draws that dip;
// counted by a twelfth alone, Bells of Q 5 near Nyquist that the closed forms meet within 0.15 dB fell 0.75 dB below
// above the band. Counted by an eighth beyond, five fewer of the high-Q shelves that some biquad brings on target come
// on target.

namespace
{

// The lower of a section's poles' and zeros' natural frequencies (rad/s), zeros at DC aside: where the flat level below
// the band is let go near Nyquist, it is the band's lower edge that nears it, not its poles alone. A boosted High
// Shelf's poles lie above its band, at +15 dB by 0.6 of an octave, beyond Nyquist from about 0.33 fs; let go by them,
// its level below the band was not held where holding costs the band nothing measurable (+15 dB, Q 10, at 16.3
// kHz, 44.1 kHz: 0.12 dB off below the band free, 0.006 held, the band within 0.24 dB either way both).
double lowerNaturalFrequency(const AnalogSection& section) noexcept
{
    const double poles = naturalFrequency(section);
    double zeros = 0.0;
    if (section.zeroCount == 2)
        zeros = std::sqrt(std::abs(section.zeros[0] * section.zeros[1]));
    else if (section.zeroCount == 1)
        zeros = std::abs(section.zeros[0]);
    return zeros > 0.0 && std::isfinite(zeros) ? std::min(poles, zeros) : poles;
}

// How much a shortfall above the band counts in that refit before the shares above: 1 at the band's top, nothing
// from a 20th of an octave above, and a smooth step between. The score fades it out over a twelfth of an octave; a
// shelf whose zeros lie just below the band's top, where its analog curve dips or steps, is met within the band only
// by a section that falls steeply just above it (Low Shelf 18 kHz, +6 dB, Q 20 at 48 kHz: 0.55 dB above and 1.09 off
// with the score's fade, 0.50 and 0.98 with this one). Faded faster, the level at Nyquist turned fast with the
// settings: a Low Shelf of Q 20 dragged by 1 Hz at 12.8 kHz, 44.1 kHz, moved there by 0.18 dB over a 48th of an
// octave, 0.06 over a 20th.
double minimaxShortfallShare(double omega, double fs) noexcept
{
    const double x = std::clamp(1.0 - 20.0 * std::log2(omega / (2.0 * pi * bandTop(fs))), 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// How much a shortfall of ln ratio l (below 0) above the band counts in that refit, in the same units: its share near
// the band's top, and beyond shortfallBeyondAbove by shortfallShareBeyond where that is less.
double minimaxShortfallCount(double omega, double fs, double l) noexcept
{
    const double share = minimaxShortfallShare(omega, fs);
    return std::min(std::max(share, shortfallShareAbove) * -l,
                    (1.0 - share) * shortfallBeyondAbove + std::max(share, shortfallShareBeyond) * -l);
}

// The points, powers and state of one minimax refit.
class MinimaxRefit
{
public:
    // scratchPoints: where its points are collected; scratchProgram: where its programs are built (null: on the stack).
    MinimaxRefit(const DesignCheck& designCheck, const AnalogSection& section, const Biquad& b,
                 SectionMinimaxPoints& scratchPoints, SmallLinearProgram* scratchProgram) noexcept
        : check(designCheck), poleQuality(poleQ(section)), zeroQuality(zeroQ(section)),
          natural(naturalFrequency(section)), bandNatural(lowerNaturalFrequency(section)),
          fixed(fixedNumerator(section, designCheck.fs)), held(circlePower(fixed.f.c0, fixed.f.c1, fixed.f.c2)),
          startN(circlePower(b.b0, b.b1, b.b2)), startD(circlePower(1.0, b.a1, b.a2)), poles(section.poleCount),
          zeroCount(section.zeroCount), points(*::new (static_cast<void*>(&scratchPoints)) SectionMinimaxPoints),
          program(scratchProgram)
    {
    }

    void collectPoints() noexcept;
    bool fitted(Biquad& result) noexcept;

private:
    bool fit(double ceiling) noexcept;
    void exchangePeaks() noexcept;
    bool section(Biquad& result) const noexcept;
    void refitHiddenPeaks(Biquad& result) noexcept;
    bool fitAndRefine(Biquad& result, double ceiling) noexcept;
    double flatHoldShare() const noexcept;
    double costOfHold(double heldScore) noexcept;
    void restart() noexcept;
    void findFlatRegions() noexcept;
    double flatWeight(double c, double analogPower) const noexcept;
    void add(double c, double s2, double analogPower, Region region) noexcept;

    void addAt(double omega) noexcept
    {
        const double c = std::cos(omega / check.fs);
        add(c, (1.0 - c) * (1.0 + c), check.analogAt(omega), regionOf(omega, check.fs));
    }

    void startFromFit() noexcept;
    double errorAt(double omega) noexcept;
    std::pair<double, double> resonanceSpan() const noexcept;
    double worstNearResonance(std::array<double, hiddenPeakSamples>& errors) noexcept;

    const DesignCheck& check;
    const double poleQuality;
    const double zeroQuality;
    const double natural;     // rad/s
    const double bandNatural; // rad/s, the lower of the poles' and the zeros'
    const FixedNumerator fixed;
    const CirclePower held;
    const CirclePower startN;
    const CirclePower startD;
    const int poles;
    const int zeroCount;
    SectionMinimaxPoints& points;
    SmallLinearProgram* program;
    int ordered = 0;   // the first points, in order of frequency
    int nyquist = -1;  // the point at Nyquist among the others
    int collected = 0; // the points before any exchange
    MinimaxSectionPowers powers;
    double logScore = 0.0;
    double outOfReach = 0.0;
    std::array<bool, SectionMinimaxPoints::capacity> bounding{};
    // The flat levels at 0 dB far below and far above the band, how far each is held, and the cosines beyond which
    // the band leaves them.
    double dcLevel = 0.0;
    double farLevel = 0.0;
    double holdBelow = 0.0;
    double holdAbove = 0.0;
    double belowEnds = 1.0;
    double aboveEnds = -1.0;
    // Per check point in the band, the share of the flat level's hold left after the level's largest departure from DC
    // up to it (below) and from the band's top down to it (above).
    // Filled only up to where the level departs (belowEnds, aboveEnds), the only entries read.
    std::array<double, CheckGrid::capacity> heldUpTo;
    std::array<double, CheckGrid::capacity> heldDownTo;
    double flatLetGo = 1.0; // how far the flat level is let go: near Nyquist, or for poles of high Q
    static constexpr int steps = 12;
};

void MinimaxRefit::add(double c, double s2, double analogPower, Region region) noexcept
{
    const double share = region == top ? minimaxShortfallShare(check.fs * std::acos(c), check.fs) : 0.0;
    if (points.count >= SectionMinimaxPoints::capacity || !(analogPower >= 0.0) || !std::isfinite(analogPower))
        return;
    const std::size_t i = idx(points.count);
    points.cosine[i] = c;
    points.target[i] = std::max(analogPower, check.floor);
    points.held[i] = held.at(c, s2);
    const bool aboveFloor = analogPower > check.floor;
    points.shortfallShare[i] =
        !aboveFloor ? 0.0 : (region == band ? 1.0 : (region == top ? std::max(share, shortfallShareAbove) : 0.25));
    if (aboveFloor && region == top)
    {
        points.shortfallShareBeyond[i] = std::max(share, shortfallShareBeyond);
        points.shortfallBeyond[i] = (1.0 - share) * shortfallBeyondAbove;
    }
    points.overshootShare[i] = region == ultrasonic ? 0.25 : 1.0;
    points.start[i] = std::max(startN.at(c, s2) / startD.at(c, s2), check.floor);
    points.lowest[i] = region != band && aboveFloor && !fixed.axisPair ? lowestAbove : 0.0;
    points.flatWeight[i] = region == band && aboveFloor ? flatWeight(c, analogPower) : 0.0;
    ++points.count;
}

// In order of frequency, the peaks of the error are looked for between these points, and between the last of them and
// Nyquist. With them the band's top, the last frequency held either way, where the level of a section that falls
// steeply above the band is lowest within it.
void MinimaxRefit::collectPoints() noexcept
{
    const CheckGrid& grid = check.grid;
    findFlatRegions();
    const double sparseBelow = std::cos(2.0 * pi * sparseBelowShare);
    // DC first: without it nothing holds the denominator, held at 1 there, from growing without bound together with
    // the numerator, and the margin of every bound reaches its limit for a High Cut of Q 0.7 at 7.8 kHz, 48 kHz.
    addAt(0.0);
    // The level at DC held where it is heard (dcHeldWithin); widened a millionfold, which no design reaches, where
    // it is let go.
    const double flat = flatToDc(check);
    if (!fixed.dcZero && flat > 0.0 && points.held[0] > 1e-20)
    {
        const double free = std::max({smoothRamp(poleQuality, dcFreeFromQ, dcFreeFullQ), 1.0 - flat,
                                      smoothRamp(natural / (2.0 * pi * check.fs), dcHeldBelowShare, dcFreeAboveShare)});
        points.dcPower = check.analogAt(0.0) / points.held[0];
        points.dcWithin = dcHeldWithin * std::pow(1e6, free);
        // A Bell's slope too, where its zeros are free, but not a shelf's, whose level differs far above: it follows
        // its band. Nor near Nyquist, nor for a deep cut's zeros of high Q, where the slope costs the band more than
        // the level gains: held, a Bell of -30 dB, Q 3, at 16.8 kHz, 44.1 kHz, strayed 0.75 dB from its analog curve
        // for 0.36 free.
        const double farAbove = 2.0 * pi * 1e6;
        const double slopeFree =
            std::max({free, smoothRamp(zeroQuality, dcFreeFromQ, dcFreeFullQ),
                      smoothRamp(natural / (2.0 * pi * check.fs), dcSlopeHeldBelowShare, dcSlopeFreeAboveShare)});
        if (zeroCount == 2 && fixed.fixedCount == 0 && slopeFree < 1.0 &&
            std::abs(std::log(check.analogAt(farAbove) / check.analogAt(0.0))) < shelfStepBelow)
        {
            const double theta = 2.0 * pi * slopeProbeHz / check.fs;
            const double sine = std::sin(0.5 * theta);
            const double c = std::cos(theta);
            const double ratio = check.analogAt(theta * check.fs) / held.at(c, 1.0 - c * c);
            points.dcSlope = (ratio - points.dcPower) / (-2.0 * sine * sine);
            points.dcSlopeWithin = dcHeldWithin * std::pow(1e6, slopeFree);
        }
    }
    for (int i = 0; i < grid.size; ++i)
    {
        if (i == grid.passband)
            addAt(2.0 * pi * bandTop(check.fs));
        if (i % 4 == 0 || grid.cosine[idx(i)] < sparseBelow)
        {
            const Region region = i < grid.passband ? band : (i < grid.audible ? top : ultrasonic);
            add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.powers[idx(i)], region);
        }
    }
    ordered = points.count;
    for (int i = 0; i < check.extraCount; ++i)
    {
        const int before = points.count;
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)]);
        if (check.extraCosine[idx(i)] == -1.0 && nyquist < 0 && points.count > before)
            nyquist = before;
    }
    collected = points.count;
}

// The levels far below and far above the band where they are 0 dB, the level heard across the whole range, and where
// the band leaves each: the first check point from DC, and the last below the band's top, whose level departs from
// it by flatPastBumpFree. Only at rates whose band reaches 0.45 fs, as flatToDc.
void MinimaxRefit::findFlatRegions() noexcept
{
    if (!bandReachesNearNyquist(check.fs))
        return;
    const CheckGrid& grid = check.grid;
    auto unity = [&](double level)
    {
        return level > check.floor && std::isfinite(level)
                   ? 1.0 - smoothRamp(std::abs(std::log(level)), flatHeldDeparture, flatFreeDeparture)
                   : 0.0;
    };
    // How far the level has departed by point i, and the share of the flat level's hold left from there on: in full
    // within flatHeldDeparture, falling by flatPastBumpDecades decades to flatPastBumpFree and none beyond, so that
    // what the hold allows beyond a bump, which grows as that share falls, grows steadily with the bump.
    auto departure = [&](int i, double level) { return std::abs(std::log(check.powers[idx(i)] / level)); };
    auto past = [&](double departed)
    {
        return departed >= flatPastBumpFree ? 0.0
                                            : std::exp(-flatPastBumpDecades * std::numbers::ln10 *
                                                       smoothRamp(departed, flatHeldDeparture, flatPastBumpFree));
    };
    dcLevel = check.analogAt(0.0);
    farLevel = check.analogAt(2.0 * pi * flatFarAboveRates * check.fs);
    holdBelow = unity(dcLevel);
    holdAbove = unity(farLevel);
    // Near Nyquist by the band's edge on the side held: below, the lower natural frequency; where the level far above
    // is held too, the poles', as for every section.
    const double edge = bandNatural * std::pow(natural / bandNatural, holdAbove);
    flatLetGo = std::max(smoothRamp(edge / (2.0 * pi * check.fs), flatHeldBelowShare, flatFreeAboveShare),
                         smoothRamp(poleQuality, flatHeldBelowQ, flatFreeAboveQ));
    if (flatLetGo >= 1.0)
    {
        holdBelow = holdAbove = 0.0;
        return;
    }
    if (holdBelow > 0.0)
    {
        belowEnds = -1.0;
        double departed = 0.0;
        double shareLeft = 1.0;
        for (int i = 0; i < grid.passband; ++i)
        {
            if (const double d = departure(i, dcLevel); d > departed)
            {
                departed = d;
                shareLeft = past(departed);
            }
            heldUpTo[idx(i)] = shareLeft;
            if (!(departed < flatPastBumpFree))
            {
                belowEnds = grid.cosine[idx(i)];
                break;
            }
        }
    }
    if (holdAbove > 0.0)
    {
        aboveEnds = 1.0;
        double departed = 0.0;
        double shareLeft = 1.0;
        for (int i = grid.passband - 1; i >= 0; --i)
        {
            if (const double d = departure(i, farLevel); d > departed)
            {
                departed = d;
                shareLeft = past(departed);
            }
            heldDownTo[idx(i)] = shareLeft;
            if (!(departed < flatPastBumpFree))
            {
                aboveEnds = grid.cosine[idx(i)];
                break;
            }
        }
    }
}

// How much an error counts beyond flatHeldWithin at a point of cosine c and analog power analogPower: flatHeldWeight
// where it lies in a flat region, within flatHeldDeparture of its level, none from flatFreeDeparture.
double MinimaxRefit::flatWeight(double c, double analogPower) const noexcept
{
    // The check's points in the band lie in order of frequency, their cosines falling: the last at or below c's
    // frequency holds it below at most as far as the level is held up to there, the first at or above it likewise from
    // above; beyond the band's points nothing lies between.
    const CheckGrid& grid = check.grid;
    const auto first = grid.cosine.begin();
    const auto last = first + grid.passband;
    double share = 0.0;
    if (!(c > belowEnds) && !(c < aboveEnds))
        return share;
    const auto above = std::lower_bound(first, last, c, std::greater<double>());
    const bool onPoint = above != last && *above == c;
    if (c > belowEnds)
    {
        const double upTo = onPoint ? heldUpTo[idx(static_cast<int>(above - first))]
                                    : (above == first ? 1.0 : heldUpTo[idx(static_cast<int>(above - first) - 1)]);
        share = holdBelow * std::min(upTo, 1.0 - smoothRamp(std::abs(std::log(analogPower / dcLevel)),
                                                            flatHeldDeparture, flatFreeDeparture));
    }
    if (c < aboveEnds)
    {
        const double downTo = above == last ? 1.0 : heldDownTo[idx(static_cast<int>(above - first))];
        share =
            std::max(share, holdAbove * std::min(downTo, 1.0 - smoothRamp(std::abs(std::log(analogPower / farLevel)),
                                                                          flatHeldDeparture, flatFreeDeparture)));
    }
    return flatHeldWeight * share;
}

// The first fit, from the denominator the section starts with, searched below ceiling.
bool MinimaxRefit::fit(double ceiling) noexcept
{
    powers.numeratorDegree = std::max(0, poles - fixed.fixedCount);
    powers.poles = poles;
    const double dc = startD.at(1.0, 0.0);
    if (!(dc > 0.0))
        return false;
    const std::array<double, 3> d = expanded(startD);
    for (int j = 0; j < 3; ++j)
        powers.denominator[idx(j)] = j <= poles ? d[idx(j)] / dc : 0.0;
    return fitSectionMinimax(points, powers, logScore, steps, &outOfReach, &bounding, ceiling, program);
}

// The error of the fit peaks between its points, most where a resonance is narrow: by up to 0.03 dB at Q 20. An
// exchange adds each peak of the fit's error that stands above half of it, located by a parabola through the points
// around it, with the middles of the steps either side (a peak near Nyquist, where the analog curve bends fast, can be
// sharper than the parabola: a High Cut of Q 0.68 at 7.1 kHz, 44.1 kHz, stood 0.35 dB above at 22 kHz), and fits
// again from there. Every such peak is added, whether it stands above the fit's error or not, so that the points move
// with the settings rather than come and go: a High Shelf of Q 20 at 17.4 kHz, 44.1 kHz, swept in gain, jumped by 0.28
// dB at Nyquist where a peak was added only once it stood above. Fitted so, a section stands above and below its
// analog curve in the ratio the score counts, and meets a target that some biquad meets exactly to within a few
// thousandths of a dB.
void MinimaxRefit::exchangePeaks() noexcept
{
    constexpr int peaksAtMost = 30;
    // The ordered points' errors, and Nyquist's after them.
    std::array<double, SectionMinimaxPoints::capacity + 1> error{};
    std::array<double, SectionMinimaxPoints::capacity + 1> theta{};
    for (int i = 0; i < ordered; ++i)
    {
        error[idx(i)] = sectionPointError(points, i, powers);
        theta[idx(i)] = std::acos(points.cosine[idx(i)]);
    }
    int count = ordered;
    if (nyquist >= 0)
    {
        error[idx(count)] = sectionPointError(points, nyquist, powers);
        theta[idx(count++)] = pi;
    }
    const int unexchanged = points.count;
    for (int i = 1; i + 1 < count && points.count - unexchanged < peaksAtMost; ++i)
    {
        const double e0 = error[idx(i - 1)], e1 = error[idx(i)], e2 = error[idx(i + 1)];
        // Two neighbours at one error count as a peak between them.
        if (!(e1 >= e0 && e1 >= e2) || !(e1 > 0.5 * logScore))
            continue;
        const double x0 = theta[idx(i - 1)], x1 = theta[idx(i)], x2 = theta[idx(i + 1)];
        const double p = (x1 - x0) * (e1 - e2), q = (x1 - x2) * (e1 - e0);
        const double denominator = p - q;
        if (!(std::abs(denominator) > 0.0))
            continue;
        const double x = std::clamp(x1 - 0.5 * ((x1 - x0) * p - (x1 - x2) * q) / denominator, x0, x2);
        if (x != x0 && x != x1 && x != x2)
            addAt(x * check.fs);
        // A peak sharper than a parabola, as near Nyquist where the analog curve bends fast, lies off its vertex:
        // the middles of both steps beside the point bound it too.
        addAt(0.5 * (x0 + x1) * check.fs);
        addAt(0.5 * (x1 + x2) * check.fs);
    }
    if (points.count <= unexchanged)
        return;
    startFromFit();
    double refitted = 0.0;
    for (int i = unexchanged; i < points.count; ++i)
        bounding[idx(i)] = true;
    if (fitSectionMinimax(points, powers, refitted, steps, &outOfReach, &bounding,
                          std::numeric_limits<double>::infinity(), program))
        logScore = refitted;
}

// The section whose powers the fit found; nothing below zero between the points.
bool MinimaxRefit::section(Biquad& result) const noexcept
{
    std::array<double, 3> v = powers.numerator;
    double lowest = std::min(v[0] + v[1] + v[2], v[0] - v[1] + v[2]);
    if (v[2] > 0.0 && std::abs(v[1]) < 2.0 * v[2])
        lowest = std::min(lowest, v[0] - v[1] * v[1] / (4.0 * v[2]));
    if (lowest < 0.0)
        v[0] -= lowest;
    const int m = powers.numeratorDegree;
    const Poly free = numeratorOfPower(v, m);
    Poly denominator = numeratorOfPower(powers.denominator, poles);
    makeMinimumPhase(denominator, poles);
    if (!(std::abs(denominator.c0) > 0.0))
        return false;
    result = withFixed(free, fixed.f, denominator.c1 / denominator.c0, denominator.c2 / denominator.c0);
    result.b0 /= denominator.c0;
    result.b1 /= denominator.c0;
    result.b2 /= denominator.c0;
    return true;
}

// Every point's start from the fit, which points added since bound only a little more.
void MinimaxRefit::startFromFit() noexcept
{
    for (int i = 0; i < points.count; ++i)
    {
        const double c = points.cosine[idx(i)];
        const double power = points.held[idx(i)] *
                             (powers.numerator[0] + c * (powers.numerator[1] + c * powers.numerator[2])) /
                             (powers.denominator[0] + c * (powers.denominator[1] + c * powers.denominator[2]));
        points.start[idx(i)] = std::max(power, check.floor);
    }
}

// The fit's error at omega, as its bounds count it; 0 where the point would not count.
double MinimaxRefit::errorAt(double omega) noexcept
{
    const int before = points.count;
    addAt(omega);
    if (points.count == before)
        return 0.0;
    const double e = sectionPointError(points, before, powers);
    points.count = before;
    return e;
}

// The frequencies (rad/s) across the section's resonance where the fit's error is sampled densely.
std::pair<double, double> MinimaxRefit::resonanceSpan() const noexcept
{
    const double span = std::min(hiddenPeakSpanMost, hiddenPeakSpanQ / std::max(poleQuality, 1.0));
    return {natural * std::exp2(-span), std::min(natural * std::exp2(span), hiddenPeakTop * pi * check.fs)};
}

// The fit's error on hiddenPeakSamples points evenly spread in log frequency across the section's resonance, up to
// just below Nyquist; the largest of them.
double MinimaxRefit::worstNearResonance(std::array<double, hiddenPeakSamples>& errors) noexcept
{
    const auto [from, to] = resonanceSpan();
    errors.fill(0.0);
    if (!(from < to))
        return 0.0;
    const double ratio = std::pow(to / from, 1.0 / (hiddenPeakSamples - 1.0));
    double worst = 0.0;
    double omega = from;
    for (int k = 0; k < hiddenPeakSamples; ++k, omega *= ratio)
    {
        errors[idx(k)] = errorAt(omega);
        worst = std::max(worst, errors[idx(k)]);
    }
    return worst;
}

// Near a resonance close to Nyquist the analog and the digital peak sit a little apart, and their difference swings
// from below to above the target within one step of the check, faster than the exchange's parabolas follow (a Bell
// of +30 dB, Q 10, at 18.26 kHz, 44.1 kHz: -0.34 dB at 18.2 kHz, +0.72 at 18.4, on points 265 Hz apart; the fit saw
// 0.38 above). The error is sampled densely across the resonance; where it stands above the fit's own by more than
// hiddenPeakFrom, its peaks are added and the section fitted again, and that fit is taken where its own worst there is
// lower and within the target, faded in by each of these so that the design moves continuously with the settings. A
// fit that saw its peaks is kept as it is.
void MinimaxRefit::refitHiddenPeaks(Biquad& result) noexcept
{
    if (poles != 2 || !(natural > 0.0) || natural >= pi * check.fs)
        return;
    std::array<double, hiddenPeakSamples> errors{};
    const double worst = worstNearResonance(errors);
    const double share = smoothRamp(worst - logScore, hiddenPeakFrom, hiddenPeakFull);
    if (share <= 0.0)
        return;
    const MinimaxSectionPowers fitted = powers;
    const double fittedScore = logScore;
    const int unexchanged = points.count;
    const auto [from, to] = resonanceSpan();
    const double step = std::log(to / from) / (hiddenPeakSamples - 1.0);
    for (int k = 1; k + 1 < hiddenPeakSamples; ++k)
    {
        const double e0 = errors[idx(k - 1)], e1 = errors[idx(k)], e2 = errors[idx(k + 1)];
        if (!(e1 > fittedScore) || !(e1 >= e0 && e1 >= e2))
            continue;
        // The vertex of the parabola through the three, in log frequency.
        const double curvature = e0 - 2.0 * e1 + e2;
        const double offset = curvature < 0.0 ? std::clamp(0.5 * (e0 - e2) / curvature, -1.0, 1.0) : 0.0;
        addAt(from * std::exp((k + offset) * step));
        addAt(from * std::exp((k - 1) * step));
        addAt(from * std::exp((k + 1) * step));
    }
    if (points.count == unexchanged)
        return;
    startFromFit();
    for (int i = unexchanged; i < points.count; ++i)
        bounding[idx(i)] = true;
    double refitted = 0.0;
    Biquad better;
    if (fitSectionMinimax(points, powers, refitted, steps, &outOfReach, &bounding,
                          std::numeric_limits<double>::infinity(), program))
    {
        const double reached = std::max(refitted, worstNearResonance(errors));
        const double taken = share * smoothRamp(worst - reached, 0.0, hiddenPeakFrom) *
                             (1.0 - smoothRamp(reached, hiddenPeakOnTargetFrom, hiddenPeakOnTarget));
        if (taken > 0.0 && section(better))
        {
            result = taken >= 1.0 ? clampedOrIdentity(better) : interpolated(result, clampedOrIdentity(better), taken);
            logScore = refitted;
            return;
        }
    }
    powers = fitted;
    logScore = fittedScore;
}

// The points as collected, each starting from the section the refit starts from, and nothing fitted yet.
void MinimaxRefit::restart() noexcept
{
    points.count = collected;
    for (int i = 0; i < points.count; ++i)
    {
        const double c = points.cosine[idx(i)];
        const double s2 = (1.0 - c) * (1.0 + c);
        points.start[idx(i)] = std::max(startN.at(c, s2) / startD.at(c, s2), check.floor);
    }
    bounding.fill(false);
    outOfReach = 0.0;
    logScore = 0.0;
}

// One fit, its peaks exchanged and those hidden near the resonance refitted.
bool MinimaxRefit::fitAndRefine(Biquad& result, double ceiling) noexcept
{
    if (!fit(ceiling))
        return false;
    exchangePeaks();
    if (!section(result))
        return false;
    refitHiddenPeaks(result);
    return true;
}

// How far the flat level is held: nowhere without a point of it, and let go near Nyquist or for poles of high Q.
double MinimaxRefit::flatHoldShare() const noexcept
{
    if (flatLetGo >= 1.0)
        return 0.0;
    for (int i = 0; i < collected; ++i)
        if (points.flatWeight[idx(i)] > 0.0)
            return 1.0 - flatLetGo;
    return 0.0;
}

// At least what holding the flat level costs the fitted section's score, and nothing where that is below
// flatHeldCostFrom: the fit without the hold, from the held one, searched only below the held score less
// flatHeldCostFrom, in a few programs. Where no section meets that score the first program says so and the search
// ends; where one meets it only just, its score lies just below it and the cost just above flatHeldCostFrom, where the
// fade it leads is still whole: continuous with the settings.
double MinimaxRefit::costOfHold(double heldScore) noexcept
{
    // Where the fit keeps inside every bound of the flat level, none binds, and the fit is the one without them. The
    // held fit ends with its flat points at their bounds or just inside them, on either side of flatUnboundShare from
    // one setting to the next: the cost is probed once the nearest comes flatBindsFrom of the way, where a fit that
    // truly binds nothing costs nothing, so that the hold does not come and go with it.
    double weight = 0.0;
    double allowed = 1.0;
    double nearest = 0.0;
    for (int i = 0; i < points.count && nearest < 1.0; ++i)
        if (points.flatWeight[idx(i)] > 0.0)
        {
            if (points.flatWeight[idx(i)] != weight)
            {
                weight = points.flatWeight[idx(i)];
                allowed = points.flatWithin + flatUnboundShare * heldScore / weight;
            }
            const double c = points.cosine[idx(i)];
            const double ratio = points.held[idx(i)] *
                                 (powers.numerator[0] + c * (powers.numerator[1] + c * powers.numerator[2])) /
                                 (powers.denominator[0] + c * (powers.denominator[1] + c * powers.denominator[2])) /
                                 points.target[idx(i)];
            nearest =
                ratio > 0.0 && std::isfinite(ratio) ? std::max(nearest, std::abs(std::log(ratio)) / allowed) : 1.0;
        }
    if (nearest < flatBindsFrom)
        return 0.0;
    const bool flat = points.holdFlat;
    points.holdFlat = false;
    startFromFit();
    MinimaxSectionPowers probe = powers;
    double freeScore = heldScore;
    // The points that bound the held fit bound this one from the start: found anew, they took a program each.
    std::array<bool, SectionMinimaxPoints::capacity> bound = bounding;
    const bool found = fitSectionMinimax(points, probe, freeScore, costProbeSteps, nullptr, &bound,
                                         heldScore - flatHeldCostFrom, program);
    points.holdFlat = flat;
    return found ? std::max(0.0, heldScore - freeScore) : 0.0;
}

// The section is fitted with the flat level held (flatWeight) wherever it has one: where a free fit already holds it
// the bounds there never bind and the two are one, and where it strays (a 12 dB/oct High Cut of Q 5 at 2 kHz, 48 kHz,
// free: 0.57 dB off from 20 to 110 Hz) the held one is what is wanted. The free fit is made only where the hold is
// out of reach: where the held program finds no section on the target (its score from flatHeldScoreFrom to
// flatHeldScoreTo fades the held one out), where the hold costs the band more than flatHeldCostFrom (costOfHold), and
// for sections near Nyquist or of high Q (flatLetGo); each a smooth ramp, so that a dragged band moves continuously
// (Thresholds.h says why each lies where it does).
bool MinimaxRefit::fitted(Biquad& result) noexcept
{
    const double hold = flatHoldShare();
    Biquad heldSection;
    double taken = 0.0;
    double heldScore = 0.0;
    if (hold > 0.0)
    {
        points.flatWithin = flatHeldWithin;
        points.holdFlat = true;
        // The level at DC and its slope stay held as tightly as in the free fit: the flat points alone let the level
        // spread by their 0.005 dB, and the lower skirt above them then rose early (a Bell of +6 dB, Q 1, at 14 kHz,
        // 48 kHz: 0.06 dB high an octave below it).
        // Searched only up to the score from which it would not be taken: from far above, the search took twice the
        // steps, and cut short it ended where its path did, which the smallest change of the settings moved.
        if (fitAndRefine(heldSection, flatHeldScoreTo))
            taken = hold * (1.0 - smoothRamp(logScore, flatHeldScoreFrom, flatHeldScoreTo));
        heldScore = logScore;
        if (taken > 0.0)
            taken *= 1.0 - smoothRamp(costOfHold(logScore), flatHeldCostFrom, flatHeldCostTo);
        if (taken >= 1.0)
        {
            result = heldSection;
            return true;
        }
        points.holdFlat = false;
        restart();
    }
    if (!fitAndRefine(result, std::numeric_limits<double>::infinity()))
    {
        if (!(taken > 0.0))
            return false;
        result = heldSection;
        return true;
    }
    // The free fit bounds what the hold costs from below as well: a held search that fell short of the optimum, where
    // the flat level binds nothing, ended far above the free fit (a High Cut of Q 0.0324 at 22,080 Hz, 48 kHz: 0.78 dB
    // of score for 0.08 held or free a Q step on), and was taken by half. Let go beyond the probe's own fade, as the
    // probe already lets go a hold that truly costs that much (heldShortOfFreeFull).
    if (taken > 0.0)
        taken *= 1.0 - smoothRamp(heldScore - logScore, flatHeldCostTo, heldShortOfFreeFull);
    if (taken > 0.0)
        result = interpolated(clampedOrIdentity(result), clampedOrIdentity(heldSection), taken);
    return true;
}

} // namespace

// The design's check, but with a shortfall above the band counted as that refit counts it (minimaxShortfallCount):
// the refit leaves its section free there, and a section that moves smoothly within the band may move fast above
// it, where the check's count, by a twelfth of an octave, weighs it heavily. Choices made by the check's score then
// followed that move (a High Shelf of Q 40 at 15.4 kHz, 44.1 kHz: the refit's score 2.04, 2.44, 2.11 for 0.05 dB
// steps of gain, its share beside the matched form 0.94, 0.34, 0.88, 1.5 dB at 19.7 kHz); counted so, the refit's
// score is its own optimum's, which moves continuously with the setting.
double MinimaxCountedScore::operator()(BiquadCascade& candidate) const noexcept
{
    RatioRange range = check.range(candidate, std::numeric_limits<double>::infinity());
    plain = range.score();
    // Without a shortfall above the band the two counts agree; with one, only the points there are looked at again.
    if (!(range.low[top] < 1.0))
        return plain;
    const auto [checkCount, counted] = shortfallsAbove(candidate);
    range.low[band] = std::min(range.lowInBand, counted);
    return range.score();
}

double MinimaxCountedScore::fromPlain(BiquadCascade& candidate, double plainScore) const noexcept
{
    // Where the check's count of a shortfall above the band does not set its score, the other terms do, and the
    // refit's count of it replaces the check's alone: no point in the band need be looked at again.
    const auto [checkCount, counted] = shortfallsAbove(candidate);
    if (!(1.0 / checkCount < plainScore * (1.0 - 1e-9)))
        return (*this)(candidate);
    plain = plainScore;
    return std::max(plainScore, 1.0 / counted);
}

std::pair<double, double> MinimaxCountedScore::shortfallsAbove(const BiquadCascade& candidate) const noexcept
{
    CascadePowers digital;
    if (!digital.set(candidate))
        return {0.0, 0.0};
    double checkCount = 1.0;
    double counted = 1.0;
    auto add = [&](double c, double s2, double inverse, double omega, double share)
    {
        const double r = std::max(digital.at(c, s2), check.floor) * inverse;
        if (!(r < 1.0))
            return;
        if (share > 0.0)
            checkCount = std::min(checkCount, std::pow(r, share));
        counted = std::min(counted, std::exp(-minimaxShortfallCount(omega, check.fs, std::log(r))));
    };
    for (int i = 0; i < check.extraCount; ++i)
        if (check.extraRegion[idx(i)] == top)
            add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], check.extraInverse[idx(i)],
                check.fs * std::acos(check.extraCosine[idx(i)]), check.extraShare[idx(i)]);
    for (int k = 0; k < digital.count; ++k)
    {
        std::array<double, 2> cosines{};
        const int extremes = digitalExtremes(digital.n[idx(k)], digital.d[idx(k)], cosines);
        for (int i = 0; i < extremes; ++i)
        {
            const double c = cosines[idx(i)];
            const double omega = check.fs * std::acos(c);
            if (regionOf(omega, check.fs) == top)
                add(c, (1.0 - c) * (1.0 + c), 1.0 / std::max(check.analogAt(omega), check.floor), omega,
                    shortfallShare(omega, check.fs));
        }
    }
    const CheckGrid& grid = check.grid;
    for (int i = grid.passband; i < grid.audible; ++i)
    {
        const double omega = std::sqrt(grid.omega2[idx(i)]);
        add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.inverse[idx(i)], omega, shortfallShare(omega, check.fs));
    }
    return {checkCount, counted};
}

// A one-section design refitted in the smallest largest error on its check's points, exactly, as the design's score
// counts it (fitSectionMinimax): its zeros held as the matched form holds them, the rest of its numerator and its
// denominator free. The refit of the coefficients themselves (refineWhole), led from the matched form, ends 0.2-0.5
// dB above the best biquad for high-Q shelves and Low Cuts near Nyquist (High Shelf 17.4 kHz, Q 20, -6 dB at 44.1
// kHz: 0.78 dB above and 1.50 off, the best 0.46 and 0.91); and having one optimum, found the same way for every
// setting, this one moves continuously with them. Every point above fs / 16 and every fourth below, where such a
// section changes the level only slowly. False when there is no better section.
namespace
{

bool minimaxSectionIn(SectionMinimaxPoints& points, SmallLinearProgram* program, const AnalogSection& section,
                      const DesignCheck& check, BiquadCascade& cascade) noexcept
{
    MinimaxRefit refit(check, section, cascade.coefficients[0], points, program);
    refit.collectPoints();
    Biquad result;
    if (!refit.fitted(result))
        return false;
    cascade.coefficients[0] = clampedOrIdentity(result);
    return true;
}

// The points on this frame's own stack, kept out of the caller's frame, where the caller gave no workspace.
ZOLT_NOINLINE bool minimaxSectionOnStack(const AnalogSection& section, const DesignCheck& check,
                                         BiquadCascade& cascade) noexcept
{
    SectionMinimaxPoints points;
    return minimaxSectionIn(points, nullptr, section, check, cascade);
}

} // namespace

bool minimaxSection(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept
{
    if (design.sectionCount != 1 || cascade.sectionCount < 1)
        return false;
    const AnalogSection& section = design.sections[0];
    if (section.poleCount < 1 || section.poleCount > 2)
        return false;
    DesignWorkspace* workspace = check.workspace;
    return workspace != nullptr
               ? minimaxSectionIn(workspace->oneSection.points, &workspace->oneSection.program, section, check, cascade)
               : minimaxSectionOnStack(section, check, cascade);
}

} // namespace zolt::digitising
