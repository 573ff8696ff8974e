// A thread that runs one body until it is asked to stop, and rests between turns in pauses that a stop ends at once.
// Hand-over: start and stop come from one controlling thread (the message thread, with the audio stopped); the body
// runs on the worker alone, and only it pauses or asks whether it is stopping; a change that a pause must see at once
// goes through changeAndWake, which takes the pause's mutex and so is for threads that may wait (never the audio
// thread). A stopped thread may be started again: the stop it left behind is forgotten first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zolt
{

class WorkerThread
{
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { stop(); }

    // Controlling thread: stops a running body, then runs body on a new thread. body returns once stopping().
    void start(std::function<void()> body);
    // Controlling thread: asks the body to end, ends its pause and waits for it.
    void stop();

    // Controlling thread, while the body runs: the CPU time the worker thread has used so far, in seconds (0 when it
    // is not running or the system cannot tell), for measuring its share of a core.
    double cpuSeconds() noexcept;

    // Worker thread.
    bool stopping() const noexcept { return stopRequested.load(std::memory_order_acquire); }
    // Rests until the time comes, a stop is asked or, after changeAndWake, woken returns true.
    template <typename Clock, typename Duration, typename Woken>
    void pauseUntil(const std::chrono::time_point<Clock, Duration>& until, Woken woken)
    {
        std::unique_lock<std::mutex> lock(waitMutex);
        wakeUp.wait_until(lock, until, [&] { return stopping() || woken(); });
    }
    template <typename Clock, typename Duration> void pauseUntil(const std::chrono::time_point<Clock, Duration>& until)
    {
        pauseUntil(until, [] { return false; });
    }
    template <typename Rep, typename Period, typename Woken>
    void pauseFor(const std::chrono::duration<Rep, Period>& length, Woken woken)
    {
        pauseUntil(std::chrono::steady_clock::now() + length, woken);
    }
    template <typename Rep, typename Period> void pauseFor(const std::chrono::duration<Rep, Period>& length)
    {
        pauseFor(length, [] { return false; });
    }

    // Any thread that may wait: makes change under the pause's mutex, so that a pause testing it cannot miss it,
    // and ends the pause for it to look.
    template <typename Change> void changeAndWake(Change change)
    {
        const std::lock_guard<std::mutex> lock(waitMutex);
        change();
        wakeUp.notify_all();
    }

private:
    std::thread thread;
    std::mutex waitMutex;
    std::condition_variable wakeUp;
    std::atomic<bool> stopRequested{false};
};

} // namespace zolt
