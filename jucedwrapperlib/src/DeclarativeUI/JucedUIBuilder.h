#pragma once

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"

namespace Velmaro::WrapperLib
{
class IMidiAssignmentManager;
class IParamManager;
}

namespace Velmaro::JucedWrapperLib::DeclarativeUI
{
// The skin builder of the editor: widgets bind to the edit controller's parameters by name.
class JucedUIBuilder : public JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    JucedUIBuilder(JuceVelmaroLib::IPresetManager* inPresetStore, juce::Component* inRoot,
                   WrapperLib::IParamManager* inParamManager,
                   WrapperLib::IMidiAssignmentManager* inMidiAssignmentManager);
    ~JucedUIBuilder() override;

    JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                              JuceVelmaroLib::DeclarativeUI::IViewControlled* inBinding) override;
};
}
