/*
 * Tests DelayLine's two modes: fixed, which delays each channel by the capacity it was prepared
 * with, across uneven calls and in or out of place; and variable, whose delay is clamped to
 * between zero and the capacity and which clear() resets.
 */
#include "engine/runtime/DelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Samples 1..n: none is zero, so a delayed sample is never mistaken for the zeros a fresh line
// holds.
std::vector<double> ramp(int n)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = i + 1.0;
    return v;
}

TEST(DelayLine, FixedDelaysByCapacityAcrossCallsAndInPlace)
{
    zolt::DelayLine d;
    d.prepareFixed(5);
    auto x = ramp(23);
    std::vector<double> y(x.size());
    // Uneven pieces, in place on channel 1, out of place on channel 0.
    auto inPlace = x;
    int offset = 0;
    for (int piece : {3, 1, 7, 12})
    {
        d.processFixed(0, x.data() + offset, y.data() + offset, piece);
        // Channel 1 runs in place yet must give exactly what channel 0 gives, so each channel
        // keeps its own history.
        d.processFixed(1, inPlace.data() + offset, inPlace.data() + offset, piece);
        offset += piece;
    }
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // Example: output 7 is input 2, value 3, however the pieces split.
        const double expected = i < 5 ? 0.0 : x[i - 5];
        EXPECT_EQ(y[i], expected) << i;
        EXPECT_EQ(inPlace[i], expected) << i;
    }
}

TEST(DelayLine, ZeroLengthCopiesAndVariableDelayClampsAndClears)
{
    zolt::DelayLine fixed;
    fixed.prepareFixed(0);
    EXPECT_EQ(fixed.getCapacity(), 0);
    auto x = ramp(8);
    std::vector<double> y(8);
    fixed.processFixed(0, x.data(), y.data(), 8);
    EXPECT_EQ(y, x);

    zolt::DelayLine variable;
    variable.prepareVariable(4);
    variable.processVariable(0, x.data(), y.data(), 8); // delay 0: a copy
    EXPECT_EQ(y, x);
    variable.setDelay(9); // clamped to the capacity
    EXPECT_EQ(variable.getDelay(), 4);
    variable.processVariable(0, x.data(), y.data(), 8);
    EXPECT_EQ(y, (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 4}));
    variable.clear();
    variable.processVariable(0, x.data(), y.data(), 8);
    // After clear() the output again starts with four zeros, matching the first delay-4 run.
    EXPECT_EQ(y, (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 4}));
    // A negative delay is clamped up to zero.
    variable.setDelay(-3);
    EXPECT_EQ(variable.getDelay(), 0);
}

} // namespace
