// Steep shelves of high Q near Nyquist judged against their analog curves on a dense grid, at centres between the
// ones the other tests hold.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zolt;
using namespace zolt::test;

namespace
{

struct ShelfGain
{
    int shape;
    double gain;
};

} // namespace

// Shelves of 96 and 81.2 dB/oct (a fractional slope) and Q 10 to 40 every 1/96 octave from 15 to 20 kHz: they meet
// the targets, 0.5 dB above the analog curve at most and 1 dB off up to 0.45 fs. A Low Shelf is a High Shelf of the
// opposite gain mirrored in level, so the two shapes share the gains between them. Their resonant section, of Q 51
// to 204 at 96 dB/oct, is narrower than the design's check grid's step there: the check used to step over flanks
// 0.8 dB above the analog curve (96 dB/oct, Q 40, 16.6 kHz, +6 dB, 48 kHz). And the whole-cascade refit, from its
// starts, ended in poor minima at isolated centres (96 dB/oct, Q 40, 18.9 kHz, +15 dB, 44.1 kHz: 1.73 dB above and
// 2.46 off; Q 20, 19.7 kHz, -6 dB: 1.43 and 2.86; 81.2 dB/oct up to 3.6 dB above).
TEST(DigitiseSteepShelves, KeepTheirShapeBetweenTheGridsCentres)
{
    const ShelfGain gains[] = {{shapeLowShelf, -15.0}, {shapeLowShelf, -6.0},   {shapeLowShelf, 6.0},
                               {shapeLowShelf, 15.0},  {shapeHighShelf, -10.0}, {shapeHighShelf, 10.0}};
    for (double fs : {44100.0, 48000.0})
        for (double slope : {81.2, 96.0})
            for (double q : {10.0, 14.4, 20.0, 40.0})
                for (const ShelfGain& g : gains)
                    for (int step = 0; step <= 39; ++step)
                    {
                        const double hz = 15000.0 * std::exp2(step / 96.0);
                        const FilterSpec spec{g.shape, hz, g.gain, q, slope, false};
                        const AnalogDeviation d = deviationFromAnalog(spec, fs, 0.45 * fs);
                        EXPECT_LE(d.overshoot, 0.5)
                            << g.shape << ", " << hz << " Hz, " << g.gain << " dB, Q " << q << ", " << slope
                            << " dB/oct at " << fs << ": at " << d.overshootAt << " Hz";
                        EXPECT_LE(d.deviation, 1.0)
                            << g.shape << ", " << hz << " Hz, " << g.gain << " dB, Q " << q << ", " << slope
                            << " dB/oct at " << fs << ": at " << d.deviationAt << " Hz";
                    }
}

namespace
{

// A setting the test holds to a bound of its own: where the fits still end short of what the linear program finds
// for some cascade, or, tighter than the targets, where a threshold of the design is known to act.
struct ShelfBound
{
    int shape;
    int step;
    double gain;
    double q;
    double slope;
    double fs;
    double overshoot;
    double deviation;
};

} // namespace

// The same shelves from 20 kHz up to the centre's clamp at 0.49 fs, every 1/96 octave, at 72 and 96 dB/oct and Q 8 to
// 32: their resonant poles lie between 0.45 fs and Nyquist, a few dozen hertz wide, and the band's dip or step
// below them lies in the band. Every fit used to start from a closed form that reshapes the zeros, and ended in poor
// minima, by up to 11 dB (72 dB/oct Low Shelf of Q 32 at 20.4 kHz, -15 dB, 44.1 kHz: 11.5 dB above its dip at 19
// kHz), in 45 of these 1,700 settings; started also from every pole and zero at its own image, the fits meet the
// targets but for the few below.
TEST(DigitiseSteepShelves, KeepTheirShapeUpToTheClamp)
{
    const ShelfGain gains[] = {{shapeLowShelf, -15.0},
                               {shapeLowShelf, -10.0},
                               {shapeLowShelf, -6.0},
                               {shapeHighShelf, 10.0},
                               {shapeHighShelf, 15.0}};
    const ShelfBound bounds[] = {
        {shapeLowShelf, 10, -10.0, 25.0, 96.0, 44100.0, 0.6, 1.0},
        {shapeHighShelf, 10, 10.0, 25.0, 96.0, 44100.0, 0.6, 1.0},
        {shapeLowShelf, 22, -6.0, 32.0, 96.0, 48000.0, 0.6, 1.1},
        // Its resonant sections lie above 0.49 fs: prewarped at 0.40 or 0.499 fs in place of sectionPrewarpShare, its
        // own bilinear candidate left it 0.12 or 0.10 dB above and 0.25 or 0.21 off (0.033 and 0.066 now).
        {shapeLowShelf, 8, -10.0, 8.0, 72.0, 44100.0, 0.05, 0.1},
    };
    for (double fs : {44100.0, 48000.0})
        for (double slope : {72.0, 96.0})
            for (double q : {8.0, 14.4, 20.0, 25.0, 32.0})
                for (const ShelfGain& g : gains)
                    for (int step = 0; 20000.0 * std::exp2(step / 96.0) <= 0.49 * fs; ++step)
                    {
                        const double hz = 20000.0 * std::exp2(step / 96.0);
                        double overshoot = 0.5;
                        double deviation = 1.0;
                        for (const ShelfBound& b : bounds)
                            if (b.shape == g.shape && b.step == step && b.gain == g.gain && b.q == q &&
                                b.slope == slope && b.fs == fs)
                            {
                                overshoot = b.overshoot;
                                deviation = b.deviation;
                            }
                        const FilterSpec spec{g.shape, hz, g.gain, q, slope, false};
                        const AnalogDeviation d = deviationFromAnalog(spec, fs, 0.45 * fs);
                        EXPECT_LE(d.overshoot, overshoot)
                            << g.shape << ", " << hz << " Hz, " << g.gain << " dB, Q " << q << ", " << slope
                            << " dB/oct at " << fs << ": at " << d.overshootAt << " Hz";
                        EXPECT_LE(d.deviation, deviation)
                            << g.shape << ", " << hz << " Hz, " << g.gain << " dB, Q " << q << ", " << slope
                            << " dB/oct at " << fs << ": at " << d.deviationAt << " Hz";
                    }
}
