/*
 * Keeps the preset cache as an ordered vector of records and builds it from the preset folders.
 * PresetList's lookups walk mRecords front to back, and most stop at the first record matching
 * bank and name, so the order left by Add, Sort or a load decides which duplicate wins. Loading
 * goes from root to origin folders, bank folders and files. ListPresetFiles gathers sorted paths
 * through ListEntries, then LoadPresetFiles reads each file, names the record after its file and
 * folder, and charges it against a memory budget. The free filters and name collectors work on
 * identity vectors such as those from GetIds or GetAllIds.
 */
#include "jucevelmarolib/src/Preset/PresetList.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "log/CLog.h"
#include "log/CTiming.h"
#include "wrapperlib/src/VST3/Presets/PresetFiles.h"
#include "wrapperlib/src/VST3/Presets/PresetNames.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

namespace fs = std::filesystem;

namespace
{

// Compares only bank and name. Type and factory flag are ignored, so a user record and a factory
// record with the same bank and name both match.
bool SameBankAndName(const PresetDataId& inId, const std::string& inBank, const std::string& inName)
{
    return inId.mBankName == inBank && inId.mPresetName == inName;
}

// Case-insensitive first, byte order to break ties: the same order on every file system.
bool FolderOrder(const fs::path& inA, const fs::path& inB)
{
    // Both directions are compared folded. When neither is less, the names differ only in case (or
    // are equal) and byte order decides. For example "apple" sorts before "Banana" by folding, and
    // "Pad" before "pad" by byte order because 'P' is below 'p'.
    const std::string a = inA.filename().string();
    const std::string b = inB.filename().string();
    const bool lessFolded = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
    const bool greaterFolded = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
    if (lessFolded != greaterFolded)
        return lessFolded;
    return a < b;
}

// Chooses what ListEntries keeps: directories, or regular files.
enum class EntryKind
{
    kFolder,
    kFile
};

// ".<name>.XXXXXX": the shape of what a save of an earlier version, interrupted by a crash, left beside its
// target. A preset may have such a name too (".My.Preset"): only the stored name tells them apart.
bool HasOldTempFileShape(const std::string& inName)
{
    // The shortest match is 9 characters: a dot, a one-character name, a dot, then six letters or
    // digits. ".Pad.a1B2c3" has 11 characters and passes, with its second dot at index 4, which is
    // size - 7.
    const std::size_t size = inName.size();
    if (size < 9 || inName[0] != '.' || inName[size - 7] != '.')
        return false;
    return std::all_of(inName.end() - 6, inName.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The folders or regular files directly in inFolder, sorted. A folder that cannot be listed is logged and
// gives what was gathered before the failure; so is, among files, a FIFO, device or socket (never opened).
std::vector<fs::path> ListEntries(const fs::path& inFolder, EntryKind inKind)
{
    std::vector<fs::path> entries;
    std::error_code error;
    // The error-code form never throws. A failed open leaves error set, so the loop is skipped and
    // the failure is logged below.
    fs::directory_iterator it(inFolder, error);
    const fs::directory_iterator end;
    while (!error && it != end)
    {
        std::error_code typeError;
        // The status follows symlinks. An entry whose type cannot be read is dropped without a log
        // line.
        const fs::file_status status = it->status(typeError);
        const bool wanted = inKind == EntryKind::kFolder ? fs::is_directory(status) : fs::is_regular_file(status);
        // A name no preset can have: a save in progress, or its leftover.
        const bool temporary = inKind == EntryKind::kFile && !IsValidPathName(it->path().filename().string());
        // Only files of another kind (FIFO, device, socket) are logged. Folders met while listing
        // files, names that IsValidPathName rejects, and non-folders met while listing folders are
        // all skipped silently.
        if (wanted && !typeError && !temporary)
            entries.push_back(it->path());
        else if (inKind == EntryKind::kFile && !typeError && fs::is_other(status))
            CLog::LogError("preset", "Invalid preset : could not read data ", inFolder.filename().string(), " ",
                           it->path().filename().string(), " (not a regular file)");
        // An increment error ends the loop, and the entries gathered so far are kept.
        it.increment(error);
    }
    if (error)
        CLog::LogError("preset", "could not read the folder ", inFolder.string(), " : ", error.message());
    // Sorting after the walk makes the result independent of the order the directory yields.
    std::sort(entries.begin(), entries.end(), FolderOrder);
    return entries;
}

// Shared by FilterPresets and FilterIds; inGetId maps an item to the identity that the three tests
// read. Example: inFactory true and inUser false keeps only factory items; both true or both false
// skip the origin test.
template <class Item, class GetId>
std::vector<Item> Filter(const std::vector<Item>& inItems, bool inFactory, bool inUser, const std::string& inBank,
                         const std::string& inType, GetId inGetId)
{
    std::vector<Item> kept;
    for (const Item& item : inItems)
    {
        const PresetDataId& id = inGetId(item);
        if (!inBank.empty() && id.mBankName != inBank)
            continue;
        if (!inType.empty() && id.mType != inType)
            continue;
        if (inFactory != inUser && id.mIsFactory != inFactory)
            continue;
        kept.push_back(item);
    }
    return kept;
}

// The std::set both removes duplicates and orders the names byte by byte.
template <class Field>
std::set<std::string> CollectNames(const std::vector<PresetDataId>& inIds, bool inUserOnly, Field inField)
{
    std::set<std::string> names;
    for (const PresetDataId& id : inIds)
        if (!inUserOnly || !id.mIsFactory)
            names.insert(inField(id));
    return names;
}

// std::stoi over the text: leading blanks, an optional sign and at least one digit, within int range.
bool StartsWithInt(const std::string& inText)
{
    size_t i = 0;
    while (i < inText.size() && std::isspace(static_cast<unsigned char>(inText[i])))
        ++i;
    bool negative = false;
    if (i < inText.size() && (inText[i] == '+' || inText[i] == '-'))
        negative = inText[i++] == '-';
    const size_t firstDigit = i;
    long long value = 0;
    // The magnitude is accumulated as a positive number, so the negative limit is one larger. With
    // a 32-bit int, "-2147483648" fits and "2147483648" fails. The check after each digit stops
    // before long long could overflow.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    while (i < inText.size() && std::isdigit(static_cast<unsigned char>(inText[i])))
    {
        value = value * 10 + (inText[i] - '0');
        if (value > limit)
            return false;
        ++i;
    }
    // True once at least one digit was read. Text after the digits is ignored, so "12ab" passes,
    // while "" or "-" alone fails.
    return i > firstDigit;
}

// The stripped name is tried first; later candidates append the counter to the unstripped name.
// Example: "Pad_12" with "Pad" taken tries "Pad_12_1", then "Pad_12_2", and so on until inContains
// is false.
template <class Contains>
std::string MakeUnique(const std::string& inName, Contains inContains)
{
    std::string candidate = StripNumberSuffix(inName);
    for (unsigned long long n = 1; inContains(candidate); ++n)
        candidate = inName + "_" + std::to_string(n);
    return candidate;
}

} // namespace

// ---- PresetList

void PresetList::Add(const PresetData& inRecord)
{
    mRecords.push_back(inRecord);
}

void PresetList::Add(PresetData&& inRecord)
{
    mRecords.push_back(std::move(inRecord));
}

void PresetList::Remove(const PresetData& inRecord)
{
    // Uses PresetData's equality, so every equal copy is removed, not only the first.
    mRecords.erase(std::remove(mRecords.begin(), mRecords.end(), inRecord), mRecords.end());
}

bool PresetList::Replace(const PresetData& inRecord)
{
    // Matching ignores type and origin, and the whole stored record, identity included, is
    // overwritten.
    for (PresetData& record : mRecords)
    {
        if (SameBankAndName(record.mId, inRecord.mId.mBankName, inRecord.mId.mPresetName))
        {
            record = inRecord;
            return true;
        }
    }
    return false;
}

bool PresetList::Find(const std::string& inBank, const std::string& inName, PresetData& outRecord) const
{
    for (const PresetData& record : mRecords)
    {
        if (SameBankAndName(record.mId, inBank, inName))
        {
            outRecord = record;
            return true;
        }
    }
    return false;
}

bool PresetList::FindId(const std::string& inBank, const std::string& inName, PresetDataId& outId) const
{
    for (const PresetData& record : mRecords)
    {
        if (SameBankAndName(record.mId, inBank, inName))
        {
            outId = record.mId;
            return true;
        }
    }
    // Reset so that a failed lookup never leaves a caller's earlier identity in outId.
    outId = PresetDataId();
    return false;
}

bool PresetList::HasPreset(const PresetData& inRecord) const
{
    return HasId(inRecord.mId);
}

bool PresetList::HasId(const PresetDataId& inId) const
{
    // Compares whole identities, unlike Contains and IsFactory, which match bank and name and then
    // test the factory flag.
    return std::any_of(mRecords.begin(), mRecords.end(), [&](const PresetData& r) { return r.mId == inId; });
}

bool PresetList::Contains(const PresetDataId& inId) const
{
    return std::any_of(mRecords.begin(), mRecords.end(), [&](const PresetData& r) {
        return !r.mId.mIsFactory && SameBankAndName(r.mId, inId.mBankName, inId.mPresetName);
    });
}

bool PresetList::IsFactory(const PresetDataId& inId) const
{
    return std::any_of(mRecords.begin(), mRecords.end(), [&](const PresetData& r) {
        return r.mId.mIsFactory && SameBankAndName(r.mId, inId.mBankName, inId.mPresetName);
    });
}

bool PresetList::ContainsName(const std::string& inName) const
{
    // Looks across every bank, so a name used in any bank counts as taken for MakeUniqueName.
    return std::any_of(mRecords.begin(), mRecords.end(),
                       [&](const PresetData& r) { return r.mId.mPresetName == inName; });
}

bool PresetList::ContainsBank(const std::string& inBank) const
{
    return std::any_of(mRecords.begin(), mRecords.end(),
                       [&](const PresetData& r) { return r.mId.mBankName == inBank; });
}

std::string PresetList::MakeUniqueName(const std::string& inName) const
{
    return MakeUnique(inName, [this](const std::string& inCandidate) { return ContainsName(inCandidate); });
}

std::string PresetList::MakeUniqueBankName(const std::string& inBank) const
{
    return MakeUnique(inBank, [this](const std::string& inCandidate) { return ContainsBank(inCandidate); });
}

std::vector<PresetDataId> PresetList::GetIds(int inKind) const
{
    std::vector<PresetDataId> ids;
    for (const PresetData& record : mRecords)
        if (inKind == 3 || record.mMode == inKind)
            ids.push_back(record.mId);
    return ids;
}

std::vector<PresetDataId> PresetList::GetAllIds() const
{
    return GetIds(3);
}

PresetDataId PresetList::Duplicate(const PresetDataId& inId)
{
    // The unique name is computed across all banks before the lookup. When no record matches, the
    // default record's identity is returned and nothing is added.
    const std::string newName = MakeUniqueName(inId.mPresetName);
    PresetData record;
    if (Find(inId.mBankName, inId.mPresetName, record))
    {
        record.mId.mPresetName = newName;
        Add(record);
    }
    return record.mId;
}

std::set<PresetDataId> PresetList::FindMultisUsing(const std::string& inName, std::string& ioText) const
{
    std::set<PresetDataId> found;
    for (const PresetData& record : mRecords)
    {
        for (const PresetDataId& part : record.mParts)
        {
            // A multi with several matching parts is listed once, because insert reports false on
            // the repeat and no second line is written.
            if (part.mPresetName == inName && found.insert(record.mId).second)
                ioText += record.mId.mPresetName + " on bank " + record.mId.mBankName + "\n";
        }
    }
    return found;
}

void PresetList::Sort(bool inByName)
{
    SortPresets(mRecords, inByName);
}

std::vector<std::string> PresetList::ListFiles(const std::string& inFolder, const std::string& inExtension)
{
    std::vector<std::string> paths;
    std::error_code error;
    // A path that is not a directory, or cannot be checked, gives an empty list with no log line.
    // extension() includes the dot, so inExtension must include it too.
    if (!fs::is_directory(inFolder, error))
        return paths;
    std::vector<fs::path> files;
    fs::directory_iterator it(inFolder, error);
    const fs::directory_iterator end;
    while (!error && it != end)
    {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && (inExtension.empty() || it->path().extension() == inExtension))
            files.push_back(it->path());
        it.increment(error);
    }
    // An iteration error still returns the files found before it.
    if (error)
        CLog::LogError("gui", "PresetList:41 [ Velmaro::JuceVelmaroLib::PresetList::ListFiles ] ",
                       "an error occured while trying to iter through the path: ", inFolder);
    std::sort(files.begin(), files.end(), FolderOrder);
    for (const fs::path& file : files)
        paths.push_back(file.string());
    return paths;
}

void PresetList::Clear()
{
    mRecords.clear();
}

bool PresetList::GetNext(const PresetData& inRecord, PresetData& outRecord) const
{
    // The record is found through full equality; when there are copies, the first equal record
    // decides.
    const auto it = std::find(mRecords.begin(), mRecords.end(), inRecord);
    if (it == mRecords.end() || it + 1 == mRecords.end())
        return false;
    outRecord = *(it + 1);
    return true;
}

bool PresetList::GetPrevious(const PresetData& inRecord, PresetData& outRecord) const
{
    const auto it = std::find(mRecords.begin(), mRecords.end(), inRecord);
    // For an empty list begin equals end, so this test already returns false.
    if (it == mRecords.begin())
        return false;
    // An absent record wraps around to the last record.
    if (it == mRecords.end())
    {
        if (mRecords.empty())
            return false;
        outRecord = mRecords.back();
        return true;
    }
    outRecord = *(it - 1);
    return true;
}

// ---- free functions

void SortPresets(std::vector<PresetData>& ioRecords, bool inByName)
{
    // stable_sort keeps cache order among records with equal names or equal identities.
    if (inByName)
        std::stable_sort(ioRecords.begin(), ioRecords.end(), [](const PresetData& a, const PresetData& b) {
            return a.mId.mPresetName < b.mId.mPresetName;
        });
    else
        std::stable_sort(ioRecords.begin(), ioRecords.end(),
                         [](const PresetData& a, const PresetData& b) { return a.mId < b.mId; });
    for (const PresetData& record : ioRecords)
        CLog::LogInfo("preset", record.GetIdString());
}

namespace
{
// The origin folder name that LoadPresetsFromFolders takes from the user root instead of the
// factory root.
const char* const kUserOrigin = "User";

// The bank files of inRoot's origin folders: every origin but "User" from inRoot, "User" from inUserRoot
// (none when that is empty) when the two differ.
std::vector<fs::path> ListPresetFiles(const std::string& inRoot, const std::string* inUserRoot)
{
    std::vector<fs::path> origins;
    std::error_code error;
    // With a null inUserRoot every origin folder is kept, "User" included. With any user root,
    // even an empty one, the factory "User" folder is left out.
    if (!inRoot.empty() && fs::is_directory(inRoot, error))
        for (fs::path& origin : ListEntries(inRoot, EntryKind::kFolder))
            if (inUserRoot == nullptr || origin.filename() != kUserOrigin)
                origins.push_back(std::move(origin));
    if (inUserRoot != nullptr && !inUserRoot->empty())
    {
        const fs::path user = fs::path(*inUserRoot) / kUserOrigin;
        if (fs::is_directory(user, error))
            origins.push_back(user);
        // Re-sorting puts the user folder in its folded place among the factory origins.
        std::sort(origins.begin(), origins.end(), FolderOrder);
    }

    // Origins, banks and files each stay in FolderOrder, so the files come out grouped by origin
    // and then by bank.
    std::vector<fs::path> banks;
    for (const fs::path& origin : origins)
        for (fs::path& bank : ListEntries(origin, EntryKind::kFolder))
            banks.push_back(std::move(bank));
    std::vector<fs::path> files;
    for (const fs::path& bank : banks)
        for (fs::path& file : ListEntries(bank, EntryKind::kFile))
            files.push_back(std::move(file));
    return files;
}

void LoadPresetFiles(const std::vector<fs::path>& inFiles, std::vector<PresetData>& ioRecords, std::size_t inMaxBytes)
{
    // The budget counts the records already present, so a second load into the same vector shares
    // the remaining room.
    std::size_t cacheBytes = 0;
    for (const PresetData& record : ioRecords)
        cacheBytes += GetPresetMemoryCost(record);
    ioRecords.reserve(ioRecords.size() + inFiles.size());
    for (const fs::path& file : inFiles)
    {
        const std::string name = file.filename().string();
        const std::string bank = file.parent_path().filename().string();
        // Taken from the file name before reading, because the leftover test also needs the name
        // stored inside the file.
        const bool oldTempShape = HasOldTempFileShape(name);
        // Once the budget is reached, every remaining file is refused with its own log line. This
        // check also keeps inMaxBytes - cacheBytes below from wrapping around.
        if (cacheBytes >= inMaxBytes)
        {
            CLog::LogError("preset", "Preset cache full (", inMaxBytes, " bytes) : preset not loaded ", bank, " ",
                           name);
            continue;
        }
        // A record costs at least about its file's size (its values and data are held as the file spells them):
        // a file larger than what is left of the budget is refused before it is read.
        std::error_code sizeError;
        const std::uintmax_t fileBytes = fs::file_size(file, sizeError);
        // Example: with a budget of 100 and 90 used, a 20-byte file is refused unread. When the
        // size cannot be read, this test is skipped and ReadWholeFile's own limit applies.
        if (!sizeError && fileBytes > inMaxBytes - cacheBytes)
        {
            CLog::LogError("preset", "Preset cache full (", inMaxBytes, " bytes) : preset not loaded ", bank, " ", name,
                           " (", fileBytes, " bytes in its file)");
            continue;
        }
        try
        {
            std::string text;
            if (!ReadWholeFile(file.string(), kMaxPresetDataBytes, text))
                throw std::runtime_error("file cannot be read or is too large");
            PresetData record;
            // May throw; the catch below turns that into a log line and skips the file.
            ReadPresetDataArchiveText(record, text);
            // A save stores the name it saves under; a temporary file holds its target's.
            if (oldTempShape && record.mId.mPresetName != name)
            {
                CLog::LogNotice("preset", "skipped the leftover of an interrupted save ", file.string());
                continue;
            }
            // The stored name and bank are replaced by the file's and folder's, so renaming a file
            // on disk renames the preset.
            record.mId.mPresetName = name;
            record.mId.mBankName = bank;
            // Charged on the record as it will be stored, after the names were set.
            const std::size_t cost = GetPresetMemoryCost(record);
            if (cost > inMaxBytes - cacheBytes)
            {
                CLog::LogError("preset", "Preset cache full (", inMaxBytes, " bytes) : preset not loaded ", bank, " ",
                               name, " (", cost, " bytes)");
                continue;
            }
            cacheBytes += cost;
            CLog::LogInfo("preset", "+ preset ", name, " in bank ", bank, " from file ", file.string());
            ioRecords.push_back(std::move(record));
        }
        catch (const std::exception& e)
        {
            // A file of the leftover shape that fails to parse is treated as an interrupted save
            // and logged as a notice, not as an error.
            if (oldTempShape)
                CLog::LogNotice("preset", "skipped the leftover of an interrupted save ", file.string());
            else
                CLog::LogError("preset", "Invalid preset : could not read data ", bank, " ", name, " (", e.what(), ")");
        }
    }
}
} // namespace

void LoadPresetsFromFolder(const std::string& inFolder, std::vector<PresetData>& ioRecords, std::size_t inMaxBytes)
{
    // A null user root makes ListPresetFiles take every origin, "User" included, from inFolder.
    LoadPresetFiles(ListPresetFiles(inFolder, nullptr), ioRecords, inMaxBytes);
}

void LoadPresetsFromFolders(const std::string& inFactoryRoot, const std::string& inUserRoot,
                            std::vector<PresetData>& ioRecords, std::size_t inMaxBytes)
{
    LoadPresetFiles(ListPresetFiles(inFactoryRoot, &inUserRoot), ioRecords, inMaxBytes);
}

std::vector<PresetData> FilterPresets(const std::vector<PresetData>& inRecords, bool inFactory, bool inUser,
                                      const std::string& inBank, const std::string& inType)
{
    // The timer is a local object, so it spans the whole filter.
    CTiming timing("Filtering presets...", true);
    return Filter(inRecords, inFactory, inUser, inBank, inType,
                  [](const PresetData& inRecord) -> const PresetDataId& { return inRecord.mId; });
}

std::vector<PresetDataId> FilterIds(const std::vector<PresetDataId>& inIds, bool inFactory, bool inUser,
                                    const std::string& inBank, const std::string& inType)
{
    return Filter(inIds, inFactory, inUser, inBank, inType,
                  [](const PresetDataId& inId) -> const PresetDataId& { return inId; });
}

std::set<std::string> GetBankNames(const std::vector<PresetDataId>& inIds, bool inUserOnly)
{
    return CollectNames(inIds, inUserOnly, [](const PresetDataId& inId) { return inId.mBankName; });
}

std::set<std::string> GetTypeNames(const std::vector<PresetDataId>& inIds, bool inUserOnly)
{
    return CollectNames(inIds, inUserOnly, [](const PresetDataId& inId) { return inId.mType; });
}

std::set<std::string> GetPresetNames(const std::vector<PresetDataId>& inIds, bool inUserOnly)
{
    return CollectNames(inIds, inUserOnly, [](const PresetDataId& inId) { return inId.mPresetName; });
}

std::string StripNumberSuffix(const std::string& inName)
{
    // Only the text after the last underscore is tested. With no underscore the tail is the whole
    // name, and the name comes back unchanged either way. Examples: "Pad_12" and "Pad_ 3x" give
    // "Pad"; "Pad_x" and "Pad_" stay as they are.
    const size_t pos = inName.rfind('_');
    const std::string tail = pos == std::string::npos ? inName : inName.substr(pos + 1);
    if (!StartsWithInt(tail))
        return inName;
    return pos == std::string::npos ? inName : inName.substr(0, pos);
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
