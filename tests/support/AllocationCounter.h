// Counts heap allocations made on the calling thread while a ScopedAllocationCount lives (the test program
// replaces the global operator new and delete). Used to prove that audio entry points never allocate.
#pragma once

#include <cstddef>

namespace zolt::test
{

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    // Allocations (new, new[], aligned and nothrow forms) on this thread since construction.
    std::size_t allocations() const noexcept;

private:
    std::size_t start;
    bool wasCounting;
};

} // namespace zolt::test
