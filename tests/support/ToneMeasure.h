// Measuring steady tones in test signals: the amplitude and phase of one frequency by correlation.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace zolt::test
{

// The complex amplitude of the component at `frequency` (cycles per sample) of x[start .. start + length):
// a sine of amplitude A gives |result| = A. Exact when the window holds whole periods of every component.
inline std::complex<double> toneAt(const std::vector<double>& x, double frequency, std::size_t start,
                                   std::size_t length)
{
    std::complex<double> sum{};
    for (std::size_t i = 0; i < length; ++i)
        sum += x[start + i] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(i));
    return 2.0 * sum / static_cast<double>(length);
}

inline double toneAmplitude(const std::vector<double>& x, double frequency, std::size_t start, std::size_t length)
{
    return std::abs(toneAt(x, frequency, start, length));
}

inline std::vector<double> sine(std::size_t length, double frequency, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<double> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) + phase);
    return x;
}

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

} // namespace zolt::test
