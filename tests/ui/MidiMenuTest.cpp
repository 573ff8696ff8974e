// The MIDI menu: its items for the assignments and the learning state, and what each choice does.
#include "ui/MidiMenu.h"

#include "MenuTestItems.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

namespace
{

using zolt::MidiLearn;
using zolt::test::MenuRow;
using zolt::test::menuRows;
using zolt::test::subMenu;
namespace midiMenu = zolt::ui::midiMenu;

// Fixture for the MIDI menu tests. Members are built in declaration order: the temporary data
// folder first and the processor next. learn is bound last, to the processor's own MIDI learn
// object, so every test works on a fresh instance with no assignments.
class MidiMenuTest : public ::testing::Test
{
protected:
    // Builds a MIDI map in the tree form that loadState reads. It is a "MIDI" node with one "CC"
    // child per entry, in the order given, and each child carries number, kind and id. For
    // example, {21, "deleteBand", ""} becomes a CC child with number 21, kind "deleteBand" and an
    // empty id.
    static juce::ValueTree mapTree(std::initializer_list<std::tuple<int, const char*, const char*>> entries)
    {
        juce::ValueTree tree("MIDI");
        for (const auto& [number, kind, id] : entries)
            tree.appendChild(juce::ValueTree("CC", {{"number", number}, {"kind", kind}, {"id", id}}), nullptr);
        return tree;
    }

    // A controller moved on the MIDI input, then the processor's timer tick.
    static void moveController(ZOLTAudioProcessor& p, int controller, int value)
    {
        // One controller message on MIDI channel 1 at sample 0 is the whole input.
        juce::MidiBuffer buffer;
        buffer.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 0);
        p.controller().midiLearn().pushControllers(buffer);
        // applyMidi stands in for the timer tick. In these tests, a pending learn is completed by
        // a pushed controller only after this call.
        p.applyMidi();
    }

    // The menu as it stands now, and the user's choice in it.
    static void choose(MidiLearn& midiLearn, int result)
    {
        // The assigned-controllers list is rebuilt from the current state on every call. A forget
        // id such as 120 therefore resolves against the assignments that exist at the moment of
        // the choice.
        midiMenu::handleResult(midiLearn, result, midiMenu::assignedControllers(midiLearn));
    }

    // Rows of the "Forget an Assignment" submenu. The result is an empty vector when the menu has
    // no such submenu and when the submenu has no items.
    static std::vector<MenuRow> forgetRows(const MidiLearn& learn)
    {
        const auto menu = midiMenu::build(learn, midiMenu::assignedControllers(learn));
        const auto* forget = subMenu(menu, "Forget an Assignment");
        return forget != nullptr ? menuRows(*forget) : std::vector<MenuRow>{};
    }

    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
    MidiLearn& learn = processor.controller().midiLearn();
};

// A new instance has nothing assigned. That is why "Forget an Assignment" and "Clear All" are
// disabled, while Revert and Save stay enabled. Top-level actions use ids 1 to 4, and the commands
// to learn use 10 to 12.
TEST_F(MidiMenuTest, MenuOfANewInstance)
{
    const auto menu = midiMenu::build(learn, midiMenu::assignedControllers(learn));
    EXPECT_EQ(menuRows(menu), (std::vector<MenuRow>{{1, "MIDI Learn", true, false},
                                                    {0, "Assign the Next CC to", true, false},
                                                    {0, "Forget an Assignment", false, false},
                                                    {0, "-", true, false},
                                                    {2, "Clear All", false, false},
                                                    {3, "Revert to Default", true, false},
                                                    {4, "Save as Default", true, false}}));
    ASSERT_NE(subMenu(menu, "Assign the Next CC to"), nullptr);
    EXPECT_EQ(menuRows(*subMenu(menu, "Assign the Next CC to")),
              (std::vector<MenuRow>{{10, "Previous Band", true, false},
                                    {11, "Next Band", true, false},
                                    {12, "Delete Band", true, false}}));
    // The item above is disabled. forgetRows yields nothing for it, whether it carries no submenu
    // or an empty one.
    EXPECT_TRUE(forgetRows(learn).empty());
}

TEST_F(MidiMenuTest, AssignmentsAreListedByControllerWithTheirTargets)
{
    // The map is loaded out of controller order (74, 7, 21). The forget rows below come sorted by
    // number, each with id 100 + controller: 7 gives 107, 21 gives 121 and 74 gives 174.
    learn.loadState(mapTree({{74, "activeBand", "gain"}, {7, "parameter", "out"}, {21, "deleteBand", ""}}));
    // Learning is switched on only to see the tick on item 1.
    learn.setLearning(true);

    const auto menu = midiMenu::build(learn, midiMenu::assignedControllers(learn));
    const auto rows = menuRows(menu);
    EXPECT_EQ(rows.front(), (MenuRow{1, "MIDI Learn", true, true})) << "ticked while learning";
    EXPECT_EQ(rows[2], (MenuRow{0, "Forget an Assignment", true, false}));
    EXPECT_EQ(rows[4], (MenuRow{2, "Clear All", true, false}));
    // The parameter's text comes from targetName, so the expected row does not depend on how that
    // parameter is named for display.
    EXPECT_EQ(
        forgetRows(learn),
        (std::vector<MenuRow>{{107, "CC 7: " + learn.targetName({MidiLearn::Kind::parameter, "out"}), true, false},
                              {121, "CC 21: Delete Band", true, false},
                              {174, "CC 74: Selected Band Gain", true, false}}));
}

