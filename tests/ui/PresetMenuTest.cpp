// The preset menu: its items in each preset state, and what its choices, typed names and answers do, with the
// dialogs and the clipboard replaced by a recording view.
#include "ui/PresetMenu.h"

#include "MenuTestItems.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using zolt::PresetRef;
using zolt::test::MenuRow;
using zolt::test::menuRows;
using zolt::test::subMenu;
namespace presetMenu = zolt::ui::presetMenu;

// Stands in for the main view: records what it was asked and answers the dialogs as the test says.
struct RecordingView
{
    // One dialog as the view was asked to show it. text is the name field's initial value for
    // askName, the question for confirm and the message for warn.
    struct Question
    {
        juce::String title, text;
    };

    // Each callback captures this recorder, so the recorder must outlive the view and every
    // callback kept from it. The dialog callbacks are stored instead of being run, so a dialog
    // stays open until the test answers it.
    presetMenu::View view()
    {
        presetMenu::View v;
        v.refreshAll = [this] { ++refreshAlls; };
        v.refresh = [this] { ++refreshes; };
        // Only the latest name callback is kept. A second askName before typeName replaces the
        // first one, and that earlier dialog can then no longer be answered.
        v.askName = [this](const juce::String& title, const juce::String& initial,
                           std::function<void(const juce::String&)> onName)
        {
            asked.push_back({title, initial});
            pendingName = std::move(onName);
        };
        // onYes is kept for answerDelete. Answering "no" is modelled by never calling
        // answerDelete, which leaves the callback unrun.
        v.confirm = [this](const juce::String& title, const juce::String& question, std::function<void()> onYes)
        {
            asked.push_back({title, question});
            pendingYes = std::move(onYes);
        };
        v.warn = [this](const juce::String& title, const juce::String& message) {
            warnings.push_back({title, message});
        };
        // Copy and paste share this one field. Settings copied from one instance can therefore be
        // pasted into another through the same recorder, and a test can put any text here to
        // paste.
        v.copyText = [this](const juce::String& text) { clipboard = text; };
        v.pastedText = [this] { return clipboard; };
        // The folder is recorded rather than shown in a file browser.
        v.openFolder = [this](const juce::File& folder) { opened.push_back(folder); };
        return v;
    }

    // The user types a name and presses "Save".
    void typeName(const juce::String& text)
    {
        ASSERT_TRUE(pendingName != nullptr) << "no name dialog is open";
        // std::exchange clears the member before the callback runs. If the callback opens another
        // name dialog, that new callback stays pending instead of being wiped afterwards.
        std::exchange(pendingName, nullptr)(text);
    }
    void answerDelete()
    {
        ASSERT_TRUE(pendingYes != nullptr) << "no question is open";
        std::exchange(pendingYes, nullptr)();
    }

    // Counters of refreshAll and refresh calls. The dialogs asked and the warnings shown are kept
    // in the order they came.
    int refreshAlls = 0;
    int refreshes = 0;
    std::vector<Question> asked;
    std::vector<Question> warnings;
    std::function<void(const juce::String&)> pendingName;
    std::function<void()> pendingYes;
    juce::String clipboard;
    std::vector<juce::File> opened;
};

// Fixture for the preset menu tests. menu() and choose() each take fresh contents from the
// controller, so a choice is resolved against the preset lists as they stand at that moment.
// ResultIdsNameTheListsThatWereShown instead keeps an earlier snapshot.
class PresetMenuTest : public ::testing::Test
{
protected:
    juce::PopupMenu menu() { return presetMenu::build(presetMenu::takeContents(processor.controller())); }
    void choose(int result)
    {
        presetMenu::handleResult(processor.controller(), presetMenu::takeContents(processor.controller()), result,
                                 view());
    }
    presetMenu::View view() { return recorder.view(); }

    std::vector<MenuRow> actionRows()
    {
        auto rows = menuRows(menu());
        // The first two rows are the Factory and My Presets submenus. What remains is compared
        // with actions().
        rows.erase(rows.begin(), rows.begin() + 2); // the two submenus
        return rows;
    }
    std::vector<MenuRow> submenuRows(const char* name)
    {
        const auto built = menu();
        const auto* sub = subMenu(built, name);
        // The result is empty when no submenu carries that text.
        return sub != nullptr ? menuRows(*sub) : std::vector<MenuRow>{};
    }

    // Needs the Save As choice to leave a name dialog pending, which typeName then answers.
    void saveAs(const juce::String& name)
    {
        choose(presetMenu::saveAs);
        recorder.typeName(name);
    }

