// Writes fitted bands into an instance's band parameters as host gestures and records one undo step.
// Message thread only.
#pragma once

#include "tonematch/BandFitting.h"

#include <vector>

namespace zolt
{

class ToneMatchHost;

// Every used band switched off, fitted band j into slot j (at most 24) with every other band
// parameter at its default, then one undo step (also for an empty list). A band whose point would
// hide an earlier one's moves to the first free spot (freeSpotFrequency).
void applyFittedBands(ToneMatchHost& host, const std::vector<FittedBand>& bands);

} // namespace zolt
