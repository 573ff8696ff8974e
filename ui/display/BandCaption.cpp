#include "ui/display/BandCaption.h"

#include "core/ParameterIds.h"
#include "core/ValueTexts.h"
#include "engine/design/FilterSpec.h"

namespace zolt
{

juce::StringArray bandCaptionParts(int band, const BandParams& params, bool keyboardShown)
{
    juce::StringArray parts;
    parts.add("BAND " + juce::String(band + 1));
    parts.add(shapeChoices()[params.shape]);
    auto frequency = juce::String(formatFrequency(params.freq));
    if (keyboardShown)
    {
        // The note's cents carry a sign like the gain beside them; their unit tells the two apart.
        const juce::String note(formatNote(params.freq));
        frequency << "  " << note << (note.containsChar(' ') ? " ct" : "");
    }
    parts.add(frequency);
    if (shapeHasGain(params.shape))
        parts.add(juce::String(formatGain(params.gain)));
    if (params.hasDynamics())
        parts.add("RANGE " + juce::String(formatGain(params.range)));
    // A Tilt has neither a Q nor a slope of its own to show.
    if (params.shape != shapeTilt)
    {
        parts.add("Q " + juce::String(formatNumber(params.q)));
        const double slope = effectiveSlope(params.shape, params.slope);
        parts.add(juce::String(formatSlope(slope, slope >= 97.0)));
    }
    parts.add(placementChoices()[params.place]);
    if (!params.on)
        parts.add("OFF");
    return parts;
}

} // namespace zolt
