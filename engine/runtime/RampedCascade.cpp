#include "engine/runtime/RampedCascade.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zolt
{

namespace
{

inline void addStep(Biquad& c, const Biquad& s) noexcept
{
    c.b0 += s.b0;
    c.b1 += s.b1;
    c.b2 += s.b2;
    c.a1 += s.a1;
    c.a2 += s.a2;
}

} // namespace

void RampedCascade::setCoefficients(const BiquadCascade& design) noexcept
{
    sectionCount = std::clamp(design.sectionCount, 0, maxSections);
    for (std::size_t i = 0; i < static_cast<std::size_t>(maxSections); ++i)
    {
        current[i] = design.coefficients[i];
        target[i] = design.coefficients[i];
    }
    rampCount = 0;
}

void RampedCascade::rampTo(const BiquadCascade& design, int n) noexcept
{
    if (design.sectionCount != sectionCount || n <= 0)
    {
        setCoefficients(design);
        return;
    }
    const double length = static_cast<double>(n);
    if ((n & (n - 1)) == 0)
    {
        // The inverse of a power of two is exact, so multiplying by it rounds as dividing does, bit for bit, and
        // control intervals are powers of two.
        const double inverse = 1.0 / length;
        for (std::size_t i = 0; i < static_cast<std::size_t>(sectionCount); ++i)
        {
            const Biquad& t = design.coefficients[i];
            const Biquad& c = current[i];
            target[i] = t;
            step[i] = {(t.b0 - c.b0) * inverse, (t.b1 - c.b1) * inverse, (t.b2 - c.b2) * inverse,
                       (t.a1 - c.a1) * inverse, (t.a2 - c.a2) * inverse};
        }
    }
    else
    {
        for (std::size_t i = 0; i < static_cast<std::size_t>(sectionCount); ++i)
        {
            const Biquad& t = design.coefficients[i];
            const Biquad& c = current[i];
            target[i] = t;
            step[i] = {(t.b0 - c.b0) / length, (t.b1 - c.b1) / length, (t.b2 - c.b2) / length, (t.a1 - c.a1) / length,
                       (t.a2 - c.a2) / length};
        }
    }
    rampCount = n;
}

void RampedCascade::clear() noexcept
{
    sectionCount = 0;
    rampCount = 0;
    clearState();
}

void RampedCascade::clearState() noexcept
{
    for (auto& section : state)
        for (auto& pair : section)
            pair[0] = pair[1] = 0.0;
}

namespace
{

// A section's state and output under a ramp input, as linear functions of the ramp's level (the next input) and its
// slope per sample: the output of a section is its DC gain times the level plus its derivative at z = 1 times the
// slope, which is what a steady signal's slow part leaves in the state.
struct SettledRamp
{
    // s1 and s2 per unit level, then per unit slope.
    double s1Level = 0.0, s2Level = 0.0, s1Slope = 0.0, s2Slope = 0.0;
    double gain = 0.0;
    double slopeGain = 0.0; // output per unit slope (the derivative of the response at z = 1)
};

SettledRamp settledRamp(const Biquad& c) noexcept
{
    const double poles = 1.0 + c.a1 + c.a2;
    SettledRamp u;
    if (!(std::abs(poles) > 1e-12))
        return u;
    u.gain = (c.b0 + c.b1 + c.b2) / poles;
    u.slopeGain = (u.gain * (c.a1 + 2.0 * c.a2) - (c.b1 + 2.0 * c.b2)) / poles;
    u.s1Level = u.gain - c.b0;
    u.s2Level = c.b2 - c.a2 * u.gain;
    u.s1Slope = u.slopeGain;
    u.s2Slope = -c.a2 * u.slopeGain - (c.b2 - c.a2 * u.gain);
    return u;
}

} // namespace

void RampedCascade::settleLike(const RampedCascade& other) noexcept
{
    clearState();
    for (int ch = 0; ch < 2; ++ch)
    {
        // The ramp (level and slope) whose settled states lie closest to other's, by least squares over its sections.
        // Each section's input ramp follows from the cascade's: level' = gain level + slopeGain slope,
        // slope' = gain slope.
        double ll = 0.0, ls = 0.0, ss = 0.0, yl = 0.0, ys = 0.0;
        double levelOfLevel = 1.0, levelOfSlope = 0.0, slopeOfSlope = 1.0;
        for (int i = 0; i < other.sectionCount; ++i)
        {
            const SettledRamp u = settledRamp(other.current[static_cast<std::size_t>(i)]);
            const double s1 = other.state[i][0][ch], s2 = other.state[i][1][ch];
            const double p1 = u.s1Level * levelOfLevel, p2 = u.s2Level * levelOfLevel;
            const double q1 = u.s1Level * levelOfSlope + u.s1Slope * slopeOfSlope;
            const double q2 = u.s2Level * levelOfSlope + u.s2Slope * slopeOfSlope;
            ll += p1 * p1 + p2 * p2;
            ls += p1 * q1 + p2 * q2;
            ss += q1 * q1 + q2 * q2;
            yl += p1 * s1 + p2 * s2;
            ys += q1 * s1 + q2 * s2;
            levelOfSlope = u.gain * levelOfSlope + u.slopeGain * slopeOfSlope;
            levelOfLevel *= u.gain;
            slopeOfSlope *= u.gain;
        }
        if (!(ll > 1e-12))
            continue;
        // A slope the states barely tell apart from the level (a near-singular fit) is left out: the level alone.
        const double det = ll * ss - ls * ls;
        double level = yl / ll, slope = 0.0;
        if (det > 1e-9 * ll * ss)
        {
            level = (ss * yl - ls * ys) / det;
            slope = (ll * ys - ls * yl) / det;
        }
        for (int i = 0; i < sectionCount; ++i)
        {
            const SettledRamp u = settledRamp(current[static_cast<std::size_t>(i)]);
            state[i][0][ch] = u.s1Level * level + u.s1Slope * slope;
            state[i][1][ch] = u.s2Level * level + u.s2Slope * slope;
            level = u.gain * level + u.slopeGain * slope;
            slope *= u.gain;
        }
    }
}

bool RampedCascade::takeScaledState(const RampedCascade& other) noexcept
{
    constexpr double tolerance = 1e-9;
    if (other.sectionCount != sectionCount)
        return false;
    std::array<double, maxSections> factor{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(sectionCount); ++i)
    {
        const Biquad& mine = current[i];
        const Biquad& theirs = other.current[i];
        if (std::abs(mine.a1 - theirs.a1) > tolerance || std::abs(mine.a2 - theirs.a2) > tolerance)
            return false;
        const double size = std::abs(theirs.b0) + std::abs(theirs.b1) + std::abs(theirs.b2);
        if (!(size > 0.0))
            return false;
        // The factor from the largest term, then every term checked against it.
        const double lead =
            std::abs(theirs.b0) >= std::max(std::abs(theirs.b1), std::abs(theirs.b2))
                ? mine.b0 / theirs.b0
                : (std::abs(theirs.b1) >= std::abs(theirs.b2) ? mine.b1 / theirs.b1 : mine.b2 / theirs.b2);
        const double bound = tolerance * std::abs(lead) * size;
        if (!std::isfinite(lead) || std::abs(mine.b0 - lead * theirs.b0) > bound ||
            std::abs(mine.b1 - lead * theirs.b1) > bound || std::abs(mine.b2 - lead * theirs.b2) > bound)
            return false;
        factor[i] = lead;
    }
    double gain = 1.0;
    for (int i = 0; i < sectionCount; ++i)
    {
        gain *= factor[static_cast<std::size_t>(i)];
        for (int k = 0; k < 2; ++k)
            for (int ch = 0; ch < 2; ++ch)
                state[i][k][ch] = other.state[i][k][ch] * gain;
    }
    return true;
}

void RampedCascade::tick() noexcept
{
    if (rampCount <= 0)
        return;
    if (--rampCount == 0)
    {
        for (int i = 0; i < sectionCount; ++i)
            current[static_cast<std::size_t>(i)] = target[static_cast<std::size_t>(i)];
    }
    else
    {
        for (int i = 0; i < sectionCount; ++i)
            addStep(current[static_cast<std::size_t>(i)], step[static_cast<std::size_t>(i)]);
    }
}

void RampedCascade::advance(int count) noexcept
{
    if (rampCount <= 0 || count <= 0)
        return;
    if (count >= rampCount)
    {
        for (int i = 0; i < sectionCount; ++i)
            current[static_cast<std::size_t>(i)] = target[static_cast<std::size_t>(i)];
        rampCount = 0;
        return;
    }
    // The same additions a per-sample tick would make, so the result does not depend on chunking.
    for (int i = 0; i < sectionCount; ++i)
    {
        Biquad& c = current[static_cast<std::size_t>(i)];
        const Biquad& s = step[static_cast<std::size_t>(i)];
        for (int k = 0; k < count; ++k)
            addStep(c, s);
    }
    rampCount -= count;
}

double RampedCascade::filterSample(int channel, double x) noexcept
{
    for (int i = 0; i < sectionCount; ++i)
    {
        const Biquad& c = current[static_cast<std::size_t>(i)];
        auto& s = state[i];
        const double y = c.b0 * x + s[0][channel];
        s[0][channel] = c.b1 * x - c.a1 * y + s[1][channel];
        s[1][channel] = c.b2 * x - c.a2 * y;
        x = y;
    }
    return x;
}

void RampedCascade::filter(int channel, const double* input, double* output, int count) noexcept
{
    if (sectionCount == 0)
    {
        if (output != input)
            std::copy_n(input, count, output);
        return;
    }
    // Section by section over the whole chunk: each section's output sequence depends only on its input
    // sequence, so this equals sample-by-sample filtering bit for bit and keeps the state in registers.
    const double* in = input;
    for (int i = 0; i < sectionCount; ++i)
    {
        const auto si = static_cast<std::size_t>(i);
        double s1 = state[i][0][channel];
        double s2 = state[i][1][channel];
        if (rampCount <= 0)
        {
            const double b0 = current[si].b0, b1 = current[si].b1, b2 = current[si].b2;
            const double a1 = current[si].a1, a2 = current[si].a2;
            for (int n = 0; n < count; ++n)
            {
                const double x = in[n];
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                output[n] = y;
            }
        }
        else
        {
            Biquad c = current[si];
            const Biquad& st = step[si];
            int left = rampCount;
            for (int n = 0; n < count; ++n)
            {
                if (left > 0)
                {
                    if (--left == 0)
                        c = target[si];
                    else
                        addStep(c, st);
                }
                const double x = in[n];
                const double y = c.b0 * x + s1;
                s1 = c.b1 * x - c.a1 * y + s2;
                s2 = c.b2 * x - c.a2 * y;
                output[n] = y;
            }
        }
        state[i][0][channel] = s1;
        state[i][1][channel] = s2;
        in = output;
    }
}

} // namespace zolt
