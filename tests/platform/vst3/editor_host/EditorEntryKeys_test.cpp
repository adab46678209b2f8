// Where the keys go through each of the built bundle's entries (VST2 and VST3), in a host window that keeps its
// keys in a focus proxy as a GTK-like toolkit does: the test tool editor_exit_host (ending "keys") leaves the tag
// box in each way and closes a dialog, checks after each that the X focus is back on the proxy and that no key
// typed then reached the box, and writes every check that failed. Run in a plain server and under two window
// managers (CMakeLists.txt).

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace
{
class EditorEntryKeysTest : public testing::TestWithParam<const char*>
{
};

TEST_P(EditorEntryKeysTest, TheKeysGoBackToTheHostsProxy)
{
    lumbra_test::TempFolder folder;
    const std::string errors = folder / "stderr.txt";
    lumbra_test::ChildProcess host;
    ASSERT_TRUE(host.Start({lumbra_test::EnvPath("LUMBRA_EDITOR_EXIT_HOST"), lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE"),
                            GetParam(), "keys"},
                           lumbra_test::EnvironmentWith({{"XDG_DATA_HOME", folder / "userdata"}}),
                           folder / "stdout.txt", errors))
        << host.Error();
    int status = -1;
    // Each of its checks waits at most the hang bound.
    ASSERT_TRUE(host.Wait(10 * lumbra_test::kHangBound, status)) << "the host is still running";
    const std::string text = lumbra_test::ReadFile(errors);
    EXPECT_EQ(host.Result().signal, 0) << text;
    EXPECT_EQ(status, 0) << text;
}

INSTANTIATE_TEST_SUITE_P(BothEntries, EditorEntryKeysTest, testing::Values("vst2", "vst3"),
                         [](const testing::TestParamInfo<const char*>& inInfo) { return std::string(inInfo.param); });
} // namespace
