/*
 * Builds a fractional-slope prototype's poles and zeros by looking up its key in the shared index
 * and copying that entry's slices of the pole and zero tables. The pole with the highest Q can be
 * retuned by a factor. Both lists are then sorted by magnitude.
 */
#include "engine/design/FractionalPrototypes.h"

#include "engine/design/AnalogDesign.h"

#include <cmath>

namespace zolt
{

namespace
{

std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

// Insertion sort by magnitude: stable, in place and free of allocation.
void sortByMagnitude(std::array<std::complex<double>, PrototypeZpk::capacity>& values, int count) noexcept
{
    for (int i = 1; i < count; ++i)
    {
        const std::complex<double> v = values[idx(i)];
        const double m = std::abs(v);
        int j = i - 1;
        while (j >= 0 && std::abs(values[idx(j)]) > m)
        {
            values[idx(j + 1)] = values[idx(j)];
            --j;
        }
        values[idx(j + 1)] = v;
    }
}

} // namespace

void PrototypeZpk::clear() noexcept
{
    poles.fill({});
    zeros.fill({});
    poleCount = 0;
    zeroCount = 0;
}

bool fractionalPrototype(int key, double qFactor, PrototypeZpk& out) noexcept
{
    const FractionalPrototypeEntry* entry = nullptr;
    // The search is linear and takes the first match; an unknown key returns false and leaves out
    // unchanged.
    for (const auto& e : fractionalPrototypeIndex)
    {
        if (e.key == key)
        {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr)
        return false;

    out.clear();
    // Clamping to capacity keeps a table entry from overrunning the fixed arrays.
    out.poleCount = std::min(entry->poleCount, PrototypeZpk::capacity);
    out.zeroCount = std::min(entry->zeroCount, PrototypeZpk::capacity);
    for (int i = 0; i < out.poleCount; ++i)
        out.poles[idx(i)] = prototypePoles[idx(entry->poleStart + i)];
    for (int i = 0; i < out.zeroCount; ++i)
        out.zeros[idx(i)] = prototypeZeros[idx(entry->zeroStart + i)];

    int highest = -1;
    double highestQ = 0.0;
    for (int i = 0; i < out.poleCount; ++i)
    {
        const std::complex<double> p = out.poles[idx(i)];
        // Only poles with positive imaginary part count. The Q is |p| / (-2 Re p), so p = -0.5 +
        // 0.866i gives Q 1.
        if (p.imag() <= 0.0)
            continue;
        const double q = std::abs(p) / (-2.0 * p.real());
        if (highest < 0 || q > highestQ)
        {
            highest = i;
            highestQ = q;
        }
    }
    // A factor of exactly 1 keeps the table's pole. Where the retuned pair comes back on the real
    // axis, the second real pole is appended while there is room.
    if (highest >= 0 && qFactor != 1.0)
    {
        const auto pair = polePair(std::abs(out.poles[idx(highest)]), highestQ * qFactor);
        out.poles[idx(highest)] = {pair[0].real(), std::abs(pair[0].imag())};
        if (pair[0].imag() == 0.0 && out.poleCount < PrototypeZpk::capacity)
            out.poles[idx(out.poleCount++)] = pair[1];
    }
    // Sorting makes the order of the output independent of the table's order and of the appended
    // pole.
    sortByMagnitude(out.poles, out.poleCount);
    sortByMagnitude(out.zeros, out.zeroCount);
    return true;
}

} // namespace zolt
