/*
 * Starts an external program with posix_spawn, waits for it and turns the wait status into its
 * exit code, or -1 for any failure to start, wait or end normally. SpawnAttributes gives the child
 * an empty signal mask and default handling for every signal. GetProcessRunner answers the POSIX
 * runner unless a ScopedProcessRunner has installed another one, which its destructor replaces
 * with the one it displaced.
 */
#include "updatemanager/src/ProcessRunner.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updatemanager/src/UpdateManagerLog.h"
#include "updatemanager/src/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
namespace
{
// Not owned: an installed runner must outlive the ScopedProcessRunner that installed it; null
// selects the built-in POSIX runner.
std::atomic<IProcessRunner*> gRunner{nullptr};

// Frees the spawn attributes on every path out.
class SpawnAttributes
{
public:
    // mReady keeps the destructor from destroying an object whose init failed, and makes Prepare
    // answer ENOMEM in that case.
    SpawnAttributes() { mReady = ::posix_spawnattr_init(&mAttributes) == 0; }
    ~SpawnAttributes()
    {
        if (mReady)
            ::posix_spawnattr_destroy(&mAttributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The child starts with no blocked signal and default handlers: the installer must not inherit what this
    // process ignores or blocks (SIGPIPE, the UI framework's masks).
    int Prepare()
    {
        if (!mReady)
            return ENOMEM;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int result = ::posix_spawnattr_setsigmask(&mAttributes, &none);
        if (result == 0)
            result = ::posix_spawnattr_setsigdefault(&mAttributes, &all);
        if (result == 0)
            result = ::posix_spawnattr_setflags(&mAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return result;
    }

    const posix_spawnattr_t* Get() const { return &mAttributes; }

private:
    posix_spawnattr_t mAttributes{};
    bool mReady = false;
};
} // namespace

int PosixProcessRunner::Run(const std::string& program, const std::vector<std::string>& arguments)
{
    try
    {
        // argv points into `arguments`, which stays alive through the spawn; arguments[0] becomes
        // the child's argv[0], while the program path is passed separately.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str())); // posix_spawn takes char* const[]
        argv.push_back(nullptr);

        SpawnAttributes attributes;
        int result = attributes.Prepare();
        pid_t pid = -1;
        if (result == 0)
            result = ::posix_spawn(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ);
        if (result != 0)
        {
            UPDATER_LOG(Install, error) << "Could not start " << QuotedPath(program) << ": "
                                        << std::generic_category().message(result);
            return -1;
        }

        int status = 0;
        pid_t waited = -1;
        // A wait interrupted by a signal is retried; any other waitpid error ends in -1.
        do
            waited = ::waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited != pid)
        {
            UPDATER_LOG(Install, error) << "Could not wait for " << QuotedPath(program) << ": "
                                        << std::generic_category().message(errno);
            return -1;
        }
        // Example: a child that calls exit(3) gives 3; one ended by a signal is logged with the
        // signal number and gives -1.
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
        {
            UPDATER_LOG(Install, error) << QuotedPath(program) << " ended by signal " << WTERMSIG(status);
            return -1;
        }
        return -1;
    }
    catch (...)
    {
        return -1;
    }
}

IProcessRunner& GetProcessRunner()
{
    static PosixProcessRunner runner;
    IProcessRunner* replacement = gRunner.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : runner;
}

// Scopes must end in reverse order of construction, because each destructor restores the runner
// its own constructor displaced.
ScopedProcessRunner::ScopedProcessRunner(IProcessRunner& runner)
    : mPrevious(gRunner.exchange(&runner, std::memory_order_acq_rel))
{
}

ScopedProcessRunner::~ScopedProcessRunner()
{
    gRunner.store(mPrevious, std::memory_order_release);
}
} // namespace Velmaro::UpdateManager
