#include "log/InstanceCounter.h"

#include <mutex>
#include <string>

#include "log/CLog.h"

namespace Velmaro::WrapperLib
{
namespace
{
std::mutex gInstanceMutex;
int gInstanceCount = 0;

// The counts belong with the logger's texts: to its output (its file when one is open), or to standard output
// while no logger exists. Printing never creates the logger.
void Print(const std::string& text)
{
    if (CLog* log = CLog::GetExistingInstance())
        log->PrintToOutput(text);
    else
        CLogBuffers::PrintToStdout(text);
}
}

void InstanceCounter::AddInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    ++gInstanceCount;
    Print("FirstCtor " + std::to_string(gInstanceCount) + "\n");
}

void InstanceCounter::RemoveInstance(const char* text)
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    --gInstanceCount;
    Print(std::string(text != nullptr ? text : "") + " " + std::to_string(gInstanceCount));
    if (gInstanceCount <= 0)
    {
        Print(" KILL\n");
        CLog::Kill();
    }
    Print("\n");
}

int InstanceCounter::GetCount()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    return gInstanceCount;
}
}
