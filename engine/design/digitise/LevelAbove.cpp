// The level above the band of a Low Cut (a design whose zeros lie at DC, or for a fractional slope some off DC on the
// negative real axis), where the analog curve is flat.
#include "engine/design/digitise/LevelCurves.h"
#include "engine/design/digitise/Stages.h"

#include "engine/design/LinearSolve.h"

namespace zolt::digitising
{

namespace
{

// Whether the design is a Low Cut of a slope between whole orders: some sections' zeros at DC, the others' (the
// fractional prototype's shelving sections) off DC on the negative real axis, as many as their poles, so that the
// level far above is still flat and the level below none.
bool fractionalLowCut(const AnalogDesign& design) noexcept
{
    int atDc = 0;
    int offDc = 0;
    for (int k = 0; k < design.sectionCount; ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (s.poleCount < 1 || s.poleCount > 2 || s.zeroCount != s.poleCount)
            return false;
        bool sectionAtDc = true;
        for (int i = 0; i < s.zeroCount; ++i)
        {
            if (!(s.zeros[idx(i)].real() <= 0.0) || s.zeros[idx(i)].imag() != 0.0)
                return false;
            sectionAtDc = sectionAtDc && std::abs(s.zeros[idx(i)]) == 0.0;
        }
        (sectionAtDc ? atDc : offDc) += 1;
    }
    return atDc >= 1 && offDc >= 1 && design.sectionCount <= levelAboveFractionalMostSections;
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

// The frequencies the level is fitted on: levelAbovePoints over the flat region from start to top, and as many from
// levelAboveBandFrom times the broadest pair's natural frequency up to start.
struct FitPoints
{
    static constexpr int size = 2 * levelAbovePoints;
    std::array<double, size> cosine{};
    std::array<double, size> sine2{};
    std::array<double, size> error{};
    int count = 0;
};

// One Gauss-Newton step on the poles of the broadest pair and the cascade's gain, in least squares on the log power
// ratio over the fit points: the band and the skirt below keep their place as the region's tilt goes. The step is
// taken by share, and the points' errors follow it.
void bendBroadestPair(int k, double share, FitPoints& points, BiquadCascade& cascade) noexcept
{
    Biquad& b = cascade.coefficients[idx(k)];
    linear::Matrix<3> a{};
    std::array<double, 3> step{};
    for (int i = 0; i < points.count; ++i)
    {
        const double c = points.cosine[idx(i)];
        const double s2 = points.sine2[idx(i)];
        // |D|^2 = ((1 + a2) c + a1)^2 + (1 - a2)^2 s^2, and the log power's derivatives by the log gain, a1 and a2.
        const double u = (1.0 + b.a2) * c + b.a1;
        const double d = u * u + (1.0 - b.a2) * (1.0 - b.a2) * s2;
        const std::array<double, 3> j{1.0, -2.0 * u / d, -2.0 * (u * c - (1.0 - b.a2) * s2) / d};
        for (int r = 0; r < 3; ++r)
        {
            for (int col = 0; col < 3; ++col)
                a[idx(r)][idx(col)] += j[idx(r)] * j[idx(col)];
            step[idx(r)] -= j[idx(r)] * points.error[idx(i)];
        }
    }
    if (!linear::solve(a, step, 3))
        return;
    const double a1 = b.a1 + share * step[1];
    const double a2 = b.a2 + share * step[2];
    // Only to poles inside the unit circle.
    if (!(std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2))
        return;
    const CirclePower before = circlePower(1.0, b.a1, b.a2);
    const CirclePower after = circlePower(1.0, a1, a2);
    for (int i = 0; i < points.count; ++i)
        points.error[idx(i)] += std::log(before.at(points.cosine[idx(i)], points.sine2[idx(i)]) /
                                         after.at(points.cosine[idx(i)], points.sine2[idx(i)]));
    b.a1 = a1;
    b.a2 = a2;
}

} // namespace

// Each section's zeros are fixed at DC and only its gain is free, so the cascade's shape is its poles' and the
// sections' gains together make one: where each section's fit sets it, the exact poles leave the level above the band
// up to 0.3 dB off its flat analog curve (a 96 dB/oct Low Cut of Q 1 at 4.3 kHz, 48 kHz, read 0.33 dB low at
// 9.6 kHz and 0.29 at 21 kHz, the band itself as low), and with the gain alone set, the region's tilt (0.05 dB
// there) remains. So the broadest pole pair and the gain are fitted to that region and the band below it, then the
// gain alone so that the level over the flat region, from an octave above the upper skirt (where the analog curve
// departs from its level far above by levelAboveSkirtDeparture) up to 0.45 fs, follows the analog one in the largest
// error. Faded in as that region opens below 0.45 fs, so that a dragged band moves continuously. A fractional slope's
// shelving sections fit their zeros off DC each alone, and left the level as far off (21 dB/oct, Q 1, at 4.8 kHz, 48
// kHz: 0.11 dB low): they take the same hold.
void holdLevelAbove(const AnalogDesign& design, double fs, BiquadCascade& cascade) noexcept
{
    if (design.sectionCount < 2 || cascade.sectionCount != design.sectionCount || !bandReachesNearNyquist(fs))
        return;
    // A fractional slope's sections each hold the level at Nyquist in their own fits while they lie far below it: the
    // hold comes in as they rise (and costs such designs nothing before).
    const double taken = everyZeroAtDc(design)      ? 1.0
                         : fractionalLowCut(design) ? smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * fs),
                                                                 levelAboveFractionalFrom, levelAboveFractionalFull)
                                                    : 0.0;
    if (!(taken > 0.0))
        return;
    LevelCurves curves(design, cascade);
    const double far = curves.analogAt(levelAboveFarShare * 2.0 * pi * fs);
    auto departs = [&](double omega)
    { return !(std::abs(std::log(curves.analogAt(omega) / far)) <= levelAboveSkirtDeparture); };
    const double top = bandTopShare * 2.0 * pi * fs;
    // The region opens as twice the skirt falls below top: from levelAboveFadeOctaves above it the level is faded in.
    const double fadeStart = 0.5 * top * std::exp2(levelAboveFadeOctaves);
    if (!(far > 0.0) || !std::isfinite(far) || departs(fadeStart))
        return;
    const double above = upperSkirt(fadeStart, departs);
    if (!(above > 0.0))
        return;
    const double from = 2.0 * above;
    const double fade = taken * (1.0 - smoothRamp(std::log2(from / top), 0.0, levelAboveFadeOctaves));
    if (!(fade > 0.0))
        return;
    const double start = std::min(from, top);
    const int k = broadestPair(design);
    const double low = k >= 0 ? levelAboveBandFrom * naturalFrequency(design.sections[idx(k)]) : start;
    FitPoints points;
    const double regionRatio = std::pow(top / start, 1.0 / (levelAbovePoints - 1));
    const double bandRatio = std::pow(start / low, 1.0 / levelAbovePoints);
    double omega = start;
    for (int i = 0; i < FitPoints::size; ++i)
    {
        const bool region = i < levelAbovePoints;
        if (!region && !(low < start))
            break;
        if (i == levelAbovePoints)
            omega = low;
        const double c = std::cos(omega / fs);
        const std::size_t n = idx(points.count++);
        points.cosine[n] = c;
        points.sine2[n] = std::max(1.0 - c * c, 0.0);
        points.error[n] = curves.errorAt(omega, c, points.sine2[n]);
        if (!std::isfinite(points.error[n]))
            return;
        omega = region && i + 2 == levelAbovePoints ? top : omega * (region ? regionRatio : bandRatio);
    }
    if (points.count > levelAbovePoints)
        bendBroadestPair(k, fade, points, cascade);
    // The gain: the mean of the largest and the smallest log error over the region.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (int i = 0; i < levelAbovePoints; ++i)
    {
        const double e = points.error[idx(i)];
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }
    if (!std::isfinite(lowest) || !std::isfinite(highest))
        return;
    const double scale = std::exp(-0.25 * fade * (lowest + highest));
    Biquad& first = cascade.coefficients[0];
    first.b0 *= scale;
    first.b1 *= scale;
    first.b2 *= scale;
}

} // namespace zolt::digitising
