// The level below the band of a steep Notch, where the analog curve is flat at 0 dB.
#include "engine/design/digitise/LevelCurves.h"
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{
namespace
{

// The range of the log error of digital to analog power over levelAbovePoints from `from` to `to`.
struct ErrorRange
{
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();

    bool finite() const noexcept { return std::isfinite(lowest) && std::isfinite(highest); }
};

ErrorRange errorRange(const LevelCurves& curves, double from, double to, double fs) noexcept
{
    ErrorRange range;
    const double ratio = std::pow(to / from, 1.0 / (levelAbovePoints - 1));
    double omega = from;
    for (int i = 0; i < levelAbovePoints; ++i, omega *= ratio)
    {
        const double c = std::cos(std::min(omega, to) / fs);
        const double e = curves.errorAt(std::min(omega, to), c, std::max(1.0 - c * c, 0.0));
        range.lowest = std::min(range.lowest, e);
        range.highest = std::max(range.highest, e);
    }
    return range;
}

// How far the log power may shift (down, up) while the flat region above the band, from an octave above its upper
// skirt up to 0.45 fs, strays no further from the analog level than it did or than levelBelowRoomAbove; open says how
// far that region has opened (over levelAboveFadeOctaves, as the level hold above fades in), 0 where it has not.
struct RoomAbove
{
    double down = 0.0;
    double up = 0.0;
    double open = 0.0;
};

RoomAbove roomAbove(const LevelCurves& curves, double fs) noexcept
{
    const double dc = curves.analogAt(0.0);
    auto departs = [&](double omega)
    { return !(std::abs(std::log(curves.analogAt(omega) / dc)) <= levelAboveSkirtDeparture); };
    const double top = bandTopShare * 2.0 * pi * fs;
    const double fadeStart = 0.5 * top * std::exp2(levelAboveFadeOctaves);
    if (departs(fadeStart))
        return {};
    const double above = upperSkirt(fadeStart, departs);
    if (!(above > 0.0))
        return {};
    const double from = 2.0 * above;
    const double open = 1.0 - smoothRamp(std::log2(from / top), 0.0, levelAboveFadeOctaves);
    const ErrorRange range = errorRange(curves, std::min(from, top), top, fs);
    if (!(open > 0.0) || !range.finite())
        return {};
    const double within = std::max({std::abs(range.lowest), std::abs(range.highest), levelBelowRoomAbove});
    return {std::min(-within - range.lowest, 0.0), std::max(within - range.highest, 0.0), open};
}

} // namespace

// The sections of a design of several hold their level at DC in their own fits only up to severalHeldBelowShare of fs
// (held nearer Nyquist, each section strays further in its band, and the design is refitted more often); above, each
// section's fit lets its level at DC go a little, and the cascade's errors add up (a 24 dB/oct Notch of Q 3 at 15 kHz,
// 44.1 kHz, read 0.37 dB low from 20 Hz to 3.6 kHz, level across it). That sum is a level, which the cascade's one
// gain takes up: it is set to the middle of the region's error range, from 20 Hz up to an octave below the lower skirt
// (where the analog curve departs from its level at DC by levelAboveSkirtDeparture). Faded in as that region opens
// above 20 Hz, and by how flat the analog level at 0 dB reaches up from DC (flatAtUnityBelow), so that a dragged band
// moves continuously. Only for Notches, the shape it was measured on: a Notch's band is its zeros, which the gain
// leaves where they are.
void holdLevelBelow(const AnalogDesign& design, double fs, LazyCheck& check, BiquadCascade& cascade) noexcept
{
    if (design.sectionCount < 2 || cascade.sectionCount != design.sectionCount || !bandReachesNearNyquist(fs) ||
        !notchDesign(design) || !(highestNaturalFrequency(design) > severalHeldBelowShare * 2.0 * pi * fs))
        return;
    const double flat = flatAtUnityBelow(check.get());
    if (!(flat > 0.0))
        return;
    const LevelCurves curves(design, cascade);
    const double dc = curves.analogAt(0.0);
    auto departs = [&](double omega)
    { return !(std::abs(std::log(curves.analogAt(omega) / dc)) <= levelAboveSkirtDeparture); };
    const double from = levelBelowFromHz * 2.0 * pi;
    if (!(dc > 0.0) || !std::isfinite(dc))
        return;
    // The skirt: stepped up from twice from to the first departing frequency, then found between the last two steps.
    const double step = std::exp2(levelAboveSkirtStep);
    double below = 2.0 * from;
    if (departs(below))
        return;
    // Where the curve departs only near Nyquist, the search stops there (a last step past it switched the hold off).
    double above = below * step;
    while (!departs(above) && above < pi * fs)
    {
        below = above;
        above = std::min(above * step, pi * fs);
    }
    if (!departs(above))
        below = above;
    for (int i = 0; i < levelAboveSkirtBisections; ++i)
    {
        const double mid = std::sqrt(above * below);
        (departs(mid) ? above : below) = mid;
    }
    const double to = 0.5 * below;
    // The region opens as half the skirt rises above from: over levelAboveFadeOctaves the level is faded in.
    const double fade = flat * smoothRamp(std::log2(to / from), 0.0, levelAboveFadeOctaves);
    if (!(fade > 0.0))
        return;
    const ErrorRange range = errorRange(curves, from, to, fs);
    if (!range.finite())
        return;
    // The shift of the log power that centres the region's errors, kept to what the region above takes.
    const double centred = -0.5 * fade * (range.lowest + range.highest);
    const RoomAbove room = roomAbove(curves, fs);
    const double shift = room.open * std::clamp(centred, room.down, room.up) + (1.0 - room.open) * centred;
    const double scale = std::exp(0.5 * shift);
    Biquad& first = cascade.coefficients[0];
    first.b0 *= scale;
    first.b1 *= scale;
    first.b2 *= scale;
}

} // namespace zolt::digitising
