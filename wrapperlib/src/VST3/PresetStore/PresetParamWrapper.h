#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetParamWrapper.h"

namespace Velmaro
{
namespace WrapperLib
{

// The store's parameter wrapper over the live values of one IParametersModifier (the controller or the
// processor) and the process-wide descriptor tables. A parameter takes part when its descriptor carries every
// flag bit of the selection mask; the values it sets carry the wrapper's sender token.
class PresetParamWrapper : public JuceVelmaroLib::IPresetParamWrapper
{
public:
    PresetParamWrapper(JuceVelmaroLib::IPresetManager* inManager, IParametersModifier* inModifier);

    // Mask 0: no parameter takes part.
    void SelectNone() override;
    // "savedinstate", sender token 1.
    void SelectForState() override;
    // "savedinpreset", sender token 4.
    void SelectForLoad() override;
    void SelectForSave() override;

    // The state code chooses its own selection (descriptor flag bits) and token.
    void SetSelectionMask(uint32_t inMask) { mSelectionMask = inMask; }
    uint32_t GetSelectionMask() const { return mSelectionMask; }
    void SetSenderToken(int32_t inToken) { mSenderToken = inToken; }
    int32_t GetSenderToken() const { return mSenderToken; }

    void SetParamFromPreset(const JuceVelmaroLib::PresetData& inRecord, uint32_t inParamId) override;
    void GetParamIntoPreset(JuceVelmaroLib::PresetData& ioRecord, uint32_t inParamId) override;
    void GetParamDefaultIntoPreset(JuceVelmaroLib::PresetData& ioRecord, uint32_t inParamId) override;
    std::string GetParamName(uint32_t inParamId) override;
    // The descriptor's single id: the block instance, and so the part, the parameter belongs to.
    int GetParamPart(uint32_t inParamId) override;
    // Internal parameters first (in index order), then host-visible ones; empty for mask 0.
    std::vector<uint32_t> GetParamIds() override;
    // Logs, once, the host values brought into range since the last call.
    void EndRestore() override;

private:
    void NoteCorrected(const std::string& inName);

    // While a single preset is applied or read, parameters of parts 1 and above stay out.
    bool SkippedInSingleMode(uint32_t inParamId);

    IParametersModifier* mModifier;
    uint32_t mSelectionMask = 0;
    int32_t mSenderToken = 0;
    // Host values of the current restore that were out of range or not a number (the first names only).
    static constexpr std::size_t kMaxCorrectedNames = 16;
    std::size_t mCorrectedCount = 0;
    std::string mCorrectedNames;
};

} // namespace WrapperLib
} // namespace Velmaro
