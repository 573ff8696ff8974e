// The stack a call needs, and a call made on a thread of a small stack: for the designs the audio thread may make,
// whose hosts can give it little stack. Test and tool support (POSIX threads), not in the audio path.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <functional>

namespace zolt::test
{

// The sanitizers' instrumented frames are several times as large: a stack limit that holds in a plain build is scaled
// by this in theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t sanitizedStackFactor = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t sanitizedStackFactor = 8;
#else
inline constexpr std::size_t sanitizedStackFactor = 1;
#endif
#else
inline constexpr std::size_t sanitizedStackFactor = 1;
#endif

namespace stackuse
{

inline void* runCall(void* call)
{
    (*static_cast<const std::function<void()>*>(call))();
    return nullptr;
}

// Runs call on a new thread, its stack given (memory of bytes) or of bytes in size; false where no thread was made.
inline bool runOnThread(const std::function<void()>& call, std::size_t bytes, void* memory)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const int set = memory != nullptr ? pthread_attr_setstack(&attributes, memory, bytes)
                                      : pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    const bool made =
        set == 0 && pthread_create(&thread, &attributes, runCall, const_cast<std::function<void()>*>(&call)) == 0;
    pthread_attr_destroy(&attributes);
    return made && pthread_join(thread, nullptr) == 0;
}

} // namespace stackuse

// Runs call on a thread whose stack is stackBytes (a stack that overflows ends the process); false where no such
// thread could be made.
inline bool runOnStackOf(std::size_t stackBytes, const std::function<void()>& call)
{
    return stackuse::runOnThread(call, stackBytes, nullptr);
}

// The bytes of stack call used on a thread of its own: the stack is painted before, and the deepest byte that
// changed tells how far it went (the thread's own start, a few kilobytes, included). 0 where no thread was made.
inline std::size_t stackUsedBy(const std::function<void()>& call, std::size_t capacity = std::size_t{8} << 20)
{
    constexpr unsigned char paint = 0xa5;
    void* memory = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    std::memset(memory, paint, capacity);
    std::size_t used = 0;
    if (stackuse::runOnThread(call, capacity, memory))
    {
        const auto* bytes = static_cast<const unsigned char*>(memory);
        std::size_t untouched = 0;
        while (untouched < capacity && bytes[untouched] == paint)
            ++untouched;
        used = capacity - untouched;
    }
    munmap(memory, capacity);
    return used;
}

} // namespace zolt::test
