// The main view: layout of its children and header keys, the header state after edits, the preset label, the
// editing header and the list of texts.
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

namespace
{

// Converts a choice index to the normalised value with `convertTo0to1` and sets it in one gesture.
// A failed `ASSERT` only returns from this helper.
void setChoice(ZOLTAudioProcessor& p, const char* id, int index)
{
    auto* parameter = dynamic_cast<juce::AudioParameterChoice*>(p.controller().parameters().getParameter(id));
    ASSERT_NE(parameter, nullptr) << id;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(index)));
    parameter->endChangeGesture();
}

void setNormalised(ZOLTAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.controller().parameters().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(value);
    parameter->endChangeGesture();
}

// Dereferences the lookup directly, so the id must exist.
float normalised(ZOLTAudioProcessor& p, const juce::String& id)
{
    return p.controller().parameters().getParameter(id)->getValue();
}

struct MainViewFixture : ::testing::Test
{
    // Held as the editor holds it, so the faces are parsed once per test, not at every text measurement.
    std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    // Declared before the processor, so the folder exists while the processor is built and
    // outlives it.
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    zolt::MainView view{processor.controller()};

    void layOut(int w, int h) { view.setBounds(0, 0, w, h); }
};

} // namespace

// For each size, the display starts at (16, 44) and is w − 32 wide and h − 162 high. The strip and
// the output section start at y = h − 108 and are 96 high. The output section is always 360 wide,
// and the strip takes the rest. At 1000 × 600 that gives 968 × 438, with the strip at y 492 and
// 608 + 360 = 968.
TEST_F(MainViewFixture, ChildrenAndHeaderKeysSitWhereTheLayoutPutsThem)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> display, strip, output;
    };
    const Case cases[] = {
        {1000, 600, {16, 44, 968, 438}, {16, 492, 608, 96}, {624, 492, 360, 96}},
        {1100, 660, {16, 44, 1068, 498}, {16, 552, 708, 96}, {724, 552, 360, 96}},
        {1320, 780, {16, 44, 1288, 618}, {16, 672, 928, 96}, {944, 672, 360, 96}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.w);
        layOut(c.w, c.h);
        EXPECT_EQ(view.display.getBounds(), c.display);
        EXPECT_EQ(view.bandStrip.getBounds(), c.strip);
        EXPECT_EQ(view.outputSection.getBounds(), c.output);

        // Right group, right to left, with the gap to the key on its right.
        EXPECT_EQ(view.sizeKey.getRight(), c.w - 96);
        const std::pair<zolt::ui::TextKey*, int> chain[] = {
            {&view.midiKey, 26}, {&view.copySlotKey, 26}, {&view.slotBKey, 14}, {&view.slotAKey, 10},
            {&view.redoKey, 26}, {&view.undoKey, 14},     {&view.presetKey, 26}};
        const zolt::ui::TextKey* right = &view.sizeKey;
        for (const auto& [key, gap] : chain)
        {
            EXPECT_EQ(key->getRight(), right->getX() - gap) << key->getText();
            EXPECT_EQ(key->getY(), 14);
            EXPECT_EQ(key->getHeight(), 16);
            if (key != &view.presetKey)
                EXPECT_EQ(key->getWidth(), key->getPreferredWidth()) << key->getText();
            right = key;
        }
        // The mode key is fixed at x 204, and the character key follows 14 units after it unless
        // the resolution key sits between them.
        EXPECT_EQ(view.modeKey.getX(), 204);
        EXPECT_EQ(view.characterKey.getX(), view.modeKey.getRight() + 14);
    }
}

