/*
 * Drives MultiThreadLoader::Load with a fake loader whose Parse counts its calls, records the
 * path, signals its entry and can block until released. As the expectations show, Load returns 0
 * for a first successful read, 1 for a path already read, 2 for a caller that waited on another
 * thread's successful read, and 3 for any failure. The tests also check the logged notices and
 * that Parse runs at most once per path. Paths come from a process-wide counter, because loaded
 * paths are remembered for as long as the process runs.
 */
#include "basictools/MultiThreadLoader.h"

#include "tests/basictools/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

using lumbra_test::LogCapture;
using Velmaro::MultiThreadLoader;

namespace
{
enum class Outcome
{
    kSucceed,
    kReturnFailure,
    kThrowStd,
    kThrowOther
};

// A loader whose read can be held open until the test releases it.
class FakeLoader : public MultiThreadLoader
{
public:
    // inHold makes Parse wait on mRelease after signalling its entry, so a test can catch a read
    // while it is in progress.
    explicit FakeLoader(Outcome inOutcome = Outcome::kSucceed, bool inHold = false) : mOutcome(inOutcome), mHold(inHold)
    {
    }

    unsigned Parse() override
    {
        ++mCalls;
        // Load sets mContentPath before Parse runs, as the first test checks.
        mSeenPath = mContentPath;
        // A promise can be set only once, so each FakeLoader supports a single Parse, and the
        // tests use a fresh loader for each Load.
        mEntered.set_value();
        if (mHold)
            mRelease.get_future().wait();
        switch (mOutcome)
        {
        case Outcome::kReturnFailure:
            return 3;
        case Outcome::kThrowStd:
            throw std::runtime_error("boom");
        case Outcome::kThrowOther:
            // Throws a value that is not a std::exception, to reach Load's catch-all path.
            throw 42;
        default:
            return 0;
        }
    }

    void WaitEntered() { mEnteredFuture.wait(); }
    void Release() { mRelease.set_value(); }

    std::atomic<int> mCalls{0};
    std::string mSeenPath;

private:
    Outcome mOutcome;
    bool mHold;
    std::promise<void> mEntered;
    // Declared after mEntered, so it is initialized from an already constructed promise.
    std::future<void> mEnteredFuture = mEntered.get_future();
    std::promise<void> mRelease;
};

// Each test uses its own paths: the loader's state lives as long as the process.
std::string UniquePath(const std::string& inTag)
{
    static std::atomic<int> sCounter{0};
    // For example "/contents/seq_0.xml" for the first call.
    return "/contents/" + inTag + "_" + std::to_string(sCounter++) + ".xml";
}

// A hung call fails the test instead of hanging it (this is not a speed check).
template <typename T>
T GetOrFail(std::future<T>& ioFuture)
{
    // The twenty seconds only bound a hang. abort is used because the std::async future's
    // destructor would otherwise wait forever on the stuck call.
    if (ioFuture.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "Load did not return";
        std::abort();
    }
    return ioFuture.get();
}
} // namespace

TEST(MultiThreadLoader, FirstCallReadsLaterCallsDoNot)
{
    LogCapture log({"description", "timing"});
    const std::string path = UniquePath("seq");
    FakeLoader first, second;
    EXPECT_EQ(MultiThreadLoader::Load(&first, path), 0u);
    EXPECT_EQ(first.mSeenPath, path);
    // The second loader's Parse never runs; 1 marks a path that was already read.
    EXPECT_EQ(MultiThreadLoader::Load(&second, path), 1u);
    EXPECT_EQ(second.mCalls, 0);
    EXPECT_TRUE(log.Contains("| notice | Read Content Structure with path " + path));
    EXPECT_TRUE(log.Contains("| notice | File already initialized " + path));
    EXPECT_TRUE(log.Contains("[XML] Time to read file : "));
    EXPECT_TRUE(log.Contains(" ms " + path));
}

TEST(MultiThreadLoader, FailedReadIsRememberedAsFailed)
{
    struct Case
    {
        Outcome outcome;
        const char* logged;
    };
    const Case cases[] = {
        {Outcome::kReturnFailure, nullptr},
        {Outcome::kThrowStd, " : boom"},
        {Outcome::kThrowOther, ""},
    };
    for (const Case& c : cases)
    {
        LogCapture log({"description"});
        const std::string path = UniquePath("fail");
        FakeLoader failing(c.outcome), later;
        // Whether Parse returns 3, throws a std::exception or throws anything else, Load returns 3
        // and the path stays failed.
        EXPECT_EQ(MultiThreadLoader::Load(&failing, path), 3u);
        EXPECT_EQ(MultiThreadLoader::Load(&later, path), 3u);
        EXPECT_EQ(later.mCalls, 0); // never retried over half-filled tables
        // For a non-std exception nothing follows the path in the message, and a returned failure
        // is not checked in the log.
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.Contains("| error  | [XML] Error on parse file " + path + c.logged));
        }
    }
}

