#include "updatemanager/src/ProcessRunner.h"

namespace Velmaro::UpdateManager
{
int PosixProcessRunner::Run(const std::string& program, const std::vector<std::string>& arguments)
{
    return -1;
}

IProcessRunner& GetProcessRunner()
{
    static PosixProcessRunner runner;
    return runner;
}

ScopedProcessRunner::ScopedProcessRunner(IProcessRunner& runner) : mPrevious(nullptr)
{
}

ScopedProcessRunner::~ScopedProcessRunner() = default;
} // namespace Velmaro::UpdateManager
