/*
 * Holds the state that outlives the JUCE application and ends the process. FinishProcess either
 * replaces the process through an ExecFunction or answers the stored exit code, flushing logs on
 * both paths.
 */
#include "updater/src/Relaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include <boost/log/core/core.hpp>

#include "log/CLog.h"
#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::Updater
{
RelaunchState& GetRelaunchState()
{
    static RelaunchState state;
    return state;
}

void FlushLogs()
{
    std::cout.flush();
    std::fflush(stdout);
    boost::log::core::get()->flush();
    // Destroying the process-wide logger writes out its lines; it exists only if something logged through it.
    CLog::Kill();
}

int ExecProgram(const std::string& program, const std::vector<std::string>& argv)
{
    // The pointer array borrows argv's strings, which outlive the call, and ends with the null
    // entry execv requires.
    std::vector<char*> vector;
    vector.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    FlushLogs();
    ::execv(program.c_str(), vector.data());
    // errno is read right after execv, which returns only on failure, before the logging can
    // change it.
    const int error = errno;
    UPDATER_LOG(App, error) << "Could not relaunch " << program << ": " << std::strerror(error);
    return -1;
}

int FinishProcess(const RelaunchState& state, const ExecFunction& exec)
{
    // A requested relaunch with no arguments falls through to the stored exit code.
    if (state.relaunchRequested && !state.relaunchArguments.empty())
    {
        FlushLogs();
        exec(state.relaunchArguments.front(), state.relaunchArguments);
        FlushLogs();
        return 1;
    }
    FlushLogs();
    return state.exitCode;
}
} // namespace Velmaro::Updater
