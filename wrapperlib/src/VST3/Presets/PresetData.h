#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "wrapperlib/src/VST3/Presets/PresetValues.h"

namespace Steinberg
{
class IBStream;
}

namespace Velmaro
{
namespace JuceVelmaroLib
{

// The identity of a preset: its file is root/("Factory"|"User")/mBankName/mPresetName.
class PresetDataId
{
public:
    PresetDataId() = default;
    PresetDataId(const std::string& inPresetName, const std::string& inBankName, const std::string& inType = "Unknown",
                 bool inIsFactory = false);

    // "p : <name> b : <bank> t : <type> (Factory|User)"
    std::string ToString() const;

    // File operations and the preset store need both a name and a bank.
    bool IsComplete() const { return !mPresetName.empty() && !mBankName.empty(); }

    bool operator==(const PresetDataId& inOther) const;
    bool operator!=(const PresetDataId& inOther) const { return !(*this == inOther); }
    // User presets first, then bank, type and name, each compared byte by byte.
    bool operator<(const PresetDataId& inOther) const;

    // Archive order: name, bank, type, factory flag. Defined where the archives are made.
    template <class Archive>
    void serialize(Archive& ioArchive, const unsigned int inVersion);

    std::string mPresetName;
    std::string mBankName;
    std::string mType = "Unknown";
    bool mIsFactory = false;
};

// One stored sound: a preset file, a host state and the unit of preset exchange.
class PresetData
{
public:
    // "Factory" or "User".
    static const char* GetOriginFolderName(bool inIsFactory);

    bool operator==(const PresetData& inOther) const;
    bool operator!=(const PresetData& inOther) const { return !(*this == inOther); }

    std::string GetIdString() const { return mId.ToString(); }
    // The id string, then "\n Single - " + id string of every part.
    std::string ToString() const;

    // root/("Factory"|"User")/bank/name; empty when the id is incomplete.
    std::string GetFilePath(const std::string& inRoot) const;

    // Writes the record under inRoot. The file is written beside its target, read back and compared, and
    // only then renamed over the target, so a failed save keeps the old file. Never throws.
    bool SaveToFile(const std::string& inRoot) const;
    // Removes the record's file; the bank folder stays. Never removes anything but a file in its bank folder.
    bool Delete(const std::string& inRoot) const;

    // Archive order: reserved bytes 1-3, mode, reserved flag, id, parts, host values, internal values.
    template <class Archive>
    void serialize(Archive& ioArchive, const unsigned int inVersion);

    // Host-visible parameters: name -> normalized value.
    PresetValueMap<float> mVstValues;
    // Internal parameters: name -> value as text (a float) or all the bytes of a data value.
    PresetValueMap<std::string> mInternalValues;
    PresetDataId mId;
    // Kept through copies, comparisons and archives; nothing else uses them.
    bool mReservedFlag = false;
    uint8_t mReservedByte1 = 0;
    uint8_t mReservedByte2 = 0;
    uint8_t mReservedByte3 = 0;
    // 0 single, 1 multi-linked, 2 multi-embedded.
    int32_t mMode = 0;
    // The single presets a multi combines, one per part.
    std::vector<PresetDataId> mParts;
};

// Largest preset text we read (files, state streams, archive entries): anything bigger is refused.
constexpr std::size_t kMaxPresetDataBytes = 64u * 1024u * 1024u;

// Heap bytes the record holds (its values, names, texts and parts, with the allocator's own share of
// each block): what it costs to keep it in a cache.
std::size_t GetPresetMemoryCost(const PresetData& inRecord);

// Writes the record as a text archive with its header: the bytes of a preset file. Throws on a stream error.
void WritePresetDataArchive(std::ostream& outStream, const PresetData& inRecord);
// The same into a string.
std::string PresetDataToArchiveText(const PresetData& inRecord);

// Reads one record from the text archive at the stream's position. Malformed, truncated or oversized input
// throws boost::archive::archive_exception (counts and lengths are checked against the input before anything
// is allocated); ioRecord is only changed on success.
void ReadPresetDataArchive(PresetData& ioRecord, std::istream& inStream);
void ReadPresetDataArchiveText(PresetData& ioRecord, const std::string& inText);
// Reads only the exact form this library's writer gives (its archive version, its spacing), without the
// archive machinery; false, ioRecord unchanged, for anything else. ReadPresetDataArchiveText tries it first.
bool ReadPresetDataArchiveTextDirect(PresetData& ioRecord, const std::string& inText);

// Host state: writes the archive at the stream's current position. False, logged, when the stream refuses.
bool WritePresetDataToStream(Steinberg::IBStream* inStream, const PresetData& inRecord);

// Host state: reads the archive from inStart to the end of the stream (inStart < 0: from the current
// position). Stream failures are logged and answer false. A malformed archive is logged and its
// boost::archive::archive_exception is passed on to the caller, which must then apply nothing.
bool ReadPresetDataFromStream(PresetData& ioRecord, Steinberg::IBStream* inStream, int64_t inStart = -1);

// Host state, for the processor and the controller alike: reads the record from the stream's current
// position to its end. A stream that cannot tell its position is refused (the state could start anywhere).
// Stream failures are logged and answer false; a malformed archive is logged and its exception passed on.
// ioRecord is only changed on success.
bool ReadStateRecord(Steinberg::IBStream* inStream, PresetData& ioRecord);

} // namespace JuceVelmaroLib
} // namespace Velmaro
