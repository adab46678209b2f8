#include "updater/src/Relaunch.h"

namespace Velmaro::Updater
{
RelaunchState& GetRelaunchState()
{
    static RelaunchState state;
    return state;
}

int ExecProgram(const std::string& program, const std::vector<std::string>& argv)
{
    return -1;
}

void FlushLogs()
{
}

int FinishProcess(const RelaunchState& state, const ExecFunction& exec)
{
    return 1;
}
} // namespace Velmaro::Updater
