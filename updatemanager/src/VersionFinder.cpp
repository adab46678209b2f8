/*
 * The finders hold their inputs but find nothing: each FindVersion answers false and leaves
 * `version` and `exists` untouched. ExpandPathPlaceholders answers its path unchanged, and the
 * getters answer the stored members.
 */
#include "updatemanager/src/VersionFinder.h"

namespace Velmaro::UpdateManager
{
FileVersionFinder::FileVersionFinder(std::string path) : mPath(std::move(path))
{
}

bool FileVersionFinder::FindVersion(std::string& version, bool& exists) const
{
    return false;
}

const std::string& FileVersionFinder::GetPath() const
{
    return mPath;
}

// The key argument is not stored, so mKeyPath and mValueName keep their declared initial values.
RegKeyVersionFinder::RegKeyVersionFinder(std::shared_ptr<const IRegistry> registry, const std::string& key,
                                         std::string fileName, std::string subFolder)
    : mRegistry(std::move(registry)), mFileName(std::move(fileName)), mSubFolder(std::move(subFolder))
{
}

bool RegKeyVersionFinder::FindVersion(std::string& version, bool& exists) const
{
    return false;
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

// Add takes the finder by value and destroys it on return, so Size answers mFinders.size()
// unchanged by any Add.
void VersionFinderSet::Add(std::unique_ptr<VersionFinder> finder)
{
}

std::size_t VersionFinderSet::Size() const
{
    return mFinders.size();
}

bool VersionFinderSet::FindVersion(std::string& version, bool& exists) const
{
    return false;
}

std::string ExpandPathPlaceholders(const std::string& path)
{
    return path;
}
} // namespace Velmaro::UpdateManager
