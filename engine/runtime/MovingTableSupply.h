// The moving-band design tables of one engine's bands, made only for the bands in use and never on the audio
// thread: a band in use without its table asks for it, and until a thread that may allocate makes it, the band
// designs in full within its update's design budget, as it does for any design its table does not cover.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/MovingDesignTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zolt
{

class MovingTableSupply
{
public:
    // Any thread but the audio thread: makes a table for each band of the mask (a bit per band) that has none.
    void provide(std::uint32_t bands);
    // Any thread but the audio thread: makes the tables that bands asked for.
    void provideAsked() { provide(asked.exchange(0, std::memory_order_relaxed)); }

    // Audio thread, lock-free: the band's table, or null after asking for it. A table stays until the supply goes.
    MovingDesignTable* take(int band) noexcept;

    // The tables made; any thread.
    int count() const noexcept { return made.load(std::memory_order_relaxed); }

private:
    std::mutex making; // between threads that provide
    std::array<std::unique_ptr<MovingDesignTable>, numBands> owned;
    std::array<std::atomic<MovingDesignTable*>, numBands> published{};
    std::atomic<std::uint32_t> asked{0};
    std::atomic<int> made{0};
};

} // namespace zolt
