/*
 * Resolves each KnownFolder to a path. An absolute environment value is used first; otherwise the
 * code falls back to a fixed path or to one under the home folder. Results never end in "/" unless
 * they are the root itself. GetHomeFolder falls back from $HOME to the user database.
 */
#include "platform/KnownFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Velmaro::Platform
{
namespace
{
// Removes trailing "/" from a path, keeping a lone "/" (the root).
std::string WithoutTrailingSeparators(std::string path)
{
    // E.g. "/home/u//" becomes "/home/u", and "///" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An absolute path from the environment, or nothing.
bool FromEnvironment(const char* name, std::string& path)
{
    const char* value = std::getenv(name);
    // The first-character test treats both an empty and a relative value as unset.
    if (value == nullptr || value[0] != '/')
        return false;
    path = WithoutTrailingSeparators(value);
    return true;
}

bool UnderHome(const char* sub, std::string& path)
{
    std::string home;
    if (!GetHomeFolder(home))
        return false;
    // With home "/" this gives "/Desktop" rather than "//Desktop".
    path = (home == "/" ? std::string() : home) + "/" + sub;
    return true;
}
}

bool GetHomeFolder(std::string& path)
{
    if (FromEnvironment("HOME", path))
        return true;

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the limit is indeterminate; 16384 bytes are then used for the
    // entry's strings.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A failed lookup, no entry for the uid, or a home that is missing or relative all give false.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr || result->pw_dir[0] != '/')
        return false;
    path = WithoutTrailingSeparators(result->pw_dir);
    return true;
}

bool GetKnownFolder(KnownFolder folder, std::string& path)
{
    std::string found;
    bool ok = false;
    switch (folder)
    {
    case KnownFolder::ProgramData:
        ok = FromEnvironment("XDG_DATA_HOME", found) || UnderHome(".local/share", found);
        break;
    case KnownFolder::ProgramFilesX86:
        if (!FromEnvironment("LUMBRA_PROGRAM_FILES_X86_DIR", found))
            found = "/opt";
        ok = true;
        break;
    case KnownFolder::ProgramFiles:
        if (!FromEnvironment("LUMBRA_PROGRAM_FILES_DIR", found))
            found = "/opt";
        ok = true;
        break;
    case KnownFolder::Desktop:
        ok = FromEnvironment("XDG_DESKTOP_DIR", found) || UnderHome("Desktop", found);
        break;
    case KnownFolder::Downloads:
        ok = FromEnvironment("XDG_DOWNLOAD_DIR", found) || UnderHome("Downloads", found);
        break;
    case KnownFolder::Profile:
        ok = GetHomeFolder(found);
        break;
    }
    // path is written only on success; otherwise the caller's value stays as it was.
    if (ok)
        path = found;
    return ok;
}
}
