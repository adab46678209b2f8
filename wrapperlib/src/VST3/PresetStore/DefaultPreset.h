#pragma once

#include <string>

namespace Velmaro
{
namespace JuceVelmaroLib
{
class PresetDataId;
}

namespace WrapperLib
{
class IParametersModifier;

// Applies the default preset that the skin file names (element "default_preset" under the root, attributes
// "bank" and "preset", file inFactoryFolder/bank/preset) to the "savedinstate" parameters of inModifier
// with sender token 1. Answers the preset's id, also written to outPresetId; a default id when there is
// none or it cannot be read. Throws Velmaro::CException for a multi preset or a "default_preset" element
// without "bank" or "preset".
JuceVelmaroLib::PresetDataId InitFromPreset(IParametersModifier* inModifier, JuceVelmaroLib::PresetDataId& outPresetId,
                                            const std::string& inSkinFilePath, const std::string& inFactoryFolder);
} // namespace WrapperLib
} // namespace Velmaro
