#pragma once

#include <memory>
#include <string>
#include <vector>

#include "updatemanager/src/scanner/Registry.h"

namespace Velmaro::UpdateManager
{
// Finds an installed product's version by one rule of the scanner definition. Records on the local channel.
// Threads: the scanning thread only. Failures: never throws; a rule that finds nothing answers false.
class VersionFinder
{
public:
    virtual ~VersionFinder() = default;
    // True when a version was read into `version`; `exists` tells whether the file the rule points to exists
    // (whether or not a version could be read).
    virtual bool FindVersion(std::string& version, bool& exists) const = 0;
};

// A file whose fixed file-information record gives the version. On success logs "FileVersion: Found version "
// + version + " for item " + path (info).
class FileVersionFinder : public VersionFinder
{
public:
    // `path` with its placeholder already expanded (ExpandPathPlaceholders).
    explicit FileVersionFinder(std::string path);
    bool FindVersion(std::string& version, bool& exists) const override;
    const std::string& GetPath() const;

private:
    std::string mPath;
};

// A registry value names a folder; the version is read from folder / subFolder / fileName ("/" only between
// non-empty parts, every "\" of the file name and sub-folder taken as "/"). On success logs
// "RegKeyVersion: Found version " + version + " for item " + keyPath + "/" + valueName (info).
class RegKeyVersionFinder : public VersionFinder
{
public:
    // `key` is split at its last "/" or "\" into keyPath and valueName (no separator: keyPath empty).
    RegKeyVersionFinder(std::shared_ptr<const IRegistry> registry, const std::string& key, std::string fileName,
                        std::string subFolder);
    bool FindVersion(std::string& version, bool& exists) const override;

    const std::string& GetKeyPath() const;
    const std::string& GetValueName() const;
    const std::string& GetFileName() const;
    const std::string& GetSubFolder() const;

private:
    std::shared_ptr<const IRegistry> mRegistry;
    std::string mKeyPath;
    std::string mValueName;
    std::string mFileName;
    std::string mSubFolder;
};

// A product's rules, tried in order: version starts as "unknown", `exists` is the OR of every tried finder's
// flag, the first finder that answers true wins (later ones are not tried). None: logs "VersionFinderSet:
// Didn't find any version number." (info).
class VersionFinderSet : public VersionFinder
{
public:
    void Add(std::unique_ptr<VersionFinder> finder);
    std::size_t Size() const;
    bool FindVersion(std::string& version, bool& exists) const override;

private:
    std::vector<std::unique_ptr<VersionFinder>> mFinders;
};

// A path that starts with exactly "<pf86>", "<pf64>", "<data>" or "<user>" (case matters) gets that token
// replaced by the known folder (Program Files x86, Program Files, ProgramData, the home folder; each with its
// environment override), without adding a separator. Unknown tokens, tokens elsewhere and failed look-ups
// leave the text as it is. Then every "\" becomes "/" (definitions are written with Windows separators).
std::string ExpandPathPlaceholders(const std::string& path);
} // namespace Velmaro::UpdateManager
