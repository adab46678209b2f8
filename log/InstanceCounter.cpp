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
}

void InstanceCounter::AddInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    ++gInstanceCount;
    CLogBuffers::PrintToStdout("FirstCtor " + std::to_string(gInstanceCount) + "\n");
}

void InstanceCounter::RemoveInstance(const char* text)
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    --gInstanceCount;
    CLogBuffers::PrintToStdout(std::string(text != nullptr ? text : "") + " " + std::to_string(gInstanceCount));
    if (gInstanceCount <= 0)
    {
        CLogBuffers::PrintToStdout(" KILL\n");
        CLog::Kill();
    }
    CLogBuffers::PrintToStdout("\n");
}

int InstanceCounter::GetCount()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    return gInstanceCount;
}
}
