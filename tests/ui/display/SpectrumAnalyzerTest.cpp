// The display analyser against tones of known frequency and level written into a capture ring.
#include "ui/display/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
using zolt::CaptureFifo;
using zolt::SpectrumAnalyzer;

constexpr double rate = 48000.0;
// One display refresh at 60 frames per second, in seconds.
constexpr double frame = 1.0 / 60.0;

// The phase continues from the ring's count of samples written, so consecutive writes form one
// unbroken sine.
void writeSine(CaptureFifo& ring, double hz, float amplitude, int count, double rateHz = rate)
{
    std::vector<float> x(static_cast<std::size_t>(count));
    const auto offset = static_cast<double>(ring.getWritten());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude *
               static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * (offset + static_cast<double>(i)) / rateHz));
    ring.write(x.data(), count);
}

void writeSilence(CaptureFifo& ring, int count)
{
    const std::vector<float> x(static_cast<std::size_t>(count), 0.0f);
    ring.write(x.data(), count);
}

// Turns off the default tilt, so a tone reads at its plain level.
SpectrumAnalyzer::Settings flat()
{
    SpectrumAnalyzer::Settings s;
    s.tilt = 0.0;
    return s;
}

// Returns the peak closest in frequency, or nullptr when the analyser lists no peaks.
const SpectrumAnalyzer::Peak* nearestPeak(const SpectrumAnalyzer& a, double hz)
{
    const SpectrumAnalyzer::Peak* best = nullptr;
    for (const auto& p : a.peaks)
        if (best == nullptr || std::abs(p.frequency - hz) < std::abs(best->frequency - hz))
            best = &p;
    return best;
}

// Each test gets a fresh ring and an analyser with default settings.
struct SpectrumAnalyzerTest : ::testing::Test
{
    std::unique_ptr<CaptureFifo> ring = std::make_unique<CaptureFifo>();
    SpectrumAnalyzer analyzer;
};
} // namespace

// At 48 kHz with 4096 points a bin is 11.71875 Hz wide, so 1500 Hz lies exactly on a bin. The
// window's skirt then falls symmetrically: -3.34 dB one bin away, -14.12 dB at two and -35.77 dB
// at three.
TEST_F(SpectrumAnalyzerTest, FullScaleSineOnABinReadsZeroDbWithTheWindowsSkirt)
{
    analyzer.setSettings(flat());
    writeSine(*ring, 1500.0, 1.0f, 8192); // bin 128 of 4096 points at 48 kHz
    analyzer.update(*ring, rate, frame);

    ASSERT_TRUE(analyzer.hasData);
    const struct
    {
        int bin;
        float db;
    } skirt[] = {{128, 0.0f},    {127, -3.34f},  {129, -3.34f}, {126, -14.12f},
                 {130, -14.12f}, {125, -35.77f}, {131, -35.77f}};
    for (const auto& s : skirt)
        EXPECT_NEAR(analyzer.rawDb[static_cast<std::size_t>(s.bin)], s.db, 0.02f) << "bin " << s.bin;
    EXPECT_EQ(analyzer.smoothedDb, analyzer.rawDb) << "the first frame is shown as it is";
    EXPECT_NEAR(analyzer.levelAt(1490.0, 1510.0), 0.0f, 0.02f);

    const auto* peak = nearestPeak(analyzer, 1500.0);
    ASSERT_NE(peak, nullptr);
    EXPECT_NEAR(peak->frequency, 1500.0, 0.01);
    EXPECT_NEAR(peak->level, 0.0f, 0.02f);
}

TEST_F(SpectrumAnalyzerTest, TiltRaisesLevelsAboveOneKilohertz)
{
    writeSine(*ring, 1500.0, 1.0f, 8192);
    analyzer.update(*ring, rate, frame); // default tilt 4.5 dB/oct
    // 1500 Hz is log2(1.5) ≈ 0.585 octave above 1 kHz, so the default 4.5 dB per octave lifts it
    // by about 2.63 dB.
    EXPECT_NEAR(analyzer.rawDb[128], 4.5f * std::log2(1.5f), 0.02f);
}

// 1520 Hz lies about 129.7 bins up, between bins. After refinement the peak must land within a
// tenth of a bin, about 1.17 Hz, and within 0.5 dB of the -6.02 dB of an amplitude of 0.5.
TEST_F(SpectrumAnalyzerTest, AnOffBinTonesPeakIsRefinedWithinHalfABin)
{
    analyzer.setSettings(flat());
    writeSine(*ring, 1520.0, 0.5f, 8192);
    analyzer.update(*ring, rate, frame);

    const auto* peak = nearestPeak(analyzer, 1520.0);
    ASSERT_NE(peak, nullptr);
    const double bin = rate / 4096.0;
    EXPECT_NEAR(peak->frequency, 1520.0, 0.1 * bin);
    EXPECT_NEAR(peak->level, 20.0f * std::log10(0.5f), 0.5f) << "scalloping stays small after refinement";
}

