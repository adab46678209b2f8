#include "wrapperlib/src/VST3/Presets/PresetNames.h"

#include "log/CLog.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

bool IsValidPathName(const std::string& inName, std::string* outReason)
{
    const char* reason = nullptr;
    if (inName.empty())
        reason = "empty name";
    else if (inName == "." || inName == "..")
        reason = "name is a relative folder";
    else
    {
        for (char c : inName)
        {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '/' || c == '\\')
            {
                reason = "name holds a path separator";
                break;
            }
            if (u < 0x20 || u == 0x7F)
            {
                reason = "name holds a control character";
                break;
            }
        }
    }
    if (reason != nullptr && outReason != nullptr)
        *outReason = reason;
    return reason == nullptr;
}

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
        if (part.mPresetName.empty() && part.mBankName.empty())
            continue;
        if (!CheckPresetIdNames(part, inOperation))
            return false;
    }
    return true;
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
