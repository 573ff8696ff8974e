// Painting of the display: layer keys and their caching, the grid lines, the live spectra and the flat sum line,
// rendered headless into images.
#include "ui/display/EqDisplay.h"

#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace
{
using zolt::EqDisplay;

// Builds a processor at 48 kHz and a display that is never shown; paint() draws into a fresh,
// fully transparent ARGB image of the display's size, so every pixel tested comes from the display
// alone.
struct PaintFixture : ::testing::Test
{
    ZOLTAudioProcessor processor;
    std::unique_ptr<EqDisplay> display;

    PaintFixture()
    {
        processor.setRateAndBufferSizeDetails(48000.0, 512);
        display = std::make_unique<EqDisplay>(processor.controller());
        display->setSize(968, 438); // the display of the small editor: plot (34, 28, 898, 386)
    }

    juce::Image paint()
    {
        juce::Image image(juce::Image::ARGB, display->getWidth(), display->getHeight(), true);
        juce::Graphics g(image);
        display->paint(g);
        return image;
    }
};

std::uint32_t argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace

// The expected hashes are recorded outputs, so any change to how KeyHasher mixes values changes
// them. The last two cases show that a double is scaled by 4096 before hashing (1000.0 becomes
// 4096000) and that an int hashes as the same 64-bit value, so both give one hash.
TEST(EqDisplayKeyHasher, MatchesTheRecordedValues)
{
    const struct
    {
        const char* why;
        void (*add)(EqDisplay::KeyHasher&);
        std::uint64_t expected;
    } cases[] = {
        {"true", [](EqDisplay::KeyHasher& k) { k.add(true); }, 0x44bd2ad473ccf5e6ull},
        {"false", [](EqDisplay::KeyHasher& k) { k.add(false); }, 0x44bd29d473ccf433ull},
        {"1000.0 quantised to 4096000", [](EqDisplay::KeyHasher& k) { k.add(1000.0); }, 0x4b3d2bd47ed87799ull},
        {"an int is the same value as its 64-bit form", [](EqDisplay::KeyHasher& k) { k.add(4096000); },
         0x4b3d2bd47ed87799ull},
    };
    for (const auto& c : cases)
    {
        EqDisplay::KeyHasher k;
        c.add(k);
        EXPECT_EQ(k.h, c.expected) << c.why;
    }
}

// gridRenders and curveRenders count how often each cached layer is drawn again. A layer is
// redrawn only when a value it shows changes, such as the analyzer range for the grid or the
// hovered band for the curves.
TEST_F(PaintFixture, LayersAreRedrawnOnlyWhenWhatTheyShowChanges)
{
    paint();
    ASSERT_EQ(display->layerImages.gridRenders, 1);
    ASSERT_EQ(display->layerImages.curveRenders, 1);

    paint();
    EXPECT_EQ(display->layerImages.gridRenders, 1) << "nothing changed";
    EXPECT_EQ(display->layerImages.curveRenders, 1);

    display->analyzerRange = 120.0;
    paint();
    EXPECT_EQ(display->layerImages.gridRenders, 2) << "new level labels";
    EXPECT_EQ(display->layerImages.curveRenders, 1) << "the curves do not depend on the analyzer range";

    // The band is marked used and its curve computed before it is hovered, so the hover has
    // something to light.
    display->snapshot.bands[0].used = true;
    display->computeBandCurves();
    display->hoverBand = 0;
    paint();
    EXPECT_EQ(display->layerImages.gridRenders, 2);
    EXPECT_EQ(display->layerImages.curveRenders, 2) << "a band appeared under the mouse";

    display->lastMousePos = {300.0f, 200.0f};
    paint();
    EXPECT_EQ(display->layerImages.curveRenders, 2) << "moving over empty space changes nothing drawn";

    // Giving the input spectrum data must leave the two counts at their sum of 4.
    display->inputColumns.assign(874, -40.0f);
    display->inputAnalyzer.hasData = true;
    paint();
    EXPECT_EQ(display->layerImages.gridRenders + display->layerImages.curveRenders, 4)
        << "spectra are drawn live, not into the layers";
}

// At size 0 the layer images are still made 1 by 1 pixel.
TEST_F(PaintFixture, AnEmptyComponentStillGetsOnePixelLayers)
{
    display->setSize(0, 0);
    juce::Image image(juce::Image::ARGB, 1, 1, true);
    juce::Graphics g(image);
    display->paint(g);
    EXPECT_EQ(display->layerImages.grid.getWidth(), 1);
    EXPECT_EQ(display->layerImages.grid.getHeight(), 1);
    EXPECT_EQ(display->layerImages.curve.getWidth(), 1);
    EXPECT_EQ(display->layerImages.curve.getHeight(), 1);
}

// Decade lines sit about 258.3 pixels apart from the plot's left edge at 34. The lines for 2 and 5
// of a decade fall at 34 + 258.3 × log10 2 ≈ 112 and 34 + 258.3 × log10 5 ≈ 215, and so on for
// each decade.
TEST_F(PaintFixture, GridLinesSitOnTheOneTwoFiveFrequencies)
{
    paint();
    const auto& grid = display->layerImages.grid;
    const int decades[] = {34, 292, 551, 809};
    const int others[] = {112, 215, 370, 473, 628, 731, 887};
    for (const int x : decades)
        EXPECT_EQ(grid.getPixelAt(x, 100).getAlpha(), 0x17) << "decade line at x " << x;
    for (const int x : others)
        EXPECT_EQ(grid.getPixelAt(x, 100).getAlpha(), 0x0D) << "line at x " << x;
    EXPECT_EQ(grid.getPixelAt(600, 100).getAlpha(), 0) << "between the lines";
    // Checks the colour as well as the alpha: the decade line's red channel is 0xFF.
    EXPECT_EQ(grid.getPixelAt(551, 100).getRed(), 0xFF);
}

TEST_F(PaintFixture, InputSpectrumIsFilledOnlyOnceItsAnalyserHasData)
{
    display->inputColumns.assign(874, -30.0f);
    display->inputAnalyzer.hasData = false;
    auto image = paint();
    EXPECT_EQ(image.getPixelAt(330, 280).getAlpha(), 0) << "no audio yet, no spectrum";

    display->inputAnalyzer.hasData = true;
    image = paint();
    EXPECT_EQ(argb(image, 330, 280), 0x12FFFFFFu) << "under the input spectrum";
    EXPECT_EQ(image.getPixelAt(330, 120).getAlpha(), 0) << "above it";
}

TEST_F(PaintFixture, WithoutBandsTheSumIsAFlatLineAtZeroDb)
{
    const auto image = paint();
    // Zero dB lies at the plot's middle height: 28 + 386 / 2 = 221.
    const float zero = display->gainToY(0.0);
    ASSERT_FLOAT_EQ(zero, 221.0f);
    for (const int x : {100, 500, 900})
    {
        // The line is antialiased across rows 220 and 221; row 240 lies below it and is nearly
        // clear.
        EXPECT_GE(image.getPixelAt(x, 220).getAlpha(), 0xC0) << "x " << x;
        EXPECT_GE(image.getPixelAt(x, 221).getAlpha(), 0xC0) << "x " << x;
        EXPECT_LT(image.getPixelAt(x, 240).getAlpha(), 0x10) << "x " << x;
    }
}

// While the scale keeps changing, paint reuses the layers it has and starts the layerSettle wait.
// Only once the wait ends are the layers drawn again at the new scale, 968 × 1.6 ≈ 1549 pixels
// wide.
TEST_F(PaintFixture, ANewScaleStretchesTheLayersUntilTheResizeSettles)
{
    const auto paintAt = [this](float scale)
    {
        juce::Image image(juce::Image::ARGB, 64, 64, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        display->paint(g);
    };
    paintAt(1.0f);
    ASSERT_EQ(display->layerImages.gridRenders, 1);
    paintAt(1.5f);
    paintAt(1.6f);
    EXPECT_EQ(display->layerImages.gridRenders, 1) << "the steps of a resize draw what is in hand";
    EXPECT_EQ(display->layerImages.curveRenders, 1);
    EXPECT_TRUE(display->layerSettle.isWaiting());

    // onSettled ends the wait directly, as if the resize had stopped.
    display->layerSettle.onSettled();
    paintAt(1.6f);
    EXPECT_EQ(display->layerImages.gridRenders, 2);
    EXPECT_EQ(display->layerImages.curveRenders, 2);
    EXPECT_EQ(display->layerImages.grid.getWidth(), juce::roundToInt(968 * 1.6f));
    paintAt(1.6f);
    EXPECT_EQ(display->layerImages.gridRenders, 2);
}

// A backdrop is drawn into the grid layer, which then becomes an opaque RGB image. The backdrop is
// drawn again only when backdropVersion changes.
TEST_F(PaintFixture, WithABackdropTheDisplayCoversEveryPixel)
{
    int backdrops = 0;
    display->drawBackdrop = [&](juce::Graphics& g, float)
    {
        ++backdrops;
        g.fillAll(juce::Colour(0xFF204060u));
    };
    const auto image = paint();
    EXPECT_EQ(backdrops, 1);
    EXPECT_EQ(display->layerImages.grid.getFormat(), juce::Image::RGB);
    for (const auto [x, y] : {std::pair{0, 0}, {967, 437}, {600, 100}, {330, 280}})
        EXPECT_EQ(image.getPixelAt(x, y).getAlpha(), 0xFF) << x << "," << y;
    EXPECT_EQ(argb(image, 0, 0), 0xFF204060u) << "outside the plot: the backdrop itself";

    paint();
    EXPECT_EQ(backdrops, 1) << "the backdrop is part of the cached grid layer";
    ++display->backdropVersion;
    paint();
    EXPECT_EQ(backdrops, 2) << "a new backdrop renders the layer again";
}
