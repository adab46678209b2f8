// A loadable module that instantiates CSingleton<SharedSingleton> on its own, as a plug-in would.
#include <string>

#include "log/PathTools.h"
#include "tests/log/module/SharedSingleton.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT void* ModuleSingletonInstance()
{
    return SharedSingleton::GetInstance();
}

MODULE_EXPORT void ModuleSingletonKill()
{
    SharedSingleton::Kill();
}

// Writes the module's own path (as the path helper finds it) into `out`; false when it does not fit.
MODULE_EXPORT bool ModuleFilePath(char* out, unsigned long capacity)
{
    const std::string path = Velmaro::GetModuleFilePath();
    if (path.size() + 1 > capacity)
        return false;
    path.copy(out, path.size());
    out[path.size()] = '\0';
    return true;
}