// Choosing learn toggles learning. Choosing a command to learn starts learning with that command
// pending, and choosing learn again stops learning and drops the command as well.
TEST_F(MidiMenuTest, LearnTogglesAndDropsAPendingCommand)
{
    choose(learn, midiMenu::learn);
    EXPECT_TRUE(learn.isLearning());
    choose(learn, midiMenu::learn);
    EXPECT_FALSE(learn.isLearning());

    choose(learn, midiMenu::learnDeleteBand);
    EXPECT_TRUE(learn.isLearning());
    EXPECT_TRUE(learn.isCommandPending());
    choose(learn, midiMenu::learn);
    EXPECT_FALSE(learn.isLearning());
    EXPECT_FALSE(learn.isCommandPending());

    // Controller 30 moves after learning was stopped, so there is no pending command left to take
    // it.
    moveController(processor, 30, 100);
    EXPECT_TRUE(learn.getMappings().empty()) << "the dropped command learns nothing";
}

TEST_F(MidiMenuTest, LearnedBandCommandIsListedAndForgottenAlone)
{
    learn.loadState(mapTree({{74, "activeBand", "gain"}}));
    choose(learn, midiMenu::learnNextBand);
    // The pending next-band command takes controller 20. Learning then ends by itself, without a
    // second menu choice.
    moveController(processor, 20, 90);

    EXPECT_FALSE(learn.isLearning());
    EXPECT_EQ(forgetRows(learn), (std::vector<MenuRow>{{120, "CC 20: Next Band", true, false},
                                                       {174, "CC 74: Selected Band Gain", true, false}}));

    // Id 120 is 100 + 20, so only the CC 20 assignment is forgotten and CC 74 stays.
    choose(learn, 120);
    EXPECT_EQ(forgetRows(learn), (std::vector<MenuRow>{{174, "CC 74: Selected Band Gain", true, false}}));

    choose(learn, midiMenu::learnPreviousBand);
    moveController(processor, 1, 0);
    // By now both CC 1 (previous band) and CC 74 are assigned. Clear All removes them together.
    choose(learn, midiMenu::clearAll);
    EXPECT_TRUE(learn.getMappings().empty());
}

TEST_F(MidiMenuTest, SaveAsDefaultKeepsOtherSettingsAndRevertRestoresInAnotherInstance)
{
    // The settings file lives in the temporary data folder. It is preloaded with an unrelated
    // OTHER child and an older one-entry MIDI map (CC 5), to see what a save replaces.
    const auto settings = data.get().getChildFile("Settings.xml");
    settings.replaceWithText("<?xml version=\"1.0\"?>\r\n<ZOLTSettings><OTHER keep=\"1\"/>"
                             "<MIDI><CC number=\"5\" kind=\"nextBand\" id=\"\"/></MIDI></ZOLTSettings>\r\n");
    learn.loadState(mapTree({{74, "activeBand", "gain"}, {7, "parameter", "out"}}));
    const auto saved = learn.getMappings();

    // Only the MIDI child is rewritten. The expected count of 2 is the loaded 74 and 7, so the old
    // CC 5 entry is gone rather than added to.
    choose(learn, midiMenu::saveAsDefault);
    const auto xml = juce::parseXML(settings);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("ZOLTSettings"));
    EXPECT_NE(xml->getChildByName("OTHER"), nullptr) << "other children survive";
    ASSERT_NE(xml->getChildByName("MIDI"), nullptr);
    EXPECT_EQ(xml->getChildByName("MIDI")->getNumChildElements(), 2);

    // A second instance starts from a different map (CC 99). Reverting loads the saved file over
    // it and yields exactly the mappings that were saved.
    ZOLTAudioProcessor other;
    other.controller().midiLearn().loadState(mapTree({{99, "previousBand", ""}}));
    choose(other.controller().midiLearn(), midiMenu::revertToDefault);
    EXPECT_EQ(other.controller().midiLearn().getMappings(), saved);

    settings.deleteFile();
    // With the file deleted, reverting leaves no mappings at all, rather than keeping the CC 99
    // map that was there.
    choose(other.controller().midiLearn(), midiMenu::revertToDefault);
    EXPECT_TRUE(other.controller().midiLearn().getMappings().empty()) << "without a settings file nothing is left";
}

} // namespace
