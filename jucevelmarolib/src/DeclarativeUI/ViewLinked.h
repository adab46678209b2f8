#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class IPresetManager;

// Keeps several parameters in step: in notified mode every notified parameter follows the one that changed;
// in increasing mode the parameters stay in non-decreasing order of their position (ascending ids).
// Offers the slot "Parameter_NotifyIdx" (index, on) to take a parameter in or out of the link.
class ViewLinked : public DeclarativeUI::ISmartComponentListener,
                   public DeclarativeUI::IViewControlled,
                   public DeclarativeUI::Slots
{
public:
    // Every linked parameter starts notified. The preset store (not owned) may be null.
    ViewLinked(const std::string& inTitle, IPresetManager* inPresetStore,
               DeclarativeUI::IParameterControllerGenerator* inGenerator, const std::vector<std::uint32_t>& inIds,
               bool inIncreasing);
    ~ViewLinked() override;
    ViewLinked(const ViewLinked&) = delete;
    ViewLinked& operator=(const ViewLinked&) = delete;

    // The "view_linked" action: the parameter attributes and "mode" ("notified", the default, or
    // "increasing"). Throws CException.
    static ViewLinked* Create(const xml_tools::Node* inNode, const std::string& inTitle, IPresetManager* inPresetStore,
                              const DeclarativeUI::UIBuilderContext& inContext);

    // A linked parameter changed: the others follow, unless a preset is loading or the link is the writer.
    void UpdateView(std::uint32_t inParamId) override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* /*inComponent*/,
                                 const juce::MouseEvent& /*inEvent*/) override
    {
    }

    bool IsIncreasing() const { return mIncreasing; }

private:
    IPresetManager* mPresetStore;
    // Set while the link writes parameters, so that their echoes are ignored.
    bool mUpdating = false;
    bool mIncreasing;
};
} // namespace Velmaro::JuceVelmaroLib
