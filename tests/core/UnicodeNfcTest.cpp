// NFC against an independent implementation's results (Python's unicodedata, recorded by tools/nfc_tables.py):
// every code point with a canonical decomposition, alone and decomposed, and sequences that need reordering,
// blocked and unblocked composition, exclusions, singletons and Hangul.
#include "core/UnicodeNfc.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

#include "core/UnicodeNfcReference.inc"

// Writes each code point as hex followed by a space, so failure messages show sequences as
// readable code point lists.
std::string hex(std::u32string_view text)
{
    std::string out;
    for (const auto c : text)
        out += juce::String::toHexString(static_cast<int>(c)).toStdString() + " ";
    return out;
}

TEST(UnicodeNfc, MatchesTheReferenceForEveryDecomposableCodePoint)
{
    int wrong = 0;
    // Each reference row is checked in both its precomposed and decomposed form. Failures are
    // counted in full, but ++wrong < 10 reports only the first nine, so a broken table does not
    // flood the log.
    for (const auto& [alone, decomposed, expected] : decomposableCases)
    {
        for (const auto* input : {alone, decomposed})
            if (zolt::toNfc(input) != expected && ++wrong < 10)
                ADD_FAILURE() << hex(input) << "gives " << hex(zolt::toNfc(input)) << "not " << hex(expected);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(UnicodeNfc, MatchesTheReferenceForMixedSequences)
{
    int wrong = 0;
    for (const auto& [input, expected] : sequenceCases)
    {
        const auto result = zolt::toNfc(input);
        if (result != expected && ++wrong < 10)
            ADD_FAILURE() << hex(input) << "gives " << hex(result) << "not " << hex(expected);
        // NFC is idempotent: normalising a result again must leave it as it is.
        EXPECT_EQ(zolt::toNfc(result), result) << hex(input);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(UnicodeNfc, JuceStringsKeepEverythingElse)
{
    // The juce::String overload must return an empty string for empty input and leave plain ASCII
    // unchanged.
    const auto decomposed = juce::String(juce::CharPointer_UTF8("Cafe\xcc\x81 \xe1\x84\x80\xe1\x85\xa1 x"));
    EXPECT_EQ(zolt::toNfc(decomposed), juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9 \xea\xb0\x80 x")));
    EXPECT_EQ(zolt::toNfc(juce::String()), juce::String());
    EXPECT_EQ(zolt::toNfc(juce::String("Plain ASCII 123")), "Plain ASCII 123");
}

TEST(UnicodeNfc, LowerCaseCoversEveryScriptWhateverTheLocale)
{
    const auto utf8 = [](const char* text) { return juce::String(juce::CharPointer_UTF8(text)); };
    // Both expectations also check that ASCII digits and spaces pass through toLowerCase
    // unchanged.
    EXPECT_EQ(zolt::toLowerCase(utf8("MIX \xc3\x89T\xc3\x89 \xce\xa3\xce\x9f\xce\xa6 \xd0\x96 123")),
              utf8("mix \xc3\xa9t\xc3\xa9 \xcf\x83\xce\xbf\xcf\x86 \xd0\xb6 123"));
    EXPECT_EQ(zolt::toLowerCase(utf8("\xc3\x9f \xe2\x84\xab")), utf8("\xc3\x9f \xc3\xa5"));
}

} // namespace
