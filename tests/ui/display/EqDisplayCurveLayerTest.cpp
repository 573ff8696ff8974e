// The curve layer rendered headless: band points, their labels, out-of-range marks and dynamics arcs.
#include "core/ParameterChoices.h"
#include "support/ProcessorInternals.h"
#include "ui/display/EqDisplay.h"

#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using zolt::EqDisplay;

// The processor runs at 48 kHz and the display is 968×438. Bands are written straight into the
// display's snapshot, bypassing the parameters, and computeBandCurves recomputes the curves from
// it.
struct CurveLayerFixture : ::testing::Test
{
    ZOLTAudioProcessor processor;
    std::unique_ptr<EqDisplay> display;

    CurveLayerFixture()
    {
        processor.setRateAndBufferSizeDetails(48000.0, 512);
        display = std::make_unique<EqDisplay>(processor.controller());
        display->setSize(968, 438);
    }

    void addBell(int band, double freq, double gain, double range = 0.0)
    {
        auto& b = display->snapshot.bands[static_cast<std::size_t>(band)];
        b.used = true;
        b.freq = freq;
        b.gain = gain;
        b.range = range;
        display->computeBandCurves();
    }

    juce::Image render()
    {
        // The image is created cleared to transparent, so every alpha value comes from the curve
        // layer alone.
        juce::Image image(juce::Image::ARGB, display->getWidth(), display->getHeight(), true);
        juce::Graphics g(image);
        display->renderCurveLayer(g);
        return image;
    }

    // The strongest alpha next to the point at an angle (clockwise from straight up) on a circle round a centre:
    // thin antialiased strokes spread over neighbouring pixels.
    static int onCircle(const juce::Image& image, juce::Point<float> centre, float radius, float degrees)
    {
        // The angle is measured clockwise from straight up. x uses sin and y subtracts cos because
        // screen y grows downward, so 90° lands radius pixels to the right of the centre.
        const float a = juce::degreesToRadians(degrees);
        const int cx = static_cast<int>(std::floor(centre.x + radius * std::sin(a)));
        const int cy = static_cast<int>(std::floor(centre.y - radius * std::cos(a)));
        int alpha = 0;
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x)
                alpha = std::max(alpha, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return alpha;
    }
};
} // namespace

TEST_F(CurveLayerFixture, ABandThatIsOnIsALightDiscWithADarkNumber)
{
    addBell(0, 1000.0, 6.0);
    const auto image = render();
    const auto p = display->handlePosition(0);
    // This pixel is 5 px left of and below the centre: inside the disc but clear of the label.
    const auto disc = image.getPixelAt(juce::roundToInt(p.x - 5.0f), juce::roundToInt(p.y + 5.0f));
    // 0xB2 is 178, about 0.7 × 255.
    EXPECT_NEAR(disc.getAlpha(), 0xB2, 2) << "white at 0.7, neither selected nor hovered";

    bool darkInk = false;
    for (int y = juce::roundToInt(p.y) - 4; y <= juce::roundToInt(p.y) + 4; ++y)
        for (int x = juce::roundToInt(p.x) - 3; x <= juce::roundToInt(p.x) + 3; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Dark ink means a nearly opaque pixel whose red channel is below 0x40.
            darkInk = darkInk || (c.getAlpha() > 0xF0 && c.getRed() < 0x40);
        }
    EXPECT_TRUE(darkInk) << "the label \"1\" in the darkest palette colour";
}

