#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace Velmaro::UpdateManager
{
enum class RegistryRoot
{
    CurrentUser,  // "HKEY_CURRENT_USER"
    LocalMachine, // "HKEY_LOCAL_MACHINE"
    ClassesRoot,  // "HKEY_CLASSES_ROOT"
};

// Where "regkey" rules read a product's installation folder. There is no registry here: the default store finds
// nothing, and tests inject values.
//
// Threads: read by the thread that scans (the message thread). Failures: never throws; a value that is absent
// (or not a string) answers false.
class IRegistry
{
public:
    virtual ~IRegistry() = default;
    virtual bool QueryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                             std::string& value) const = 0;
};

// The default: every query answers false.
class NoRegistry : public IRegistry
{
public:
    bool QueryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                     std::string& value) const override;
};

// Values held in memory, for tests. Sub-keys and value names compare exactly.
class MapRegistry : public IRegistry
{
public:
    void Set(RegistryRoot root, const std::string& subKey, const std::string& valueName, const std::string& value);
    bool QueryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                     std::string& value) const override;

private:
    std::map<std::tuple<RegistryRoot, std::string, std::string>, std::string> mValues;
};

// A process-wide NoRegistry.
std::shared_ptr<const IRegistry> DefaultRegistry();

// Reads a string value: the root is the first of "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"
// that prefixes `keyPath` without regard to case (none: false); the sub-key is `keyPath` after its first "\"
// (the whole path when it has none). A value of 2048 bytes or more (the reader's buffer) answers false.
bool ReadRegistryString(const IRegistry& registry, const std::string& keyPath, const std::string& valueName,
                        std::string& value);
} // namespace Velmaro::UpdateManager
