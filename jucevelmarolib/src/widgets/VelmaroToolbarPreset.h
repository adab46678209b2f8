#pragma once

#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/Preset/widgets/ISaveCustomComponent.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class UIBuilder;
}

namespace Velmaro::JuceVelmaroLib
{
// The skin's "toolbar_preset" element.
class VelmaroToolbarPreset : public DeclarativeUI::SmartComponent
{
public:
    explicit VelmaroToolbarPreset(const std::string& inName) : SmartComponent(inName) {}

    // Throws CException for a bad attribute.
    static VelmaroToolbarPreset* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                        DeclarativeUI::UIBuilder& inBuilder);

    // The panel shown in the Save As dialog of a multi preset; not owned.
    void SetSaveCustomComponent(ISaveCustomComponent* inComponent) { mSaveCustomComponent = inComponent; }
    ISaveCustomComponent* GetSaveCustomComponent() const { return mSaveCustomComponent; }
    // With the flag, the Save As dialog for that preset; the chosen name, bank and type, or an empty record
    // when cancelled.
    PresetData PrepareSave(const PresetDataId& inId, bool inSaveAs);

private:
    ISaveCustomComponent* mSaveCustomComponent = nullptr;
};
} // namespace Velmaro::JuceVelmaroLib
