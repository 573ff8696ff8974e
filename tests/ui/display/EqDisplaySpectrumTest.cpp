// Spectrum columns of the plot and the overlap of the own spectrum with a source's.
#include "support/ProcessorInternals.h"
#include "ui/display/EqDisplay.h"

#include "core/InstanceHub.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using zolt::EqDisplay;

// Sets the rate before building the display, so the display sees it from the start. The height is
// fixed at 438, so only the width changes the plot. Each caller keeps the processor alive for as
// long as the display, which was built on the processor's controller.
std::unique_ptr<EqDisplay> displayAt(ZOLTAudioProcessor& p, double rate, int width)
{
    p.setRateAndBufferSizeDetails(rate, 512);
    auto d = std::make_unique<EqDisplay>(p.controller());
    d->setSize(width, 438);
    return d;
}
} // namespace

// Columns stop at whichever comes first, the x of half the sample rate or the plot's right edge. A
// 968 px display has an 898 px plot, and a 96 kHz rate puts 48 kHz past the 30 kHz view, so the
// columns run edge to edge: 899, one per pixel including both ends. At 44.1 kHz they end at the x
// of 22.05 kHz after 864 columns. A 1070 px display with a 20 kHz view gives 1001.
TEST(EqDisplaySpectrum, ColumnsEndAtHalfTheSampleRateOrTheRightEdge)
{
    const struct
    {
        const char* why;
        double rate;
        int width;
        double viewMax;
        std::size_t columns;
    } cases[] = {
        {"44.1 kHz ends at the x of 22.05 kHz", 44100.0, 968, 30000.0, 864},
        {"48 kHz", 48000.0, 968, 30000.0, 874},
        {"96 kHz reaches the right edge", 96000.0, 968, 30000.0, 899},
        {"a 1000 px plot below half the rate", 48000.0, 1070, 20000.0, 1001},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        ZOLTAudioProcessor p;
        auto d = displayAt(p, c.rate, c.width);
        d->viewMax = c.viewMax;
        // Rebuilds the column edges and levels from the current rate, size and view.
        d->updateColumnLevels();
        ASSERT_EQ(d->columnLow.size(), c.columns);
        ASSERT_EQ(d->columnHigh.size(), c.columns);
        EXPECT_EQ(d->inputColumns.size(), c.columns);
        EXPECT_EQ(d->outputColumns.size(), c.columns);
        // With no overlap source the overlap levels stay empty instead of being filled with floor
        // values.
        EXPECT_TRUE(d->overlapColumns.empty()) << "no overlap source";
        for (std::size_t i = 0; i < c.columns; ++i)
        {
            // Each column lies inside 10 Hz..30 kHz, is not inverted, and starts no lower than the
            // column before it.
            EXPECT_GE(d->columnLow[i], 10.0);
            EXPECT_LE(d->columnHigh[i], 30000.0);
            EXPECT_LE(d->columnLow[i], d->columnHigh[i]);
            if (i > 0)
                EXPECT_GE(d->columnLow[i], d->columnLow[i - 1]);
        }
        // Before any samples have been analysed, a column reads the analyser's floor.
        EXPECT_EQ(d->inputColumns.front(), zolt::SpectrumAnalyzer::floorDb) << "no data yet";
    }
}

// columnKey stands for the geometry the edges were built for. Switching a spectrum off clears its
// levels but keeps the key, while a new view minimum changes the key and so forces new edges.
TEST(EqDisplaySpectrum, ColumnEdgesAreRebuiltOnlyForANewGeometry)
{
    ZOLTAudioProcessor p;
    auto d = displayAt(p, 48000.0, 968);
    d->updateColumnLevels();
    // Copied, so it can be compared after each later update.
    const auto key = d->columnKey;
    d->analyzerIn = false;
    d->updateColumnLevels();
    EXPECT_EQ(d->columnKey, key);
    EXPECT_TRUE(d->inputColumns.empty()) << "a spectrum that is off has no levels";
    d->viewMin = 20.0;
    d->updateColumnLevels();
    EXPECT_NE(d->columnKey, key);
}

