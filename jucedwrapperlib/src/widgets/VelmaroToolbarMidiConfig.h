#pragma once

#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::WrapperLib
{
class IMidiAssignmentManager;
class IParamManager;
}

namespace Velmaro::JucedWrapperLib
{
// The skin's "toolbar_midiconfig": MIDI learn on/off and the menu of saved MIDI configurations.
class VelmaroToolbarMidiConfig : public JuceVelmaroLib::DeclarativeUI::SmartComponent
{
public:
    VelmaroToolbarMidiConfig(const std::string& inName, WrapperLib::IParamManager* inParamManager,
                             WrapperLib::IMidiAssignmentManager& inMidiAssignMgr, const std::string& inExtension);
    ~VelmaroToolbarMidiConfig() override;
};
}
