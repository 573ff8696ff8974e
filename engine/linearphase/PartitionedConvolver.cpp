/*
 * Runs uniformly partitioned overlap-save convolution on the audio thread. Each chunk goes into a
 * dry delay line and into the upper half of a 2P-sample block. At every partition boundary the
 * block is transformed into a ring of K spectra, and inverse transforms of the accumulated
 * products give P samples per output and entry, which play during the next partition. Products for
 * kernel partitions 1 ... K-1 are spread over the chunks, which leaves only partition 0 for the
 * boundary. Kernel sets come from the mailbox only at a boundary, fade in over one partition and
 * go back through its retire ring.
 */
#include "engine/linearphase/PartitionedConvolver.h"

#include "engine/WideVectors.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zolt
{

namespace
{
// Counts constructed minus destroyed convolvers; no other data is ordered by it, so relaxed order
// is used.
std::atomic<int> liveConvolvers{0};
}

// Partition d of the output arrays starts at d * (P + 1); with P = 512 and K = 16, each array
// holds 16 * 513 = 8208 values.
void partitionKernel(const std::vector<double>& kernel, const LinearPhaseSizes& sizes, RealFft& fft2P,
                     std::vector<double>& re, std::vector<double>& im)
{
    const int p = sizes.partitionSize;
    const int k = sizes.partitionCount;
    const auto bins = static_cast<std::size_t>(p + 1);
    re.assign(static_cast<std::size_t>(k) * bins, 0.0);
    im.assign(static_cast<std::size_t>(k) * bins, 0.0);
    std::vector<double> block(static_cast<std::size_t>(2 * p), 0.0);
    for (int d = 0; d < k; ++d)
    {
        // Clearing on each pass keeps the upper P samples zero, so the product with a 2P input
        // block has no wrap-around in the upper half the convolver keeps.
        std::fill(block.begin(), block.end(), 0.0);
        for (int j = 0; j < p; ++j)
        {
            const auto source = static_cast<std::size_t>(d * p + j);
            if (source < kernel.size())
                block[static_cast<std::size_t>(j)] = kernel[source];
        }
        const auto offset = static_cast<std::size_t>(d) * bins;
        fft2P.forward(block.data(), re.data() + offset, im.data() + offset);
    }
}

namespace
{

// Four bins at a time, each with the operations of the plain loop in their order (no fused multiply-adds).
__attribute__((target("avx"))) void complexMultiplyAddWide(double* accRe, double* accIm, const double* xRe,
                                                           const double* xIm, const double* kRe, const double* kIm,
                                                           int count) noexcept
{
    // The convolver calls this with bins = P + 1 (for example 513), so the tail loop finishes one
    // bin after 128 wide steps.
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d xr = _mm256_loadu_pd(xRe + i), xi = _mm256_loadu_pd(xIm + i);
        const __m256d kr = _mm256_loadu_pd(kRe + i), ki = _mm256_loadu_pd(kIm + i);
        const __m256d re = _mm256_sub_pd(_mm256_mul_pd(kr, xr), _mm256_mul_pd(ki, xi));
        const __m256d im = _mm256_add_pd(_mm256_mul_pd(kr, xi), _mm256_mul_pd(ki, xr));
        _mm256_storeu_pd(accRe + i, _mm256_add_pd(_mm256_loadu_pd(accRe + i), re));
        _mm256_storeu_pd(accIm + i, _mm256_add_pd(_mm256_loadu_pd(accIm + i), im));
    }
    for (; i < count; ++i)
    {
        accRe[i] += kRe[i] * xRe[i] - kIm[i] * xIm[i];
        accIm[i] += kRe[i] * xIm[i] + kIm[i] * xRe[i];
    }
}

} // namespace

void complexMultiplyAdd(double* accRe, double* accIm, const double* xRe, const double* xIm, const double* kRe,
                        const double* kIm, int count) noexcept
{
    if (wideVectorsEnabled())
    {
        complexMultiplyAddWide(accRe, accIm, xRe, xIm, kRe, kIm, count);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        accRe[i] += kRe[i] * xRe[i] - kIm[i] * xIm[i];
        accIm[i] += kRe[i] * xIm[i] + kIm[i] * xRe[i];
    }
}