    juce::RangedAudioParameter& parameter(const char* id)
    {
        return *processor.controller().parameters().getParameter(id);
    }
    // The value is normalised to 0..1 and set inside one complete begin and end gesture, so the
    // change arrives as a single edit.
    void setNormalised(const char* id, float value)
    {
        parameter(id).beginChangeGesture();
        parameter(id).setValueNotifyingHost(value);
        parameter(id).endChangeGesture();
    }

    // The preset folder sits inside the temporary data folder. presetFiles lists only its direct
    // files, sorted with case counting (sort(false)), so the joined names compared below have a
    // fixed order.
    juce::File presetsFolder() const { return data.get().getChildFile("Presets"); }
    juce::StringArray presetFiles() const
    {
        juce::StringArray names;
        for (const auto& file : presetsFolder().findChildFiles(juce::File::findFiles, false))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }

    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
    RecordingView recorder;
};

// The expected rows after the two submenus. Save, Rename and Delete are enabled only while a user
// preset is current, and the ids run from 1 to 8.
std::vector<MenuRow> actions(bool userPresetIsCurrent)
{
    return {{0, "-", true, false},
            {1, "Save", userPresetIsCurrent, false},
            {2, "Save As...", true, false},
            {3, "Rename...", userPresetIsCurrent, false},
            {4, "Delete", userPresetIsCurrent, false},
            {0, "-", true, false},
            {5, "Copy Settings", true, false},
            {6, "Paste Settings", true, false},
            {0, "-", true, false},
            {7, "Save as Default for New Instances", true, false},
            {8, "Open Presets Folder", true, false}};
}

// A new instance lists each factory preset with id 100 + its index, so the second one has id 101.
// Only the first, "Default", is ticked, as it is current; My Presets is shown but disabled.
TEST_F(PresetMenuTest, MenuOfANewInstance)
{
    const auto rows = menuRows(menu());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (MenuRow{0, "Factory", true, false}));
    EXPECT_EQ(rows[1], (MenuRow{0, "My Presets", false, false})) << "listed but disabled without user presets";
    EXPECT_EQ(actionRows(), actions(false));

    const auto factory = submenuRows("Factory");
    const auto names = zolt::PresetManager::factoryNames();
    ASSERT_EQ(factory.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(factory[i], (MenuRow{100 + static_cast<int>(i), names[i].name, true, i == 0}));
    EXPECT_EQ(factory[0].text, "Default");
}

// Save As with a factory preset current. The typed name becomes the file name plus ".zoltpreset",
// the ZOLTPRESET root's name attribute and the current user preset.
TEST_F(PresetMenuTest, SaveAsWritesAUserPresetThatBecomesCurrent)
{
    choose(presetMenu::saveAs);
    ASSERT_EQ(recorder.asked.size(), 1u);
    EXPECT_EQ(recorder.asked[0].title, "Save Preset As");
    EXPECT_EQ(recorder.asked[0].text, "") << "a factory preset is current: the dialog opens empty";

    recorder.typeName("My Mix");
    EXPECT_TRUE(recorder.warnings.empty());
    EXPECT_EQ(presetFiles().joinIntoString("|"), "My Mix.zoltpreset");
    const auto xml = juce::parseXML(presetsFolder().getChildFile("My Mix.zoltpreset"));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("ZOLTPRESET"));
    EXPECT_EQ(xml->getStringAttribute("name"), "My Mix");
    EXPECT_EQ(processor.controller().presets().getCurrent(), (PresetRef{"My Mix", true}));

    EXPECT_EQ(menuRows(menu())[1], (MenuRow{0, "My Presets", true, false}));
    // User presets are numbered from 1000. The new preset is the one ticked, and no factory row is
    // ticked any more.
    EXPECT_EQ(submenuRows("My Presets"), (std::vector<MenuRow>{{1000, "My Mix", true, true}}));
    for (const auto& row : submenuRows("Factory"))
        EXPECT_FALSE(row.ticked) << row;
    EXPECT_EQ(actionRows(), actions(true));

    // With a user preset current, the name dialog opens holding that preset's name.
    choose(presetMenu::saveAs);
    EXPECT_EQ(recorder.asked.back().text, "My Mix") << "a user preset is current: the dialog holds its name";
}

