// Texts of the display's axis labels: frequencies of the grid lines and gains of the gain lines. Pure; any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt
{

// "20", "500", "2k", "10k": kilohertz from 1000 Hz up, in the shortest form.
juce::String frequencyGridLabel(int hz);
// A gain line's label: "+" before positive values; one decimal for ranges below 6 dB ("+1.5", "0.0"),
// the shortest form otherwise ("+6", "-12").
juce::String gainGridLabel(double gain, double range);

} // namespace zolt
