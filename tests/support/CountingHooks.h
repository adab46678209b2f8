#pragma once

// Counts, per thread, the heap allocations and the blocking lock calls made while a CountedScope is alive: the
// program replaces the C heap's entry points and the blocking lock calls with counting ones that hand each call
// on. For the audio-thread tests ("allocates nothing, waits on nothing"). Include it in ONE source of a test
// program only: it defines those entry points. Under the address or thread checks, whose runtimes own them,
// LUMBRA_COUNTING_HOOKS is 0 and nothing is counted.

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMBRA_COUNTING_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LUMBRA_COUNTING_HOOKS 0
#endif
#endif
#ifndef LUMBRA_COUNTING_HOOKS
#define LUMBRA_COUNTING_HOOKS 1
#endif

namespace lumbra_test
{
// Per thread: whether to count, and the counts.
inline thread_local bool tCounted = false;
inline thread_local int tAllocations = 0;
inline thread_local int tLockWaits = 0;

inline void CountAllocation()
{
    if (tCounted)
        ++tAllocations;
}

inline void CountLockWait()
{
    if (tCounted)
        ++tLockWaits;
}

// Counts on the calling thread while alive.
class CountedScope
{
public:
    CountedScope() { tCounted = true; }
    ~CountedScope() { tCounted = false; }
    CountedScope(const CountedScope&) = delete;
    CountedScope& operator=(const CountedScope&) = delete;
};
// What the hooks count for one allocation-heavy and one locking statement; a test expects at least 2 and exactly
// 1, so hooks that stopped counting fail it rather than passing every real-time check.
struct HookCounts
{
    int allocations = 0;
    int lockWaits = 0;
};
inline HookCounts CountAVectorAndALock()
{
    std::mutex mutex;
    tAllocations = 0;
    tLockWaits = 0;
    {
        const CountedScope counted;
        std::vector<int> grown(100);
        grown.push_back(1);
        const std::lock_guard<std::mutex> lock(mutex);
    }
    return {tAllocations, tLockWaits};
}
} // namespace lumbra_test

#if LUMBRA_COUNTING_HOOKS
// The replacements are definitions on purpose: one source of a program includes this header, and they take the
// place of the C library's own.
// NOLINTBEGIN(misc-definitions-in-headers)
// The C library's own allocator, which these replacements hand every call to (its exported names are reserved
// ones).
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void* __libc_valloc(size_t);
extern "C" void* __libc_pvalloc(size_t);
// NOLINTEND(bugprone-reserved-identifier)

extern "C" void* malloc(size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_malloc(inSize);
}
extern "C" void* calloc(size_t inCount, size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_calloc(inCount, inSize);
}
extern "C" void* realloc(void* inPointer, size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_realloc(inPointer, inSize);
}
extern "C" void* memalign(size_t inAlignment, size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_memalign(inAlignment, inSize);
}
extern "C" void* aligned_alloc(size_t inAlignment, size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_memalign(inAlignment, inSize);
}
extern "C" int posix_memalign(void** outPointer, size_t inAlignment, size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    void* pointer = __libc_memalign(inAlignment, inSize);
    if (pointer == nullptr)
        return ENOMEM;
    *outPointer = pointer;
    return 0;
}
extern "C" void* valloc(size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_valloc(inSize);
}
extern "C" void* pvalloc(size_t inSize) noexcept
{
    lumbra_test::CountAllocation();
    return __libc_pvalloc(inSize);
}

namespace lumbra_test_hooks
{
// The next definition of a function (the C library's), looked up once. dlsym takes the loader's own lock
// internally, which does not come back through these replacements.
inline void* Next(std::atomic<void*>& ioCache, const char* inName)
{
    void* function = ioCache.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        function = ::dlsym(RTLD_NEXT, inName);
        ioCache.store(function, std::memory_order_release);
    }
    return function;
}
} // namespace lumbra_test_hooks

#define LUMBRA_COUNTING_NEXT(name)                  \
    static std::atomic<void*> sNext##name{nullptr}; \
    const auto next##name = reinterpret_cast<decltype(&::name)>(lumbra_test_hooks::Next(sNext##name, #name))

// Calls that block until another thread lets go. The try forms are what the audio thread may use.
extern "C" int pthread_mutex_lock(pthread_mutex_t* ioMutex) noexcept
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_mutex_lock);
    return nextpthread_mutex_lock(ioMutex);
}
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* ioLock) noexcept
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_rwlock_rdlock);
    return nextpthread_rwlock_rdlock(ioLock);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* ioLock) noexcept
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_rwlock_wrlock);
    return nextpthread_rwlock_wrlock(ioLock);
}
extern "C" int pthread_cond_wait(pthread_cond_t* ioCondition, pthread_mutex_t* ioMutex)
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_cond_wait);
    return nextpthread_cond_wait(ioCondition, ioMutex);
}
extern "C" int pthread_cond_timedwait(pthread_cond_t* ioCondition, pthread_mutex_t* ioMutex,
                                      const struct timespec* inTime)
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_cond_timedwait);
    return nextpthread_cond_timedwait(ioCondition, ioMutex, inTime);
}
extern "C" int pthread_spin_lock(pthread_spinlock_t* ioLock) noexcept
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_spin_lock);
    return nextpthread_spin_lock(ioLock);
}
extern "C" int sem_wait(sem_t* ioSemaphore)
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(sem_wait);
    return nextsem_wait(ioSemaphore);
}
extern "C" int sem_timedwait(sem_t* ioSemaphore, const struct timespec* inTime)
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(sem_timedwait);
    return nextsem_timedwait(ioSemaphore, inTime);
}
extern "C" int pthread_join(pthread_t inThread, void** outResult)
{
    lumbra_test::CountLockWait();
    LUMBRA_COUNTING_NEXT(pthread_join);
    return nextpthread_join(inThread, outResult);
}
// NOLINTEND(misc-definitions-in-headers)
#endif
