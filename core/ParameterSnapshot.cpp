#include "core/ParameterSnapshot.h"

namespace zolt
{

ParameterSnapshot::ParameterSnapshot() noexcept
{
    resetBands(bands.data(), bands.size());
}

void resetBands(BandParams* bands, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        bands[i] = BandParams {};
}

} // namespace zolt