TEST_F(CurveLayerFixture, AGainBeyondTheFixedRangeGetsAChevron)
{
    display->eqRange = 12;
    addBell(0, 1000.0, 18.0);
    const auto p = display->handlePosition(0);
    // An 18 dB gain is beyond the 12 dB range, so the handle is clamped to 2 px below the top of
    // the plot.
    ASSERT_FLOAT_EQ(p.y, display->plotArea.getY() + 2.0f) << "held 2 px inside the plot";
    const auto image = render();
    const float r = 8.0f;
    // The probe sits 8 px beyond the handle's 8 px radius. The chevron's tip, 2 px above, is
    // drawn; 2 px below stays faint.
    EXPECT_GT(image.getPixelAt(juce::roundToInt(p.x + r + 8.0f), juce::roundToInt(p.y - 2.0f)).getAlpha(), 0x60)
        << "the tip of an upward chevron";
    EXPECT_LT(image.getPixelAt(juce::roundToInt(p.x + r + 8.0f), juce::roundToInt(p.y + 2.0f)).getAlpha(), 0x40);

    display->snapshot.bands[0].gain = 6.0;
    display->computeBandCurves();
    const auto inside = render();
    const auto q = display->handlePosition(0);
    EXPECT_LT(inside.getPixelAt(juce::roundToInt(q.x + r + 8.0f), juce::roundToInt(q.y - 2.0f)).getAlpha(), 0x20)
        << "no mark inside the range";
}

TEST_F(CurveLayerFixture, DynamicsArcsShowTheRangeAndWhatTheEngineAppliesNow)
{
    // This arc works out to 10° per dB of range: −12 dB gives 120°, and the −6 dB applied later
    // gives 60°.
    addBell(0, 1000.0, 0.0, -12.0); // a 120 degree arc, counter-clockwise from the top
    ASSERT_TRUE(display->bandHasDynamics[0]);
    // The arc's radius is the 8 px handle radius plus 5.5 px.
    const float radius = 8.0f + 5.5f;

    auto image = render();
    auto p = display->handlePosition(0);
    EXPECT_GT(onCircle(image, p, radius, -60.0f), 0x40) << "within the range's arc";
    EXPECT_LT(onCircle(image, p, radius, 60.0f), 0x10) << "a cut sweeps to the left only";
    EXPECT_LT(onCircle(image, p, radius, -30.0f), 0xA0) << "no engine gain: thin arc only";

    // A −6 dB meter reading with bit 0 set in dynamicsInEffect marks band 0's dynamics as live. −6
    // dB is half of the −12 dB range, so the thick arc spans 0° to −60°.
    ProcessorInternals::engine(processor).meters.gainDb[0].store(-6.0f);
    ProcessorInternals::engine(processor).meters.dynamicsInEffect.store(1u);
    ASSERT_TRUE(display->updateDynamicCurves());
    image = render();
    p = display->handlePosition(0);
    EXPECT_GT(onCircle(image, p, radius, -30.0f), 0xE0) << "half the range applied: a thick 60 degree arc";
    EXPECT_LT(onCircle(image, p, radius, -90.0f), 0xC0) << "beyond the applied half";

    // Linear Phase leaves the band static: the detector's gain is not drawn, and the arc is faint.
    display->snapshot.mode = zolt::modeLinearPhase;
    display->computeBandCurves();
    // In Linear Phase with no flag set, the band counts as marked off and its live curve equals
    // its static one.
    ProcessorInternals::engine(processor).meters.dynamicsInEffect.store(0u);
    ASSERT_TRUE(display->updateDynamicCurves());
    ASSERT_TRUE(display->dynamicsMarkedOff(0));
    image = render();
    p = display->handlePosition(0);
    EXPECT_LT(onCircle(image, p, radius, -30.0f), 0x70) << "no applied gain, a faint arc";
    EXPECT_EQ(display->dynamicCurves[0], display->bandCurves[0]);
}

TEST_F(CurveLayerFixture, ABandThatIsOffIsARing)
{
    addBell(0, 1000.0, 6.0);
    display->snapshot.bands[0].on = false;
    display->computeBandCurves();
    const auto image = render();
    const auto p = display->handlePosition(0);
    EXPECT_LT(image.getPixelAt(juce::roundToInt(p.x - 4.0f), juce::roundToInt(p.y + 4.0f)).getAlpha(), 0x30)
        << "hollow inside";
    // A 7.4 px radius probes just inside the 8 px handle radius, at the lower right (135°).
    EXPECT_GT(onCircle(image, p, 7.4f, 135.0f), 0x40) << "the ring";
}
