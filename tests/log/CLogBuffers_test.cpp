#include "log/CLogBuffers.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

#include "log/CLog.h"
#include "tests/log/LineTally.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/WaitUntil.h"

using LogTest::Lines;
using LogTest::Messages;

namespace
{
// ---- ring arithmetic

struct RingCase
{
    uint32_t read;
    uint32_t write;
    size_t n;
    bool accepted;
    uint32_t writeAfter;
};

class RingTest : public ::testing::TestWithParam<RingCase>
{
protected:
    RingTest() : mMemory(CLogRing::kCapacity, '\0') { mRing.Attach(mMemory.data()); }

    // Brings the ring to the given indexes, with unread bytes 'u'.
    void Prepare(uint32_t read, uint32_t write)
    {
        const std::string skip(read, 's');
        ASSERT_TRUE(mRing.TryWrite(skip.data(), skip.size()));
        mRing.ReadAll(mScratch);
        const std::string unread(CLogRing::Unread(read, write), 'u');
        ASSERT_TRUE(mRing.TryWrite(unread.data(), unread.size()));
        ASSERT_EQ(mRing.ReadIndex(), read);
        ASSERT_EQ(mRing.WriteIndex(), write);
    }

    std::string mMemory;
    CLogRing mRing;
    char mScratch[CLogRing::kCapacity];
};

TEST_P(RingTest, WriteThenReadAll)
{
    const RingCase c = GetParam();
    Prepare(c.read, c.write);
    const uint32_t unread = CLogRing::Unread(c.read, c.write);
    const std::string line(c.n, 'n');

    EXPECT_EQ(mRing.TryWrite(line.data(), line.size()), c.accepted);
    const std::string expected = std::string(unread, 'u') + (c.accepted ? line : std::string());
    if (c.accepted)
    {
        EXPECT_EQ(mRing.WriteIndex(), c.writeAfter);
    }
    else
    {
        EXPECT_EQ(mRing.WriteIndex(), c.write); // refused: the unread text stays as it was
    }
    const size_t n = mRing.ReadAll(mScratch);
    EXPECT_EQ(std::string(mScratch, n), expected);
    EXPECT_EQ(mRing.ReadIndex(), mRing.WriteIndex());
}

INSTANTIATE_TEST_SUITE_P(Cases, RingTest,
                         ::testing::Values(RingCase{9990, 9995, 20, true, 15}, // wraps; 25 bytes read back
                                           RingCase{5000, 9990, 10, true, 0},  // ends exactly at the end
                                           RingCase{0, 0, 9999, true, 9999},   // longest line, empty ring
                                           RingCase{100, 100, 9999, true, 99},
                                           RingCase{0, 5000, 4999, true, 9999}, // one byte left free
                                           RingCase{0, 5000, 5000, false, 0},   // would look empty after
                                           RingCase{9000, 100, 8899, true, 8999}, RingCase{9000, 100, 8900, false, 0},
                                           RingCase{200, 199, 1, false, 0})); // ring already full

// ---- the writer's pace

struct PaceCase
{
    int lastDelayMs;
    int sinceLastPassMs;
    size_t largestUnread;
    bool overran;
    int64_t delayUs;
};

class PaceTest : public ::testing::TestWithParam<PaceCase>
{
};

TEST_P(PaceTest, NextPassDelay)
{
    const PaceCase c = GetParam();
    EXPECT_EQ(CLogBuffers::NextPassDelay(std::chrono::milliseconds(c.lastDelayMs),
                                         std::chrono::milliseconds(c.sinceLastPassMs), c.largestUnread, c.overran)
                  .count(),
              c.delayUs);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaceTest,
                         ::testing::Values(PaceCase{200, 200, 0, false, 200000},    // idle
                                           PaceCase{200, 200, 100, false, 200000},  // little to write
                                           PaceCase{200, 200, 2500, false, 200000}, // a quarter ring per period
                                           PaceCase{200, 200, 5000, false, 100000},
                                           PaceCase{100, 100, 9999, false, 25002}, PaceCase{10, 10, 5000, false, 5000},
                                           PaceCase{2, 2, 9999, false, 2000}, // never sooner than the shortest
                                           PaceCase{10, 10, 0, false, 20000}, // grows back twofold at most
                                           PaceCase{10, 10, 100, false, 20000},
                                           PaceCase{2, 12, 2000, false, 4000}, // a late pass that found little
                                           PaceCase{150, 150, 0, false, 200000},
                                           PaceCase{200, 5000, 2500, false, 200000},
                                           PaceCase{200, 200, 0, true, 2000})); // a ring was full meanwhile

// ---- per-thread slots and the writer thread

class CLogBuffersTest : public LogTest::LoggerFixture
{
};

const char kTooMany[] = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.\n";

// Threads that log one line each and then wait until released.
class ParkedThreads
{
public:
    explicit ParkedThreads(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            mThreads.emplace_back([this, i] {
                CLog::LogInfo("buf", "parked ", i);
                std::unique_lock<std::mutex> lock(mMutex);
                ++mReady;
                mChanged.notify_all();
                mChanged.wait(lock, [this] { return mRelease; });
            });
        }
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mReady == count; });
    }

    ~ParkedThreads() { Release(); }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRelease = true;
        }
        mChanged.notify_all();
        for (std::thread& t : mThreads)
            if (t.joinable())
                t.join();
    }

