#include "core/ValueTexts.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace zolt
{
namespace
{

// Hosts and toolkits switch the process locale (JUCE itself does so around key presses on Linux), and a
// comma locale would make printf write "1,5". Every text is therefore printed under a "C" locale that is
// set for the calling thread only, for the length of one call.
class ScopedCLocale
{
public:
    ScopedCLocale() noexcept : previous(uselocale(cLocale())) {}
    ~ScopedCLocale() { uselocale(previous); }

    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    static locale_t cLocale() noexcept
    {
        // Created once and never freed: locale objects are shared by every thread for the process's life.
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        return locale != locale_t{} ? locale : LC_GLOBAL_LOCALE;
    }

    locale_t previous;
};

constexpr std::array<const char*, 12> noteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A result that is not finite (a huge octave, a 400-digit number) is no value.
std::optional<double> finiteOrNothing(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> parseNote(std::string_view s)
{
    static constexpr std::array<int, 7> letterSemitones{9, 11, 0, 2, 4, 5, 7}; // a..g
    double semitone = letterSemitones[static_cast<std::size_t>(s[0] - 'a')];
    std::size_t p = 1;

    if (s.size() > 1 && s[1] == '#')
    {
        semitone += 1.0;
        p = 2;
    }
    else if (s.size() > 2 && s[1] == 'b' && (isDigit(s[2]) || s[2] == '-'))
    {
        semitone -= 1.0;
        p = 2;
    }

    if (p >= s.size())
        return std::nullopt;

    bool negativeOctave = false;
    if (s[p] == '-' && p + 1 < s.size() && isDigit(s[p + 1]))
    {
        negativeOctave = true;
        ++p;
    }

    if (p >= s.size() || !isDigit(s[p]))
        return std::nullopt;

    // Held as a double so that any number of digits stays defined; an absurd octave ends as no value below.
    double octave = 0.0;
    while (p < s.size() && isDigit(s[p]))
        octave = octave * 10.0 + (s[p++] - '0');
    if (negativeOctave)
        octave = -octave;

    double cents = 0.0;
    if (p < s.size())
    {
        if (s[p] != '+' && s[p] != '-')
            return std::nullopt;
        const bool negativeCents = s[p] == '-';
        ++p;
        if (p >= s.size())
            return std::nullopt;

        const auto number = scanNumber(s, p, false);
        if (!number)
            return std::nullopt;
        cents = negativeCents ? -*number : *number;

        const auto rest = s.substr(p);
        if (!(rest.empty() || rest == "cents" || rest == "cent" || rest == "ct" || rest == "c"))
            return std::nullopt;
    }

    const double note = (octave + 1.0) * 12.0 + semitone + cents / 100.0;
    return finiteOrNothing(440.0 * std::exp2((note - 69.0) / 12.0));
}

} // namespace

std::string formatValue(const char* format, double value)
{
    std::array<char, 48> buffer{};
    {
        const ScopedCLocale cLocale;
        // snprintf truncates what does not fit, so no value can overrun the buffer.
        std::snprintf(buffer.data(), buffer.size(), format, value);
    }
    return std::string(buffer.data());
}

std::string formatFrequency(double hz)
{
    if (hz < 99.95)
        return formatValue("%.1f Hz", hz);
    if (hz < 999.5)
        return formatValue("%.0f Hz", hz);
    if (hz < 9999.5)
        return formatValue("%.2f kHz", hz / 1000.0);
    return formatValue("%.1f kHz", hz / 1000.0);
}

std::string formatGain(double dB)
{
    if (std::abs(dB) < 0.05)
        return "0.0 dB";
    return formatValue("%+.1f dB", dB);
}

std::string formatLevel(double dB, bool silent)
{
    return silent ? std::string("-inf dB") : formatGain(dB);
}

std::string formatPercent(double percent)
{
    return formatValue("%.0f %%", percent);
}

std::string formatNumber(double value)
{
    return formatValue(value < 9.995 ? "%.2f" : "%.1f", value);
}

std::string formatSignedPercent(double percent)
{
    // A value that rounds to zero shows no sign: printf rounds a tie of +-0.5 to an even "+0" or "-0".
    auto text = formatValue("%+.0f %%", percent);
    if (std::abs(percent) < 0.5 || text == "+0 %" || text == "-0 %")
        return "0 %";
    return text;
}

std::string formatSlope(double dBPerOctave, bool brickWall)
{
    if (brickWall)
        return "Brick Wall";
    const double whole = std::round(dBPerOctave);
    if (std::abs(dBPerOctave - whole) < 0.05)
        return formatValue("%.0f dB/oct", whole);
    return formatValue("%.1f dB/oct", dBPerOctave);
}

std::string formatThreshold(double dB, bool automatic)
{
    return automatic ? std::string("Auto") : formatValue("%.1f dB", dB);
}

std::string formatTimeFactor(double knob)
{
    if (std::abs(knob - 0.5) < 0.005)
        return "Auto";
    const double factor = std::pow(10.0, (knob - 0.5) * 2.0);
    if (factor < 0.995)
        return formatValue("x%.2f", factor);
    if (factor < 9.95)
        return formatValue("x%.1f", factor);
    return "x10";
}

std::string formatNote(double hz)
{
    // Infinity and NaN have no note; every finite positive frequency gives a note number of a few thousand.
    if (!(hz > 0.0) || !std::isfinite(hz))
        return {};

    const double m = 69.0 + 12.0 * std::log2(hz / 440.0);
    const double n = std::round(m);
    const auto cents = static_cast<long>(std::round((m - n) * 100.0));
    const auto note = static_cast<long>(n);
    const long octave = static_cast<long>(std::floor(n / 12.0)) - 1;
    const auto name = noteNames[static_cast<std::size_t>(((note % 12) + 12) % 12)];

    auto text = std::string(name) + std::to_string(octave);
    if (cents != 0)
        text += (cents > 0 ? " +" : " -") + std::to_string(std::abs(cents));
    return text;
}

std::string normaliseInput(std::string_view text)
{
    // Byte by byte on purpose: UTF-8 bytes of 0x80 and above must never reach the C library's
    // character functions, and only A..Z are lowered.
    std::string result;
    result.reserve(text.size());
    for (const char c : text)
    {
        if (isSpace(c))
            continue;
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return result;
}

std::optional<double> scanNumber(std::string_view normalised, std::size_t& position, bool signAllowed)
{
    const auto& s = normalised;
    std::size_t p = position;
    bool negative = false;
    bool sawDigit = false;
    double value = 0.0;

    if (signAllowed && p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';

    while (p < s.size() && isDigit(s[p]))
    {
        value = value * 10.0 + (s[p++] - '0');
        sawDigit = true;
    }

    if (p < s.size() && (s[p] == '.' || s[p] == ','))
    {
        ++p;
        double weight = 0.1;
        while (p < s.size() && isDigit(s[p]))
        {
            value += (s[p++] - '0') * weight;
            weight *= 0.1;
            sawDigit = true;
        }
    }

    if (!sawDigit)
        return std::nullopt;

    const auto result = finiteOrNothing(negative ? -value : value);
    if (result)
        position = p;
    return result;
}

std::optional<double> parseNumber(std::string_view text)
{
    const auto s = normaliseInput(text);
    std::size_t position = 0;
    return scanNumber(s, position, true);
}

std::optional<double> parseFrequency(std::string_view text)
{
    const auto s = normaliseInput(text);
    if (s.empty())
        return std::nullopt;

    if (s[0] >= 'a' && s[0] <= 'g')
        return parseNote(s);

    std::size_t p = 0;
    const auto number = scanNumber(s, p, true);
    if (!number)
        return std::nullopt;

    const auto rest = std::string_view(s).substr(p);
    if (rest.empty() || rest == "hz")
        return number;
    if (rest == "k" || rest == "khz")
        return finiteOrNothing(*number * 1000.0);
    return std::nullopt;
}

} // namespace zolt
