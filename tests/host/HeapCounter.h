// Counts heap calls (malloc, calloc, realloc, the aligned forms, free, and every operator new and delete) made on
// the calling thread while a ScopedHeapCount lives. The host test program defines these functions and exports
// them, so that the calls the loaded plug-in makes land here too.
#pragma once

#include <cstddef>

namespace host
{

// False in builds where a sanitizer owns the allocator: nothing is counted there.
bool heapCountingAvailable() noexcept;

class ScopedHeapCount
{
public:
    ScopedHeapCount() noexcept;
    ~ScopedHeapCount();
    ScopedHeapCount(const ScopedHeapCount&) = delete;
    ScopedHeapCount& operator=(const ScopedHeapCount&) = delete;

    std::size_t allocations() const noexcept; // including realloc
    std::size_t frees() const noexcept;       // frees of a non-null pointer

private:
    std::size_t allocationsAtStart, freesAtStart;
    bool wasCounting;
};

} // namespace host