TEST_F(PresetMenuTest, RejectedNamesAreReportedAndWriteNothing)
{
    // One rejected name: why it is rejected (used as the trace label), the text typed and the
    // warning expected.
    struct Case
    {
        const char* why;
        juce::String typed;
        const char* message;
    };
    // The cases expect a name to be judged after trimming spaces and leaving out characters a file
    // name cannot hold. An empty result or dots alone are refused, and factory names match
    // regardless of letter case.
    const Case cases[] = {
        {"only spaces", "    ", "Type a name"},
        {"only characters a file name cannot hold", "\\/:*?\"<>|", "Type a name"},
        {"only dots", "...", "Type a name"},
        {"a factory preset's name", "Clean Low End", "This is a factory preset's name"},
        {"a factory name with spaces around it", "  Default ", "This is a factory preset's name"},
        {"a factory name in small letters", "clean low end", "This is a factory preset's name"},
    };
    // Each case must warn once under the title passed in. It must create no preset folder and
    // leave the factory "Default" current.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        recorder.warnings.clear();
        presetMenu::saveUnderName(processor.controller(), "Save Preset", c.typed, view());
        ASSERT_EQ(recorder.warnings.size(), 1u);
        EXPECT_EQ(recorder.warnings[0].title, "Save Preset");
        EXPECT_EQ(recorder.warnings[0].text, c.message);
        EXPECT_FALSE(presetsFolder().exists());
        EXPECT_EQ(processor.controller().presets().getCurrent(), (PresetRef{"Default", false}));
    }
}

// Path-like names are accepted without a warning. Every file written anywhere under the data
// folder must lie directly in the preset folder, and nothing may appear beside the data folder.
TEST_F(PresetMenuTest, TypedNamesNeverLeaveThePresetsFolder)
{
    for (const auto* typed : {"../../Escaped", "/tmp/Escaped", "~/Escaped", "..\\Escaped", "sub/dir/Escaped"})
        presetMenu::saveUnderName(processor.controller(), "Save Preset", typed, view());

    EXPECT_TRUE(recorder.warnings.empty());
    for (const auto& file : data.get().findChildFiles(juce::File::findFiles, true))
        EXPECT_EQ(file.getParentDirectory(), presetsFolder()) << file.getFullPathName();
    EXPECT_FALSE(data.get().getSiblingFile("Escaped.zoltpreset").exists());
}

// With a factory preset current, saveOrAskName opens a name dialog titled "Save Preset". Once
// "Bass Cut" is current and modified, it writes the file without a dialog, which clears the
// modified state and leaves one file.
TEST_F(PresetMenuTest, CtrlSSavesTheUserPresetOrAsksForAName)
{
    presetMenu::saveOrAskName(processor.controller(), view());
    ASSERT_EQ(recorder.asked.size(), 1u);
    EXPECT_EQ(recorder.asked[0].title, "Save Preset");
    EXPECT_EQ(recorder.asked[0].text, "");
    recorder.typeName("Bass Cut");

    setNormalised("b01_used", 1.0f);
    ASSERT_TRUE(processor.controller().presets().isModified());
    const auto asked = recorder.asked.size();
    presetMenu::saveOrAskName(processor.controller(), view());
    EXPECT_EQ(recorder.asked.size(), asked) << "no dialog for a user preset";
    EXPECT_FALSE(processor.controller().presets().isModified()) << "its file now holds the change";
    EXPECT_EQ(presetFiles().joinIntoString("|"), "Bass Cut.zoltpreset");
}

TEST_F(PresetMenuTest, LoadingFromTheMenuAndAgainDiscardsChanges)
{
    const auto names = zolt::PresetManager::factoryNames();
    // firstFactory + 1 is the second factory preset. Loading it calls refreshAll once.
    choose(presetMenu::firstFactory + 1);
    EXPECT_EQ(processor.controller().presets().getCurrent(), names[1]);
    EXPECT_EQ(recorder.refreshAlls, 1);

    setNormalised("out", 0.9f);
    ASSERT_TRUE(processor.controller().presets().isModified());
    // Choosing the ticked preset again reloads it from its source, which discards the change to
    // "out".
    choose(presetMenu::firstFactory + 1);
    EXPECT_FALSE(processor.controller().presets().isModified()) << "the ticked preset loads again";

    // Ids beyond the lists that were shown load nothing.
    const auto before = recorder.refreshAlls;
    // firstFactory + names.size() is one past the last factory preset, and firstUser names nothing
    // while no user preset exists. Neither choice loads or refreshes anything.
    choose(presetMenu::firstFactory + static_cast<int>(names.size()));
    choose(presetMenu::firstUser);
    EXPECT_EQ(recorder.refreshAlls, before);
    EXPECT_EQ(processor.controller().presets().getCurrent(), names[1]);
}

