// The level of a digital design where its analog curve is flat: below the band for Bells, Notches, High Shelves and
// High Cuts, above it for Bells, Notches, Low Shelves and Low Cuts (support/FlatLevel.h defines the regions).
#include "support/FlatLevel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
    double topShare = 0.5; // bands up to this share of fs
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
                if (hz > g.topShare * g.fs)
                    break;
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
    const double topShare = std::getenv("ZOLT_SURVEY_TOP") != nullptr ? std::atof(std::getenv("ZOLT_SURVEY_TOP")) : 0.5;
    std::vector<SurveyGroup> groups;
    for (double fs : {44100.0, 48000.0})
    {
        for (double slope : {12.0, 24.0, 48.0, 96.0})
            groups.push_back({shapeBell, slope, fs, topShare});
        for (double slope : {12.0, 24.0, 48.0, 96.0})
            groups.push_back({shapeNotch, slope, fs, topShare});
        for (int shape : {shapeLowShelf, shapeHighShelf, shapeLowCut, shapeHighCut})
            for (double slope : {6.0, 12.0, 24.0, 48.0, 96.0})
                groups.push_back({shape, slope, fs, topShare});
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
                "shape %d slope %4.0f fs %6.0f %s: %5.1f %% of %4d beyond, worst %.4f dB (%.1f Hz %+.0f dB Q %.2f)\n",
                groups[i].shape, groups[i].slope, groups[i].fs, side == 0 ? "below" : "above",
                100.0 * t.beyond / t.settings, t.settings, t.worst, t.worstAt.frequency, t.worstAt.gain, t.worstAt.q);
        }
}

// Where the fits hold the flat level within 0.01 dB: every setting of the survey's grid (Q 0.5-10, +-6 and +-15 dB,
// 44.1 and 48 kHz, every 1/12 octave) with its band up to the given share of fs. Below the band, bands whose sections
// lie below a tenth of fs hold the level at DC in each section's fit; one-section High Shelves and High Cuts too. Held
// nowhere else yet: bands nearer Nyquist, and the other slopes, read up to tenths of a dB off (see the survey).
TEST(DigitiseFlatLevel, HeldWithinAHundredthOfADecibel)
{
    struct Case
    {
        int shape;
        double slope;
        bool below;
        double topShare;
    };
    const Case cases[] = {
        {shapeHighShelf, 6.0, true, 0.5},   {shapeHighShelf, 24.0, true, 0.08}, {shapeHighShelf, 48.0, true, 0.08},
        {shapeHighShelf, 96.0, true, 0.08}, {shapeHighCut, 6.0, true, 0.1},     {shapeHighCut, 24.0, true, 0.05},
        {shapeHighCut, 48.0, true, 0.1},    {shapeHighCut, 96.0, true, 0.1},    {shapeNotch, 12.0, true, 0.1},
        {shapeNotch, 24.0, true, 0.05},     {shapeNotch, 24.0, false, 0.05},    {shapeBell, 12.0, true, 0.05},
        {shapeBell, 24.0, true, 0.05},      {shapeBell, 12.0, false, 0.5},      {shapeNotch, 12.0, false, 0.5},
        {shapeLowShelf, 6.0, false, 0.5},   {shapeLowShelf, 12.0, false, 0.5},  {shapeLowCut, 6.0, false, 0.5},
        {shapeLowCut, 12.0, false, 0.5},
    };
    for (const Case& c : cases)
        for (double fs : {44100.0, 48000.0})
        {
            const SurveyTally t = surveyGroup({c.shape, c.slope, fs, c.topShare})[c.below ? 0 : 1];
            EXPECT_GT(t.settings, 0);
            EXPECT_LE(t.worst, flatLevelToleranceDb)
                << "shape " << c.shape << ", " << c.slope << " dB/oct, " << (c.below ? "below" : "above") << " at "
                << fs << ": " << t.beyond << " of " << t.settings << " settings beyond, worst " << t.worst << " dB at "
                << t.worstAt.frequency << " Hz, " << t.worstAt.gain << " dB, Q " << t.worstAt.q;
        }
}