private:
    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mReady = 0;
    bool mRelease = false;
};

TEST_F(CLogBuffersTest, TwentyFirstThreadWritesStraightToTheOutput)
{
    CLog* log = StartLogger("buf debug\n");
    ParkedThreads parked(CLogBuffers::kSlotCount);
    EXPECT_EQ(log->GetSlotsInUse(), CLogBuffers::kSlotCount);

    std::thread([] { CLog::LogInfo("buf", "twenty-first"); }).join();
    // Out at once, without any flush, behind the warning and followed by an empty line.
    const std::string now = Captured();
    const size_t warning = now.find(kTooMany);
    ASSERT_NE(warning, std::string::npos) << now;
    const std::string after = now.substr(warning + sizeof(kTooMany) - 1);
    EXPECT_EQ(after.rfind("[LOG] ", 0), 0u);
    EXPECT_NE(after.find("| twenty-first\n\n"), std::string::npos);

    parked.Release();
    const std::vector<std::string> messages = Messages(Output(), "buf");
    EXPECT_EQ(messages.size(), static_cast<size_t>(CLogBuffers::kSlotCount + 1));
}

TEST_F(CLogBuffersTest, EndedThreadsGiveTheirSlotsBack)
{
    CLog* log = StartLogger("buf debug\n");
    for (int i = 0; i < 3 * CLogBuffers::kSlotCount; ++i)
    {
        std::thread([i] { CLog::LogInfo("buf", "short ", i); }).join();
        log->Flush(); // the writer's pass: copies the last text out, then frees the slot
    }
    EXPECT_EQ(log->GetSlotsInUse(), 0);

    // A live thread keeps its slot across passes of the writer.
    int first = -1;
    int second = -1;
    std::thread([&] {
        CLog::LogInfo("buf", "live 1");
        first = CLog::GetInstance()->GetSlotOfCurrentThread();
        CLog::GetInstance()->Flush();
        CLog::GetInstance()->Flush();
        CLog::LogInfo("buf", "live 2");
        second = CLog::GetInstance()->GetSlotOfCurrentThread();
    }).join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, first);

    const std::string out = Output();
    EXPECT_EQ(out.find("TOO MANY THREADS"), std::string::npos);
    const std::vector<std::string> messages = Messages(out, "buf");
    ASSERT_EQ(messages.size(), static_cast<size_t>(3 * CLogBuffers::kSlotCount + 2));
    for (int i = 0; i < 3 * CLogBuffers::kSlotCount; ++i)
        EXPECT_EQ(messages[i], "short " + std::to_string(i));
}

// A thread-local object made before the thread's first log line is destroyed after the thread has
// given its slot back; what it logs then must not land in a ring that may already be another thread's.
std::atomic<int> gLateSlot{-2};
struct LateLogger
{
    void Touch() {}
    ~LateLogger()
    {
        CLog::LogInfo("buf", "late line");
        gLateSlot = CLog::GetInstance()->GetSlotOfCurrentThread();
    }
};
thread_local LateLogger tLateLogger;

