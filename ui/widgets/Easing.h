// The one ease curve of the display's and the Session Map's animations. Pure; any thread.
#pragma once

#include <algorithm>

namespace zolt
{

// Cubic ease-in-out of t in 0..1: slow start, slow end; 0 below 0, 1 above 1.
inline double easeInOutCubic(double t) noexcept
{
    if (!(t >= 0.0))
        return 0.0;
    t = std::min(t, 1.0);
    if (t < 0.5)
        return 4.0 * t * t * t;
    const auto u = 2.0 - 2.0 * t;
    return 1.0 - u * u * u / 2.0;
}

} // namespace zolt
