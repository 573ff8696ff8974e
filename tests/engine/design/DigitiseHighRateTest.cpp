// Wide bands at the high rates, which the engine also designs at when it oversamples: their poles reach up to or
// beyond Nyquist, where a design fitted far below it is unconstrained. Measured against the analog design on a
// dense grid up to Nyquist.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

using namespace zolt;
using namespace zolt::test;

// Notches of Q 0.2 and below and Band Passes of Q 0.1 and below, 24 to 96 dB/oct, from low in the band to its top,
// at the rates that fit their sections far below Nyquist: returned unchecked, such designs read up to 106 dB above
// the analog curve toward Nyquist (Notch 4031.7 Hz, Q 0.05, 96 dB/oct at 176.4 kHz: +103.5 dB at 88.2 kHz, where
// the analog curve is at -1 dB; Band Pass 2 kHz, Q 0.025, 36 dB/oct: +34 dB). The Notches now keep within 0.8 dB
// above and 1.1 dB off up to 0.45 fs. A Band Pass this wide keeps its analog level far beyond Nyquist, where every
// digital curve must fall or level off: the best of its candidates stands up to 2.9 dB above near Nyquist and 2.7
// dB off in the band, at levels near -40 dB, and up to 43 dB short between 24 kHz and Nyquist, which is not held.
TEST(DigitiseHighRate, WideBandsKeepTheirAnalogShapeUpToNyquist)
{
    struct Row
    {
        int shape;
        double q;
        double overshoot;    // dB, anywhere below Nyquist
        double deviation;    // dB, up to deviationTop
        double deviationTop; // Hz, or 0 for 0.45 fs
    };
    const Row rows[] = {{shapeNotch, 0.025, 0.75, 1.25, 0.0},      {shapeNotch, 0.05, 0.75, 1.25, 0.0},
                        {shapeNotch, 0.1, 0.75, 1.25, 0.0},        {shapeNotch, 0.2, 0.75, 1.25, 0.0},
                        {shapeBandPass, 0.025, 3.0, 3.0, 24000.0}, {shapeBandPass, 0.05, 3.0, 3.0, 24000.0},
                        {shapeBandPass, 0.1, 3.0, 3.0, 24000.0}};
    for (double fs : {176400.0, 192000.0})
        for (const Row& row : rows)
            for (double slope : {24.0, 36.0, 47.0, 96.0})
                for (double hz : {250.0, 1000.0, 4031.7473596635937, 12000.0, 25000.0})
                {
                    const FilterSpec spec{row.shape, hz, 0.0, row.q, slope, false};
                    const AnalogDeviation d =
                        deviationFromAnalog(spec, fs, row.deviationTop > 0.0 ? row.deviationTop : 0.45 * fs);
                    EXPECT_LE(d.overshoot, row.overshoot)
                        << "shape " << row.shape << ", " << hz << " Hz, Q " << row.q << ", " << slope << " dB/oct at "
                        << fs << ": at " << d.overshootAt << " Hz";
                    EXPECT_LE(d.deviation, row.deviation)
                        << "shape " << row.shape << ", " << hz << " Hz, Q " << row.q << ", " << slope << " dB/oct at "
                        << fs << ": at " << d.deviationAt << " Hz";
                }
}
