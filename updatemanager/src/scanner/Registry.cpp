/*
 * Answers registry reads for "regkey" rules. ReadRegistryString turns a textual key path into a
 * RegistryRoot and a sub-key, then asks an IRegistry for the value. That registry is either the
 * shared NoRegistry from DefaultRegistry or a MapRegistry whose values come from Set. Parsing
 * keeps no state; the only shared object is the single NoRegistry.
 */
#include "updatemanager/src/scanner/Registry.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <utility>

namespace Velmaro::UpdateManager
{
namespace
{
// The reader's buffer holds 2048 characters with the terminator.
constexpr std::size_t kMaxValueBytes = 2048;

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        // Only the text is folded to upper case, so the prefix must already be upper case, as
        // every root name in kRoots is.
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}
} // namespace

bool NoRegistry::QueryString(RegistryRoot /*root*/, const std::string& /*subKey*/, const std::string& /*valueName*/,
                             std::string& /*value*/) const
{
    return false;
}

void MapRegistry::Set(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                      const std::string& value)
{
    // Set overwrites any earlier value stored under the same root, sub-key and value name.
    mValues[std::make_tuple(root, subKey, valueName)] = value;
}

bool MapRegistry::QueryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                              std::string& value) const
{
    const auto found = mValues.find(std::make_tuple(root, subKey, valueName));
    if (found == mValues.end())
        return false;
    value = found->second;
    return true;
}

std::shared_ptr<const IRegistry> DefaultRegistry()
{
    static const std::shared_ptr<const IRegistry> registry = std::make_shared<NoRegistry>();
    return registry;
}

bool ReadRegistryString(const IRegistry& registry, const std::string& keyPath, const std::string& valueName,
                        std::string& value)
{
    static const std::array<std::pair<const char*, RegistryRoot>, 3> kRoots = {{
        {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
        {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    }};
    // The end iterator marks "no root matched"; the loop stops at the first name that prefixes the
    // path.
    const auto* root = kRoots.end();
    for (const auto* candidate = kRoots.begin(); candidate != kRoots.end(); ++candidate)
    {
        if (StartsWithNoCase(keyPath, candidate->first))
        {
            root = candidate;
            break;
        }
    }
    if (root == kRoots.end())
        return false;

    // Example: "HKEY_LOCAL_MACHINE\Software\App" gives LocalMachine and the sub-key
    // "Software\App".
    const auto separator = keyPath.find('\\');
    const std::string subKey = separator == std::string::npos ? keyPath : keyPath.substr(separator + 1);
    std::string read;
    // A 2047-character value fits the buffer with its terminator, but 2048 characters fail. On
    // every failure `value` is left untouched.
    if (!registry.QueryString(root->second, subKey, valueName, read) || read.size() >= kMaxValueBytes)
        return false;
    value = std::move(read);
    return true;
}
} // namespace Velmaro::UpdateManager
