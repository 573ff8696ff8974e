// The main view's cached background: when it is rendered again, its size, and what it shows.
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{

struct MainViewPainting : ::testing::Test
{
    // Held as the editor holds it, so the faces are parsed once per test, not at every text measurement.
    std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    ZOLTAudioProcessor processor;
    zolt::MainView view{processor.controller()};

    // One paint of the view into an image through a graphics context scaled by `scale`.
    void paintAt(float scale)
    {
        // The target's size does not matter. `paint` only reads the context's scale, and the
        // cached background is sized from the view's bounds times that scale.
        juce::Image target(juce::Image::RGB, 64, 64, true);
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        view.paint(g);
    }

    // Sums the three channels, giving 0 to 765. The tests compare against 3 × 0x40 = 192.
    static int brightness(const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt(x, y);
        return c.getRed() + c.getGreen() + c.getBlue();
    }
};

} // namespace

// The scale is read from the graphics context's transform, as a host window's pixel scale would
// apply it.
TEST_F(MainViewPainting, BackgroundIsRenderedAgainOnlyForANewSizeOrPixelScale)
{
    view.setBounds(0, 0, 1100, 660);
    paintAt(1.0f);
    EXPECT_EQ(view.backgroundRenders, 1);
    // A change of 0.005 counts as the same scale, so no settle wait starts.
    paintAt(1.005f);
    EXPECT_EQ(view.backgroundRenders, 1) << "a scale change of 0.005 keeps the image";
    EXPECT_FALSE(view.backgroundSettle.isWaiting());
    // A clearly new scale does not render at once. It stretches the current image and starts
    // waiting for the resize to settle.
    paintAt(1.5f);
    EXPECT_EQ(view.backgroundRenders, 1) << "a new scale first stretches the image in hand";
    EXPECT_TRUE(view.backgroundSettle.isWaiting());
    paintAt(1.4f);
    EXPECT_EQ(view.backgroundRenders, 1) << "and again at the next step of the resize";
    paintAt(1.5f);
    EXPECT_EQ(view.backgroundRenders, 1);
    // Simulates the settle timer firing. The next paint then renders at 1.5, so 1100 × 1.5 = 1650
    // and 660 × 1.5 = 990.
    view.backgroundSettle.onSettled(); // the steps stopped
    paintAt(1.5f);
    EXPECT_EQ(view.backgroundRenders, 2) << "rendered sharp at the scale it settled on";
    EXPECT_EQ(view.backgroundImage.getWidth(), 1650);
    EXPECT_EQ(view.backgroundImage.getHeight(), 990);
    paintAt(1.5f);
    EXPECT_EQ(view.backgroundRenders, 2);

    // New bounds render again at once, even at an unchanged scale.
    view.setBounds(0, 0, 1000, 600);
    paintAt(1.5f);
    EXPECT_EQ(view.backgroundRenders, 3) << "a new layout renders again";

    // A timer tick and updated choice labels change only header keys, which are not part of the
    // cached background.
    view.timerCallback();
    view.updateChoiceLabels();
    paintAt(1.5f);
    EXPECT_EQ(view.backgroundRenders, 3) << "header texts alone keep the background";
}

TEST_F(MainViewPainting, AnEmptyViewStillGetsOnePixel)
{
    // Zero bounds still give a 1 × 1 image, and 20 × 20 bounds, smaller than the inner outline,
    // still render at full width.
    view.setBounds(0, 0, 0, 0);
    paintAt(1.0f);
    EXPECT_EQ(view.backgroundImage.getWidth(), 1);
    EXPECT_EQ(view.backgroundImage.getHeight(), 1);

    view.setBounds(0, 0, 20, 20); // narrower than the inner outline
    paintAt(1.0f);
    EXPECT_EQ(view.backgroundImage.getWidth(), 20);
}

