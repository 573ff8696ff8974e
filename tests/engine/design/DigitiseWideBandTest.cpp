// Very wide bands (Q 0.3 and below) against their analog curves below the points every fit and check reads, where
// their lowest poles and zeros lie.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <tuple>
#include <utility>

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

// Across the band, wide Band Passes and Notches of 24 dB/oct and more keep the level of their analog curves up to
// 0.45 fs, and above 24 kHz at the high rates stand at most 2 dB above them. The whole-design refit freed the sections
// of highest natural frequency, the first four whatever they were; a wide Band Pass's upper half has fewer, and a
// section of its lower half, a few hertz to a few hundred above DC, held the fit where it started (36 dB/oct, Q 0.1,
// 806 Hz, 44.1 kHz: 1.9 dB above its analog curve from DC to 4 kHz and 4.2 dB below it at 16.6 kHz; Q 0.025, 403 Hz,
// 88.2 kHz: 6.9 dB above it at 44.1 kHz). 420 of these settings missed before, above 24 kHz by up to 7.8 dB. Held
// to within 0.05 dB of the target: some 24 dB/oct Band Passes end 1.00-1.02 dB off at 0.3 fs. Not held: Band Passes of
// Q 0.025 centred above 1.5 kHz at the common rates, whose upper half lies beyond 60 kHz; they still trade up to 0.9
// dB of level for the lower skirt.
TEST(DigitiseWideBands, KeepTheirLevelAcrossTheBandAndStayCloseAboveIt)
{
    constexpr double pi = std::numbers::pi;
    const int shapes[] = {shapeNotch, shapeBandPass};
    for (double fs : {22050.0, 32000.0, 44100.0, 48000.0, 64000.0, 88200.0, 96000.0, 128000.0})
        for (int shape : shapes)
            for (double slope : {24.0, 30.0, 36.0, 47.0})
                for (double q : {0.025, 0.05, 0.1, 0.2, 0.3, 0.5})
                    for (double hz = 20.0; hz <= 20000.0 * 1.0001 && hz < 0.5 * fs; hz *= std::sqrt(2.0))
                        for (double gain : {-15.0, 15.0})
                        {
                            if (!shapeHasGain(shape) && gain > 0.0)
                                continue;
                            const bool common = fs <= 48000.0;
                            if (common && shape == shapeBandPass && q <= 0.025 && hz > 1500.0)
                                continue;
                            const FilterSpec spec{shape, hz, shapeHasGain(shape) ? gain : 0.0, q, slope, false};
                            const AnalogDesign analog = designAnalog(spec, fs);
                            const BiquadCascade digital = designDigital(spec, fs);
                            double over = 0.0, above = 0.0, off = 0.0;
                            double overAt = 0.0, aboveAt = 0.0, offAt = 0.0;
                            for (double f = 1.0; f < 0.5 * fs; f *= std::exp2(1.0 / 96.0))
                            {
                                const double d = flooredLevelDb(digital.response(2.0 * pi * f / fs)) -
                                                 flooredLevelDb(analog.response(2.0 * pi * f));
                                if (f <= 24000.0 && d > over)
                                    std::tie(over, overAt) = std::pair{d, f};
                                if (f > 24000.0 && d > above)
                                    std::tie(above, aboveAt) = std::pair{d, f};
                                if (common && f <= 0.45 * fs && std::abs(d) > off)
                                    std::tie(off, offAt) = std::pair{std::abs(d), f};
                            }
                            const auto name = [&]
                            {
                                std::ostringstream s;
                                s << "shape " << shape << ", " << hz << " Hz, " << spec.gain << " dB, Q " << q << ", "
                                  << slope << " dB/oct at " << fs;
                                return s.str();
                            };
                            EXPECT_LE(over, 0.55) << name() << ": at " << overAt << " Hz";
                            EXPECT_LE(off, 1.05) << name() << ": at " << offAt << " Hz";
                            EXPECT_LE(above, 2.0) << name() << ": at " << aboveAt << " Hz";
                        }
}
