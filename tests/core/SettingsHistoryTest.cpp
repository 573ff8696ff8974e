// Undo/redo, A/B slots and the settings clipboard, on a real processor with every parameter.
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{

using Values = zolt::SettingsHistory::Values;

// Counts begin and end of change gestures per parameter index.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers on every parameter and unregisters in the destructor through processor, so it must
    // not outlive that processor.
    explicit GestureCounter(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~GestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }
    void parameterValueChanged(int, float) override {}
    // Counts are kept per parameter index; begins and ends go into separate maps, so an unmatched
    // begin shows.
    void parameterGestureChanged(int index, bool starting) override { ++(starting ? begins : ends)[index]; }

    juce::AudioProcessor& processor;
    std::map<int, int> begins, ends;
};

class SettingsHistoryTest : public ::testing::Test
{
protected:
    // Looks a parameter up by id; a missing id is reported with the id.
    juce::RangedAudioParameter& param(const juce::String& id)
    {
        auto* p = processor.controller().parameters().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    void setPlain(const juce::String& id, float plain)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(plain));
    }
    float plain(const juce::String& id) { return param(id).convertFrom0to1(param(id).getValue()); }
    // The index in processor.getParameters(), which is the key GestureCounter uses.
    int indexOf(const juce::String& id) { return param(id).getParameterIndex(); }

    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    zolt::SettingsHistory& history = processor.controller().history();
};

// A new history holds only the construction entry; saveState gives an "AB" tree with slot A active
// and no slot stored yet, and undo at index 0 changes nothing.
TEST_F(SettingsHistoryTest, NewInstanceHasOneEntryAndUndoDoesNothing)
{
    EXPECT_EQ(history.numEntries(), 1);
    EXPECT_FALSE(history.canRedo());
    const auto ab = history.saveState();
    EXPECT_TRUE(ab.hasType("AB"));
    EXPECT_EQ(static_cast<int>(ab["active"]), 0);
    EXPECT_EQ(ab.getNumChildren(), 0);
    const auto before = history.capture();
    history.undo();
    EXPECT_EQ(history.capture(), before);
    EXPECT_EQ(history.numEntries(), 1);
    EXPECT_EQ(history.getCurrentIndex(), 0);
}

// commit adds an entry only when some captured value differs from the last entry by more than
// 1e-7.
TEST_F(SettingsHistoryTest, CommitAddsAnEntryOnlyForChangesAboveTheTolerance)
{
    auto& pan = param("pan");
    const auto base = pan.getValue();

    // Apply writes through the parameter objects, so the tolerance is checked on the captured vectors.
    struct Row
    {
        const char* name;
        float delta;
        int entriesAdded;
    };
    // Worked: 5e-8 is under 1e-7 and adds nothing; 3e-7 is above it and adds one entry.
    for (const auto& row : {Row{"no change", 0.0f, 0}, Row{"below 1e-7", 5e-8f, 0}, Row{"just above 1e-7", 3e-7f, 1},
                            Row{"clearly above", 1e-3f, 1}})
    {
        SCOPED_TRACE(row.name);
        const auto before = history.numEntries();
        pan.setValueNotifyingHost(base + row.delta);
        history.commit();
        history.commit(); // a second commit without a change adds nothing
        EXPECT_EQ(history.numEntries(), before + row.entriesAdded);
        pan.setValueNotifyingHost(base);
        // reset brings the history back to a single entry (a paste after reset gives two entries,
        // below), so each row starts the same way.
        history.reset();
    }
}

TEST_F(SettingsHistoryTest, SixtyFiveCommitsKeepTheLastSixtyFour)
{
    for (int i = 1; i <= 65; ++i)
    {
        setPlain("b01_freq", 100.0f + static_cast<float>(i));
        history.commit();
    }
    // The construction entry plus 65 commits would make 66 entries; at most 64 are kept, and the
    // index points at the newest, 63.
    EXPECT_EQ(history.numEntries(), 64);
    EXPECT_EQ(history.getCurrentIndex(), 63);

    // More undos than entries stop at index 0 without error.
    for (int i = 0; i < 70; ++i)
        history.undo();
    // The construction entry and the first commit are gone: the oldest is the second commit.
    EXPECT_NEAR(plain("b01_freq"), 102.0f, 1e-3f);
    EXPECT_EQ(history.getCurrentIndex(), 0);
}

