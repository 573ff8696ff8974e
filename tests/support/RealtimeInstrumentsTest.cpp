// The instruments behind every "never allocates, locks or waits" check count what they are there to count: a check
// that reads 0 from an instrument that never counts would pass whatever the audio thread did.
#include "support/AllocationCounter.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

namespace
{

// Where the allocations below escape to, so that the compiler cannot leave them out.
void* volatile escaped = nullptr;

} // namespace

TEST(RealtimeInstruments, TheAllocationCountSeesEveryFormOfNewOnItsThreadOnly)
{
    // Started before the count: starting a thread allocates on the starting thread.
    std::atomic<bool> go{false};
    std::thread other(
        [&go]
        {
            while (!go.load())
                std::this_thread::yield();
            escaped = new int(3);
            delete static_cast<int*>(escaped);
        });

    const zolt::test::ScopedAllocationCount count;
    escaped = new int(1);
    delete static_cast<int*>(escaped);
    escaped = new double[3];
    delete[] static_cast<double*>(escaped);
    struct alignas(64) Wide
    {
        double lanes[8];
    };
    escaped = new Wide;
    delete static_cast<Wide*>(escaped);
    escaped = new (std::nothrow) int(2);
    delete static_cast<int*>(escaped);
    go = true;
    other.join();
    EXPECT_EQ(count.allocations(), 4u) << "every form counted once, and another thread's allocations are its own";
}

TEST(RealtimeInstruments, TheRealtimeSectionCountsHeapCallsLocksAndSleeps)
{
    if (!zolt::test::realtimeCountsAvailable())
        GTEST_SKIP() << "a sanitizer owns the C library's allocator";
    std::mutex mutex;
    const auto before = zolt::test::realtimeCounts();
    {
        const zolt::test::RealtimeSection section;
        escaped = std::malloc(16);
        std::free(escaped);
        mutex.lock();
        mutex.unlock();
        const timespec shortWhile{0, 1000};
        nanosleep(&shortWhile, nullptr);
    }
    const auto after = zolt::test::realtimeCounts();
    EXPECT_EQ(after.heapCalls - before.heapCalls, 2u);
    EXPECT_EQ(after.locks - before.locks, 1u);
    EXPECT_EQ(after.sleeps - before.sleeps, 1u);

    escaped = std::malloc(16);
    std::free(escaped);
    EXPECT_EQ(zolt::test::realtimeCounts().total(), after.total()) << "nothing is counted outside a section";
}
