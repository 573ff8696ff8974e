// The cascades of consecutive bands that filter every channel at full mix, run as one cascade: sample after sample
// through all their sections, both channels in one SSE2 register, a few sections in flight. The arithmetic of each
// section and of its coefficient ramp is the one RampedCascade::filter does, so the output is the same bit for bit.
// Audio thread only; the buffers are sized in prepare.
#pragma once

#include "engine/runtime/RampedCascade.h"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zolt
{

class FlatCascade
{
public:
    // Message thread: room for chunks of up to maxCount samples.
    void prepare(int maxCount);

    // Forgets the coefficients kept from earlier chunks: call when any cascade may have been given new ones.
    void invalidate() noexcept { ++epoch; }
    // Starts the runs of a chunk: the coefficients of a run are kept for the next chunk's run in the same place when
    // the same cascades, all settled, make it up (and invalidate was not called).
    void beginChunk() noexcept
    {
        cascadeCount = 0;
        cascadeCursor = 0;
        sectionCursor = 0;
    }
    // Appends a cascade (filtered after the ones appended before).
    void append(RampedCascade& cascade) noexcept;
    // Filters the channels (1 or 2) through every cascade appended since the last run, commits their ramps and
    // states as RampedCascade::filter on each channel followed by advance would, and begins a new run.
    void run(double* const* buffers, int channels, int count) noexcept;

private:
    static constexpr int maxCascades = 96; // every slot of every band, in both shape groups

    struct alignas(16) Section
    {
        __m128d b0, b1, b2, a1, a2;
        __m128d s1, s2;
    };
    // One sample of both channels.
    struct Frame
    {
        __m128d v;
    };
    struct alignas(16) Ramp
    {
        __m128d b0, b1, b2, a1, a2; // step
        __m128d t0, t1, t2, t3, t4; // target
        __m128d d0, d1, d2, d3, d4; // a curve's change of step, zero on a straight ramp
        int left;
        bool curve; // whether d0 .. d4 change the step
    };

    std::array<RampedCascade*, maxCascades> cascades{};
    int cascadeCount = 0;
    int cascadeCursor = 0; // the place of the next run's first cascade among the chunk's
    int sectionCursor = 0; // where the next run's sections start
    // By place among the chunk's cascades: the settled cascade whose coefficients sections holds from start on.
    struct Kept
    {
        const RampedCascade* cascade = nullptr;
        int start = 0;
        std::uint32_t epoch = 0;
    };
    std::array<Kept, maxCascades> kept{};
    std::uint32_t epoch = 1;
    std::vector<Section> sections;
    std::vector<Ramp> ramps;
    std::vector<Frame> packed;

    // Runs count samples from the buffers through the run's cascades, placed from cascadeCursor and sectionCursor on,
    // within which no curve's segment lands with another to follow; returns the end of the run's sections.
    int runPiece(double* const* buffers, int channels, int count, int cascadesInRun) noexcept;
};

} // namespace zolt
