// Keyboard commands of the display: what each key reports, the Escape chain, nudges, duplication, on/off and
// select all.
#include "DisplayEditingFixture.h"

#include <cmath>
#include <vector>

namespace zolt::test::editing
{
namespace
{

using EqDisplayKeys = DisplayEditing;

constexpr int bell = 0, highCut = 4, notch = 5;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

// Each case sends one key through key() and compares its result: false means the display leaves
// the key to its parents, true means it claims it even when there is nothing to act on. Ctrl+D is
// checked in both letter cases because the code may arrive lower case. The final check shows that
// no case touched a parameter.
TEST_F(EqDisplayKeys, UnusedKeysTravelOnAndUsedOnesAreReportedEvenWithNothingToDo)
{
    struct Case
    {
        const char* why;
        int code;
        int modifiers;
        bool used;
    };
    const Case cases[] = {
        {"Ctrl+B is no command", 'b', ctrl, false},
        {"a letter without Ctrl", 'x', 0, false},
        {"a letter with Ctrl", 'x', ctrl, false},
        {"a function key", juce::KeyPress::F5Key, 0, false},
        {"Escape with nothing to close or clear", juce::KeyPress::escapeKey, 0, false},
        {"Ctrl+Z without an undo callback", 'z', ctrl, true},
        {"Tab without bands", juce::KeyPress::tabKey, 0, true},
        {"Delete without a selection", juce::KeyPress::deleteKey, 0, true},
        {"B without a selection", 'b', 0, true},
        {"Ctrl+D as X11 delivers it, lower case", 'd', ctrl, true},
        {"Ctrl+D upper case", 'D', ctrl, true},
        {"Ctrl+S without a save callback", 's', ctrl, true},
    };
    // The why string is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(key(c.code, c.modifiers), c.used) << c.why;
    EXPECT_EQ(gestures.changes, 0);
}

// Both Ctrl+Shift+Z and Ctrl+Y reach onRedo, which is why "r" appears twice in the expected
// "urrs". Each key returns true once its callback is set.
TEST_F(EqDisplayKeys, UndoRedoAndSaveReachTheirCallbacks)
{
    std::string calls;
    display.onUndo = [&] { calls += "u"; };
    display.onRedo = [&] { calls += "r"; };
    display.onSave = [&] { calls += "s"; };
    EXPECT_TRUE(key('z', ctrl));
    EXPECT_TRUE(key('Z', ctrl | shift));
    EXPECT_TRUE(key('y', ctrl));
    EXPECT_TRUE(key('s', ctrl));
    EXPECT_EQ(calls, "urrs");
}

// Escape works through a fixed order: an open session map is closed first and the selection is
// kept. The next Escape clears the selection, the focus and the processor's selected band. Only
// when neither is left does Escape go unclaimed.
TEST_F(EqDisplayKeys, EscapeClosesTheMapThenClearsTheSelectionThenTravelsOn)
{
    makeBand(0, bell, 1000.0f);
    display.selectBand(0, false);
    display.showSessionMap(true);
    ASSERT_NE(display.sessionMap, nullptr);

    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_EQ(display.sessionMap, nullptr);
    EXPECT_EQ(display.selection, juce::Array<int>{0});

    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_TRUE(display.selection.isEmpty());
    EXPECT_EQ(display.focusedBand, -1);
    EXPECT_EQ(processor.controller().selectedBand(), -1);

    EXPECT_FALSE(key(juce::KeyPress::escapeKey));
}

// Each case builds band 0 afresh, selects only it and presses one key. The new value must land in
// a single undo entry. Worked steps: a semitone is 1000 · 2^(1/12) = 1059.46, and 10 cents down is
// 1000 · 2^(-10/1200) = 994.24. From 29000 a semitone would give 30725, so the result is clamped
// to 30000. Slope moves 6 per step (24 → 30), with 99 standing next to 96.
TEST_F(EqDisplayKeys, NudgesChangeEachUsableBandAsOneStep)
{
    struct Case
    {
        const char* why;
        int shape;
        const char* suffix;
        float start;
        int code;
        int modifiers;
        float expected;
    };
    const Case cases[] = {
        {"Up: gain", bell, "gain", 0.0f, juce::KeyPress::upKey, 0, 0.5f},
        {"Shift+Down: fine gain", bell, "gain", 0.0f, juce::KeyPress::downKey, shift, -0.1f},
        {"Ctrl+Up: Q", bell, "q", 1.0f, juce::KeyPress::upKey, ctrl, 1.15f},
        {"Ctrl+Up on a cut: slope", highCut, "slope", 24.0f, juce::KeyPress::upKey, ctrl, 30.0f},
        {"96 up is Brick Wall", highCut, "slope", 96.0f, juce::KeyPress::upKey, ctrl, 99.0f},
        {"Brick Wall down is 96", highCut, "slope", 99.0f, juce::KeyPress::downKey, ctrl, 96.0f},
        {"fine slope", highCut, "slope", 12.0f, juce::KeyPress::upKey, ctrl | shift, 13.0f},
        {"Ctrl+Right: a semitone", bell, "freq", 1000.0f, juce::KeyPress::rightKey, ctrl, 1059.46f},
        {"the top of the range", bell, "freq", 29000.0f, juce::KeyPress::rightKey, ctrl, 30000.0f},
        {"Ctrl+Shift+Left: 10 cents", bell, "freq", 1000.0f, juce::KeyPress::leftKey, ctrl | shift, 994.24f},
    };
    // settle() runs after the band is set and selected so that the key acts on synced state.
    for (const auto& c : cases)
    {
        makeBand(0, c.shape, 1000.0f);
        set(0, c.suffix, c.start);
        display.selectBand(0, false);
        settle();
        EXPECT_TRUE(key(c.code, c.modifiers)) << c.why;
        // The tolerance is relative plus absolute. For 1059.46 it is about 0.021, and for 0.5 it
        // is 2e-5, so tiny targets near zero still get a usable margin.
        EXPECT_NEAR(value(0, c.suffix), c.expected, std::abs(c.expected) * 2e-5f + 1e-5f) << c.why;
        EXPECT_EQ(newUndoEntries(), 1) << c.why;
    }
}

// Gain nudges skip shapes that have no gain. With only the Notch selected, Up changes nothing at
// all: no undo entry and no changed callback. With the Bell added to the selection, only the Bell
// moves. With an empty selection, the nudge falls back to focusedBand.
TEST_F(EqDisplayKeys, GainNudgesSkipBandsWithoutGain)
{
    makeBand(0, notch, 1000.0f);
    makeBand(1, bell, 2000.0f);
    display.selectBand(0, false);
    settle();
    key(juce::KeyPress::upKey);
    EXPECT_EQ(newUndoEntries(), 0) << "a Notch alone: nothing changes";
    EXPECT_EQ(changedCalls, 0);

    display.selectBand(1, true);
    key(juce::KeyPress::upKey);
    EXPECT_EQ(value(0, "gain"), 0.0f);
    EXPECT_NEAR(value(1, "gain"), 0.5f, 1e-5);
    EXPECT_EQ(newUndoEntries(), 1);

    // Selecting -1 clears the selection, so the next Up can only reach the focused band.
    display.selectBand(-1, false);
    display.focusedBand = 1;
    key(juce::KeyPress::upKey);
    EXPECT_NEAR(value(1, "gain"), 1.0f, 1e-5) << "without a selection: the focused band";
}

// Ctrl+D copies each selected band into the lowest free slots, in selection order: band 3 goes to
// slot 0 and band 7 to slot 1. The copies become the selection, and the last copy takes both the
// focus and the processor's selected band. Every parameter is copied unchanged except freq, which
// is multiplied by 2^(1/3): 1000 · 1.25992 = 1259.92. The whole duplication counts as one undo
// entry.
TEST_F(EqDisplayKeys, DuplicatesGoAThirdOfAnOctaveHigherIntoFreeSlots)
{
    makeBand(3, bell, 1000.0f, 4.0f, 2.0f);
    set(3, "range", -5.0f);
    set(3, "spk", 3.0f);
    makeBand(7, notch, 500.0f, 0.0f, 6.0f);
    display.selectBand(3, false);
    display.selectBand(7, true);
    settle();

    EXPECT_TRUE(key('d', ctrl));
    EXPECT_EQ(display.selection, (juce::Array<int>{0, 1}));
    EXPECT_EQ(display.focusedBand, 1);
    EXPECT_EQ(processor.controller().selectedBand(), 1);
    EXPECT_EQ(newUndoEntries(), 1);
    const std::pair<int, int> copies[] = {{3, 0}, {7, 1}};
    // The loop walks every band suffix, so a parameter added to bandSuffixes is covered without
    // editing this test.
    for (const auto& [source, target] : copies)
        for (const auto* suffix : ParameterCache::bandSuffixes)
        {
            if (juce::String(suffix) == "freq")
                EXPECT_NEAR(value(target, suffix), value(source, suffix) * std::pow(2.0f, 1.0f / 3.0f), 0.05f);
            else
                EXPECT_EQ(value(target, suffix), value(source, suffix)) << suffix;
        }
    EXPECT_NEAR(value(0, "freq"), 1259.92f, 0.05f);
}

// Three Ctrl+D presses on the same original must each place the copy one third of an octave beyond
// the copy before it, so no two points coincide. At 30000 Hz there is no room above, so the copies
// go down: 30000 / 2^(1/3) ≈ 23811, then ≈ 18899, then ≈ 15000. The bandAt checks at the end
// confirm that every point is still hit as its own band.
TEST_F(EqDisplayKeys, ADuplicateNeverLandsOnAPointAlreadyThere)
{
    const float third = std::exp2(1.0f / 3.0f);
    struct Case
    {
        const char* why;
        float freq;
        std::vector<float> copies; // frequencies of the copies of three Ctrl+D on the original
    };
    const Case cases[] = {
        {"each copy past the one before",
         1000.0f,
         {1000.0f * third, 1000.0f * third * third, 1000.0f * third * third * third}},
        {"at the top, lower", 30000.0f, {30000.0f / third, 30000.0f / third / third, 30000.0f / third / third / third}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Every slot is cleared first so the copies land in slots 1 to 3, right after the original
        // in slot 0.
        for (int band = 0; band < numBands; ++band)
            set(band, "used", 0.0f);
        makeBand(0, bell, c.freq, 4.0f);
        for (size_t k = 0; k < c.copies.size(); ++k)
        {
            // The original is selected again before each press, because a duplicate moves the
            // selection onto the new copy.
            display.selectBand(0, false);
            EXPECT_TRUE(key('d', ctrl));
            EXPECT_NEAR(value(int(k) + 1, "freq"), c.copies[k], c.copies[k] * 1e-4) << k;
        }
        for (int band = 0; band <= int(c.copies.size()); ++band)
            EXPECT_EQ(display.bandAt(pointOf(band)), band);
    }
}

// Only slot 0 is free, so of the two selected bands only band 3 gets a copy (1259.92 Hz in slot
// 0). Band 7 gets none. The selection holds just the one copy that was made.
TEST_F(EqDisplayKeys, DuplicationStopsWhenTheSlotsRunOut)
{
    for (int band = 1; band < numBands; ++band)
        set(band, "used", 1.0f);
    makeBand(3, bell, 1000.0f);
    display.selectBand(3, false);
    display.selectBand(7, true);
    settle();
    EXPECT_TRUE(key('d', ctrl));
    EXPECT_EQ(display.selection, juce::Array<int>{0});
    EXPECT_NEAR(value(0, "freq"), 1259.92f, 0.05f);
}

// B flips each selected band from its own state instead of setting them all to one value: band 0
// goes from on to off while band 1 goes from off to on. Both flips share one undo entry.
TEST_F(EqDisplayKeys, BSwitchesEachSelectedBandItsOwnWay)
{
    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 2000.0f);
    set(1, "on", 0.0f);
    display.selectBand(0, false);
    display.selectBand(1, true);
    settle();
    EXPECT_TRUE(key('b'));
    EXPECT_EQ(value(0, "on"), 0.0f);
    EXPECT_EQ(value(1, "on"), 1.0f);
    EXPECT_EQ(newUndoEntries(), 1);
}

// Ctrl+A selects the used bands sorted by index, not by the order they were made, and focuses the
// first of them. The processor's selected band (7) is left as it was.
TEST_F(EqDisplayKeys, SelectAllTakesEveryUsedBandInIndexOrder)
{
    makeBand(5, bell, 1000.0f);
    makeBand(2, bell, 2000.0f);
    processor.controller().setSelectedBand(7);
    EXPECT_TRUE(key('a', ctrl));
    EXPECT_EQ(display.selection, (juce::Array<int>{2, 5}));
    EXPECT_EQ(display.focusedBand, 2);
    EXPECT_EQ(processor.controller().selectedBand(), 7);
}

// With no selection, Tab focuses the band with the lowest frequency, band 1 at 500 Hz, not the
// lowest index. Right moves to the next band up in frequency and Shift+Tab moves back. Backspace
// then removes only band 1, the band the Tab steps left focused.
TEST_F(EqDisplayKeys, DeleteAndTabActOnTheSelection)
{
    makeBand(0, bell, 2000.0f);
    makeBand(1, bell, 500.0f);
    EXPECT_TRUE(key(juce::KeyPress::tabKey));
    EXPECT_EQ(display.focusedBand, 1) << "the lowest band first";
    EXPECT_TRUE(key(juce::KeyPress::rightKey));
    EXPECT_EQ(display.focusedBand, 0);
    EXPECT_TRUE(key(juce::KeyPress::tabKey, shift));
    EXPECT_EQ(display.focusedBand, 1);
    EXPECT_TRUE(key(juce::KeyPress::backspaceKey));
    EXPECT_EQ(value(1, "used"), 0.0f);
    EXPECT_EQ(value(0, "used"), 1.0f);
}

} // namespace
} // namespace zolt::test::editing
