// Counts heap calls (malloc, calloc, realloc, free), mutex locks and sleeps that the calling thread makes while
// a RealtimeSection lives, through interposed C library functions. Used to prove that audio entry points
// never allocate, lock or wait. Sanitizer builds keep their own allocator, so there the counts stay 0
// (realtimeCountsAvailable() is false).
#pragma once

#include <cstddef>

namespace zolt::test
{

struct RealtimeCounts
{
    std::size_t heapCalls = 0;
    std::size_t locks = 0;
    std::size_t sleeps = 0;

    std::size_t total() const noexcept { return heapCalls + locks + sleeps; }
};

class RealtimeSection
{
public:
    RealtimeSection() noexcept;
    ~RealtimeSection();
    RealtimeSection(const RealtimeSection&) = delete;
    RealtimeSection& operator=(const RealtimeSection&) = delete;
};

// What this thread did inside realtime sections since it started.
RealtimeCounts realtimeCounts() noexcept;

bool realtimeCountsAvailable() noexcept;

} // namespace zolt::test
