// Whether a band can move from one design to the next by ramping coefficients instead of cross-fading the two: the
// sections of the next design are put in the places of the sections of the first whose poles lie nearest, their
// gains shared out as the first's were, and the designs in between checked against the two. Pure, allocation-free,
// any thread.
#pragma once

#include "engine/design/BiquadCascade.h"

namespace zolt
{

// Reorders next's sections to pair with from's by pole position and moves gain between them (the product stays the
// same) so that each keeps the share of the overall gain its partner had. Returns whether every design a linear
// coefficient ramp from from to the reordered next passes through lies between the two responses, within a small
// tolerance, up to 0.45 fs. next keeps its response either way.
bool pairForRamp(const BiquadCascade& from, BiquadCascade& next) noexcept;

} // namespace zolt
