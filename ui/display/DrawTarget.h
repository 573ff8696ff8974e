// The target curve of a drawn stroke, sampled where the band fitting reads it.
// Pure; any thread (the display runs it on the message thread when a stroke ends).
#pragma once

#include <utility>
#include <vector>

namespace zolt
{

inline constexpr int drawTargetSize = 96;

// The sample frequencies: 20 Hz to 20 kHz, evenly on a logarithmic scale.
std::vector<double> drawTargetFrequencies();

// The stroke's gain at each sample frequency: the (frequency, gain) points in any order, interpolated on a
// logarithmic frequency scale, 0 dB below the lowest and above the highest point.
std::vector<double> drawTargetGains(std::vector<std::pair<double, double>> points);

} // namespace zolt
