// Very wide bands (Q 0.3 and below) against their analog curves: below the points every fit and check reads, where
// their lowest poles and zeros lie, and above 24 kHz at 88.2 and 96 kHz, where their upper skirts reach Nyquist.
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

// At 88.2 and 96 kHz, which take the lower rates' choice, wide Band Passes stood up to 6.7 dB above their analog
// curves toward Nyquist (4 kHz, Q 0.05, 36 dB/oct at 96 kHz: 4.1 dB at 48 kHz); an overshoot above 24 kHz beyond
// 0.5 dB now brings in the other candidates by score. Centred from 4 kHz up they meet the targets: 0.5 dB above the
// analog curve at most below Nyquist, 1 dB off up to 20 kHz (74 of these settings missed them). Centred lower, some
// keep an overshoot there that no candidate removes without moving the band (Band Pass 1 kHz, Q 0.05, 36 dB/oct: 6.7
// dB at 44.1 kHz, where the analog curve is at -41 dB): they are left as they are. A shortfall above 24 kHz is not
// held: the 4 kHz Band Pass above now falls from 0 dB at 24 kHz to -18 dB at 40 kHz, where its analog curve stays at
// 0 dB.
TEST(DigitiseWideBands, BandPassesStayWithinTheirAnalogCurveUpToNyquistAt88And96kHz)
{
    for (double fs : {88200.0, 96000.0})
        for (double q : {0.025, 0.05, 0.1})
            for (double slope : {12.0, 18.0, 24.0, 36.0, 47.0})
                for (double hz : {4000.0, 4031.7473596635937, 12000.0, 25000.0})
                {
                    const FilterSpec spec{shapeBandPass, hz, 0.0, q, slope, false};
                    const AnalogDeviation d = deviationFromAnalog(spec, fs, 20000.0);
                    EXPECT_LE(d.overshoot, 0.5) << hz << " Hz, Q " << q << ", " << slope << " dB/oct at " << fs
                                                << ": at " << d.overshootAt << " Hz";
                    EXPECT_LE(d.deviation, 1.0) << hz << " Hz, Q " << q << ", " << slope << " dB/oct at " << fs
                                                << ": at " << d.deviationAt << " Hz";
                }
}
