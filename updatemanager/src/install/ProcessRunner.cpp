/*
 * Runs an installer from a descriptor that is already open. Run builds argv, forks, and the child
 * resets its signal state and calls fexecve. The parent learns of a failed exec through a
 * close-on-exec pipe before it waits for the exit status. GetProcessRunner hands out one
 * process-wide PosixProcessRunner unless a ScopedProcessRunner has put another runner into
 * gRunner. Each scope restores the pointer it replaced when it ends, so nested scopes must end in
 * reverse order.
 */
#include "updatemanager/src/install/ProcessRunner.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updatemanager/src/manager/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
namespace
{
// Null selects the built-in PosixProcessRunner.
std::atomic<IProcessRunner*> gRunner{nullptr};

// Child side of the start, between fork and exec: async-signal-safe calls only. The program starts with no
// blocked signal and default handlers (it must not inherit what this process ignores or blocks: SIGPIPE, the UI
// framework's masks), and sees its own descriptor without close-on-exec, so that an interpreter can open it.
[[noreturn]] void StartChild(int fd, char* const* argv, int reportFd)
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    // sigaction fails for SIGKILL and SIGSTOP; that failure is ignored, as those two cannot be
    // changed anyway.
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // Clearing FD_CLOEXEC keeps the descriptor open across the exec. A script started this way is
    // handed to its interpreter as /dev/fd/N, which would otherwise already be closed.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    ::fexecve(fd, argv, environ);
    // errno is saved before write can change it. _exit skips the atexit handlers and stdio buffers
    // copied from the parent. 127 is never reported, because the parent reads the error from the
    // pipe instead.
    const int failure = errno;
    ssize_t ignored = ::write(reportFd, &failure, sizeof failure);
    static_cast<void>(ignored);
    ::_exit(127);
}
} // namespace

int PosixProcessRunner::Run(const std::string& program, int fd, const std::vector<std::string>& arguments)
{
    try
    {
        // argv is built before fork because allocating in the child is not async-signal-safe. The
        // pointers refer into `arguments` and stay valid for the whole call.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str())); // exec takes char* const[]
        argv.push_back(nullptr);

        // The child reports a failed exec through this pipe; a successful one closes it unwritten.
        int report[2] = {-1, -1};
        // Both pipe ends close on exec, so a successful exec closes the child's write end and the
        // parent's read returns 0.
        if (::pipe2(report, O_CLOEXEC) != 0)
        {
            UPDATER_LOG(Install, error) << "Could not start " << QuotedPath(program) << ": "
                                        << std::generic_category().message(errno);
            return -1;
        }
        const pid_t pid = ::fork();
        if (pid == 0)
            StartChild(fd, argv.data(), report[1]);
        // errno is saved at once, before close can overwrite the fork error.
        const int forkError = errno;
        ::close(report[1]);
        int failure = 0;
        if (pid < 0)
            failure = forkError;
        else
        {
            // The read blocks until the child either execs (0 bytes) or writes its errno
            // (sizeof(int) bytes).
            ssize_t got = -1;
            do
                got = ::read(report[0], &failure, sizeof failure);
            while (got < 0 && errno == EINTR);
            // A short read or a read error is treated as a successful start.
            if (got != static_cast<ssize_t>(sizeof failure))
                failure = 0;
        }
        ::close(report[0]);
        if (failure != 0)
        {
            // The child has already exited with 127; reaping it here leaves no zombie behind.
            if (pid > 0)
            {
                int ignored = 0;
                while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR)
                {
                }
            }
            UPDATER_LOG(Install, error) << "Could not start " << QuotedPath(program) << ": "
                                        << std::generic_category().message(failure);
            return -1;
        }

        int status = 0;
        pid_t waited = -1;
        do
            waited = ::waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        // With an interrupted wait retried, a mismatch here means the child could not be waited
        // for, and errno still holds the reason.
        if (waited != pid)
        {
            UPDATER_LOG(Install, error) << "Could not wait for " << QuotedPath(program) << ": "
                                        << std::generic_category().message(errno);
            return -1;
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
        {
            UPDATER_LOG(Install, error) << QuotedPath(program) << " ended by signal " << WTERMSIG(status);
            return -1;
        }
        // Any status that is neither a normal exit nor a signal also answers -1.
        return -1;
    }
    catch (...)
    {
        // This covers, for example, an allocation failure while building argv, which keeps the
        // never-throws contract.
        return -1;
    }
}

IProcessRunner& GetProcessRunner()
{
    static PosixProcessRunner runner;
    // The acquire load pairs with the release store in ~ScopedProcessRunner, so a replacement
    // runner is fully visible before it is used.
    IProcessRunner* replacement = gRunner.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : runner;
}

// exchange installs the test runner and returns the pointer it replaced, which the destructor puts
// back.
ScopedProcessRunner::ScopedProcessRunner(IProcessRunner& runner)
    : mPrevious(gRunner.exchange(&runner, std::memory_order_acq_rel))
{
}

ScopedProcessRunner::~ScopedProcessRunner()
{
    gRunner.store(mPrevious, std::memory_order_release);
}
} // namespace Velmaro::UpdateManager