TEST_F(PresetMenuTest, ResultIdsNameTheListsThatWereShown)
{
    saveAs("B Preset");
    // The snapshot is taken while "B Preset" is the only user preset, so firstUser means "B
    // Preset" in it.
    const auto shown = presetMenu::takeContents(processor.controller());
    saveAs("A Preset"); // sorts before "B Preset" in a menu built now

    setNormalised("out", 0.2f);
    // The old snapshot resolves firstUser to "B Preset", even though a menu built now would put "A
    // Preset" first.
    presetMenu::handleResult(processor.controller(), shown, presetMenu::firstUser, view());
    EXPECT_EQ(processor.controller().presets().getCurrent(), (PresetRef{"B Preset", true}));
}

// Rename refuses another preset's name with a warning titled "Rename Preset". It lets the preset
// keep its own name and, on a new name, renames the file and the current preset.
TEST_F(PresetMenuTest, RenameChecksTheNameAndKeepsItsOwn)
{
    saveAs("Other");
    saveAs("Mine");

    choose(presetMenu::rename);
    EXPECT_EQ(recorder.asked.back().title, "Rename Preset");
    EXPECT_EQ(recorder.asked.back().text, "Mine") << "opens holding the current name";
    recorder.typeName("Other");
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0].title, "Rename Preset");
    EXPECT_EQ(recorder.warnings[0].text, "Another preset already has this name");

    choose(presetMenu::rename);
    recorder.typeName("Mine");
    // The count is still 1: keeping its own name adds no warning.
    EXPECT_EQ(recorder.warnings.size(), 1u) << "its own name passes";

    choose(presetMenu::rename);
    recorder.typeName("Renamed");
    EXPECT_EQ(presetFiles().joinIntoString("|"), "Other.zoltpreset|Renamed.zoltpreset");
    EXPECT_EQ(processor.controller().presets().getCurrent(), (PresetRef{"Renamed", true}));
}

// The dialog was opened for "Mine", and "Other" becomes current before the answer. The typed name
// must rename neither, so both files keep their names.
TEST_F(PresetMenuTest, RenameActsOnlyOnThePresetTheDialogNamed)
{
    saveAs("Other");
    saveAs("Mine");
    choose(presetMenu::rename);
    processor.controller().presets().load({"Other", true}); // e.g. the host restored another state meanwhile
    recorder.typeName("Renamed");
    EXPECT_EQ(presetFiles().joinIntoString("|"), "Mine.zoltpreset|Other.zoltpreset");
}

// Delete first asks a question that names the preset, and the file stays until the answer. After
// it, no file remains, the current preset is unnamed and not a user preset, nothing is ticked and
// the user-only actions are disabled again.
TEST_F(PresetMenuTest, DeleteAsksFirstAndLeavesNoPreset)
{
    saveAs("My Mix");
    choose(presetMenu::remove);
    EXPECT_EQ(recorder.asked.back().title, "Delete Preset");
    EXPECT_EQ(recorder.asked.back().text, "Move \"My Mix\" to the recycle bin?");
    EXPECT_EQ(presetFiles().size(), 1) << "nothing happens before the answer";

    recorder.answerDelete();
    EXPECT_TRUE(recorder.warnings.empty());
    EXPECT_TRUE(presetFiles().isEmpty());
    EXPECT_EQ(processor.controller().presets().getCurrent(), (PresetRef{"", false}));
    EXPECT_EQ(menuRows(menu())[1], (MenuRow{0, "My Presets", false, false}));
    EXPECT_EQ(actionRows(), actions(false));
    for (const auto& row : submenuRows("Factory"))
        EXPECT_FALSE(row.ticked) << row;
}

// The question named "Asked About", and "Keep Me" became current before the yes. The test expects
// the recycle-bin warning and both files still in place.
TEST_F(PresetMenuTest, DeleteNeverRemovesAPresetTheQuestionDidNotName)
{
    saveAs("Keep Me");
    saveAs("Asked About");
    choose(presetMenu::remove);
    processor.controller().presets().load({"Keep Me", true}); // the current preset changed before the answer
    recorder.answerDelete();

    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0].title, "Delete Preset");
    EXPECT_EQ(recorder.warnings[0].text, "The preset could not be moved to the recycle bin.");
    EXPECT_EQ(presetFiles().joinIntoString("|"), "Asked About.zoltpreset|Keep Me.zoltpreset");
}

