#pragma once

#include <string>

namespace Velmaro
{
namespace JuceVelmaroLib
{

class PresetData;
class PresetDataId;

// The one rule for a text that becomes a file or folder name: non-empty, not "." or "..", and no "/",
// "\", NUL or other control character. inReason (optional) receives why a name is refused.
bool IsValidPathName(const std::string& inName, std::string* outReason = nullptr);

// Bank, type and preset name of an id. Logs an error (category "preset") naming inOperation when one is
// refused.
bool CheckPresetIdNames(const PresetDataId& inId, const char* inOperation);

// The record's id and every part of a multi (a part left empty, with neither name nor bank, is allowed).
bool CheckPresetNames(const PresetData& inRecord, const char* inOperation);

} // namespace JuceVelmaroLib
} // namespace Velmaro
