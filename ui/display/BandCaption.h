// The words of the caption line that describes one band above the display's plot. Pure; message thread.
#pragma once

#include "core/ParameterSnapshot.h"

#include <juce_core/juce_core.h>

namespace zolt
{

// Number, shape, frequency (with the note when the keyboard is shown), gain, dynamic range, Q and slope,
// placement and "OFF", each where it applies to the band; gain and range as set, before the depth.
juce::StringArray bandCaptionParts(int band, const BandParams& params, bool keyboardShown);

} // namespace zolt
