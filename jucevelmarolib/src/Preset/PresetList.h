#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

// The preset store's cache: every record found under the preset folder, in the order found or added.
// Lookups walk the cache in order; texts compare byte by byte.
class PresetList
{
public:
    void Add(const PresetData& inRecord);
    void Add(PresetData&& inRecord);
    // Removes every record equal to inRecord in all fields.
    void Remove(const PresetData& inRecord);
    // Replaces the first record with the same bank and name; false when there is none.
    bool Replace(const PresetData& inRecord);
    // The first record with that bank and name; outRecord is untouched when there is none.
    bool Find(const std::string& inBank, const std::string& inName, PresetData& outRecord) const;
    // Its identity; the default identity when there is none.
    bool FindId(const std::string& inBank, const std::string& inName, PresetDataId& outId) const;

    bool HasPreset(const PresetData& inRecord) const; // same identity, all four fields
    bool HasId(const PresetDataId& inId) const;       // same identity, all four fields
    bool Contains(const PresetDataId& inId) const;    // a user record with that bank and name
    bool IsFactory(const PresetDataId& inId) const;   // a factory record with that bank and name
    bool ContainsName(const std::string& inName) const;
    bool ContainsBank(const std::string& inBank) const;

    // The name without its number suffix when that is free, else the name given + "_" + the first free n.
    std::string MakeUniqueName(const std::string& inName) const;
    std::string MakeUniqueBankName(const std::string& inBank) const;

    // Identities of the records of one kind (3: all kinds), in cache order.
    std::vector<PresetDataId> GetIds(int inKind) const;
    std::vector<PresetDataId> GetAllIds() const;

    // Adds a copy of the record under a unique name (cache only); its identity, or the default identity
    // when the record is not cached.
    PresetDataId Duplicate(const PresetDataId& inId);

    // The multis that use a single of that name as a part (bank, type and flag are not compared); one line
    // "<name> on bank <bank>\n" per multi is appended to ioText.
    std::set<PresetDataId> FindMultisUsing(const std::string& inName, std::string& ioText) const;

    // By identity (user first, bank, type, name) or by name only; logs every identity in the new order.
    void Sort(bool inByName);

    // Full paths of the regular files directly in inFolder with that extension (".ext"; empty: all files),
    // sorted.
    static std::vector<std::string> ListFiles(const std::string& inFolder, const std::string& inExtension);

    void Clear();
    // The record after / before the first record equal to inRecord. Next: none after the last or for an
    // absent record. Previous: none before the first; the last record for an absent record.
    bool GetNext(const PresetData& inRecord, PresetData& outRecord) const;
    bool GetPrevious(const PresetData& inRecord, PresetData& outRecord) const;

    const std::vector<PresetData>& GetRecords() const { return mRecords; }

private:
    std::vector<PresetData> mRecords;
};

// Sorts records as PresetList::Sort does, logging every identity.
void SortPresets(std::vector<PresetData>& ioRecords, bool inByName);

// Most memory a refresh lets the cached records take (GetPresetMemoryCost of each).
constexpr std::size_t kMaxPresetCacheBytes = 256u * 1024u * 1024u;

// Appends the presets found under inFolder: inFolder/<any>/<bank>/<file>. The file name is the preset's
// name and its folder the bank; the rest comes from the file. Each folder level is sorted (case-insensitive,
// then byte order). Unreadable folders and files are logged and skipped; so are files whose names no preset
// can have (a save's temporary files) and what a save of an earlier version left when it was interrupted.
// Once the records (those given included) would cost more than inMaxBytes, each further preset is refused
// with a logged error.
void LoadPresetsFromFolder(const std::string& inFolder, std::vector<PresetData>& ioRecords,
                           std::size_t inMaxBytes = kMaxPresetCacheBytes);
// The same over one tree made of two folders: "User" from inUserRoot (none when it is empty), every other
// origin folder from inFactoryRoot.
void LoadPresetsFromFolders(const std::string& inFactoryRoot, const std::string& inUserRoot,
                            std::vector<PresetData>& ioRecords, std::size_t inMaxBytes = kMaxPresetCacheBytes);

// Records whose bank and type match (empty matches all) and whose origin passes: factory only, user only,
// or (both flags equal) every record.
std::vector<PresetData> FilterPresets(const std::vector<PresetData>& inRecords, bool inFactory, bool inUser,
                                      const std::string& inBank, const std::string& inType);
std::vector<PresetDataId> FilterIds(const std::vector<PresetDataId>& inIds, bool inFactory, bool inUser,
                                    const std::string& inBank, const std::string& inType);

// Ordered sets of the banks, types or names; inUserOnly skips factory identities.
std::set<std::string> GetBankNames(const std::vector<PresetDataId>& inIds, bool inUserOnly);
std::set<std::string> GetTypeNames(const std::vector<PresetDataId>& inIds, bool inUserOnly);
std::set<std::string> GetPresetNames(const std::vector<PresetDataId>& inIds, bool inUserOnly);

// "Pad_12" -> "Pad": the text before the last "_" when an integer starts right after it (blanks and a sign
// allowed, anything may follow the digits); the name unchanged otherwise.
std::string StripNumberSuffix(const std::string& inName);

} // namespace JuceVelmaroLib
} // namespace Velmaro
