// The header menus as the main view runs them: the keys and labels they refresh, the undo steps they make and
// the instance they act on.
#include "ui/MainView.h"

#include "MenuTestItems.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/DispatchMessages.h"
#include "support/TempDataFolder.h"
#include "ui/OnScreen.h"
#include "ui/widgets/DialogLook.h"

#include <gtest/gtest.h>

namespace
{

using zolt::test::menuRows;

// Dialogs need a desktop: these tests run where an X display is given (xvfb-run) and are skipped elsewhere.
using zolt::test::openDisplay;

// Yields the current modal component if it is an `AlertWindow`, or null otherwise.
juce::AlertWindow* openDialog()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// Presses the dialog's button with this result and lets the modal manager deliver it.
void answer(juce::AlertWindow* dialog, int result)
{
    // An `ASSERT` in a void helper only returns from the helper. The calling test carries on,
    // which is why callers check the dialog themselves first.
    ASSERT_NE(dialog, nullptr);
    // Ends the modal state with this result, then runs the message loop so the dialog's callback
    // is delivered.
    dialog->exitModalState(result);
    zolt::test::dispatchMessages(30);
}

class MainViewMenuTest : public ::testing::Test
{
protected:
    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
    zolt::MainView view{processor.controller()};
};

TEST_F(MainViewMenuTest, ChoosingLinearPhaseShowsTheResolutionKeyAndUndoHidesIt)
{
    // Menu result 3 picks Linear Phase, while `setChoice` index 2 picks it in `MainViewTest.cpp`.
    // Choice results are therefore one above the choice index, which leaves 0 for a dismissed
    // menu.
    const auto entries = processor.controller().history().numEntries();
    view.choiceMenuResult("mode", 3);
    EXPECT_EQ(view.modeKey.getText(), "LINEAR PHASE");
    EXPECT_TRUE(view.resolutionKey.isVisible());
    EXPECT_EQ(view.resolutionKey.getText(), "MEDIUM");
    EXPECT_EQ(processor.controller().history().numEntries(), entries + 1);

    // Choosing the already ticked item again changes nothing and adds no step.
    view.choiceMenuResult("mode", 3);
    EXPECT_EQ(processor.controller().history().numEntries(), entries + 1) << "the ticked choice adds no step";

    // Undoing the mode change restores Zero Latency, which hides the resolution key again.
    view.undo();
    EXPECT_EQ(view.modeKey.getText(), "ZERO LATENCY");
    EXPECT_FALSE(view.resolutionKey.isVisible());
}

TEST_F(MainViewMenuTest, MenusAreBuiltFromTheViewsProcessor)
{
    // `depth` is not a choice parameter, so its menu has no rows.
    EXPECT_EQ(menuRows(view.buildChoiceMenu("character", 3)).size(), 3u);
    EXPECT_EQ(menuRows(view.buildChoiceMenu("depth", 3)).size(), 0u) << "no choice parameter, no items";
    EXPECT_EQ(menuRows(view.buildResolutionMenu()).at(1).text, "Medium  (96 ms)");
    // Empty arguments still build the menus. Only the first row's text is checked.
    EXPECT_EQ(menuRows(view.buildMidiMenu({})).front().text, "MIDI Learn");
    EXPECT_EQ(menuRows(view.buildPresetMenu(zolt::PresetManager::factoryNames(), {})).front().text, "Factory");
}

TEST_F(MainViewMenuTest, MidiLearnLightsTheKeyAtOnce)
{
    // Result 1 turns learning on, and the key lights at once without a timer tick. Result 0 is a
    // dismissed menu and leaves learning on.
    view.midiMenuResult(1, {});
    EXPECT_TRUE(processor.controller().midiLearn().isLearning());
    EXPECT_TRUE(view.midiKey.lit);
    view.midiMenuResult(0, {});
    EXPECT_TRUE(processor.controller().midiLearn().isLearning()) << "a dismissed menu changes nothing";
}

TEST_F(MainViewMenuTest, PresetActionsUpdateThePresetLabel)
{
    const auto factory = zolt::PresetManager::factoryNames();
    // Result 101 loads the factory preset at index 1 of the list passed in, and the label shows
    // its name in upper case.
    view.presetMenuResult(101, factory, {});
    EXPECT_EQ(view.presetLabel, factory[1].name.toUpperCase());

    // Saving under a typed name and renaming both update the label immediately, in upper case.
    view.saveAsTyped("Save Preset As", "My Mix");
    EXPECT_EQ(view.presetLabel, "MY MIX");
    view.renameAsTyped("Your Mix");
    EXPECT_EQ(view.presetLabel, "YOUR MIX");
}

TEST_F(MainViewMenuTest, AViewOfAnotherInstanceActsOnThatInstance)
{
    ZOLTAudioProcessor other;
    zolt::MainView otherView(other.controller());
    const auto ownEntries = processor.controller().history().numEntries();
    // Every action goes through the other view. The checks below show that only the other instance
    // changed, and this processor kept its history, learn state and "Default" preset.
    otherView.choiceMenuResult("character", 2);
    otherView.midiMenuResult(1, {});
    otherView.saveAsTyped("Save Preset", "Other's");

    EXPECT_EQ(other.controller().presets().getCurrent().name, "Other's");
    EXPECT_TRUE(other.controller().midiLearn().isLearning());
    EXPECT_EQ(processor.controller().history().numEntries(), ownEntries);
    EXPECT_FALSE(processor.controller().midiLearn().isLearning());
    EXPECT_EQ(processor.controller().presets().getCurrent().name, "Default");
}

TEST_F(MainViewMenuTest, NameDialogGivesTheTypedNameOnlyOnSave)
{
    // Dialogs need a desktop. Without an X display the test is skipped, not failed.
    if (!openDisplay())
        GTEST_SKIP() << "no X display";

    juce::StringArray names;
    const auto record = [&names](const juce::String& name) { names.add(name); };

    // `askName` opens a modal dialog titled as given, with the text field "name" prefilled. The
    // callback receives the field's contents only when the dialog ends with result 1.
    view.askName("Rename Preset", "Old Name", record);
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Rename Preset");
    EXPECT_NE(dynamic_cast<zolt::ui::DialogLook*>(&dialog->getLookAndFeel()), nullptr) << "the interface's look";
    EXPECT_EQ(dialog->getNumButtons(), 2);
    EXPECT_EQ(dialog->getTextEditorContents("name"), "Old Name");
    dialog->getTextEditor("name")->setText("New Name");
    answer(dialog, 1);
    EXPECT_EQ(names, juce::StringArray{"New Name"});
    // Once answered, no modal dialog remains.
    EXPECT_EQ(openDialog(), nullptr) << "the dialog is gone, deleted once";

    view.askName("Save Preset", "", record);
    // Result 0 is Cancel: the callback is not called.
    answer(openDialog(), 0);
    EXPECT_EQ(names.size(), 1) << "Cancel gives nothing";

    // This typed name brings up a warning dialog rather than a save. The test checks only its icon
    // and look, then dismisses it with result 0.
    view.saveAsTyped("Save Preset", "clean low end");
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_NE(dynamic_cast<zolt::ui::DialogLook*>(&dialog->getLookAndFeel()), nullptr);
    answer(dialog, 0);
}

TEST_F(MainViewMenuTest, CtrlSDialogSavesUnderTheTypedName)
{
    if (!openDisplay())
        GTEST_SKIP() << "no X display";

    // Ctrl+S opens the "Save Preset" dialog. Saving with "Typed" makes the current preset
    // `{"Typed", true}` and updates the label.
    view.savePreset();
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Save Preset");
    dialog->getTextEditor("name")->setText("Typed");
    answer(dialog, 1);
    EXPECT_EQ(processor.controller().presets().getCurrent(), (zolt::PresetRef{"Typed", true}));
    EXPECT_EQ(view.presetLabel, "TYPED");

    // Result 4 with empty lists asks for confirmation in a "Delete Preset" dialog. Result 0 keeps
    // the preset.
    view.presetMenuResult(4, {}, {});
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Delete Preset");
    EXPECT_NE(dynamic_cast<zolt::ui::DialogLook*>(&dialog->getLookAndFeel()), nullptr);
    answer(dialog, 0);
    EXPECT_EQ(processor.controller().presets().getCurrent().name, "Typed") << "Cancel keeps the preset";

    // Confirming with result 1 deletes the preset. The current reference becomes `{"", false}` and
    // the label reads NO PRESET.
    view.presetMenuResult(4, {}, {});
    answer(openDialog(), 1);
    EXPECT_EQ(processor.controller().presets().getCurrent(), (zolt::PresetRef{"", false}));
    EXPECT_EQ(view.presetLabel, "NO PRESET");
}

TEST(MainViewDialogs, MenusOpenAndADismissOrAClosedViewChangesNothing)
{
    if (!openDisplay())
        GTEST_SKIP() << "no X display";

    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
    auto view = std::make_unique<zolt::MainView>(processor.controller());
    view->setSize(1100, 660);
    // The view is placed on the desktop so its menus can open as windows of their own.
    view->addToDesktop(0);
    view->setVisible(true);
    const auto entries = processor.controller().history().numEntries();

    // Each function opens one of the four header menus.
    const std::function<void()> shows[] = {[&] { view->showPresetMenu(); }, [&] { view->showMidiMenu(); },
                                           [&] { view->showChoiceMenu("mode", view->modeKey, 3); },
                                           [&] { view->showResolutionMenu(); }};
    auto& desktop = juce::Desktop::getInstance();
    for (std::size_t i = 0; i < std::size(shows); ++i)
    {
        // A menu is a window of its own: it may take a while on a busy X server.
        const int windows = desktop.getNumComponents();
        shows[i]();
        // Waits at most 100 dispatch rounds for the desktop's component count to change, which
        // means the menu's window has appeared.
        for (int wait = 0; wait < 100 && desktop.getNumComponents() == windows; ++wait)
            zolt::test::dispatchMessages(20);
        // `dismissAllActiveMenus` returning true shows the menu was open.
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()) << "menu " << i << " was open";
        zolt::test::dispatchMessages(20);
    }

    // A menu is left open while the view is destroyed. Its dismissal afterwards must not reach the
    // deleted view: no step, no learning, and the preset unchanged.
    view->showChoiceMenu("mode", view->modeKey, 3);
    zolt::test::dispatchMessages(20);
    view.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    zolt::test::dispatchMessages(20);

    EXPECT_EQ(processor.controller().history().numEntries(), entries);
    EXPECT_FALSE(processor.controller().midiLearn().isLearning());
    EXPECT_EQ(processor.controller().presets().getCurrent(), (zolt::PresetRef{"Default", false}));
}

TEST(MainViewDialogs, AnAnswerAfterTheViewClosedIsIgnored)
{
    if (!openDisplay())
        GTEST_SKIP() << "no X display";

    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
    auto view = std::make_unique<zolt::MainView>(processor.controller());
    bool called = false;
    // The dialog is answered with Save only after its view is gone, and the callback must not run.
    view->askName("Save Preset", "", [&called](const juce::String&) { called = true; });
    auto* dialog = openDialog();
    view.reset();
    answer(dialog, 1);
    EXPECT_FALSE(called);
}

} // namespace
