// The grid layer: frequency and gain lines, their labels, level labels and the keyboard strip. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::renderGridLayer(juce::Graphics&) {}

void EqDisplay::drawGainGrid(juce::Graphics&, double, float) const {}

} // namespace zolt
