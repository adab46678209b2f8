#include <exception>

#include "log/CLog.h"
#include "pluginterfaces/base/ibstream.h"
#include "wrapperlib/src/Params/ParameterDescriptor.h"
#include "wrapperlib/src/VST3/BaseController.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"
#include "wrapperlib/src/VST3/Presets/PresetFiles.h"

namespace Velmaro::WrapperLib
{
using namespace Steinberg;
using JuceVelmaroLib::PresetData;

namespace
{
constexpr const char* kCategory = "state";
constexpr uint32_t kStateMask = 1u << kSavedInState;
// What the processor's state holds: the parameters saved in the state and sent to the processor.
constexpr uint32_t kComponentStateMask = (1u << kSavedInState) | (1u << kTransmittedToProcessor);

void ReportStateFailure(int line)
{
    CLog::Check(false, "false", line, __FILE__, kCategory);
}
}

tresult PLUGIN_API BaseController::getState(IBStream* state)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::getState";
    LOG_AT(kCategory, CLog::kInfo, kMethod);
    try
    {
        if (mPresetManager == nullptr)
        {
            CLog::LogError(kCategory, "no preset store, controller not initialized");
            return kResultFalse;
        }
        // A wrapper of its own: hosts call the state functions from several threads, and the store's wrapper
        // carries the selection of whatever the editor does meanwhile.
        PresetParamWrapper wrapper(mPresetManager.get(), this);
        wrapper.SetSelectionMask(kStateMask);
        PresetData record = wrapper.GetCurrentPresetData();
        record.mId = mPresetManager->GetCurrentPresetCopy().mId;
        // Whether the current preset was edited, so that a project reopens with its mark. The record's
        // reserved flag, which nothing else reads: a state without it reads as unedited, as before.
        record.mReservedFlag = mPresetManager->IsModified();
        if (!JuceVelmaroLib::WritePresetDataToStream(state, record))
            return kResultFalse;

        if (CLog::GetInstance()->GetCategoryLevel(kCategory) == CLog::kDebug && !mWorkingFolder.empty())
            JuceVelmaroLib::ReplaceFileWith(mWorkingFolder + "debug_lastcontrollerstate.bin",
                                            JuceVelmaroLib::PresetDataToArchiveText(record), nullptr);
        return kResultOk;
    }
    catch (...)
    {
        ReportStateFailure(__LINE__);
    }
    return kResultFalse;
}

tresult BaseController::ApplyStateRecordFromStream(IBStream* state, bool inSetCurrentPreset, const char* inMethod)
{
    PresetData record;
    if (!JuceVelmaroLib::ReadStateRecord(state, record))
        return kResultFalse;
    if (mPresetManager == nullptr)
    {
        CLog::LogError(kCategory, inMethod, " : no preset store, controller not initialized");
        return kResultFalse;
    }
    PresetParamWrapper wrapper(mPresetManager.get(), this);
    wrapper.SelectForState();
    if (!inSetCurrentPreset)
    {
        // Only what the processor's state holds: values kept by the controller alone stay as they are.
        wrapper.SetSelectionMask(kComponentStateMask);
        wrapper.SetSenderToken(kTokenStateRestore);
    }
    const bool applied = wrapper.ApplyPresetData(record);
    const bool edited = record.mReservedFlag;
    record.mReservedFlag = false;
    if (applied && inSetCurrentPreset && !record.mId.mPresetName.empty() && !record.mId.mBankName.empty())
    {
        mPresetManager->SetCurrentPreset(record.mId);
        mPresetManager->SetCurrentPresetParts(record);
    }
    // The mark is the state's, both ways: a state that names no preset changes no current preset, and the
    // mark of whatever was edited before would otherwise stay and be saved with the restored values.
    if (applied && inSetCurrentPreset)
        mPresetManager->SetCurrentModified(edited);
    return applied ? kResultOk : kResultFalse;
}

tresult PLUGIN_API BaseController::setState(IBStream* state)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::setState";
    LOG_AT(kCategory, CLog::kInfo, kMethod);
    if (state == nullptr)
        return kResultOk;
    try
    {
        return ApplyStateRecordFromStream(state, true, kMethod);
    }
    catch (...)
    {
        ReportStateFailure(__LINE__);
    }
    return kResultFalse;
}

tresult PLUGIN_API BaseController::setComponentState(IBStream* state)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::setComponentState";
    LOG_AT(kCategory, CLog::kInfo, kMethod);
    if (state == nullptr)
        return kResultOk;
    try
    {
        return ApplyStateRecordFromStream(state, false, kMethod);
    }
    catch (...)
    {
        ReportStateFailure(__LINE__);
    }
    return kResultFalse;
}
}