// All buffers are sized here: per channel, K spectra, a 2P input block and a dry delay line as
// long as the latency, plus 40 accumulator spectra and 40 P-sample output blocks indexed as output
// + 2 * entry + 20 * set.
PartitionedConvolver::PartitionedConvolver(const LinearPhaseSizes& convolverSizes)
    : sizes(convolverSizes), bins(convolverSizes.partitionSize + 1), partitionSize(convolverSizes.partitionSize),
      partitionCount(convolverSizes.partitionCount)
{
    liveConvolvers.fetch_add(1, std::memory_order_relaxed);
    const auto p = static_cast<std::size_t>(partitionSize);
    const auto b = static_cast<std::size_t>(bins);
    fft.setup(2 * partitionSize);
    for (std::size_t c = 0; c < 2; ++c)
    {
        spectraRe[c].assign(static_cast<std::size_t>(partitionCount) * b, 0.0);
        spectraIm[c].assign(static_cast<std::size_t>(partitionCount) * b, 0.0);
        inputBlock[c].assign(2 * p, 0.0);
        dryDelay[c].assign(static_cast<std::size_t>(std::max(sizes.latency, 1)), 0.0);
    }
    accRe.assign(numAccumulators * b, 0.0);
    accIm.assign(numAccumulators * b, 0.0);
    outputBlocks.assign(numAccumulators * p, 0.0);
    scratch.assign(2 * p, 0.0);
}

PartitionedConvolver::~PartitionedConvolver()
{
    liveConvolvers.fetch_sub(1, std::memory_order_relaxed);
}

int PartitionedConvolver::liveCount() noexcept
{
    return liveConvolvers.load(std::memory_order_relaxed);
}

double* PartitionedConvolver::accRePtr(int index) noexcept
{
    return accRe.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(bins);
}

double* PartitionedConvolver::accImPtr(int index) noexcept
{
    return accIm.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(bins);
}

double* PartitionedConvolver::outputBlock(int index) noexcept
{
    return outputBlocks.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(partitionSize);
}

void PartitionedConvolver::process(const double* const* input, int channels, int numSamples, double* const* output,
                                   double* const* dryOutput, double* const* characterOutput,
                                   const double* const* bandFactors, KernelMailbox& mailbox) noexcept
{
    // Channels beyond two are ignored; channelCount also bounds which accumulators and kernels the
    // boundary work touches.
    channelCount = std::clamp(channels, 1, 2);
    touched = true;
    const int delayLength = static_cast<int>(dryDelay[0].size());
    int done = 0;
    while (done < numSamples)
    {
        // New sets are taken only at a partition start and only when no swap is in flight, so at
        // most one set is incoming and at most one awaits retirement.
        if (position == 0 && incoming == nullptr && !retirePending)
            pickUp(mailbox);

        // A chunk ends at the partition boundary or at the end of the host block; with P = 512,
        // position 400 and 300 samples left, n = 112.
        const int n = std::min(partitionSize - position, numSamples - done);
        for (int c = 0; c < channelCount; ++c)
        {
            const auto ch = static_cast<std::size_t>(c);
            const double* in = input[c] + done;
            double* dryOut = dryOutput[c] + done;
            double* delay = dryDelay[ch].data();
            // The new samples go into the upper half; the lower half still holds the previous
            // partition for the overlap-save transform.
            double* block = inputBlock[ch].data() + partitionSize + position;
            int pos = dryPosition;
            for (int t = 0; t < n; ++t)
            {
                const double x = in[t];
                block[t] = x;
                // Reading the slot before overwriting it delays the dry signal by exactly the
                // delay length, which is the convolution latency.
                dryOut[t] = delay[pos];
                delay[pos] = x;
                if (++pos == delayLength)
                    pos = 0;
            }
        }
        dryPosition = (dryPosition + n) % delayLength;

        // This chunk's input is already copied into the block and delay line, which is what lets
        // output share the input buffers; the dry output written above is also renderOutput's
        // fallback.
        renderOutput(done, n, output, dryOutput, characterOutput, bandFactors);

        position += n;
        // Spreads partitions 1 ... K-1 over the block: with K = 16 and P = 512, position 256 gives
        // due = 7 and position 512 gives due = 15, so all are done by the boundary.
        const int due = (partitionCount - 1) * position / partitionSize;
        while (accumulated < due)
            accumulatePartition(++accumulated);
        if (position == partitionSize)
            finishPartition(mailbox);
        done += n;
    }
}

