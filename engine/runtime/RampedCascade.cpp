#include "engine/runtime/RampedCascade.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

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

inline Biquad mixOf(const Biquad& a, double wa, const Biquad& b, double wb) noexcept
{
    return {wa * a.b0 + wb * b.b0, wa * a.b1 + wb * b.b1, wa * a.b2 + wb * b.b2, wa * a.a1 + wb * b.a1,
            wa * a.a2 + wb * b.a2};
}

// A curve's segment from p0 over n samples towards p2, pulled towards p1: the quadratic Bezier curve sampled at k / n,
// k = 1 .. n, whose first difference is 2 (p1 - p0) / n + (p0 - 2 p1 + p2) / n^2 and grows by 2 (p0 - 2 p1 + p2) / n^2
// per sample.
inline void curveSegment(const Biquad& p0, const Biquad& p1, const Biquad& p2, double inverse, Biquad& first,
                         Biquad& change) noexcept
{
    const double i2 = inverse * inverse;
    const auto one = [&](double a, double b, double c, double& f, double& g)
    {
        const double e = a - 2.0 * b + c;
        f = 2.0 * (b - a) * inverse + e * i2;
        g = 2.0 * e * i2;
    };
    one(p0.b0, p1.b0, p2.b0, first.b0, change.b0);
    one(p0.b1, p1.b1, p2.b1, first.b1, change.b1);
    one(p0.b2, p1.b2, p2.b2, first.b2, change.b2);
    one(p0.a1, p1.a1, p2.a1, first.a1, change.a1);
    one(p0.a2, p1.a2, p2.a2, first.a2, change.a2);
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
    tailCount = 0;
    curving = false;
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
    tailCount = 0;
    curving = false;
}

void RampedCascade::curveTo(const BiquadCascade& design, int n) noexcept
{
    if (design.sectionCount != sectionCount || n <= 0)
    {
        setCoefficients(design);
        return;
    }
    // The pivot lies as far along their speed as the segment's length at it takes them, as the B-spline's does. On a
    // curve that is the control point of the way left, the segment as long as that way: a design that cuts a segment
    // spanning a wait moves where it ends, not how fast it gets there (a segment shortened to the interval had to cover
    // most of the way at once). Only a way left far shorter than the design's length is stretched, its speed not kept.
    // A straight ramp's pivot lies on it, at most at its target.
    const bool onCurve = curving && rampCount > 0;
    const int length = onCurve ? std::max(rampCount, (n + 3) / 4) : n;
    const double reach = onCurve ? 0.5 * rampCount : 0.5 * std::min(n, 2 * rampCount);
    const double inverse = 1.0 / static_cast<double>(length);
    bool tail = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(sectionCount); ++i)
    {
        const Biquad& c = current[i];
        const Biquad& d = design.coefficients[i];
        // The speed where the coefficients are: a curve's next step is its speed half a sample on.
        const Biquad speed = curving ? mixOf(step[i], 1.0, accel[i], -0.5) : step[i];
        const Biquad pivot = mixOf(c, 1.0, speed, reach);
        // The midpoint, exactly the design where the two are the same.
        const Biquad mid = mixOf(pivot, 0.5, d, 0.5);
        curveSegment(c, pivot, mid, inverse, step[i], accel[i]);
        curveSegment(mid, d, d, inverse, tailStep[i], tailAccel[i]);
        target[i] = mid;
        tailGoal[i] = d;
        tail = tail || !(mid == d);
    }
    rampCount = length;
    tailCount = tail ? length : 0;
    curving = true;
}

void RampedCascade::startTail() noexcept
{
    if (rampCount > 0 || tailCount <= 0)
        return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(sectionCount); ++i)
    {
        target[i] = tailGoal[i];
        step[i] = tailStep[i];
        accel[i] = tailAccel[i];
    }
    rampCount = tailCount;
    tailCount = 0;
}

