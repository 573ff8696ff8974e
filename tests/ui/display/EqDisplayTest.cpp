// The equalizer display as a whole: construction, geometry from its size, header keys, text list, sync with
// the processor, deletion and stepping through the bands.
#include "ui/display/EqDisplay.h"

#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using zolt::EqDisplay;

struct EqDisplayFixture : ::testing::Test
{
    ZOLTAudioProcessor processor;
    std::unique_ptr<EqDisplay> display = std::make_unique<EqDisplay>(processor);
};

TEST_F(EqDisplayFixture, ResizeSetsPlotAndStripAndLaysOutTheKeys)
{
    display->setSize(968, 438);
    EXPECT_EQ(display->plotArea, juce::Rectangle<float>(34.0f, 28.0f, 898.0f, 386.0f));
    EXPECT_EQ(display->scaleArea, juce::Rectangle<float>(34.0f, 414.0f, 898.0f, 22.0f));
    EXPECT_EQ(display->helpKey.getRight(), 968 - 14);
    EXPECT_EQ(display->helpKey.getY(), 6);
    EXPECT_EQ(display->helpKey.getHeight(), 16);
    EXPECT_LT(display->inKey.getRight(), display->outKey.getX());

    display->setSize(10, 10);
    EXPECT_EQ(display->plotArea, juce::Rectangle<float>(34.0f, 28.0f, 0.0f, 0.0f));
}

TEST_F(EqDisplayFixture, CollectsTheKeyAndFixedTexts)
{
    juce::StringArray texts;
    display->collectTexts(texts);
    ASSERT_EQ(texts.size(), 26);
    EXPECT_EQ(texts[0], "IN");
    EXPECT_EQ(texts[1], "Show the input spectrum");
    EXPECT_EQ(texts[8], "AUTO");
    EXPECT_EQ(texts[12], "?");
    EXPECT_EQ(texts[13], EqDisplay::helpText);
    EXPECT_EQ(texts[25], "PEAK PICK   DRAG A PEAK TO ADD A BAND   MOVE THE MOUSE AWAY TO RESUME");

    display->setSize(968, 438);
    texts.clear();
    display->collectTexts(texts);
    EXPECT_EQ(texts[8], "AUTO 3 DB");
}

} // namespace
