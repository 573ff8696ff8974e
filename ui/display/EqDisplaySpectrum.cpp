// Spectrum levels per pixel column of the plot, and the overlap of two spectra. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::updateColumnLevels() {}

void EqDisplay::fillColumnLevels(const SpectrumAnalyzer&, std::vector<float>& levels) const
{
    levels.clear();
}

bool EqDisplay::overlapAt(int, float&) const
{
    return false;
}

void EqDisplay::drawOverlap(juce::Graphics&) const {}

const CaptureFifo* EqDisplay::overlapSourceRing() const
{
    return nullptr;
}

} // namespace zolt
