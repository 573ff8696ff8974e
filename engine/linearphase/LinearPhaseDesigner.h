// Linear Phase for one engine: a designer thread turns the newest posted settings into kernel sets and
// convolvers; the audio thread posts settings, takes what is published and convolves. Hand-over without locks:
// settings through a sequence lock of atomic words, objects by atomic exchange, retired objects back through
// single-producer rings, freed on the designer thread. Display curves under a mutex (message thread).
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/linearphase/KernelSet.h"
#include "engine/linearphase/LinearPhaseDesign.h"
#include "engine/linearphase/PartitionedConvolver.h"
#include "engine/runtime/SequenceLock.h"
#include "engine/runtime/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace zolt
{

class LinearPhaseDesigner
{
public:
    LinearPhaseDesigner();
    ~LinearPhaseDesigner();
    LinearPhaseDesigner(const LinearPhaseDesigner&) = delete;
    LinearPhaseDesigner& operator=(const LinearPhaseDesigner&) = delete;

    // Preparation (message thread, audio stopped).
    void start(double sampleRate);
    void designNow(const ParameterSnapshot& snapshot, int channels);
    void stop();

    // Audio thread.
    void post(const ParameterSnapshot& snapshot, int channels) noexcept;
    bool acquireConvolver(int resolution) noexcept;
    bool releaseConvolver() noexcept;
    void resetConvolver() noexcept;
    void process(const double* const* input, int channels, int numSamples, double* const* output,
                 double* const* dryOutput, double* const* characterOutput, const double* const* bandFactors) noexcept;
    int currentLatency() const noexcept;
    bool hasConvolver() const noexcept { return current != nullptr; }
    // The convolver's output comes from kernel sets alone (see PartitionedConvolver::playsKernels).
    bool kernelsInUse() const noexcept { return current != nullptr && current->playsKernels(); }
    const PartitionedConvolver* getConvolver() const noexcept { return current; }
    bool hasCharacterEntry() const noexcept;
    // Bands whose dynamics the kernels in use carry (none without a convolver).
    std::uint32_t dynamicKernelBands() const noexcept { return current != nullptr ? current->dynamicBands() : 0u; }
    // Written before every block: the host renders offline, so the audio side waits for fresh kernels.
    void setWaitForDesign(bool wait) noexcept;

    // Message thread: copies the newest display curves when their version differs from version.
    bool copyDisplayCurves(std::vector<float>& left, std::vector<float>& right, int& version);

    double getSampleRate() const noexcept { return sampleRate; }
    KernelMailbox& getMailbox() noexcept { return mailbox; }

private:
    void run();
    bool step();
    void freeRetired() noexcept;
    void releaseAll() noexcept;
    void writePosted(const LinearPhaseSettings& settings) noexcept;
    void storeCurves(const KernelSet& set);

    double sampleRate = 48000.0;
    KernelMailbox mailbox;
    PartitionedConvolver* current = nullptr; // audio thread (designNow/releaseAll while the thread is stopped)
    std::atomic<PartitionedConvolver*> publishedConvolver{nullptr};
    RetireRing<PartitionedConvolver, 8> retiredConvolvers;
    std::atomic<int> activeResolution{-1};

    SequenceLocked<LinearPhaseSettings> posted; // written by the audio thread, with postedCount
    LinearPhaseSettings lastPosted;             // audio thread only
    std::uint64_t postedCount = 0;              // audio thread only (writer)
    bool hasPosted = false;                     // audio thread only

    WorkerThread worker;
    std::atomic<bool> active{false};

    std::mutex curveMutex;
    std::vector<float> curveLeft, curveRight;
    int curveVersion = 0;
};

} // namespace zolt
