#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

// One single-producer / single-consumer byte ring over memory owned elsewhere.
// The producer is the thread that owns the ring's slot, the consumer the writer thread.
class CLogRing
{
public:
    static constexpr uint32_t kCapacity = 10000;

    void Attach(char* memory) { mMemory = memory; }

    // Unread byte count for the given indexes.
    static uint32_t Unread(uint32_t readIndex, uint32_t writeIndex)
    {
        return writeIndex >= readIndex ? writeIndex - readIndex : writeIndex + kCapacity - readIndex;
    }

    // A write of n bytes would reach unread text. At unread + n == capacity the write index would
    // land on the read index and the whole ring would look empty, so that counts as an overrun too.
    static bool WouldOverrun(uint32_t readIndex, uint32_t writeIndex, size_t n)
    {
        return Unread(readIndex, writeIndex) + n >= kCapacity;
    }

    // Producer side. Copies n bytes (n < capacity) and publishes the new write index after them.
    // Returns false, leaving the ring untouched, when the bytes would overrun unread text.
    bool TryWrite(const char* text, size_t n);

    // Consumer side. Hands all unread text to sink(pointer, length), in order and in at most two pieces,
    // then marks it read. Returns the byte count. One consumer at a time.
    template <typename Sink>
    size_t Drain(Sink&& sink)
    {
        const uint32_t r = mRead.load(std::memory_order_relaxed); // only the consumer changes it
        const uint32_t w = mWrite.load(std::memory_order_acquire);
        if (r == w)
            return 0;
        if (w > r)
        {
            sink(mMemory + r, static_cast<size_t>(w - r));
        }
        else
        {
            sink(mMemory + r, static_cast<size_t>(kCapacity - r));
            if (w > 0)
                sink(mMemory, static_cast<size_t>(w));
        }
        mRead.store(w, std::memory_order_release);
        return Unread(r, w);
    }

    // Consumer side. Copies all unread text to out (room for kCapacity bytes) and marks it read.
    // Returns the byte count.
    size_t ReadAll(char* out);

    uint32_t ReadIndex() const { return mRead.load(std::memory_order_acquire); }
    uint32_t WriteIndex() const { return mWrite.load(std::memory_order_acquire); }

    // Only while no producer or consumer uses the ring.
    void Reset()
    {
        mRead.store(0, std::memory_order_relaxed);
        mWrite.store(0, std::memory_order_release);
    }

private:
    char* mMemory = nullptr;
    std::atomic<uint32_t> mRead{0};
    std::atomic<uint32_t> mWrite{0};
};

// Per-thread rings and the writer thread that copies them to this logger's output: the stream it was given
// (CLog's output file) or, without one, standard output. The process's standard output is never re-pointed:
// every module of the process has a logger of its own, and one module's file must not take in another's lines.
//
// A logging thread claims a slot on its first line and then writes lock-free and without
// allocation into its own ring. The writer thread empties every ring each pass (or when asked); its
// passes come sooner while there is much to write, and after a pass that found nothing it sleeps until the
// next line wakes it. A thread whose ring is full writes the ring's text
// and then its line itself, so that its lines keep their order. A slot is given back after its thread
// has ended and its last text has been copied out.
class CLogBuffers
{
public:
    static constexpr int kSlotCount = 20;
    static constexpr size_t kMaxLineLength = CLogRing::kCapacity - 1;
    static constexpr int kFlushPeriodMs = 200; // between passes while there is little to write
    static constexpr int kShortestPassMs = 2;

    // The wait before the writer's next pass, from the wait before this one, the time since the last
    // pass, the most unread text this pass found in one ring, and whether a thread found its ring full.
    static std::chrono::microseconds NextPassDelay(std::chrono::microseconds lastDelay,
                                                   std::chrono::microseconds sinceLastPass, size_t largestUnread,
                                                   bool overran);

    CLogBuffers();
    virtual ~CLogBuffers();

    CLogBuffers(const CLogBuffers&) = delete;
    CLogBuffers& operator=(const CLogBuffers&) = delete;

    // Queues one line (length at most kMaxLineLength; longer is cut) from the calling thread.
    void Write(const char* text, size_t length);

