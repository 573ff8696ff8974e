/*
 * Pairs the next cascade's sections with the played one's, then finds the shortest unheard
 * coefficient ramp, capped at the structural fade length.
 */
#include "engine/design/DesignHandover.h"

#include "engine/design/QuietRamp.h"
#include "engine/design/SectionPairing.h"

#include <cmath>

namespace zolt
{

int pairForQuietRamp(const BiquadCascade& played, BiquadCascade& next, double sampleRate) noexcept
{
    if (!pairForRamp(played, next))
        return 0;
    // The cap in samples, rounded to nearest: 0.02 s at 48 kHz gives 960.
    const int longest = static_cast<int>(std::lround(longestQuietRampSeconds * sampleRate));
    return shortestQuietRamp(played, next, sampleRate, longest);
}

} // namespace zolt
