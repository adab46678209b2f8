#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

class IPresetManager;

// Moves values between preset records and the live parameters. A derived class handles one parameter at a
// time; on that this class builds the whole-record operations of the preset store.
//
// A single preset carries its values under the parameter names of part 0 (and of the shared parameters);
// values are carried onto any other part by position (CopyValues), so every single fits every part.
class IPresetParamWrapper
{
public:
    // One piece of a split multi preset: the record to read from and the parameters it is applied to.
    struct SplitEntry
    {
        PresetData mRecord;
        std::vector<uint32_t> mParamIds;
        // False for a part whose single preset is not in the cache.
        bool mFound = true;
    };

    explicit IPresetParamWrapper(IPresetManager* inManager = nullptr) : mManager(inManager) {}
    virtual ~IPresetParamWrapper() = default;

    IPresetParamWrapper(const IPresetParamWrapper&) = delete;
    IPresetParamWrapper& operator=(const IPresetParamWrapper&) = delete;

    // Which parameters the whole-record operations work on. The selection persists between calls.
    virtual void SelectNone() {}
    virtual void SelectForState() {}
    virtual void SelectForLoad() {}
    virtual void SelectForSave() {}

    // Gives the live parameter the record's value for it (its default when the record lacks it).
    virtual void SetParamFromPreset(const PresetData& inRecord, uint32_t inParamId) = 0;
    // Writes the parameter's live value into the record under its name.
    virtual void GetParamIntoPreset(PresetData& ioRecord, uint32_t inParamId) = 0;
    // Writes the parameter's default value into the record under its name.
    virtual void GetParamDefaultIntoPreset(PresetData& ioRecord, uint32_t inParamId) = 0;
    virtual std::string GetParamName(uint32_t inParamId) = 0;
    // -1 for a parameter shared by all parts, else its part number from 0.
    virtual int GetParamPart(uint32_t inParamId) = 0;
    // The selected parameters.
    virtual std::vector<uint32_t> GetParamIds() = 0;
    // Called once after each restore of a record into the parameters (whole record, multi, part).
    virtual void EndRestore() {}

    // Applies the record to every selected parameter, with the store's loading flag raised around it.
    bool ApplyPresetData(const PresetData& inRecord);
    // The store's current preset with every selected parameter's live value written in.
    PresetData GetCurrentPresetData();
    // A single changes part 0 and the shared parameters only; a multi gives each part the part-0 values of
    // its single preset, and the shared parameters the multi's own values.
    bool ApplyPreset(const PresetData& inRecord);
    // The current sound, ready to be saved. For a multi the store's part states are refreshed on the way.
    PresetData GetCurrentPresetDataForSave();
    bool CopyPartValues(uint32_t inFromPart, uint32_t inToPart);
    // Loads the cached single preset into one part; false (nothing changed) when it is not cached.
    bool LoadPresetInPart(const PresetDataId& inId, uint32_t inPart);
    // Writes the chosen part's values (live, or taken from ioRecord) under the names of every part.
    bool ExpandPart(PresetData& ioRecord, uint32_t inPart, bool inLive);
    std::vector<SplitEntry> SplitMulti(const PresetData& inMulti);
    std::vector<uint32_t> GetPartParamIds(uint32_t inPart);
    // The part's parameters with their live values or, unless inLive, with the source's values under the
    // same names (defaults for names the source lacks).
    PresetData GetPartValues(uint32_t inPart, bool inLive, const PresetData& inSource);
    // Pairs the entries of both records by position in name order; false when their counts differ.
    bool CopyValues(const PresetData& inSrc, PresetData& ioDest);

    IPresetManager* GetManager() const { return mManager; }

protected:
    IPresetManager* mManager;
};

} // namespace JuceVelmaroLib
} // namespace Velmaro
