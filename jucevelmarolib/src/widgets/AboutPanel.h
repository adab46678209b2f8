#pragma once

#include <string>

#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"

namespace Velmaro::JuceVelmaroLib
{
// The module's version texts in the labels below the panel named by the panel's name and a suffix
// ("_Version", "_Build", "_BuildArch", "_BuildTime"). A click on the panel closes it; a click on the backdrop
// does not.
class AboutPanel : public KTopLevelComponent
{
public:
    explicit AboutPanel(const std::string& inTitle);
    ~AboutPanel() override;
    AboutPanel(const AboutPanel&) = delete;
    AboutPanel& operator=(const AboutPanel&) = delete;

    // Centres the panel on its parent and fills the labels it finds. Throws CException when the parent is no
    // smart component.
    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;

    // The "_Build" label, null when there is none.
    DeclarativeUI::SmartComponent* GetBuildLabel() const { return mBuildLabel; }
    const std::string& GetBuildText() const { return mBuildText; }

private:
    DeclarativeUI::SmartComponent* mBuildLabel = nullptr;
    std::string mBuildText;
};
} // namespace Velmaro::JuceVelmaroLib
