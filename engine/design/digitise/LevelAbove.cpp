// The level above the band of a design whose zeros all lie at DC (a Low Cut's), where the analog curve is flat.
#include "engine/design/digitise/Stages.h"

#include "engine/design/LinearSolve.h"

namespace zolt::digitising
{

namespace
{

// The design's analog power at omega (rad/s), its gain included.
double analogPower(const AnalogDesign& design, double omega) noexcept
{
    double p = design.gain * design.gain;
    for (int i = 0; i < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++i)
        p *= sectionPower(design.sections[idx(i)], omega);
    return p;
}

double cascadePower(const BiquadCascade& cascade, double theta) noexcept
{
    const Complex z1 = std::polar(1.0, -theta);
    const Complex z2 = z1 * z1;
    double p = 1.0;
    for (int i = 0; i < std::clamp(cascade.sectionCount, 0, BiquadCascade::maxSections); ++i)
    {
        const Biquad& b = cascade.coefficients[idx(i)];
        p *= power(b.b0 + b.b1 * z1 + b.b2 * z2) / power(1.0 + b.a1 * z1 + b.a2 * z2);
    }
    return p;
}

bool zerosAllAtDc(const AnalogDesign& design) noexcept
{
    for (int i = 0; i < design.sectionCount; ++i)
    {
        const AnalogSection& s = design.sections[idx(i)];
        if (s.zeroCount != s.poleCount || s.zeroCount < 1)
            return false;
        for (int k = 0; k < s.zeroCount; ++k)
            if (s.zeros[idx(k)] != Complex{})
                return false;
    }
    return true;
}

// The design's second-order section of lowest pole Q, -1 where it has none.
int broadestPair(const AnalogDesign& design) noexcept
{
    int broadest = -1;
    for (int i = 0; i < design.sectionCount; ++i)
        if (design.sections[idx(i)].poleCount == 2 &&
            (broadest < 0 || poleQ(design.sections[idx(i)]) < poleQ(design.sections[idx(broadest)])))
            broadest = i;
    return broadest;
}

// One Gauss-Newton step on the poles of the broadest pair and the cascade's gain, in least squares on the log power
// ratio over the flat region (levelAbovePoints from start to top) and as many points from levelAboveBandFrom times the
// pair's natural frequency up to start: the band and the skirt below keep their place as the region's tilt goes. The
// step is taken by share.
void bendBroadestPair(const AnalogDesign& design, double fs, double start, double top, double share,
                      BiquadCascade& cascade) noexcept
{
    const int k = broadestPair(design);
    if (k < 0)
        return;
    const double low = levelAboveBandFrom * naturalFrequency(design.sections[idx(k)]);
    if (!(low < start))
        return;
    Biquad& b = cascade.coefficients[idx(k)];
    linear::Matrix<3> a{};
    std::array<double, 3> step{};
    for (int i = 0; i < 2 * levelAbovePoints; ++i)
    {
        const double omega =
            i < levelAbovePoints
                ? start * std::pow(top / start, static_cast<double>(i) / (levelAbovePoints - 1))
                : low * std::pow(start / low, static_cast<double>(i - levelAbovePoints) / levelAbovePoints);
        const double e = std::log(cascadePower(cascade, omega / fs) / analogPower(design, omega));
        const Complex z1 = std::polar(1.0, -omega / fs);
        const Complex d = 1.0 + b.a1 * z1 + b.a2 * z1 * z1;
        const double dd = power(d);
        // The log power's derivatives by the cascade's log gain and by a1 and a2.
        const std::array<double, 3> j{1.0, -2.0 * (z1 * std::conj(d)).real() / dd,
                                      -2.0 * (z1 * z1 * std::conj(d)).real() / dd};
        if (!std::isfinite(e) || !std::isfinite(dd))
            return;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                a[idx(r)][idx(c)] += j[idx(r)] * j[idx(c)];
            step[idx(r)] -= j[idx(r)] * e;
        }
    }
    if (!linear::solve(a, step, 3))
        return;
    const double a1 = b.a1 + share * step[1];
    const double a2 = b.a2 + share * step[2];
    // Only to poles inside the unit circle.
    if (!(std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2))
        return;
    b.a1 = a1;
    b.a2 = a2;
}

} // namespace

// Each section's zeros are fixed at DC and only its gain is free, so the cascade's shape is its poles' and the
// sections' gains together make one: where each section's fit sets it, the exact poles leave the level above the band
// up to 0.3 dB off its flat analog curve (a 96 dB/oct Low Cut of Q 1 at 4.3 kHz, 48 kHz, read 0.33 dB low at
// 9.6 kHz and 0.29 at 21 kHz, the band itself as low). The cascade's gain is set here so that the level over the
// flat region, from an octave above the upper skirt (where the analog curve departs from its level far above by
// levelAboveSkirtDeparture) up to 0.45 fs, follows the analog one in the largest error. Faded in as that region opens
// below 0.45 fs, so a dragged band moves continuously; before, its single point at 0.45 fs is held in part.
void holdLevelAbove(const AnalogDesign& design, double fs, BiquadCascade& cascade) noexcept
{
    if (design.sectionCount < 2 || cascade.sectionCount != design.sectionCount || !bandReachesNearNyquist(fs) ||
        !zerosAllAtDc(design))
        return;
    const double far = analogPower(design, levelAboveFarShare * 2.0 * pi * fs);
    auto departs = [&](double omega)
    { return !(std::abs(std::log(analogPower(design, omega) / far)) <= levelAboveSkirtDeparture); };
    const double top = bandTopShare * 2.0 * pi * fs;
    // The region opens as twice the skirt falls below top: from levelAboveFadeOctaves above it the level is faded in.
    const double fadeStart = 0.5 * top * std::exp2(levelAboveFadeOctaves);
    if (!(far > 0.0) || !std::isfinite(far) || departs(fadeStart))
        return;
    // The skirt: stepped down to the first departing frequency, then found between the last two steps.
    const double step = std::exp2(-levelAboveSkirtStep);
    double above = fadeStart;
    double below = fadeStart * step;
    while (!departs(below))
    {
        above = below;
        below *= step;
        if (below < levelAboveLowestHz * 2.0 * pi)
            return;
    }
    for (int i = 0; i < levelAboveSkirtBisections; ++i)
    {
        const double mid = std::sqrt(above * below);
        (departs(mid) ? below : above) = mid;
    }
    const double from = 2.0 * above;
    const double fade = 1.0 - smoothRamp(std::log2(from / top), 0.0, levelAboveFadeOctaves);
    if (!(fade > 0.0))
        return;
    const double start = std::min(from, top);
    bendBroadestPair(design, fs, start, top, fade, cascade);
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (int i = 0; i < levelAbovePoints; ++i)
    {
        const double omega = start * std::pow(top / start, static_cast<double>(i) / (levelAbovePoints - 1));
        const double e = std::log(cascadePower(cascade, omega / fs) / analogPower(design, omega));
        if (!std::isfinite(e))
            return;
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }
    const double scale = std::exp(-0.25 * fade * (lowest + highest));
    Biquad& first = cascade.coefficients[0];
    first.b0 *= scale;
    first.b1 *= scale;
    first.b2 *= scale;
}

} // namespace zolt::digitising
