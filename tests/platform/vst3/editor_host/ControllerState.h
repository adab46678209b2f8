#pragma once
// The edit controller's state read back as the preset record it is, for the window tests' checks.
#include <string>

#include "public.sdk/source/common/memorystream.h"
#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace lumbra_editor_host
{
// False when the controller gives no state or its state is no preset record.
inline bool ReadControllerState(EditorInstance& inEditor, Velmaro::JuceVelmaroLib::PresetData& outRecord)
{
    Steinberg::MemoryStream stream;
    return inEditor.Controller()->getState(&stream) == Steinberg::kResultOk &&
           Velmaro::JuceVelmaroLib::ReadPresetDataFromStream(outRecord, &stream, 0);
}

// The current preset as the controller's state tells it: "bank/name"; empty without a state.
inline std::string CurrentPreset(EditorInstance& inEditor)
{
    Velmaro::JuceVelmaroLib::PresetData record;
    if (!ReadControllerState(inEditor, record))
        return {};
    return record.mId.mBankName + "/" + record.mId.mPresetName;
}
}
