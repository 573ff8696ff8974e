// A filter of up to two designs (a dynamics detector, the listen filter) that the band design worker makes while the
// audio runs in real time, taken at control rate on the audio thread. A filter moved at every update never finds the
// worker's design of its own setting, since the answer comes at least one update later: it follows the newer designs
// of its kind instead (those that came since the filter in use was set, posted since the parts last changed hands),
// and takes the exact ones when the filter rests. Plain data; posts and takes through the worker's atomics only.
#pragma once

#include "engine/design/BiquadCascade.h"
#include "engine/design/FilterSpec.h"
#include "engine/runtime/BandDesignWorker.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace zolt
{

class WorkerParts
{
public:
    static constexpr int maxParts = BandDesignWorker::detectorParts;
    using Specs = std::array<FilterSpec, maxParts>;

    enum class Handover
    {
        waits,   // some part has nothing newer than the filter in use
        follows, // every part has a newer design of its kind, some made for an earlier setting
        complete // every part's design is for its own setting
    };

    // Posts the first `parts` specs at rate to the worker's slots firstSlot, firstSlot + 1, ... and takes what came
    // back; unless it waits, cascade holds the parts' designs joined in order.
    Handover fetch(BandDesignWorker& worker, int firstSlot, const Specs& specs, int parts, double rate,
                   BiquadCascade& cascade) noexcept
    {
        cascade = BiquadCascade{};
        bool complete = true, newer = true;
        for (int p = 0; p < parts; ++p)
        {
            const auto part = static_cast<std::size_t>(p);
            const BandDesignTarget wanted{specs[part], rate};
            if (worker.take(firstSlot + p, designs[part]))
                arrived[part] = true;
            const BandDesignResult& got = designs[part];
            if (!(got.target == wanted))
            {
                const std::uint64_t count = worker.post(firstSlot + p, wanted);
                followFrom[part] = std::min(followFrom[part], count);
                complete = false;
                FilterSpec sameKind = got.target.spec;
                sameKind.frequency = wanted.spec.frequency;
                sameKind.q = wanted.spec.q;
                newer = newer && arrived[part] && got.count >= followFrom[part] &&
                        got.target.sampleRate == wanted.sampleRate && sameKind == wanted.spec;
            }
            appendSections(cascade, got.cascade);
        }
        if (complete)
            return Handover::complete;
        return newer ? Handover::follows : Handover::waits;
    }

    // The filter in use was set: only designs that come after it are newer.
    void setInUse() noexcept { arrived = {}; }
    // The worker's slots pass to another filter (a listened band or mode): designs asked for until now are not its.
    void handOver() noexcept
    {
        arrived = {};
        followFrom.fill(std::numeric_limits<std::uint64_t>::max());
    }
    // The design last taken for part.
    const BandDesignResult& taken(int part) const noexcept { return designs[static_cast<std::size_t>(part)]; }

private:
    std::array<BandDesignResult, maxParts> designs{};
    std::array<bool, maxParts> arrived{};
    std::array<std::uint64_t, maxParts> followFrom{};
};

} // namespace zolt
