/*
 * Counts the KernelSet objects alive in the process: the constructor adds one and the destructor
 * removes one from a single relaxed atomic counter, which liveCount reads.
 */
#include "engine/linearphase/KernelSet.h"

namespace zolt
{

namespace
{
std::atomic<int> liveKernelSets{0};
}

KernelSet::KernelSet(const LinearPhaseSizes& setSizes) noexcept : sizes(setSizes)
{
    liveKernelSets.fetch_add(1, std::memory_order_relaxed);
}

KernelSet::~KernelSet()
{
    liveKernelSets.fetch_sub(1, std::memory_order_relaxed);
}

int KernelSet::liveCount() noexcept
{
    return liveKernelSets.load(std::memory_order_relaxed);
}

} // namespace zolt
