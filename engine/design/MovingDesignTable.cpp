#include "engine/design/MovingDesignTable.h"

#include "engine/design/Digitise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace zolt
{

namespace
{

// A band never designs a flat gain shape: below this gain it designs this gain (the band's design gain rule).
constexpr double designGainFloor = 0.0002;
constexpr double powerFloor = 1e-6; // -60 dB
constexpr float straysError = 1e30f;
// Positions this close to a grid point are on it, in steps of the finest grid whatever the grid.
constexpr double onPoint = 1e-9;
// Halving a step divides the error at its middle by about four where the design moves smoothly, and leaves it
// where the design changes its form (jumps) within: below the hashed grids, a step that strays goes on down only
// while its error stays above this share of the error of the step it halves.
constexpr double jumpShare = 0.5;
// The steps of the finest grid in a step of the finest hashed grid.
constexpr std::int64_t hashedUnit = std::int64_t{1} << (MovingDesignTable::levels - MovingDesignTable::hashedLevels);

// The power response of a cascade at an angle, from the real and imaginary parts of each section's numerator and
// denominator: near DC and Nyquist, where they nearly vanish, these keep their precision (a polynomial in the
// cosine alone would square their cancellation).
struct CascadePower
{
    const BiquadCascade& cascade;

    double at(double c, double s) const noexcept
    {
        const double c2 = 2.0 * c * c - 1.0;
        const double s2 = 2.0 * s * c;
        double numerator = 1.0, denominator = 1.0;
        for (int i = 0; i < cascade.sectionCount; ++i)
        {
            const Biquad& q = cascade.coefficients[static_cast<std::size_t>(i)];
            const double nr = q.b0 + q.b1 * c + q.b2 * c2, ni = q.b1 * s + q.b2 * s2;
            const double dr = 1.0 + q.a1 * c + q.a2 * c2, di = q.a1 * s + q.a2 * s2;
            numerator *= nr * nr + ni * ni;
            denominator *= dr * dr + di * di;
        }
        return std::max(numerator / denominator, powerFloor);
    }
};

// Along each moving axis, the worst of the box's steps, summed: to first order the errors of the axes add up at most.
// The sum stops once it is past the checked error. stepError(m, a) is the error of the step from corner m along axis
// a, negative where it cannot be had now, which makes the result negative.
template <int axes, typename StepError> double boxError(unsigned moving, StepError&& stepError) noexcept
{
    constexpr unsigned boxes = 1u << axes;
    double total = 0.0;
    for (int a = 0; a < axes && total <= MovingDesignTable::checkedErrorDb; ++a)
    {
        const unsigned bit = 1u << a;
        if ((moving & bit) == 0)
            continue;
        double worst = 0.0;
        for (unsigned m = 0; m < boxes; ++m)
        {
            if ((m & ~moving) != 0 || (m & bit) != 0)
                continue;
            const float e = stepError(m, a);
            if (e < 0.0f)
                return -1.0;
            worst = std::max(worst, static_cast<double>(e));
        }
        total += worst;
    }
    return total;
}

// Calls compare(cosine, sine) at the angles of the check grid and around the angles of the resonant poles and zeros
// of a and b: differences peak where the responses turn, within a few bandwidths of them, which a grid of fixed
// points may step over.
template <typename Compare>
void forCheckedAngles(const BiquadCascade& a, const BiquadCascade& b, const DigitiseGrids& grids,
                      Compare&& compare) noexcept
{
    for (int i = 0; i < grids.check.size; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        compare(grids.check.cosine[k], std::sqrt(grids.check.sine2[k]));
    }
    for (const BiquadCascade* cascade : {&a, &b})
    {
        for (int s = 0; s < cascade->sectionCount; ++s)
        {
            const Biquad& q = cascade->coefficients[static_cast<std::size_t>(s)];
            const double scale = q.b0 != 0.0 ? 1.0 / q.b0 : 0.0;
            const double r1[2] = {q.a1, q.b1 * scale};
            const double r2[2] = {q.a2, q.b2 * scale};
            for (int k = 0; k < 2; ++k)
            {
                if (r2[k] <= 0.0 || r1[k] * r1[k] >= 4.0 * r2[k])
                    continue;
                const double radius = std::sqrt(r2[k]);
                const double theta = std::acos(std::clamp(-r1[k] / (2.0 * radius), -1.0, 1.0));
                const double width = std::max(std::abs(1.0 - radius), 1e-5);
                for (double offset : {-3.0, -1.5, -0.7, -0.3, 0.0, 0.3, 0.7, 1.5, 3.0})
                {
                    const double t = theta + offset * width;
                    if (t > 0.0 && t < std::numbers::pi)
                        compare(std::cos(t), std::sin(t));
                }
            }
        }
    }
}

// The complex response of a cascade at the angle whose cosine and sine are given.
std::complex<double> cascadeResponse(const BiquadCascade& cascade, double c, double s) noexcept
{
    const std::complex<double> z1{c, -s};
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h{1.0, 0.0};
    for (int i = 0; i < cascade.sectionCount; ++i)
        h *= cascade.coefficients[static_cast<std::size_t>(i)].response(z1, z2);
    return h;
}

} // namespace

double cascadeDifferenceDb(const BiquadCascade& a, const BiquadCascade& b, const DigitiseGrids& grids) noexcept
{
    const CascadePower pa{a}, pb{b};
    double worst = 1.0; // the largest power ratio, either way
    forCheckedAngles(a, b, grids,
                     [&](double c, double s)
                     {
                         const double r = pa.at(c, s) / pb.at(c, s);
                         worst = std::max(worst, std::max(r, 1.0 / r));
                     });
    return 10.0 * std::log10(worst);
}

double cascadeResponseDifferenceDb(const BiquadCascade& a, const BiquadCascade& b, const DigitiseGrids& grids) noexcept
{
    double worst = 0.0; // the largest |a / b - 1|
    forCheckedAngles(a, b, grids,
                     [&](double c, double s)
                     {
                         const std::complex<double> hb = cascadeResponse(b, c, s);
                         const double e = std::abs(cascadeResponse(a, c, s) / hb - 1.0);
                         worst = std::max(worst, std::isfinite(e) ? e : 1e30);
                     });
    return 20.0 * std::log10(1.0 + worst);
}

MovingDesignTable::MovingDesignTable() : cells(std::make_unique<Cell[]>(cellCount + fineCellCount)) {}

bool MovingDesignTable::covers(const FilterSpec& spec, double sampleRate) const noexcept
{
    return generation != 0 && sampleRate == rate && spec.shape == key.shape && spec.slope == key.slope &&
           spec.proportionalQ == key.proportionalQ && (gainAxis || spec.gain == key.gain) &&
           std::isfinite(spec.frequency) && spec.frequency > 0.0 && std::isfinite(spec.q) && spec.q > 0.0 &&
           std::isfinite(spec.gain);
}

void MovingDesignTable::retune(const FilterSpec& spec, double sampleRate) noexcept
{
    key = spec;
    rate = sampleRate;
    logFrequency = std::log(spec.frequency);
    logQ = std::log2(spec.q);
    gainAxis = shapeHasGain(spec.shape);
    // An All Pass is at 0 dB everywhere, whatever its setting: only the phase tells its designs apart.
    responseChecked = spec.shape == shapeAllPass;
    ++changes;
    // Wrapping to 0 would read as "stands for nothing"; the cells of an older generation read as empty.
    if (++generation == 0)
    {
        for (int i = 0; i < cellCount + fineCellCount; ++i)
            cells[static_cast<std::size_t>(i)].generation = 0;
        generation = 1;
    }
}

MovingDesignTable::Position MovingDesignTable::positionOf(const FilterSpec& spec) const noexcept
{
    return positionOf(spec, spec.frequency == key.frequency ? 0.0 : std::log(spec.frequency));
}

MovingDesignTable::Position MovingDesignTable::positionOf(const FilterSpec& spec, double frequencyLog) const noexcept
{
    // The step in Q octaves is a power of two: multiplying by its inverse divides exactly.
    static_assert(qStep * 2048.0 == 1.0);
    constexpr double stepsPerNeper = 1.0 / (std::numbers::ln2 * frequencyStep);
    return {spec.frequency == key.frequency ? 0.0 : (frequencyLog - logFrequency) * stepsPerNeper,
            spec.q == key.q ? 0.0 : (std::log2(spec.q) - logQ) * 2048.0,
            gainAxis && spec.gain != key.gain ? (spec.gain - key.gain) / gainStep : 0.0};
}

MovingDesignTable::Place MovingDesignTable::placeAt(const Position& position, int level) noexcept
{
    Place place;
    place.span = std::int64_t{1} << (levels - 1 - level);
    const double span = static_cast<double>(place.span);
    const double perSpan = 1.0 / span; // exact: spans are powers of two
    for (int a = 0; a < axes; ++a)
    {
        const auto axis = static_cast<std::size_t>(a);
        const double v = position[axis];
        // An axis the design does not move along lies on the table's key: on a point of every grid.
        if (v == 0.0)
            continue;
        double below = std::floor(v * perSpan) * span;
        const double offset = v - below;
        double fraction = 0.0;
        if (offset > span - onPoint)
            below += span;
        else if (offset >= onPoint)
            fraction = offset * perSpan;
        place.index[axis] = static_cast<std::int64_t>(below);
        place.fraction[axis] = fraction;
        if (fraction > 0.0)
            place.moving |= 1u << a;
    }
    return place;
}

std::array<std::int64_t, MovingDesignTable::axes> MovingDesignTable::corner(const Place& place, unsigned mask) noexcept
{
    auto index = place.index;
    for (int a = 0; a < axes; ++a)
        if ((mask & (1u << a)) != 0)
            index[static_cast<std::size_t>(a)] += place.span;
    return index;
}

bool MovingDesignTable::holdsOffGrid(const FilterSpec& from, const FilterSpec& to) const noexcept
{
    const unsigned off = placeAt(positionOf(from), 0).moving;
    const unsigned held = (from.frequency == to.frequency ? 1u : 0u) | (from.q == to.q ? 2u : 0u) |
                          (!gainAxis || from.gain == to.gain ? 4u : 0u);
    return (off & held) != 0;
}

FilterSpec MovingDesignTable::pointSpec(const double* position) const noexcept
{
    FilterSpec spec = key;
    spec.frequency = key.frequency * std::exp2(position[0] * frequencyStep);
    spec.q = key.q * std::exp2(position[1] * qStep);
    if (gainAxis)
    {
        spec.gain = key.gain + position[2] * gainStep;
        if (std::abs(spec.gain) < designGainFloor)
            spec.gain = spec.gain < 0.0 ? -designGainFloor : designGainFloor;
    }
    return spec;
}

int MovingDesignTable::singleAxis(unsigned moving) noexcept
{
    return moving == 1u ? 0 : moving == 2u ? 1 : moving == 4u ? 2 : -1;
}

bool MovingDesignTable::hashed(const std::array<std::int64_t, axes>& index) noexcept
{
    return ((index[0] | index[1] | index[2]) & (hashedUnit - 1)) == 0;
}

// In steps of the finest hashed grid, the corners of a box differ by subsets of the axes times the box's span, and
// the strides 1, 3 and 7 have distinct subset sums (up to 11 spans, less than cellCount), so the cells of one box
// never share a slot, nor with the middle of one of its steps (an odd number of half spans away). Along any one
// axis, cellCount consecutive cells of the finest hashed grid have slots of their own.
std::size_t MovingDesignTable::slotOf(const std::array<std::int64_t, axes>& index) noexcept
{
    const auto h = static_cast<std::uint64_t>(index[0] / hashedUnit) +
                   3u * static_cast<std::uint64_t>(index[1] / hashedUnit) +
                   7u * static_cast<std::uint64_t>(index[2] / hashedUnit);
    return static_cast<std::size_t>(h & static_cast<std::uint64_t>(cellCount - 1));
}

const MovingDesignTable::Cell* MovingDesignTable::find(const std::array<std::int64_t, axes>& index) const noexcept
{
    if (hashed(index))
    {
        const Cell& c = cells[slotOf(index)];
        return c.generation == generation && c.index == index ? &c : nullptr;
    }
    for (int i = cellCount; i < cellCount + fineCellCount; ++i)
    {
        const Cell& c = cells[static_cast<std::size_t>(i)];
        if (c.generation == generation && c.index == index)
            return &c;
    }
    return nullptr;
}

MovingDesignTable::Cell& MovingDesignTable::cell(const std::array<std::int64_t, axes>& index,
                                                 const DigitiseGrids& grids, int& sections,
                                                 DesignWorkspace* workspace) noexcept
{
    if (const Cell* found = find(index))
    {
        Cell& c = cells[static_cast<std::size_t>(found - cells.get())];
        c.lastUse = lookups;
        return c;
    }
    Cell* slot = nullptr;
    if (hashed(index))
        slot = &cells[slotOf(index)];
    else
    {
        // The oldest cell of the ring that this lookup has not handed out: a box's corners and the middles of its
        // steps stay where they are while it is worked on. A lookup hands out fewer than fineCellCount of them (the
        // middles of a box's steps on the finest hashed grid, three cells on each grid below).
        for (int tries = 0; tries < fineCellCount; ++tries)
        {
            slot = &cells[static_cast<std::size_t>(cellCount + nextFine)];
            nextFine = (nextFine + 1) % fineCellCount;
            if (slot->generation != generation || slot->lastUse != lookups)
                break;
        }
    }
    Cell& c = *slot;
    c.lastUse = lookups;
    const double position[axes] = {static_cast<double>(index[0]), static_cast<double>(index[1]),
                                   static_cast<double>(index[2])};
    const BiquadCascade d = designDigitalBounded(pointSpec(position), rate, grids, nullptr, workspace);
    c.count = d.sectionCount;
    c.sections = d.coefficients;
    c.index = index;
    c.generation = generation;
    for (auto& axis : c.stepError)
        axis.fill(-1.0f);
    sections += std::max(c.count, 1);
    ++changes;
    return c;
}

float MovingDesignTable::checkStep(const Cell& low, const Cell& high, int axis, const Place& place,
                                   const DigitiseGrids& grids, int& sections, DesignWorkspace* workspace) noexcept
{
    const int count = low.count;
    BiquadCascade middle;
    if (place.span > 1)
    {
        // The middle is a cell of the next grid, which the design goes on to when this step strays.
        auto index = low.index;
        index[static_cast<std::size_t>(axis)] += place.span / 2;
        const Cell& m = cell(index, grids, sections, workspace);
        middle.sectionCount = m.count;
        middle.coefficients = m.sections;
    }
    else
    {
        double position[axes] = {static_cast<double>(low.index[0]), static_cast<double>(low.index[1]),
                                 static_cast<double>(low.index[2])};
        position[axis] += 0.5;
        middle = designDigitalBounded(pointSpec(position), rate, grids, nullptr, workspace);
        sections += std::max(middle.sectionCount, 1);
    }
    if (high.count != count || middle.sectionCount != count)
        return straysError;
    BiquadCascade mixed;
    mixed.sectionCount = count;
    for (int s = 0; s < count; ++s)
    {
        const auto i = static_cast<std::size_t>(s);
        const Biquad& p = low.sections[i];
        const Biquad& q = high.sections[i];
        mixed.coefficients[i] = {0.5 * p.b0 + 0.5 * q.b0, 0.5 * p.b1 + 0.5 * q.b1, 0.5 * p.b2 + 0.5 * q.b2,
                                 0.5 * p.a1 + 0.5 * q.a1, 0.5 * p.a2 + 0.5 * q.a2};
    }
    const double error =
        responseChecked ? cascadeResponseDifferenceDb(mixed, middle, grids) : cascadeDifferenceDb(mixed, middle, grids);
    return static_cast<float>(std::min(error, 1e29));
}

bool MovingDesignTable::ready(const FilterSpec& spec) const noexcept
{
    const Position position = positionOf(spec);
    constexpr unsigned boxes = 1u << axes;
    bool descend = true;
    double halvedError = 0.0;
    for (int level = 0; level < levels && descend; ++level)
    {
        const Place place = placeAt(position, level);
        const Cell* corners[boxes]{};
        for (unsigned m = 0; m < boxes; ++m)
        {
            if ((m & ~place.moving) != 0)
                continue;
            corners[m] = find(corner(place, m));
            if (corners[m] == nullptr)
                return false;
        }
        if (place.moving == 0)
            return true;
        bool sameForm = true;
        for (unsigned m = 0; m < boxes; ++m)
            sameForm = sameForm && (corners[m] == nullptr || corners[m]->count == corners[0]->count);
        descend = level + 1 < hashedLevels || singleAxis(place.moving) >= 0;
        if (!sameForm)
        {
            halvedError = 0.0;
            continue;
        }
        // The same way as design goes, so that it designs nothing here.
        const double total = boxError<axes>(
            place.moving, [&](unsigned m, int a)
            { return corners[m]->stepError[static_cast<std::size_t>(a)][static_cast<std::size_t>(level)]; });
        if (total < 0.0)
            return false;
        if (total <= checkedErrorDb)
            return true;
        descend = descend && (level + 1 < hashedLevels || total > jumpShare * halvedError);
        halvedError = total;
    }
    return false;
}

MovingDesignTable::Outcome MovingDesignTable::design(const FilterSpec& spec, const DigitiseGrids& grids,
                                                     BiquadCascade& out, int& sections, DesignAllowance allowance,
                                                     DesignWorkspace* workspace) noexcept
{
    return design(spec, spec.frequency == key.frequency ? 0.0 : std::log(spec.frequency), grids, out, sections,
                  allowance, workspace);
}

MovingDesignTable::Outcome MovingDesignTable::design(const FilterSpec& spec, double frequencyLog,
                                                     const DigitiseGrids& grids, BiquadCascade& out, int& sections,
                                                     DesignAllowance allowance, DesignWorkspace* workspace) noexcept
{
    const Position position = positionOf(spec, frequencyLog);
    if (designRecent(position, out))
        return Outcome::interpolated;
    ++lookups;
    constexpr unsigned boxes = 1u << axes;
    bool descend = true;
    double halvedError = 0.0; // the error of the step one grid up, 0 where that step changed its section count
    for (int level = 0; level < levels && descend; ++level)
    {
        const Place place = placeAt(position, level);
        Cell* corners[boxes]{};
        for (unsigned m = 0; m < boxes; ++m)
        {
            if ((m & ~place.moving) != 0)
                continue;
            const auto index = corner(place, m);
            if (find(index) == nullptr && allowance.spent(sections))
                return Outcome::waiting;
            corners[m] = &cell(index, grids, sections, workspace);
        }
        if (place.moving == 0)
        {
            out.sectionCount = corners[0]->count;
            std::copy_n(corners[0]->sections.begin(), corners[0]->count, out.coefficients.begin());
            usedLevel = level;
            record(position, level, corners);
            return Outcome::interpolated;
        }
        const int count = corners[0]->count;
        bool sameForm = true;
        for (unsigned m = 0; m < boxes; ++m)
            sameForm = sameForm && (corners[m] == nullptr || corners[m]->count == count);
        // Below the hashed grids, only a move along one axis over a change of form goes on.
        descend = level + 1 < hashedLevels || singleAxis(place.moving) >= 0;
        if (!sameForm)
        {
            halvedError = 0.0;
            continue;
        }

        bool waiting = false;
        const double total = boxError<axes>(
            place.moving,
            [&](unsigned m, int a)
            {
                float& e = corners[m]->stepError[static_cast<std::size_t>(a)][static_cast<std::size_t>(level)];
                if (e < 0.0f)
                {
                    if (allowance.spent(sections))
                    {
                        waiting = true;
                        return -1.0f;
                    }
                    e = checkStep(*corners[m], *corners[m | (1u << a)], a, place, grids, sections, workspace);
                    ++changes;
                }
                return e;
            });
        if (waiting)
            return Outcome::waiting;
        if (total > checkedErrorDb)
        {
            descend = descend && (level + 1 < hashedLevels || total > jumpShare * halvedError);
            halvedError = total;
            continue;
        }

        const Biquad* cornerSections[boxes]{};
        for (unsigned m = 0; m < boxes; ++m)
            cornerSections[m] = corners[m] != nullptr ? corners[m]->sections.data() : nullptr;
        interpolate(place, cornerSections, count, out);
        record(position, level, corners);
        usedLevel = level;
        return Outcome::interpolated;
    }
    return Outcome::strays;
}

void MovingDesignTable::interpolate(const Place& place, const Biquad* const* corners, int count,
                                    BiquadCascade& out) noexcept
{
    constexpr unsigned boxes = 1u << axes;
    out.sectionCount = count;
    if (const int a = singleAxis(place.moving); a >= 0)
    {
        // Between two cells: the same products and sums as the general way below, in the same order.
        const double f = place.fraction[static_cast<std::size_t>(a)];
        const double low = 1.0 - f;
        const Biquad* p = corners[0];
        const Biquad* q = corners[1u << a];
        for (int s = 0; s < count; ++s)
        {
            const auto i = static_cast<std::size_t>(s);
            out.coefficients[i] = {low * p[i].b0 + f * q[i].b0, low * p[i].b1 + f * q[i].b1,
                                   low * p[i].b2 + f * q[i].b2, low * p[i].a1 + f * q[i].a1,
                                   low * p[i].a2 + f * q[i].a2};
        }
        return;
    }
    for (unsigned m = 0; m < boxes; ++m)
    {
        if (corners[m] == nullptr)
            continue;
        double weight = 1.0;
        for (int a = 0; a < axes; ++a)
        {
            const unsigned bit = 1u << a;
            if ((place.moving & bit) == 0)
                continue;
            const double f = place.fraction[static_cast<std::size_t>(a)];
            weight *= (m & bit) != 0 ? f : 1.0 - f;
        }
        for (int s = 0; s < count; ++s)
        {
            const auto i = static_cast<std::size_t>(s);
            const Biquad& q = corners[m][i];
            Biquad& o = out.coefficients[i];
            if (m == 0)
                o = {weight * q.b0, weight * q.b1, weight * q.b2, weight * q.a1, weight * q.a2};
            else
            {
                o.b0 += weight * q.b0;
                o.b1 += weight * q.b1;
                o.b2 += weight * q.b2;
                o.a1 += weight * q.a1;
                o.a2 += weight * q.a2;
            }
        }
    }
}

void MovingDesignTable::record(const Position& position, int level, const Cell* const* corners) noexcept
{
    constexpr unsigned boxes = 1u << axes;
    const int count = corners[0]->count;
    recent.changes = 0;
    int used = 0;
    for (unsigned m = 0; m < boxes; ++m)
        used += corners[m] != nullptr ? count : 0;
    if (used > recentSections)
        return;
    const Place place = placeAt(position, level);
    recent.index = place.index;
    recent.moving = place.moving;
    int next = 0;
    for (unsigned m = 0; m < boxes; ++m)
    {
        if (corners[m] == nullptr)
            continue;
        std::copy_n(corners[m]->sections.begin(), count, recent.corners.begin() + next);
        next += count;
    }
    recent.level = level;
    recent.count = count;
    recent.changes = changes;
}

bool MovingDesignTable::designRecent(const Position& position, BiquadCascade& out) noexcept
{
    if (recent.changes != changes)
        return false;
    const Place place = placeAt(position, recent.level);
    if (place.index != recent.index || place.moving != recent.moving)
        return false;
    const int count = recent.count;
    if (place.moving == 0)
    {
        out.sectionCount = count;
        std::copy_n(recent.corners.begin(), count, out.coefficients.begin());
    }
    else
    {
        constexpr unsigned boxes = 1u << axes;
        const Biquad* corners[boxes]{};
        int next = 0;
        for (unsigned m = 0; m < boxes; ++m)
        {
            if ((m & ~place.moving) != 0)
                continue;
            corners[m] = recent.corners.data() + next;
            next += count;
        }
        interpolate(place, corners, count, out);
    }
    usedLevel = recent.level;
    return true;
}

} // namespace zolt
