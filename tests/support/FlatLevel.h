// How well a digital design holds the level where its analog curve is flat, far below and far above the band.
//
// The skirts are read off the analog curve itself: the lower skirt is the lowest frequency at which the analog level
// departs from its level at DC by more than skirtDepartureDb, the upper skirt the highest at which it departs from its
// level far above the band (100 fs) by as much. The flat region below a band runs from 20 Hz up to an octave below
// its lower skirt, the one above from an octave above its upper skirt up to 0.45 fs; either may be empty.
#pragma once

#include "support/AnalogDeviation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace zolt::test
{

constexpr double skirtDepartureDb = 0.1;
constexpr double flatLevelToleranceDb = 0.01;

enum class FlatSide
{
    below,
    above
};

struct FlatRegion
{
    double fromHz = 0.0;
    double toHz = 0.0;

    bool empty() const { return toHz <= fromHz; }
};

inline double analogLevelDb(const AnalogDesign& analog, double hz)
{
    return 10.0 * std::log10(std::max(analogPower(analog, 2.0 * std::numbers::pi * hz), 1e-300));
}

inline FlatRegion flatRegion(const AnalogDesign& analog, double fs, FlatSide side)
{
    constexpr double step = 1.0 / 96.0;
    if (side == FlatSide::below)
    {
        const double level = analogLevelDb(analog, 1e-3);
        double skirt = 1.0;
        while (skirt < 100.0 * fs && std::abs(analogLevelDb(analog, skirt) - level) <= skirtDepartureDb)
            skirt *= std::exp2(step);
        return {20.0, 0.5 * skirt};
    }
    const double level = analogLevelDb(analog, 100.0 * fs);
    double skirt = 100.0 * fs;
    while (skirt > 1.0 && std::abs(analogLevelDb(analog, skirt) - level) <= skirtDepartureDb)
        skirt *= std::exp2(-step);
    return {2.0 * skirt, 0.45 * fs};
}

// The largest level difference in dB between design and analog curve over the region, every 1/96 octave and at its
// ends; 0 for an empty region.
inline double flatLevelDeviation(const AnalogDesign& analog, const BiquadCascade& digital, double fs, FlatRegion region)
{
    double worst = 0.0;
    auto at = [&](double hz)
    {
        const MeasurementPoint p = measurementPoint(hz, fs);
        const double ratio = cascadePower(digital, p) / analogPower(analog, 2.0 * std::numbers::pi * hz);
        worst = std::max(worst, std::abs(10.0 * std::log10(ratio)));
    };
    if (region.empty())
        return 0.0;
    for (double hz = region.fromHz; hz < region.toHz; hz *= std::exp2(1.0 / 96.0))
        at(hz);
    at(region.toHz);
    return worst;
}

// Both flat regions of one setting: the deviation in dB, and whether the region exists at all.
struct FlatLevelResult
{
    double below = 0.0;
    double above = 0.0;
    bool hasBelow = false;
    bool hasAbove = false;
};

inline FlatLevelResult flatLevelOf(const FilterSpec& spec, double fs)
{
    const AnalogDesign analog = designAnalog(spec, fs);
    const BiquadCascade digital = designDigital(spec, fs);
    const FlatRegion below = flatRegion(analog, fs, FlatSide::below);
    const FlatRegion above = flatRegion(analog, fs, FlatSide::above);
    FlatLevelResult r;
    r.hasBelow = !below.empty();
    r.hasAbove = !above.empty();
    r.below = flatLevelDeviation(analog, digital, fs, below);
    r.above = flatLevelDeviation(analog, digital, fs, above);
    return r;
}

// Which sides a shape holds flat: the side away from its gain or cut.
inline bool holdsBelow(int shape)
{
    return shape == shapeBell || shape == shapeNotch || shape == shapeHighShelf || shape == shapeHighCut;
}

inline bool holdsAbove(int shape)
{
    return shape == shapeBell || shape == shapeNotch || shape == shapeLowShelf || shape == shapeLowCut;
}

// The survey grid: every 1/12 octave from 20 Hz to just below Nyquist.
inline std::vector<double> flatSurveyFrequencies(double fs)
{
    std::vector<double> hz;
    for (double f = 20.0; f < 0.5 * fs; f *= std::exp2(1.0 / 12.0))
        hz.push_back(f);
    return hz;
}

struct SurveyGroup
{
    int shape;
    double slope;
    double fs;
    double topShare = 0.5;  // bands up to this share of fs
    double fromShare = 0.0; // and from this one
};

struct SurveyTally
{
    int settings = 0;
    int beyond = 0;
    double worst = 0.0;
    FilterSpec worstAt{};
};

inline std::vector<double> flatSurveyGains(int shape)
{
    if (shapeHasGain(shape))
        return {-15.0, -6.0, 6.0, 15.0};
    return {0.0};
}

inline constexpr double flatSurveyQs[] = {0.5, 0.71, 1.0, 2.0, 5.0, 10.0};

// Every setting of one group, on both sides the shape holds flat.
inline std::array<SurveyTally, 2> surveyGroup(const SurveyGroup& g)
{
    std::array<SurveyTally, 2> tally{};
    for (double q : flatSurveyQs)
        for (double gain : flatSurveyGains(g.shape))
            for (double hz : flatSurveyFrequencies(g.fs))
            {
                if (hz > g.topShare * g.fs)
                    break;
                if (hz < g.fromShare * g.fs)
                    continue;
                const FilterSpec spec{g.shape, hz, gain, q, g.slope, false};
                const FlatLevelResult r = flatLevelOf(spec, g.fs);
                auto count = [&](SurveyTally& t, bool holds, bool has, double d)
                {
                    if (!holds || !has)
                        return;
                    ++t.settings;
                    t.beyond += d > flatLevelToleranceDb ? 1 : 0;
                    if (d > t.worst)
                    {
                        t.worst = d;
                        t.worstAt = spec;
                    }
                };
                count(tally[0], holdsBelow(g.shape), r.hasBelow, r.below);
                count(tally[1], holdsAbove(g.shape), r.hasAbove, r.above);
            }
    return tally;
}

} // namespace zolt::test
