/*
 * Tests the id and text helpers. Band ids are a zero-based band printed 1-based with two digits,
 * "b" and an underscore, and the parser inverts this. The choice lists are fixed string arrays. A
 * speaker mask names its set low 16 bits in a fixed order, and the parser builds a mask back from
 * names.
 */
#include "core/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{

TEST(ParameterIds, BandParameterId)
{
    // Index 8 is printed as 09: zero-based in, one-based out, padded to two digits.
    EXPECT_EQ(zolt::bandParameterId(0, "freq"), "b01_freq");
    EXPECT_EQ(zolt::bandParameterId(8, "q"), "b09_q");
    EXPECT_EQ(zolt::bandParameterId(9, "gain"), "b10_gain");
    EXPECT_EQ(zolt::bandParameterId(23, "spk"), "b24_spk");
}

struct SplitRow
{
    const char* id;
    bool ok;
    int band;
    const char* suffix;
};

TEST(ParameterIds, ParseBandParameterId)
{
    const std::vector<SplitRow> rows{
        {"b01_freq", true, 0, "freq"},
        {"b24_spk", true, 23, "spk"},
        {"b99_x", true, 98, "x"}, // numbers above 24 are not refused here
        {"b00_x", false, -7, "untouched"},
        {"b01_", false, -7, "untouched"}, // shorter than 5 characters
        {"B01_freq", false, -7, "untouched"},
        {"b1_freq", false, -7, "untouched"},
        {"b0a_freq", false, -7, "untouched"},
        {"b01-freq", false, -7, "untouched"},
        {"out", false, -7, "untouched"},
        {"", false, -7, "untouched"},
    };
    // On failure band and suffix keep -7 and "untouched". b00 is refused, since it would give band
    // -1.
    for (const auto& row : rows)
    {
        int band = -7;
        juce::String suffix = "untouched";
        EXPECT_EQ(zolt::parseBandParameterId(row.id, band, suffix), row.ok) << row.id;
        EXPECT_EQ(band, row.band) << row.id;
        EXPECT_EQ(suffix, row.suffix) << row.id;
    }
}

TEST(ParameterIds, ChoiceLists)
{
    EXPECT_EQ(zolt::modeChoices(), juce::StringArray({"Zero Latency", "Analog Phase", "Linear Phase"}));
    EXPECT_EQ(zolt::resolutionChoices(), juce::StringArray({"Low", "Medium", "High", "Very High", "Maximum"}));
    EXPECT_EQ(zolt::focusResolutionChoices(), juce::StringArray({"Low", "Medium", "High"}));
    EXPECT_EQ(zolt::characterChoices(), juce::StringArray({"Clean", "Satin", "Tube"}));
    EXPECT_EQ(zolt::panModeChoices(), juce::StringArray({"Left/Right", "Mid/Side"}));
    EXPECT_EQ(zolt::shapeChoices(), juce::StringArray({"Bell", "Low Shelf", "Low Cut", "High Shelf", "High Cut",
                                                       "Notch", "Band Pass", "Tilt Shelf", "Tilt", "All Pass"}));
    EXPECT_EQ(zolt::placementChoices(), juce::StringArray({"Stereo", "Left", "Right", "Mid", "Side"}));
    EXPECT_EQ(zolt::triggerChoices(), juce::StringArray({"Band", "Custom Range"}));
    EXPECT_EQ(&zolt::shapeChoices(), &zolt::shapeChoices()); // one shared list
}

TEST(ParameterIds, SpeakerMaskText)
{
    // Bit i names the i-th speaker of the order shown in the 0x7fff row: 3 sets bits 0 and 1, "L
    // R", and 0x1c sets bits 2 to 4, "C LFE Ls". All 16 bits give "All" and none gives "None".
    const std::vector<std::pair<int, const char*>> rows{
        {65535, "All"},    {0x1ffff, "All"}, // only the low 16 bits count
        {3, "L R"},        {0x1c, "C LFE Ls"}, {0, "None"},
        {0x10000, "None"}, {0x8000, "Rtr"},    {0x7fff, "L R C LFE Ls Rs Lrs Rrs Lw Rw Ltf Rtf Ltm Rtm Ltr"},
    };
    for (const auto& [mask, text] : rows)
        EXPECT_EQ(zolt::speakerMaskText(mask), text) << mask;
}

TEST(ParameterIds, ParseSpeakerMask)
{
    // Names match in any case and are split by spaces or commas. Any unknown token, such as
    // "front" or "L;R", gives 0. "All" counts only on its own, so "all L" is 1, and "lfe ltr" is
    // 0x8 + 0x4000.
    const std::vector<std::pair<const char*, int>> rows{
        {"l, r", 3},        {"ALL", 65535},
        {"  All\t", 65535}, {"front", 0},
        {"None", 0},        {"", 0},
        {"L,,R", 3},        {"lfe ltr", 0x4008},
        {"all L", 1},       {"L R C LFE Ls Rs Lrs Rrs Lw Rw Ltf Rtf Ltm Rtm Ltr Rtr", 65535},
        {"L;R", 0},         {"l r l", 3},
    };
    for (const auto& [text, mask] : rows)
        EXPECT_EQ(zolt::parseSpeakerMask(text), mask) << text;

    // Text made from a mask parses back to the same mask.
    for (int mask : {0, 1, 0x55, 0x8001, 0x7ffe, 65535})
        EXPECT_EQ(zolt::parseSpeakerMask(zolt::speakerMaskText(mask)), mask) << mask;
}

} // namespace
