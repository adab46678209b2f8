#include "jucevelmarolib/src/modulations/ModulationsDestPanel.h"

#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
ModulationsDestPanel* ModulationsDestPanel::Create(const xml_tools::Node* /*inNode*/, const std::string& /*inTitle*/,
                                                   const DeclarativeUI::UIBuilderContext& /*inContext*/)
{
    throw CException("modulations-dest-panel not available in this build", __FILE__, __LINE__);
}

ModulationsDestPanel::ModulationsDestPanel(const std::string& inName, MultiModulationsCache* inMultiCache,
                                           int inNbSrcMax)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mMultiCache(inMultiCache),
      mNbSrcMax(inNbSrcMax)
{
}

ModulationsDestPanel::~ModulationsDestPanel() = default;
} // namespace Velmaro::JuceVelmaroLib