// The spectrum compared with the source is the output whenever OUT is on, and the input only when
// IN alone is on. Levels within overlapWithin of each other are marked at the lower of the two:
// -20 against -25 is marked at -25, but -20 against -27 is 7 dB apart and not marked.
TEST(EqDisplaySpectrum, OverlapMarksColumnsWhereBothSpectraMeet)
{
    ZOLTAudioProcessor p;
    auto d = displayAt(p, 48000.0, 968);
    d->analyzerRange = 90.0; // marks need both at -78 dB or more
    d->overlapWithin = 6.0;
    const struct
    {
        const char* why;
        bool in, out;
        float input, output, source;
        bool marked;
        float markedAt;
    } cases[] = {
        {"both below the threshold", false, true, -160.0f, -80.0f, -80.0f, false, 0.0f},
        {"within 6 dB: marked at the lower level", false, true, -160.0f, -20.0f, -25.0f, true, -25.0f},
        {"7 dB apart", false, true, -160.0f, -20.0f, -27.0f, false, 0.0f},
        {"only IN on: the input is compared", true, false, -21.0f, -60.0f, -22.0f, true, -22.0f},
        {"IN and OUT on: the output is compared", true, true, -21.0f, -60.0f, -22.0f, false, 0.0f},
        {"IN and OUT off: nothing to compare", false, false, -21.0f, -21.0f, -22.0f, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        d->analyzerIn = c.in;
        d->analyzerOut = c.out;
        // A spectrum that is off gets empty levels, as updateColumnLevels leaves them.
        d->inputColumns = c.in ? std::vector<float>(10, c.input) : std::vector<float>{};
        d->outputColumns = c.out ? std::vector<float>(10, c.output) : std::vector<float>{};
        d->overlapColumns.assign(10, c.source);
        float y = 0.0f;
        // Column 4 is well inside the 10 columns; when marked, y receives the screen height of the
        // lower level.
        EXPECT_EQ(d->overlapAt(4, y), c.marked);
        if (c.marked)
            EXPECT_FLOAT_EQ(y, d->levelToY(c.markedAt));
        // Indices at or past the column count, and negative ones, report no overlap instead of
        // reading outside the levels.
        EXPECT_FALSE(d->overlapAt(10, y)) << "beyond the columns";
        EXPECT_FALSE(d->overlapAt(-1, y));
    }
}

// The source number selects the ring. 0 means none. -1 means the own processor's side chain ring.
// Another instance's id means that instance's output ring, while the own id gives nothing. The
// lookup goes through the hub on every call, so a deleted instance is no longer found.
TEST(EqDisplaySpectrum, OverlapSourceIsFoundThroughTheHubEachTime)
{
    ZOLTAudioProcessor p;
    auto d = displayAt(p, 48000.0, 968);
    auto other = std::make_unique<ZOLTAudioProcessor>();
    // Each processor gets its own id, which the assert checks, so the own-id and other-id cases
    // really differ.
    const int otherId = other->controller().instanceId();
    ASSERT_NE(otherId, p.controller().instanceId());

    d->overlapSource = 0;
    EXPECT_EQ(d->overlapSourceRing(), nullptr);
    d->overlapSource = -1;
    EXPECT_EQ(d->overlapSourceRing(), &p.controller().sideChainRing());
    d->overlapSource = p.controller().instanceId();
    EXPECT_EQ(d->overlapSourceRing(), nullptr) << "an instance is no source for itself";
    d->overlapSource = otherId;
    EXPECT_EQ(d->overlapSourceRing(), &other->controller().outputRing());

    // Destroying the other processor must make the next lookup fail, since no pointer to its ring
    // is kept between calls.
    other.reset();
    EXPECT_EQ(d->overlapSourceRing(), nullptr) << "a closed instance is gone at once";
}

// Both column sets match at -20 dB, so only the source analyser's hasData flag decides whether
// anything is drawn. The image starts fully transparent, so any alpha above 0 means drawn pixels.
TEST(EqDisplaySpectrum, ASilentSourceDrawsNoOverlap)
{
    ZOLTAudioProcessor p;
    auto d = displayAt(p, 48000.0, 968);
    d->overlapSource = -1;
    // 874 columns, the count for 48 kHz on a 968 px display.
    d->outputColumns.assign(874, -20.0f);
    d->overlapColumns.assign(874, -20.0f);

    juce::Image image(juce::Image::ARGB, d->getWidth(), d->getHeight(), true);
    {
        juce::Graphics g(image);
        d->drawOverlap(g);
    }
    EXPECT_EQ(image.getPixelAt(330, 300).getAlpha(), 0) << "the source has no data";

    d->overlapAnalyzer.hasData = true;
    {
        juce::Graphics g(image);
        d->drawOverlap(g);
    }
    int marked = 0;
    // Counts marked pixels over a 40 px span rather than testing one point, so the pattern of the
    // hatching cannot hide the mark.
    for (int x = 300; x < 340; ++x)
        marked += image.getPixelAt(x, 300).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT(marked, 0) << "the hatched area under two matching spectra";
}

TEST(EqDisplaySpectrum, EqualTonesShowAtTheirLevelAcrossTheRange)
{
    // One tone at a time through the input ring, as the refresh feeds it; the plot of the medium editor.
    const double tones[] = {100.0, 1000.0, 6000.0, 15000.0};
    // An amplitude of 0.1 should read 20·log10(0.1) = -20 dB at every tone.
    const float amplitude = 0.1f;
    const float expected = 20.0f * std::log10(amplitude);
    for (const int order : {12, 13})
    {
        // lowest starts above any possible reading and highest below any, so the first tone sets
        // both.
        float lowest = 0.0f, highest = -200.0f;
        for (const double hz : tones)
        {
            ZOLTAudioProcessor p;
            auto d = displayAt(p, 48000.0, 1068);
            // With the tilt off, tones above 1 kHz are not lifted and all should read the same.
            d->analyzerSettings.tilt = 0.0;
            d->analyzerSettings.order = order;
            d->applyAnalyzerSettings();

            // 8192 samples fill a whole frame even at order 13, the larger of the two orders
            // tested.
            std::vector<float> x(8192);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz *
                                                               static_cast<double>(i) / 48000.0));
            ProcessorInternals::inputRing(p).write(x.data(), static_cast<int>(x.size()));
            // One refresh step of 1/60 s moves the ring's samples through the analyser and into
            // the column levels.
            d->feedAnalyzers(1.0 / 60.0);

            // The column is the tone's x less the plot's left edge. The loudest of the three
            // columns on either side allows for rounding and for a peak landing one column off.
            const auto column = static_cast<std::size_t>(std::lround(d->frequencyToX(hz) - d->plotArea.getX()));
            ASSERT_LT(column + 3, d->inputColumns.size());
            float shown = zolt::SpectrumAnalyzer::floorDb;
            for (auto i = column - 3; i <= column + 3; ++i)
                shown = std::max(shown, d->inputColumns[i]);
            EXPECT_NEAR(shown, expected, 1.0f) << hz << " Hz, order " << order;
            lowest = std::min(lowest, shown);
            highest = std::max(highest, shown);
        }
        // Besides each tone being near -20 dB, the spread over all four tones must stay under 1
        // dB.
        EXPECT_LT(highest - lowest, 1.0f) << "order " << order;
    }
}
