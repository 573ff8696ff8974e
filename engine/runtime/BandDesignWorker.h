// Refined designs of moving bands, made on a thread of their own: the audio thread posts each band's newest target
// and takes the newest design published for it, and neither side ever waits for the other. Targets travel through a
// sequence lock of atomic words per band, designs back through a triple buffer per band. The worker takes the bands
// in turn, each at its newest target (older ones are dropped), and after each design rests as long as it took: it
// never keeps more than half of one core busy, however many bands move.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/BiquadCascade.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "engine/runtime/SequenceLock.h"
#include "engine/runtime/WorkerThread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zolt
{

// What a band asks to have designed: its design spec at the rate it runs at.
struct BandDesignTarget
{
    FilterSpec spec{};
    double sampleRate = 0.0;

    bool operator==(const BandDesignTarget&) const = default;
};

// A refined design and what it was made for; count is the post it answers (1 the first).
struct BandDesignResult
{
    BandDesignTarget target{};
    std::uint64_t count = 0;
    BiquadCascade cascade{};
    // The count of the design published before this one for the band, when a linear coefficient ramp from that one to
    // this one passes only through designs between the two (the sections are ordered for it) and a ramp of at most
    // the length of a fade is heard as a glide; 0 otherwise.
    std::uint64_t rampsFrom = 0;
    // With rampsFrom: the shortest such ramp, in samples at the target's rate (a shorter one clicks at its corners).
    int shortestRamp = 0;
};

class BandDesignWorker
{
public:
    // Besides the bands' own designs, the worker makes those of their dynamics detectors and of the listen filter: up
    // to two designs each (a custom trigger range), at slots of their own.
    static constexpr int detectorParts = 2;
    static constexpr int numSlots = numBands * (1 + detectorParts) + detectorParts;
    static constexpr int detectorSlot(int band, int part) noexcept { return numBands + band * detectorParts + part; }
    static constexpr int listenSlot(int part) noexcept { return numBands * (1 + detectorParts) + part; }

    BandDesignWorker();
    ~BandDesignWorker();
    BandDesignWorker(const BandDesignWorker&) = delete;
    BandDesignWorker& operator=(const BandDesignWorker&) = delete;

    // Message thread, audio stopped: forgets every target and design and starts the thread. The counts of posts go
    // on across starts.
    void start();
    void stop();

    // Audio thread. post returns the count of the post (the same target posted again is not posted twice). band: a
    // band's index, or a detector's slot. playing: the count of the design the band plays or ramps to (0 one of its
    // own), which the next design is paired with for a ramp.
    std::uint64_t post(int band, const BandDesignTarget& target, std::uint64_t playing = 0) noexcept;
    // Audio thread: the next post of band goes out even when it repeats the last one (a band that dropped the design
    // it had asks for it again).
    void forgetLastPost(int band) noexcept { slots[static_cast<std::size_t>(band)].lastPosted = {}; }
    // The newest design published for band since the last take, if any.
    bool take(int band, BandDesignResult& out) noexcept;

    // Designs made since start, for tests and benchmarks.
    std::uint64_t designsMade() const noexcept { return made.load(std::memory_order_relaxed); }
    // The worker thread's own CPU time since start, in seconds, for benchmarks (message thread).
    double cpuSeconds() noexcept { return worker.cpuSeconds(); }
    // Tests: the worker waits this long before each design (as on a loaded machine); negative: it holds every design
    // until told otherwise.
    void setDesignDelayForTests(std::chrono::microseconds delay) noexcept;

private:
    struct Slot
    {
        // Posted target, written by the audio thread with its post's count.
        SequenceLocked<BandDesignTarget> target;
        std::atomic<std::uint64_t> playing{0}; // the count the band last said it plays
        BandDesignTarget lastPosted{};         // audio thread
        std::uint64_t posted = 0;              // audio thread
        std::uint64_t designed = 0;            // worker

        // Triple buffer: the worker writes buffers[back], the audio thread reads buffers[front]; state holds the
        // index of the one between and, in bit 2, whether it is newer than the audio thread's.
        std::array<BandDesignResult, 3> buffers{};
        std::atomic<unsigned> state{1};
        unsigned back = 2;  // worker
        unsigned front = 0; // audio thread
    };

    void run();
    // Designs the next slot (in turn) whose newest target is not designed yet; false when there is none.
    bool designNext();
    // Grids for rate: the bands may run faster than the detectors, and refilling grids at each change of rate would
    // cost more than the designs.
    const DigitiseGrids& gridsFor(double rate) noexcept;
    void reset() noexcept;

    std::array<Slot, numSlots> slots;
    // Worker: the designs it published last for each band, newest at made % count, for the next to pair with the one
    // the band plays. A band still ramping to one design when the next comes skips that one, and plays on the one
    // before: pairing only with the newest would leave it to cross-fade between designs that ramp well.
    static constexpr int recentDesigns = 3;
    struct Recent
    {
        std::array<BandDesignResult, recentDesigns> made{};
        int newest = 0;
    };
    std::array<Recent, numBands> recent{};
    int nextBand = 0; // worker
    std::array<DigitiseGrids, 2> grids;
    DesignWorkspacePtr workspace = makeDesignWorkspace(); // worker: its designs' scratch, off its stack
    int newerGrids = 0;                                   // worker: the grids last prepared
    std::atomic<std::uint64_t> made{0};
    std::atomic<bool> awake{false};             // something was posted since the worker last looked
    std::atomic<std::int64_t> delayForTests{0}; // microseconds

    WorkerThread worker;
};

} // namespace zolt
