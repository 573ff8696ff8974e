// How far a digital design strays from its analog curve, measured on a dense grid up to Nyquist.
#pragma once

#include "engine/design/Digitise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zolt::test
{

// Levels floored at -60 dB on both sides, so that a deep cut's depth does not count.
inline double flooredLevelDb(Complex h)
{
    return std::max(10.0 * std::log10(std::max(std::norm(h), 1e-300)), -60.0);
}

struct AnalogDeviation
{
    double overshoot = 0.0; // digital above analog, dB, anywhere below Nyquist
    double deviation = 0.0; // either way, dB, up to the given top
    double overshootAt = 0.0;
    double deviationAt = 0.0;
};

// Compares a design with its analog curve point by point, as levels floored at -60 dB.
class DeviationMeter
{
public:
    DeviationMeter(const FilterSpec& spec, double rate, double top)
        : analog(designAnalog(spec, rate)), digital(designDigital(spec, rate)), fs(rate), deviationTop(top)
    {
    }

    void at(double hz)
    {
        constexpr double pi = std::numbers::pi;
        const double difference =
            flooredLevelDb(digital.response(2.0 * pi * hz / fs)) - flooredLevelDb(analog.response(2.0 * pi * hz));
        if (difference > result.overshoot)
        {
            result.overshoot = difference;
            result.overshootAt = hz;
        }
        if (hz <= deviationTop && std::abs(difference) > result.deviation)
        {
            result.deviation = std::abs(difference);
            result.deviationAt = hz;
        }
    }

    AnalogDeviation result;

private:
    AnalogDesign analog;
    BiquadCascade digital;
    double fs;
    double deviationTop;
};

// Every 1/96 octave from 10 Hz and every fs / 4000 from 1 kHz, to just below Nyquist; with fineAround, also every
// 1/40000 of it within 0.5 % of it either way, where a notch's neighbourhood lies between those points.
inline AnalogDeviation deviationFromAnalog(const FilterSpec& spec, double fs, double deviationTop,
                                           double fineAround = 0.0)
{
    DeviationMeter meter(spec, fs, deviationTop);
    for (double hz = 10.0; hz < 0.5 * fs; hz *= std::exp2(1.0 / 96.0))
        meter.at(hz);
    constexpr int linear = 4000;
    for (int i = 0; i <= linear; ++i)
        meter.at(1000.0 + (0.49999 * fs - 1000.0) * i / linear);
    for (int i = -200; fineAround > 0.0 && i <= 200; ++i)
        if (const double hz = fineAround * (1.0 + i / 40000.0); hz < 0.5 * fs)
            meter.at(hz);
    return meter.result;
}

// Every 1/96 octave from fromHz up to toHz, both ways counted throughout.
inline AnalogDeviation deviationBetween(const FilterSpec& spec, double fs, double fromHz, double toHz)
{
    DeviationMeter meter(spec, fs, toHz);
    for (double hz = fromHz; hz <= toHz && hz < 0.5 * fs; hz *= std::exp2(1.0 / 96.0))
        meter.at(hz);
    return meter.result;
}

} // namespace zolt::test
