#include "log/CLogBuffers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>

#include "log/PathTools.h"

namespace
{
std::mutex gOutputMutex;

// Loggers alive in this module, so that a thread that ends gives its slot back only to a logger that
// still exists. Plain data under a constant-initialised mutex: usable during module unload.
std::mutex gRegistryMutex;
struct LiveLogger
{
    CLogBuffers* buffers;
    uint64_t generation;
};
constexpr int kMaxLiveLoggers = 8;
LiveLogger gLiveLoggers[kMaxLiveLoggers];
std::atomic<uint64_t> gNextGeneration{1};

const char kTooManyThreads[] = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.";
const char kWritingTooFast[] = " [WRITE] Writing too fast, no time to read ! Msg: ";
} // namespace

// The calling thread's slot in one logger. Trivially destructible, so it stays readable while the
// thread's other thread-local objects are destroyed.
struct CLogThreadSlotInfo
{
    uint64_t generation;
    int slot;
    bool threadEnded;
};
thread_local CLogThreadSlotInfo tSlotInfo{0, -1, false};

// Gives the thread's slot back when the thread ends.
struct CLogThreadSlot
{
    CLogBuffers* buffers = nullptr;

    void Arm(CLogBuffers* owner) { buffers = owner; }

    ~CLogThreadSlot()
    {
        tSlotInfo.threadEnded = true;
        const int slot = tSlotInfo.slot;
        // From here on the slot may go to another thread: a line this thread still logs (from a later
        // thread-local destructor) must go out directly, never into that ring.
        tSlotInfo.slot = -1;
        if (buffers == nullptr || slot < 0)
            return;
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        for (const LiveLogger& live : gLiveLoggers)
        {
            if (live.buffers == buffers && live.generation == tSlotInfo.generation)
            {
                buffers->OnThreadEnded(slot);
                break;
            }
        }
    }
};
thread_local CLogThreadSlot tSlotGuard;

// ---- CLogRing

bool CLogRing::TryWrite(const char* text, size_t n)
{
    uint32_t w = mWrite.load(std::memory_order_relaxed); // only this producer changes it
    const uint32_t r = mRead.load(std::memory_order_acquire);
    if (WouldOverrun(r, w, n))
        return false;

    if (w + n < kCapacity)
    {
        std::memcpy(mMemory + w, text, n);
        w = static_cast<uint32_t>(w + n);
    }
    else
    {
        const size_t first = kCapacity - w;
        std::memcpy(mMemory + w, text, first);
        std::memcpy(mMemory, text + first, n - first);
        w = static_cast<uint32_t>(n - first);
    }
    mWrite.store(w, std::memory_order_release);
    return true;
}

size_t CLogRing::ReadAll(char* out)
{
    size_t n = 0;
    return Drain([&](const char* text, size_t length) {
        std::memcpy(out + n, text, length);
        n += length;
    });
}

// ---- CLogBuffers

CLogBuffers::CLogBuffers()
{
    const size_t blockSize = (kSlotCount + 1) * static_cast<size_t>(CLogRing::kCapacity);
    mBlock = new char[blockSize]();
    for (int i = 0; i < kSlotCount; ++i)
        mSlots[i].ring.Attach(mBlock + static_cast<size_t>(i) * CLogRing::kCapacity);
    mModulePath = Velmaro::GetModuleFilePath();
    mGeneration = gNextGeneration.fetch_add(1);
    mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    std::lock_guard<std::mutex> lock(gRegistryMutex);
    for (LiveLogger& live : gLiveLoggers)
    {
        if (live.buffers == nullptr)
        {
            live = LiveLogger{this, mGeneration};
            break;
        }
    }
}

CLogBuffers::~CLogBuffers()
{
    StopThread();
    Flush(); // whatever was written while the writer was not running
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        for (LiveLogger& live : gLiveLoggers)
        {
            if (live.buffers == this)
                live = LiveLogger{nullptr, 0};
        }
    }
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    delete[] mBlock;
}

std::mutex& CLogBuffers::OutputMutex()
{
    return gOutputMutex;
}

void CLogBuffers::PrintToStdout(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gOutputMutex);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

