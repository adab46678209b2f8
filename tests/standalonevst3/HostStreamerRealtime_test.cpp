// The audio streamer in steady processing: the audio thread (and the MIDI input thread handing messages over)
// allocates nothing and waits on no lock. This program replaces the C heap's entry points and the blocking
// lock calls with counting ones; the counts are taken only on a thread that asks for it. Under the address or
// thread checks, whose runtimes own those entry points, the run goes on without the counting.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "standalonevst3/src/HostStreamer.h"
#include "tests/standalonevst3/support/StreamerSession.h"
#include "tests/support/TestEnv.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STREAMER_COUNTING_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define STREAMER_COUNTING_HOOKS 0
#endif
#endif
#ifndef STREAMER_COUNTING_HOOKS
#define STREAMER_COUNTING_HOOKS 1
#endif

namespace
{
// Per thread: whether to count, and the counts.
thread_local bool tCounted = false;
thread_local int tAllocations = 0;
thread_local int tLockWaits = 0;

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
}

#if STREAMER_COUNTING_HOOKS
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
    CountAllocation();
    return __libc_malloc(inSize);
}
extern "C" void* calloc(size_t inCount, size_t inSize) noexcept
{
    CountAllocation();
    return __libc_calloc(inCount, inSize);
}
extern "C" void* realloc(void* inPointer, size_t inSize) noexcept
{
    CountAllocation();
    return __libc_realloc(inPointer, inSize);
}
extern "C" void* memalign(size_t inAlignment, size_t inSize) noexcept
{
    CountAllocation();
    return __libc_memalign(inAlignment, inSize);
}
extern "C" void* aligned_alloc(size_t inAlignment, size_t inSize) noexcept
{
    CountAllocation();
    return __libc_memalign(inAlignment, inSize);
}
extern "C" int posix_memalign(void** outPointer, size_t inAlignment, size_t inSize) noexcept
{
    CountAllocation();
    void* pointer = __libc_memalign(inAlignment, inSize);
    if (pointer == nullptr)
        return ENOMEM;
    *outPointer = pointer;
    return 0;
}
extern "C" void* valloc(size_t inSize) noexcept
{
    CountAllocation();
    return __libc_valloc(inSize);
}
extern "C" void* pvalloc(size_t inSize) noexcept
{
    CountAllocation();
    return __libc_pvalloc(inSize);
}

namespace
{
// The next definition of a function (the C library's), looked up once. dlsym takes the loader's own lock
// internally, which does not come back through these replacements.
void* Next(std::atomic<void*>& ioCache, const char* inName)
{
    void* function = ioCache.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        function = ::dlsym(RTLD_NEXT, inName);
        ioCache.store(function, std::memory_order_release);
    }
    return function;
}

#define STREAMER_NEXT(name)                         \
    static std::atomic<void*> sNext##name{nullptr}; \
    const auto next##name = reinterpret_cast<decltype(&::name)>(Next(sNext##name, #name))
}

// Calls that block until another thread lets go. The try forms are what the audio thread may use.
extern "C" int pthread_mutex_lock(pthread_mutex_t* ioMutex) noexcept
{
    CountLockWait();
    STREAMER_NEXT(pthread_mutex_lock);
    return nextpthread_mutex_lock(ioMutex);
}
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* ioLock) noexcept
{
    CountLockWait();
    STREAMER_NEXT(pthread_rwlock_rdlock);
    return nextpthread_rwlock_rdlock(ioLock);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* ioLock) noexcept
{
    CountLockWait();
    STREAMER_NEXT(pthread_rwlock_wrlock);
    return nextpthread_rwlock_wrlock(ioLock);
}
extern "C" int pthread_cond_wait(pthread_cond_t* ioCondition, pthread_mutex_t* ioMutex)
{
    CountLockWait();
    STREAMER_NEXT(pthread_cond_wait);
    return nextpthread_cond_wait(ioCondition, ioMutex);
}
extern "C" int pthread_cond_timedwait(pthread_cond_t* ioCondition, pthread_mutex_t* ioMutex,
                                      const struct timespec* inTime)
{
    CountLockWait();
    STREAMER_NEXT(pthread_cond_timedwait);
    return nextpthread_cond_timedwait(ioCondition, ioMutex, inTime);
}
extern "C" int pthread_spin_lock(pthread_spinlock_t* ioLock) noexcept
{
    CountLockWait();
    STREAMER_NEXT(pthread_spin_lock);
    return nextpthread_spin_lock(ioLock);
}
extern "C" int sem_wait(sem_t* ioSemaphore)
{
    CountLockWait();
    STREAMER_NEXT(sem_wait);
    return nextsem_wait(ioSemaphore);
}
extern "C" int sem_timedwait(sem_t* ioSemaphore, const struct timespec* inTime)
{
    CountLockWait();
    STREAMER_NEXT(sem_timedwait);
    return nextsem_timedwait(ioSemaphore, inTime);
}
extern "C" int pthread_join(pthread_t inThread, void** outResult)
{
    CountLockWait();
    STREAMER_NEXT(pthread_join);
    return nextpthread_join(inThread, outResult);
}
#endif

