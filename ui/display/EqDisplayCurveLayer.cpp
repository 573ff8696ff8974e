// The curve layer: band curves, sums, band points and the caption of the focused band. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::renderCurveLayer(juce::Graphics&) {}

juce::Path EqDisplay::makeCurvePath(const std::vector<float>&) const
{
    return {};
}

void EqDisplay::drawBandPoints(juce::Graphics&) {}

void EqDisplay::drawBandCaption(juce::Graphics&) {}

} // namespace zolt
