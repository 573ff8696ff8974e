/*
 * Checks the conversion between parameter values and text: formatters that print each unit with
 * value-dependent precision bands, parsers that read typed numbers and frequencies (with k and Hz
 * suffixes, note names and cents), and the normalising and scanning helpers beneath them. Each
 * test walks a table of labelled rows, so a failure names its row. One test switches LC_NUMERIC to
 * a comma-decimal locale, building it with localedef if it is not installed. It restores the
 * previous locale before any assertion.
 */
#include "core/ValueTexts.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{

struct FormatRow
{
    const char* what;
    // A lambda per row lets each row call a different formatter with its own arguments.
    std::function<std::string()> format;
    const char* text;
};

TEST(ValueTexts, Formatting)
{
    using namespace zolt;
    // Bands switch on the rounded text: 99.95 Hz would print as 100.0 Hz, so it moves to whole Hz.
    // The time factor texts fit 10^(2t−1) outside an Auto band around 0.5. For example, 0.25 gives
    // 10^−0.5 ≈ 0.316, printed x0.32, and 0.494 gives about 0.973, printed x0.97. Notes count MIDI
    // 69 as A4 at 440 Hz: 1000 Hz is 69 + 12·log2(1000/440) ≈ 83.21, which is B5 +21 cents. Zero,
    // infinite or NaN frequencies give no note text.
    const std::vector<FormatRow> rows{
        {"Hz below 99.95 with one decimal", [] { return formatFrequency(20); }, "20.0 Hz"},
        {"99.94 stays in the one-decimal band", [] { return formatFrequency(99.94); }, "99.9 Hz"},
        {"99.95 moves to whole Hz", [] { return formatFrequency(99.95); }, "100 Hz"},
        {"whole Hz", [] { return formatFrequency(440); }, "440 Hz"},
        {"999.4 stays in Hz", [] { return formatFrequency(999.4); }, "999 Hz"},
        {"999.5 moves to kHz", [] { return formatFrequency(999.5); }, "1.00 kHz"},
        {"kHz with two decimals", [] { return formatFrequency(2500); }, "2.50 kHz"},
        {"9999.4 still two decimals", [] { return formatFrequency(9999.4); }, "10.00 kHz"},
        {"9999.5 one decimal", [] { return formatFrequency(9999.5); }, "10.0 kHz"},
        {"top of the range", [] { return formatFrequency(30000); }, "30.0 kHz"},
        {"small gain shows no sign", [] { return formatGain(0.049); }, "0.0 dB"},
        {"small negative gain shows no sign", [] { return formatGain(-0.049); }, "0.0 dB"},
        {"gain at 0.05 leaves the zero band", [] { return formatGain(0.05); }, "+0.1 dB"},
        {"positive gain has a plus", [] { return formatGain(3); }, "+3.0 dB"},
        {"negative gain", [] { return formatGain(-12.4); }, "-12.4 dB"},
        {"silent level", [] { return formatLevel(-120, true); }, "-inf dB"},
        {"level as gain", [] { return formatLevel(6, false); }, "+6.0 dB"},
        {"percent", [] { return formatPercent(100); }, "100 %"},
        {"percent rounds", [] { return formatPercent(49.6); }, "50 %"},
        {"Q two decimals", [] { return formatNumber(0.707); }, "0.71"},
        {"Q one", [] { return formatNumber(1); }, "1.00"},
        {"Q 9.99", [] { return formatNumber(9.99); }, "9.99"},
        {"Q 9.995 one decimal", [] { return formatNumber(9.995); }, "10.0"},
        {"Q 10", [] { return formatNumber(10); }, "10.0"},
        {"Q 40", [] { return formatNumber(40); }, "40.0"},
        {"signed percent near zero", [] { return formatSignedPercent(0.3); }, "0 %"},
        {"signed percent +0.5 rounds to zero: no sign", [] { return formatSignedPercent(0.5); }, "0 %"},
        {"signed percent -0.5 rounds to zero: no sign", [] { return formatSignedPercent(-0.5); }, "0 %"},
        {"signed percent 0.51", [] { return formatSignedPercent(0.51); }, "+1 %"},
        {"signed percent 1.5", [] { return formatSignedPercent(1.5); }, "+2 %"},
        {"signed percent positive", [] { return formatSignedPercent(50); }, "+50 %"},
        {"signed percent negative", [] { return formatSignedPercent(-100); }, "-100 %"},
        {"whole slope", [] { return formatSlope(6, false); }, "6 dB/oct"},
        {"fractional slope", [] { return formatSlope(12.5, false); }, "12.5 dB/oct"},
        {"slope close to whole", [] { return formatSlope(96.96, false); }, "97 dB/oct"},
        {"brick wall", [] { return formatSlope(12, true); }, "Brick Wall"},
        {"threshold", [] { return formatThreshold(-20, false); }, "-20.0 dB"},
        {"automatic threshold", [] { return formatThreshold(3, true); }, "Auto"},
        {"time factor 0", [] { return formatTimeFactor(0); }, "x0.10"},
        {"time factor 0.25", [] { return formatTimeFactor(0.25); }, "x0.32"},
        {"time factor middle", [] { return formatTimeFactor(0.5); }, "Auto"},
        {"time factor just inside Auto", [] { return formatTimeFactor(0.4951); }, "Auto"},
        {"time factor just outside Auto", [] { return formatTimeFactor(0.494); }, "x0.97"},
        {"time factor above Auto", [] { return formatTimeFactor(0.506); }, "x1.0"},
        {"time factor 0.75", [] { return formatTimeFactor(0.75); }, "x3.2"},
        {"time factor 0.99", [] { return formatTimeFactor(0.99); }, "x9.5"},
        {"time factor 1", [] { return formatTimeFactor(1); }, "x10"},
        {"A4", [] { return formatNote(440); }, "A4"},
        {"middle C", [] { return formatNote(261.6256); }, "C4"},
        {"1 kHz with cents", [] { return formatNote(1000); }, "B5 +21"},
        {"100 Hz with cents", [] { return formatNote(100); }, "G2 +35"},
        {"lowest MIDI note", [] { return formatNote(8.1758); }, "C-1"},
        {"below C-1 wraps the name", [] { return formatNote(7.7169); }, "B-2"},
        {"negative cents", [] { return formatNote(430); }, "A4 -40"},
        {"no note for 0 Hz", [] { return formatNote(0); }, ""},
        {"no note for infinity", [] { return formatNote(HUGE_VAL); }, ""},
        {"no note for NaN", [] { return formatNote(std::nan("")); }, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.format(), row.text) << row.what;
}

TEST(ValueTexts, FormattingNeverOverrunsItsBuffer)
{
    // 1e300 in %.1f needs over 300 characters, and the expected text stops at 47. The gain and
    // frequency formatters are expected to stop at the same length.
    const auto text = zolt::formatValue("%.1f", 1e300);
    EXPECT_EQ(text.size(), 47u);
    EXPECT_EQ(text.substr(0, 2), "10");
    EXPECT_EQ(zolt::formatGain(1e300).size(), 47u);
    EXPECT_EQ(zolt::formatFrequency(-1e300).size(), 47u);
}

// A comma locale such as the one a host or the toolkit may switch the process to.
bool useCommaLocale(const juce::File& folder)
{
    // An installed German locale is used if present. Otherwise one is compiled into the temporary
    // folder with localedef, and LOCPATH points the C library there. The function returns false if
    // neither way works.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        return true;
    const auto target = folder.getChildFile("de_DE.UTF-8").getFullPathName();
    if (std::system(("localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1").toRawUTF8()) != 0)
        return false;
    setenv("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(ValueTexts, DecimalPointIsADotInAnyLocale)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory().wasOk());
    // Copied into a std::string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);

    const bool haveCommaLocale = useCommaLocale(folder.getFile());
    std::array<char, 16> probe{};
    // printf in the same locale shows whether the switch really changed the decimal mark.
    std::snprintf(probe.data(), probe.size(), "%.1f", 1.5);
    const std::string probeText = probe.data();

    // All formatting happens while the comma locale is in force. The locale, LOCPATH and the
    // folder are restored before any assertion can return early, so a failure cannot leave later
    // tests running in the comma locale.
    const auto frequency = zolt::formatFrequency(1500);
    const auto gain = zolt::formatGain(-1.5);
    const auto q = zolt::formatNumber(0.7);

    std::setlocale(LC_NUMERIC, previous.c_str());
    unsetenv("LOCPATH");
    folder.getFile().deleteRecursively();

    if (!haveCommaLocale)
        GTEST_SKIP() << "no comma locale could be made on this machine";
    ASSERT_EQ(probeText, "1,5"); // the locale is really in force for plain printf
    EXPECT_EQ(frequency, "1.50 kHz");
    EXPECT_EQ(gain, "-1.5 dB");
    EXPECT_EQ(q, "0.70");
}

struct ParseRow
{
    // An empty optional means the parser must reject the text.
    const char* text;
    std::optional<double> number;
    std::optional<double> frequency;
};

TEST(ValueTexts, Parsing)
{
    const auto none = std::optional<double>{};
    // By these rows, a comma counts as a decimal mark, spaces between digits are skipped, and a k
    // suffix multiplies the frequency by 1000. Text after a number ends parseNumber quietly ("1e3"
    // gives 1) but makes parseFrequency fail. Note names take an optional sharp or flat and then
    // cents: a4-100c is one semitone down, 440·2^(−1/12) ≈ 415.30 Hz.
    const std::vector<ParseRow> rows{
        {"12 dB", 12, none},
        {"-3,5", -3.5, -3.5},
        {".5", 0.5, 0.5},
        {"abc", none, none},
        {"1.5k", 1.5, 1500},
        {"440 Hz", 440, 440},
        {"2kHz", 2, 2000},
        {"1,5 kHz", 1.5, 1500},
        {"2 k Hz", 2, 2000},
        {"1500hz", 1500, 1500},
        {"1 000", 1000, 1000},
        {"- 5", -5, -5},
        {"1e3", 1, none},
        {"+", none, none},
        {"-", none, none},
        {"5.", 5, 5},
        {"A4", none, 440},
        {"C#4", none, 277.1826},
        {"Bb3", none, 233.0819},
        {"b3", none, 246.9417},
        {"b-1", none, 15.4339},
        {"E-1", none, 10.3009},
        {"A4 +50 cents", none, 452.8930},
        {"a4-100c", none, 415.3047},
        {"a4+1.5ct", none, 440.3814},
        {"a4+", none, none},
        {"a4+5x", none, none},
        {"A4 x", none, none},
        {"a", none, none},
        {"a#", none, none},
        {"a-", none, none},
        {"", none, none},
        {"   \t\r\n\v\f", none, none},
        {"\t4\n4\r0\v \f", 440, 440},
        {"1\xC3\xA9", 1, none}, // bytes above 0x7f pass through unchanged and unexamined
        {"\xC3\x89", none, none},
        {"\xA0"
         "5",
         none, none},          // a non-breaking space byte is no white space
        {"c2000", none, none}, // an octave so high that the frequency is not finite
        {"c-2000", none, 0.0}, // so low that it is zero: finite
        {"a99999999999999999999", none, none},
    };
    for (const auto& row : rows)
    {
        const auto number = zolt::parseNumber(row.text);
        const auto frequency = zolt::parseFrequency(row.text);
        ASSERT_EQ(number.has_value(), row.number.has_value()) << "parseNumber \"" << row.text << "\"";
        ASSERT_EQ(frequency.has_value(), row.frequency.has_value()) << "parseFrequency \"" << row.text << "\"";
        // The has_value checks above are ASSERTs, so these dereferences run only when both
        // optionals agree.
        if (number)
            EXPECT_NEAR(*number, *row.number, 1e-9) << row.text;
        if (frequency)
            EXPECT_NEAR(*frequency, *row.frequency, 1e-3) << row.text;
    }
}

TEST(ValueTexts, NumbersTooLongGiveNoValue)
{
    // 400 nines exceed the double range, so there is no value. The k case checks that an overlong
    // fraction below 1 can never come out above 1000 Hz.
    const std::string digits(400, '9');
    EXPECT_FALSE(zolt::parseNumber(digits).has_value());
    EXPECT_FALSE(zolt::parseFrequency(digits).has_value());
    EXPECT_FALSE(zolt::parseFrequency("0." + digits + "k").value_or(0.0) > 1000.0);

    // 300 digits still fit a double: a finite value, which the parameter then limits.
    const auto big = zolt::parseNumber(std::string(300, '9'));
    ASSERT_TRUE(big.has_value());
    EXPECT_TRUE(std::isfinite(*big));
    // 306 nines is about 1e306, a finite number. Times 1000 for kHz it overflows, so the frequency
    // is rejected.
    EXPECT_FALSE(zolt::parseFrequency(std::string(306, '9') + "k").has_value()); // finite number, infinite kHz
}

TEST(ValueTexts, NormaliseAndScan)
{
    // White space is removed and ASCII letters are lower-cased, while the bytes above 0x7f stay as
    // they are.
    EXPECT_EQ(zolt::normaliseInput(" A b\tC\xC3\x89Z "), "abc\xC3\x89z");

    std::size_t position = 2;
    // Scanning starts at position 2, reads "-12.5", and leaves position at 7, just before "db".
    EXPECT_EQ(zolt::scanNumber("xx-12.5db", position, true), -12.5);
    EXPECT_EQ(position, 7u);

    position = 0;
    // With the flag false the leading minus is not read: there is no value, and the position does
    // not move.
    EXPECT_FALSE(zolt::scanNumber("-5", position, false).has_value());
    EXPECT_EQ(position, 0u);
}

} // namespace
