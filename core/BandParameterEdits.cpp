/*
 * Writes band parameters, each wrapped in its own begin and end change gesture; set values pass
 * through toNormalised, while resets use the default, which is already normalised.
 */
#include "core/BandParameterEdits.h"

#include "core/BandParameters.h"
#include "core/ParameterIds.h"
#include "core/StoredValues.h"

namespace zolt
{

namespace
{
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

void resetBandParameters(juce::AudioProcessorValueTreeState& state, int band)
{
    // Covers every suffix in bandParameters, the speaker mask included; an id with no parameter is
    // skipped.
    for (const char* suffix : bandSuffixes)
        if (auto* parameter = state.getParameter(bandParameterId(band, suffix)))
            setNormalised(*parameter, parameter->getDefaultValue());
}

} // namespace zolt
