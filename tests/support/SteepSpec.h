// The 96 dB/oct band the ramp and pairing tests glide: the steepest cascades pair and ramp hardest.
#pragma once

#include "engine/design/FilterSpec.h"

namespace zolt::test
{

inline FilterSpec steep(int shape, double frequency, double q, double gain)
{
    FilterSpec s;
    s.shape = shape;
    s.slope = 96.0;
    s.frequency = frequency;
    s.q = q;
    s.gain = gain;
    return s;
}

} // namespace zolt::test
