// Hosts that end, or unload the module, with the plug-in's editor still open, and hosts that destroy their window
// right after the editor's first paint, through both of the built bundle's entries. Each host is the test tool
// editor_exit_host, run as a child process in this test's X server with Xlib's default error handler: an X error
// the editor causes ends it, and so does a crash or a sanitizer's report. Only the host's own ending may show.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace
{
struct ExitCase
{
    const char* mName;
    std::vector<std::string> mArguments; // before the bundle: the host's options
    std::vector<std::string> mEnding;    // after the bundle: the form and the ending
    int mStatus;                         // the exit status the host's own ending gives
    const char* mXError;                 // the one X error the ending provokes, or null
    int mHosts;                          // hosts run one after the other
};

void PrintTo(const ExitCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mName;
}

std::size_t Count(const std::string& inText, const std::string& inWhat)
{
    std::size_t count = 0;
    for (std::size_t at = inText.find(inWhat); at != std::string::npos; at = inText.find(inWhat, at + 1))
        ++count;
    return count;
}

class EditorExitTest : public testing::TestWithParam<ExitCase>
{
};

TEST_P(EditorExitTest, TheHostEndsAsItsOwnEndingSays)
{
    const ExitCase& exitCase = GetParam();
    lumbra_test::TempFolder folder;
    std::vector<std::string> argv{lumbra_test::EnvPath("LUMBRA_EDITOR_EXIT_HOST")};
    argv.insert(argv.end(), exitCase.mArguments.begin(), exitCase.mArguments.end());
    argv.push_back(lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE"));
    argv.insert(argv.end(), exitCase.mEnding.begin(), exitCase.mEnding.end());
    const std::string errors = folder / "stderr.txt";

    for (int run = 0; run < exitCase.mHosts && !HasFailure(); ++run)
    {
        SCOPED_TRACE("host " + std::to_string(run + 1) + " of " + std::to_string(exitCase.mHosts));
        lumbra_test::ChildProcess host;
        ASSERT_TRUE(host.Start(argv, lumbra_test::EnvironmentWith({{"XDG_DATA_HOME", folder / "userdata"}}),
                               folder / "stdout.txt", errors))
            << host.Error();
        int status = -1;
        ASSERT_TRUE(host.Wait(lumbra_test::kHangBound, status)) << "the host is still running";
        const std::string text = lumbra_test::ReadFile(errors);
        EXPECT_EQ(host.Result().signal, 0) << text;
        EXPECT_EQ(status, exitCase.mStatus) << text;
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error",
                                   "double free", "editor_exit_host:"})
            EXPECT_EQ(text.find(report), std::string::npos) << text;
        EXPECT_EQ(Count(text, "X Error of failed request"), exitCase.mXError != nullptr ? 1U : 0U) << text;
        if (exitCase.mXError != nullptr)
        {
            EXPECT_NE(text.find(exitCase.mXError), std::string::npos) << text;
        }
    }
}

// The order that raced goes wrong mostly with a process's first editor, in most such hosts: several hosts open it
// twice each.
constexpr int kFirstPaintHosts = 5;

INSTANTIATE_TEST_SUITE_P(
    BothEntries, EditorExitTest,
    testing::Values(ExitCase{"Vst2Return", {}, {"vst2", "return"}, 0, nullptr, 1},
                    ExitCase{"Vst2Exit", {}, {"vst2", "exit"}, 0, nullptr, 1},
                    ExitCase{"Vst2Unload", {}, {"vst2", "unload"}, 0, nullptr, 1},
                    ExitCase{"Vst2XErrorInACallback", {}, {"vst2", "x-error"}, 1, "(X_GetProperty)", 1},
                    ExitCase{"Vst2FirstPaint", {}, {"vst2", "first-paint", "2"}, 0, nullptr, kFirstPaintHosts},
                    ExitCase{"Vst2FirstPaintStrict", {"--strict-x"}, {"vst2", "first-paint", "2"}, 0, nullptr, 1},
                    ExitCase{"Vst3Return", {}, {"vst3", "return"}, 0, nullptr, 1},
                    ExitCase{"Vst3Exit", {}, {"vst3", "exit"}, 0, nullptr, 1},
                    ExitCase{"Vst3Unload", {}, {"vst3", "unload"}, 0, nullptr, 1},
                    ExitCase{"Vst3XErrorInACallback", {}, {"vst3", "x-error"}, 1, "(X_GetProperty)", 1},
                    ExitCase{"Vst3FirstPaint", {}, {"vst3", "first-paint", "2"}, 0, nullptr, kFirstPaintHosts},
                    ExitCase{"Vst3FirstPaintStrict", {"--strict-x"}, {"vst3", "first-paint", "2"}, 0, nullptr, 1}),
    [](const testing::TestParamInfo<ExitCase>& inInfo) { return std::string(inInfo.param.mName); });
} // namespace
