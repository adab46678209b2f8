/*
 * Checks, with IsValidPathName, each name that can become part of a preset path or identity, and
 * logs the first one refused together with the operation. CheckOne handles a single name.
 * CheckPresetIdNames checks bank, then type, then preset name, and the && stops at the first
 * failure. CheckPresetNames applies this to the record's id and then to each part.
 */
#include "wrapperlib/src/VST3/Presets/PresetNames.h"

#include "basictools/SafeFile.h"
#include "log/CLog.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

namespace
{
bool CheckOne(const std::string& inName, const char* inWhat, const PresetDataId& inId, const char* inOperation)
{
    std::string reason;
    if (IsValidPathName(inName, &reason))
        return true;
    CLog::LogError("preset", inOperation, " refused, invalid ", inWhat, " (", reason, ") : ", inId.ToString());
    return false;
}
} // namespace

bool CheckPresetIdNames(const PresetDataId& inId, const char* inOperation)
{
    return CheckOne(inId.mBankName, "bank", inId, inOperation) && CheckOne(inId.mType, "type", inId, inOperation) &&
           CheckOne(inId.mPresetName, "preset name", inId, inOperation);
}

bool CheckPresetNames(const PresetData& inRecord, const char* inOperation)
{
    if (!CheckPresetIdNames(inRecord.mId, inOperation))
        return false;
    for (const PresetDataId& part : inRecord.mParts)
    {
        // A part with only one of its name or bank empty is still checked in full.
        if (part.mPresetName.empty() && part.mBankName.empty())
            continue;
        if (!CheckPresetIdNames(part, inOperation))
            return false;
    }
    return true;
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