TEST_F(SpectrumAnalyzerTest, TooFewSamplesGiveNoFrame)
{
    // One sample short of the 4096 a frame needs at the default order, so nothing is analysed and
    // levels read the floor.
    writeSine(*ring, 1000.0, 1.0f, 4095);
    analyzer.update(*ring, rate, frame);
    EXPECT_FALSE(analyzer.hasData);
    EXPECT_EQ(analyzer.levelAt(900.0, 1100.0), SpectrumAnalyzer::floorDb);
}

// Without new samples the levels hold until more than 0.3 s has passed. Two steps of 0.125 s make
// 0.25 s, and the third makes 0.375 s, from which the level falls towards -160 dB. With the 0.45 s
// fall time one step covers 1 - e^(-0.125/0.45) ≈ 24% of the gap.
TEST_F(SpectrumAnalyzerTest, AStoppedRingHoldsForThreeTenthsOfASecondThenFalls)
{
    analyzer.setSettings(flat());
    writeSine(*ring, 1500.0, 1.0f, 8192);
    analyzer.update(*ring, rate, frame);
    const float start = analyzer.smoothedDb[128];

    for (int i = 0; i < 2; ++i)
        analyzer.update(*ring, rate, 0.125);
    EXPECT_FLOAT_EQ(analyzer.smoothedDb[128], start) << "a quarter second without data is not yet a stop";

    analyzer.update(*ring, rate, 0.125);
    const float fall = 1.0f - std::exp(-0.125f / 0.45f);
    EXPECT_NEAR(analyzer.smoothedDb[128], start + (-160.0f - start) * fall, 1e-3f);
    EXPECT_TRUE(analyzer.hasData) << "the flag outlives the data";
}

TEST_F(SpectrumAnalyzerTest, LevelsRiseFastAndFallWithTheFallTime)
{
    analyzer.setSettings(flat());
    // A silent frame first, so the tone's rise starts from the floor.
    writeSilence(*ring, 8192);
    analyzer.update(*ring, rate, frame);
    const float quiet = analyzer.smoothedDb[128];

    writeSine(*ring, 1500.0, 1.0f, 8192);
    analyzer.update(*ring, rate, frame);
    // A 0.012 s rise time over one 1/60 s step covers about 75% of the way to the new level in one
    // frame.
    const float rise = 1.0f - std::exp(-static_cast<float>(frame) / 0.012f);
    EXPECT_NEAR(rise, 0.7506f, 1e-4f);
    EXPECT_NEAR(analyzer.smoothedDb[128], quiet + (analyzer.rawDb[128] - quiet) * rise, 1e-3f);
}

// Changing the tilt or the fall time keeps the analysed data and the 4096-point size. A new order
// clears the data. An order of 20 is held to 13: 8192 points and 4097 bins, from 0 Hz up to half
// the rate.
TEST_F(SpectrumAnalyzerTest, SettingsKeepTheAnalysisUnlessTheOrderChanges)
{
    writeSine(*ring, 1500.0, 1.0f, 8192);
    analyzer.update(*ring, rate, frame);

    auto s = analyzer.getSettings();
    s.tilt = 0.0;
    s.fallTime = 1.0;
    analyzer.setSettings(s);
    EXPECT_TRUE(analyzer.hasData);
    EXPECT_EQ(analyzer.size, 4096);

    s.order = 20;
    analyzer.setSettings(s);
    EXPECT_FALSE(analyzer.hasData);
    EXPECT_EQ(analyzer.order, 13) << "orders are kept to 10..13";
    EXPECT_EQ(analyzer.size, 8192);
    EXPECT_EQ(analyzer.rawDb.size(), 4097u);
}

