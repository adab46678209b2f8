#include "platform/ModulePath.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>

namespace Velmaro::Platform
{
std::string CanonicalPath(const std::string& path)
{
    if (path.empty())
        return {};
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string GetProgramPath()
{
    return CanonicalPath("/proc/self/exe");
}

std::string GetModulePathOf(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return {};
    // The program itself has an empty name in the loader's list; the loader would answer argv[0],
    // which is relative to a working folder that may have changed since.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return GetProgramPath();
    return CanonicalPath(map->l_name);
}
}