void CLogBuffers::PrintToOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gOutputMutex);
    std::ostream& out = Destination();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

void CLogBuffers::SetOutputStream(std::ostream* stream)
{
    std::lock_guard<std::mutex> lock(gOutputMutex);
    Destination().flush();
    mOutputStream = stream;
}

std::ostream& CLogBuffers::Destination() const
{
    // Standard output as it is at the time of writing: whoever owns it may have given it another buffer.
    return mOutputStream != nullptr ? *mOutputStream : std::cout;
}

void CLogBuffers::Lock(Slot& slot)
{
    while (slot.spin.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void CLogBuffers::Unlock(Slot& slot)
{
    slot.spin.clear(std::memory_order_release);
}

void CLogBuffers::Write(const char* text, size_t length)
{
    if (text == nullptr)
        return;
    if (length > kMaxLineLength)
        length = kMaxLineLength;

    StartThread();

    const int slot = FindSlot();
    if (slot < 0)
    {
        // A thread in its last moments has given its slot back: its lines go out directly.
        PrintDirect(tSlotInfo.threadEnded ? nullptr : kTooManyThreads, text, length);
        return;
    }

    CLogRing& ring = mSlots[slot].ring;
    if (!ring.TryWrite(text, length))
    {
        // The writer has not caught up: this thread writes out its ring's text and then the line itself,
        // so that its lines keep their order. Ring text is only ever taken out under the output lock.
        std::lock_guard<std::mutex> lock(gOutputMutex);
        std::ostream& out = Destination();
        ring.Drain([&out](const char* unread, size_t n) { out.write(unread, static_cast<std::streamsize>(n)); });
        out << kWritingTooFast;
        out.write(text, static_cast<std::streamsize>(length));
        out << '\n';
        out.flush();
        mOverran.store(true, std::memory_order_relaxed);
    }
    // Either the writer sees this line before it goes to sleep (its sleep fails on the changed count), or
    // this thread sees it asleep and wakes it. Only the first line after a quiet spell makes a system call.
    if ((mSignal.fetch_add(kLineCount) & kAsleep) != 0 && (mSignal.fetch_and(~kAsleep) & kAsleep) != 0)
        WakeWriter();
}

void CLogBuffers::PrintDirect(const char* warning, const char* text, size_t length)
{
    std::lock_guard<std::mutex> lock(gOutputMutex);
    std::ostream& out = Destination();
    if (warning != nullptr)
    {
        out << warning << '\n';
        out.flush();
    }
    out.write(text, static_cast<std::streamsize>(length));
    out << '\n';
    out.flush();
}

int CLogBuffers::FindSlot()
{
    CLogThreadSlotInfo& info = tSlotInfo;
    if (info.generation == mGeneration && info.slot >= 0)
        return info.slot;
    if (info.threadEnded)
        return -1;

    const int slot = ClaimSlot();
    if (slot >= 0)
    {
        info.generation = mGeneration;
        info.slot = slot;
        tSlotGuard.Arm(this);
    }
    return slot;
}

int CLogBuffers::ClaimSlot()
{
    const std::thread::id me = std::this_thread::get_id();
    for (int i = 0; i < kSlotCount; ++i)
    {
        Slot& slot = mSlots[i];
        Lock(slot);
        const bool inUse = slot.inUse.load(std::memory_order_acquire);
        if (inUse && slot.owner == me && !slot.ownerEnded.load(std::memory_order_acquire))
        {
            Unlock(slot);
            return i;
        }
        if (!inUse)
        {
            slot.owner = me;
            slot.ownerEnded.store(false, std::memory_order_relaxed);
            slot.inUse.store(true, std::memory_order_release);
            Unlock(slot);
            return i;
        }
        Unlock(slot);
    }
    return -1;
}

void CLogBuffers::OnThreadEnded(int slot)
{
    // The writer frees the slot once it has copied the thread's last text out.
    mSlots[slot].ownerEnded.store(true, std::memory_order_release);
    WakeWriter();
}

void CLogBuffers::Flush()
{
    FlushRings();
}

size_t CLogBuffers::FlushRings()
{
    size_t largest = 0;
    std::lock_guard<std::mutex> flushLock(mFlushMutex);
    char* scratch = mBlock + static_cast<size_t>(kSlotCount) * CLogRing::kCapacity;
    for (Slot& slot : mSlots)
    {
        if (!slot.inUse.load(std::memory_order_acquire))
            continue;
        // Read before the ring: a thread that has ended wrote everything before it said so.
        const bool ended = slot.ownerEnded.load(std::memory_order_acquire);

        {
            // Taken out and written under one lock: a thread whose ring is full writes its text out itself.
            std::lock_guard<std::mutex> lock(gOutputMutex);
            const size_t n = slot.ring.ReadAll(scratch);
            if (n > 0)
            {
                scratch[n] = '\0';
                std::ostream& out = Destination();
                out.write(scratch, static_cast<std::streamsize>(n));
                out.flush();
            }
            largest = std::max(largest, n);
        }

        if (ended)
        {
            Lock(slot);
            slot.ring.Reset();
            slot.owner = std::thread::id();
            slot.ownerEnded.store(false, std::memory_order_relaxed);
            slot.inUse.store(false, std::memory_order_release);
            Unlock(slot);
        }
    }
    return largest;
}

std::chrono::microseconds CLogBuffers::NextPassDelay(std::chrono::microseconds lastDelay,
                                                     std::chrono::microseconds sinceLastPass, size_t largestUnread,
                                                     bool overran)
{
    using std::chrono::microseconds;
    const int64_t shortest = microseconds(std::chrono::milliseconds(kShortestPassMs)).count();
    const int64_t longest = microseconds(std::chrono::milliseconds(kFlushPeriodMs)).count();
    if (overran)
        return microseconds(shortest);
    // The wait grows back at most twofold per pass, so that a producer that paused for a moment (or a
    // pass that came late) does not leave the next one far behind.
    int64_t delay = 2 * std::clamp<int64_t>(lastDelay.count(), 0, longest);
    if (largestUnread > 0)
    {
        // At the rate seen since the last pass, the next pass should find about a quarter of a ring.
        constexpr int64_t kAim = CLogRing::kCapacity / 4;
        const int64_t since = std::clamp<int64_t>(sinceLastPass.count(), 0, longest);
        delay = std::min(delay, since * kAim / static_cast<int64_t>(largestUnread));
    }
    return microseconds(std::clamp<int64_t>(delay, shortest, longest));
}

void CLogBuffers::ThreadLoop()
{
    try
    {
        std::chrono::microseconds delay = std::chrono::milliseconds(kFlushPeriodMs);
        auto lastPass = std::chrono::steady_clock::now() - delay;
        while (!mStop.load(std::memory_order_acquire))
        {
            const auto now = std::chrono::steady_clock::now();
            CountPass(false);
            const size_t largest = FlushRings();
            CountPass(true);
            const bool overran = mOverran.exchange(false, std::memory_order_relaxed);
            delay = NextPassDelay(delay, std::chrono::duration_cast<std::chrono::microseconds>(now - lastPass), largest,
                                  overran);
            lastPass = now;
            if (largest == 0 && !overran && mWakeFd >= 0 && !PassesAwaited())
                SleepUntilWoken(); // nothing came since the last pass: no pass until a line comes
            else
                WaitForWake(delay);
        }
        Flush();
    }
    catch (...)
    {
        // The writer never lets an exception out of its thread.
    }
}

void CLogBuffers::WakeWriter()
{
    if (mWakeFd < 0)
        return;
    const uint64_t one = 1;
    // Never blocks: a full counter already wakes the writer.
    [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof(one));
}

void CLogBuffers::WaitForWake(std::chrono::microseconds timeout)
{
    const int64_t us = timeout.count();
    timespec time{};
    time.tv_sec = static_cast<time_t>(us / 1000000);
    time.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    if (mWakeFd < 0)
    {
        // No way to be woken: a stop is seen after at most one period.
        time.tv_sec = 0;
        time.tv_nsec = static_cast<long>(std::min<int64_t>(us < 0 ? INT64_MAX : us, kFlushPeriodMs * 1000)) * 1000;
        ::nanosleep(&time, nullptr);
        return;
    }
    pollfd wake{mWakeFd, POLLIN, 0};
    if (::ppoll(&wake, 1, us < 0 ? nullptr : &time, nullptr) > 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(mWakeFd, &count, sizeof(count));
    }
}

void CLogBuffers::SleepUntilWoken()
{
    uint64_t seen = mSignal.load();
    bool unread = false;
    for (const Slot& slot : mSlots)
    {
        if (slot.inUse.load(std::memory_order_acquire) &&
            (slot.ownerEnded.load(std::memory_order_acquire) || slot.ring.ReadIndex() != slot.ring.WriteIndex()))
            unread = true;
    }
    // A line counted after the look at the rings makes the sleep fail.
    if (unread || mStop.load(std::memory_order_acquire) || !mSignal.compare_exchange_strong(seen, seen | kAsleep))
        return;
    WaitForWake(std::chrono::microseconds(-1));
    mSignal.fetch_and(~kAsleep);
}

bool CLogBuffers::PassesAwaited()
{
    std::lock_guard<std::mutex> lock(mPassMutex);
    return mPassWaiters > 0;
}

void CLogBuffers::CountPass(bool done)
{
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mPassMutex);
        ++(done ? mPassesDone : mPassesBegun);
        notify = done && mPassWaiters > 0;
    }
    if (notify)
        mPassDone.notify_all();
}

