// Notches clamped just below Nyquist judged against their analog curves on a dense grid.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

using namespace zolt;
using namespace zolt::test;

// Notches at and around their clamp of 0.49 fs, set there or anywhere above it, every Q. Their zeros on the unit
// circle used to be left free at the clamp, where they drifted off it: the notch came out tens of decibels shallow
// (Q 40: 33.7 dB above the analog curve) and the refit made up for it with the whole band's level (Q 1.7485: 18.4 dB
// low from DC up). They now meet the targets: 0.5 dB above the analog curve at most, 1 dB off up to 0.45 fs.
TEST(DigitiseNotchAtClamp, KeepsItsShapeAtEveryQ)
{
    for (double fs : {44100.0, 48000.0})
        for (double above : {0.47, 0.49, 0.492, 0.55})
            for (double slope : {12.0, 24.0, 36.0})
                for (double q : {0.025, 0.3, 1.7005, 1.7485, 4.0, 10.0, 40.0})
                {
                    const FilterSpec spec{shapeNotch, above * fs, 0.0, q, slope, false};
                    const AnalogDeviation d = deviationFromAnalog(spec, fs, 0.45 * fs);
                    EXPECT_LE(d.overshoot, 0.5) << above * fs << " Hz, Q " << q << ", " << slope << " dB/oct at " << fs
                                                << ": at " << d.overshootAt << " Hz";
                    EXPECT_LE(d.deviation, 1.0) << above * fs << " Hz, Q " << q << ", " << slope << " dB/oct at " << fs
                                                << ": at " << d.deviationAt << " Hz";
                }
}

// Fractional Notches between 12 and 24 dB/oct, whose sections hold only part of their zeros on the unit circle, at and
// above their clamp. Checked on a grid whose step at Nyquist is a fiftieth of the notch's width, the free zeros left
// the notch off-centre, up to 6.6 dB above the analog curve a few hertz beside it (14 dB/oct, Q 2, 48 kHz; 18 dB/oct,
// Q 20: 6.1 dB 7 Hz beside it). Measured here within 0.5 % of the notch every 0.6 Hz, they keep within 1 dB above
// and 2 dB off up to 0.45 fs: a 17 dB/oct Notch of Q 8 at 48 kHz, whose level stands 0.84 dB high from DC up, is off
// by 1.76 dB beside the notch as before.
TEST(DigitiseNotchAtClamp, FractionalNotchesHaveNoOvershootBesideTheNotch)
{
    for (double fs : {44100.0, 48000.0})
        for (double above : {0.49, 0.55, 0.625})
            for (double slope : {13.0, 14.0, 15.976, 17.0, 18.0})
                for (double q : {0.7, 2.0, 4.3, 8.0, 20.0, 40.0})
                {
                    const FilterSpec spec{shapeNotch, above * fs, 0.0, q, slope, false};
                    const AnalogDeviation d = deviationFromAnalog(spec, fs, 0.45 * fs, 0.49 * fs);
                    EXPECT_LE(d.overshoot, 1.0) << above * fs << " Hz, Q " << q << ", " << slope << " dB/oct at " << fs
                                                << ": at " << d.overshootAt << " Hz";
                    EXPECT_LE(d.deviation, 2.0) << above * fs << " Hz, Q " << q << ", " << slope << " dB/oct at " << fs
                                                << ": at " << d.deviationAt << " Hz";
                }
}
