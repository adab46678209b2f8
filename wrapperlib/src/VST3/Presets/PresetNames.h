#pragma once

#include <string>

namespace Velmaro
{
namespace JuceVelmaroLib
{

class PresetData;
class PresetDataId;

// Bank, type and preset name of an id, by the path-name rule (IsValidPathName of basictools/SafeFile.h).
// Logs an error (category "preset") naming inOperation when one is refused.
bool CheckPresetIdNames(const PresetDataId& inId, const char* inOperation);

// The record's id and every part of a multi (a part left empty, with neither name nor bank, is allowed).
bool CheckPresetNames(const PresetData& inRecord, const char* inOperation);

} // namespace JuceVelmaroLib
} // namespace Velmaro
