// How long a linear coefficient ramp between two designs must last to be heard as a glide, not a click. Where a ramp
// starts and where it ends, the pace of the coefficients changes at once; the state of each section holds the signal
// as the coefficients before had it and lags behind, and a steep design near Nyquist answers with a kink and a ring at
// its resonances. The kink grows with the pace: with how far the designs lie apart over how long the ramp lasts, and
// with how resonant the sections are. Pure, allocation-free, any thread.
#pragma once

#include "engine/design/BiquadCascade.h"

namespace zolt
{

// The shortest linear ramp, in samples, from from to to (sections paired in order) that bends a low tone playing
// through it by no more than a quarter of the tone's own bend at either corner, or 0 when a ramp of longest samples
// still bends it more. A ramp longer than the one returned bends it less.
int shortestQuietRamp(const BiquadCascade& from, const BiquadCascade& to, double sampleRate, int longest) noexcept;

} // namespace zolt
