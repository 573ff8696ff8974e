/*
 * Checks the processor's whole parameter layout against a table built here. The table covers each
 * parameter's ID, name, group, class, range, default and automation flag in index order. The tests
 * also cover the logarithmic ranges and the conversion between host text and values in both
 * directions. globalRows and bandRows describe one parameter per row. expectedLayout expands them
 * into 11 globals, then 22 parameters for each of 24 bands, then 24 speaker masks, 563 in all. The
 * fixture wraps a LayoutProcessor and converts text through each parameter's normalised value, the
 * same path a host takes.
 */
#include "core/ParameterIds.h"
#include "support/LayoutProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{

// Picks which parameter class a row must produce; integer is used only by the per-band speaker
// rows that expectedLayout builds itself.
enum class Kind
{
    choice,
    boolean,
    number,
    integer
};

// start, end and defaultValue are plain values, not normalised; choices is set only on choice rows
// and is dereferenced only in the choice case of the layout test.
struct Row
{
    const char* id;   // a global ID, or a band suffix
    const char* name; // a global name, or a band name suffix
    Kind kind;
    float start;
    float end;
    float defaultValue;
    bool automatable;
    const juce::StringArray* choices = nullptr;
};

// Rows in the order the globals must take indices 0 to 10; the static keeps the vector alive for
// the references handed out.
const std::vector<Row>& globalRows()
{
    static const std::vector<Row> rows{
        {"mode", "Processing Mode", Kind::choice, 0, 2, 0, false, &zolt::modeChoices()},
        {"lpres", "Linear Phase Resolution", Kind::choice, 0, 4, 1, false, &zolt::resolutionChoices()},
        {"focusres", "Focus Resolution", Kind::choice, 0, 2, 1, false, &zolt::focusResolutionChoices()},
        {"character", "Character", Kind::choice, 0, 2, 0, false, &zolt::characterChoices()},
        {"depth", "Depth", Kind::number, 0, 200, 100, true},
        {"autogain", "Auto Gain", Kind::boolean, 0, 1, 0, true},
        {"out", "Output Gain", Kind::number, -100, 36, 0, true},
        {"pan", "Output Pan", Kind::number, -100, 100, 0, true},
        {"panmode", "Pan Mode", Kind::choice, 0, 1, 0, false, &zolt::panModeChoices()},
        {"phase", "Phase Invert", Kind::boolean, 0, 1, 0, true},
        {"bypass", "Bypass", Kind::boolean, 0, 1, 0, true},
    };
    return rows;
}

// The 22 rows repeated for every band; each name starts with a space so that "Band 3" plus " Used"
// reads "Band 3 Used".
const std::vector<Row>& bandRows()
{
    static const std::vector<Row> rows{
        {"used", " Used", Kind::boolean, 0, 1, 0, true},
        {"on", " Enabled", Kind::boolean, 0, 1, 1, true},
        {"freq", " Frequency", Kind::number, 10, 30000, 1000, true},
        {"gain", " Gain", Kind::number, -30, 30, 0, true},
        {"q", " Q", Kind::number, 0.025f, 40, 1, true},
        {"shape", " Shape", Kind::choice, 0, 9, 0, true, &zolt::shapeChoices()},
        {"slope", " Slope", Kind::number, 0, 99, 12, true},
        {"place", " Placement", Kind::choice, 0, 4, 0, true, &zolt::placementChoices()},
        {"propq", " Proportional Q", Kind::boolean, 0, 1, 0, false},
        {"dyn", " Dynamics", Kind::boolean, 0, 1, 1, true},
        {"range", " Dynamic Range", Kind::number, -30, 30, 0, true},
        {"dauto", " Auto Dynamics", Kind::boolean, 0, 1, 1, false},
        {"thresh", " Threshold", Kind::number, -80, 3, 3, true},
        {"attack", " Attack", Kind::number, 0, 1, 0.5f, true},
        {"release", " Release", Kind::number, 0, 1, 0.5f, true},
        {"sc", " External Side Chain", Kind::boolean, 0, 1, 0, false},
        {"trig", " Trigger", Kind::choice, 0, 1, 0, false, &zolt::triggerChoices()},
        {"triglo", " Trigger Low", Kind::number, 10, 30000, 20, false},
        {"trighi", " Trigger High", Kind::number, 10, 30000, 20000, false},
        {"focus", " Focus", Kind::boolean, 0, 1, 0, false},
        {"fwidth", " Focus Width", Kind::number, 0, 100, 50, false},
        {"ftilt", " Focus Tilt", Kind::boolean, 0, 1, 1, false},
    };
    return rows;
}

