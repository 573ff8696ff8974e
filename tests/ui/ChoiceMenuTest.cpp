// The mode, character and resolution menus: their items, the latency texts and the one gesture of a choice.
#include "ui/ChoiceMenu.h"

#include "MenuTestItems.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

namespace
{

using zolt::test::MenuRow;
using zolt::test::menuRows;

// Each test gets a fresh fixture, and because members are built in declaration order, the
// temporary data folder exists before the processor is constructed and outlives it.
class ChoiceMenuTest : public ::testing::Test
{
protected:
    // Looks a choice parameter up by id among the controller's parameters. A failed lookup is
    // reported with the id, so a mistyped id is easy to spot.
    juce::AudioParameterChoice& choice(const char* id)
    {
        auto* parameter = zolt::ui::findChoiceParameter(processor.controller().parameters(), id);
        EXPECT_NE(parameter, nullptr) << id;
        return *parameter;
    }

    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
};

TEST_F(ChoiceMenuTest, ModeAndCharacterMenusListTheirChoicesWithTheCurrentOneTicked)
{
    // Item ids start at 1, one above the choice index (see the gesture test), and only the current
    // choice is ticked. A fresh processor starts on the first mode.
    EXPECT_EQ(menuRows(zolt::ui::buildChoiceMenu(choice("mode"), 3)),
              (std::vector<MenuRow>{{1, "Zero Latency", true, true},
                                    {2, "Analog Phase", true, false},
                                    {3, "Linear Phase", true, false}}));

    // Result 3 selects index 2, so the rebuilt character menu ticks the third row, Tube, instead
    // of the default.
    zolt::ui::applyChoiceResult(choice("character"), 3);
    EXPECT_EQ(menuRows(zolt::ui::buildChoiceMenu(choice("character"), 3)),
              (std::vector<MenuRow>{{1, "Clean", true, false}, {2, "Satin", true, false}, {3, "Tube", true, true}}));

    // Resolution has five choices (see the next test), and a limit of 3 keeps only the first three
    // rows.
    EXPECT_EQ(menuRows(zolt::ui::buildChoiceMenu(choice("lpres"), 3)).size(), 3u) << "the limit cuts the list";
    // The finder returns null both for an id that is not a choice parameter and for an id that
    // does not exist.
    EXPECT_EQ(zolt::ui::findChoiceParameter(processor.controller().parameters(), "depth"), nullptr)
        << "no choice parameter";
    EXPECT_EQ(zolt::ui::findChoiceParameter(processor.controller().parameters(), "nothing"), nullptr);
}

// Each label is followed by two spaces and the latency in whole milliseconds. Medium is the
// default resolution.
TEST_F(ChoiceMenuTest, ResolutionMenuShowsEveryResolutionWithItsLatency)
{
    // Before any preparation the engine measures at 48000 Hz and the menu divides by 48000 too.
    EXPECT_EQ(
        menuRows(zolt::ui::buildResolutionMenu(choice("lpres"), processor.controller(), processor.getSampleRate())),
        (std::vector<MenuRow>{{1, "Low  (53 ms)", true, false},
                              {2, "Medium  (96 ms)", true, true},
                              {3, "High  (181 ms)", true, false},
                              {4, "Very High  (352 ms)", true, false},
                              {5, "Maximum  (1376 ms)", true, false}}));

    // At 44100 Hz the same latencies give larger numbers, e.g. Low: 2560 / 44100 = 58.05, shown as
    // 58 ms; Maximum: 66048 / 44100 = 1497.7, shown as 1498 ms.
    processor.prepareToPlay(44100.0, 512);
    juce::StringArray texts;
    for (const auto& row : menuRows(zolt::ui::buildResolutionMenu(choice("lpres"), processor.controller(), 44100.0)))
        texts.add(row.text);
    EXPECT_EQ(texts.joinIntoString("|"),
              "Low  (58 ms)|Medium  (104 ms)|High  (197 ms)|Very High  (383 ms)|Maximum  (1498 ms)");
    // Pairs with prepareToPlay above so the engine is released before the fixture is destroyed.
    processor.releaseResources();
}

TEST_F(ChoiceMenuTest, ResolutionTextRoundsToWholeMilliseconds)
{
    struct Case
    {
        const char* why;
        int samples;
        double rate;
        const char* text;
    };
    // The milliseconds are samples × 1000 / rate, rounded. A rate of zero or below falls back to
    // 48000, so 4608 samples at −1 gives 4608 / 48 = 96 ms.
    const Case cases[] = {
        {"2560 samples at 48 kHz are 53.3 ms", 2560, 48000.0, "Low  (53 ms)"},
        {"a rate of 0 counts as 48000", 2560, 0.0, "Low  (53 ms)"},
        {"a negative rate counts as 48000", 4608, -1.0, "Low  (96 ms)"},
        {"66048 samples at 48 kHz are 1376 ms", 66048, 48000.0, "Low  (1376 ms)"},
        {"no latency", 0, 44100.0, "Low  (0 ms)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zolt::ui::resolutionItemText("Low", c.samples, c.rate), c.text) << c.why;
}

TEST_F(ChoiceMenuTest, AChoiceIsOneGestureWithTheNormalisedIndex)
{
    struct Case
    {
        const char* id;
        int result;
        float normalised;
    };
    // The expected value is index / (count − 1). Mode result 3 is index 2 of 3 choices, giving
    // 1.0. Character result 2 is index 1 of 3, giving 0.5. Resolution result 3 is index 2 of 5,
    // giving 0.5, and result 1 is index 0, giving 0.0.
    const Case cases[] = {{"mode", 3, 1.0f}, {"character", 2, 0.5f}, {"lpres", 3, 0.5f}, {"lpres", 1, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + juce::String(c.result));
        auto& parameter = choice(c.id);
        // Built anew for each case, so the begin and end counts start at zero for that parameter.
        zolt::test::GestureCounter gestures(parameter);
        EXPECT_TRUE(zolt::ui::applyChoiceResult(parameter, c.result));
        // The cast is needed because JUCE declares AudioParameterChoice's getValue override
        // private, so it is reached through the base class.
        EXPECT_EQ(static_cast<juce::RangedAudioParameter&>(parameter).getValue(), c.normalised);
        EXPECT_EQ(parameter.getIndex(), c.result - 1);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }
}

// A result matching the current choice, or 0 for a dismissed menu, returns false. It sets nothing
// and opens no gesture.
TEST_F(ChoiceMenuTest, TheTickedChoiceOrADismissedMenuChangesNothing)
{
    auto& mode = choice("mode");
    zolt::test::GestureCounter gestures(mode);
    EXPECT_FALSE(zolt::ui::applyChoiceResult(mode, 1)) << "Zero Latency is already chosen";
    EXPECT_FALSE(zolt::ui::applyChoiceResult(mode, 0)) << "dismissed";
    EXPECT_EQ(mode.getIndex(), 0);
    EXPECT_EQ(gestures.begins + gestures.ends, 0);
}

} // namespace
