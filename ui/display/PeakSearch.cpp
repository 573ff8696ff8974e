/*
 * Finds the peaks of a spectrum held as one level per plot column, with ColumnAxis mapping columns
 * to frequencies and back on a log scale. Each column in range is tested against the columns of
 * the octave on either side, given a q from its -3 dB width, and the loudest 16 are returned
 * sorted by frequency.
 */
#include "ui/display/PeakSearch.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

double ColumnAxis::frequencyAt(double column) const noexcept
{
    // The exponent in float, as the display maps its x positions to frequencies.
    const auto exponent = static_cast<float>(column) / width;
    return std::clamp(viewMin * std::pow(viewMax / viewMin, static_cast<double>(exponent)), 10.0, 30000.0);
}

int ColumnAxis::columnOf(double hz, int lastColumn) const noexcept
{
    const double f = std::clamp(hz, 5.0, 60000.0);
    // The ratio is 0 at viewMin and 1 at viewMax; the 5..60000 Hz clamp keeps the log finite
    // before the column is clamped.
    const auto ratio = static_cast<float>(std::log(f / viewMin) / std::log(viewMax / viewMin));
    return std::clamp(static_cast<int>(std::lround(width * ratio)), 0, lastColumn);
}

std::vector<FoundPeak> findPeaks(const std::vector<float>& levels, const ColumnAxis& axis, double sampleRate,
                                 double analyzerRange)
{
    std::vector<FoundPeak> found;
    if (levels.empty() || !(axis.width > 0.0f))
        return found;

    const int n = static_cast<int>(levels.size()) - 1;
    const auto level = [&levels](int column) { return levels[static_cast<std::size_t>(column)]; };
    const double topHz = 0.45 * sampleRate;
    // With analyzerRange 90 the floor is -84 dB.
    const double floorDb = 6.0 - analyzerRange;

    for (int j = 0; j <= n; ++j)
    {
        const double h = std::clamp(
            axis.viewMin * std::pow(axis.viewMax / axis.viewMin, j / static_cast<double>(axis.width)), 10.0, 30000.0);
        const float o = level(j);
        // The negated test also rejects NaN levels.
        if (h < 20.0 || h > topHz || !(o >= floorDb))
            continue;

        // Octave neighbours are clamped to 0..n, so near the edges the window is shorter.
        const int k = axis.columnOf(h / 2.0, n);
        const int e = axis.columnOf(h * 2.0, n);
        bool isMaximum = true;
        float lowSide = o;
        float highSide = o;
        for (int m = k; m <= e && isMaximum; ++m)
        {
            if (m < j)
            {
                // Strict on the left but not on the right: of equal levels only the leftmost
                // passes.
                isMaximum = level(m) < o;
                lowSide = std::min(lowSide, level(m));
            }
            else if (m > j)
            {
                isMaximum = level(m) <= o;
                highSide = std::min(highSide, level(m));
            }
        }
        // Both sides must fall 3 dB, so the shallower side's minimum decides.
        if (!isMaximum || o - std::max(lowSide, highSide) < 3.0f)
            continue;

        int l = j;
        while (l > 0 && level(l - 1) > o - 3.0f)
            --l;
        int r = j;
        while (r < n && level(r + 1) > o - 3.0f)
            ++r;
        // The half columns reach the outer edges: a single-column peak spans one column's width.
        const double bandwidth = axis.frequencyAt(r + 0.5) - axis.frequencyAt(l - 0.5);
        // The 0.001 h floor keeps the division finite when the bandwidth is zero.
        const double q = std::clamp(h / std::max(0.001 * h, bandwidth), 0.3, 20.0);
        found.push_back({h, o, q});
    }

    // Stable sorts keep equal levels in frequency order, so truncation drops the higher ones.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundPeak& a, const FoundPeak& b) { return a.level > b.level; });
    if (found.size() > static_cast<std::size_t>(maxPickedPeaks))
        found.resize(static_cast<std::size_t>(maxPickedPeaks));
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundPeak& a, const FoundPeak& b) { return a.frequency < b.frequency; });
    return found;
}

} // namespace zolt
