// The search shared by the exact minimax fits (DigitiseSectionMinimax, the cascade's in digitise/): the smallest score
// any fit reaches is the root in the score's logarithm lambda of the largest margin by which some fit meets every
// bound of lambda, a linear program solved by cutting planes. Pure, stack only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace zolt
{

// Secant steps on the margin, kept inside the bracket of the smallest score reached (above) and the largest lambda no
// fit meets (below), and moved off its ends by a tenth of it.
struct MarginRoot
{
    double above;
    double below;
    double trial;
    double lastLambda = 0.0;
    double lastMargin = 0.0;
    bool haveLast = false;

    bool open(double closeEnough) const noexcept { return above - below > closeEnough; }

    // The margin found at trial, and where it is positive the score the fit found there reaches; moves on to the next
    // trial. True where that score is the smallest so far.
    bool take(double margin, double reached) noexcept
    {
        bool better = false;
        if (margin > 0.0)
        {
            better = reached < above;
            above = better ? reached : above;
        }
        else
            below = std::max(below, trial);
        double next = 0.5 * (above + below);
        if (haveLast && margin != lastMargin)
            next = trial - margin * (trial - lastLambda) / (margin - lastMargin);
        else if (margin > 0.0)
            next = above - (trial - above);
        const double room = 0.1 * (above - below);
        if (!(next >= below + room && next <= above - room))
            next = std::clamp(std::isfinite(next) ? next : 0.5 * (above + below), below + room, above - room);
        lastLambda = trial;
        lastMargin = margin;
        haveLast = true;
        trial = next;
        return better;
    }
};

// The points whose bounds a cutting plane's optimum breaks by the most, up to count of them, largest first.
template <int count> struct MostBroken
{
    static constexpr std::size_t size = static_cast<std::size_t>(count);
    std::array<int, size> point{};
    std::array<double, size> by{};
    int found = 0;

    void offer(int i, double broken) noexcept
    {
        if (!(broken > 1e-9) || (found == count && !(broken > by[size - 1])))
            return;
        int at = found < count ? found++ : count - 1;
        for (; at > 0 && by[static_cast<std::size_t>(at - 1)] < broken; --at)
        {
            point[static_cast<std::size_t>(at)] = point[static_cast<std::size_t>(at - 1)];
            by[static_cast<std::size_t>(at)] = by[static_cast<std::size_t>(at - 1)];
        }
        point[static_cast<std::size_t>(at)] = i;
        by[static_cast<std::size_t>(at)] = broken;
    }
};

} // namespace zolt