// One fully expanded parameter: versionHint is 1 for globals and band rows and 2 for the speaker
// rows.
struct Expected
{
    juce::String id;
    juce::String name;
    juce::String groupId;
    juce::String groupName;
    Row row;
    int versionHint;
};

// Every parameter in index order, as the layout must list them.
std::vector<Expected> expectedLayout()
{
    std::vector<Expected> all;
    for (const auto& row : globalRows())
        all.push_back({row.id, row.name, "global", "Global", row, 1});
    // Bands come whole, all rows of band 1 then all of band 2, so zero-based band b starts at
    // index 11 + 22 * b; group IDs pad to two digits, giving band01 to band24.
    for (int band = 0; band < 24; ++band)
    {
        const auto number = juce::String(band + 1);
        for (const auto& row : bandRows())
            all.push_back({zolt::bandParameterId(band, row.id), "Band " + number + row.name,
                           "band" + number.paddedLeft('0', 2), "Band " + number, row, 1});
    }
    // The speaker masks follow all 24 bands in one shared Speakers group, not in each band group,
    // taking indices 539 to 562; 0..65535 spans 16 bits and the default 65535 sets every one.
    for (int band = 0; band < 24; ++band)
        all.push_back({zolt::bandParameterId(band, "spk"), "Band " + juce::String(band + 1) + " Speakers", "speakers",
                       "Speakers", Row{"spk", " Speakers", Kind::integer, 0, 65535, 65535, false}, 2});
    return all;
}

class ParameterLayout : public ::testing::Test
{
protected:
    zolt::test::LayoutProcessor processor;

    juce::RangedAudioParameter& param(const juce::String& id) { return processor.parameter(id); }

    // Parses text as a host would: getValueForText yields a normalised value, which
    // convertFrom0to1 maps back to the plain range.
    float plainForText(const juce::String& id, const juce::String& text)
    {
        auto& p = param(id);
        return p.convertFrom0to1(p.getValueForText(text));
    }

    // The inverse path: plain to normalised, then the parameter's own text limited to 64
    // characters.
    juce::String textForPlain(const juce::String& id, float plain)
    {
        auto& p = param(id);
        return p.getText(p.convertTo0to1(plain), 64);
    }
};

TEST_F(ParameterLayout, EveryParameterInOrderWithItsAttributes)
{
    const auto expected = expectedLayout();
    const auto& parameters = processor.getParameters();
    // 11 globals + 24 * 22 band parameters + 24 speaker masks = 563; asserting both sizes first
    // keeps the indexed loop below from reading past either list.
    ASSERT_EQ(expected.size(), 563u);
    ASSERT_EQ(parameters.size(), 563);

    // Maps each parameter to its direct subgroup; neither getSubgroups(false) nor
    // getParameters(false) recurses, so a parameter at the root or in a nested group is missing
    // here and fails the count check.
    std::map<const juce::AudioProcessorParameter*, const juce::AudioProcessorParameterGroup*> groupOf;
    for (auto* group : processor.getParameterTree().getSubgroups(false))
        for (auto* p : group->getParameters(false))
            groupOf[p] = group;

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& e = expected[static_cast<std::size_t>(index)];
        SCOPED_TRACE(testing::Message() << "index " << index << " " << e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameters[index]);
        ASSERT_NE(p, nullptr);

        EXPECT_EQ(p->getParameterIndex(), index);
        EXPECT_EQ(p->getParameterID(), e.id);
        EXPECT_EQ(p->getName(64), e.name);
        EXPECT_EQ(p->getVersionHint(), e.versionHint);
        EXPECT_EQ(p->isAutomatable(), e.row.automatable);
        EXPECT_EQ(p->getLabel(), "");
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE(p->isMetaParameter());

        ASSERT_EQ(groupOf.count(p), 1u);
        EXPECT_EQ(groupOf[p]->getID(), e.groupId);
        EXPECT_EQ(groupOf[p]->getName(), e.groupName);
        EXPECT_EQ(groupOf[p]->getSeparator(), "|");

        switch (e.row.kind)
        {
        case Kind::choice:
            ASSERT_NE(dynamic_cast<juce::AudioParameterChoice*>(p), nullptr);
            EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(p)->choices, *e.row.choices);
            break;
        case Kind::boolean:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr);
            break;
        case Kind::number:
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(p), nullptr);
            EXPECT_EQ(p->getNormalisableRange().interval, 0.0f); // continuous
            break;
        case Kind::integer:
            EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(p), nullptr);
            break;
        }

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.row.start);
        EXPECT_FLOAT_EQ(range.end, e.row.end);
        // A default on a logarithmic range goes through single-precision powers and logarithms.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), e.row.defaultValue,
                    std::abs(e.row.defaultValue) * 1e-6f + 1e-6f);
    }

    // Global, the 24 band groups and Speakers make 26.
    EXPECT_EQ(processor.getParameterTree().getSubgroups(false).size(), 26);
}

