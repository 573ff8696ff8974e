// The header menus as the main view runs them: the keys and labels they refresh, the undo steps they make and
// the instance they act on.
#include "ui/MainView.h"

#include "MenuTestItems.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

namespace
{

using zolt::test::menuRows;

class MainViewMenuTest : public ::testing::Test
{
protected:
    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
    zolt::MainView view{processor};
};

TEST_F(MainViewMenuTest, ChoosingLinearPhaseShowsTheResolutionKeyAndUndoHidesIt)
{
    const auto entries = processor.history.numEntries();
    view.choiceMenuResult("mode", 3);
    EXPECT_EQ(view.modeKey.getText(), "LINEAR PHASE");
    EXPECT_TRUE(view.resolutionKey.isVisible());
    EXPECT_EQ(view.resolutionKey.getText(), "MEDIUM");
    EXPECT_EQ(processor.history.numEntries(), entries + 1);

    view.choiceMenuResult("mode", 3);
    EXPECT_EQ(processor.history.numEntries(), entries + 1) << "the ticked choice adds no step";

    view.undo();
    EXPECT_EQ(view.modeKey.getText(), "ZERO LATENCY");
    EXPECT_FALSE(view.resolutionKey.isVisible());
}

TEST_F(MainViewMenuTest, MenusAreBuiltFromTheViewsProcessor)
{
    EXPECT_EQ(menuRows(view.buildChoiceMenu("character", 3)).size(), 3u);
    EXPECT_EQ(menuRows(view.buildChoiceMenu("depth", 3)).size(), 0u) << "no choice parameter, no items";
    EXPECT_EQ(menuRows(view.buildResolutionMenu()).at(1).text, "Medium  (96 ms)");
    EXPECT_EQ(menuRows(view.buildMidiMenu({})).front().text, "MIDI Learn");
    EXPECT_EQ(menuRows(view.buildPresetMenu(zolt::PresetManager::factoryNames(), {})).front().text, "Factory");
}

TEST_F(MainViewMenuTest, MidiLearnLightsTheKeyAtOnce)
{
    view.midiMenuResult(1, {});
    EXPECT_TRUE(processor.midiLearn.isLearning());
    EXPECT_TRUE(view.midiKey.lit);
    view.midiMenuResult(0, {});
    EXPECT_TRUE(processor.midiLearn.isLearning()) << "a dismissed menu changes nothing";
}

TEST_F(MainViewMenuTest, PresetActionsUpdateThePresetLabel)
{
    const auto factory = zolt::PresetManager::factoryNames();
    view.presetMenuResult(101, factory, {});
    EXPECT_EQ(view.presetLabel, factory[1].name.toUpperCase());

    view.saveAsTyped("Save Preset As", "My Mix");
    EXPECT_EQ(view.presetLabel, "MY MIX");
    view.renameAsTyped("Your Mix");
    EXPECT_EQ(view.presetLabel, "YOUR MIX");
}

TEST_F(MainViewMenuTest, AViewOfAnotherInstanceActsOnThatInstance)
{
    ZOLTAudioProcessor other;
    zolt::MainView otherView(other);
    const auto ownEntries = processor.history.numEntries();
    otherView.choiceMenuResult("character", 2);
    otherView.midiMenuResult(1, {});
    otherView.saveAsTyped("Save Preset", "Other's");

    EXPECT_EQ(other.presets.getCurrent().name, "Other's");
    EXPECT_TRUE(other.midiLearn.isLearning());
    EXPECT_EQ(processor.history.numEntries(), ownEntries);
    EXPECT_FALSE(processor.midiLearn.isLearning());
    EXPECT_EQ(processor.presets.getCurrent().name, "Default");
}

} // namespace
