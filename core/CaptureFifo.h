// A ring of mono audio that one writer (the audio thread) fills and any number of readers copy by position.
// Writers: write/writeMean on one thread only. Readers: any thread, through getWritten and readAt/copy.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zolt
{

class CaptureFifo
{
public:
    static constexpr int size = 32768;
    static constexpr std::uint64_t mask = 0x7fff;

    CaptureFifo() noexcept { clear(); }

    // Sets every sample and the write count to 0. Not while a writer runs.
    void clear() noexcept;

    // Appends count samples of one channel.
    void write(const float* samples, int count) noexcept;
    // Appends count samples of a, or of (a + b) x 0.5 when b is given.
    void writeMean(const float* a, const float* b, int count) noexcept;

    // The running count of all samples ever written; the samples from written - size to written - 1 are valid.
    std::uint64_t getWritten() const noexcept { return written.load(std::memory_order_acquire); }

    // Sample number k, counted from the first sample ever written. A reader checks getWritten afterwards to
    // see whether the writer has overtaken what it copied.
    float readAt(std::uint64_t k) const noexcept { return samples[k & mask].load(std::memory_order_relaxed); }
    void copy(std::uint64_t from, float* destination, int count) const noexcept;

private:
    // A reader may copy a sample while the writer replaces it: every sample is a relaxed atomic,
    // and the count is published with release after the samples it covers.
    std::array<std::atomic<float>, size> samples;
    std::atomic<std::uint64_t> written{0};
};

} // namespace zolt