bool CLogBuffers::WaitForWriterPasses(int n)
{
    std::unique_lock<std::mutex> lock(mPassMutex);
    // A line queued before the call is visible to every pass that begins after this lock.
    const uint64_t target = mPassesBegun + static_cast<uint64_t>(std::max(n, 0));
    ++mPassWaiters;
    WakeWriter(); // a writer asleep for good makes no pass on its own
    mPassDone.wait(lock, [&] {
        return mPassesDone >= target || !mRunning.load(std::memory_order_acquire) ||
               mStop.load(std::memory_order_acquire);
    });
    --mPassWaiters;
    return mPassesDone >= target;
}

void CLogBuffers::StartThread()
{
    if (mRunning.load(std::memory_order_acquire))
        return;

    PrintToOutput("LOG - START THREAD " + mModulePath + "\n");
    std::lock_guard<std::mutex> lock(mStartStopMutex);
    if (mRunning.load(std::memory_order_acquire))
        return;
    mStop.store(false, std::memory_order_release);
    try
    {
        mTask = std::async(std::launch::async, [this] { ThreadLoop(); });
        mRunning.store(true, std::memory_order_release);
    }
    catch (const std::exception& e)
    {
        mStop.store(true, std::memory_order_release);
        PrintToOutput(std::string("LOG - START THREAD failed : ") + e.what() + "\n");
    }
}