TEST_F(ParameterLayout, NamedIndicesAndGroups)
{
    // Spot checks of the index arithmetic: b01_ftilt is 11 + 21 = 32, b24_ftilt is 11 + 24 * 22 -
    // 1 = 538, and the first speaker mask follows at 539.
    const std::vector<std::pair<int, const char*>> rows{
        {0, "mode"},      {10, "bypass"},     {11, "b01_used"}, {32, "b01_ftilt"},
        {33, "b02_used"}, {538, "b24_ftilt"}, {539, "b01_spk"}, {562, "b24_spk"},
    };
    const auto& parameters = processor.getParameters();
    for (const auto& [index, id] : rows)
        EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(parameters[index])->getParameterID(), id) << index;

    const auto groups = processor.getParameterTree().getSubgroups(false);
    // Subgroup 0 is Global, so subgroup 9 is the ninth band group.
    EXPECT_EQ(groups[9]->getID(), "band09");
    EXPECT_EQ(groups[9]->getName(), "Band 9");
    EXPECT_EQ(param("b09_q").getName(64), "Band 9 Q");
    EXPECT_EQ(param("b24_spk").getName(64), "Band 24 Speakers");
}

TEST_F(ParameterLayout, LogarithmicRanges)
{
    // On a logarithmic range the midpoint is the geometric mean: sqrt(10 * 30000) = 10 *
    // sqrt(3000), about 547.7, which prints as 548 Hz further down; for Q, sqrt(0.025 * 40) = 1.
    EXPECT_NEAR(param("b01_freq").convertFrom0to1(0.5f), 10.0 * std::sqrt(3000.0), 0.01);
    EXPECT_NEAR(param("b01_q").convertFrom0to1(0.5f), 1.0, 1e-6);
    EXPECT_NEAR(param("b01_triglo").convertFrom0to1(1.0f), 30000.0, 0.01);
    EXPECT_NEAR(param("b01_trighi").convertFrom0to1(0.0f), 10.0, 1e-5);

    // The inverse limits the value before its logarithm: no NaN, nothing outside 0..1.
    const auto& range = param("b01_freq").getNormalisableRange();
    // 0, -5 and 5 all lie at or below the 10 Hz start and map to 0; 1e9 lies above 30000 and maps
    // to 1.
    const std::vector<std::pair<float, float>> rows{{0.0f, 0.0f}, {-5.0f, 0.0f}, {5.0f, 0.0f},
                                                    {1e9f, 1.0f}, {10.0f, 0.0f}, {30000.0f, 1.0f}};
    for (const auto& [value, normalised] : rows)
        EXPECT_NEAR(range.convertTo0to1(value), normalised, 1e-6f) << value;
}

struct TextToValueRow
{
    const char* id;
    const char* text;
    float plain;
};

