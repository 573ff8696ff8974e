// How far a digital design strays from its analog curve, measured on a dense grid up to Nyquist.
#pragma once

#include "engine/design/Digitise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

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

// A frequency of a measurement grid with its z^-1 and z^-2, so that a grid used for many designs at one rate is
// evaluated once.
struct MeasurementPoint
{
    double hz;
    Complex z1;
    Complex z2;
};

inline MeasurementPoint measurementPoint(double hz, double fs)
{
    const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
    return {hz, z1, z1 * z1};
}

// Every 1/96 octave from 10 Hz up to 1 kHz, then 1200 even steps from 1 kHz to just below Nyquist: a resonance as
// narrow as a Q 20 band at 4 kHz spans a dozen points.
inline std::vector<MeasurementPoint> measurementGrid(double fs)
{
    std::vector<MeasurementPoint> grid;
    for (double hz = 10.0; hz < 1000.0; hz *= std::exp2(1.0 / 96.0))
        grid.push_back(measurementPoint(hz, fs));
    constexpr int linear = 1200;
    for (int i = 0; i <= linear; ++i)
        grid.push_back(measurementPoint(1000.0 + (0.49999 * fs - 1000.0) * i / linear, fs));
    return grid;
}

// |H|^2 of the cascade. Numerator and denominator are taken as complex values, as BiquadCascade::response does (their
// squared magnitudes expanded in cosines lose every digit near a low resonance), but without its complex division.
inline double cascadePower(const BiquadCascade& cascade, const MeasurementPoint& p)
{
    double power = 1.0;
    for (int i = 0; i < cascade.sectionCount; ++i)
    {
        const Biquad& s = cascade.coefficients[static_cast<std::size_t>(i)];
        power *= std::norm(s.b0 + s.b1 * p.z1 + s.b2 * p.z2) / std::norm(1.0 + s.a1 * p.z1 + s.a2 * p.z2);
    }
    return power;
}

// |H(j omega)|^2 of the analog design from the distances of j omega to its poles and zeros.
inline double analogPower(const AnalogDesign& design, double omega)
{
    auto distance2 = [omega](Complex root)
    {
        const double along = omega - root.imag();
        return root.real() * root.real() + along * along;
    };
    double power = design.gain * design.gain;
    for (int k = 0; k < design.sectionCount; ++k)
    {
        const AnalogSection& s = design.sections[static_cast<std::size_t>(k)];
        double numerator = s.gain * s.gain;
        double denominator = 1.0;
        for (int i = 0; i < s.zeroCount; ++i)
            numerator *= distance2(s.zeros[static_cast<std::size_t>(i)]);
        for (int i = 0; i < s.poleCount; ++i)
            denominator *= distance2(s.poles[static_cast<std::size_t>(i)]);
        power *= numerator / denominator;
    }
    return power;
}

// The deviation of a digital design from its analog design on the grid and exactly at the analog centre and at every
// two-pole section's natural frequency, where a resonance peaks whatever the grid; the deviation counts up to 0.45 fs.
// Levels are floored at -60 dB as in flooredLevelDb; the extremes are tracked as power ratios and turned into dB once.
inline AnalogDeviation deviationOnGrid(const AnalogDesign& analog, const BiquadCascade& digital, double fs,
                                       const std::vector<MeasurementPoint>& grid)
{
    constexpr double pi = std::numbers::pi;
    constexpr double floorPower = 1e-6;
    double highest = 1.0;  // digital over analog power
    double furthest = 1.0; // either way, up to 0.45 fs
    AnalogDeviation result;
    auto at = [&](const MeasurementPoint& p)
    {
        const double ratio =
            std::max(cascadePower(digital, p), floorPower) / std::max(analogPower(analog, 2.0 * pi * p.hz), floorPower);
        if (ratio > highest)
        {
            highest = ratio;
            result.overshootAt = p.hz;
        }
        if (p.hz <= 0.45 * fs && std::max(ratio, 1.0 / ratio) > furthest)
        {
            furthest = std::max(ratio, 1.0 / ratio);
            result.deviationAt = p.hz;
        }
    };
    for (const MeasurementPoint& p : grid)
        at(p);
    auto exact = [&](double omega)
    {
        if (omega > 0.0 && omega < pi * fs)
            at(measurementPoint(omega / (2.0 * pi), fs));
    };
    exact(analog.centre);
    for (int k = 0; k < analog.sectionCount; ++k)
    {
        const AnalogSection& s = analog.sections[static_cast<std::size_t>(k)];
        if (s.poleCount == 2)
            exact(std::sqrt(std::abs(s.poles[0] * s.poles[1])));
    }
    result.overshoot = 10.0 * std::log10(highest);
    result.deviation = 10.0 * std::log10(furthest);
    return result;
}

// Every 1/96 octave from fromHz up to toHz, both ways counted throughout.
inline AnalogDeviation deviationBetween(const FilterSpec& spec, double fs, double fromHz, double toHz)
{
    DeviationMeter meter(spec, fs, toHz);
    for (double hz = fromHz; hz <= toHz && hz < 0.5 * fs; hz *= std::exp2(1.0 / 96.0))
        meter.at(hz);
    return meter.result;
}

// How far a stack of bands, each designed on its own, lies from the stack of their analog curves: the lowest and the
// highest level difference in dB, every 1/96 octave from fromHz up to toHz.
struct StackDeviation
{
    double lowest = 0.0;
    double highest = 0.0;
};

inline StackDeviation stackDeviationBetween(const std::vector<FilterSpec>& bands, double fs, double fromHz, double toHz)
{
    constexpr double pi = std::numbers::pi;
    std::vector<AnalogDesign> analog;
    std::vector<BiquadCascade> digital;
    for (const FilterSpec& band : bands)
    {
        analog.push_back(designAnalog(band, fs));
        digital.push_back(designDigital(band, fs));
    }
    StackDeviation result;
    for (double hz = fromHz; hz <= toHz; hz *= std::exp2(1.0 / 96.0))
    {
        double digitalStack = 1.0;
        double analogStack = 1.0;
        for (std::size_t k = 0; k < bands.size(); ++k)
        {
            digitalStack *= std::norm(digital[k].response(2.0 * pi * hz / fs));
            analogStack *= analogPower(analog[k], 2.0 * pi * hz);
        }
        const double difference = 10.0 * std::log10(digitalStack / analogStack);
        result.lowest = std::min(result.lowest, difference);
        result.highest = std::max(result.highest, difference);
    }
    return result;
}

} // namespace zolt::test
