// A loadable module with a logger of its own, as a hosted plug-in has one beside its host's.
#include "log/CLog.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Creates the module's logger when it does not exist yet and reads the configuration.
MODULE_EXPORT void ModuleLogReadConf(const char* path)
{
    CLog::GetInstance()->ReadConf(path);
}

MODULE_EXPORT void ModuleLogInfo(const char* category, const char* text)
{
    CLog::LogInfo(category, text);
}

// Writes out the lines logged so far and nothing else (no texts of a stop).
MODULE_EXPORT void ModuleLogWriteOut()
{
    CLog::GetInstance()->Flush();
}

// Every line logged so far has been written out when it returns.
MODULE_EXPORT void ModuleLogFlush()
{
    CLog::GetInstance()->StopThread();
}

MODULE_EXPORT void ModuleLogKill()
{
    CLog::Kill();
}
