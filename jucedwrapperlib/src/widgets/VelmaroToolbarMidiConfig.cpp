#include "jucedwrapperlib/src/widgets/VelmaroToolbarMidiConfig.h"

namespace Velmaro::JucedWrapperLib
{
VelmaroToolbarMidiConfig::VelmaroToolbarMidiConfig(const std::string& inName, WrapperLib::IParamManager*,
                                                   WrapperLib::IMidiAssignmentManager&, const std::string&)
    : SmartComponent(inName)
{
}
VelmaroToolbarMidiConfig::~VelmaroToolbarMidiConfig() = default;
}
