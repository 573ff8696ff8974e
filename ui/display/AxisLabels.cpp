#include "ui/display/AxisLabels.h"

namespace zolt
{

juce::String frequencyGridLabel(int hz)
{
    return hz >= 1000 ? juce::String(hz / 1000) + "k" : juce::String(hz);
}

juce::String gainGridLabel(double gain, double range)
{
    // Small ranges step in halves of a dB and need the decimal; larger ones read better without it.
    const auto number = range < 6.0 ? juce::String(gain, 1) : juce::String(gain);
    return (gain > 0.0 ? "+" : "") + number;
}

} // namespace zolt
