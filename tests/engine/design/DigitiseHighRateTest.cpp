// Wide bands at the high rates, which the engine also designs at when it oversamples: their poles reach up to or
// beyond Nyquist, where a design fitted far below it is unconstrained. Measured against the analog design on a
// dense grid up to Nyquist.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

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

// A 72 dB/oct Notch of Q 0.025, one of whose sections has its pole pair far above Nyquist. Kept in its closed form,
// that section left a floor 50 dB down near Nyquist where the analog one lies 120 dB down, and the passes that chased
// that floor ended up to 1.8 dB off in the band (96 kHz, 11,260 Hz), from one setting to the next. Swept in steps of
// fs / 19200 over the settings where that happened, at both high rates.
TEST(DigitiseHighRate, WideNotchWithPolesFarAboveNyquistKeepsItsAudibleBand)
{
    constexpr double pi = std::numbers::pi;
    for (double fs : {96000.0, 192000.0})
    {
        std::vector<MeasurementPoint> audible;
        for (double hz = 20.0; hz <= 20000.0; hz *= std::exp2(1.0 / 96.0))
            audible.push_back(measurementPoint(hz, fs));
        double worst = 0.0;
        double worstHz = 0.0;
        double worstAt = 0.0;
        for (double notchHz = 0.104 * fs; notchHz <= 0.17 * fs; notchHz += fs / 19200.0)
        {
            const FilterSpec spec{shapeNotch, notchHz, 0.0, 0.025, 72.0, false};
            const AnalogDesign analog = designAnalog(spec, fs);
            const BiquadCascade digital = designDigital(spec, fs);
            for (const MeasurementPoint& p : audible)
            {
                const double analogDb = 10.0 * std::log10(analogPower(analog, 2.0 * pi * p.hz));
                if (analogDb < -30.0)
                    continue;
                const double off = std::abs(10.0 * std::log10(cascadePower(digital, p)) - analogDb);
                if (off > worst)
                {
                    worst = off;
                    worstHz = notchHz;
                    worstAt = p.hz;
                }
            }
        }
        EXPECT_LE(worst, 0.05) << "at " << fs << ": Notch at " << worstHz << " Hz, " << worstAt << " Hz";
    }
}
