#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "log/CSingleton.h"

namespace Velmaro
{
// Where the module finds its files, and the resources folder of the running product.
//
// Search folders, in order, for a module at <B>/<product>.so (in the bundle, B is Contents/x86_64-linux):
//   B/, B/resources/, B/../resources/, B/../, "" (the current directory),
//   <ProgramData>/Velmaro/<product>/, <ProgramData>/Velmaro/<product>/resources/
// The list is filled once, lazily, by the first look-up (or InitProgramDataPath).
class Resources : public CSingleton<Resources>
{
public:
    // What a look-up is for. Native code and the product's own configuration ("log.conf") are never taken
    // from the current directory: a file planted wherever a host happens to run must not be loaded.
    // kNativeBundle looks for a bundle folder of native code (a folder, or a link to one) instead of a file.
    enum class eLookup
    {
        kAnyFile,
        kNativeCode,
        kConfiguration,
        kNativeBundle
    };

    // Fills the search folders from the ProgramData folder and this module's path. False, with the
    // list left empty, when either is unknown; true when the list is (or already was) filled.
    bool InitProgramDataPath();

    // The filling itself, from the given ProgramData folder and module file path. Does nothing and
    // answers true when the list is already filled.
    bool InitSearchFolders(const std::string& inProgramData, const std::string& inModulePath);

    // Finds a readable regular file (a FIFO or device is passed over without blocking): an absolute name
    // is taken as it is when it exists, a relative one is tried in every search folder in order and the
    // first hit wins; a kConfiguration look-up then tries the logger's own folder, ProgramData + "/Velmaro/"
    // (where the logger reads "log.conf" at start). On success the full path is stored in outFullPath; otherwise
    // outFullPath is unchanged and the result is false.
    bool FindFile(const std::string& inName, std::string& outFullPath, eLookup inLookup = eLookup::kAnyFile);

    // Puts a folder in front of the search folders, so the folder added last is searched first, and makes it
    // the resources folder. A missing trailing "/" is added. The default folders are filled first when the
    // list is still empty; an empty folder only does that.
    void AddSearchFolder(const std::string& inFolder);

    // A copy of the search folders (empty until filled).
    std::vector<std::string> GetSearchFolders() const;

    // The module's file name without extension; empty until the search folders are filled.
    std::string GetProductName() const;

    // Where the product writes its data (user presets, "tmp"): <ProgramData>/Velmaro/<product>/, ending
    // in "/". The bundle itself is read-only. Empty while the search folders cannot be filled.
    std::string GetUserDataFolder();

    // Creates <user data folder>/inSubFolder (each missing level owner-only) and answers its path ending
    // in "/" in outPath; an empty inSubFolder creates the user data folder itself. False, logged, when
    // the folder is unknown or cannot be made (said once, in inCategory); nothing is thrown.
    bool CreateUserDataFolder(const std::string& inSubFolder, std::string& outPath,
                              const char* inCategory = "description");

    // Says, in inCategory, that there is no user data folder and that nothing the product writes is kept:
    // once for the whole process (each reader of the folder would otherwise say it again).
    void ReportNoUserDataFolder(const char* inCategory);

    // The folder holding the processor contents file. Set by the processor's and the controller's
    // initialize (the last assignment wins), read by any thread. Empty, with an error logged, while unset.
    std::string GetResourcesFolder() const;
    void SetResourcesFolder(const std::string& inFolder);

protected:
    Resources() = default;
    ~Resources() override = default;

private:
    friend class CSingleton<Resources>;

    bool InitProgramDataPathLocked();
    bool FillSearchFolders(const std::string& inProgramData, const std::string& inModulePath);

    // Held for the lazy filling and for copying the list: a look-up never sees a half-filled list.
    mutable std::mutex mFoldersGuard;
    std::vector<std::string> mSearchFolders;
    std::string mProductName;
    std::string mUserDataFolder;
    std::atomic<bool> mNoUserDataFolderSaid{false};

    // Instances initialise on different threads.
    mutable std::mutex mResourcesGuard;
    std::string mResourcesFolder;
};
}
