/*
 * Builds linear-phase settings from a snapshot and allocates kernel sets. fromSnapshot copies
 * depth and character and clamps lpres to the valid resolutions and channels to 1..2.
 * designKernelSet returns a new set sized by sizes, with both display curves zero-filled, for the
 * caller to own.
 */
#include "engine/LinearPhaseDesign.h"

#include "engine/RealFft.h"

#include <algorithm>

namespace zolt
{

LinearPhaseSettings::LinearPhaseSettings() noexcept
{
    resetBands(bands.data(), bands.size());
}

LinearPhaseSettings LinearPhaseSettings::fromSnapshot(const ParameterSnapshot& snapshot, int channelCount) noexcept
{
    LinearPhaseSettings s;
    s.depth = snapshot.depth;
    s.character = snapshot.character;
    s.lpres = std::clamp(snapshot.lpres, 0, numLinearPhaseResolutions - 1);
    s.channels = std::clamp(channelCount, 1, 2);
    return s;
}

KernelSet* designKernelSet(const LinearPhaseSettings&, const LinearPhaseSizes& sizes)
{
    auto* set = new KernelSet(sizes);
    set->curveLeft.assign(displayCurvePoints, 0.0f);
    set->curveRight.assign(displayCurvePoints, 0.0f);
    return set;
}

} // namespace zolt