void RampedCascade::clear() noexcept
{
    sectionCount = 0;
    rampCount = 0;
    tailCount = 0;
    curving = false;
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

constexpr int maxStates = 2 * RampedCascade::maxSections;
// The tones a state is estimated for: evenly spaced in log frequency from below the audible range to the top of the
// range the designs are checked over.
constexpr int estimateTones = 32;
constexpr double estimateLowestHz = 10.0;
constexpr double estimateHighestShare = 0.45;
// A tone whose level either cascade takes below this (relative to its input) weighs as one at this level.
constexpr double estimateLevelFloor = 1e-4;
// The ramp's weight against all the tones together.
constexpr double estimateRampWeight = 1e6;
// Added to the unit diagonal of the scaled Gram matrix: states that the tones barely tell apart stay bounded.
constexpr double estimateRidge = 1e-12;

struct ToneStates
{
    std::complex<double> v[maxStates];
    std::complex<double> response{1.0, 0.0};
};

// The state each section of a cascade holds under a unit tone e^{j theta n}, just before sample n: s1 = (H - b0) P and
// s2 = (b2 - a2 H) P / z, where H is the section's response and P the response of the sections before it.
void toneStates(const std::array<Biquad, RampedCascade::maxSections>& sections, int count, double theta,
                ToneStates& t) noexcept
{
    const std::complex<double> z1 = std::polar(1.0, -theta);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> p = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const Biquad& c = sections[static_cast<std::size_t>(i)];
        const std::complex<double> h = c.response(z1, z2);
        t.v[2 * i] = (h - c.b0) * p;
        t.v[2 * i + 1] = (c.b2 - c.a2 * h) * p * z1;
        p *= h;
    }
    t.response = p;
}

// The states a cascade settles to under a ramp input, per unit level (the next input) and per unit slope per sample:
// a section's output is its DC gain times the level plus its response's derivative at z = 1 times the slope, and its
// input ramp follows from the sections before it.
void rampStates(const std::array<Biquad, RampedCascade::maxSections>& sections, int count, double* level,
                double* slope) noexcept
{
    double levelOfLevel = 1.0, levelOfSlope = 0.0, slopeOfSlope = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const Biquad& c = sections[static_cast<std::size_t>(i)];
        const double poles = 1.0 + c.a1 + c.a2;
        double gain = 0.0, slopeGain = 0.0;
        if (std::abs(poles) > 1e-12)
        {
            gain = (c.b0 + c.b1 + c.b2) / poles;
            slopeGain = (gain * (c.a1 + 2.0 * c.a2) - (c.b1 + 2.0 * c.b2)) / poles;
        }
        const double s1Level = gain - c.b0, s2Level = c.b2 - c.a2 * gain;
        const double s1Slope = slopeGain, s2Slope = -c.a2 * slopeGain - s2Level;
        level[2 * i] = s1Level * levelOfLevel;
        level[2 * i + 1] = s2Level * levelOfLevel;
        slope[2 * i] = s1Level * levelOfSlope + s1Slope * slopeOfSlope;
        slope[2 * i + 1] = s2Level * levelOfSlope + s2Slope * slopeOfSlope;
        levelOfSlope = gain * levelOfSlope + slopeGain * slopeOfSlope;
        levelOfLevel *= gain;
        slopeOfSlope *= gain;
    }
}

} // namespace