TEST_F(SettingsHistoryTest, CommitAfterUndoDropsTheRedoEntries)
{
    // Entries afterwards: construction (b01_freq 1000), then 200 and 300; two undos return to
    // index 0.
    for (float freq : {200.0f, 300.0f})
    {
        setPlain("b01_freq", freq);
        history.commit();
    }
    history.undo();
    history.undo();
    EXPECT_TRUE(history.canRedo());

    setPlain("b01_gain", 6.0f);
    // Committing at index 0 drops the 200 and 300 entries and appends the new one, leaving two.
    history.commit();
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.numEntries(), 2);
    // There is nothing to redo, so the values stay: gain 6 from the new entry, freq still the
    // construction value of 1000.
    history.redo();
    EXPECT_NEAR(plain("b01_gain"), 6.0f, 1e-4f);
    EXPECT_NEAR(plain("b01_freq"), 1000.0f, 1e-2f);
}

TEST_F(SettingsHistoryTest, UndoCommitsAPendingEditSoRedoBringsItBack)
{
    setPlain("b01_gain", 3.0f);
    history.commit();
    setPlain("b01_gain", -5.0f); // never committed

    // Before moving back, undo commits the pending -5, giving entries construction, 3 and -5, so
    // redo can return to -5.
    history.undo();
    EXPECT_NEAR(plain("b01_gain"), 3.0f, 1e-4f);
    EXPECT_EQ(history.numEntries(), 3);
    history.redo();
    EXPECT_NEAR(plain("b01_gain"), -5.0f, 1e-4f);
    EXPECT_FALSE(history.canRedo());
}

// Undo, redo and switching slots must wrap each changed parameter in exactly one begin and one end
// gesture, and send none for unchanged parameters.
TEST_F(SettingsHistoryTest, UndoRedoAndSlotsSendOneGesturePerChangedParameterOnly)
{
    setPlain("b03_freq", 250.0f);
    setPlain("b03_gain", -4.0f);
    history.commit();
    const std::set<int> changed{indexOf("b03_freq"), indexOf("b03_gain")};

    // Listens only while action runs; the parameters that began a gesture must be exactly those in
    // changed.
    const auto expectGestures = [&](const char* step, auto&& action)
    {
        SCOPED_TRACE(step);
        GestureCounter counter(processor);
        action();
        std::set<int> begun;
        for (const auto& [index, count] : counter.begins)
        {
            begun.insert(index);
            EXPECT_EQ(count, 1) << index;
            EXPECT_EQ(counter.ends[index], 1) << index;
        }
        EXPECT_EQ(begun, changed);
    };

    expectGestures("undo", [&] { history.undo(); });
    expectGestures("redo", [&] { history.redo(); });
    history.selectSlot(); // B was empty: takes a copy, nothing changes
    // Changes the same two parameters in B, so going back to A changes exactly them.
    setPlain("b03_freq", 1000.0f);
    setPlain("b03_gain", 0.0f);
    history.commit();
    expectGestures("back to A", [&] { history.selectSlot(); });
}

// Selecting an empty slot stores the current values there and switches to it without applying
// anything, so no gesture starts.
TEST_F(SettingsHistoryTest, SelectingAnEmptySlotCopiesTheCurrentValues)
{
    setPlain("b02_gain", 2.0f);
    const auto values = history.capture();
    GestureCounter counter(processor);
    history.selectSlot();

    EXPECT_TRUE(counter.begins.empty());
    EXPECT_EQ(history.getActiveSlot(), 1);
    EXPECT_EQ(history.capture(), values);
    const auto ab = history.saveState();
    ASSERT_EQ(ab.getNumChildren(), 2);
    EXPECT_EQ(ab.getChild(0)["slot"].toString(), "A");
    EXPECT_EQ(ab.getChild(1)["slot"].toString(), "B");
    // Both slots hold equal trees apart from the slot property, so B's copy is relabelled A before
    // comparing.
    EXPECT_TRUE(ab.getChild(0).isEquivalentTo(ab.getChild(1).createCopy().setProperty("slot", "A", nullptr)));
    // The uncommitted edit became an undo entry.
    EXPECT_EQ(history.numEntries(), 2);
}