// After 30 silent steps of 800 samples (0.5 s) the smoothed level has fallen below -20 dB, while
// the held level and levelAt stay at the tone's 0 dB. Turning hold off sets the held levels back
// to the floor.
TEST_F(SpectrumAnalyzerTest, PeakHoldKeepsMaximaAndIsClearedWhenSwitched)
{
    auto s = flat();
    s.peakHold = true;
    analyzer.setSettings(s);
    writeSine(*ring, 1500.0, 1.0f, 8192);
    analyzer.update(*ring, rate, frame);
    for (int i = 0; i < 30; ++i)
    {
        writeSilence(*ring, 800);
        analyzer.update(*ring, rate, frame);
    }
    EXPECT_LT(analyzer.smoothedDb[128], -20.0f);
    EXPECT_NEAR(analyzer.heldDb[128], 0.0f, 0.02f);
    EXPECT_NEAR(analyzer.levelAt(1490.0, 1510.0), 0.0f, 0.02f) << "the held levels are what is shown";

    s.peakHold = false;
    analyzer.setSettings(s);
    EXPECT_EQ(analyzer.heldDb[128], SpectrumAnalyzer::floorDb);
    // A zero time step changes no level, yet the update still rebuilds the peak list from the
    // levels now shown.
    analyzer.update(*ring, rate, 0.0); // the peak list follows the shown levels at the next update
    EXPECT_LT(analyzer.levelAt(1490.0, 1510.0), -20.0f);
}

