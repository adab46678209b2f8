/*
 * Builds and searches the ordered list of folders where the module looks for its files, and holds
 * the product name, the user data folder and the resources folder. The first method that needs the
 * list fills it lazily under mFoldersGuard, through InitProgramDataPathLocked and
 * FillSearchFolders. Look-ups copy the list under the lock and test candidates outside it. The
 * resources folder has its own mutex, and that mutex is never taken while mFoldersGuard is held.
 */
#include "log/Resources.h"

#include "log/CLog.h"
#include "log/PathTools.h"
#include "platform/FileRead.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Velmaro
{
namespace
{
const char* const kCategory = "description";

// Only a regular file counts, checked on the opened file without blocking: a FIFO under a searched name
// must not stall the look-up. Something else under the name is worth an error.
bool IsReadableFile(const std::string& inPath)
{
    // Missing is the ordinary miss of a search and stays quiet; any other status that is not OK is
    // logged before the candidate is skipped.
    const Platform::FileReadStatus status = Platform::ProbeRegularFile(inPath);
    if (status != Platform::FileReadStatus::kOk && status != Platform::FileReadStatus::kMissing)
        CLog::LogError(kCategory, "[CONF] File passed over (", Platform::DescribeFileRead(status), ") : ", inPath);
    return status == Platform::FileReadStatus::kOk;
}

// A folder, or a link to one.
bool IsFolder(const std::string& inPath)
{
    struct stat st = {};
    return ::stat(inPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWanted(const std::string& inPath, Resources::eLookup inLookup)
{
    return inLookup == Resources::eLookup::kNativeBundle ? IsFolder(inPath) : IsReadableFile(inPath);
}
}

bool Resources::InitProgramDataPath()
{
    std::lock_guard<std::mutex> lock(mFoldersGuard);
    return InitProgramDataPathLocked();
}

bool Resources::InitProgramDataPathLocked()
{
    // A non-empty list means a finished fill: FillSearchFolders either adds all seven entries or
    // none.
    if (!mSearchFolders.empty())
        return true;

    std::string programData;
    const bool haveProgramData = GetKnownFolderPath(KnownFolder::ProgramData, programData);
    // Logged before the check, so a failed look-up still shows what came back.
    CLog::LogInfo(kCategory, "[CONF] ProgramData Path : ", programData);
    if (!haveProgramData)
    {
        CLog::LogError(kCategory, "[CONF] ProgramData not found - Path : ", programData);
        return false;
    }

    const std::string modulePath = GetModuleFilePath();
    CLog::LogNotice(kCategory, "[CONF] GetDyLibFullPath filename:", modulePath);
    // GetModuleFilePath already falls back to the program's path, so empty here means neither path
    // could be found.
    if (modulePath.empty())
    {
        CLog::LogNotice(kCategory, "[CONF] DyLibFullPath not found - Path : ", modulePath);
        return false;
    }
    return FillSearchFolders(programData, modulePath);
}

bool Resources::InitSearchFolders(const std::string& inProgramData, const std::string& inModulePath)
{
    std::lock_guard<std::mutex> lock(mFoldersGuard);
    if (!mSearchFolders.empty())
        return true;
    return FillSearchFolders(inProgramData, inModulePath);
}

bool Resources::FillSearchFolders(const std::string& inProgramData, const std::string& inModulePath)
{
    if (inProgramData.empty() || inModulePath.empty())
    {
        CLog::LogError(kCategory, "[CONF] Cannot build the search folders, ProgramData : ", inProgramData,
                       " module : ", inModulePath);
        return false;
    }

    // Example: "/opt/v/lib/Lumbra.so" gives the product "Lumbra" and the binary folder
    // "/opt/v/lib/"; a module directly under "/" gives the folder "/".
    mProductName = RemoveExtension(GetFileNameOfPath(inModulePath));
    CLog::LogNotice(kCategory, "[CONF] productname:", mProductName);

    const std::string binaryFolder = GetParentFolderPath(inModulePath) + "/";
    CLog::LogNotice(kCategory, "[CONF] Get Current Binary Folder absolute path:", binaryFolder);

    mSearchFolders.push_back(binaryFolder);
    mSearchFolders.push_back(binaryFolder + "resources/");
    mSearchFolders.push_back(binaryFolder + "../resources/");
    mSearchFolders.push_back(binaryFolder + "../");
    mSearchFolders.push_back(std::string()); // the current directory

    const std::string productData = inProgramData + "/Velmaro/" + mProductName + "/";
    CLog::LogNotice(kCategory, "[CONF] Get Program Data Product Absolute path:", productData);
    mSearchFolders.push_back(productData);
    mSearchFolders.push_back(productData + "resources/");
    // The user data folder is set in the same fill as the list, so it is empty exactly while the
    // list is.
    mUserDataFolder = productData;
    return true;
}

bool Resources::FindFile(const std::string& inName, std::string& outFullPath, eLookup inLookup)
{
    // Absolute names bypass both the search folders and the lazy fill.
    if (!inName.empty() && inName[0] == '/')
    {
        if (IsWanted(inName, inLookup))
        {
            outFullPath = inName;
            CLog::LogInfo(kCategory, "[CONF] File found on ", inName);
            return true;
        }
        CLog::LogWarning(kCategory, "[CONF] File not found on ", inName, "\n");
        return false;
    }

    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(mFoldersGuard);
        if (mSearchFolders.empty())
            InitProgramDataPathLocked(); // a failure leaves the list empty and is retried next time
        // The copy lets the candidates be tested, and logged, without holding the lock.
        folders = mSearchFolders;
    }
    // The logger reads its configuration from the product-independent folder at start: configuration
    // look-ups end there, so "log.conf" is found wherever the logger itself finds it.
    if (inLookup == eLookup::kConfiguration)
    {
        const std::string fixedConf = CLog::GetFixedConfPath();
        if (!fixedConf.empty())
            folders.push_back(GetParentFolderPath(fixedConf) + "/");
    }

    std::string tried;
    for (const std::string& folder : folders)
    {
        // The empty entry stands for the current directory, which only kAnyFile look-ups may use.
        if (folder.empty() && inLookup != eLookup::kAnyFile)
            continue;
        const std::string candidate = folder + inName;
        if (IsWanted(candidate, inLookup))
        {
            outFullPath = candidate;
            CLog::LogInfo(kCategory, "[CONF] File found on ", candidate);
            return true;
        }
        // Every failed candidate goes into one warning, one per line, which is logged once the
        // list is exhausted.
        tried += candidate;
        tried += "\n";
    }
    CLog::LogWarning(kCategory, "[CONF] File not found on ", tried);
    return false;
}

void Resources::AddSearchFolder(const std::string& inFolder)
{
    std::string folder = inFolder;
    {
        std::lock_guard<std::mutex> lock(mFoldersGuard);
        if (mSearchFolders.empty())
            InitProgramDataPathLocked();
        // The check comes after the lazy fill, so an empty folder still fills the default list.
        if (folder.empty())
            return;
        if (folder.back() != '/')
            folder += '/';
        mSearchFolders.insert(mSearchFolders.begin(), folder);
    }
    // Set after mFoldersGuard is released, so the two mutexes are never held together.
    SetResourcesFolder(folder);
}

std::vector<std::string> Resources::GetSearchFolders() const
{
    std::lock_guard<std::mutex> lock(mFoldersGuard);
    return mSearchFolders;
}

std::string Resources::GetProductName() const
{
    std::lock_guard<std::mutex> lock(mFoldersGuard);
    return mProductName;
}

std::string Resources::GetUserDataFolder()
{
    std::lock_guard<std::mutex> lock(mFoldersGuard);
    if (mSearchFolders.empty())
        InitProgramDataPathLocked();
    return mUserDataFolder;
}

bool Resources::CreateUserDataFolder(const std::string& inSubFolder, std::string& outPath, const char* inCategory)
{
    const std::string base = GetUserDataFolder();
    if (base.empty())
    {
        ReportNoUserDataFolder(inCategory);
        return false;
    }
    // The base ends in "/", so inSubFolder is appended without a separator: "tmp" gives
    // "<base>tmp/".
    std::string path = base + inSubFolder;
    if (path.back() != '/')
        path += '/';

    std::string error;
    if (!CreateOwnerOnlyFolders(path, error))
    {
        // Every reader of the folder asks again: the reason and what it means are said once.
        if (!mNoUserDataFolderSaid.load())
            CLog::LogError(inCategory, "[CONF] ", error);
        // The exchange inside ReportNoUserDataFolder sets the flag checked above, so later
        // failures log nothing at all.
        ReportNoUserDataFolder(inCategory);
        return false;
    }
    outPath = path;
    return true;
}

void Resources::ReportNoUserDataFolder(const char* inCategory)
{
    // exchange reads and sets the flag in one step, so concurrent callers log the message only
    // once between them.
    if (mNoUserDataFolderSaid.exchange(true))
        return;
    CLog::LogError(inCategory, "no user data folder: user presets, MIDI configurations, the live map and "
                               "preferences are neither read nor kept");
}

std::string Resources::GetResourcesFolder() const
{
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mResourcesGuard);
        // Copied under the lock; the error is logged after the lock is released.
        folder = mResourcesFolder;
    }
    if (folder.empty())
        CLog::LogError(kCategory, "Resources Folder not yet defined");
    return folder;
}

void Resources::SetResourcesFolder(const std::string& inFolder)
{
    std::lock_guard<std::mutex> lock(mResourcesGuard);
    mResourcesFolder = inFolder;
}
}