namespace
{
using streamer_test::DeviceOutputs;
using streamer_test::FakeInput;
using Velmaro::Standalone::HostStreamer;

constexpr int kSamples = 256;

TEST(HostStreamerRealtimeTest, CountingHooksSeeAnAllocationAndALockWait)
{
    if (!STREAMER_COUNTING_HOOKS)
        GTEST_SKIP() << "the sanitizer runtimes own the heap and lock entry points";
    std::mutex mutex;
    tAllocations = 0;
    tLockWaits = 0;
    {
        const CountedScope counted;
        std::vector<int> grown(100);
        grown.push_back(1);
        const std::lock_guard<std::mutex> lock(mutex);
    }
    EXPECT_GE(tAllocations, 2);
    EXPECT_EQ(tLockWaits, 1);
}

TEST(HostStreamerRealtimeTest, SteadyProcessingWithMidiAllocatesNothingAndWaitsOnNothing)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    streamer_test::HostedPlugin host;
    std::string error;
    ASSERT_TRUE(host.Load(lumbra_test::EnvPath(streamer_test::kBundleVariable), error)) << error;
    const RecordingFixture::RecordingModule& recording = host.Recording();
    // The processor's journal locks and allocates: it stays quiet here, as a real plug-in would.
    recording.SetProcessMode(RecordingFixture::kProcessQuiet);
    recording.SetMidiMapping(0, 1, 0);
    recording.SetMidiMapping(0, 7, 1);
    recording.SetMidiMapping(0, 128, 2);
    recording.SetMidiMapping(0, 129, 3);
    host.Plugin()->RefreshMidiMapping();

    HostStreamer streamer;
    ASSERT_TRUE(streamer.AddMidiInput(FakeInput(0)));
    ASSERT_TRUE(streamer.AddMidiInput(FakeInput(1)));
    streamer.SetDeviceRecord(streamer_test::Record("Test Output", 48000.0, kSamples));
    streamer.SetPluginToConnect(host.Plugin());
    streamer.PostCommand(HostStreamer::kConnect);

    // Every kind of message the streamer converts or drops.
    const std::vector<juce::MidiMessage> messages = {
        juce::MidiMessage(0x90, 60, 100), juce::MidiMessage(0x80, 60, 0), juce::MidiMessage(0x90, 61, 0),
        juce::MidiMessage(0xA0, 61, 90),  juce::MidiMessage(0xB0, 1, 64), juce::MidiMessage(0xB0, 33, 5),
        juce::MidiMessage(0xB0, 7, 100),  juce::MidiMessage(0xB0, 9, 1),  juce::MidiMessage(0xD0, 40),
        juce::MidiMessage(0xE0, 0, 64),   juce::MidiMessage(0xC0, 3),     juce::MidiMessage(0xF2, 1, 2),
    };
    constexpr int kWarmUpBlocks = 20;
    constexpr int kCountedBlocks = 2000;
    std::atomic<int> blocks{0};
    std::atomic<bool> midiDone{false};
    std::atomic<int> audioAllocations{-1};
    std::atomic<int> audioLockWaits{-1};
    std::atomic<int> midiAllocations{-1};
    std::atomic<int> midiLockWaits{-1};

    std::thread audio([&] {
        DeviceOutputs outputs(2, kSamples);
        // The connecting block and a few with MIDI set everything up (and the logger's first use). These
        // messages come from an input of their own: each input has one thread.
        for (int i = 0; i < kWarmUpBlocks; ++i)
        {
            for (const juce::MidiMessage& message : messages)
                streamer.handleIncomingMidiMessage(FakeInput(1), message);
            outputs.RunBlock(streamer, kSamples);
        }
        blocks = kWarmUpBlocks;
        tAllocations = 0;
        tLockWaits = 0;
        for (int i = 0; i < kCountedBlocks; ++i)
        {
            {
                const CountedScope counted;
                outputs.RunBlock(streamer, kSamples);
            }
            blocks.fetch_add(1);
            if (midiDone.load() && i > kCountedBlocks / 2)
                break;
        }
        audioAllocations = tAllocations;
        audioLockWaits = tLockWaits;
    });

    // The MIDI input thread: hands messages over while the blocks run.
    std::thread midi([&] {
        tAllocations = 0;
        tLockWaits = 0;
        for (int round = 0; round < 200; ++round)
        {
            for (const juce::MidiMessage& message : messages)
            {
                const CountedScope counted;
                streamer.handleIncomingMidiMessage(FakeInput(0), message);
            }
            std::this_thread::yield();
        }
        midiAllocations = tAllocations;
        midiLockWaits = tLockWaits;
        midiDone = true;
    });
    midi.join();
    audio.join();

    EXPECT_TRUE(streamer.IsConnected());
    EXPECT_GT(blocks.load(), kWarmUpBlocks + kCountedBlocks / 2);
    if (!STREAMER_COUNTING_HOOKS)
        GTEST_SKIP() << "ran without counting: the sanitizer runtimes own the heap and lock entry points";
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLockWaits.load(), 0);
    EXPECT_EQ(midiAllocations.load(), 0);
    EXPECT_EQ(midiLockWaits.load(), 0);
}
}