TEST_F(SettingsHistoryTest, CopyToOtherSlotThenSelectAppliesTheCopy)
{
    setPlain("b01_gain", 4.0f);
    // Fills B but stays on A, and A stays empty until it is left.
    history.copyToOtherSlot();
    EXPECT_EQ(history.getActiveSlot(), 0);
    EXPECT_TRUE(history.slotIsEmpty(0));

    setPlain("b01_gain", -7.0f);
    // Switching to B stores A's current -7 and applies B's 4.
    history.selectSlot();
    EXPECT_EQ(history.getActiveSlot(), 1);
    EXPECT_NEAR(plain("b01_gain"), 4.0f, 1e-4f);

    // Going back to A applies the -7 stored when A was left.
    history.selectSlot();
    EXPECT_NEAR(plain("b01_gain"), -7.0f, 1e-4f);
}

TEST_F(SettingsHistoryTest, RestoredStateWithOnlySlotBKeepsAEmpty)
{
    juce::ValueTree ab("AB");
    ab.setProperty("active", 1, nullptr);
    setPlain("b05_gain", 9.0f);
    // writeParams turns captured values into a slot tree, the same form the slots take inside the
    // AB state.
    auto b = history.writeParams(history.capture());
    b.setProperty("slot", "B", nullptr);
    ab.appendChild(b, nullptr);
    setPlain("b05_gain", 0.0f);

    history.restoreState(ab);
    EXPECT_EQ(history.getActiveSlot(), 1);
    EXPECT_TRUE(history.slotIsEmpty(0));
    EXPECT_FALSE(history.slotIsEmpty(1));

    GestureCounter counter(processor);
    history.selectSlot(); // to A, which is empty: filled with the current values, nothing changes
    EXPECT_TRUE(counter.begins.empty());
    EXPECT_EQ(history.getActiveSlot(), 0);
    EXPECT_FALSE(history.slotIsEmpty(0));
    // Still 0: restoring did not apply slot B, so A received the values that were current.
    EXPECT_NEAR(plain("b05_gain"), 0.0f, 1e-4f);
}

// An active index outside 0..1 is clamped (7 to 1, -3 to 0) and a value that can't be read becomes
// 0; a child counts by its slot property alone, whatever its tag, and an unknown slot is ignored.
TEST_F(SettingsHistoryTest, RestoreStateReadsActiveAndSlotsDefensively)
{
    struct Row
    {
        const char* xml;
        int active;
        bool aEmpty, bEmpty;
    };
    const Row rows[] = {
        {"<AB/>", 0, true, true},
        {"<AB active=\"7\"/>", 1, true, true},
        {"<AB active=\"-3\"><PARAMS slot=\"A\"/></AB>", 0, false, true},
        {"<AB active=\"nan\"><X slot=\"B\"/><PARAMS slot=\"C\"/></AB>", 0, true, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.xml);
        history.restoreState(juce::ValueTree::fromXml(row.xml));
        EXPECT_EQ(history.getActiveSlot(), row.active);
        EXPECT_EQ(history.slotIsEmpty(0), row.aEmpty);
        EXPECT_EQ(history.slotIsEmpty(1), row.bEmpty);
    }
    // An invalid tree resets to slot A with both slots empty.
    history.restoreState({});
    EXPECT_EQ(history.getActiveSlot(), 0);
    EXPECT_TRUE(history.slotIsEmpty(0) && history.slotIsEmpty(1));
}

