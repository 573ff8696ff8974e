#include "engine/runtime/WorkerThread.h"

#include <pthread.h>

#include <ctime>
#include <utility>

namespace zolt
{

void WorkerThread::start(std::function<void()> body)
{
    stop();
    // A stop leaves the flag set; the new thread must not see it, or it would end at once.
    stopRequested.store(false, std::memory_order_release);
    thread = std::thread(std::move(body));
}

void WorkerThread::stop()
{
    changeAndWake([this] { stopRequested.store(true, std::memory_order_release); });
    // Joined outside the lock: the thread needs the mutex to leave its pause.
    if (thread.joinable())
        thread.join();
}

double WorkerThread::cpuSeconds() noexcept
{
    clockid_t clock{};
    timespec used{};
    if (!thread.joinable() || pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0)
        return 0.0;
    return static_cast<double>(used.tv_sec) + 1e-9 * static_cast<double>(used.tv_nsec);
}

} // namespace zolt
