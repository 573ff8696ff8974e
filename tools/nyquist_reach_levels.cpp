// Prints one band's analog and digital levels on a dense grid, for tools/nyquist_reach.py.
// Usage: nyquist_reach_levels shape hz gain q slope fs
// First line: "# sections <analog> <digital> <analog poles> <analog zeros at DC>", then "Hz analog-dB digital-dB"
// every 1/96 octave from 10 Hz to 1 kHz, at 12001 even steps from 1 kHz to just below Nyquist, and at the centre and
// every pole pair's natural frequency.
#include "engine/design/Digitise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

using namespace zolt;

int main(int argc, char** argv)
{
    if (argc != 7)
    {
        std::fprintf(stderr, "usage: %s shape hz gain q slope fs\n", argv[0]);
        return 2;
    }
    const FilterSpec spec{std::atoi(argv[1]), std::atof(argv[2]), std::atof(argv[3]),
                          std::atof(argv[4]), std::atof(argv[5]), false};
    const double fs = std::atof(argv[6]);
    const AnalogDesign analog = designAnalog(spec, fs);
    const BiquadCascade digital = designDigital(spec, fs);

    int poles = 0;
    int zerosAtDc = 0;
    for (int k = 0; k < analog.sectionCount; ++k)
    {
        const AnalogSection& section = analog.sections[static_cast<std::size_t>(k)];
        poles += section.poleCount;
        for (int z = 0; z < section.zeroCount; ++z)
            zerosAtDc += std::abs(section.zeros[static_cast<std::size_t>(z)]) == 0.0 ? 1 : 0;
    }
    std::printf("# sections %d %d %d %d\n", analog.sectionCount, digital.sectionCount, poles, zerosAtDc);

    constexpr double pi = std::numbers::pi;
    auto print = [&](double hz)
    {
        const double a = 10.0 * std::log10(std::max(std::norm(analog.response(2.0 * pi * hz)), 1e-300));
        const double d = 10.0 * std::log10(std::max(std::norm(digital.response(2.0 * pi * hz / fs)), 1e-300));
        std::printf("%.9g %.9g %.9g\n", hz, a, d);
    };
    for (double hz = 10.0; hz < 1000.0; hz *= std::exp2(1.0 / 96.0))
        print(hz);
    constexpr int steps = 12000;
    for (int i = 0; i <= steps; ++i)
        print(1000.0 + (0.4999999 * fs - 1000.0) * i / steps);
    for (int k = 0; k < analog.sectionCount; ++k)
    {
        const AnalogSection& section = analog.sections[static_cast<std::size_t>(k)];
        const double omega = std::sqrt(std::abs(section.poles[0] * section.poles[1]));
        if (section.poleCount == 2 && omega < pi * fs)
            print(omega / (2.0 * pi));
    }
    if (analog.centre < pi * fs)
        print(analog.centre / (2.0 * pi));
    return 0;
}
