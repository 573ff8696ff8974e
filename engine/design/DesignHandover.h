// How a band passes from the design it plays to the next: by a linear coefficient ramp where the two pair up and a
// ramp no longer than a structural fade passes unheard, by a cross-fade otherwise. Pure, allocation-free, any thread.
#pragma once

#include "engine/design/BiquadCascade.h"

namespace zolt
{

// The length of a band's structural fades: a ramp that must last longer to pass unheard cross-fades instead.
constexpr double longestQuietRampSeconds = 0.02;

// Orders and scales next's sections to pair with played's (pairForRamp) and returns the shortest quiet ramp between
// the two in samples (shortestQuietRamp), or 0 when the band should cross-fade. next keeps its response either way.
int pairForQuietRamp(const BiquadCascade& played, BiquadCascade& next, double sampleRate) noexcept;

} // namespace zolt
