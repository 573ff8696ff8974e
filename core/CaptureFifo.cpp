/*
 * Fills the ring by storing each sample relaxed at its running position masked into the array,
 * then publishing the new running count with release. Readers copy by position through readAt or
 * copy and compare against getWritten themselves.
 */
#include "core/CaptureFifo.h"

namespace zolt
{

void CaptureFifo::clear() noexcept
{
    for (auto& s : samples)
        s.store(0.0f, std::memory_order_relaxed);
    written.store(0, std::memory_order_release);
}

void CaptureFifo::write(const float* source, int count) noexcept
{
    auto position = written.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        samples[position++ & mask].store(source[i], std::memory_order_relaxed);
    written.store(position, std::memory_order_release);
}

void CaptureFifo::writeMean(const float* a, const float* b, int count) noexcept
{
    if (b == nullptr)
    {
        write(a, count);
        return;
    }
    auto position = written.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        samples[position++ & mask].store((a[i] + b[i]) * 0.5f, std::memory_order_relaxed);
    written.store(position, std::memory_order_release);
}

void CaptureFifo::copy(std::uint64_t from, float* destination, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] = readAt(from + static_cast<std::uint64_t>(i));
}

} // namespace zolt