TEST_F(MainViewFixture, LinearPhaseShowsTheResolutionKeyBetweenModeAndCharacter)
{
    layOut(1100, 660);
    EXPECT_FALSE(view.resolutionKey.isVisible());
    EXPECT_EQ(view.modeKey.getText(), "ZERO LATENCY");
    EXPECT_EQ(view.characterKey.getText(), "CLEAN");

    // Mode index 2 is Linear Phase. The resolution key appears 10 units after the mode key and
    // pushes the character key 14 beyond it.
    setChoice(processor, "mode", 2);
    EXPECT_EQ(view.modeKey.getText(), "LINEAR PHASE") << "the attachment follows the parameter";
    EXPECT_TRUE(view.resolutionKey.isVisible());
    EXPECT_EQ(view.resolutionKey.getX(), view.modeKey.getRight() + 10);
    EXPECT_EQ(view.characterKey.getX(), view.resolutionKey.getRight() + 14);

    setChoice(processor, "lpres", 3);
    EXPECT_EQ(view.resolutionKey.getText(), "VERY HIGH");
    setChoice(processor, "character", 2);
    EXPECT_EQ(view.characterKey.getText(), "TUBE");

    // Mode 0 hides the resolution key, and the character key returns to 14 after the mode key.
    setChoice(processor, "mode", 0);
    EXPECT_FALSE(view.resolutionKey.isVisible());
    EXPECT_EQ(view.characterKey.getX(), view.modeKey.getRight() + 14);
}

TEST_F(MainViewFixture, HeaderStateFollowsHistorySlotsAndMidiLearn)
{
    layOut(1100, 660);
    // With only the initial history entry, undo is still enabled while redo is not.
    EXPECT_TRUE(view.undoKey.isEnabled());
    EXPECT_FALSE(view.redoKey.isEnabled()) << "one history entry";
    EXPECT_TRUE(view.slotAKey.lit);
    EXPECT_FALSE(view.slotBKey.lit);
    EXPECT_EQ(view.copySlotKey.getText(), "A > B");

    setNormalised(processor, "depth", 0.25f);
    view.commitAndRefresh();
    view.undo();
    EXPECT_TRUE(view.redoKey.isEnabled());
    EXPECT_TRUE(view.undoKey.isEnabled()) << "never disabled";

    // Choosing slot B lights B and turns the copy key's text around to "B > A".
    view.selectSlot(1);
    EXPECT_FALSE(view.slotAKey.lit);
    EXPECT_TRUE(view.slotBKey.lit);
    EXPECT_EQ(view.copySlotKey.getText(), "B > A");

    // The midi key's light follows the learn state at each timer tick.
    processor.controller().midiLearn().setLearning(true);
    view.timerCallback();
    EXPECT_TRUE(view.midiKey.lit);
    processor.controller().midiLearn().setLearning(false);
    view.timerCallback();
    EXPECT_FALSE(view.midiKey.lit);
}

TEST_F(MainViewFixture, PresetLabelShowsTheModifiedMarkAndNoPreset)
{
    layOut(1100, 660);
    EXPECT_EQ(view.presetLabel, "DEFAULT");
    EXPECT_EQ(view.presetKey.getText(), "DEFAULT");

    const auto depth = normalised(processor, "depth");
    // A value that differs from the preset adds the "*" mark. A difference of 0.00005 still counts
    // as equal, and bypass is never compared.
    setNormalised(processor, "depth", 0.9f);
    view.timerCallback();
    EXPECT_EQ(view.presetLabel, "DEFAULT*");
    setNormalised(processor, "depth", depth + 0.00005f);
    view.timerCallback();
    EXPECT_EQ(view.presetLabel, "DEFAULT") << "within 0.0001 of the preset";

    setNormalised(processor, "bypass", 1.0f);
    view.timerCallback();
    EXPECT_EQ(view.presetLabel, "DEFAULT") << "bypass never marks the preset modified";

    // Saving and removing change the label at the next tick. After removal it reads NO PRESET.
    ASSERT_TRUE(processor.controller().presets().saveAs("Mine"));
    view.timerCallback();
    EXPECT_EQ(view.presetLabel, "MINE");
    ASSERT_TRUE(processor.controller().presets().remove());
    view.timerCallback();
    EXPECT_EQ(view.presetLabel, "NO PRESET");
    EXPECT_EQ(view.presetKey.getText(), "NO PRESET");
}

