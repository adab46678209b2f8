#pragma once

// A program started by a test: its arguments and its whole environment of the test's making, standard input a
// pipe the test may write to or close, standard output and error into files. Nothing else of the test (its X
// connection, its server sockets) leaks into the child. Every wait is bounded; the destructor kills a child still
// running and reaps it.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace lumbra_test
{
using EnvironmentKeys = std::vector<std::pair<std::string, std::string>>;

// This program's environment with inKeys set (replaced or added), as "NAME=value" entries.
inline std::vector<std::string> EnvironmentWith(const EnvironmentKeys& inKeys)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable = *entry;
        bool replaced = false;
        for (const auto& [key, value] : inKeys)
            replaced = replaced || variable.compare(0, key.size() + 1, key + "=") == 0;
        if (!replaced)
            variables.push_back(variable);
    }
    for (const auto& [key, value] : inKeys)
        variables.push_back(key + "=" + value);
    return variables;
}

class ChildProcess
{
public:
    struct Launch
    {
        std::vector<std::string> argv;        // argv[0]: a path, or a name looked up in PATH with searchPath
        std::vector<std::string> environment; // the child's whole environment, "NAME=value" entries
        std::string stdoutPath;               // empty: /dev/null
        std::string stderrPath;               // empty: /dev/null; the same path as stdoutPath: one file for both
        std::string workFolder;               // empty: the test's
        bool searchPath = false;
        bool endWithTest = false; // SIGTERM to the child when the test program dies (a server left behind)
    };

    // How a child ended.
    struct End
    {
        int exitCode = -1; // -1 when it did not exit normally
        int signal = 0;    // the signal that ended it, 0 when none did
    };

    ChildProcess() = default;
    ~ChildProcess()
    {
        Kill();
        CloseInput();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when it cannot be started (Error says why). A program that is missing or cannot be run ends at once
    // with exit code 127 (126: the work folder is missing).
    bool Start(const Launch& inLaunch)
    {
        Kill();
        CloseInput();
        mEnd = End{};
        mError.clear();
        if (inLaunch.argv.empty())
            return Fail("no program");
        // Everything the child uses is made before fork: between fork and exec only async-signal-safe calls.
        std::vector<char*> args;
        for (const std::string& argument : inLaunch.argv)
            args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const std::string& entry : inLaunch.environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        const int output = OpenOutput(inLaunch.stdoutPath);
        const int errors = inLaunch.stderrPath == inLaunch.stdoutPath && !inLaunch.stdoutPath.empty()
                               ? ::fcntl(output, F_DUPFD_CLOEXEC, 0)
                               : OpenOutput(inLaunch.stderrPath);
        int input[2] = {-1, -1};
        if (output < 0 || errors < 0 || ::pipe2(input, O_CLOEXEC) != 0)
        {
            const std::string why = std::string("cannot open the child's files: ") + std::strerror(errno);
            for (const int fd : {output, errors, input[0], input[1]})
                if (fd >= 0)
                    ::close(fd);
            return Fail(why);
        }
        const char* workFolder = inLaunch.workFolder.empty() ? nullptr : inLaunch.workFolder.c_str();
        const bool endWithTest = inLaunch.endWithTest;
        const bool searchPath = inLaunch.searchPath;
        const pid_t parent = ::getpid();
        mPid = ::fork();
        if (mPid == 0)
        {
            if (endWithTest && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent))
                ::_exit(126);
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(errors, STDERR_FILENO);
            ::close_range(3, ~0U, 0);
            if (workFolder != nullptr && ::chdir(workFolder) != 0)
                ::_exit(126);
            if (searchPath)
                ::execvpe(args[0], args.data(), env.data());
            else
                ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
        const int forkError = errno;
        ::close(input[0]);
        ::close(output);
        ::close(errors);
        mInput = input[1];
        if (mPid < 0)
        {
            CloseInput();
            return Fail(std::string("fork failed: ") + std::strerror(forkError));
        }
        return true;
    }

    // The form of the updater's tests: the program, its whole environment and its two output files.
    bool Start(const std::vector<std::string>& inArgv, const std::vector<std::string>& inEnvironment,
               const std::string& inStdoutPath, const std::string& inStderrPath)
    {
        Launch launch;
        launch.argv = inArgv;
        launch.environment = inEnvironment;
        launch.stdoutPath = inStdoutPath;
        launch.stderrPath = inStderrPath;
        return Start(launch);
    }

    bool Running() const { return mPid > 0; }
    const std::string& Error() const { return mError; }
    // How the child ended (after Ended, Wait or Stop said so).
    const End& Result() const { return mEnd; }

    // True once the child has ended (reaped); never waits.
    bool Ended()
    {
        if (mPid <= 0)
            return true;
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) != mPid)
            return false;
        Reaped(status);
        return true;
    }

    // True when the child ended within inBound; exitCode is its exit code, or -1 after a signal. False with no
    // child.
    bool Wait(std::chrono::milliseconds inBound, int& outExitCode)
    {
        if (mPid <= 0)
            return false;
        if (!WaitUntil([this] { return Ended(); }, inBound))
            return false;
        outExitCode = mEnd.exitCode;
        return true;
    }

    void Signal(int inSignal) const
    {
        if (mPid > 0)
            ::kill(mPid, inSignal);
    }

    // Writes inText to the child's standard input; false when it cannot (closed, or the child is gone).
    bool Send(const std::string& inText)
    {
        std::size_t done = 0;
        while (mInput >= 0 && done < inText.size())
        {
            const ssize_t written = ::write(mInput, inText.data() + done, inText.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += static_cast<std::size_t>(written);
        }
        return mInput >= 0;
    }

    void CloseInput()
    {
        if (mInput >= 0)
            ::close(mInput);
        mInput = -1;
    }

    // Ends a server: its input closes, then SIGTERM, then SIGKILL, each with a bounded wait.
    void Stop(std::chrono::milliseconds inGrace = std::chrono::seconds(3))
    {
        CloseInput();
        int code = 0;
        if (mPid > 0 && !Wait(inGrace, code))
        {
            ::kill(mPid, SIGTERM);
            if (!Wait(inGrace, code))
                Kill();
        }
    }

    void Kill()
    {
        if (mPid <= 0)
            return;
        ::kill(mPid, SIGKILL);
        int status = 0;
        if (::waitpid(mPid, &status, 0) == mPid)
            Reaped(status);
        mPid = -1;
    }

private:
    static int OpenOutput(const std::string& inPath)
    {
        return inPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                              : ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }

    void Reaped(int inStatus)
    {
        mPid = -1;
        mEnd.exitCode = WIFEXITED(inStatus) ? WEXITSTATUS(inStatus) : -1;
        mEnd.signal = WIFSIGNALED(inStatus) ? WTERMSIG(inStatus) : 0;
    }

    bool Fail(const std::string& inWhy)
    {
        mPid = -1;
        mError = inWhy;
        return false;
    }

    pid_t mPid = -1;
    int mInput = -1;
    End mEnd;
    std::string mError;
};
} // namespace lumbra_test
