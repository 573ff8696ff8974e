/*
 * Turns a band's parameters into a FilterSpec and maps a shape and slope in dB per octave to the
 * filter order that realises it. effectiveSlope runs slopeOrder and reads its result back as dB
 * per octave. Every function depends only on its arguments.
 */
#include "engine/design/FilterSpec.h"

#include "core/ParameterSnapshot.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

int oversamplingFactor(int mode, double sampleRate) noexcept
{
    // Only the analog phase mode oversamples. For example, 44100 Hz gives 4, 96000 Hz gives 2 and
    // 192000 Hz gives 1.
    if (mode != modeAnalogPhase)
        return 1;
    if (sampleRate >= 174636.0)
        return 1;
    if (sampleRate >= 87318.0)
        return 2;
    return 4;
}

bool FilterSpec::isFlat() const noexcept
{
    // Shapes without a gain are never flat, even at zero gain.
    return shapeHasGain(shape) && std::abs(gain) < 1e-4;
}

FilterSpec filterSpecFor(const BandParams& band, double depthPercent) noexcept
{
    FilterSpec spec;
    spec.shape = band.shape;
    spec.frequency = band.freq;
    // Depth scales only a gain shape's gain; for example, 6 dB at a depth of 50 gives 3 dB.
    spec.gain = shapeHasGain(band.shape) ? band.gain * depthPercent / 100.0 : band.gain;
    spec.q = band.q;
    spec.slope = band.slope;
    spec.proportionalQ = band.propq;
    return spec;
}

SlopeOrder slopeOrder(int shape, double slope) noexcept
{
    const bool brickWallSlope = slope >= 97.0;
    // Slopes at or above 97 are capped to 96 and negative slopes are raised to 0 before rounding.
    const double s = brickWallSlope ? 96.0 : std::max(slope, 0.0);
    SlopeOrder result{shape, 1, false, 0};

    switch (shape)
    {
    case shapeBell:
        // std::lround rounds halves away from zero, so a slope of 30 gives 2.5, which rounds to
        // order 3.
        result.order = static_cast<int>(std::clamp(std::lround(s / 12.0), 1L, 8L));
        break;
    case shapeLowShelf:
    case shapeHighShelf:
    case shapeTiltShelf:
    case shapeAllPass:
        result.order = static_cast<int>(std::clamp(std::lround(s / 6.0), 1L, 16L));
        break;
    case shapeTilt:
        result.order = 0;
        break;
    case shapeLowCut:
    case shapeHighCut:
    case shapeNotch:
    case shapeBandPass:
    {
        // Only the cut shapes become Brick Wall; a notch or band pass at these slopes is clamped
        // like any other.
        if ((shape == shapeLowCut || shape == shapeHighCut) && brickWallSlope)
        {
            result.brickWall = true;
            result.order = 16;
            break;
        }
        const long lo = shape == shapeNotch ? 12 : (shape == shapeBandPass ? 6 : 1);
        const long hi = shape == shapeBandPass ? 48 : 96;
        const long step = shape == shapeNotch ? 12 : 6;
        const long d = std::clamp(std::lround(s), lo, hi);
        // A slope that is not a whole number of steps takes the next order up plus a fractional
        // key. For example, a low cut at 15 gives order 3 and key 30, and a notch at 18 gives
        // order 2 and key 18.
        if (d % step == 0)
        {
            result.order = static_cast<int>(d / step);
        }
        else
        {
            result.order = static_cast<int>(d / step + 1);
            result.key = static_cast<int>(shape == shapeNotch ? d : 2 * d);
        }
        break;
    }
    default:
        break;
    }
    return result;
}

double effectiveSlope(int shape, double slope) noexcept
{
    const SlopeOrder so = slopeOrder(shape, slope);
    if (so.brickWall)
        return 99.0;
    switch (shape)
    {
    case shapeLowCut:
    case shapeHighCut:
    case shapeBandPass:
        // The key reverses the doubling in slopeOrder, so key 30 reads back as 15.
        return so.key != 0 ? so.key / 2.0 : so.order * 6.0;
    case shapeNotch:
        return so.key != 0 ? static_cast<double>(so.key) : so.order * 12.0;
    case shapeBell:
        return so.order * 12.0;
    case shapeTilt:
        // Tilt gives back its slope unrounded and unclamped.
        return slope;
    case shapeLowShelf:
    case shapeHighShelf:
    case shapeTiltShelf:
        return so.order * 6.0;
    default:
        return so.order * 6.0;
    }
}

} // namespace zolt
