/*
 * Holds the fractional prototype tables, all value-initialised, and a lookup that reports false
 * for every key and q, so callers use integer-order designs.
 */
#include "engine/FractionalPrototypes.h"

namespace zolt
{

void PrototypeZpk::clear() noexcept
{
    poleCount = 0;
    zeroCount = 0;
}

const std::array<FractionalPrototypeEntry, fractionalPrototypeCount> fractionalPrototypeIndex {};
const std::array<std::complex<double>, prototypePoleCount> prototypePoles {};
const std::array<std::complex<double>, prototypeZeroCount> prototypeZeros {};

bool fractionalPrototype(int, double, PrototypeZpk&) noexcept
{
    return false;
}

} // namespace zolt