    // Copies every ring's unread text to the output (the writer thread's work).
    void Flush();

    void StartThread();
    // Stops the writer; every line written before the call has been output when it returns.
    void StopThread();
    bool IsThreadRunning() const { return mRunning.load(std::memory_order_acquire); }

    // For tests: blocks until the writer has finished n passes that began after the call (a pass already
    // under way does not count). False, at once or later, when the writer is not running or stops first.
    bool WaitForWriterPasses(int n);
    // For tests: the writer found nothing to write and sleeps until a line comes.
    bool IsWriterAsleep() const { return (mSignal.load() & kAsleep) != 0; }
    // For tests: while the returned lock is held the writer empties no ring, so a ring fills whatever the threads'
    // speeds. Logging threads never wait for it (a full ring goes out directly); Flush and StopThread do.
    std::unique_lock<std::mutex> HoldWriter() { return std::unique_lock<std::mutex>(mFlushMutex); }

    // Slot bookkeeping, for diagnostics and tests.
    int GetSlotOfCurrentThread() const;
    int GetSlotsInUse() const;

    const std::string& GetModulePath() const { return mModulePath; }

    // Serialises every write of this module's loggers to their outputs and every change of an output.
    static std::mutex& OutputMutex();

    // Writes text to standard output under the output lock and flushes it: text of no logger.
    static void PrintToStdout(const std::string& text);

    // Writes text to this logger's output under the output lock and flushes it.
    void PrintToOutput(const std::string& text);

protected:
    // Where this logger's text goes from now on; null gives standard output. The stream must stay usable until
    // it is replaced: every write after the call goes to the new output.
    void SetOutputStream(std::ostream* stream);

private:
    struct alignas(64) Slot
    {
        std::atomic_flag spin = ATOMIC_FLAG_INIT; // guards owner and the claim/release steps
        std::thread::id owner;
        std::atomic<bool> inUse{false};
        std::atomic<bool> ownerEnded{false};
        CLogRing ring;
    };

    friend struct CLogThreadSlot;

    void ThreadLoop();
    void WakeWriter();
    // Waits the given time, or without a bound when negative, or until woken.
    void WaitForWake(std::chrono::microseconds timeout);
    // Until a line, a stop or a waiter wakes the writer; at once when a ring holds unread text.
    void SleepUntilWoken();
    bool PassesAwaited();
    size_t FlushRings(); // returns the most unread text found in one ring
    int FindSlot();
    int ClaimSlot();
    void OnThreadEnded(int slot);
    void PrintDirect(const char* warning, const char* text, size_t length);
    // The output; only under the output lock.
    std::ostream& Destination() const;

    static void Lock(Slot& slot);
    static void Unlock(Slot& slot);

    char* mBlock = nullptr;
    Slot mSlots[kSlotCount];
    std::string mModulePath;
    uint64_t mGeneration = 0;
    std::ostream* mOutputStream = nullptr; // under the output lock; null: standard output

    std::mutex mStartStopMutex;
    std::mutex mFlushMutex; // the scratch area has one user at a time
    std::atomic<bool> mStop{true};
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mOverran{false};
    std::future<void> mTask;
    // Wakes the writer: a line written while it sleeps for good, a stop, a test waiting for passes, a thread
    // whose slot is to be given back. -1 when it could not be made: the writer then never sleeps for good.
    int mWakeFd = -1;
    // Twice the lines written (a count that only ever changes), plus kAsleep while the writer sleeps until
    // woken: one variable, so that a line and the writer's sleep are always seen in one order.
    static constexpr uint64_t kAsleep = 1;
    static constexpr uint64_t kLineCount = 2;
    std::atomic<uint64_t> mSignal{0};

    // Pass counts for WaitForWriterPasses, under mPassMutex (taken twice a pass, by the writer alone
    // unless a test waits).
    std::mutex mPassMutex;
    std::condition_variable mPassDone;
    uint64_t mPassesBegun = 0;
    uint64_t mPassesDone = 0;
    int mPassWaiters = 0;

    void CountPass(bool done);
};