TEST(SpectrumAnalyzerLevelAt, CombinesBinsAsTheColumnNeeds)
{
    // 1024 points at 1024 Hz: bin k sits at k Hz, which makes the edges easy to read.
    SpectrumAnalyzer a;
    a.order = 10;
    a.prepare();
    a.sampleRate = 1024.0;
    a.hasData = true;
    for (std::size_t k = 0; k < a.smoothedDb.size(); ++k)
        a.smoothedDb[k] = -60.0f;
    // Worked example: 100.2..100.4 has its centre at 100.3, which lies 0.3 of the way from bin 100
    // (-40) to bin 101 (-50), giving -43.
    a.smoothedDb[100] = -40.0f;
    a.smoothedDb[101] = -50.0f;
    a.smoothedDb[200] = -50.0f;
    a.smoothedDb[201] = -20.0f;
    a.smoothedDb[202] = -50.0f;
    a.smoothedDb[300] = -20.0f;
    // The peaks are set by hand. The one at 300.2 Hz sits 0.5 dB above its bin, which lets the
    // test tell a peak's level apart from a bin's.
    a.peaks = {{300.2, -19.5f}, {400.0, -57.0f}};

    const struct
    {
        const char* why;
        double lo, hi;
        double expected;
    } cases[] = {
        {"inside one bin: linear between the neighbours", 100.2, 100.4, -43.0},
        {"several bins: the loudest of them", 200.0, 203.0, -20.0},
        {"the loudest bin counts at the column's edge", 201.0, 204.5, -20.0},
        {"a bin just outside the column does not", 201.5, 204.5, -50.0},
        {"a refined peak above its bin lifts a wide column", 299.5, 310.5, -19.5},
        {"any peak inside the column counts", 397.0, 403.0, -57.0},
        {"a peak inside a narrow band counts too", 399.9, 400.1, -57.0},
        {"a peak just above the column does not", 390.0, 400.0, -60.0},
        {"at half the rate nothing is measured", 512.0, 600.0, -160.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(a.levelAt(c.lo, c.hi), c.expected, 1e-3) << c.why;

    // All bands at once read the same, in rising order and where a band starts below the one before it.
    std::vector<double> lows, highs;
    for (const auto& c : cases)
    {
        lows.push_back(c.lo);
        highs.push_back(c.hi);
    }
    std::vector<float> together(lows.size());
    // All bands in one call, including bands that start below the one before, must give exactly
    // what each band gives alone.
    a.levelsAt(lows.data(), highs.data(), lows.size(), together.data());
    for (std::size_t i = 0; i < lows.size(); ++i)
        EXPECT_EQ(together[i], a.levelAt(lows[i], highs[i])) << cases[i].why;
}

// The columns of a plot `width` px wide over 10 Hz..30 kHz, as the display divides it: column i spans half a pixel
// on either side of its centre.
struct Column
{
    double lo, hi;
};

// Column i spans (i - 0.5)/width to (i + 0.5)/width of the 10 Hz..30 kHz log axis, half a pixel on
// each side of its centre.
std::vector<Column> displayColumns(double width)
{
    std::vector<Column> columns;
    const double ratio = 3000.0;
    for (int i = 0; i < static_cast<int>(width); ++i)
        columns.push_back({10.0 * std::pow(ratio, (i - 0.5) / width), 10.0 * std::pow(ratio, (i + 0.5) / width)});
    return columns;
}

// What the display shows at a tone: the loudest of the columns within a few pixels of it.
float shownAround(const SpectrumAnalyzer& a, const std::vector<Column>& columns, double hz)
{
    float level = SpectrumAnalyzer::floorDb;
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        const auto& c = columns[i];
        // Counts any column that overlaps the range from hz / 1.02 to hz × 1.02, about 2% either
        // side of the tone.
        const bool near = c.hi > hz / 1.02 && c.lo < hz * 1.02;
        if (near)
            level = std::max(level, a.levelAt(c.lo, c.hi));
    }
    return level;
}

// Every combination of 3 rates, 4 orders and 3 widths is swept with tones 1.37% apart. Each tone
// must read within 0.5 dB of its level, and the readings for each width must spread less than 1
// dB.
TEST(SpectrumAnalyzerLevelAt, EqualTonesReadAtTheirLevelAtEveryFrequencySizeAndWidth)
{
    // Columns narrower than a bin (low end) and columns spanning many bins (high end, small FFTs, narrow plots).
    const float amplitude = 0.25f;
    // 20 × log10(0.25) ≈ -12.04 dB.
    const float expected = 20.0f * std::log10(amplitude);
    const double widths[] = {300.0, 874.0, 1800.0};
    std::vector<std::vector<Column>> columns;
    for (const double width : widths)
        columns.push_back(displayColumns(width));

    for (const double rateHz : {44100.0, 48000.0, 96000.0})
        for (const int order : {10, 11, 12, 13})
        {
            auto ring = std::make_unique<CaptureFifo>();
            SpectrumAnalyzer a;
            auto s = flat();
            s.order = order;
            a.setSettings(s);
            std::vector<float> quietest(columns.size(), 0.0f), loudest(columns.size(), -200.0f);

            // A dense grid: tones on, between and at the quarter of bins. A tone closer than two bins to 0 Hz
            // shares its lobe with its mirror image (1024 points at 96 kHz: below 188 Hz), which no reading
            // can undo.
            const double lowest = std::max(100.0, 2.0 * rateHz / double(1 << order));
            for (double hz = lowest; hz < std::min(20000.0, 0.45 * rateHz); hz *= 1.0137)
            {
                // 8192 samples fill a frame of the largest order, so each update sees only the new
                // tone.
                writeSine(*ring, hz, amplitude, 8192, rateHz);
                a.update(*ring, rateHz, 10.0); // a step long enough for the levels to reach the new frame
                for (std::size_t w = 0; w < columns.size(); ++w)
                {
                    const float shown = shownAround(a, columns[w], hz);
                    EXPECT_NEAR(shown, expected, 0.5f)
                        << hz << " Hz, order " << order << ", " << rateHz << " Hz, " << widths[w] << " px";
                    quietest[w] = std::min(quietest[w], shown);
                    loudest[w] = std::max(loudest[w], shown);
                }
            }
            for (std::size_t w = 0; w < columns.size(); ++w)
                EXPECT_LT(loudest[w] - quietest[w], 1.0f)
                    << "order " << order << ", " << rateHz << " Hz, " << widths[w] << " px";
        }
}

// Counts transforms to show that frames of zeros are skipped. Their levels are the -160 dB floor
// lifted by the default 4.5 dB per octave about 1 kHz, never below -160. Bin 1 at 11.7 Hz would be
// lowered, so it stays at -160, while bin 128 at 1500 Hz reads about -157.4.
TEST_F(SpectrumAnalyzerTest, SilenceReadsAsItsTransformWouldWithoutTransforming)
{
    // The levels of a silent frame are the floor lifted by the tilt, as a transform of zeros gives them.
    writeSine(*ring, 1500.0, 1.0f, 8192);
    analyzer.update(*ring, rate, frame);
    const auto transforms = analyzer.transforms;
    // 4096 zeros replace the whole newest frame at the default order, so every later update sees
    // silence.
    writeSilence(*ring, 4096); // the newest frame (4096 samples) is all zeros from here on
    for (int i = 0; i < 20; ++i)
    {
        writeSilence(*ring, 800);
        analyzer.update(*ring, rate, frame);
    }
    EXPECT_EQ(analyzer.transforms, transforms) << "no transform for frames of zeros";
    const auto size = static_cast<double>(analyzer.size);
    for (const std::size_t k : {1u, 40u, 128u, 1024u, 2048u})
    {
        const auto lifted = static_cast<float>(4.5 * std::log2(static_cast<double>(k) * rate / size / 1000.0));
        EXPECT_FLOAT_EQ(analyzer.rawDb[k], std::max(-160.0f + lifted, -160.0f)) << k;
    }
    EXPECT_LT(analyzer.smoothedDb[128], -40.0f) << "the tone falls away at once, no stop to wait for";

    // 800 samples of tone give the newest frame some sound, and exactly one more transform
    // follows.
    writeSine(*ring, 1500.0, 1.0f, 800);
    analyzer.update(*ring, rate, frame);
    EXPECT_EQ(analyzer.transforms, transforms + 1) << "a frame with any sound is transformed";
}
