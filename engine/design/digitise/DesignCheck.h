// The dense check every candidate is judged on: the analog side computed once per design (or section), and the
// score of a candidate cascade (or section) against it.
#pragma once

#include "engine/design/Digitise.h"
#include "engine/design/digitise/SectionAlgebra.h"

#include <limits>

namespace zolt::digitising
{

// The top of the band a design is held to either way, in Hz: 0.45 fs where that lies below 24 kHz (at 44.1 and
// 48 kHz the strip from there to Nyquist, where every digital curve must level off, is held only to no overshoot),
// else 20 kHz.
// Whether the band a design is held to reaches 0.45 fs: at 44.1 and 48 kHz, not at the high rates.
inline bool bandReachesNearNyquist(double fs) noexcept
{
    return bandTopShare * fs <= audibleTopHz;
}

inline double bandTop(double fs) noexcept
{
    return bandReachesNearNyquist(fs) ? bandTopShare * fs : bandTopAtHighRatesHz;
}

// Where a section is also checked below the grid: at each of its poles and zeros there, and an octave below the
// lowest of them. At most five; returns how many, in omegas.
int belowGrid(const AnalogSection& section, std::array<double, 5>& omegas) noexcept;
void fillCheckGrid(CheckGrid& grid, double fs) noexcept;

// The check's points are summed in blocks of this many, which the compiler keeps in registers.
constexpr int checkBlock = 64;

// Where a check point lies: in the band (bandTop), above it up to 24 kHz (Nyquist at the common rates), or above
// 24 kHz, where nobody hears.
enum Region : unsigned char
{
    band = 0,
    top = 1,
    ultrasonic = 2
};

inline Region regionOf(double omega, double fs) noexcept
{
    if (omega <= 2.0 * pi * bandTop(fs))
        return band;
    return omega <= 2.0 * pi * audibleTopHz ? top : ultrasonic;
}

// How much a shortfall above the band still counts in a whole design's score, as in the band's: all of it at the
// band's top, nothing from a twelfth of an octave above, and a smooth step between, so that a resonance or an
// extreme moving across the band's top changes the score, and the fit, continuously.
inline double shortfallShare(double omega, double fs) noexcept
{
    const double x = std::clamp(1.0 - 12.0 * std::log2(omega / (2.0 * pi * bandTop(fs))), 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// The ratios of digital to analog power seen so far, by region. The score weighs an overshoot beyond 0.05 dB up to
// 24 kHz twice as much as a shortfall of the same size in dB in the band (an overshoot is what a listener hears as
// a whistle), a shortfall above the band half as much in a section's own check and not at all in a whole design's
// (there every digital curve must level off toward Nyquist, and following the analog fall costs the band below;
// the section's choices keep it, as without it they pick forms the whole design cannot make up for), and anything
// above 24 kHz a quarter:
// score = max(r_max, r_max^2 / 10^0.005, 1 / r_min, sqrt or fourth roots above), 1 for a perfect match.
struct RatioRange
{
    bool topShortfall = true; // a shortfall above the band counts as such (else addAbove takes it)
    std::array<double, 3> high{};
    std::array<double, 3> low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::infinity()};
    // The lowest ratio of the band's own points, without the shortfalls above it that addAbove counts there.
    double lowInBand = std::numeric_limits<double>::infinity();
    // The ratios where the analog level is flat far below the band (DesignCheck::heldCount), and how much they count.
    double heldHigh = 0.0;
    double heldLow = std::numeric_limits<double>::infinity();
    double heldShare = 0.0;

    void add(double r, Region region) noexcept
    {
        // A NaN ratio counts as the worst possible match.
        if (!(r == r))
            r = std::numeric_limits<double>::infinity();
        high[region] = std::max(high[region], r);
        if (region == band)
            lowInBand = std::min(lowInBand, r);
        low[region] = std::min(low[region], r);
    }

    // A ratio above the band in a whole design's check: its shortfall counts, by its share, as one in the band.
    void addAbove(double r, double share) noexcept
    {
        add(r, top);
        if (share > 0.0 && r < 1.0)
            low[band] = std::min(low[band], std::pow(r, share));
    }

    void addHeld(double r) noexcept
    {
        heldHigh = std::max(heldHigh, r);
        heldLow = std::min(heldLow, r);
    }

    // Beyond 1 dB either way, the flat level far below the band counts by the sixteenth power of its error, each dB
    // more as much as 8 dB of overshoot, where a check holds it (heldShare, holdLevel): a design that cannot follow
    // its analog curve near Nyquist must not make up for that with the whole band's level (a 96 dB/oct High Shelf of
    // Q 17.7 at 22.6 kHz, 48 kHz, read 10 dB low from DC up, for 6 dB less overshoot next to its resonance).
    double heldScore() const noexcept
    {
        constexpr double free = heldLevelFree;
        constexpr double free7 = 5.011872336272722; // 10^0.7
        const double held = std::max(heldHigh, 1.0 / heldLow);
        if (!(held > free) || !(heldShare > 0.0))
            return 1.0;
        const double held2 = held * held;
        const double held4 = held2 * held2;
        const double full = held4 * held4 * held4 * held4 / (free7 * free7 * free);
        return heldShare >= 1.0 ? full : std::pow(full, heldShare);
    }

    double score() const noexcept
    {
        const double audible = std::max(high[band], high[top]);
        return std::max({1.0, audible, audible * audible * overshootFreeFactor, std::sqrt(std::sqrt(high[ultrasonic])),
                         1.0 / low[band], topShortfall ? 1.0 / std::sqrt(low[top]) : 1.0,
                         1.0 / std::sqrt(std::sqrt(low[ultrasonic])), heldScore()});
    }

    double largestDifferenceDb() const noexcept
    {
        return 10.0 * std::log10(std::max({1.0, high[band], high[top], high[ultrasonic], 1.0 / low[band],
                                           1.0 / low[top], 1.0 / low[ultrasonic]}));
    }
};
// The analog side of a whole design's check, computed once for all its candidate cascades. Levels are floored on
// both sides at -60 dB, as a listener cannot tell them apart below, or 20 dB below the level at the design's centre
// (down to -80 dB) when that is lower: a deep cut must keep its depth.
struct DesignCheck
{
    static constexpr int maxCrossings = 8;
    static constexpr int maxTopPoints = 64;
    static constexpr int maxResonancePoints = 56;
    static constexpr int maxNotchPoints = 48;
    static constexpr int maxExtras =
        8 * AnalogDesign::maxSections + 1 + maxCrossings + maxTopPoints + maxResonancePoints + maxNotchPoints;
    static constexpr double levelFloor = 1e-6;

    DesignCheck(const AnalogDesign& design, double rate, const CheckGrid& checkGrid, bool byCentre = true) noexcept
        : grid(checkGrid), fs(rate), sectionCount(std::clamp(design.sectionCount, 0, AnalogDesign::maxSections)),
          gain2(design.gain * design.gain),
          shelving(sectionCount > 1 && shelvingDesign(design, sectionChoiceShelfStepDb))
    {
        for (int k = 0; k < sectionCount; ++k)
            sections[idx(k)] = sectionPowers(design.sections[idx(k)]);
        if (byCentre && design.centre > 0.0 && design.centre < pi * fs)
        {
            const double centreLevel = analogAt(design.centre);
            if (std::isfinite(centreLevel))
                floor = std::clamp(0.01 * centreLevel, 1e-8, levelFloor);
        }
        fillPowers();
        findHeldLevel(design);
        addNyquist();
        // A one-section design's curve bends too slowly for the points between the grid's and at the crossings, and
        // so does a design whose poles all lie below 0.08 fs, which Nyquist hardly bends.
        double highest = 0.0;
        for (int k = 0; k < sectionCount; ++k)
            for (int p = 0; p < std::clamp(design.sections[idx(k)].poleCount, 0, 2); ++p)
                highest = std::max(highest, std::abs(design.sections[idx(k)].poles[idx(p)]));
        const bool steep = sectionCount > 1 && highest > cascadeFitAbove * 2.0 * pi * fs;
        if (steep)
        {
            addTopPoints();
            addCrossings();
        }
        addSectionPoints(design);
        if (steep)
            addAroundResonances(design);
    }

    // The analog power at every grid point, and its floored inverse.
    void fillPowers() noexcept
    {
        for (int begin = 0; begin < grid.size; begin += checkBlock)
        {
            const int end = std::min(begin + checkBlock, grid.size);
            std::array<double, checkBlock> n;
            std::array<double, checkBlock> d;
            n.fill(gain2);
            d.fill(1.0);
            for (int k = 0; k < sectionCount; ++k)
            {
                const SectionPowers& p = sections[idx(k)];
                for (int i = begin; i < end; ++i)
                {
                    n[idx(i - begin)] *= p.gain2 * p.n.at(grid.omega2[idx(i)]);
                    d[idx(i - begin)] *= p.d.at(grid.omega2[idx(i)]);
                }
            }
            for (int i = begin; i < end; ++i)
            {
                powers[idx(i)] = n[idx(i - begin)] / d[idx(i - begin)];
                inverse[idx(i)] = 1.0 / std::max(powers[idx(i)], floor);
            }
        }
    }

    // The flat level far below the band: the first points, up to 0.3 fs, within 1.5 dB of the level at the first.
    // A design of one section cannot follow its curve near Nyquist and keep that level too; within the band it
    // spreads its error evenly, into that level as well, which keeps the largest error smallest. Only a band that
    // lies in the top strip, whose curve is lost there either way, holds its level: faded in above 0.455 fs.
    void findHeldLevel(const AnalogDesign& design) noexcept
    {
        levelShare = sectionCount > 1
                         ? 1.0
                         : smoothRamp(design.centre / (2.0 * pi * fs), heldLevelFromShare, heldLevelFullShare);
        if (levelShare > 0.0 && grid.size > 0 && powers[0] > floor && std::isfinite(powers[0]))
        {
            const double flatTop = heldLevelTopShare * 2.0 * pi * fs;
            while (heldCount < grid.size && grid.omega2[idx(heldCount)] <= flatTop * flatTop &&
                   std::abs(std::log10(powers[idx(heldCount)] / powers[0])) <= heldLevelFlatWithin)
                ++heldCount;
        }
    }

    // Nyquist itself, where a digital response can peak just past the last grid point.
    void addNyquist() noexcept
    {
        if (grid.size == 0)
            return;
        extraCosine[0] = -1.0;
        extraSine2[0] = 0.0;
        extraInverse[0] = 1.0 / std::max(analogAt(pi * fs), floor);
        extraRegion[0] = regionOf(pi * fs, fs);
        extraShare[0] = shortfallShare(pi * fs, fs);
        extraCount = 1;
    }

    // From 0.42 fs up, three more points between each two of the grid: there the curves of steep bands bend toward
    // Nyquist within a fraction of the grid's step, and their difference peaks between its points. In the last step
    // below Nyquist, where every digital curve levels off and a steep analog one does not, seven: a deep Notch's
    // difference peaked there 0.2 dB above the points at a quarter step.
    void addTopPoints() noexcept
    {
        for (int i = 1, added = 0; i < grid.size; ++i)
        {
            const double lower = std::sqrt(grid.omega2[idx(i - 1)]);
            const double upper = std::sqrt(grid.omega2[idx(i)]);
            const int between = i == grid.size - 1 ? 7 : 3;
            if (upper <= topPointsFromShare * 2.0 * pi * fs || added + between > maxTopPoints)
                continue;
            for (int j = 1; j <= between; ++j, ++added)
                addExtra(lower * std::pow(upper / lower, static_cast<double>(j) / (between + 1)));
        }
    }

    // Where the analog level crosses the floor: a digital skirt a little off the analog one stands above the floor
    // there by the most, and on a steep skirt only just there.
    void addCrossings() noexcept
    {
        for (int i = 1, crossings = 0; i < grid.size && crossings < maxCrossings; ++i)
        {
            if ((powers[idx(i - 1)] > floor) == (powers[idx(i)] > floor))
                continue;
            double below = std::sqrt(grid.omega2[idx(i - 1)]);
            double above = std::sqrt(grid.omega2[idx(i)]);
            const bool rising = powers[idx(i)] > floor;
            for (int step = 0; step < 16; ++step)
            {
                const double mid = std::sqrt(below * above);
                (analogAt(mid) > floor) == rising ? above = mid : below = mid;
            }
            addExtra(rising ? above : below);
            ++crossings;
        }
    }

    // Each section's natural frequency and analog extremes, and its points below the grid.
    void addSectionPoints(const AnalogDesign& design) noexcept
    {
        for (int k = 0; k < sectionCount; ++k)
        {
            std::array<double, 3> omegas{};
            const int found = analogKeyFrequencies(design.sections[idx(k)], sections[idx(k)], fs, omegas);
            for (int i = 0; i < found; ++i)
                addExtra(omegas[idx(i)]);
            std::array<double, 5> low{};
            const int below = belowGrid(design.sections[idx(k)], low);
            for (int i = 0; i < below; ++i)
                addExtra(low[idx(i)]);
        }
    }

    // Around a resonance narrower than two of the grid's steps, points from a quarter of its half-width out to five of
    // them either side: a fitted resonance a little off its analog one differs from it by the most on its flanks, which
    // the grid then steps over. A 96 dB/oct shelf of Q 40 at 16.6 kHz, 48 kHz (its zeros' half-width 40 Hz, the
    // grid's step 240 Hz there), read 0.78 dB above its analog curve and 1.03 dB off, between two points of the grid;
    // seen, the fits bring it within 0.03 and 0.05.
    void addAroundResonances(const AnalogDesign& design) noexcept
    {
        constexpr double narrowerThan = 1.0 / 40.0; // twice the half-width, as a share of the natural frequency
        constexpr std::array<double, 7> offsets{0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0};
        int added = 0;
        for (int k = 0; k < sectionCount; ++k)
        {
            const AnalogSection& s = design.sections[idx(k)];
            for (const bool poles : {true, false})
            {
                const Complex root = poles ? s.poles[0] : s.zeros[0];
                const double halfWidth = -root.real();
                const double natural = std::abs(root);
                if ((poles ? s.poleCount : s.zeroCount) != 2 || !(halfWidth > 0.0) ||
                    2.0 * halfWidth > narrowerThan * natural || natural >= pi * fs)
                    continue;
                for (const double offset : offsets)
                    for (const double side : {-1.0, 1.0})
                    {
                        const double omega = natural + side * offset * halfWidth;
                        if (added < maxResonancePoints && omega > 0.0 && omega < pi * fs)
                        {
                            addExtra(omega);
                            ++added;
                        }
                    }
            }
        }
    }

    // Around the zeros a Notch holds on the unit circle, points from a grid step away inward, a quarter octave of
    // distance apart, until the analog level lies 20 dB below the floor: a digital notch a little wider or off-centre
    // stands above the analog one there by several dB (an 18 dB/oct Notch of Q 20 at its clamp, 5.4 dB 10 Hz beside
    // it), within a fiftieth of the grid's step, where no grid point lies.
    void addNotchNeighbourhood(const AnalogDesign& design) noexcept
    {
        if (grid.size < 2)
            return;
        double notch = 0.0;
        for (int k = 0; k < sectionCount && notch <= 0.0; ++k)
        {
            const FixedNumerator fixed = fixedNumerator(design.sections[idx(k)], fs);
            if (fixed.axisPair && fixed.axisOmega < pi * fs)
                notch = fixed.axisOmega;
        }
        if (notch <= 0.0)
            return;
        const double step = std::sqrt(grid.omega2[1] / grid.omega2[0]) - 1.0;
        constexpr double inward = 0.8408964152537145; // 2^-1/4
        notchBegin = extraCount;
        for (const double side : {-1.0, 1.0})
        {
            double offset = step * notch;
            for (int i = 0; i < maxNotchPoints / 2; ++i, offset *= inward)
            {
                const double omega = notch + side * offset;
                if (omega >= pi * fs)
                    continue;
                if (analogAt(omega) < 0.01 * floor)
                    break;
                addExtra(omega);
            }
        }
        notchEnd = extraCount;
    }

    void addExtra(double omega) noexcept
    {
        const double c = std::cos(omega / fs);
        extraCosine[idx(extraCount)] = c;
        extraSine2[idx(extraCount)] = (1.0 - c) * (1.0 + c);
        extraInverse[idx(extraCount)] = 1.0 / std::max(analogAt(omega), floor);
        extraRegion[idx(extraCount)] = regionOf(omega, fs);
        extraShare[idx(extraCount)] = shortfallShare(omega, fs);
        ++extraCount;
    }

    double analogAt(double omega) const noexcept
    {
        double p = gain2;
        for (int k = 0; k < sectionCount; ++k)
            p *= sections[idx(k)].at(omega * omega);
        return p;
    }

    RatioRange emptyRange() const noexcept
    {
        RatioRange range;
        range.topShortfall = false;
        range.heldShare = heldShare;
        return range;
    }

    // A cascade whose power cannot be taken scores as infinitely far off.
    static RatioRange unusable(RatioRange range) noexcept
    {
        range.add(std::numeric_limits<double>::infinity(), band);
        return range;
    }

    // The ratios of a cascade's power to the design's; once the score exceeds limit, the rest is not looked at.
    RatioRange range(const BiquadCascade& cascade, double limit) const noexcept
    {
        RatioRange range = emptyRange();
        CascadePowers digital;
        if (!digital.set(cascade))
            return unusable(range);
        const int count = digital.count;
        const auto& n = digital.n;
        const auto& d = digital.d;
        auto digitalAt = [&](double c, double s2) { return std::max(digital.at(c, s2), floor); };
        for (int i = 0; i < extraCount; ++i)
            addTo(range, digitalAt(extraCosine[idx(i)], extraSine2[idx(i)]) * extraInverse[idx(i)], extraRegion[idx(i)],
                  extraShare[idx(i)]);
        for (int k = 0; k < count; ++k)
        {
            std::array<double, 2> cosines{};
            const int extremes = digitalExtremes(n[idx(k)], d[idx(k)], cosines);
            for (int i = 0; i < extremes; ++i)
            {
                const double c = cosines[idx(i)];
                const double omega = fs * std::acos(c);
                addTo(range, digitalAt(c, (1.0 - c) * (1.0 + c)) / std::max(analogAt(omega), floor),
                      regionOf(omega, fs), shortfallShare(omega, fs));
            }
        }
        if (range.score() > limit)
            return range;
        for (int begin = 0; begin < grid.size; begin += checkBlock)
        {
            const int end = std::min(begin + checkBlock, grid.size);
            std::array<double, checkBlock> pn;
            std::array<double, checkBlock> pd;
            pn.fill(1.0);
            pd.fill(1.0);
            for (int k = 0; k < count; ++k)
            {
                const CirclePower& a = n[idx(k)];
                const CirclePower& b = d[idx(k)];
                for (int i = begin; i < end; ++i)
                {
                    pn[idx(i - begin)] *= a.at(grid.cosine[idx(i)], grid.sine2[idx(i)]);
                    pd[idx(i - begin)] *= b.at(grid.cosine[idx(i)], grid.sine2[idx(i)]);
                }
            }
            // The ratios first, apart from their extremes, so that the divisions run two at a time.
            for (int i = begin; i < end; ++i)
                pn[idx(i - begin)] = std::max(pn[idx(i - begin)] / pd[idx(i - begin)], floor) * inverse[idx(i)];
            for (int i = begin; i < end; ++i)
            {
                const double r = pn[idx(i - begin)];
                if (i < heldCount)
                    range.addHeld(r);
                if (i < grid.passband)
                    range.add(r, band);
                else if (i < grid.audible)
                    range.addAbove(r, shortfallShare(std::sqrt(grid.omega2[idx(i)]), fs));
                else
                    range.add(r, ultrasonic);
            }
            if (range.score() > limit)
                break;
        }
        return range;
    }

    // The ratios at the extra points from begin to end alone.
    RatioRange extrasRange(const BiquadCascade& cascade, int begin, int end) const noexcept
    {
        RatioRange range = emptyRange();
        CascadePowers digital;
        if (!digital.set(cascade))
            return unusable(range);
        for (int i = std::max(begin, 0); i < std::min(end, extraCount); ++i)
            addTo(range, std::max(digital.at(extraCosine[idx(i)], extraSine2[idx(i)]), floor) * extraInverse[idx(i)],
                  extraRegion[idx(i)], extraShare[idx(i)]);
        return range;
    }

    static void addTo(RatioRange& range, double r, Region region, double share) noexcept
    {
        if (region == top)
            range.addAbove(r, share);
        else
            range.add(r, region);
    }

    double score(const BiquadCascade& cascade, double limit) const noexcept { return range(cascade, limit).score(); }

    const CheckGrid& grid;
    double fs;
    int sectionCount;
    double gain2;
    bool shelving; // the sections of a design of several choose softly only where it shelves (SectionMatch)
    double floor = levelFloor;
    // The caller's scratch for the largest stages (DesignWorkspace.h); null: they keep it on the stack.
    DesignWorkspace* workspace = nullptr;
    int heldCount = 0;       // the first grid points, where the analog level is flat far below the band
    double levelShare = 0.0; // how much that level counts where it is held (holdLevel)
    double heldShare = 0.0;  // how much it counts in this check's scores (RatioRange::heldShare)
    std::array<SectionPowers, AnalogDesign::maxSections> sections{};
    std::array<double, CheckGrid::capacity> powers;  // analog power, per grid point
    std::array<double, CheckGrid::capacity> inverse; // 1 / floored analog power
    int extraCount = 0;
    int notchBegin = 0; // the extras around a Notch's zeros: [notchBegin, notchEnd)
    int notchEnd = 0;
    std::array<double, maxExtras> extraCosine{};
    std::array<double, maxExtras> extraSine2{};
    std::array<double, maxExtras> extraInverse{};
    std::array<Region, maxExtras> extraRegion{};
    std::array<double, maxExtras> extraShare{}; // shortfallShare
};

// How far the analog level of a design is flat from DC up to the check grid's lowest point, where the fits hold the
// level at DC: 1 within dcFlatWithin, nothing from dcFlatBeyond (a Bell of Q 0.025 centred at 1 kHz is still falling
// there, and DC is no level anyone hears). Nothing at rates whose check stops below 0.45 fs: held there, the fits
// push their error above the check, into the ultrasonic band up to Nyquist.
inline double flatToDc(const DesignCheck& check) noexcept
{
    if (!bandReachesNearNyquist(check.fs))
        return 0.0;
    const double dc = check.analogAt(0.0);
    const double lowest = check.analogAt(2.0 * pi * checkGridLowest);
    if (!(dc > check.floor) || !(lowest > 0.0) || !std::isfinite(dc) || !std::isfinite(lowest))
        return 0.0;
    return 1.0 - smoothRamp(std::abs(std::log(lowest / dc)), dcFlatWithin, dcFlatBeyond);
}

// How much a design's level far below its band is a flat level at 0 dB that reaches up from 20 Hz: 1 where the analog
// level at DC is within flatBelowWithin of 0 dB and stays within it of that up to flatBelowProbeHz, nothing from
// flatBelowBeyond, so that a dragged band moves continuously. A Low Shelf's plateau, at its gain, is not such a level,
// and neither is the skirt of a band so wide that it reaches below 20 Hz (a Notch of Q 0.025).
inline double flatAtUnityBelow(const DesignCheck& design) noexcept
{
    const double dc = design.analogAt(0.0);
    const double probe = design.analogAt(2.0 * pi * flatBelowProbeHz);
    if (!(dc > 0.0) || !(probe > 0.0) || !std::isfinite(dc) || !std::isfinite(probe))
        return 0.0;
    const double off = std::max(std::abs(std::log(dc)), std::abs(std::log(probe / dc)));
    return 1.0 - smoothRamp(off, flatBelowWithin, flatBelowBeyond);
}

// The same far above the band: 1 where the analog level at Nyquist is within flatBelowWithin of 0 dB and stays within
// it of that from flatAboveProbeShare of fs up to ten times Nyquist, nothing from flatBelowBeyond. Only there does a
// flat level reach down from 0.45 fs by an octave beyond the band's upper skirt; a band with sections beyond Nyquist
// (a Band Pass of Q 0.025), which its digital sections cannot follow there, is not held (held, 2.1 dB off at 66 Hz).
inline double flatAtUnityAbove(const DesignCheck& design) noexcept
{
    const double top = design.analogAt(pi * design.fs);
    const double probe = design.analogAt(2.0 * pi * flatAboveProbeShare * design.fs);
    const double beyond = design.analogAt(10.0 * pi * design.fs);
    if (!(top > 0.0) || !(probe > 0.0) || !(beyond > 0.0) || !std::isfinite(top) || !std::isfinite(probe) ||
        !std::isfinite(beyond))
        return 0.0;
    const double off =
        std::max({std::abs(std::log(top)), std::abs(std::log(probe / top)), std::abs(std::log(beyond / top))});
    return 1.0 - smoothRamp(off, flatBelowWithin, flatBelowBeyond);
}

// One section's check, computed once for all its candidates: the design's check with the other sections taken as
// exact, so that a section is judged where it is heard, down to the design's floor.
struct SectionCheck
{
    SectionCheck(const AnalogSection& section, const DesignCheck& designCheck) noexcept
        : design(designCheck), grid(designCheck.grid), fs(designCheck.fs), analog(sectionPowers(section)),
          q(poleQ(section)), natural(naturalFrequency(section)), zeroCount(section.zeroCount)
    {
        for (int i = 0; i < grid.size; ++i)
            rest[idx(i)] = others(design.powers[idx(i)], grid.omega2[idx(i)]);
        std::array<double, maxExtras> omegas{};
        std::array<double, 3> key{};
        extraCount = analogKeyFrequencies(section, analog, fs, key);
        std::copy(key.begin(), key.end(), omegas.begin());
        std::array<double, 5> low{};
        const int below = belowGrid(section, low);
        std::copy(low.begin(), low.begin() + below, omegas.begin() + extraCount);
        extraCount += below;
        for (int i = 0; i < extraCount; ++i)
        {
            const double omega = omegas[idx(i)];
            const double c = std::cos(omega / fs);
            const double p = design.analogAt(omega);
            extraCosine[idx(i)] = c;
            extraSine2[idx(i)] = (1.0 - c) * (1.0 + c);
            extraRest[idx(i)] = others(p, omega * omega);
            extraInverse[idx(i)] = 1.0 / std::max(p, design.floor);
            extraRegion[idx(i)] = regionOf(omega, fs);
        }
    }

    // The power of the other sections, from the design's; 0 at a zero of this section, where the comparison is
    // left to the floors.
    double others(double designPower, double omega2) const noexcept
    {
        const double own = analog.gain2 * analog.n.at(omega2);
        const double r = designPower * analog.d.at(omega2) / own;
        // Finite, as a comparison that the compiler runs two at a time (std::isfinite it did not).
        return own > 0.0 && std::abs(r) <= std::numeric_limits<double>::max() ? r : 0.0;
    }

    // The section's score, or any score above limit once it is certain to exceed it.
    double score(const Biquad& b, double limit) const noexcept
    {
        if (!usable(b))
            return std::numeric_limits<double>::infinity();
        const double floor = design.floor;
        const CirclePower n = circlePower(b.b0, b.b1, b.b2);
        const CirclePower d = circlePower(1.0, b.a1, b.a2);
        RatioRange range;
        for (int i = 0; i < extraCount; ++i)
        {
            const double c = extraCosine[idx(i)];
            const double s2 = extraSine2[idx(i)];
            range.add(std::max(n.at(c, s2) / d.at(c, s2) * extraRest[idx(i)], floor) * extraInverse[idx(i)],
                      extraRegion[idx(i)]);
        }
        std::array<double, 2> cosines{};
        const int extremes = digitalExtremes(n, d, cosines);
        for (int i = 0; i < extremes; ++i)
        {
            const double c = cosines[idx(i)];
            const double s2 = (1.0 - c) * (1.0 + c);
            const double omega = fs * std::acos(c);
            const double p = design.analogAt(omega);
            range.add(std::max(n.at(c, s2) / d.at(c, s2) * others(p, omega * omega), floor) / std::max(p, floor),
                      regionOf(omega, fs));
        }
        if (range.score() > limit)
            return range.score();
        for (int begin = 0; begin < grid.size; begin += checkBlock)
        {
            const int end = std::min(begin + checkBlock, grid.size);
            const int bounds[4] = {begin, std::clamp(grid.passband, begin, end), std::clamp(grid.audible, begin, end),
                                   end};
            // The ratios first, apart from their extremes, so that the divisions run two at a time.
            std::array<double, checkBlock> ratios;
            for (int i = begin; i < end; ++i)
            {
                const double c = grid.cosine[idx(i)];
                const double s2 = grid.sine2[idx(i)];
                ratios[idx(i - begin)] =
                    std::max(n.at(c, s2) / d.at(c, s2) * rest[idx(i)], floor) * design.inverse[idx(i)];
            }
            for (int region = 0; region < 3; ++region)
            {
                // Four extremes at a time, each waiting on its own: one waited on the one before. The extremes of
                // ratios that are never NaN (a NaN never raises high or lowers low) are the same in any order.
                std::array<double, 4> high;
                std::array<double, 4> low;
                high.fill(range.high[idx(region)]);
                low.fill(range.low[idx(region)]);
                int i = bounds[region];
                for (; i + 4 <= bounds[region + 1]; i += 4)
                    for (int j = 0; j < 4; ++j)
                    {
                        const double r = ratios[idx(i + j - begin)];
                        high[idx(j)] = std::max(high[idx(j)], r);
                        low[idx(j)] = std::min(low[idx(j)], r);
                    }
                for (; i < bounds[region + 1]; ++i)
                {
                    const double r = ratios[idx(i - begin)];
                    high[0] = std::max(high[0], r);
                    low[0] = std::min(low[0], r);
                }
                range.high[idx(region)] = std::max({high[0], high[1], high[2], high[3]});
                range.low[idx(region)] = std::min({low[0], low[1], low[2], low[3]});
            }
            // A NaN never raises high or lowers low above; it can only come from a usable section's overflow.
            if (range.score() > limit)
                break;
        }
        return range.score();
    }

    const DesignCheck& design;
    const CheckGrid& grid;
    double fs;
    SectionPowers analog;
    double q;       // of the poles
    double natural; // rad/s
    int zeroCount;
    std::array<double, CheckGrid::capacity> rest; // the other sections' analog power, per grid point
    int extraCount = 0;
    static constexpr int maxExtras = 8;
    std::array<double, maxExtras> extraCosine{};
    std::array<double, maxExtras> extraSine2{};
    std::array<double, maxExtras> extraRest{};
    std::array<double, maxExtras> extraInverse{};
    std::array<Region, maxExtras> extraRegion{};
};

} // namespace zolt::digitising
