// The dense check's grid of one rate, and the points below it.
#include "engine/design/digitise/DesignCheck.h"

namespace zolt::digitising
{

// Where a section is also checked below the grid: at each of its poles and zeros there, and an octave below the
// lowest of them, where its level has settled toward DC. A wide band's lowest sections have their corners a few
// hertz or less above DC, where a fit that the grid cannot see moved them by octaves (a one-section Bell of Q 0.025
// at 160 Hz, 32 kHz, read 3.6 dB high at 1 Hz). At most five; returns how many, in omegas.
int belowGrid(const AnalogSection& section, std::array<double, 5>& omegas) noexcept
{
    int count = 0;
    double lowest = 2.0 * pi * checkGridLowest;
    auto add = [&](Complex root)
    {
        const double omega = std::abs(root);
        if (omega > 0.0 && omega < 2.0 * pi * checkGridLowest)
        {
            omegas[idx(count++)] = omega;
            lowest = std::min(lowest, omega);
        }
    };
    for (int i = 0; i < std::clamp(section.poleCount, 0, 2); ++i)
        add(section.poles[idx(i)]);
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
        add(section.zeros[idx(i)]);
    if (count > 0)
        omegas[idx(count++)] = 0.5 * lowest;
    return count;
}

void fillCheckGrid(CheckGrid& grid, double fs) noexcept
{
    constexpr double lowest = checkGridLowest;
    const double top = checkGridTopShare * fs;
    grid.size = 0;
    grid.passband = 0;
    grid.audible = 0;
    if (!(top > lowest) || !std::isfinite(top))
        return;
    const int count =
        std::clamp(static_cast<int>(std::ceil(48.0 * std::log2(top / lowest))) + 1, 2, CheckGrid::capacity);
    const double ratio = std::pow(top / lowest, 1.0 / (count - 1));
    double hz = lowest;
    for (int i = 0; i < count; ++i, hz *= ratio)
    {
        const double omega = 2.0 * pi * hz;
        const double c = std::cos(omega / fs);
        grid.omega2[idx(i)] = omega * omega;
        grid.cosine[idx(i)] = c;
        grid.sine2[idx(i)] = (1.0 - c) * (1.0 + c);
        if (hz <= bandTop(fs))
            grid.passband = i + 1;
        if (hz <= audibleTopHz)
            grid.audible = i + 1;
    }
    grid.size = count;
}

} // namespace zolt::digitising
