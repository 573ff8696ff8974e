/*
 * Supplies the out-of-line parts of the parameter snapshot: construction resets every band to its
 * defaults, and two predicates decide whether a band's dynamics and focus apply.
 */
#include "core/ParameterSnapshot.h"

#include "core/ParameterChoices.h"

#include <cmath>

namespace zolt
{

ParameterSnapshot::ParameterSnapshot() noexcept
{
    resetBands(bands.data(), bands.size());
}

bool BandParams::hasDynamics() const noexcept
{
    // A range within 1e-6 of zero counts as no range, and the shape must be one that has gain.
    return used && on && dyn && std::abs(range) > 1e-6 && shapeHasGain(shape);
}

bool BandParams::usesFocus() const noexcept
{
    return hasDynamics() && focus && shapeSupportsFocus(shape);
}

void resetBands(BandParams* bands, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        bands[i] = BandParams{};
}

} // namespace zolt
