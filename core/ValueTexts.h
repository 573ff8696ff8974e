// Texts of values (frequencies, gains, levels, percentages, slopes, thresholds, time factors, notes)
// and the parsers of typed values. Pure and re-entrant; any thread may call them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zolt
{

std::string formatFrequency(double hz);
std::string formatGain(double dB);
std::string formatLevel(double dB, bool silent);
std::string formatPercent(double percent);
std::string formatNumber(double value);
std::string formatSignedPercent(double percent);
std::string formatSlope(double dBPerOctave, bool brickWall);
std::string formatThreshold(double dB, bool automatic);
std::string formatTimeFactor(double knob);
std::string formatNote(double hz);

// printf of one value into a 48-character buffer, always with "." as the decimal point.
std::string formatValue(const char* format, double value);

// The text without white space and with A..Z in lower case; other bytes pass unchanged.
std::string normaliseInput(std::string_view text);

// Reads [+-]digits[(.|,)digits] of a normalised text from position; on success position is the end of it.
std::optional<double> scanNumber(std::string_view normalised, std::size_t& position, bool signAllowed);

// The leading number of a text; whatever follows it is ignored.
std::optional<double> parseNumber(std::string_view text);

// A number with "", "hz", "k" or "khz", or a note name with octave and optional cents; in Hz.
std::optional<double> parseFrequency(std::string_view text);

} // namespace zolt
