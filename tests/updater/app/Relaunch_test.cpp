/*
 * Checks that FinishProcess execs the relaunch arguments, with the first one as the program, only
 * when a relaunch was requested and arguments exist, and otherwise answers the stored exit code.
 * The exec is injected as a lambda, so no process is replaced. ExecProgram is also run for real on
 * a missing path.
 */
#include "updater/src/Relaunch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using Velmaro::Updater::ExecProgram;
using Velmaro::Updater::FinishProcess;
using Velmaro::Updater::RelaunchState;
using Strings = std::vector<std::string>;

struct Exec
{
    int calls = 0;
    std::string program;
    Strings argv;
};

struct Case
{
    const char* name;
    bool requested;
    Strings arguments;
    int exitCode;
    int expectedAnswer;
    bool expectExec;
};

TEST(Relaunch, FinishProcessExecsTheArgumentsAsGivenOnlyWhenRequested)
{
    // Spaces, quotes and an empty string show that exec receives the raw arguments, not the quoted
    // copies built in the loop below.
    const Strings arguments{"/opt/My App/app", "a b", "\"q\"", ""};
    const Case cases[] = {
        {"requested with arguments: exec returns", true, arguments, 0, 1, true},
        {"requested without arguments", true, {}, 0, 0, false},
        {"not requested", false, arguments, 0, 0, false},
        {"failed start-up", false, {}, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RelaunchState state;
        state.relaunchRequested = c.requested;
        state.relaunchArguments = c.arguments;
        for (const std::string& argument : c.arguments)
            state.quotedArguments.push_back("\"" + argument + "\"");
        state.exitCode = c.exitCode;
        Exec exec;
        const int answer = FinishProcess(state, [&exec](const std::string& program, const Strings& argv) {
            ++exec.calls;
            exec.program = program;
            exec.argv = argv;
            // -1 mimics an exec that came back. The first row then expects FinishProcess to answer
            // 1 even though exitCode is 0.
            return -1;
        });
        EXPECT_EQ(answer, c.expectedAnswer);
        EXPECT_EQ(exec.calls, c.expectExec ? 1 : 0);
        if (c.expectExec)
        {
            EXPECT_EQ(exec.program, "/opt/My App/app");
            EXPECT_EQ(exec.argv, arguments);
        }
    }
}

TEST(Relaunch, ExecOfAMissingProgramAnswers)
{
    // A real exec of a path that does not exist answers -1 instead of replacing the test process.
    EXPECT_EQ(ExecProgram("/nonexistent/lumbra/program", {"/nonexistent/lumbra/program", "x"}), -1);
}
} // namespace