void PartitionedConvolver::pickUp(KernelMailbox& mailbox) noexcept
{
    if (mailbox.waitForDesign.load(std::memory_order_relaxed))
    {
        // For offline rendering, polls until every posted design is made, giving up after 40000
        // waits of 250 microseconds (about ten seconds).
        for (int attempt = 0; attempt < 40000; ++attempt)
        {
            if (mailbox.postedCount.load(std::memory_order_acquire) ==
                mailbox.designedCount.load(std::memory_order_acquire))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
    }

    // Room for this set's eventual return and for a misfit that has to be retired right away.
    if (mailbox.retiredSets.freeSlots() < 3)
        return;
    // Exchanging with null gives this convolver sole ownership of whatever set was published.
    KernelSet* set = mailbox.published.exchange(nullptr, std::memory_order_acq_rel);
    if (set == nullptr)
        return;
    // Only a set built for this exact geometry and rate fits the spectra and accumulators; it is
    // accumulated from this partition on and faded in over the next one.
    if (set->sizes == sizes)
    {
        incoming = set;
        return;
    }
    // Not ours: leave it published for the convolver it was made for, unless something newer replaced it,
    // in which case the designer thread alone may free it.
    KernelSet* expected = nullptr;
    if (!mailbox.published.compare_exchange_strong(expected, set, std::memory_order_acq_rel))
        mailbox.retiredSets.push(set);
}

// Adds kernel partition a times the given input spectrum into each accumulator of the current and
// incoming sets.
void PartitionedConvolver::accumulateInto(int a, int spectrumSlot) noexcept
{
    const auto b = static_cast<std::size_t>(bins);
    const std::size_t spectrumOffset = static_cast<std::size_t>(spectrumSlot) * b;
    const std::size_t kernelOffset = static_cast<std::size_t>(a) * b;
    KernelSet* sets[2] = {current, incoming};
    for (int s = 0; s < 2; ++s)
    {
        const KernelSet* set = sets[s];
        if (set == nullptr || set->empty)
            continue;
        const int entryCount = std::min(static_cast<int>(set->entries.size()), maxEntries);
        for (int e = 0; e < entryCount; ++e)
        {
            const KernelEntry& entry = set->entries[static_cast<std::size_t>(e)];
            for (int o = 0; o < channelCount; ++o)
            {
                // For example, entry 1 and output 1 of the incoming set use accumulator 1 + 2 + 20
                // = 23.
                const int acc = o + 2 * e + 20 * s;
                for (int i = 0; i < channelCount; ++i)
                {
                    // Kernel o * 2 + i carries input i to output o, so a stereo entry has up to
                    // four paths; an empty one is skipped.
                    const auto k = static_cast<std::size_t>(o * 2 + i);
                    if (entry.re[k].empty())
                        continue;
                    const auto ch = static_cast<std::size_t>(i);
                    complexMultiplyAdd(accRePtr(acc), accImPtr(acc), spectraRe[ch].data() + spectrumOffset,
                                       spectraIm[ch].data() + spectrumOffset, entry.re[k].data() + kernelOffset,
                                       entry.im[k].data() + kernelOffset, bins);
                }
            }
        }
    }
}

// For a = 1 this is slot itself, the spectrum that is newest now.
void PartitionedConvolver::accumulatePartition(int a) noexcept
{
    // The spectrum a blocks older than the one that will be newest at the next boundary.
    accumulateInto(a, (slot + partitionCount - a + 1) % partitionCount);
}

// Closes a partition: it completes the sums, transforms the new block, adds partition 0, turns
// each accumulator into P output samples, then advances the cross-fade and the set swap.
void PartitionedConvolver::finishPartition(KernelMailbox& mailbox) noexcept
{
    // Captured at entry: this is the set swapped out at the previous boundary, which the ending
    // partition still read while fading it out.
    KernelSet* toRetire = retirePending ? retired : nullptr;

    while (accumulated < partitionCount - 1)
        accumulatePartition(++accumulated);

    slot = (slot + 1) % partitionCount;
    const auto b = static_cast<std::size_t>(bins);
    const auto p = static_cast<std::size_t>(partitionSize);
    for (int c = 0; c < channelCount; ++c)
    {
        const auto ch = static_cast<std::size_t>(c);
        const std::size_t offset = static_cast<std::size_t>(slot) * b;
        // Transforms the previous P samples followed by the new P, then slides the new half down
        // to become the previous half next time.
        fft.forward(inputBlock[ch].data(), spectraRe[ch].data() + offset, spectraIm[ch].data() + offset);
        std::copy(inputBlock[ch].begin() + static_cast<std::ptrdiff_t>(p), inputBlock[ch].end(),
                  inputBlock[ch].begin());
    }

    // Partition 0 pairs the kernel's first P samples with this newest spectrum, which only exists
    // from this point.
    accumulateInto(0, slot);

    KernelSet* sets[2] = {current, incoming};
    for (int s = 0; s < 2; ++s)
    {
        const KernelSet* set = sets[s];
        if (set == nullptr || set->empty)
            continue;
        const int entryCount = std::min(static_cast<int>(set->entries.size()), maxEntries);
        for (int e = 0; e < entryCount; ++e)
        {
            const KernelEntry& entry = set->entries[static_cast<std::size_t>(e)];
            for (int o = 0; o < channelCount; ++o)
            {
                const int acc = o + 2 * e + 20 * s;
                double* block = outputBlock(acc);
                const bool anyKernel = !entry.re[static_cast<std::size_t>(o * 2)].empty() ||
                                       (channelCount > 1 && !entry.re[static_cast<std::size_t>(o * 2 + 1)].empty());
                if (!anyKernel)
                {
                    std::fill(block, block + p, 0.0);
                    continue;
                }
                double* re = accRePtr(acc);
                double* im = accImPtr(acc);
                // Of the 2P circular result, only the upper P samples are free of wrap-around, so
                // only those are kept; the accumulators are then zeroed for the next partition.
                fft.inverse(re, im, scratch.data());
                std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(p), scratch.end(), block);
                std::fill(re, re + b, 0.0);
                std::fill(im, im + b, 0.0);
            }
        }
    }

    // The blocks just computed play during the next P samples, fading from the old set's blocks to
    // the new set's when a set was picked up.
    playingOld = current;
    playingNew = incoming;
    crossFade = incoming != nullptr;
    position = 0;
    accumulated = 0;

    // Handed back only now that nothing here points at it any more; the ring had room reserved at pick-up.
    if (toRetire != nullptr)
    {
        // If the ring is full, the set stays pending, is retried at the next boundary and blocks
        // new pick-ups meanwhile.
        if (mailbox.retiredSets.push(toRetire))
        {
            retired = nullptr;
            retirePending = false;
        }
    }
    else
    {
        retirePending = false;
    }

    if (incoming != nullptr)
    {
        // A first set replaces nothing, so nothing is handed back for it.
        retired = current;
        retirePending = current != nullptr;
        current = incoming;
        incoming = nullptr;
    }
}

