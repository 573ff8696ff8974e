#include "tonematch/ApplyFittedBands.h"

#include "core/BandSpots.h"
#include "core/ParameterIds.h"
#include "core/StoredValues.h"
#include "core/ZOLTAudioProcessor.h"

#include <algorithm>

namespace zolt
{

namespace
{
// Every parameter of a band slot, in the order in which a slot is put back to its defaults.
constexpr const char* bandSuffixes[] = {"used",  "on",     "freq",   "gain",  "q",      "shape",  "slope",   "place",
                                        "propq", "dyn",    "range",  "dauto", "thresh", "attack", "release", "sc",
                                        "trig",  "triglo", "trighi", "focus", "fwidth", "ftilt",  "spk"};

void setNormalised(juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}
} // namespace

void setBandValue(juce::AudioProcessorValueTreeState& state, int band, const char* suffix, float value)
{
    if (auto* parameter = state.getParameter(bandParameterId(band, suffix)))
        setNormalised(*parameter, toNormalised(*parameter, value));
}

void applyFittedBands(ZOLTAudioProcessor& processor, const std::vector<FittedBand>& bands)
{
    auto& state = processor.parameters;
    constexpr int slots = 24;

    for (int band = 0; band < slots; ++band)
        if (auto* used = state.getParameter(bandParameterId(band, "used")); used != nullptr && used->getValue() > 0.5f)
            setNormalised(*used, 0.0f);

    // Fitted bands may meet at one frequency (the fit's limits, or two bands refined into one place); each one
    // that would hide another's point moves to a free spot.
    const auto* depthParameter = state.getParameter("depth");
    const double depth =
        depthParameter != nullptr ? depthParameter->convertFrom0to1(depthParameter->getValue()) : 100.0;
    std::vector<BandSpot> taken;

    const int count = std::min(static_cast<int>(bands.size()), slots);
    for (int slot = 0; slot < count; ++slot)
    {
        for (const char* suffix : bandSuffixes)
            if (auto* parameter = state.getParameter(bandParameterId(slot, suffix)))
                setNormalised(*parameter, parameter->getDefaultValue());

        const auto& fitted = bands[static_cast<std::size_t>(slot)];
        const auto spot = bandSpot(fitted.shape, fitted.freq, fitted.gain, depth);
        const double freq = freeSpotFrequency(spot, taken);
        taken.push_back({freq, spot.lift});
        setBandValue(state, slot, "shape", static_cast<float>(fitted.shape));
        setBandValue(state, slot, "freq", static_cast<float>(freq));
        setBandValue(state, slot, "gain", static_cast<float>(fitted.gain));
        setBandValue(state, slot, "q", static_cast<float>(fitted.q));
        setBandValue(state, slot, "used", 1.0f);
    }

    processor.history.commit();
}

} // namespace zolt
