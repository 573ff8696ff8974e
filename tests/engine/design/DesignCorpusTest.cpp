// Every setting of the stored design corpus (data/design_corpus.txt, written by tools/zolt_design_corpus) designed
// again and measured: none may stray further from its analog curve than the target or, where it already missed the
// target, than its stored figure. A change to the design stage that makes any band worse anywhere fails here, with
// the settings named.
#include "support/DesignCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

using namespace zolt;
using namespace zolt::test;

namespace
{

// Above the stored figure, which is rounded up to 0.001 dB: room for the last bits of a build with other flags, far
// below any change a design could make.
constexpr double numericalSlackDb = 0.002;

const DesignCorpus& storedCorpus()
{
    static const DesignCorpus corpus = []
    {
        std::ifstream in(ZOLT_DESIGN_CORPUS);
        return readDesignCorpus(in).value_or(DesignCorpus{});
    }();
    return corpus;
}

std::string settingText(const CorpusSweep& s, double hz)
{
    std::ostringstream text;
    text << "shape " << s.shape << ", " << hz << " Hz, " << s.gain << " dB, Q " << s.q << ", " << s.slope
         << " dB/oct at " << s.rate;
    return text.str();
}

const int corpusShapes[] = {shapeBell,  shapeLowShelf, shapeLowCut,    shapeHighShelf, shapeHighCut,
                            shapeNotch, shapeBandPass, shapeTiltShelf, shapeTilt,      shapeAllPass};
const double corpusRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

class DesignCorpusTest : public ::testing::TestWithParam<std::tuple<int, double>>
{
};

} // namespace

TEST(DesignCorpus, CoversEveryShapeAndRate)
{
    const DesignCorpus& corpus = storedCorpus();
    ASSERT_FALSE(corpus.sweeps.empty()) << ZOLT_DESIGN_CORPUS << " is missing or does not parse";
    for (double fs : corpusRates)
        for (int shape : corpusShapes)
            EXPECT_TRUE(std::any_of(corpus.sweeps.begin(), corpus.sweeps.end(),
                                    [&](const CorpusSweep& s) { return s.shape == shape && s.rate == fs; }))
                << "shape " << shape << " at " << fs;
}

// Under the sanitizers every ZOLT_DESIGN_CORPUS_STRIDE-th sweep, so that the suite keeps to its time there.
TEST_P(DesignCorpusTest, NoSettingStraysFurtherThanTheTargetOrItsStoredFigure)
{
    const auto [shape, fs] = GetParam();
    const DesignCorpus& corpus = storedCorpus();
    const CorpusRate* rate = corpus.rateOf(fs);
    ASSERT_NE(rate, nullptr) << ZOLT_DESIGN_CORPUS << " has no rate " << fs;
    auto grids = std::make_unique<DigitiseGrids>();
    grids->prepare(fs);
    const std::vector<MeasurementPoint> grid = corpusGrid(fs);
    int failures = 0;
    int index = 0;
    for (const CorpusSweep& sweep : corpus.sweeps)
    {
        if (sweep.shape != shape || sweep.rate != fs || index++ % ZOLT_DESIGN_CORPUS_STRIDE != 0)
            continue;
        for (std::size_t i = 0; i < rate->frequencies.size(); ++i)
        {
            const double hz = rate->frequencies[i];
            const AnalogDeviation d = measureCorpusSetting(sweep.specAt(hz), fs, *grids, grid);
            const DeviationBound bound{std::max(nearNyquistTarget.overshoot, sweep.overshoot[i]) + numericalSlackDb,
                                       std::max(nearNyquistTarget.deviation, sweep.deviation[i]) + numericalSlackDb};
            if (withinBound(d, bound))
                continue;
            // The first few name themselves; a change that breaks thousands shows its count.
            if (++failures <= 20)
                ADD_FAILURE() << settingText(sweep, hz) << ": over " << d.overshoot << " dB at " << d.overshootAt
                              << " Hz (stored " << sweep.overshoot[i] << "), off " << d.deviation << " dB at "
                              << d.deviationAt << " Hz (stored " << sweep.deviation[i] << ")";
        }
    }
    EXPECT_EQ(failures, 0) << "settings worse than the target and their stored figures";
}

INSTANTIATE_TEST_SUITE_P(EveryShapeAndRate, DesignCorpusTest,
                         ::testing::Combine(::testing::ValuesIn(corpusShapes), ::testing::ValuesIn(corpusRates)),
                         [](const ::testing::TestParamInfo<std::tuple<int, double>>& info)
                         {
                             return "shape" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

// The file keeps every setting and figure the tool measured: numbers read back as the same doubles, figures rounded
// up to the next 0.001 dB, never down; a sweep that does not cover its rate's frequencies does not parse.
TEST(DesignCorpus, ReadsBackWhatTheToolWrites)
{
    DesignCorpus written;
    written.comments = {"a corpus"};
    written.rates = {{44100.0, {20.0, 1234.5678901234567, 22050.0}}};
    written.sweeps = {{44100.0, shapeBell, 12.0, 0.025, -30.0, {0.0, 0.0004, 2.5}, {1e-9, 1.0, 3.0001}}};
    std::stringstream file;
    writeDesignCorpus(file, written);
    const auto read = readDesignCorpus(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->comments, written.comments);
    ASSERT_EQ(read->rates.size(), 1u);
    EXPECT_EQ(read->rates[0].frequencies, written.rates[0].frequencies);
    ASSERT_EQ(read->sweeps.size(), 1u);
    const CorpusSweep& s = read->sweeps[0];
    EXPECT_EQ(std::tie(s.rate, s.shape, s.slope, s.q, s.gain), std::make_tuple(44100.0, 0, 12.0, 0.025, -30.0));
    const double overshoot[] = {0.0, 0.001, 2.5};
    const double deviation[] = {0.001, 1.0, 3.001};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(s.overshoot[i], overshoot[i], 1e-12) << i;
        EXPECT_NEAR(s.deviation[i], deviation[i], 1e-12) << i;
    }

    std::stringstream short_("rate 44100 20 30\nsweep 44100 0 12 1 6 1/2\n");
    EXPECT_FALSE(readDesignCorpus(short_).has_value());
    std::stringstream unknown("rate 44100 20\nsweeps 44100 0 12 1 6 1/2\n");
    EXPECT_FALSE(readDesignCorpus(unknown).has_value());
}