namespace
{
// Sum of one set's entries for one output over a chunk: the main output (static and dynamic entries)
// or the character-difference output. False when the set has nothing for that output.
bool sumEntries(const KernelSet* set, int setIndex, int o, int start, int count, int offset, bool character,
                const double* const* bandFactors, const std::vector<double>& outputBlocks, int partitionSize,
                double* out) noexcept
{
    // The output is cleared first, so a set without matching entries yields zeros and true; false
    // comes only from a missing or empty set.
    std::fill(out, out + count, 0.0);
    if (set == nullptr || set->empty)
        return false;
    const int entryCount = std::min(static_cast<int>(set->entries.size()), KernelSet::maxEntries);
    for (int e = 0; e < entryCount; ++e)
    {
        const int index = set->entries[static_cast<std::size_t>(e)].index;
        // Character entries feed only the character output, and all other entries feed only the
        // main output.
        if ((index == KernelEntry::characterIndex) != character)
            continue;
        // offset is the position inside the partition and start the position inside the host
        // buffer, since a chunk can begin mid-partition.
        const double* block =
            outputBlocks.data() +
            static_cast<std::size_t>(o + 2 * e + 20 * setIndex) * static_cast<std::size_t>(partitionSize) + offset;
        if (index >= 0)
        {
            // Dynamic entries are heard only through their band's per-sample gain; without a
            // factor pointer the band contributes nothing.
            if (bandFactors == nullptr || index >= PartitionedConvolver::numBands || bandFactors[index] == nullptr)
                continue;
            const double* factor = bandFactors[index] + start;
            for (int t = 0; t < count; ++t)
                out[t] += block[t] * factor[t];
        }
        else
        {
            for (int t = 0; t < count; ++t)
                out[t] += block[t];
        }
    }
    return true;
}
} // namespace

