#include "engine/runtime/MovingTableSupply.h"

namespace zolt
{

void MovingTableSupply::provide(std::uint32_t bands)
{
    if (bands == 0)
        return;
    const std::lock_guard<std::mutex> lock(making);
    for (int b = 0; b < numBands; ++b)
    {
        const auto i = static_cast<std::size_t>(b);
        if ((bands & (1u << b)) == 0 || owned[i] != nullptr)
            continue;
        owned[i] = std::make_unique<MovingDesignTable>();
        // Released whole: the audio thread reads the table's cells only after it has seen the pointer.
        published[i].store(owned[i].get(), std::memory_order_release);
        made.fetch_add(1, std::memory_order_relaxed);
    }
}

MovingDesignTable* MovingTableSupply::take(int band) noexcept
{
    auto* table = published[static_cast<std::size_t>(band)].load(std::memory_order_acquire);
    if (table == nullptr)
        asked.fetch_or(1u << band, std::memory_order_relaxed);
    return table;
}

} // namespace zolt
