#pragma once

#include <string>
#include <vector>

namespace Velmaro::UpdateManager
{
// Starts a program and waits for it to end. No shell is involved: the arguments reach the program exactly as
// given, without added quotes.
//
// Threads: any; Run blocks the calling thread (the install thread) until the program ends, without a time-out.
// Failures: never throws.
class IProcessRunner
{
public:
    virtual ~IProcessRunner() = default;

    // Runs the program open at `fd` (read-only; what runs is exactly the file behind it, no name is looked up)
    // with `arguments` as its whole argument vector (arguments[0] is the program's own name) and the caller's
    // environment. `program` names it in log records only. Answers the exit code 0..255; -1 when the program
    // cannot be started, ends through a signal, or cannot be waited for.
    virtual int Run(const std::string& program, int fd, const std::vector<std::string>& arguments) = 0;
};

// fork and fexecve of the descriptor (no shell; a script's interpreter reads it through /dev/fd) and waitpid,
// retried on EINTR. A failed start is logged on the install channel at error
// ("Could not start " + quoted path + ": " + the system's reason); a signal at error ("... ended by signal N").
class PosixProcessRunner : public IProcessRunner
{
public:
    int Run(const std::string& program, int fd, const std::vector<std::string>& arguments) override;
};

// The runner installers use: a PosixProcessRunner unless a test put another in place. Any thread.
IProcessRunner& GetProcessRunner();

// Test seam: every later GetProcessRunner answers `runner` until the scope ends. Set it while no installer runs.
class ScopedProcessRunner
{
public:
    explicit ScopedProcessRunner(IProcessRunner& runner);
    ~ScopedProcessRunner();
    ScopedProcessRunner(const ScopedProcessRunner&) = delete;
    ScopedProcessRunner& operator=(const ScopedProcessRunner&) = delete;

private:
    IProcessRunner* mPrevious;
};
} // namespace Velmaro::UpdateManager