TEST_F(CLogBuffersTest, LineLoggedAfterTheSlotWasGivenBackGoesOutDirectly)
{
    CLog* log = StartLogger("buf debug\n");
    std::thread([] {
        tLateLogger.Touch();
        CLog::LogInfo("buf", "early line");
    }).join();
    EXPECT_EQ(gLateSlot, -1);
    const std::string direct = Captured();
    EXPECT_NE(direct.find("| late line\n"), std::string::npos) << direct;
    EXPECT_EQ(direct.find("TOO MANY THREADS"), std::string::npos);

    log->Flush();
    EXPECT_EQ(log->GetSlotsInUse(), 0);
    std::vector<std::string> messages = Messages(Output(), "buf");
    std::sort(messages.begin(), messages.end()); // the writer may have copied the early line out first
    EXPECT_EQ(messages, (std::vector<std::string>{"early line", "late line"}));
}

TEST_F(CLogBuffersTest, LinesOfEachThreadKeepTheirOrder)
{
    StartLogger("buf debug\n");
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                CLog::LogInfo("buf", t, " ", i);
        });
    }
    for (std::thread& t : threads)
        t.join();

    std::map<int, std::vector<int>> seen;
    for (const std::string& m : Messages(Output(), "buf"))
    {
        const size_t blank = m.find(' ');
        seen[std::stoi(m.substr(0, blank))].push_back(std::stoi(m.substr(blank + 1)));
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
    std::vector<int> expected(kLines);
    for (int i = 0; i < kLines; ++i)
        expected[i] = i;
    for (const auto& [thread, numbers] : seen)
        EXPECT_EQ(numbers, expected) << "thread " << thread;
}

// Logs one line of the body more than the calling thread's ring holds, numbered from 0, with the writer held
// meanwhile: the last line finds the ring full whatever the machine's speed. Returns the count of lines.
int OverrunOwnRing(CLog& log, const std::string& body)
{
    const std::unique_lock<std::mutex> held = log.HoldWriter();
    const int lines = static_cast<int>(CLogRing::kCapacity / body.size()) + 1;
    for (int i = 0; i < lines; ++i)
        CLog::LogInfo("buf", "P0 ", i, " ", body);
    return lines;
}

TEST_F(CLogBuffersTest, OverrunSendsTheRingAndThenTheLineOutDirectly)
{
    CLog* log = StartLogger("buf debug\n");
    const std::string body(3000, 'x');
    int written = OverrunOwnRing(*log, body);
    ASSERT_NE(Captured().find(" [WRITE] Writing too fast, no time to read ! Msg: [LOG] "), std::string::npos);
    CLog::LogInfo("buf", "P0 ", written++, " ", body); // into the ring the overrun emptied

    const LogTest::LineTally tally = LogTest::TallyLines(Output(), 1, written, body);
    EXPECT_TRUE(tally.Clean()) << tally.Summary();
    EXPECT_EQ(tally.lines, written);
}

// With an output file open, what a logging thread writes out by itself goes there too, not to standard output.
TEST_F(CLogBuffersTest, DirectWritesGoToTheOutputFile)
{
    const std::string file = mDir + "/out.txt";
    CLog* log = StartLogger(("OutputFile " + file + "\nbuf debug\n").c_str());
    ClearCaptured();
    const int written = OverrunOwnRing(*log, std::string(3000, 'x'));
    {
        // With this thread's slot taken, the last of these finds none.
        ParkedThreads parked(CLogBuffers::kSlotCount);
    }
    CLog::Kill();

    const std::string text = LogTest::ReadFile(file);
    EXPECT_NE(text.find(" [WRITE] Writing too fast, no time to read ! Msg: [LOG] "), std::string::npos);
    EXPECT_NE(text.find(kTooMany), std::string::npos);
    // Every line, behind a warning or not.
    size_t lines = 0;
    for (size_t at = text.find("| buf "); at != std::string::npos; at = text.find("| buf ", at + 1))
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(written + CLogBuffers::kSlotCount));
    EXPECT_EQ(Captured(), "");
}

// Producers that write far more than their rings hold: every line comes out once, each thread's in order.
struct ProducerCase
{
    int threads;
    int lines;
};

class CLogBuffersProducerTest : public LogTest::LoggerFixture, public ::testing::WithParamInterface<ProducerCase>
{
};

