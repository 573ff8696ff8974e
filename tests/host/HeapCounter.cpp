// Replacements of the C allocator and of operator new and delete that count calls per thread and forward to
// glibc. The per-thread state lives in the program's static TLS block, so reading it never allocates.
#include "HeapCounter.h"

#include <cstdlib>
#include <new>

#if ZOLT_COUNT_HEAP

#include <cerrno>
#include <malloc.h>

// These are glibc's own allocator entry points. The replacements below forward to them instead of
// calling malloc and the others by name, which would re-enter the replacements themselves.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void* __libc_valloc(std::size_t);
    void* __libc_pvalloc(std::size_t);
    void __libc_free(void*);
}

namespace
{

// counting is on only while a ScopedHeapCount lives on this thread. The counters never reset;
// scopes read differences.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

inline void countFree(void* p) noexcept
{
    // Null frees are skipped, matching what the header says frees() reports.
    if (counting && p != nullptr)
        ++freeCount;
}

void* newOrThrow(std::size_t size)
{
    // A zero-size request becomes 1 byte, so new always gets a distinct non-null pointer. It goes
    // through the replaced malloc, so each new is counted once. Failure throws instead of
    // returning null.
    if (void* p = malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* newAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    // Aligned new uses the counted memalign, with the same 1-byte minimum.
    if (void* p = memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

extern "C"
{

    void* malloc(std::size_t size)
    {
        countAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        // Every realloc counts as one allocation and never as a free, whatever its pointer or
        // size.
        countAllocation();
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        // The alignment must be a power of two and a multiple of sizeof(void*). For example, 16
        // passes, and 24 fails because 24 & 23 is 16. The call is counted before this check, so a
        // rejected call still counts.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc(std::size_t size)
    {
        countAllocation();
        return __libc_valloc(size);
    }

    void* pvalloc(std::size_t size)
    {
        countAllocation();
        return __libc_pvalloc(size);
    }

    void free(void* p)
    {
        countFree(p);
        __libc_free(p);
    }

} // extern "C"

// operator new and delete go through the counted functions above; they are replaced as well so that a plug-in
// bound to them is counted exactly once per call.
void* operator new(std::size_t size)
{
    return newOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return newOrThrow(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return newAlignedOrThrow(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return newAlignedOrThrow(size, a);
}
// The nothrow forms return the null from malloc or memalign instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return memalign(static_cast<std::size_t>(a), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return memalign(static_cast<std::size_t>(a), size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    // Every delete form, sized or aligned, ends in the counted free, since glibc's free releases
    // blocks from malloc and memalign alike.
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    free(p);
}

namespace host
{

bool heapCountingAvailable() noexcept
{
    return true;
}

ScopedHeapCount::ScopedHeapCount() noexcept
    : allocationsAtStart(allocationCount), freesAtStart(freeCount), wasCounting(counting)
{
    counting = true;
}

ScopedHeapCount::~ScopedHeapCount()
{
    counting = wasCounting;
}

std::size_t ScopedHeapCount::allocations() const noexcept
{
    // This is the number of calls on this thread since construction. It includes any made through
    // the overloads above.
    return allocationCount - allocationsAtStart;
}

std::size_t ScopedHeapCount::frees() const noexcept
{
    return freeCount - freesAtStart;
}

} // namespace host

#else

namespace host
{

bool heapCountingAvailable() noexcept
{
    // When counting is off, every scope reports zero, so callers check this before trusting a
    // zero.
    return false;
}

ScopedHeapCount::ScopedHeapCount() noexcept : allocationsAtStart(0), freesAtStart(0), wasCounting(false) {}
ScopedHeapCount::~ScopedHeapCount() = default;
std::size_t ScopedHeapCount::allocations() const noexcept
{
    return 0;
}
std::size_t ScopedHeapCount::frees() const noexcept
{
    return 0;
}

} // namespace host

#endif
