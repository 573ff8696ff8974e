// Very wide bands (Q 0.3 and below) against their analog curves below the points every fit and check reads, where
// their lowest poles and zeros lie.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

using namespace zolt;
using namespace zolt::test;

// The lowest sections of a wide band have their poles and zeros a few hertz or less above DC, below the 10 Hz where
// the fits' and the check's points start. Fits moved them there unseen, and a stability margin on 1 + a2 - |a1| moved
// pole pairs below about 1.4 Hz (at 192 kHz) up by octaves: a Bell of 10 Hz, -15 dB, Q 0.025, 96 dB/oct read 59.8 dB
// off at 1.4 Hz at 192 kHz; a Band Pass of 156 Hz, Q 0.094, 9 dB/oct 22 dB above at 0.3 Hz at 32 kHz; a Low Shelf
// of 80 Hz, -15 dB, Q 0.025 lost its lower step (6 dB high at 1 Hz at 22.05 kHz). Every shape with such poles or
// zeros, integer and fractional slopes, every rate the engine designs at: within 0.5 dB above and 1 dB either way
// from 0.1 Hz to 10 Hz (294 of these settings missed that, by up to 60 dB).
TEST(DigitiseWideBands, FollowTheirAnalogCurveBelowTheCheckGrid)
{
    const int shapes[] = {shapeBell,  shapeLowShelf, shapeLowCut,   shapeHighShelf,
                          shapeNotch, shapeBandPass, shapeTiltShelf};
    for (double fs : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (int shape : shapes)
            for (double slope : {9.0, 12.0, 24.0, 47.0})
                for (double q : {0.025, 0.094, 0.3})
                    for (double hz : {10.0, 40.0, 160.0, 640.0})
                        for (double gain : {-15.0, 15.0})
                        {
                            if (!shapeHasGain(shape) && gain > 0.0)
                                continue;
                            const FilterSpec spec{shape, hz, shapeHasGain(shape) ? gain : 0.0, q, slope, false};
                            const AnalogDeviation d = deviationBetween(spec, fs, 0.1, 10.0);
                            EXPECT_LE(d.overshoot, 0.5)
                                << "shape " << shape << ", " << hz << " Hz, " << gain << " dB, Q " << q << ", " << slope
                                << " dB/oct at " << fs << ": at " << d.overshootAt << " Hz";
                            EXPECT_LE(d.deviation, 1.0)
                                << "shape " << shape << ", " << hz << " Hz, " << gain << " dB, Q " << q << ", " << slope
                                << " dB/oct at " << fs << ": at " << d.deviationAt << " Hz";
                        }
}
