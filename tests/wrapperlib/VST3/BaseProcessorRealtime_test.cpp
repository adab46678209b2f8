// The audio thread's path allocates nothing and takes no lock: this program replaces the heap operators
// and the lock functions of the thread library with counting ones, and counts what the processing
// thread does inside process() during steady processing around the demo engine.

#include "tests/wrapperlib/VST3/BaseProcessorTestSupport.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/TestEnv.h"

// The counting replacements below pair malloc with free; g++ cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using namespace ComponentTest;

namespace
{
// Set only around the counted body and only on the thread running it, so work done on other
// threads is not counted.
thread_local bool tCounting = false;
// Atomic because allocation and lock functions run on every thread, even though only counting
// threads add.
std::atomic<long> gAllocations{0};
std::atomic<long> gFrees{0};
std::atomic<long> gLockWaits{0};

// Backs every replaced operator new. A size of 0 becomes 1. For over-aligned requests the size is
// rounded up to a multiple of the alignment, as aligned_alloc requires: size 10 with alignment 64
// gives (10 + 63) / 64 * 64 = 64.
void* CountedAlloc(std::size_t size, std::size_t alignment = 0)
{
    if (tCounting)
        ++gAllocations;
    if (size == 0)
        size = 1;
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}

// Deleting null reaches this function, but it is not counted as a free.
void CountedFree(void* p)
{
    if (p != nullptr && tCounting)
        ++gFrees;
    std::free(p);
}
}

