#include "updatemanager/src/download/ActiveDownloader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/updatemanager/support/UpdaterLogSession.h"

using Velmaro::UpdateManager::ActiveDownloader;

namespace
{
std::vector<std::string> DownloadLines(const lumbra_test::updater::UpdaterLogSession& log)
{
    return log.LinesContaining("| download |");
}
} // namespace

// Destroying the worker right after posting: every task still runs, in order; throwing tasks are logged and the
// worker carries on; the start and exit records frame everything.
TEST(ActiveDownloader, RunsTasksInOrderSurvivesThrowsAndFramesItsRecords)
{
    lumbra_test::updater::UpdaterLogSession log;
    std::vector<int> ran; // written by the worker only, read after the join
    {
        auto worker = ActiveDownloader::Create("Prod X");
        worker->Post([&ran] { ran.push_back(1); });
        worker->Post([] { throw std::runtime_error("disk gone"); });
        worker->Post([&ran] { ran.push_back(2); });
        worker->Post([] { throw 42; });
        worker->Post([&ran] { ran.push_back(3); });
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    const auto lines = DownloadLines(log);
    ASSERT_GE(lines.size(), 4U);
    EXPECT_NE(lines.front().find("<info> ActiveDownloader Start Thread Prod X"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("<info> ActiveDownloader Exit ThreadProd X"), std::string::npos) << lines.back();
    EXPECT_EQ(log.LinesContaining("<error>").size(), 2U);
    EXPECT_EQ(log.LinesContaining("disk gone").size(), 1U);
}