// copySettings gives the header line "ZOLT-STATE 1", then a PARAMS XML document with CRLF line
// ends and one child per parameter, in parameter order.
TEST_F(SettingsHistoryTest, CopySettingsTextHoldsEveryParameterInOrder)
{
    setPlain("b01_q", 1.2f);
    const auto text = history.copySettings();
    EXPECT_TRUE(text.startsWith("ZOLT-STATE 1\n<?xml"));
    EXPECT_TRUE(text.contains("\r\n"));

    const auto xml = juce::parseXML(text.fromFirstOccurrenceOf("\n", false, false));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PARAMS"));
    ASSERT_EQ(xml->getNumChildElements(), 563);
    // Indices 0, 10 and 562 tie the order to processor parameter order, and 563 children cover
    // every parameter.
    EXPECT_EQ(xml->getChildElement(0)->getStringAttribute("id"), "mode");
    EXPECT_EQ(xml->getChildElement(10)->getStringAttribute("id"), "bypass");
    EXPECT_EQ(xml->getChildElement(562)->getStringAttribute("id"), "b24_spk");
    const auto value = [&](const char* id) { return xml->getChildByAttribute("id", id)->getDoubleAttribute("value"); };
    // Values are plain, not normalised: b01_freq at its default of 1000, b01_spk at 65535.
    EXPECT_DOUBLE_EQ(value("b01_freq"), 1000.0);
    EXPECT_DOUBLE_EQ(value("b01_spk"), 65535.0);
    EXPECT_NEAR(value("b01_q"), 1.2, 1e-6);
}

// Unlike a preset load, a paste reproduces every parameter, bypass included, and adds one undo
// entry.
TEST_F(SettingsHistoryTest, PastingCopiedSettingsReproducesThem)
{
    setPlain("b04_freq", 4321.0f);
    setPlain("b04_used", 1.0f);
    setPlain("mode", 2.0f);
    setPlain("bypass", 1.0f);
    const auto text = history.copySettings();

    ZOLTAudioProcessor other;
    ASSERT_TRUE(other.controller().history().pasteSettings(text));
    EXPECT_EQ(other.controller().history().numEntries(), 2);
    const auto mine = history.capture();
    const auto theirs = other.controller().history().capture();
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i)
        EXPECT_NEAR(mine[i], theirs[i], 1e-6f) << processor.getParameters()[static_cast<int>(i)]->getName(64);
}

TEST_F(SettingsHistoryTest, RefusedPastesChangeNothing)
{
    setPlain("b01_gain", 5.0f);
    history.commit();
    const auto values = history.capture();
    // Refused: a header with no XML, another version number, a header not on the first line, text
    // after the header that is not XML, and empty text; each leaves the values and the two-entry
    // history alone.
    for (const char* text : {"ZOLT-STATE 1", "ZOLT-STATE 2\n<PARAMS/>", "hello\nZOLT-STATE 1\n<PARAMS/>",
                             "ZOLT-STATE 1\nthis is not xml", ""})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(history.pasteSettings(text));
        EXPECT_EQ(history.numEntries(), 2);
        EXPECT_EQ(history.capture(), values);
    }
}

// A paste sets every parameter: those missing from the text go to their defaults (b01_gain 0,
// bypass 0); a value that is not finite or can't be read gives the default 1000, and one out of
// range is clamped to 10..30000.
TEST_F(SettingsHistoryTest, PastedValuesAreCheckedAndMissingOnesGoToDefault)
{
    struct Row
    {
        const char* value;
        float expectedFreq;
    };
    const Row rows[] = {{"440", 440.0f},   {"nan", 1000.0f}, {"inf", 1000.0f},
                        {"1e9", 30000.0f}, {"-1e9", 10.0f},  {"abc", 1000.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.value);
        setPlain("b01_gain", 5.0f);
        setPlain("bypass", 1.0f);
        setPlain("b01_freq", 777.0f);
        // reset leaves one entry, so the paste must make exactly two.
        history.reset();

        const auto text =
            juce::String("ZOLT-STATE 1\n<PARAMS><PARAM id=\"b01_freq\" value=\"") + row.value + "\"/></PARAMS>";
        ASSERT_TRUE(history.pasteSettings(text));
        // The tolerance grows with the expected value, for example 0.3 at 30000.
        EXPECT_NEAR(plain("b01_freq"), row.expectedFreq, row.expectedFreq * 1e-5f);
        EXPECT_NEAR(plain("b01_gain"), 0.0f, 1e-6f);
        EXPECT_EQ(plain("bypass"), 0.0f);
        EXPECT_EQ(history.numEntries(), 2);
    }
}

} // namespace
