// A value handed from one writing thread to a reader without locks, and without the writer ever waiting: a sequence
// lock over atomic words. The writer never blocks (the audio thread posts through it); the reader retries while a
// write is under way, so it may wait.
//
// The value lives in atomic words so that a copy taken while the writer writes is no data race, only a torn copy the
// sequence tells apart. Ordering rides on the words themselves rather than on standalone fences (which sanitizers do
// not model): each word is stored with release after the sequence turned odd, so a reader whose acquire load sees any
// word of a newer write also sees that odd sequence (or a later one) on its second reading and retries; its first
// acquire reading of an even sequence makes the words of that write visible. On x86 these are the plain moves a
// fenced version compiles to.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace zolt
{

template <typename T> class SequenceLocked
{
    static_assert(std::is_trivially_copyable_v<T>, "the value travels as raw words");

public:
    // Writer thread: value becomes the newest, with count (its post's number, for the reader to tell posts apart).
    void write(const T& value, std::uint64_t count) noexcept
    {
        Words staged{};
        std::memcpy(staged.data(), &value, sizeof(T));
        const std::uint64_t q = sequence.load(std::memory_order_relaxed);
        sequence.store(q + 1, std::memory_order_relaxed);
        for (std::size_t i = 0; i < staged.size(); ++i)
            words[i].store(staged[i], std::memory_order_release);
        countWord.store(count, std::memory_order_release);
        sequence.store(q + 2, std::memory_order_release);
    }

    // Reader thread: a whole copy of the newest value and its count; false when nothing was written, or when the
    // writer wrote over every attempt.
    bool read(T& value, std::uint64_t& count) const noexcept
    {
        Words copied{};
        for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
        {
            const std::uint64_t q = sequence.load(std::memory_order_acquire);
            if (q == 0)
                return false;
            if ((q & 1u) != 0)
            {
                std::this_thread::yield();
                continue;
            }
            for (std::size_t i = 0; i < copied.size(); ++i)
                copied[i] = words[i].load(std::memory_order_acquire);
            const std::uint64_t c = countWord.load(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == q)
            {
                std::memcpy(static_cast<void*>(&value), copied.data(), sizeof(T));
                count = c;
                return true;
            }
        }
        return false;
    }

    // Any thread: the count of the newest write (0 none), to look for news without copying.
    std::uint64_t newestCount() const noexcept { return countWord.load(std::memory_order_acquire); }

    // Neither thread running: as if nothing had been written.
    void clear() noexcept
    {
        sequence.store(0, std::memory_order_relaxed);
        countWord.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr int maxReadAttempts = 1000;
    using Words = std::array<std::uint64_t, (sizeof(T) + 7) / 8>;

    std::array<std::atomic<std::uint64_t>, (sizeof(T) + 7) / 8> words{};
    std::atomic<std::uint64_t> countWord{0};
    std::atomic<std::uint64_t> sequence{0}; // 0 nothing written, odd a write under way
};

} // namespace zolt
