#pragma once

#include <cerrno>
// A program started by a test with an environment of the test's making: standard input a pipe the test may
// close, standard output and error into files. Every wait is bounded; the destructor kills a child still
// running and reaps it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace lumbra_test::updater
{
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess()
    {
        Kill();
        CloseInput();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program (a path; no search). False when it cannot be started.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& stdoutPath, const std::string& stderrPath)
    {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Nothing of the test (its X connection, its server sockets) leaks into the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& argument : argv)
            args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        env.reserve(environment.size() + 1);
        for (const std::string& entry : environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        const int started = ::posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        mInput = input[1];
        if (started != 0)
        {
            mPid = -1;
            CloseInput();
            return false;
        }
        return true;
    }

    bool Running() const { return mPid > 0; }

    // True when the child ended within `timeout`; `exitCode` is its exit code, or -1 after a signal.
    bool Wait(std::chrono::milliseconds timeout, int& exitCode)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (mPid > 0)
        {
            int status = 0;
            const pid_t ended = ::waitpid(mPid, &status, WNOHANG);
            if (ended == mPid)
            {
                mPid = -1;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Writes `text` to the child's standard input; false when it cannot (closed, or the child is gone).
    bool Send(const std::string& text)
    {
        std::size_t done = 0;
        while (mInput >= 0 && done < text.size())
        {
            const ssize_t written = ::write(mInput, text.data() + done, text.size() - done);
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
    void Stop()
    {
        CloseInput();
        int code = 0;
        if (mPid > 0 && !Wait(std::chrono::seconds(3), code))
        {
            ::kill(mPid, SIGTERM);
            if (!Wait(std::chrono::seconds(3), code))
                Kill();
        }
    }

    void Kill()
    {
        if (mPid <= 0)
            return;
        ::kill(mPid, SIGKILL);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mPid = -1;
    }

private:
    pid_t mPid = -1;
    int mInput = -1;
};
} // namespace lumbra_test::updater
