#include "engine/runtime/SequenceLock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace zolt
{
namespace
{

// As wide as the posted targets: a copy taken half before and half after a write shows two numbers.
struct Stamped
{
    std::array<double, 64> values{};
};

Stamped stamped(std::uint64_t n)
{
    Stamped s;
    s.values.fill(static_cast<double>(n));
    return s;
}

// One thread writes while another reads, both as fast as they can: every copy read is one whole write, with its own
// count, and none older than one read before. They go on until the reader has seen the value change between its
// reads many times over, so that reads and writes overlap however the threads are scheduled.
TEST(SequenceLock, ReaderNeverTakesATornOrOlderCopyWhileTheWriterWrites)
{
    SequenceLocked<Stamped> lock;
    Stamped read;
    std::uint64_t count = 0;
    EXPECT_FALSE(lock.read(read, count)) << "nothing written yet";

    constexpr int changesSeen = 500;
    std::atomic<bool> enough{false};
    std::uint64_t written = 0;
    std::thread writer(
        [&]
        {
            while (!enough.load(std::memory_order_acquire))
            {
                ++written;
                lock.write(stamped(written), written);
            }
        });
    int torn = 0, older = 0;
    std::uint64_t newest = 0;
    for (int changes = 0; changes < changesSeen;)
    {
        if (!lock.read(read, count))
            continue;
        for (const double v : read.values)
            torn += v != static_cast<double>(count) ? 1 : 0;
        older += count < newest ? 1 : 0;
        changes += count != newest ? 1 : 0;
        newest = count;
    }
    enough.store(true, std::memory_order_release);
    writer.join();
    EXPECT_EQ(torn, 0) << "over " << written << " writes";
    EXPECT_EQ(older, 0);
    ASSERT_TRUE(lock.read(read, count));
    EXPECT_EQ(count, written);
    EXPECT_EQ(read.values.front(), static_cast<double>(written));
    EXPECT_EQ(lock.newestCount(), written);

    lock.clear();
    EXPECT_FALSE(lock.read(read, count));
    EXPECT_EQ(lock.newestCount(), 0u);
}

} // namespace
} // namespace zolt