void RampedCascade::estimateStateFrom(const RampedCascade& other, double sampleRate) noexcept
{
    clearState();
    const int m = 2 * other.sectionCount;
    const int k = 2 * sectionCount;
    if (m == 0 || k == 0)
        return;
    // Without a rate, the level and slope alone: the least-squares ramp of the other's state.
    const int tones = sampleRate > 0.0 ? estimateTones : 0;
    // The least-squares map from other's tone states to this cascade's, x = C G^-1 x_other, with G the Gram matrix of
    // other's tone states and C their cross moment with this one's: the linear estimate of the state for an input of
    // any of these tones, each weighted so that it counts by its error relative to its level at the output.
    const double lowest = tones > 0 ? 2.0 * std::numbers::pi * estimateLowestHz / sampleRate : 1.0;
    const double highest = 2.0 * std::numbers::pi * estimateHighestShare;
    const double ratio = std::pow(highest / lowest, 1.0 / (estimateTones - 1));
    double gram[maxStates][maxStates]{};
    double weights[estimateTones];
    ToneStates mine, theirs;
    double theta = lowest;
    for (int t = 0; t < tones; ++t, theta *= ratio)
    {
        toneStates(other.current, other.sectionCount, theta, theirs);
        toneStates(current, sectionCount, theta, mine);
        const double level =
            std::max({std::norm(theirs.response), std::norm(mine.response), estimateLevelFloor * estimateLevelFloor});
        const double w = 1.0 / level;
        weights[t] = w;
        for (int a = 0; a < m; ++a)
            for (int b = 0; b <= a; ++b)
                gram[a][b] += w * (theirs.v[a].real() * theirs.v[b].real() + theirs.v[a].imag() * theirs.v[b].imag());
    }
    // The slow part of a signal (its level and slope) the map carries over all but exactly, weighted far above the
    // tones: near Nyquist a section's state holds mostly its lag behind the signal's slope.
    double theirLevel[maxStates], theirSlope[maxStates], myLevel[maxStates], mySlope[maxStates];
    rampStates(other.current, other.sectionCount, theirLevel, theirSlope);
    rampStates(current, sectionCount, myLevel, mySlope);
    if (tones == 0)
    {
        // The ramp whose settled states lie closest to other's, by least squares; a slope the states barely tell apart
        // from the level (a near-singular fit) is left out.
        for (int ch = 0; ch < 2; ++ch)
        {
            double ll = 0.0, ls = 0.0, ss = 0.0, yl = 0.0, ys = 0.0;
            for (int a = 0; a < m; ++a)
            {
                const double x = other.state[a / 2][a % 2][ch];
                ll += theirLevel[a] * theirLevel[a];
                ls += theirLevel[a] * theirSlope[a];
                ss += theirSlope[a] * theirSlope[a];
                yl += theirLevel[a] * x;
                ys += theirSlope[a] * x;
            }
            if (!(ll > 1e-12))
                continue;
            const double det = ll * ss - ls * ls;
            double onLevel = yl / ll, onSlope = 0.0;
            if (det > 1e-9 * ll * ss)
            {
                onLevel = (ss * yl - ls * ys) / det;
                onSlope = (ll * ys - ls * yl) / det;
            }
            for (int b = 0; b < k; ++b)
                state[b / 2][b % 2][ch] = myLevel[b] * onLevel + mySlope[b] * onSlope;
        }
        return;
    }
    double trace = 0.0, levelSize = 0.0, slopeSize = 0.0;
    for (int a = 0; a < m; ++a)
    {
        trace += gram[a][a];
        levelSize += theirLevel[a] * theirLevel[a];
        slopeSize += theirSlope[a] * theirSlope[a];
    }
    const double levelWeight = levelSize > 0.0 ? estimateRampWeight * trace / levelSize : 0.0;
    const double slopeWeight = slopeSize > 0.0 ? estimateRampWeight * trace / slopeSize : 0.0;
    for (int a = 0; a < m; ++a)
        for (int b = 0; b <= a; ++b)
            gram[a][b] += levelWeight * theirLevel[a] * theirLevel[b] + slopeWeight * theirSlope[a] * theirSlope[b];
    // Cholesky on G scaled to a unit diagonal.
    double scale[maxStates];
    for (int a = 0; a < m; ++a)
        scale[a] = gram[a][a] > 0.0 ? 1.0 / std::sqrt(gram[a][a]) : 0.0;
    for (int a = 0; a < m; ++a)
    {
        for (int b = 0; b <= a; ++b)
            gram[a][b] *= scale[a] * scale[b];
        gram[a][a] += estimateRidge;
    }
    for (int a = 0; a < m; ++a)
    {
        for (int b = 0; b < a; ++b)
        {
            double sum = gram[a][b];
            for (int c = 0; c < b; ++c)
                sum -= gram[a][c] * gram[b][c];
            gram[a][b] = sum / gram[b][b];
        }
        double d = gram[a][a];
        for (int c = 0; c < a; ++c)
            d -= gram[a][c] * gram[a][c];
        gram[a][a] = std::sqrt(std::max(d, estimateRidge));
    }
    // y = G^-1 x_other for both channels.
    double y[maxStates][2];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int a = 0; a < m; ++a)
        {
            double sum = other.state[a / 2][a % 2][ch] * scale[a];
            for (int c = 0; c < a; ++c)
                sum -= gram[a][c] * y[c][ch];
            y[a][ch] = sum / gram[a][a];
        }
        for (int a = m - 1; a >= 0; --a)
        {
            double sum = y[a][ch];
            for (int c = a + 1; c < m; ++c)
                sum -= gram[c][a] * y[c][ch];
            y[a][ch] = sum / gram[a][a];
        }
        for (int a = 0; a < m; ++a)
            y[a][ch] *= scale[a];
    }
    // x = C y, tone by tone and for the ramp.
    for (int ch = 0; ch < 2; ++ch)
    {
        double onLevel = 0.0, onSlope = 0.0;
        for (int a = 0; a < m; ++a)
        {
            onLevel += theirLevel[a] * y[a][ch];
            onSlope += theirSlope[a] * y[a][ch];
        }
        for (int b = 0; b < k; ++b)
            state[b / 2][b % 2][ch] += levelWeight * onLevel * myLevel[b] + slopeWeight * onSlope * mySlope[b];
    }
    theta = lowest;
    for (int t = 0; t < tones; ++t, theta *= ratio)
    {
        toneStates(other.current, other.sectionCount, theta, theirs);
        toneStates(current, sectionCount, theta, mine);
        for (int ch = 0; ch < 2; ++ch)
        {
            double re = 0.0, im = 0.0;
            for (int a = 0; a < m; ++a)
            {
                re += theirs.v[a].real() * y[a][ch];
                im += theirs.v[a].imag() * y[a][ch];
            }
            re *= weights[t];
            im *= weights[t];
            for (int b = 0; b < k; ++b)
                state[b / 2][b % 2][ch] += mine.v[b].real() * re + mine.v[b].imag() * im;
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
        startTail();
    }
    else
    {
        for (int i = 0; i < sectionCount; ++i)
            addStep(current[static_cast<std::size_t>(i)], step[static_cast<std::size_t>(i)]);
        if (curving)
            for (int i = 0; i < sectionCount; ++i)
                addStep(step[static_cast<std::size_t>(i)], accel[static_cast<std::size_t>(i)]);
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
        count -= rampCount;
        rampCount = 0;
        startTail();
        advance(count);
        return;
    }
    // The same additions a per-sample tick would make, so the result does not depend on chunking.
    for (int i = 0; i < sectionCount; ++i)
    {
        Biquad& c = current[static_cast<std::size_t>(i)];
        Biquad& s = step[static_cast<std::size_t>(i)];
        if (curving)
        {
            const Biquad& a = accel[static_cast<std::size_t>(i)];
            for (int k = 0; k < count; ++k)
            {
                addStep(c, s);
                addStep(s, a);
            }
        }
        else
        {
            for (int k = 0; k < count; ++k)
                addStep(c, s);
        }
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
        else if (curving)
        {
            // As tick does, into the segment after the one that runs where it lands.
            Biquad c = current[si], st = step[si], ac = accel[si];
            const Biquad* goal = &target[si];
            int left = rampCount, tail = tailCount;
            for (int n = 0; n < count; ++n)
            {
                if (left > 0)
                {
                    if (--left == 0)
                    {
                        c = *goal;
                        if (tail > 0)
                        {
                            left = tail;
                            tail = 0;
                            goal = &tailGoal[si];
                            st = tailStep[si];
                            ac = tailAccel[si];
                        }
                    }
                    else
                    {
                        addStep(c, st);
                        addStep(st, ac);
                    }
                }
                const double x = in[n];
                const double y = c.b0 * x + s1;
                s1 = c.b1 * x - c.a1 * y + s2;
                s2 = c.b2 * x - c.a2 * y;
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
