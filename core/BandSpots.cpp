#include "core/BandSpots.h"

#include "engine/design/FilterSpec.h"

#include <cmath>
#include <limits>

namespace zolt
{

namespace
{
// A duplicate's step: far enough apart to read as two points at every size of the display.
constexpr double stepOctaves = 1.0 / 3.0;
constexpr double sameSpotOctaves = stepOctaves / 2.0;
constexpr double sameSpotDb = 1.0;
constexpr int maxSteps = 128;

// How far, in octaves, the nearest point that shares the height of a band at f lies; infinity for none.
double roomAt(double f, double lift, const std::vector<BandSpot>& taken) noexcept
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& other : taken)
        if (std::abs(other.lift - lift) < sameSpotDb && other.freq > 0.0)
            nearest = std::min(nearest, std::abs(std::log2(f / other.freq)));
    return nearest;
}
} // namespace

double handleWeight(int shape) noexcept
{
    switch (shape)
    {
    case shapeBell:
        return 1.0;
    case shapeLowShelf:
    case shapeHighShelf:
    case shapeTiltShelf:
    case shapeTilt:
        return 0.5;
    default:
        return 0.0;
    }
}

BandSpot bandSpot(int shape, double freq, double gain, double depthPercent) noexcept
{
    return {freq, gain * depthPercent / 100.0 * handleWeight(shape)};
}

bool sameSpot(const BandSpot& a, const BandSpot& b) noexcept
{
    return std::abs(a.lift - b.lift) < sameSpotDb && a.freq > 0.0 && b.freq > 0.0 &&
           std::abs(std::log2(a.freq / b.freq)) < sameSpotOctaves;
}

double freeSpotFrequency(const BandSpot& band, const std::vector<BandSpot>& taken, double lowestHz, double highestHz)
{
    if (!(band.freq > 0.0) || !std::isfinite(band.freq) || roomAt(band.freq, band.lift, taken) >= sameSpotOctaves)
        return band.freq;

    double best = band.freq;
    double bestRoom = roomAt(band.freq, band.lift, taken);
    for (const double direction : {1.0, -1.0})
    {
        // Every step stays inside the range; the bound on k only guards against a range without ends.
        for (int k = 1; k <= maxSteps; ++k)
        {
            const double f = band.freq * std::exp2(direction * k * stepOctaves);
            if (!(f >= lowestHz && f <= highestHz))
                break;
            const double room = roomAt(f, band.lift, taken);
            if (room >= sameSpotOctaves)
                return f;
            if (room > bestRoom)
            {
                best = f;
                bestRoom = room;
            }
        }
    }
    return best;
}

} // namespace zolt
