/*
 * Turns a drawn stroke into a target curve on a fixed grid of frequencies. The grid holds
 * drawTargetSize points spaced evenly on a log scale from 20 Hz to 20 kHz. The gain at each grid
 * point comes from its two neighbouring stroke points, interpolated linearly in log frequency.
 * Grid points outside the stroke stay at 0 dB.
 */
#include "ui/display/DrawTarget.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

std::vector<double> drawTargetFrequencies()
{
    std::vector<double> freqs(static_cast<std::size_t>(drawTargetSize));
    for (int i = 0; i < drawTargetSize; ++i)
        freqs[static_cast<std::size_t>(i)] = 20.0 * std::pow(1000.0, i / static_cast<double>(drawTargetSize - 1));
    return freqs;
}

std::vector<double> drawTargetGains(std::vector<std::pair<double, double>> points)
{
    // Ordering ties by gain too makes a stroke drawn backwards give the very same target.
    std::sort(points.begin(), points.end());

    const auto freqs = drawTargetFrequencies();
    std::vector<double> gains(freqs.size(), 0.0);
    if (points.empty())
        return gains;

    for (std::size_t i = 0; i < freqs.size(); ++i)
    {
        const double f = freqs[i];
        if (f < points.front().first || f > points.back().first)
            continue;

        // This finds the first point at or above f, so the point before it is below f.
        const auto above = std::lower_bound(points.begin(), points.end(), f,
                                            [](const std::pair<double, double>& p, double hz) { return p.first < hz; });
        // Only when f equals the lowest point's frequency is no point below it; that point's gain
        // is taken as it is.
        if (above == points.begin())
        {
            gains[i] = above->second;
            continue;
        }
        const auto& [f0, g0] = *(above - 1);
        const auto& [f1, g1] = *above;
        // Interpolation in log frequency: between (100 Hz, 0 dB) and (1000 Hz, 6 dB), f = 316 Hz
        // lies half a decade up and gets 3 dB.
        gains[i] = g0 + (g1 - g0) * std::log(f / f0) / std::max(std::log(f1 / f0), 1e-12);
    }
    return gains;
}

} // namespace zolt
