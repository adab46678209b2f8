#pragma once

#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class MultiModulationsCache;

// The skin's "modulations-dest-panel": the slots of the active matrix that modulate one destination, one
// row each, and the first free row's source box to add one.
class ModulationsDestPanel : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // Throws CException.
    static ModulationsDestPanel* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                        const DeclarativeUI::UIBuilderContext& inContext);

    ModulationsDestPanel(const std::string& inName, MultiModulationsCache* inMultiCache, int inNbSrcMax);
    ~ModulationsDestPanel() override;
    ModulationsDestPanel(const ModulationsDestPanel&) = delete;
    ModulationsDestPanel& operator=(const ModulationsDestPanel&) = delete;

private:
    MultiModulationsCache* mMultiCache;
    int mNbSrcMax;
};
} // namespace Velmaro::JuceVelmaroLib