TEST_P(CLogBuffersProducerTest, EveryLineOnceAndInOrder)
{
    const ProducerCase c = GetParam();
    StartLogger("buf debug\n");
    const std::string body(40, 'b');
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
    {
        threads.emplace_back([t, &c, &body] {
            for (int i = 0; i < c.lines; ++i)
                CLog::LogInfo("buf", "P", t, " ", i, " ", body);
        });
    }
    for (std::thread& t : threads)
        t.join();

    const LogTest::LineTally tally = LogTest::TallyLines(Output(), c.threads, c.lines, body);
    EXPECT_TRUE(tally.Clean()) << tally.Summary();
    EXPECT_EQ(tally.lines, int64_t{c.threads} * c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, CLogBuffersProducerTest,
                         ::testing::Values(ProducerCase{1, 20000}, ProducerCase{8, 5000}),
                         [](const ::testing::TestParamInfo<ProducerCase>& caseInfo) {
                             return std::to_string(caseInfo.param.threads) + "Producers";
                         });

TEST_F(CLogBuffersTest, StopFlushesAndTheNextLineStartsTheWriterAgain)
{
    CLog* log = StartLogger("buf debug\n");
    const std::string path = log->GetModulePath();
    EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
    ClearCaptured();
    CLog::LogInfo("buf", "before stop");

    log->StopThread();
    std::string out = Captured();
    // The writer, woken by the line, may copy it out just before the stop: either way it is out by now.
    EXPECT_NE(out.find("LOG - STOP THREAD asked " + path + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("| before stop\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - path.size() - 16), "LOG FLUSH DONE " + path + "\n");
    EXPECT_FALSE(log->IsThreadRunning());

    ClearCaptured();
    log->StopThread(); // not running: nothing happens
    EXPECT_EQ(Captured(), "");

    CLog::LogInfo("buf", "after stop");
    EXPECT_TRUE(log->IsThreadRunning());
    EXPECT_EQ(Captured().rfind("LOG - START THREAD " + path + "\n", 0), 0u);
}

TEST_F(CLogBuffersTest, WriterCopiesLinesOutByItself)
{
    CLog* log = StartLogger("buf debug\n");
    CLog::LogInfo("buf", "first");
    ASSERT_TRUE(log->WaitForWriterPasses(1));
    CLog::LogInfo("buf", "second");
    ASSERT_TRUE(log->WaitForWriterPasses(1));
    EXPECT_EQ(Messages(Captured(), "buf"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(CLogBuffersTest, QuietWriterSleepsUntilTheNextLine)
{
    CLog* log = StartLogger("buf debug\n");
    CLog::LogInfo("buf", "first");
    // Once the line is out and nothing more comes, the writer makes no passes...
    ASSERT_TRUE(
        lumbra_test::WaitUntil([&] { return log->IsWriterAsleep() && Captured().find("first") != std::string::npos; }));
    // ...and the next line wakes it: it goes out with nobody asking for a pass.
    CLog::LogInfo("buf", "second");
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return Captured().find("second") != std::string::npos; }));
    EXPECT_EQ(Messages(Captured(), "buf"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(CLogBuffersTest, WaitingForWriterPassesEndsWhenTheWriterStops)
{
    CLog* log = StartLogger("buf debug\n");
    bool passed = true;
    // Far more passes than come before the stop: the waiter is let go, whether it waits already or not.
    std::thread waiter([&] { passed = log->WaitForWriterPasses(1000000); });
    log->StopThread();
    waiter.join();
    EXPECT_FALSE(passed);
    EXPECT_FALSE(log->WaitForWriterPasses(1)); // not running
}

TEST_F(CLogBuffersTest, ThreadOutlivingItsLoggerEndsCleanly)
{
    StartLogger("buf debug\n");
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    std::thread worker([&] {
        CLog::LogInfo("buf", "first logger");
        {
            std::unique_lock<std::mutex> lock(mutex);
            step = 1;
            changed.notify_all();
            changed.wait(lock, [&] { return step == 2; });
        }
        CLog::LogInfo("buf", "second logger"); // a fresh slot in the new logger
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
    }
    CLog::Kill();
    CLog* second = StartLogger(nullptr); // reads the same configuration again
    {
        std::lock_guard<std::mutex> lock(mutex);
        step = 2;
    }
    changed.notify_all();
    worker.join();
    second->Flush();
    EXPECT_EQ(second->GetSlotsInUse(), 0);
    const std::vector<std::string> messages = Messages(Output(), "buf");
    EXPECT_EQ(messages, (std::vector<std::string>{"first logger", "second logger"}));
}
} // namespace
