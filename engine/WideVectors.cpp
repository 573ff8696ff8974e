/*
 * Makes the run-time choice of the wide vector forms. Each CPU check runs once, through a
 * function-local static. Two relaxed atomic switches, both on at start, let setWideVectors turn
 * the forms off or back on. widestVectorsEnabled also requires wideVectorsEnabled, so switching
 * the wide forms off disables the 512-bit ones as well.
 */
#include "engine/WideVectors.h"

#include <atomic>

namespace zolt
{
namespace
{

bool cpuHasAvx() noexcept
{
    // __builtin_cpu_init must precede __builtin_cpu_supports when this can run before static
    // constructors.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

bool cpuHas512() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

std::atomic<bool>& allowed() noexcept
{
    static std::atomic<bool> on{true};
    return on;
}

std::atomic<bool>& widestAllowed() noexcept
{
    static std::atomic<bool> on{true};
    return on;
}

} // namespace

bool wideVectorsEnabled() noexcept
{
    static const bool avx = cpuHasAvx();
    return avx && allowed().load(std::memory_order_relaxed);
}

bool widestVectorsEnabled() noexcept
{
    static const bool has512 = cpuHas512();
    return has512 && widestAllowed().load(std::memory_order_relaxed) && wideVectorsEnabled();
}

void setWideVectors(bool on, bool widest) noexcept
{
    allowed().store(on, std::memory_order_relaxed);
    widestAllowed().store(widest, std::memory_order_relaxed);
}

} // namespace zolt
