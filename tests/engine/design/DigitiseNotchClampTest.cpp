// Notches clamped just below Nyquist judged against their analog curves on a dense grid.
#include "engine/design/Digitise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

using namespace zolt;

namespace
{

constexpr double pi = std::numbers::pi;

double levelDb(Complex h)
{
    return std::max(10.0 * std::log10(std::max(std::norm(h), 1e-300)), -60.0);
}

struct Error
{
    double overshoot = 0.0; // digital above analog, dB, anywhere below Nyquist
    double deviation = 0.0; // either way, dB, up to 0.45 fs
};

// Every 1/96 octave from 10 Hz and every 5 Hz from 1 kHz to just below Nyquist, plus every section's natural frequency
// and every analog zero on the axis, with levels floored at -60 dB on both sides.
Error measure(const AnalogDesign& analog, const BiquadCascade& digital, double fs)
{
    Error e;
    auto at = [&](double hz)
    {
        const double d = levelDb(digital.response(2.0 * pi * hz / fs)) - levelDb(analog.response(2.0 * pi * hz));
        e.overshoot = std::max(e.overshoot, d);
        if (hz <= 0.45 * fs)
            e.deviation = std::max(e.deviation, std::abs(d));
    };
    for (double hz = 10.0; hz < 1000.0; hz *= std::exp2(1.0 / 96.0))
        at(hz);
    for (double hz = 1000.0; hz < 0.49999 * fs; hz += 5.0)
        at(hz);
    for (int k = 0; k < analog.sectionCount; ++k)
    {
        const AnalogSection& s = analog.sections[static_cast<std::size_t>(k)];
        for (int i = 0; i < s.poleCount; ++i)
            if (std::abs(s.poles[static_cast<std::size_t>(i)]) < pi * fs)
                at(std::abs(s.poles[static_cast<std::size_t>(i)]) / (2.0 * pi));
        for (int i = 0; i < s.zeroCount; ++i)
            if (std::abs(s.zeros[static_cast<std::size_t>(i)]) < pi * fs)
                at(std::abs(s.zeros[static_cast<std::size_t>(i)]) / (2.0 * pi));
    }
    return e;
}

struct Case
{
    int shape;
    double hz;
    double gain;
    double q;
    double slope;
    double fs;
};

std::string describe(const Case& c)
{
    std::ostringstream s;
    s.precision(17);
    s << "shape " << c.shape << ", " << c.hz << " Hz, " << c.gain << " dB, Q " << c.q << ", " << c.slope
      << " dB/oct at " << c.fs;
    return s.str();
}

} // namespace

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
                    const Case c{shapeNotch, above * fs, 0.0, q, slope, fs};
                    const FilterSpec spec{c.shape, c.hz, c.gain, c.q, c.slope, false};
                    const Error e = measure(designAnalog(spec, fs), designDigital(spec, fs), fs);
                    EXPECT_LE(e.overshoot, 0.5) << describe(c);
                    EXPECT_LE(e.deviation, 1.0) << describe(c);
                }
}
