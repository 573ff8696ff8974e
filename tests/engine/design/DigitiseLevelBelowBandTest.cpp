// Bands set at or beyond the top of the band, measured against their analog curves far below it on a dense grid.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zolt;
using namespace zolt::test;

// Steep bands of high Q centred from 0.45 fs up, whose analog curves rise or dip by tens of dB just below Nyquist,
// where no digital curve can follow them. Their fits traded that for the whole band's level: from DC to 0.3 fs, where
// the analog curve is flat, they read up to 10.3 dB off (High Shelf 22.6 kHz, +15 dB, Q 17.7, 96 dB/oct, 48 kHz).
// That level now holds within 1 dB, or a quarter of a dB more where the resonance beside it would otherwise overshoot
// by several dB; only the strip near Nyquist is compromised.
TEST(DigitiseLevelBelowBand, SteepBandsNearNyquistKeepTheLevelBelowThem)
{
    struct Case
    {
        int shape;
        double hz;
        double gain;
        double q;
        double slope;
        double fs;
    };
    const Case cases[] = {
        {shapeHighShelf, 22603.810880612804, 15.0, 17.7, 96.0, 48000.0}, // 10.3 dB low
        {shapeHighShelf, 24899.32, 30.0, 40.0, 96.0, 48000.0},           // 8.1 dB low
        {shapeLowShelf, 19236.556404215145, -30.0, 17.7, 96.0, 44100.0}, // 4.5 dB low
        {shapeLowShelf, 20977.614, -6.0, 8.0, 48.0, 44100.0},            // 5.9 dB
        {shapeTiltShelf, 22225.007, 15.0, 40.0, 48.0, 44100.0},          // 5.8 dB
        {shapeBell, 22225.007, 30.0, 40.0, 96.0, 44100.0},               // 3.8 dB
        {shapeTiltShelf, 22832.777, -6.0, 40.0, 96.0, 48000.0},          // 4.6 dB
    };
    for (const Case& c : cases)
    {
        const FilterSpec spec{c.shape, c.hz, c.gain, c.q, c.slope, false};
        const AnalogDeviation d = deviationFromAnalog(spec, c.fs, 0.3 * c.fs);
        EXPECT_LE(d.deviation, 1.25) << "shape " << c.shape << ", " << c.hz << " Hz, " << c.gain << " dB, Q " << c.q
                                     << ", " << c.slope << " dB/oct at " << c.fs << ": at " << d.deviationAt << " Hz";
    }
}

// A boosted Bell high in the band must not move the level far below it, where its analog curve is flat at 0 dB:
// +6 dB, Q 1, at 4-18 kHz read down to -0.23 dB at 20 Hz when the fits spread their error there, and 24 such Bells
// stacked from 30 Hz to 16 kHz sat 0.74-0.89 dB below their analog stack from 30 Hz to 1 kHz. Holding the level at DC
// alone left the lower skirts of the Bells at 7-16 kHz rising early, 0.008 dB high at 1 kHz each and the stack
// 0.026 dB high there; their slope at DC is held too. Each Bell holds 0.01 dB at 20 Hz, and up to an octave below its
// lower skirt 0.025 dB (up to 0.07 dB from 0.37 fs, where the slope is let go); the stack holds 0.02 dB of the analog
// sum.
TEST(DigitiseLevelBelowBand, BoostedHighBellsHoldTheLevelBelowThem)
{
    constexpr double q = 1.0;
    const double lowerSkirt = std::sqrt(1.0 + 1.0 / (4.0 * q * q)) - 1.0 / (2.0 * q); // of the centre
    for (double fs : {44100.0, 48000.0})
    {
        for (double hz = 4000.0; hz <= 18000.0; hz *= std::exp2(1.0 / 96.0))
        {
            const FilterSpec bell{shapeBell, hz, 6.0, q, 12.0, false};
            EXPECT_LE(deviationBetween(bell, fs, 20.0, 20.0).deviation, 0.01) << hz << " Hz at " << fs;
            const AnalogDeviation skirt = deviationBetween(bell, fs, 20.0, 0.5 * lowerSkirt * hz);
            EXPECT_LE(skirt.deviation, hz < 0.37 * fs ? 0.025 : 0.07)
                << hz << " Hz at " << fs << ": at " << skirt.deviationAt << " Hz";
        }
        std::vector<FilterSpec> stack;
        for (int k = 0; k < 24; ++k)
            stack.push_back({shapeBell, 30.0 * std::pow(16000.0 / 30.0, k / 23.0), 6.0, q, 12.0, false});
        const StackDeviation d = stackDeviationBetween(stack, fs, 30.0, 1000.0);
        EXPECT_GE(d.lowest, -0.02) << fs;
        EXPECT_LE(d.highest, 0.02) << fs;
    }
}