void CLogBuffers::StopThread()
{
    if (!mRunning.load(std::memory_order_acquire))
        return;

    PrintToOutput("LOG - STOP THREAD asked " + mModulePath + "\n");
    {
        std::lock_guard<std::mutex> lock(mStartStopMutex);
        if (mRunning.load(std::memory_order_acquire))
        {
            mStop.store(true, std::memory_order_release);
            WakeWriter();
            {
                std::lock_guard<std::mutex> passLock(mPassMutex);
            }
            mPassDone.notify_all(); // waiters for passes that will not come
            try
            {
                mTask.get();
            }
            catch (...)
            {
                // The writer lets nothing out of its loop, so only the future itself can fail here; the Flush below
                // writes whatever the writer left. Logging from here would recurse into the logger.
            }
            mRunning.store(false, std::memory_order_release);
        }
    }
    Flush(); // lines that arrived while the writer was ending
    PrintToOutput("LOG FLUSH DONE " + mModulePath + "\n");
}

int CLogBuffers::GetSlotOfCurrentThread() const
{
    const CLogThreadSlotInfo& info = tSlotInfo;
    return info.generation == mGeneration ? info.slot : -1;
}

int CLogBuffers::GetSlotsInUse() const
{
    int count = 0;
    for (const Slot& slot : mSlots)
        count += slot.inUse.load(std::memory_order_acquire) ? 1 : 0;
    return count;
}