TEST_F(ParameterLayout, HostTextToValue)
{
    // Text that does not parse falls back per parameter, mostly to the default, but on the
    // frequency ranges to 1000 even for b01_triglo and b01_trighi, whose defaults are 20 and
    // 20000; numbers outside a range clamp to its ends.
    const std::vector<TextToValueRow> rows{
        {"b01_freq", "1.5k", 1500.0f},
        {"b01_freq", "A4", 440.0f},
        {"b01_freq", "loud", 1000.0f},
        {"b01_triglo", "loud", 1000.0f},
        {"b01_trighi", "loud", 1000.0f},
        {"b01_freq", "0", 10.0f}, // at or below the start: the start
        {"b01_freq", "-5", 10.0f},
        {"b01_freq", "100k", 30000.0f},
        {"b01_q", "0", 0.025f},
        {"b01_q", "x", 1.0f},
        {"b01_q", "2.5", 2.5f},
        {"b01_gain", "-6 dB", -6.0f},
        {"b01_gain", "x", 0.0f},
        {"b01_gain", "99", 30.0f},
        {"b01_range", "x", 0.0f},
        {"out", "-INF", -100.0f},
        {"out", "  -inf dB  ", -100.0f},
        {"out", "-6", -6.0f},
        {"out", "x", 0.0f},
        {"b01_slope", "Brick", 99.0f},
        {"b01_slope", "a bRiCk wall", 99.0f},
        {"b01_slope", "24 dB/oct", 24.0f},
        {"b01_slope", "x", 12.0f},
        {"b01_thresh", "AUTO", 3.0f},
        {"b01_thresh", "-20", -20.0f},
        {"b01_thresh", "x", 3.0f},
        {"b01_attack", "x2", 0.6505f},
        {"b01_attack", "x0", 0.5f},
        {"b01_attack", "-3", 0.5f},
        {"b01_attack", "x100", 1.0f},
        {"b01_release", "* x0.1", 0.0f},
        {"b01_release", "auto", 0.5f},
        {"b01_fwidth", "x", 50.0f},
        {"b01_fwidth", "25 %", 25.0f},
        {"depth", "x", 100.0f},
        {"depth", "150", 150.0f},
        {"pan", "x", 0.0f},
        {"pan", "-40 %", -40.0f},
        {"b01_spk", "l, r", 3.0f},
        {"b01_spk", "ALL", 65535.0f},
        {"b01_spk", "front", 0.0f},
        {"b24_spk", "C LFE,Ls", 28.0f},
    };
    // The tolerance is relative plus a small absolute part, so targets of 0 still get a margin;
    // the attack rows fit 0.5 + log10(m) / 2 for a multiplier m, so x2 gives about 0.6505, x0.1
    // gives 0 and x10 gives 1.
    for (const auto& row : rows)
        EXPECT_NEAR(plainForText(row.id, row.text), row.plain, std::abs(row.plain) * 1e-4f + 1e-4f)
            << row.id << " \"" << row.text << "\"";
}

struct ValueToTextRow
{
    const char* id;
    float plain;
    const char* text;
};

TEST_F(ParameterLayout, HostValueToText)
{
    // Display thresholds: out at -99.5 or lower prints -inf dB while -99.4 still prints a number;
    // slope from 97 prints Brick Wall; a threshold above 0 prints Auto; pan rounds to whole
    // percent, so ±0.5 print 0 % unsigned, and positive values carry a plus.
    const std::vector<ValueToTextRow> rows{
        {"out", -99.5f, "-inf dB"},
        {"out", -99.4f, "-99.4 dB"},
        {"out", -100.0f, "-inf dB"},
        {"b01_slope", 96.9f, "96.9 dB/oct"},
        {"b01_slope", 97.0f, "Brick Wall"},
        {"b01_thresh", 0.0f, "0.0 dB"},
        {"b01_thresh", 0.1f, "Auto"},
        {"b01_spk", 65535.0f, "All"},
        {"b01_spk", 3.0f, "L R"},
        {"b01_spk", 0.0f, "None"},
        {"b01_attack", 1.0f, "x10"},
        {"pan", 0.5f, "0 %"},
        {"pan", -0.5f, "0 %"},
        {"pan", 50.0f, "+50 %"},
        {"b01_gain", -12.4f, "-12.4 dB"},
        {"b01_range", 3.0f, "+3.0 dB"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(textForPlain(row.id, row.plain), row.text) << row.id << " " << row.plain;

    // getText takes a normalised value here directly: 0.5 on the frequency range is the geometric
    // mean, about 547.7 Hz.
    EXPECT_EQ(param("b01_freq").getText(0.5f, 64), "548 Hz");
    EXPECT_EQ(param("b01_q").getText(0.5f, 64), "1.00");
}

TEST_F(ParameterLayout, DefaultTexts)
{
    // A new processor holds every parameter at its default, so these are the texts a fresh
    // instance shows.
    const std::vector<std::pair<const char*, const char*>> rows{
        {"b01_freq", "1.00 kHz"},   {"b01_gain", "0.0 dB"}, {"b01_q", "1.00"},       {"b01_slope", "12 dB/oct"},
        {"b01_thresh", "Auto"},     {"b01_attack", "Auto"}, {"b01_release", "Auto"}, {"b01_triglo", "20.0 Hz"},
        {"b01_trighi", "20.0 kHz"}, {"b01_fwidth", "50 %"}, {"b01_spk", "All"},      {"depth", "100 %"},
        {"out", "0.0 dB"},          {"pan", "0 %"},         {"bypass", "Off"},       {"b01_on", "On"},
        {"mode", "Zero Latency"},   {"lpres", "Medium"},    {"b01_shape", "Bell"},   {"b01_trig", "Band"},
    };
    for (const auto& [id, text] : rows)
        EXPECT_EQ(param(id).getCurrentValueAsText(), text) << id;
}

} // namespace
