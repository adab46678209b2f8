/*
 * Neither registry stores or finds anything. Both QueryString methods answer false and leave
 * `value` untouched, MapRegistry::Set discards its arguments, DefaultRegistry answers a null
 * pointer and ReadRegistryString answers false.
 */
#include "updatemanager/src/Registry.h"

namespace Velmaro::UpdateManager
{
bool NoRegistry::QueryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                             std::string& value) const
{
    return false;
}

void MapRegistry::Set(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                      const std::string& value)
{
}

bool MapRegistry::QueryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                              std::string& value) const
{
    return false;
}

std::shared_ptr<const IRegistry> DefaultRegistry()
{
    return {};
}

bool ReadRegistryString(const IRegistry& registry, const std::string& keyPath, const std::string& valueName,
                        std::string& value)
{
    return false;
}
} // namespace Velmaro::UpdateManager
