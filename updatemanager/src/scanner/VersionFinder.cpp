/*
 * Finds a product's installed version one rule at a time. FileVersionFinder checks a fixed path,
 * and RegKeyVersionFinder builds the path from a registry folder plus a sub-folder and file name.
 * VersionFinderSet tries a product's finders in order until one reads a version. Paths from
 * definitions go through ExpandPathPlaceholders before a FileVersionFinder gets them. Each finder
 * reports existence apart from the version, so a file with no readable version still counts as
 * present.
 */
#include "updatemanager/src/scanner/VersionFinder.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

#include "platform/KnownFolders.h"
#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updatemanager/src/scanner/FileVersion.h"

namespace Velmaro::UpdateManager
{
namespace
{
bool PathExists(const std::string& path)
{
    struct stat info
    {
    };
    // An empty path counts as absent without calling stat.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string WithForwardSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// "/" between two non-empty parts, unless the left one already ends with it.
std::string JoinPath(const std::string& left, const std::string& right)
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    return left.back() == '/' ? left + right : left + "/" + right;
}
} // namespace

FileVersionFinder::FileVersionFinder(std::string path) : mPath(std::move(path)) {}

bool FileVersionFinder::FindVersion(std::string& version, bool& exists) const
{
    // `exists` is set before the version read, so a file without version information reports true
    // here while the call answers false.
    exists = PathExists(mPath);
    if (!exists || !GetFileVersionString(mPath, version))
        return false;
    UPDATER_LOG(Local, info) << "FileVersion: Found version " << version << " for item " << mPath;
    return true;
}

const std::string& FileVersionFinder::GetPath() const
{
    return mPath;
}

// A null registry falls back to DefaultRegistry, so FindVersion can always dereference mRegistry.
RegKeyVersionFinder::RegKeyVersionFinder(std::shared_ptr<const IRegistry> registry, const std::string& key,
                                         std::string fileName, std::string subFolder)
    : mRegistry(registry ? std::move(registry) : DefaultRegistry()),
      mFileName(std::move(fileName)),
      mSubFolder(std::move(subFolder))
{
    // Example: "HKEY_LOCAL_MACHINE\Software\App\InstallDir" gives keyPath
    // "HKEY_LOCAL_MACHINE\Software\App" and the value name "InstallDir". With no separator,
    // keyPath stays empty and ReadRegistryString finds no root.
    const auto separator = key.find_last_of("/\\");
    if (separator == std::string::npos)
    {
        mValueName = key;
        return;
    }
    mKeyPath = key.substr(0, separator);
    mValueName = key.substr(separator + 1);
}

bool RegKeyVersionFinder::FindVersion(std::string& version, bool& exists) const
{
    exists = false;
    std::string folder;
    if (!ReadRegistryString(*mRegistry, mKeyPath, mValueName, folder))
        return false;
    // Only the sub-folder and file name have their "\" converted; the registry folder is used as
    // read. Example: folder "C:/App/", sub-folder "" and file "bin\app" give "C:/App/bin/app".
    const std::string file = JoinPath(JoinPath(folder, WithForwardSlashes(mSubFolder)), WithForwardSlashes(mFileName));
    if (!PathExists(file))
        return false;
    exists = true;
    if (!GetFileVersionString(file, version))
        return false;
    UPDATER_LOG(Local, info) << "RegKeyVersion: Found version " << version << " for item " << mKeyPath << "/"
                             << mValueName;
    return true;
}

const std::string& RegKeyVersionFinder::GetKeyPath() const
{
    return mKeyPath;
}

const std::string& RegKeyVersionFinder::GetValueName() const
{
    return mValueName;
}

const std::string& RegKeyVersionFinder::GetFileName() const
{
    return mFileName;
}

const std::string& RegKeyVersionFinder::GetSubFolder() const
{
    return mSubFolder;
}

void VersionFinderSet::Add(std::unique_ptr<VersionFinder> finder)
{
    if (finder)
        mFinders.push_back(std::move(finder));
}

std::size_t VersionFinderSet::Size() const
{
    return mFinders.size();
}

bool VersionFinderSet::FindVersion(std::string& version, bool& exists) const
{
    version = "unknown";
    exists = false;
    for (const auto& finder : mFinders)
    {
        bool found = false;
        // Each finder writes straight into `version`. `found` is kept per finder and ORed in, so a
        // later finder cannot clear an earlier one's existence flag.
        const bool read = finder->FindVersion(version, found);
        exists = exists || found;
        if (read)
            return true;
    }
    UPDATER_LOG(Local, info) << "VersionFinderSet: Didn't find any version number.";
    return false;
}

std::string ExpandPathPlaceholders(const std::string& path)
{
    static const std::pair<const char*, Platform::KnownFolder> kPlaceholders[] = {
        {"<pf86>", Platform::KnownFolder::ProgramFilesX86},
        {"<pf64>", Platform::KnownFolder::ProgramFiles},
        {"<data>", Platform::KnownFolder::ProgramData},
        {"<user>", Platform::KnownFolder::Profile},
    };
    std::string expanded = path;
    const auto close = path.find('>');
    // Only a path that begins with '<' is tried, and the token runs to the first '>'. Example:
    // "<pf64>\App\app" with Program Files at "/pf" becomes "/pf\App\app", then "/pf/App/app".
    if (!path.empty() && path.front() == '<' && close != std::string::npos)
    {
        const std::string token = path.substr(0, close + 1);
        for (const auto& placeholder : kPlaceholders)
        {
            std::string folder;
            if (token == placeholder.first && Platform::GetKnownFolder(placeholder.second, folder))
            {
                expanded = folder + path.substr(close + 1);
                break;
            }
        }
    }
    return WithForwardSlashes(std::move(expanded));
}
} // namespace Velmaro::UpdateManager