// Copy writes a text that starts with a "ZOLT-STATE 1" line. Pasting it into a second instance
// refreshes once, adds exactly one history entry and matches every parameter value.
TEST_F(PresetMenuTest, CopiedSettingsPasteIntoAnotherInstanceAsOneUndoStep)
{
    setNormalised("b03_used", 1.0f);
    setNormalised("b03_gain", 0.8f);
    setNormalised("bypass", 1.0f);
    choose(presetMenu::copySettings);
    EXPECT_TRUE(recorder.clipboard.startsWith("ZOLT-STATE 1\n"));

    ZOLTAudioProcessor other;
    const auto entries = other.controller().history().numEntries();
    presetMenu::handleResult(other.controller(), presetMenu::takeContents(other.controller()),
                             presetMenu::pasteSettings, view());
    EXPECT_EQ(recorder.refreshAlls, 1);
    EXPECT_EQ(other.controller().history().numEntries(), entries + 1);
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
        EXPECT_EQ(other.controller().parameters().getParameter(id)->getValue(), p->getValue()) << id;
    }

    // A text without that header neither refreshes nor adds a history entry.
    recorder.clipboard = "some other text";
    presetMenu::handleResult(other.controller(), presetMenu::takeContents(other.controller()),
                             presetMenu::pasteSettings, view());
    EXPECT_EQ(recorder.refreshAlls, 1) << "a foreign text changes nothing";
    EXPECT_EQ(other.controller().history().numEntries(), entries + 1);
}

// The default file's preset is named "Default". Saving it leaves "My Mix" current and adds no row
// to My Presets.
TEST_F(PresetMenuTest, SaveAsDefaultWritesBesideThePresetsAndKeepsTheCurrentPreset)
{
    saveAs("My Mix");
    choose(presetMenu::saveAsDefault);
    const auto xml = juce::parseXML(processor.controller().presets().defaultPresetFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("name"), "Default");
    EXPECT_EQ(processor.controller().presets().getCurrent(), (PresetRef{"My Mix", true}));
    EXPECT_EQ(submenuRows("My Presets").size(), 1u);
}

// The folder does not exist before the choice. Opening it creates it and then passes it to
// openFolder.
TEST_F(PresetMenuTest, OpenPresetsFolderCreatesItFirst)
{
    ASSERT_FALSE(presetsFolder().exists());
    choose(presetMenu::openFolder);
    EXPECT_TRUE(presetsFolder().isDirectory());
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], presetsFolder());
}

TEST_F(PresetMenuTest, EveryActionRefreshesTheHeader)
{
    // Ten choices, ids 1 to 9 plus 99, each refresh the header once, including ids that match no
    // action.
    for (const int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 99})
        choose(id);
    EXPECT_EQ(recorder.refreshes, 10);
}

} // namespace

// The folder path reaches the file browser as one argument, however it is spelt.
TEST(OpenInFileBrowser, PathIsPassedVerbatimAndNeverRunAsCommands)
{
    const zolt::test::TempDataFolder data;
    const auto bin = data.get().getChildFile("bin");
    bin.createDirectory();
    const auto record = data.get().getChildFile("opened.txt");
    const auto fake = bin.getChildFile("xdg-open");
    // The script writes its first argument to a ".part" file and then renames it. The record
    // therefore appears only when complete, so the polling below never reads half of it.
    fake.replaceWithText("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + ".part'\nmv '" +
                             record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                         false, false, "\n");
    fake.setExecutePermission(true);

    // The folder name holds quotes, $( ), backticks and ";". If the path were handed to a shell,
    // one of the touch commands would create a file named hacked.
    const auto folder = data.get().getChildFile("My \"Presets\" $(touch hacked) `touch hacked2` ; touch hacked3");
    folder.createDirectory();

    const auto path = juce::SystemStats::getEnvironmentVariable("PATH", {});
    ::setenv("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
    const auto started = zolt::platform::openInFileBrowser(folder);
    ::setenv("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE(started);

    // The launch may return before the script has run, so the test waits up to 200 × 10 ms = 2 s
    // for the record.
    for (int i = 0; i < 200 && !record.existsAsFile(); ++i)
        juce::Thread::sleep(10);
    // The script received exactly the folder's full path as its single first argument.
    EXPECT_EQ(record.loadFileAsString(), folder.getFullPathName());
    for (const auto* name : {"hacked", "hacked2", "hacked3"})
    {
        // None of the touch commands ran. This is checked both in the working directory and in the
        // data folder.
        EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile(name).exists()) << name;
        EXPECT_FALSE(data.get().getChildFile(name).exists()) << name;
    }
}