// The throwing forms turn a null from CountedAlloc into std::bad_alloc, while the nothrow forms
// return the null.
void* operator new(std::size_t size)
{
    if (void* p = CountedAlloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = CountedAlloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    if (void* p = CountedAlloc(size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    if (void* p = CountedAlloc(size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
// Every delete form goes to CountedFree, which ignores size and alignment because both malloc and
// aligned_alloc memory is returned with std::free.
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    CountedFree(p);
}

// The thread sanitizer puts its own wrappers on these functions; there only allocations are counted.
#if defined(__SANITIZE_THREAD__)
#define LUMBRA_COUNT_LOCKS 0
#else
#define LUMBRA_COUNT_LOCKS 1
#endif

#if LUMBRA_COUNT_LOCKS
namespace
{
// Finds the next definition of name after this program's own, which is the thread library's
// function.
template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}

// Defines an exported C function under the thread library function's name, so the process's calls
// land here. The real function is looked up once, on the first call, and each call on a counting
// thread adds one to gLockWaits before forwarding.
#define LUMBRA_COUNTED(ret, name, params, args)                       \
    extern "C" __attribute__((visibility("default"))) ret name params \
    {                                                                 \
        static auto real = Next<ret(*) params>(#name);                \
        if (tCounting)                                                \
            ++gLockWaits;                                             \
        return real args;                                             \
    }

// Only the calls that can block are wrapped: mutex lock and timed lock, read and write locks,
// condition waits and semaphore wait. Try-lock and unlock are not counted.
LUMBRA_COUNTED(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
LUMBRA_COUNTED(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
LUMBRA_COUNTED(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
LUMBRA_COUNTED(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
LUMBRA_COUNTED(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
LUMBRA_COUNTED(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
               (c, m, t))
LUMBRA_COUNTED(int, sem_wait, (sem_t * s), (s))
#endif

namespace
{
// Internal parameter id the tuning values are sent to; 128 floats of 4 bytes make the 512 bytes
// sent.
constexpr uint32_t kRealtimeNoteTuning = 0x80000008u;
constexpr int32 kRealtimeBlock = 256;

struct Counts
{
    long allocations;
    long frees;
    long locks;
};

// Reads the counters, runs body with counting on for this thread, then turns counting off and
// returns the differences.
template <typename Body>
Counts Count(Body&& body)
{
    const long a = gAllocations;
    const long f = gFrees;
    const long l = gLockWaits;
    tCounting = true;
    body();
    tCounting = false;
    return {gAllocations - a, gFrees - f, gLockWaits - l};
}

// Shows the replacements are active: one std::mutex lock, one new and one delete must each count
// exactly once. Otherwise the zeros in the steady test would prove nothing.
TEST(RealtimePath, TheCountersSeeWhatTheyCount)
{
    std::mutex mutex;
    const Counts counts = Count([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Through a volatile pointer, so the optimiser cannot drop the pair.
        int* volatile allocated = new int(1);
        delete allocated;
    });
    EXPECT_EQ(counts.allocations, 1);
    EXPECT_EQ(counts.frees, 1);
#if LUMBRA_COUNT_LOCKS
    EXPECT_EQ(counts.locks, 1);
#endif
}

// Runs 300 blocks of 256 samples and leaves the first 100 out of the totals. The remaining 200
// blocks of steady processing must show no allocation, free or lock.
TEST(RealtimePath, SteadyProcessingNeitherAllocatesNorLocks)
{
    const lumbra_test::TempFolder folder;
    const std::string dir = folder.Path();
    PrepareResources(EngineFolder(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")), dir);
    ConfigureLog(dir, "");
    {
        // The SDK's host application counts no references.
        std::unique_ptr<Vst::HostApplication> hostApp(new Vst::HostApplication());
        IPtr<FakeController> controller = owned(new FakeController());
        IPtr<BaseProcessor> processor = owned(new BaseProcessor(lumbra_test::DemoResource("lumbra_vst3.xml"), ""));
        ASSERT_EQ(processor->initialize(hostApp.get()), kResultOk);
        processor->connect(controller);
        Vst::ProcessSetup setup = MakeSetup(48000.0, kRealtimeBlock);
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        Vst::HostProcessData host;
        host.prepare(kRealtimeBlock, 0, 2, 48000.0);

        Counts total{0, 0, 0};
        std::vector<float> cents(128, 0.0f);
        // The first blocks may meet first-use work; the counted ones are steady processing.
        for (int block = 0; block < 300; ++block)
        {
            host.beginBlock(kRealtimeBlock);
            // Adds a note every 8 blocks, with pitch 40 to 79 and offset block % 256.
            if (block % 8 == 0)
            {
                Vst::Event note = NoteOn(static_cast<int16>(40 + block % 40), 0.9f, block % kRealtimeBlock);
                host.inEvents.addEvent(note);
            }
            // Adds 16 points per block on ids 0 to 15, at offsets 0, 16 … 240; change % 19 equals
            // change here.
            for (int change = 0; change < 16; ++change)
                AddPoint(host, static_cast<uint32_t>(change % 19), (change * 16) % kRealtimeBlock,
                         ((block + change) % 100) / 100.0);
            // Every 10 blocks, the tuning message and a host value change are made outside Count,
            // so only process() taking them in is counted.
            if (block % 10 == 0)
            {
                cents[block % 128] = static_cast<float>(block % 50);
                SendValue(*processor, hostApp.get(), kRealtimeNoteTuning, cents.data(), 512);
                processor->SetVstValue(14, (block % 10) / 10.0f, 0);
            }
            const Counts counts = Count([&] { ASSERT_EQ(processor->process(host), kResultOk); });
            if (block >= 100)
            {
                total.allocations += counts.allocations;
                total.frees += counts.frees;
                total.locks += counts.locks;
            }
        }
        EXPECT_EQ(total.allocations, 0);
        EXPECT_EQ(total.frees, 0);
        EXPECT_EQ(total.locks, 0);

        // The road back ran meanwhile: the engine's output reached the controller.
        FakeController::Received voices;
        // Before terminate, the controller waits for a message with this id from the processor.
        EXPECT_TRUE(controller->WaitFor(0x80000006u, voices));
        ASSERT_EQ(processor->terminate(), kResultOk);
    }
}
}