// `shortenToFit` takes a predicate that says whether a text fits. Example: "ABCDEF" with room for
// 5 first becomes "ABCD~", with the last two characters replaced by "~". Each further step drops
// one more character before the "~". Texts of 3 characters stay whole. White space left before the
// "~" is trimmed: "AB  ~" becomes "AB~". A trailing "*" is kept after the "~".
TEST(MainView, ShorteningDropsOneCharacterPerStepBeforeTheTilde)
{
    struct Case
    {
        const char* why;
        const char* text;
        int maxLength; // the text fits when it has at most this many characters
        const char* expected;
    };
    const Case cases[] = {
        {"fits as it is", "ABCDEF", 6, "ABCDEF"},
        {"first step: last two characters become ~", "ABCDEF", 5, "ABCD~"},
        {"each further step removes the character before ~", "ABCDEF", 4, "ABC~"},
        {"a 4-character text that does not fit", "ABCD", 0, "AB~"},
        {"3 characters stay whole", "ABC", 0, "ABC"},
        {"trailing white space before ~ is trimmed", "AB  CDE", 5, "AB~"},
        {"the modified mark stays after the shortened name", "ABCDEF*", 5, "ABC~*"},
        {"a name of 3 characters keeps its mark", "ABC*", 0, "ABC*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            zolt::MainView::shortenToFit(c.text, [&](const juce::String& t) { return t.length() <= c.maxLength; }),
            c.expected)
            << c.why;
}

// `fitEditingText` tries each form in turn until one fits. The full text is 29 characters. Without
// "EDITING" it is 21. Below that, without shortening, the result is empty. With shortening, the
// longer name is shortened first ("LEAD~" at 22), then both in turn, down to 4 letters each
// ("ZOLT~" at 20). Next comes the way back alone (14), and finally "BACK", even with no room at
// all.
TEST(MainView, EditingKeyKeepsBothNamesAndShortensThemBeforeItDropsOne)
{
    struct Case
    {
        const char* why;
        const char* edited;
        const char* own;
        int maxLength; // a text fits when it has at most this many characters
        bool shortenNames;
        const char* expected;
    };
    const Case cases[] = {
        {"all of it", "BASS", "ZOLT 1", 40, false, "EDITING BASS   BACK TO ZOLT 1"},
        {"the word EDITING goes first", "BASS", "ZOLT 1", 28, false, "BASS   BACK TO ZOLT 1"},
        {"whole names only: nothing", "BASS", "ZOLT 1", 20, false, ""},
        {"shortening starts without the word", "BASS", "ZOLT 1", 40, true, "BASS   BACK TO ZOLT 1"},
        {"the longer name is shortened", "LEAD VOCALS", "ZOLT 1", 22, true, "LEAD~   BACK TO ZOLT 1"},
        {"then both, in turn", "LEAD VOCALS", "DRUM BUS", 21, true, "LEAD~   BACK TO DRUM~"},
        {"each keeps 4 characters", "BASS", "ZOLT 1", 20, true, "BASS   BACK TO ZOLT~"},
        {"shorter would say nothing: the way back alone", "BASS", "ZOLT 1", 19, true, "BACK TO ZOLT 1"},
        {"and at the last, BACK", "BASS", "ZOLT 1", 9, true, "BACK"},
        {"BACK even without room", "BASS", "ZOLT 1", 0, true, "BACK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            zolt::MainView::fitEditingText(
                c.edited, c.own, [&](const juce::String& t) { return t.length() <= c.maxLength; }, c.shortenNames),
            c.expected)
            << c.why;
}

TEST_F(MainViewFixture, EditingKeyNamesBothInstancesAtEverySizeTheHeaderAllows)
{
    ZOLTAudioProcessor own;
    // The processor shown is renamed "Bass", while `own` is the instance whose window this is.
    processor.setInstanceName("Bass");
    view.showEditingHeader(own.controller().instanceId(), own.getDisplayName(), [] {});
    const auto ownName = own.getDisplayName().toUpperCase();
    const auto full = "EDITING BASS   BACK TO " + ownName;
    struct Case
    {
        const char* why;
        int w, h, mode;
        juce::String text;
        bool presetShown;
    };
    const Case cases[] = {
        {"Small: both names, the preset key steps aside", 1000, 600, 0, "BASS   BACK TO " + ownName, false},
        {"Medium: both names beside the preset key", 1100, 660, 0, "BASS   BACK TO " + ownName, true},
        {"Medium, Linear Phase", 1100, 660, 2, "BASS   BACK TO " + ownName, false},
        {"Large: all of it", 1320, 780, 0, full, true},
        // No room for a name beside the way back: the tooltip names both.
        {"Small, Linear Phase", 1000, 600, 2, "BACK", false},
        {"Small again, Zero Latency", 1000, 600, 0, "BASS   BACK TO " + ownName, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Labels are updated before the layout, so the layout uses the new key widths.
        setChoice(processor, "mode", c.mode);
        view.updateChoiceLabels();
        layOut(c.w, c.h);
        const auto text = view.backKey.getText();
        EXPECT_EQ(text, c.text);
        // When both whole names show, the tooltip is the generic one. Otherwise the tooltip
        // carries the full editing text, so both names are still given.
        const bool wholeNames = text.endsWith("BASS   BACK TO " + ownName);
        EXPECT_EQ(view.backKey.getTooltip(), wholeNames ? juce::String("Back to the instance of this window") : full);
        EXPECT_GE(view.backKey.getWidth(), view.backKey.getPreferredWidth()) << text;
        // Whatever its text, the back key stays at least 14 after the character key and 26 before
        // the undo key, and the preset key, when shown, starts 24 after it.
        EXPECT_GE(view.backKey.getX(), view.characterKey.getRight() + 14);
        EXPECT_LE(view.backKey.getRight(), view.undoKey.getX() - 26);
        EXPECT_EQ(view.presetKey.isVisible(), c.presetShown);
        if (!c.presetShown)
            continue;
        EXPECT_EQ(view.presetKey.getText(), "DEFAULT");
        EXPECT_GE(view.presetKey.getX(), view.backKey.getRight() + 24) << text;
    }
}

TEST_F(MainViewFixture, BesideTheEditingKeyThePresetKeyShowsAReadablePartOfTheNameOrNothing)
{
    ZOLTAudioProcessor own;
    processor.setInstanceName("Bass");
    setChoice(processor, "mode", 2);
    view.updateChoiceLabels();
    layOut(1000, 600);
    view.timerCallback();
    EXPECT_TRUE(view.presetKey.isVisible()) << "its own view: the label is shortened as ever";
    // The own view at 1000 in Linear Phase shortens the label. Linear Phase differs from the
    // preset, so it ends in "~*".
    EXPECT_TRUE(view.presetKey.getText().endsWith("~*")) << "Linear Phase differs from the preset";

    view.showEditingHeader(own.controller().instanceId(), own.getDisplayName(), [] {});
    // Widths from the one where only a stub would fit up to one where the whole name does: the key is either
    // hidden or shows at least four letters of the name, clear of the editing key.
    for (int w = 1000; w <= 1320; w += 4)
    {
        SCOPED_TRACE(w);
        layOut(w, 600);
        if (!view.presetKey.isVisible())
            continue;
        const auto text = view.presetKey.getText();
        const auto name = text.trimCharactersAtEnd("*~");
        EXPECT_GE(name.length(), 4) << text;
        EXPECT_TRUE(juce::String("DEFAULT").startsWith(name)) << text;
        EXPECT_GE(view.presetKey.getX(), view.backKey.getRight() + 24) << text;
    }
    EXPECT_TRUE(view.presetKey.isVisible()) << "at 1320 units the whole name fits";

    // No layout call follows the mode change. `updateChoiceLabels` alone re-places the keys,
    // bringing the preset key back.
    view.setVisible(true);
    layOut(1100, 660);
    EXPECT_FALSE(view.presetKey.isVisible()) << "the way back takes the room";
    setChoice(processor, "mode", 0);
    view.updateChoiceLabels();
    EXPECT_TRUE(view.presetKey.isVisible()) << "room again: the key comes back";
}

TEST_F(MainViewFixture, AShortenedPresetNameKeepsItsModifiedMark)
{
    layOut(1000, 600);
    // A 44-character name cannot fit at 1000 × 600. Changing `out` then marks it modified, so the
    // mark must survive the shortening. The preferred width must fit between the character key +
    // 24 and the undo key − 26.
    ASSERT_TRUE(processor.controller().presets().saveAs(juce::String::repeatedString("Very long name ", 3).trim()));
    setNormalised(processor, "out", 0.9f);
    view.timerCallback();
    const auto text = view.presetKey.getText();
    EXPECT_TRUE(text.endsWith("~*")) << text;
    EXPECT_LE(view.presetKey.getPreferredWidth(), view.undoKey.getX() - 26 - view.characterKey.getRight() - 24);
}

// Without the mark, the shortened name ends in "~", and the key's right edge sits exactly 26
// before the undo key.
TEST_F(MainViewFixture, LongPresetNameIsShortenedToTheRoomLeftOfTheUndoKey)
{
    layOut(1000, 600);
    ASSERT_TRUE(processor.controller().presets().saveAs(juce::String::repeatedString("Very long name ", 3).trim()));
    view.timerCallback();
    const auto text = view.presetKey.getText();
    EXPECT_TRUE(text.endsWith("~")) << text;
    EXPECT_EQ(view.presetKey.getRight(), view.undoKey.getX() - 26);
    EXPECT_GE(view.presetKey.getX(), view.characterKey.getRight() + 24);
}

TEST_F(MainViewFixture, EditingHeaderNamesBothInstancesAndStaysClickable)
{
    ZOLTAudioProcessor own;
    processor.setInstanceName("Bass");
    int backs = 0;
    view.showEditingHeader(own.controller().instanceId(), own.getDisplayName(), [&] { ++backs; });
    // At the Large size the full editing text fits. The back key starts 24 after the character
    // key, and its width leaves at least 140 of the header's free room.
    layOut(1320, 780);

    EXPECT_TRUE(view.backKey.isVisible());
    EXPECT_EQ(view.display.windowInstanceId, own.controller().instanceId());
    EXPECT_EQ(view.backKey.getText(), "EDITING BASS   BACK TO " + own.getDisplayName().toUpperCase());
    EXPECT_EQ(view.backKey.getX(), view.characterKey.getRight() + 24);
    EXPECT_LE(view.backKey.getWidth(), view.undoKey.getX() - 26 - view.characterKey.getRight() - 140);
    EXPECT_GE(view.presetKey.getX(), view.backKey.getRight());

    // Clicking the back key calls the function given to `showEditingHeader` once.
    view.backKey.onClick();
    EXPECT_EQ(backs, 1);

    // The narrowest header: Small, in Linear Phase. The key keeps a clickable width.
    setChoice(processor, "mode", 2);
    layOut(1000, 600);
    EXPECT_GT(view.backKey.getWidth(), 0);
}

// The callbacks are called before any owner function is set and must do nothing. Setting the
// view's callbacks afterwards works: the display's callback reaches the view's callback set later,
// with the same id.
TEST_F(MainViewFixture, OwnerCallbacksThatAreNotSetDoNothing)
{
    view.sizeKey.onClick();
    view.backKey.onClick();
    view.display.onEditInstance(3);

    int sized = 0, edited = -1;
    view.onSizeKey = [&] { ++sized; };
    view.onEditInstance = [&](int id) { edited = id; };
    view.sizeKey.onClick();
    view.display.onEditInstance(3);
    EXPECT_EQ(sized, 1);
    EXPECT_EQ(edited, 3);
}

TEST_F(MainViewFixture, TextsStartWithTheHeaderAndListEveryKeyWithItsTooltip)
{
    layOut(1100, 660);
    // The size key's text is set so it appears among the collected texts.
    view.setSizeKeyText("100%");
    juce::StringArray texts;
    view.collectTexts(texts);

    // The list opens with the three header texts, then each key's text followed by its tooltip.
    const juce::StringArray start{"ZOLT",
                                  "EQUALIZER",
                                  "PX7 AUDIO",
                                  "UNDO",
                                  "Undo (Ctrl+Z)",
                                  "REDO",
                                  "Redo (Ctrl+Y)",
                                  "A",
                                  "Setting A",
                                  "B",
                                  "Setting B",
                                  "A > B",
                                  "Copy the current setting to the other one",
                                  "DEFAULT"};
    for (int i = 0; i < start.size(); ++i)
        EXPECT_EQ(texts[i], start[i]) << i;
    // Index 26 is the back key's tooltip, the last of the key pairs. Other texts follow: the
    // editing word, menu and dialog texts, and from index 62 the factory preset names.
    EXPECT_EQ(texts[26], "Back to the instance of this window") << "12 keys with their tooltips";
    EXPECT_EQ(texts[27], "EDITING");
    EXPECT_EQ(texts[37], "Factory");
    EXPECT_EQ(texts[61], "The preset could not be moved to the recycle bin.");
    EXPECT_EQ(texts[62], "Default") << "factory presets follow";
    EXPECT_TRUE(texts.contains("Linear Phase"));
    EXPECT_TRUE(texts.contains("Very High"));
    EXPECT_TRUE(texts.contains("OUT"));
}
