// The factory preset table and the complete value maps made from it.
#include "core/FactoryPresets.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// Members are built in declaration order, so dataFolder exists before the processor is constructed
// and outlives it.
class FactoryPresetsTest : public ::testing::Test
{
protected:
    // The plain default of every parameter.
    std::map<juce::String, float> defaults()
    {
        std::map<juce::String, float> values;
        for (auto* parameter : processor.getParameters())
        {
            // Every parameter is taken to be a RangedAudioParameter, because the cast result is
            // used unchecked.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            // The default comes back normalised to 0..1, and convertFrom0to1 maps it into the
            // parameter's plain units, the units the preset maps use.
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getDefaultValue());
        }
        return values;
    }

    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
};

TEST_F(FactoryPresetsTest, FourteenNamesInTableOrder)
{
    const juce::StringArray expected{"Default",       "Clean Low End",   "Vocal Presence",  "Smooth Sibilance",
                                     "Kick Punch",    "Bass Definition", "Air Lift",        "Warm Tilt",
                                     "Master Polish", "Telephone",       "Resonance Tamer", "Mud Control",
                                     "Wide Highs",    "Linear Master"};
    const auto names = zolt::PresetManager::factoryNames();
    // Checks the count first so the loop below never indexes past the end of names.
    ASSERT_EQ(static_cast<int>(names.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(names[static_cast<size_t>(i)].name, expected[i]);
        EXPECT_FALSE(names[static_cast<size_t>(i)].isUser);
    }
}

TEST_F(FactoryPresetsTest, ValueMapsAreDefaultsPlusThePresetsOwnValues)
{
    struct Row
    {
        const char* name;
        std::map<juce::String, float> changes; // everything else is at its default
    };
    // An unknown name and the lowercase "telephone" both have to yield plain defaults, as
    // "Default" does.
    const Row rows[] = {
        {"Default", {}},
        {"no such preset", {}},
        {"telephone", {}}, // names compare exactly
        {"Telephone",
         {{"b01_used", 1},
          {"b01_shape", 2},
          {"b01_freq", 400},
          {"b01_slope", 24},
          {"b02_used", 1},
          {"b02_shape", 4},
          {"b02_freq", 3200},
          {"b02_slope", 24},
          {"b03_used", 1},
          {"b03_freq", 1500},
          {"b03_gain", 4}}},
        {"Wide Highs",
         {{"b01_used", 1},
          {"b01_shape", 3},
          {"b01_freq", 8000},
          {"b01_gain", 3},
          {"b01_place", 4},
          {"b02_used", 1},
          {"b02_shape", 2},
          {"b02_freq", 120},
          {"b02_place", 4}}},
        {"Linear Master",
         {{"mode", 2},
          {"lpres", 2},
          {"b01_used", 1},
          {"b01_shape", 2},
          {"b01_freq", 25},
          {"b01_slope", 24},
          {"b02_used", 1},
          {"b02_freq", 300},
          {"b02_gain", -1},
          {"b02_q", 0.8f},
          {"b03_used", 1},
          {"b03_shape", 3},
          {"b03_freq", 16000},
          {"b03_gain", 1}}},
        {"Smooth Sibilance",
         {{"b01_used", 1}, {"b01_freq", 6500}, {"b01_q", 2}, {"b01_range", -8}, {"b01_focus", 1}, {"b01_fwidth", 40}}},
        {"Master Polish",
         {{"mode", 1},
          {"character", 1},
          {"b01_used", 1},
          {"b01_shape", 2},
          {"b01_freq", 20},
          {"b02_used", 1},
          {"b02_shape", 1},
          {"b02_freq", 90},
          {"b02_gain", 1},
          {"b03_used", 1},
          {"b03_freq", 2500},
          {"b03_gain", -0.8f},
          {"b03_q", 0.7f},
          {"b04_used", 1},
          {"b04_shape", 3},
          {"b04_freq", 14000},
          {"b04_gain", 1.5f}}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto expected = defaults();
        for (const auto& [id, value] : row.changes)
            expected[id] = value;

        const auto values = processor.controller().presets().factoryValues(row.name);
        // 563 entries means one value for each parameter, so the map is complete and not only the
        // preset's own changes.
        ASSERT_EQ(values.size(), 563u);
        for (const auto& [id, value] : expected)
        {
            // Checking count first makes a missing id a failed assertion rather than an
            // out_of_range exception from at().
            ASSERT_EQ(values.count(id), 1u) << id;
            // A float comparison within a few ulps, so values such as 0.8f match whether they come
            // from the table or a conversion.
            EXPECT_FLOAT_EQ(values.at(id), value) << id;
        }
    }
}

TEST_F(FactoryPresetsTest, EveryTableValueLiesInsideItsParameterRange)
{
    for (const auto& preset : zolt::factoryPresets())
    {
        SCOPED_TRACE(preset.name);
        for (const auto& [id, value] : processor.controller().presets().factoryValues(preset.name))
        {
            // The range bounds are in plain units, and every value of every preset is checked,
            // defaults included.
            const auto& range = processor.controller().parameters().getParameter(id)->getNormalisableRange();
            EXPECT_GE(value, range.start) << id;
            EXPECT_LE(value, range.end) << id;
        }
    }
}

} // namespace
