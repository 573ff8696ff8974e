/*
 * Designs one Bell on a 0.05 dB gain grid and keeps the designs in 256 slots, chosen by grid
 * index, then blends the two cells around an asked gain. retune binds the table to one Bell's
 * frequency, Q, slope and rate. covers tests that binding, ready tells whether design can answer
 * without designing, and design fills missing cells, checks each step once at its middle and
 * interpolates. A generation counter marks which cells belong to the current binding, so retuning
 * drops every cell at once.
 */
#include "engine/BellGainTable.h"

#include "engine/Digitise.h"

#include <cmath>
#include <cstddef>

namespace zolt
{

bool BellGainTable::covers(const FilterSpec& spec, double sampleRate) const noexcept
{
    // Every key field must match exactly, so any change of frequency, Q, slope or rate, even a
    // tiny glide, is not covered. A non-finite gain is refused because it has no grid index.
    return generation != 0 && spec.shape == shapeBell && sampleRate == rate && spec.frequency == key.frequency &&
           spec.q == key.q && spec.slope == key.slope && spec.proportionalQ == key.proportionalQ &&
           std::isfinite(spec.gain);
}

void BellGainTable::retune(const FilterSpec& spec, double sampleRate) noexcept
{
    key = spec;
    // Each cell sets its own gain from its index, so the key keeps none.
    key.gain = 0.0;
    rate = sampleRate;
    // Wrapping to 0 would read as "stands for nothing"; the cells of an older generation read as empty.
    if (++generation == 0)
    {
        for (auto& c : cells)
            c.generation = 0;
        generation = 1;
    }
}

bool BellGainTable::ready(const FilterSpec& spec) const noexcept
{
    // Example: gain 1.23 dB gives a position of about 24.6. Cell 24 must be present, and since the
    // fraction is not zero, its step must already be checked good and cell 25 present. An
    // unchecked step counts as not ready, because checking it designs.
    const double position = spec.gain / gainStep;
    const double below = std::floor(position);
    const auto index = static_cast<std::int64_t>(below);
    const auto present = [this](std::int64_t i)
    {
        // cellCount is a power of two, so the mask takes the index modulo 256, also for the
        // negative indices of cuts (-1 maps to slot 255). The stored index tells a cell apart from
        // another one sharing its slot.
        const Cell& c = cells[static_cast<std::size_t>(i & (cellCount - 1))];
        return c.generation == generation && c.index == i;
    };
    if (!present(index))
        return false;
    const Cell& low = cells[static_cast<std::size_t>(index & (cellCount - 1))];
    return position == below || (low.step > 0 && present(index + 1));
}

namespace
{

constexpr double zeroCellGain = 0.0002;

double levelDb(const Biquad& b, Complex z1, Complex z2) noexcept
{
    // The power is floored at 1e-30, so a zero of the response reads -300 dB instead of the log of
    // zero.
    return 10.0 * std::log10(std::max(std::norm(b.response(z1, z2)), 1e-30));
}

} // namespace

bool BellGainTable::checkStep(Cell& low, const Cell& high, const DigitiseGrids& grids, int& designs) noexcept
{
    FilterSpec spec = key;
    // This is the middle of the step, where an even blend of the two cells stands in; for index 24
    // it is 1.225 dB.
    spec.gain = (static_cast<double>(low.index) + 0.5) * gainStep;
    const BiquadCascade middle = designDigital(spec, rate, grids);
    ++designs;
    // The step is marked as straying first, so every early return leaves it rejected, and it is
    // not checked again while the cell stays.
    low.step = -1;
    if (middle.sectionCount != 1)
        return false;
    const Biquad& full = middle.coefficients[0];
    const Biquad& a = low.section;
    const Biquad& b = high.section;
    // The blend that design makes at fraction 0.5.
    const Biquad mixed{0.5 * a.b0 + 0.5 * b.b0, 0.5 * a.b1 + 0.5 * b.b1, 0.5 * a.b2 + 0.5 * b.b2,
                       0.5 * a.a1 + 0.5 * b.a1, 0.5 * a.a2 + 0.5 * b.a2};
    double worst = 0.0;
    const auto compare = [&](Complex z1, Complex z2)
    { worst = std::max(worst, std::abs(levelDb(mixed, z1, z2) - levelDb(full, z1, z2))); };
    for (int i = 0; i < ErrorGrid::size; ++i)
        compare(grids.error.z1[static_cast<std::size_t>(i)], grids.error.z2[static_cast<std::size_t>(i)]);
    // The error peaks where the level turns: at the angles of the poles and zeros, and halfway to their neighbours.
    for (const Biquad& q : {full, mixed})
    {
        // For 1 + a1 z^-1 + a2 z^-2 (the numerator first divided by b0), a complex root pair has
        // radius sqrt(a2) and angle acos(-a1 / (2 sqrt(a2))). An a2 <= 0 or |c| >= 1 means real
        // roots, which have no peak angle to probe.
        const double r2[2] = {q.a2, q.b2 / (q.b0 != 0.0 ? q.b0 : 1.0)};
        const double r1[2] = {q.a1, q.b1 / (q.b0 != 0.0 ? q.b0 : 1.0)};
        for (int k = 0; k < 2; ++k)
        {
            if (r2[k] <= 0.0)
                continue;
            const double c = -r1[k] / (2.0 * std::sqrt(r2[k]));
            if (c <= -1.0 || c >= 1.0)
                continue;
            const double theta = std::acos(c);
            for (double t : {theta, theta * 0.98, theta * 1.02, theta * 0.9, theta * 1.1})
            {
                // Angles at 0 or at pi are left to the error grid.
                if (t <= 0.0 || t >= 3.14159)
                    continue;
                const Complex z1 = std::polar(1.0, -t);
                compare(z1, z1 * z1);
            }
        }
    }
    if (worst <= checkedErrorDb)
        low.step = 1;
    return low.step > 0;
}

const BellGainTable::Cell& BellGainTable::cell(std::int64_t index, const DigitiseGrids& grids, int& designs) noexcept
{
    Cell& c = cells[static_cast<std::size_t>(index & (cellCount - 1))];
    // The slot holds another index or an older generation, so it is designed and overwritten.
    if (c.generation != generation || c.index != index)
    {
        FilterSpec spec = key;
        // At 0 dB the design would be the empty cascade; a barely raised Bell keeps the form of its neighbours.
        spec.gain = index == 0 ? zeroCellGain : static_cast<double>(index) * gainStep;
        const BiquadCascade d = designDigital(spec, rate, grids);
        // A flat Bell is the identity section.
        c.single = d.sectionCount <= 1;
        c.section = d.sectionCount == 1 ? d.coefficients[0] : Biquad{};
        c.index = index;
        c.generation = generation;
        // The neighbour pair of a new cell is unchecked.
        c.step = 0;
        ++designs;
    }
    return c;
}

bool BellGainTable::design(const FilterSpec& spec, const DigitiseGrids& grids, BiquadCascade& out,
                           int& designs) noexcept
{
    const double position = spec.gain / gainStep;
    const double below = std::floor(position);
    const auto index = static_cast<std::int64_t>(below);
    const double fraction = position - below;
    const Cell& low = cell(index, grids, designs);
    if (!low.single)
        return false;
    Biquad section = low.section;
    if (fraction > 0.0)
    {
        // The cell is fetched again as mutable because checkStep writes its step. index and index
        // + 1 always land in different slots, so designing high never evicts low.
        Cell& lowCell = cells[static_cast<std::size_t>(index & (cellCount - 1))];
        const Cell& high = cell(index + 1, grids, designs);
        // A step checked before is used or refused without designing. Only an unchecked step is
        // checked here, which costs one design.
        if (!high.single || (lowCell.step == 0 && !checkStep(lowCell, high, grids, designs)) || lowCell.step < 0)
            return false;
        const Biquad& a = lowCell.section;
        const Biquad& b = high.section;
        // Example: position 24.6 keeps 0.4 of cell 24 (1.20 dB) and takes 0.6 of cell 25 (1.25
        // dB).
        const double keep = 1.0 - fraction;
        section = {keep * a.b0 + fraction * b.b0, keep * a.b1 + fraction * b.b1, keep * a.b2 + fraction * b.b2,
                   keep * a.a1 + fraction * b.a1, keep * a.a2 + fraction * b.a2};
    }
    // out is written only on success, so a false return leaves it as the caller had it.
    out = BiquadCascade{};
    out.coefficients[0] = section;
    out.sectionCount = 1;
    return true;
}

} // namespace zolt
