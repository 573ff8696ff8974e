/*
 * Runs the linear-phase design on a worker thread and hands the results to the audio side through
 * atomics, a posted-settings record and two retire rings. The audio side posts settings, takes a
 * new convolver when the resolution changes, and processes. The worker (run and step) reads the
 * newest post, designs a KernelSet into mailbox.published, builds a convolver when the resolution
 * differs, and frees whatever the audio side retired. postedCount and designedCount show whether
 * the newest post has been designed. start and designNow stop the worker and free all state before
 * restarting it.
 */
#include "engine/linearphase/LinearPhaseDesigner.h"

#include <chrono>
#include <thread>

namespace zolt
{

namespace
{
// Offline, the audio side waits at most 40000 times 250 µs = 10 s for the newest post to be
// designed.
constexpr int offlineWaitSteps = 40000;
constexpr auto offlineWaitStep = std::chrono::microseconds(250);
} // namespace

LinearPhaseDesigner::LinearPhaseDesigner() = default;

LinearPhaseDesigner::~LinearPhaseDesigner()
{
    // The worker is stopped first, so no design runs while memory is freed.
    stop();
    releaseAll();
}

void LinearPhaseDesigner::stop()
{
    worker.stop();
}

void LinearPhaseDesigner::start(double rate)
{
    stop();
    releaseAll();
    // A rate of zero or less falls back to 48 kHz.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    hasPosted = false;
    posted.clear();
    postedCount = 0;
    mailbox.postedCount.store(0, std::memory_order_relaxed);
    mailbox.designedCount.store(0, std::memory_order_relaxed);
    active.store(false, std::memory_order_relaxed);
    worker.start([this] { run(); });
}

// Designs on the calling thread with the worker stopped, so the audio side has kernels at once.
void LinearPhaseDesigner::designNow(const ParameterSnapshot& snapshot, int channels)
{
    stop();
    const auto s = LinearPhaseSettings::fromSnapshot(snapshot, channels);
    const auto sizes = linearPhaseSizes(s.lpres, sampleRate);

    // Whatever was designed for earlier settings must not replace the set made here.
    releaseAll();

    current = new PartitionedConvolver(sizes);
    KernelSet* set = designKernelSet(s, sizes);
    storeCurves(*set);
    // The new convolver is reset before its first set is adopted.
    current->reset();
    current->adoptInitialSet(set);
    activeResolution.store(s.lpres, std::memory_order_release);

    lastPosted = s;
    hasPosted = true;
    writePosted(s);
    mailbox.postedCount.store(postedCount, std::memory_order_release);
    // Both counts are made equal, so step does not redesign these settings and the offline wait
    // returns at once.
    mailbox.designedCount.store(postedCount, std::memory_order_release);
    active.store(true, std::memory_order_release);
    worker.start([this] { run(); });
}

void LinearPhaseDesigner::writePosted(const LinearPhaseSettings& settings) noexcept
{
    // Counts start at 1, so the initial designedCount of 0 never matches a real post.
    posted.write(settings, ++postedCount);
}

void LinearPhaseDesigner::post(const ParameterSnapshot& snapshot, int channels) noexcept
{
    // Marking active first keeps the worker polling every 4 ms even when equal settings are
    // skipped.
    active.store(true, std::memory_order_release);
    const auto s = LinearPhaseSettings::fromSnapshot(snapshot, channels);
    if (hasPosted && s == lastPosted)
        return;
    lastPosted = s;
    hasPosted = true;
    writePosted(s);
    mailbox.postedCount.store(postedCount, std::memory_order_release);
}

void LinearPhaseDesigner::run()
{
    while (!worker.stopping())
    {
        // Loops without pausing while step finds work.
        if (step())
            continue;
        worker.pauseFor(active.load(std::memory_order_acquire) ? std::chrono::milliseconds(4)
                                                               : std::chrono::milliseconds(40));
    }
}

void LinearPhaseDesigner::freeRetired() noexcept
{
    while (KernelSet* set = mailbox.retiredSets.pop())
        delete set;
    while (PartitionedConvolver* convolver = retiredConvolvers.pop())
        delete convolver;
}

bool LinearPhaseDesigner::step()
{
    freeRetired();
    if (!active.load(std::memory_order_acquire))
    {
        // After releaseConvolver, anything still published is freed here, since this thread does
        // all freeing.
        delete publishedConvolver.exchange(nullptr, std::memory_order_acq_rel);
        delete mailbox.published.exchange(nullptr, std::memory_order_acq_rel);
        return false;
    }

    LinearPhaseSettings settings;
    std::uint64_t count = 0;
    if (!posted.read(settings, count))
        return false;
    // Nothing posted since the last design.
    if (count == mailbox.designedCount.load(std::memory_order_acquire))
        return false;

    const auto sizes = linearPhaseSizes(settings.lpres, sampleRate);
    PartitionedConvolver* fresh = nullptr;
    // A convolver is built only when the resolution differs and no published one already has the
    // needed sizes.
    if (activeResolution.load(std::memory_order_acquire) != settings.lpres)
    {
        // Only this thread frees convolvers, so a published one may be looked at even if it is being taken.
        const PartitionedConvolver* published = publishedConvolver.load(std::memory_order_acquire);
        if (published == nullptr || !(published->getSizes() == sizes))
            fresh = new PartitionedConvolver(sizes);
    }

    KernelSet* set = designKernelSet(settings, sizes);
    storeCurves(*set);
    // A set the audio side has not taken yet is replaced and freed.
    delete mailbox.published.exchange(set, std::memory_order_acq_rel);
    // A new convolver goes out only once its first set is waiting, so that a switch never plays unequalized audio.
    if (fresh != nullptr)
        delete publishedConvolver.exchange(fresh, std::memory_order_acq_rel);
    // The count is stored after publishing, so the offline wait ends only once the set is there.
    mailbox.designedCount.store(count, std::memory_order_release);
    return true;
}

void LinearPhaseDesigner::storeCurves(const KernelSet& set)
{
    // The curves are copied under the mutex and given a version, so each design is handed out once
    // per caller version.
    const std::lock_guard<std::mutex> lock(curveMutex);
    curveLeft = set.curveLeft;
    curveRight = set.curveRight;
    ++curveVersion;
}

bool LinearPhaseDesigner::copyDisplayCurves(std::vector<float>& left, std::vector<float>& right, int& version)
{
    const std::lock_guard<std::mutex> lock(curveMutex);
    // Version 0 means nothing has been designed; a matching version means there are no new curves.
    if (curveVersion == 0 || curveVersion == version)
        return false;
    left = curveLeft;
    right = curveRight;
    version = curveVersion;
    return true;
}

void LinearPhaseDesigner::releaseAll() noexcept
{
    // Empty the rings first so that the current convolver's sets always find room.
    freeRetired();
    if (current != nullptr)
    {
        // The current convolver's sets go through the retire ring, so the freeRetired that follows
        // deletes them.
        current->retireSets(mailbox);
        freeRetired();
        delete current;
        current = nullptr;
    }
    delete publishedConvolver.exchange(nullptr, std::memory_order_acq_rel);
    delete mailbox.published.exchange(nullptr, std::memory_order_acq_rel);
    freeRetired();
    // -1 matches no resolution, so the next step builds a convolver.
    activeResolution.store(-1, std::memory_order_release);
}

bool LinearPhaseDesigner::acquireConvolver(int resolution) noexcept
{
    // Fast path: the current convolver already has this resolution.
    if (current != nullptr && current->getSizes().resolution == resolution)
        return true;

    if (mailbox.waitForDesign.load(std::memory_order_relaxed))
        for (int i = 0; i < offlineWaitSteps; ++i)
        {
            if (mailbox.designedCount.load(std::memory_order_acquire) ==
                mailbox.postedCount.load(std::memory_order_acquire))
                break;
            std::this_thread::sleep_for(offlineWaitStep);
        }

    // Nothing is taken unless there are at least three free set slots and one convolver slot, so
    // the pushes below have room.
    if (mailbox.retiredSets.freeSlots() < 3 || retiredConvolvers.freeSlots() < 1)
        return false;
    PartitionedConvolver* taken = publishedConvolver.exchange(nullptr, std::memory_order_acq_rel);
    if (taken == nullptr)
        return false;
    // A convolver of another resolution is put back if nothing newer was published meanwhile, and
    // otherwise retired for the worker to free.
    if (taken->getSizes().resolution != resolution)
    {
        PartitionedConvolver* expected = nullptr;
        if (!publishedConvolver.compare_exchange_strong(expected, taken, std::memory_order_acq_rel))
            retiredConvolvers.push(taken);
        return false;
    }
    if (current != nullptr)
    {
        current->retireSets(mailbox);
        retiredConvolvers.push(current);
    }
    current = taken;
    activeResolution.store(resolution, std::memory_order_release);
    return true;
}

bool LinearPhaseDesigner::releaseConvolver() noexcept
{
    // Clearing active lets step free whatever is published. Clearing hasPosted makes the next post
    // go out even if its settings are equal.
    active.store(false, std::memory_order_release);
    hasPosted = false;
    if (current == nullptr)
        return true;
    // Returns false and keeps the convolver when the rings lack room, so the caller can try again.
    if (mailbox.retiredSets.freeSlots() < 3 || retiredConvolvers.freeSlots() < 1)
        return false;
    current->retireSets(mailbox);
    retiredConvolvers.push(current);
    current = nullptr;
    activeResolution.store(-1, std::memory_order_release);
    return true;
}

void LinearPhaseDesigner::resetConvolver() noexcept
{
    if (current != nullptr)
        current->reset();
}

void LinearPhaseDesigner::process(const double* const* input, int channels, int numSamples, double* const* output,
                                  double* const* dryOutput, double* const* characterOutput,
                                  const double* const* bandFactors) noexcept
{
    if (current != nullptr)
        current->process(input, channels, numSamples, output, dryOutput, characterOutput, bandFactors, mailbox);
}

int LinearPhaseDesigner::currentLatency() const noexcept
{
    // Without a convolver there is no latency.
    return current != nullptr ? current->getSizes().latency : 0;
}

bool LinearPhaseDesigner::hasCharacterEntry() const noexcept
{
    return current != nullptr && current->hasCharacterEntry();
}

void LinearPhaseDesigner::setWaitForDesign(bool wait) noexcept
{
    mailbox.waitForDesign.store(wait, std::memory_order_relaxed);
}

} // namespace zolt
