// The scope watcher: reports at whole seconds past the threshold, from one thread for the whole process.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/LogCapture.h"
#include "wrapperlib/src/VelmaroProcessor/CLogLock.h"

namespace
{
std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(CLogLock, ReportsAScopeOnlyOnceItOutlastsItsThreshold)
{
    lumbra_test::LogCapture log({"common"});
    {
        CLogLock quick("quick scope", 0);
    }
    auto longScope = std::make_unique<CLogLock>("long scope", 0);
    auto patientScope = std::make_unique<CLogLock>("patient scope", 1500);
    // The first report falls one second into the scope.
    ASSERT_TRUE(log.WaitFor("Execution time too long : long scope"));
    EXPECT_EQ(log.Count("patient scope"), 0u);
    EXPECT_EQ(log.Count("quick scope"), 0u);
    longScope.reset();
    ASSERT_TRUE(log.WaitFor("Execution time too long : patient scope"));
    EXPECT_EQ(log.Count("quick scope"), 0u);
}

TEST(CLogLock, ScopesShareOneWatcherThread)
{
    // A thread sanitizer starts a helper thread of its own along with the process's first thread.
    std::thread([] {}).join();
    const std::size_t before = ThreadCount();
    for (int i = 0; i < 200; ++i)
    {
        CLogLock outer("outer", 2000);
        CLogLock inner("inner", 2000);
    }
    std::thread other([] {
        for (int i = 0; i < 50; ++i)
            CLogLock scope("other thread", 2000);
    });
    other.join();
    // At most the watcher itself, started by the first scope of the process.
    EXPECT_LE(ThreadCount(), before + 1);
}
}
