// Uniformly partitioned overlap-save convolution of one or two channels with a KernelSet: the audio-thread
// half of Linear Phase. Built on the designer thread, then used by the audio thread only; never allocates or
// frees after construction and never frees a KernelSet.
#pragma once

#include "engine/linearphase/KernelSet.h"
#include "engine/linearphase/LinearPhaseSizes.h"
#include "engine/linearphase/RealFft.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zolt
{

// Sizes re and im to K * (P + 1) and fills partition d with the 2P-point transform of the kernel's
// samples d * P ... (d + 1) * P - 1 followed by P zeros. fft2P must be set up for 2P points. Allocates.
void partitionKernel(const std::vector<double>& kernel, const LinearPhaseSizes& sizes, RealFft& fft2P,
                     std::vector<double>& re, std::vector<double>& im);

// acc += k * x for count complex values on split arrays.
void complexMultiplyAdd(double* accRe, double* accIm, const double* xRe, const double* xIm, const double* kRe,
                        const double* kIm, int count) noexcept;

class PartitionedConvolver
{
public:
    static constexpr int maxEntries = KernelSet::maxEntries;
    static constexpr int numBands = 24;
    static constexpr std::size_t numAccumulators = 40; // output + 2 * entry + 20 * set

    explicit PartitionedConvolver(const LinearPhaseSizes& sizes);
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // Audio thread. input and output may be the same buffers; dryOutput receives the input delayed by the
    // latency; characterOutput may be null; bandFactors holds 24 pointers (null leaves a band out) or is null.
    void process(const double* const* input, int channels, int numSamples, double* const* output,
                 double* const* dryOutput, double* const* characterOutput, const double* const* bandFactors,
                 KernelMailbox& mailbox) noexcept;

    // Zeroes every signal buffer and restarts the partition; the current set plays from the next sample.
    void reset() noexcept;

    // Hands current, incoming and retired sets back through the mailbox's ring when it has 3 free slots.
    bool retireSets(KernelMailbox& mailbox) noexcept;

    // Builds this convolver's first set into it directly (designer thread stopped, convolver not yet used).
    void adoptInitialSet(KernelSet* set) noexcept;

    bool hasCharacterEntry() const noexcept;
    // A bit per band whose dynamic kernel the current set holds: only those bands' gain factors are heard.
    std::uint32_t dynamicBands() const noexcept;
    const LinearPhaseSizes& getSizes() const noexcept { return sizes; }
    const KernelSet* getCurrentSet() const noexcept { return current; }
    // A set has been picked up and the cross-fade from the delayed input to it is over; before that the output
    // holds the input unequalised.
    bool playsKernels() const noexcept { return playingOld != nullptr; }

    // Convolvers alive in the process, so that tests can see that every one is freed.
    static int liveCount() noexcept;

private:
    void pickUp(KernelMailbox& mailbox) noexcept;
    void accumulatePartition(int a) noexcept;
    void accumulateInto(int a, int spectrumSlot) noexcept;
    void renderOutput(int start, int count, double* const* output, double* const* dryOutput,
                      double* const* characterOutput, const double* const* bandFactors) noexcept;
    void finishPartition(KernelMailbox& mailbox) noexcept;
    double* accRePtr(int index) noexcept;
    double* accImPtr(int index) noexcept;
    double* outputBlock(int index) noexcept;

    LinearPhaseSizes sizes;
    int bins = 0;
    int partitionSize = 0;
    int partitionCount = 0;
    int channelCount = 2; // channels of the last process call
    RealFft fft;
    std::array<std::vector<double>, 2> spectraRe, spectraIm;
    std::array<std::vector<double>, 2> inputBlock;
    std::vector<double> accRe, accIm;
    std::vector<double> outputBlocks;
    std::vector<double> scratch;
    std::array<std::vector<double>, 2> dryDelay;
    int dryPosition = 0;
    int position = 0;
    int accumulated = 0;
    int slot = 0;
    KernelSet* current = nullptr;
    KernelSet* incoming = nullptr;
    KernelSet* playingOld = nullptr;
    KernelSet* playingNew = nullptr;
    KernelSet* retired = nullptr;
    bool crossFade = false;
    bool retirePending = false;
    bool touched = false; // signal buffers hold something since construction or the last reset
};

} // namespace zolt
