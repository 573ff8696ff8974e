// What the linear-phase designer thread hands to the audio thread: kernel sets (KernelSet), the lock-free
// return ring (RetireRing) and the mailbox that carries both. Sets are built and freed on the designer thread only.
#pragma once

#include "engine/linearphase/LinearPhaseSizes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zolt
{

// One kernel of the set in its partitioned frequency-domain form. Matrix kernel o * 2 + i feeds output o
// from input i (0 L<-L, 1 L<-R, 2 R<-L, 3 R<-R); an empty vector is a kernel that is not needed.
struct KernelEntry
{
    static constexpr int staticIndex = -1;
    static constexpr int characterIndex = -2;

    int index = staticIndex; // -1 static, 0 ... 23 the dynamic kernel of that band, -2 character difference
    std::array<std::vector<double>, 4> re;
    std::array<std::vector<double>, 4> im;
};

struct KernelSet
{
    static constexpr int maxEntries = 10;

    explicit KernelSet(const LinearPhaseSizes& setSizes) noexcept;
    ~KernelSet();
    KernelSet(const KernelSet&) = delete;
    KernelSet& operator=(const KernelSet&) = delete;

    LinearPhaseSizes sizes;
    bool empty = true; // no band contributes: the convolver passes its delayed input
    std::vector<KernelEntry> entries;
    std::vector<float> curveLeft, curveRight;

    // Sets alive in the process, so that tests can see that every set is freed.
    static int liveCount() noexcept;
};

// Single-producer single-consumer ring of pointers with Capacity slots (at most Capacity - 1 held).
// The audio thread pushes, the designer thread pops; the slot is written before the index is published.
template <typename T, int Capacity> class RetireRing
{
public:
    // False (and nothing stored) when the ring is full or the pointer is null; the caller keeps the pointer.
    bool push(T* item) noexcept
    {
        if (item == nullptr)
            return false;
        const int w = writeIndex.load(std::memory_order_relaxed);
        const int next = (w + 1) % Capacity;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[static_cast<std::size_t>(w)].store(item, std::memory_order_relaxed);
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    // The oldest pointer, or null when the ring is empty.
    T* pop() noexcept
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return nullptr;
        T* item = slots[static_cast<std::size_t>(r)].exchange(nullptr, std::memory_order_relaxed);
        readIndex.store((r + 1) % Capacity, std::memory_order_release);
        return item;
    }

    int used() const noexcept
    {
        const int w = writeIndex.load(std::memory_order_acquire);
        const int r = readIndex.load(std::memory_order_acquire);
        return (w - r + Capacity) % Capacity;
    }

    int freeSlots() const noexcept { return Capacity - 1 - used(); }

private:
    std::array<std::atomic<T*>, static_cast<std::size_t>(Capacity)> slots{};
    std::atomic<int> writeIndex{0};
    std::atomic<int> readIndex{0};
};

struct KernelMailbox
{
    std::atomic<KernelSet*> published{nullptr};  // newest set from the designer, not yet taken
    RetireRing<KernelSet, 32> retiredSets;       // sets the audio thread gave up, freed by the designer
    std::atomic<std::uint64_t> postedCount{0};   // written by the audio thread
    std::atomic<std::uint64_t> designedCount{0}; // written by the designer thread
    std::atomic<bool> waitForDesign{false};      // offline rendering: the audio side waits for fresh kernels
};

} // namespace zolt
