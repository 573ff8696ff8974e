// The level of a digital design where its analog curve is flat: below the band for Bells, Notches, High Shelves and
// High Cuts, above it for Bells, Notches, Low Shelves and Low Cuts (support/FlatLevel.h defines the regions).
#include "support/FlatLevel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace zolt;
using namespace zolt::test;

namespace
{

struct SurveyGroup
{
    int shape;
    double slope;
    double fs;
};

struct SurveyTally
{
    int settings = 0;
    int beyond = 0;
    double worst = 0.0;
    FilterSpec worstAt{};
};

std::vector<double> gainsOf(int shape)
{
    if (shapeHasGain(shape))
        return {-15.0, -6.0, 6.0, 15.0};
    return {0.0};
}

const double surveyQs[] = {0.5, 0.71, 1.0, 2.0, 5.0, 10.0};

// Every setting of one group, on both sides the shape holds flat.
std::array<SurveyTally, 2> surveyGroup(const SurveyGroup& g)
{
    std::array<SurveyTally, 2> tally{};
    for (double q : surveyQs)
        for (double gain : gainsOf(g.shape))
            for (double hz : flatSurveyFrequencies(g.fs))
            {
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

} // namespace

// The survey behind the figures of the flat level, per shape, slope, rate and side: the share of settings beyond
// 0.01 dB and the worst. Slow; run by hand with --gtest_also_run_disabled_tests.
TEST(DigitiseFlatLevel, DISABLED_Survey)
{
    std::vector<SurveyGroup> groups;
    for (double fs : {44100.0, 48000.0})
    {
        for (double slope : {12.0, 24.0, 48.0, 96.0})
            groups.push_back({shapeBell, slope, fs});
        for (double slope : {12.0, 24.0, 48.0, 96.0})
            groups.push_back({shapeNotch, slope, fs});
        for (int shape : {shapeLowShelf, shapeHighShelf, shapeLowCut, shapeHighCut})
            for (double slope : {6.0, 12.0, 24.0, 48.0, 96.0})
                groups.push_back({shape, slope, fs});
    }
    std::vector<std::array<SurveyTally, 2>> results(groups.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back(
            [&]
            {
                for (std::size_t i = next++; i < groups.size(); i = next++)
                    results[i] = surveyGroup(groups[i]);
            });
    for (std::thread& t : workers)
        t.join();
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (int side = 0; side < 2; ++side)
        {
            const SurveyTally& t = results[i][static_cast<std::size_t>(side)];
            if (t.settings == 0)
                continue;
            std::printf(
                "shape %d slope %4.0f fs %6.0f %s: %5.1f %% of %4d beyond, worst %.3f dB (%.1f Hz %+.0f dB Q %.2f)\n",
                groups[i].shape, groups[i].slope, groups[i].fs, side == 0 ? "below" : "above",
                100.0 * t.beyond / t.settings, t.settings, t.worst, t.worstAt.frequency, t.worstAt.gain, t.worstAt.q);
        }
}
