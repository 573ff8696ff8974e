// The display's settings in the processor's "UI" tree: limits on load, the complete set written after a change,
// the fall time that follows the speed, and a round trip through the plug-in state.
#include "DisplayTestSupport.h"

#include <limits>

namespace
{
using zolt::EqDisplay;
using zolt::displaytest::DisplayFixture;

using EqDisplaySettings = DisplayFixture;

TEST_F(EqDisplaySettings, LoadLimitsStoredValues)
{
    struct Case
    {
        const char* why;
        std::vector<std::pair<const char*, juce::var>> stored;
        double viewMin, viewMax;
        int order, speed, overlap, eqRange;
        double within, analyzerRange, tilt;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"nothing stored: defaults", {}, 10, 30000, 12, 1, 0, 0, 6, 90, 4.5},
        {"view too high and too narrow", {{"viewMin", 8000}, {"viewMax", 9000}}, 7500, 30000, 12, 1, 0, 0, 6, 90, 4.5},
        {"view narrower than two octaves", {{"viewMin", 100}, {"viewMax", 200}}, 100, 400, 12, 1, 0, 0, 6, 90, 4.5},
        {"order, speed and threshold limited",
         {{"analyzerOrder", 16}, {"analyzerSpeed", -1}, {"overlapWithin", 20}},
         10,
         30000,
         13,
         0,
         0,
         0,
         12,
         90,
         4.5},
        {"an instance id is not restored", {{"overlap", 7}}, 10, 30000, 12, 1, 0, 0, 6, 90, 4.5},
        {"the side chain is", {{"overlap", -1}}, 10, 30000, 12, 1, -1, 0, 6, 90, 4.5},
        {"fixed range and analyser choices as stored",
         {{"eqRange", 6}, {"analyzerRange", 120}, {"analyzerTilt", 3.0}},
         10,
         30000,
         12,
         1,
         0,
         6,
         6,
         120,
         3},
        // Outside input: nothing may divide by zero, loop for ever or carry a NaN into the mappings.
        {"a range of 0 would divide every level", {{"analyzerRange", 0}}, 10, 30000, 12, 1, 0, 0, 6, 30, 4.5},
        {"an infinite range is missing", {{"analyzerRange", "1e999"}}, 10, 30000, 12, 1, 0, 0, 6, 90, 4.5},
        {"NaN numbers are missing",
         {{"viewMin", nan}, {"viewMax", "nan"}, {"analyzerTilt", nan}},
         10,
         30000,
         12,
         1,
         0,
         0,
         6,
         90,
         4.5},
        {"a negative EQ range is automatic", {{"eqRange", -4}}, 10, 30000, 12, 1, 0, 0, 6, 90, 4.5},
    };

    // The fixture's display is released first, so the only display alive in each case is the one
    // the loop builds.
    display.reset();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Each case starts from an empty tree, so a property stored by an earlier case cannot
        // change what a later case loads.
        processor.controller().uiState().removeAllProperties(nullptr);
        for (const auto& [name, value] : c.stored)
            processor.controller().uiState().setProperty(name, value, nullptr);
        // Built only after the properties are stored, because the display reads the tree when it
        // is constructed.
        EqDisplay d(processor.controller());
        // Worked cases from the table: 8000..9000 loads as 7500..30000, and 100..200 loads as
        // 100..400. An order of 16 loads as 13, a speed of -1 as 0 and overlapWithin 20 as 12. A
        // stored overlap of 7 loads as 0, while -1 is kept. An analyzerRange of 0 loads as 30, and
        // an eqRange of -4 as 0.
        EXPECT_EQ(d.viewMin, c.viewMin);
        EXPECT_EQ(d.viewMax, c.viewMax);
        EXPECT_EQ(d.analyzerSettings.order, c.order);
        EXPECT_EQ(d.analyzerSpeed, c.speed);
        EXPECT_EQ(d.overlapSource, c.overlap);
        EXPECT_EQ(d.eqRange, c.eqRange);
        EXPECT_EQ(d.overlapWithin, c.within);
        EXPECT_EQ(d.analyzerRange, c.analyzerRange);
        EXPECT_EQ(d.analyzerSettings.tilt, c.tilt);
    }
}

// The lamps are set from the loaded values rather than only on a click. analyzerIn false leaves IN
// unlit, OUT keeps its default lit state because analyzerOut is not stored, and keyboard true
// lights its key.
TEST_F(EqDisplaySettings, LoadSetsTheKeyLamps)
{
    display.reset();
    processor.controller().uiState().setProperty("analyzerIn", false, nullptr);
    processor.controller().uiState().setProperty("keyboard", true, nullptr);
    EqDisplay d(processor.controller());
    EXPECT_FALSE(d.analyzerIn);
    EXPECT_FALSE(d.inKey.lit);
    EXPECT_TRUE(d.outKey.lit);
    EXPECT_TRUE(d.keyboard);
    EXPECT_TRUE(d.keyboardKey.lit);
}

