#include "jucevelmarolib/src/widgets/AboutPanel.h"

#include "jucevelmarolib/src/DeclarativeUI/BuildInfo.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
struct VersionText
{
    const char* mSuffix;
    const char* (*mText)();
};

// The build's own values, in the places and shapes of "1.0.0.400", "2ba0f16", "64" and "20141126-00h20m32".
constexpr VersionText kVersionTexts[] = {
    {"_Version", BuildInfo::Version},
    {"_Build", BuildInfo::Commit},
    {"_BuildArch", BuildInfo::Architecture},
    {"_BuildTime", BuildInfo::Time},
};
} // namespace

AboutPanel::AboutPanel(const std::string& inTitle) : KTopLevelComponent(inTitle, false)
{
    // Its own clicks close it.
    AddListeners(this);
}

AboutPanel::~AboutPanel()
{
    RemoveListeners(this);
}

void AboutPanel::UpdateAfterChildrenLoading()
{
    KTopLevelComponent::UpdateAfterChildrenLoading();
    const std::string name = getName().toStdString();
    for (const VersionText& version : kVersionTexts)
    {
        DeclarativeUI::SmartComponent* label = FindChild(name + version.mSuffix, true);
        if (label == nullptr)
            continue;
        label->SetText(version.mText());
        label->repaint();
        if (std::string(version.mSuffix) == "_Build")
        {
            mBuildLabel = label;
            mBuildText = version.mText();
        }
    }
}

void AboutPanel::onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent)
{
    // The backdrop keeps the top-level behaviour: the panel does not close on a click beside it.
    if (inComponent == GetTransparentPanel())
    {
        KTopLevelComponent::onSmartComponentClicked(inComponent, inEvent);
        return;
    }
    Close({});
}
} // namespace Velmaro::JuceVelmaroLib