TEST_F(MainViewPainting, BackgroundShowsTheWellTheRulesAndTheHeader)
{
    view.setBounds(0, 0, 1100, 660);
    // Renders directly at scale 1, so the image matches the bounds exactly, in RGB without alpha.
    view.renderBackground(1.0f);
    const juce::Image image = view.backgroundImage; // keeps the first render alive
    EXPECT_EQ(image.getFormat(), juce::Image::RGB);
    EXPECT_EQ(image.getWidth(), 1100);
    EXPECT_EQ(image.getHeight(), 660);

    // An exact colour check of a pixel inside the display well.
    EXPECT_EQ(image.getPixelAt(550, 400).getARGB(), 0xFF0A0B0Du) << "the display well, below its sheen";

    // Separator left of the output section: an ink rule at x 723 and a light one at x 724.
    for (int y : {565, 600, 625})
    {
        EXPECT_LT(brightness(image, 723, y), brightness(image, 721, y)) << y;
        EXPECT_GT(brightness(image, 724, y), brightness(image, 726, y)) << y;
    }

    // Counts pixels darker than 192 in the top-left header area, where the logo is drawn. More
    // than 20 shows it is drawn in ink.
    int dark = 0;
    for (int y = 15; y <= 28; ++y)
        for (int x = 18; x <= 80; ++x)
            dark += brightness(image, x, y) < 3 * 0x40 ? 1 : 0;
    EXPECT_GT(dark, 20) << "ZOLT in ink";

    // Every pixel in the rightmost 17 columns of the header band stays at least 192, so the
    // right-hand text ends 18 units from the edge.
    for (int y = 18; y <= 27; ++y)
        for (int x = 1100 - 17; x < 1100; ++x)
            EXPECT_GE(brightness(image, x, y), 3 * 0x40) << x << "," << y << ": PX7 AUDIO ends at W - 18";

    // Rendering again at the same size and scale gives the same pixel.
    view.renderBackground(1.0f);
    juce::Image again = view.backgroundImage;
    EXPECT_EQ(again.getPixelAt(300, 590), image.getPixelAt(300, 590));
}

// Both components are opaque, so neither is painted beneath the other. The display must therefore
// reproduce the view's background wherever its own well does not cover it.
TEST_F(MainViewPainting, TheDisplayCoversItsPartOfTheBackgroundSoNeitherPaintsUnderTheOther)
{
    view.setBounds(0, 0, 1100, 660);
    EXPECT_TRUE(view.isOpaque());
    EXPECT_TRUE(view.display.isOpaque());

    view.renderBackground(1.0f);
    const juce::Image background = view.backgroundImage;
    juce::Image shown(juce::Image::ARGB, view.display.getWidth(), view.display.getHeight(), true);
    {
        juce::Graphics g(shown);
        view.display.paint(g);
    }
    // The display's position maps its pixels onto the matching pixels of the view's background.
    const auto at = view.display.getPosition();
    // The corners of the display lie outside the rounded well: there the view's own background shows.
    for (const auto [x, y] : {std::pair{0, 0}, {shown.getWidth() - 1, 0}, {0, shown.getHeight() - 1}})
    {
        EXPECT_EQ(shown.getPixelAt(x, y).getAlpha(), 0xFF);
        EXPECT_EQ(shown.getPixelAt(x, y), background.getPixelAt(at.x + x, at.y + y)) << x << "," << y;
    }
}

TEST_F(MainViewPainting, AViewOfTheSameLayoutStartsFromAnothersPictures)
{
    view.setBounds(0, 0, 1100, 660);
    paintAt(1.0f);
    // Painting the display once at scale 1 creates its layer images, so the source view has
    // pictures to hand on.
    juce::Image scratch(juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g(scratch);
        view.display.paint(g);
    }

    zolt::MainView fullScreen{processor.controller()};
    fullScreen.setBounds(0, 0, 1100, 660);
    // The new view takes over the other view's images instead of rendering its own.
    fullScreen.adoptPictures(view);
    const auto paintFullScreen = [&]
    {
        juce::Graphics g(scratch);
        g.addTransform(juce::AffineTransform::scale(1.7f));
        fullScreen.paint(g);
        fullScreen.display.paint(g);
    };
    paintFullScreen();
    // At the new scale of 1.7 the first frame stretches the adopted images, so no background, grid
    // or curve render happens.
    EXPECT_EQ(fullScreen.backgroundRenders, 0) << "the first frame renders nothing";
    EXPECT_EQ(fullScreen.display.layerImages.gridRenders, 0);
    EXPECT_EQ(fullScreen.display.layerImages.curveRenders, 0);

    // Once both settle waits end, each picture is rendered sharp at the view's own scale:
    // `roundToInt(1100 × 1.7)` = 1870 pixels wide.
    fullScreen.backgroundSettle.onSettled();
    fullScreen.display.layerSettle.onSettled();
    paintFullScreen();
    EXPECT_EQ(fullScreen.backgroundRenders, 1) << "then it is drawn sharp at its own scale";
    EXPECT_EQ(fullScreen.backgroundImage.getWidth(), juce::roundToInt(1100 * 1.7f));
    EXPECT_EQ(fullScreen.display.layerImages.gridRenders, 1);
}