// A click on IN turns the input spectrum off. The tree, empty for a fresh display, then holds all
// 14 settings in this fixed order, with the unchanged ones at their defaults.
TEST_F(EqDisplaySettings, OneChangeWritesTheWholeSet)
{
    display->inKey.onClick();

    const std::pair<const char*, juce::var> expected[] = {
        {"analyzerIn", false},   {"analyzerOut", true},  {"keyboard", false},   {"eqRange", 0},
        {"analyzerRange", 90.0}, {"analyzerSpeed", 1},   {"analyzerOrder", 12}, {"analyzerTilt", 4.5},
        {"peakHold", false},     {"peakPick", true},     {"viewMin", 10.0},     {"viewMax", 30000.0},
        {"overlap", 0},          {"overlapWithin", 6.0},
    };
    // Asserted rather than expected, so the indexed loop below cannot read past the end of the
    // property list.
    ASSERT_EQ(processor.controller().uiState().getNumProperties(), 14);
    for (int i = 0; i < 14; ++i)
    {
        // Compares names by position, so the order of the written set is checked as well as each
        // value.
        EXPECT_EQ(processor.controller().uiState().getPropertyName(i).toString(), expected[i].first);
        EXPECT_EQ(processor.controller().uiState()[expected[i].first], expected[i].second) << expected[i].first;
    }
    // The lamp follows the toggled state, not the state before the click.
    EXPECT_FALSE(display->inKey.lit);
}

TEST_F(EqDisplaySettings, FallTimeFollowsTheSpeed)
{
    // Indexed by speed: speed 0 gives a 1 s fall, speed 1 gives 0.45 s and speed 2 gives 0.2 s.
    const double fallTimes[] = {1.0, 0.45, 0.2};
    for (int speed = 0; speed < 3; ++speed)
    {
        display->analyzerSpeed = speed;
        // applyAnalyzerSettings must hand the same fall time to each of the three analyzers,
        // including the overlap analyzer.
        display->applyAnalyzerSettings();
        for (const auto* analyzer : {&display->inputAnalyzer, &display->outputAnalyzer, &display->overlapAnalyzer})
            EXPECT_EQ(analyzer->fallTime, fallTimes[speed]) << speed;
    }
}

// Every saved field except analyzerIn is moved off its default. The fields then go through
// saveSettings, getStateInformation and setStateInformation into a fresh processor, and a new
// display loads them.
TEST_F(EqDisplaySettings, SettingsTravelWithThePluginState)
{
    display->analyzerOut = false;
    display->keyboard = true;
    display->eqRange = 12;
    display->analyzerRange = 120.0;
    display->analyzerSpeed = 2;
    display->analyzerSettings.order = 13;
    display->analyzerSettings.tilt = 3.0;
    display->analyzerSettings.peakHold = true;
    display->peakPick = false;
    display->viewMin = 40.0;
    display->viewMax = 12000.0;
    display->overlapSource = -1;
    display->overlapWithin = 12.0;
    // Fields assigned directly are written to the tree only here; the plug-in state carries the
    // tree.
    display->saveSettings();

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    ZOLTAudioProcessor restored;
    restored.setStateInformation(state.getData(), int(state.getSize()));
    EqDisplay d(restored.controller());

    // analyzerIn was never changed and comes back at its default.
    EXPECT_TRUE(d.analyzerIn);
    EXPECT_FALSE(d.analyzerOut);
    EXPECT_TRUE(d.keyboard);
    EXPECT_EQ(d.eqRange, 12);
    EXPECT_EQ(d.analyzerRange, 120.0);
    EXPECT_EQ(d.analyzerSpeed, 2);
    EXPECT_EQ(d.analyzerSettings.order, 13);
    EXPECT_EQ(d.analyzerSettings.tilt, 3.0);
    EXPECT_TRUE(d.analyzerSettings.peakHold);
    // The fall time is not among the 14 stored properties; it is derived from the restored speed
    // of 2, which gives 0.2 s.
    EXPECT_EQ(d.analyzerSettings.fallTime, 0.2);
    EXPECT_FALSE(d.peakPick);
    EXPECT_EQ(d.viewMin, 40.0);
    EXPECT_EQ(d.viewMax, 12000.0);
    EXPECT_EQ(d.overlapSource, -1);
    EXPECT_EQ(d.overlapWithin, 12.0);
}

} // namespace
