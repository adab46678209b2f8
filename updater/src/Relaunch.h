#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Velmaro::Updater
{
// Process-wide state that outlives the application object: filled from the command line before the message
// loop, the flag copied by JUCEUpdaterApplication::shutdown, read by the entry point after the loop.
// Message thread (main thread) only.
struct RelaunchState
{
    std::vector<std::string> relaunchArguments; // as given; execv receives these
    std::vector<std::string> quotedArguments;   // stored form (RelaunchArguments)
    bool relaunchRequested = false;             // RelaunchRequested
    int exitCode = 0;                           // 1 for the early failures of start-up
};
RelaunchState& GetRelaunchState();

// Replaces the process: (program, argv) with argv[0] the program. Answers only when it failed.
using ExecFunction = std::function<int(const std::string& program, const std::vector<std::string>& argv)>;
// execv; logs are flushed first.
int ExecProgram(const std::string& program, const std::vector<std::string>& argv);

// Flushes the update-manager log and the process-wide log (before execv and every exit).
void FlushLogs();

// The end of the process after the message loop: with relaunchRequested and arguments, calls `exec` with the
// first argument as the program and all arguments as the vector, exactly as given (no quotes added or kept),
// and answers 1 when it returns; else answers state.exitCode (0 after a normal quit, with or without a failed
// update). Logs are flushed before `exec` and before answering.
int FinishProcess(const RelaunchState& state, const ExecFunction& exec);
} // namespace Velmaro::Updater
