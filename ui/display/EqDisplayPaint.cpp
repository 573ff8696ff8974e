// Painting of the display: cached grid and curve layers, live spectra, overlap and banners. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::paint(juce::Graphics&) {}

std::uint64_t EqDisplay::gridLayerKey() const
{
    return KeyHasher{}.h;
}

std::uint64_t EqDisplay::curveLayerKey() const
{
    return KeyHasher{}.h;
}

juce::Path EqDisplay::makeSpectrumPath(const std::vector<float>&) const
{
    return {};
}

} // namespace zolt