void PartitionedConvolver::renderOutput(int start, int count, double* const* output, double* const* dryOutput,
                                        double* const* characterOutput, const double* const* bandFactors) noexcept
{
    double* fresh = scratch.data();
    const double fadeStep = 1.0 / partitionSize;
    for (int o = 0; o < channelCount; ++o)
    {
        double* out = output[o] + start;
        const double* dry = dryOutput[o] + start;
        // Without a set, the dry delay line stands in; its delay equals the latency, so the
        // hand-over to kernels lines up in time.
        if (!sumEntries(playingOld, 0, o, start, count, position, false, bandFactors, outputBlocks, partitionSize, out))
            std::copy(dry, dry + count, out);
        if (crossFade)
        {
            if (!sumEntries(playingNew, 1, o, start, count, position, false, bandFactors, outputBlocks, partitionSize,
                            fresh))
                std::copy(dry, dry + count, fresh);
            for (int t = 0; t < count; ++t)
                out[t] += (fresh[t] - out[t]) * ((position + t + 1) * fadeStep);
        }

        // The character output has no dry fallback and stays zero until a set with a character
        // entry plays.
        if (characterOutput != nullptr)
        {
            double* chr = characterOutput[o] + start;
            sumEntries(playingOld, 0, o, start, count, position, true, bandFactors, outputBlocks, partitionSize, chr);
            if (crossFade)
            {
                sumEntries(playingNew, 1, o, start, count, position, true, bandFactors, outputBlocks, partitionSize,
                           fresh);
                for (int t = 0; t < count; ++t)
                    chr[t] += (fresh[t] - chr[t]) * ((position + t + 1) * fadeStep);
            }
        }
    }
}

void PartitionedConvolver::reset() noexcept
{
    // A convolver that never ran is still all zeros: skip the large clear (it runs on the audio thread).
    if (touched)
    {
        for (std::size_t c = 0; c < 2; ++c)
        {
            std::fill(spectraRe[c].begin(), spectraRe[c].end(), 0.0);
            std::fill(spectraIm[c].begin(), spectraIm[c].end(), 0.0);
            std::fill(inputBlock[c].begin(), inputBlock[c].end(), 0.0);
            std::fill(dryDelay[c].begin(), dryDelay[c].end(), 0.0);
        }
        std::fill(accRe.begin(), accRe.end(), 0.0);
        std::fill(accIm.begin(), accIm.end(), 0.0);
        std::fill(outputBlocks.begin(), outputBlocks.end(), 0.0);
        touched = false;
    }
    dryPosition = 0;
    position = 0;
    accumulated = 0;
    slot = 0;
    // The current set plays at once with no fade; an incoming set and a pending retirement are
    // left as they are.
    playingOld = current;
    playingNew = nullptr;
    crossFade = false;
}

bool PartitionedConvolver::retireSets(KernelMailbox& mailbox) noexcept
{
    // All or nothing: up to three pushes may be needed, so the room check comes first and the
    // pointers are cleared only after the pushes.
    if (mailbox.retiredSets.freeSlots() < 3)
        return false;
    for (KernelSet* set : {current, incoming, retirePending ? retired : nullptr})
        if (set != nullptr)
            mailbox.retiredSets.push(set);
    current = incoming = playingOld = playingNew = retired = nullptr;
    crossFade = false;
    retirePending = false;
    return true;
}

void PartitionedConvolver::adoptInitialSet(KernelSet* set) noexcept
{
    current = set;
    playingOld = set;
    playingNew = nullptr;
    crossFade = false;
}

bool PartitionedConvolver::hasCharacterEntry() const noexcept
{
    if (current == nullptr)
        return false;
    for (const auto& entry : current->entries)
        if (entry.index == KernelEntry::characterIndex)
            return true;
    return false;
}

// Bit n is set for each entry with band index n below 24; for example, entries for bands 3 and 5
// give 0x28.
std::uint32_t PartitionedConvolver::dynamicBands() const noexcept
{
    std::uint32_t bands = 0;
    if (current == nullptr)
        return bands;
    for (const auto& entry : current->entries)
        if (entry.index >= 0 && entry.index < numBands)
            bands |= 1u << entry.index;
    return bands;
}

} // namespace zolt
