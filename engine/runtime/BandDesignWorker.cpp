#include "engine/runtime/BandDesignWorker.h"

#include "engine/design/DesignHandover.h"

#include <chrono>

namespace zolt
{

namespace
{

// How long the worker sleeps between looks: briefly while bands move, longer once they have rested a while.
constexpr auto movingPause = std::chrono::milliseconds(2);
// Short enough for a band that comes to rest to reach its refined design well within 50 ms.
constexpr auto restingPause = std::chrono::milliseconds(5);
constexpr auto movingFor = std::chrono::milliseconds(250);

} // namespace

BandDesignWorker::BandDesignWorker() = default;

BandDesignWorker::~BandDesignWorker()
{
    stop();
}

void BandDesignWorker::reset() noexcept
{
    // The counts go on from where they were, so that a band never takes a design posted before for a newer one.
    for (auto& s : slots)
    {
        s.lastPosted = {};
        s.designed = s.posted;
        s.playing.store(0, std::memory_order_relaxed);
        s.state.store(1, std::memory_order_relaxed);
        s.back = 2;
        s.front = 0;
    }
    recent.fill({});
    nextBand = 0;
    made.store(0, std::memory_order_relaxed);
}

void BandDesignWorker::start()
{
    stop();
    reset();
    worker.start([this] { run(); });
}

void BandDesignWorker::stop()
{
    worker.stop();
}

std::uint64_t BandDesignWorker::post(int band, const BandDesignTarget& target, std::uint64_t playing) noexcept
{
    Slot& s = slots[static_cast<std::size_t>(band)];
    s.playing.store(playing, std::memory_order_relaxed);
    if (s.posted > 0 && target == s.lastPosted && target.sampleRate > 0.0)
        return s.posted;
    s.lastPosted = target;
    s.target.write(target, ++s.posted);
    awake.store(true, std::memory_order_release);
    return s.posted;
}

void BandDesignWorker::setDesignDelayForTests(std::chrono::microseconds delay) noexcept
{
    worker.changeAndWake([&] { delayForTests.store(delay.count(), std::memory_order_relaxed); });
}

bool BandDesignWorker::take(int band, BandDesignResult& out) noexcept
{
    Slot& s = slots[static_cast<std::size_t>(band)];
    if ((s.state.load(std::memory_order_acquire) & 4u) == 0)
        return false;
    s.front = s.state.exchange(s.front, std::memory_order_acq_rel) & 3u;
    out = s.buffers[s.front];
    return true;
}

const DigitiseGrids& BandDesignWorker::gridsFor(double rate) noexcept
{
    for (const auto& g : grids)
        if (g.sampleRate == rate)
            return g;
    newerGrids = 1 - newerGrids;
    auto& g = grids[static_cast<std::size_t>(newerGrids)];
    g.prepare(rate);
    return g;
}

bool BandDesignWorker::designNext()
{
    for (int k = 0; k < numSlots; ++k)
    {
        const int band = (nextBand + k) % numSlots;
        Slot& s = slots[static_cast<std::size_t>(band)];
        if (s.target.newestCount() == s.designed)
            continue;
        if (const auto delay = delayForTests.load(std::memory_order_relaxed); delay != 0)
        {
            // Read the target after the wait, as a late worker would: the newest one.
            if (delay < 0)
                worker.pauseFor(std::chrono::milliseconds(5),
                                [this] { return delayForTests.load(std::memory_order_relaxed) >= 0; });
            else
                worker.pauseFor(std::chrono::microseconds(delay));
            if (delay < 0 || worker.stopping())
                return true;
        }
        BandDesignTarget target;
        std::uint64_t count = 0;
        if (!s.target.read(target, count) || count == s.designed)
            continue;
        const auto began = std::chrono::steady_clock::now();
        BandDesignResult& result = s.buffers[s.back];
        result.target = target;
        result.count = count;
        result.cascade = designDigital(target.spec, target.sampleRate, gridsFor(target.sampleRate), *workspace);
        result.rampsFrom = 0;
        result.shortestRamp = 0;
        // Only a band glides to a design by ramping between them; a detector or listen filter ramps over one interval.
        if (band < numBands)
        {
            Recent& r = recent[static_cast<std::size_t>(band)];
            const std::uint64_t playing = s.playing.load(std::memory_order_relaxed);
            const BandDesignResult* from = nullptr;
            for (const auto& m : r.made)
                if (m.count != 0 && m.count == playing)
                    from = &m;
            if (from != nullptr && from->target.sampleRate == target.sampleRate)
            {
                result.shortestRamp = pairForQuietRamp(from->cascade, result.cascade, target.sampleRate);
                if (result.shortestRamp > 0)
                    result.rampsFrom = from->count;
            }
            r.newest = (r.newest + 1) % recentDesigns;
            r.made[static_cast<std::size_t>(r.newest)] = result;
        }
        s.back = s.state.exchange(s.back | 4u, std::memory_order_acq_rel) & 3u;
        s.designed = count;
        made.fetch_add(1, std::memory_order_relaxed);
        nextBand = (band + 1) % numSlots;
        // Resting as long as the design took keeps the worker's share of a core at half or less.
        const auto worked = std::chrono::steady_clock::now() - began;
        worker.pauseFor(worked);
        return true;
    }
    return false;
}

void BandDesignWorker::run()
{
    auto lastWork = std::chrono::steady_clock::now() - movingFor;
    while (!worker.stopping())
    {
        awake.store(false, std::memory_order_relaxed);
        if (designNext())
        {
            lastWork = std::chrono::steady_clock::now();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool moving = now - lastWork < movingFor || awake.load(std::memory_order_acquire);
        worker.pauseUntil(now + (moving ? movingPause : restingPause));
    }
}

} // namespace zolt
