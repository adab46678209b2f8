#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"

namespace Velmaro::JucedWrapperLib::DeclarativeUI
{
JucedUIBuilder::JucedUIBuilder(JuceVelmaroLib::IPresetManager* inPresetStore, juce::Component* inRoot,
                               WrapperLib::IParamManager*, WrapperLib::IMidiAssignmentManager*)
    : UIBuilder(inPresetStore, inRoot)
{
}
JucedUIBuilder::~JucedUIBuilder() = default;

JuceVelmaroLib::IParameterController*
JucedUIBuilder::CreateParameterController(std::uint32_t, juce::Component*,
                                          JuceVelmaroLib::DeclarativeUI::IViewControlled*)
{
    return nullptr;
}
}
