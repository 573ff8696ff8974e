// Interposes malloc, calloc, realloc, free, pthread_mutex_lock and nanosleep in the test program and counts
// the calls made inside a RealtimeSection. The real functions are glibc's own entry points.
#include "support/RealtimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

namespace
{
thread_local bool inRealtime = false;
thread_local zolt::test::RealtimeCounts counts;
} // namespace

namespace zolt::test
{

RealtimeSection::RealtimeSection() noexcept
{
    inRealtime = true;
}

RealtimeSection::~RealtimeSection()
{
    inRealtime = false;
}

RealtimeCounts realtimeCounts() noexcept
{
    return counts;
}

} // namespace zolt::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

bool zolt::test::realtimeCountsAvailable() noexcept
{
    return false;
}

#else

bool zolt::test::realtimeCountsAvailable() noexcept
{
    return true;
}

namespace
{
using MutexLock = int (*)(pthread_mutex_t*);
std::atomic<MutexLock> realMutexLock{nullptr};
} // namespace

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);
    int __nanosleep(const struct timespec*, struct timespec*);

    void* malloc(std::size_t size)
    {
        if (inRealtime)
            ++counts.heapCalls;
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        if (inRealtime)
            ++counts.heapCalls;
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        if (inRealtime)
            ++counts.heapCalls;
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        if (inRealtime && pointer != nullptr)
            ++counts.heapCalls;
        __libc_free(pointer);
    }

    int nanosleep(const struct timespec* request, struct timespec* remaining)
    {
        if (inRealtime)
            ++counts.sleeps;
        return __nanosleep(request, remaining);
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        if (inRealtime)
            ++counts.locks;
        // Resolved on first use without a guard variable (a guard could itself take a lock).
        MutexLock real = realMutexLock.load(std::memory_order_acquire);
        if (real == nullptr)
        {
            real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
            realMutexLock.store(real, std::memory_order_release);
        }
        return real(mutex);
    }
}

#endif
