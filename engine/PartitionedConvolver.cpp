/*
 * Counts live convolvers process-wide and passes the signal through. process copies each input
 * channel to both the wet and dry outputs and leaves the other buffers and the mailbox untouched.
 * partitionKernel sizes zero-filled real and imaginary spectra, and complexMultiplyAdd accumulates
 * a product of spectra bin by bin. adoptInitialSet makes one set both current and the old one
 * playing.
 */
#include "engine/PartitionedConvolver.h"

#include <algorithm>
#include <atomic>

namespace zolt
{

namespace
{
// Incremented by each constructor and decremented by each destructor; relaxed, as only the count
// matters.
std::atomic<int> liveConvolvers { 0 };
}

void partitionKernel(const std::vector<double>&, const LinearPhaseSizes& sizes, RealFft&, std::vector<double>& re,
                     std::vector<double>& im)
{
    // partitionSize + 1 bins per partition; e.g. 4 partitions of 512 give 2052 entries in each of
    // re and im.
    const auto count = static_cast<std::size_t>(sizes.partitionCount * (sizes.partitionSize + 1));
    re.assign(count, 0.0);
    im.assign(count, 0.0);
}

void complexMultiplyAdd(double* accRe, double* accIm, const double* xRe, const double* xIm, const double* kRe,
                        const double* kIm, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // (kRe + i·kIm)(xRe + i·xIm) added onto the accumulator, so acc must hold a valid sum (or
        // zeros) before the first call.
        accRe[i] += kRe[i] * xRe[i] - kIm[i] * xIm[i];
        accIm[i] += kRe[i] * xIm[i] + kIm[i] * xRe[i];
    }
}

PartitionedConvolver::PartitionedConvolver(const LinearPhaseSizes& convolverSizes) : sizes(convolverSizes)
{
    liveConvolvers.fetch_add(1, std::memory_order_relaxed);
}

PartitionedConvolver::~PartitionedConvolver()
{
    liveConvolvers.fetch_sub(1, std::memory_order_relaxed);
}

int PartitionedConvolver::liveCount() noexcept
{
    return liveConvolvers.load(std::memory_order_relaxed);
}

void PartitionedConvolver::process(const double* const* input, int channels, int numSamples, double* const* output,
                                   double* const* dryOutput, double* const*, const double* const*,
                                   KernelMailbox&) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        std::copy(input[c], input[c] + numSamples, dryOutput[c]);
        std::copy(input[c], input[c] + numSamples, output[c]);
    }
}

void PartitionedConvolver::reset() noexcept {}

bool PartitionedConvolver::retireSets(KernelMailbox&) noexcept
{
    return true;
}

void PartitionedConvolver::adoptInitialSet(KernelSet* set) noexcept
{
    current = set;
    playingOld = set;
}

bool PartitionedConvolver::hasCharacterEntry() const noexcept
{
    return false;
}

} // namespace zolt
