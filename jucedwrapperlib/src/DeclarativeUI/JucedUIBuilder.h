#pragma once

#include <string>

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

    // A JucedGuiParamController; the binding owns it.
    JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                              JuceVelmaroLib::DeclarativeUI::IViewControlled* inBinding) override;
    // Writes every parameter with its current value to "param.txt" in the user's desktop folder; without
    // inWithMidiHelpers the host-visible MIDI CC helpers are left out.
    void DumpParametersInfo(bool inWithMidiHelpers) override;

    // "toolbar_midiconfig": the MIDI configuration toolbar; anything else is logged and answered with null.
    JuceVelmaroLib::DeclarativeUI::SmartComponent* CreateCustomComponent(const xml_tools::Node* inNode,
                                                                         const std::string& inTitle) override;
    // The id of the name in the parameter tables (host-visible and internal names share one table).
    // Unknown: 0xFFFFFFFF, or with the strict option a CException naming the parameter and the component.
    std::uint32_t ResolveParameterId(const std::string& inComponentName, const std::string& inText,
                                     bool inInternal) override;

    // The path the dump writes; empty when no desktop folder is known.
    static std::string GetDumpPath();

private:
    WrapperLib::IParamManager* mParamManager;
    WrapperLib::IMidiAssignmentManager* mMidiAssignmentManager;
};
}
