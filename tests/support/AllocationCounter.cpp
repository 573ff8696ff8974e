// Global replacements of operator new and delete that count allocations per thread.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{

// Both are per thread, so a count started on one thread never sees allocations made by other
// threads.
thread_local bool counting = false;
thread_local std::size_t count = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++count;
    // Asking for at least one byte keeps a zero-size request from returning null, so bad_alloc is
    // thrown only when malloc really fails.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++count;
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at 64 becomes 128. A size of 0 becomes one alignment.
    const auto rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace zolt::test
{

// The constructor records the running total and the previous flag. The destructor restores the
// flag but keeps the total, so nested scopes stay correct.
ScopedAllocationCount::ScopedAllocationCount() noexcept : start(count), wasCounting(counting)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = wasCounting;
}

std::size_t ScopedAllocationCount::allocations() const noexcept
{
    return count - start;
}

} // namespace zolt::test

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}

// The nothrow forms turn the bad_alloc from allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Memory from both malloc and aligned_alloc is released with free, and no form of delete is
// counted.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
