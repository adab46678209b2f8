#pragma once

#include <cstdint>

namespace juce
{
class Component;
}

namespace Velmaro::JuceVelmaroLib
{
class IParameterController;
}

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class IViewControlled;

// Hands widgets the controllers of the parameters they are bound to.
class IParameterControllerGenerator
{
public:
    // The caller owns the new controller.
    virtual IParameterController* CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                                                            IViewControlled* inWidget) = 0;
    // Writes a parameter listing; the flag adds the MIDI helper parameters.
    virtual void DumpParametersInfo(bool /*inWithMidiHelpers*/) {}
    virtual ~IParameterControllerGenerator() = default;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