TEST(MultiThreadLoader, CallerArrivingDuringTheReadWaitsAndGetsItsOutcome)
{
    for (const Outcome outcome : {Outcome::kSucceed, Outcome::kThrowStd})
    {
        LogCapture log({"description"});
        const std::string path = UniquePath("wait");
        FakeLoader reader(outcome, true), waiter;
        auto first = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&reader, path); });
        // Makes sure the reader owns the read before the second caller arrives.
        reader.WaitEntered();
        auto second = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&waiter, path); });
        // The wait notice proves the second caller is blocked on this path rather than reading it
        // itself.
        ASSERT_TRUE(log.WaitFor("Init in progress, wait for join" + path));
        // A zero-length wait confirms it has not returned while the reader is held.
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        reader.Release();

        const bool succeeded = outcome == Outcome::kSucceed;
        EXPECT_EQ(GetOrFail(first), succeeded ? 0u : 3u);
        // A waiter gets 2 after a successful read and the reader's 3 after a failed one.
        EXPECT_EQ(GetOrFail(second), succeeded ? 2u : 3u);
        EXPECT_EQ(waiter.mCalls, 0);
        EXPECT_FALSE(log.Contains("assert fail"));
        if (succeeded)
        {
            EXPECT_TRUE(log.Contains("Initialization done, exit"));
        }
    }
}

TEST(MultiThreadLoader, PathsAreExactTexts)
{
    const std::string base = UniquePath("case");
    // Variants that differ by suffix, letter case or separator: substr(9) drops "/contents" and
    // substr(10) drops "/contents/". Each one counts as a new path and is read once.
    const std::string paths[] = {base, base + "X", "/CONTENTS" + base.substr(9), "\\contents\\" + base.substr(10)};
    for (const std::string& path : paths)
    {
        FakeLoader loader;
        EXPECT_EQ(MultiThreadLoader::Load(&loader, path), 0u) << path;
        EXPECT_EQ(loader.mCalls, 1) << path;
    }
}

TEST(MultiThreadLoader, OtherCallersAreAnsweredWhileReadsQueue)
{
    // A reads P1 and holds the process-wide read; B or E must wait for it to read P2 (the other waits for
    // that read); C waits for P1's result.
    // Meanwhile D, asking for an already read path, must get its answer: nobody waits for the read
    // while holding the map.
    const std::string p1 = UniquePath("p1"), p2 = UniquePath("p2"), p3 = UniquePath("p3");
    FakeLoader done;
    // p3 is fully read beforehand, so D's later call needs only the stored answer.
    ASSERT_EQ(MultiThreadLoader::Load(&done, p3), 0u);

    LogCapture log({"description"});
    FakeLoader a(Outcome::kSucceed, true), b, c, d, e;
    auto ra = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&a, p1); });
    a.WaitEntered();
    auto rb = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&b, p2); });
    auto re = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&e, p2); });
    ASSERT_TRUE(log.WaitFor("Init in progress, wait for join" + p2)); // B or E has claimed P2
    auto rc = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&c, p1); });
    ASSERT_TRUE(log.WaitFor("Init in progress, wait for join" + p1));
    auto rd = std::async(std::launch::async, [&] { return MultiThreadLoader::Load(&d, p3); });
    // D gets its answer while A still holds the read, which shows the path table is not held
    // during that wait.
    EXPECT_EQ(GetOrFail(rd), 1u);
    EXPECT_EQ(b.mCalls + e.mCalls, 0); // still queued behind A's read

    a.Release();
    EXPECT_EQ(GetOrFail(ra), 0u);
    EXPECT_EQ(GetOrFail(rc), 2u);
    const unsigned resultB = GetOrFail(rb), resultE = GetOrFail(re);
    // Whichever of B and E read p2 returns 0 and the other returns 2; between them Parse ran once.
    EXPECT_EQ(std::min(resultB, resultE), 0u);
    EXPECT_EQ(std::max(resultB, resultE), 2u);
    EXPECT_EQ(b.mCalls + e.mCalls, 1);
}

TEST(MultiThreadLoader, NoLoaderIsAFailure)
{
    EXPECT_EQ(MultiThreadLoader::Load(nullptr, UniquePath("null")), 3u);
}
