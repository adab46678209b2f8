#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::SmartComponent;

KTopLevelComponent::KTopLevelComponent(const std::string& inName, bool inCloseOnClick)
    : SmartComponent(inName),
      ISmartComponentListener(inName),
      mTransparentPanel(std::make_unique<SmartComponent>(inName + "_TransparentPanel")),
      mCloseOnClick(inCloseOnClick)
{
    mTransparentPanel->AddListeners(this);
    mTransparentPanel->SetTriggerOnMouseDown(true);
}

KTopLevelComponent::~KTopLevelComponent()
{
    mTransparentPanel->RemoveListeners(this);
}

KTopLevelComponent* KTopLevelComponent::Create(const xml_tools::Node* inNode, const std::string& inTitle)
{
    const xml_tools::Attribute* closeOnClick = DeclarativeUI::GetAttribute("close-on-click", inNode, nullptr);
    return new KTopLevelComponent(inTitle,
                                  closeOnClick != nullptr && xml_tools::GetBoolAttribute(closeOnClick, inTitle));
}

void KTopLevelComponent::UpdateAfterChildrenLoading()
{
    auto* parent = dynamic_cast<SmartComponent*>(getParentComponent());
    if (parent == nullptr)
        throw CException("The parent component of toplevel " + getName().toStdString() + " should be a smartcomponent",
                         __FILE__, __LINE__);
    mParentComponent = parent;
    mTransparentPanel->setVisible(false);
    parent->addChildComponent(mTransparentPanel.get());
    mTransparentPanel->setBounds(parent->getLocalBounds());
    setTopLeftPosition(parent->getWidth() / 2 - getWidth() / 2, parent->getHeight() / 2 - getHeight() / 2);
}

void KTopLevelComponent::Open(const std::string& /*inText*/)
{
    mTransparentPanel->setVisible(true);
    setVisible(true);
    // Always on top keeps both above components added later; the panel goes first so the top-level ends
    // above it.
    mTransparentPanel->setAlwaysOnTop(true);
    mTransparentPanel->toFront(false);
    setAlwaysOnTop(true);
    toFront(false);
}

void KTopLevelComponent::Close(const std::string& /*inText*/)
{
    mTransparentPanel->setVisible(false);
    setVisible(false);
}

void KTopLevelComponent::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (inComponent != mTransparentPanel.get())
        return;
    CLog::Log("gui", CLog::kError, "Click on transparent panel ", mTransparentPanel->getName().toStdString());
    if (mCloseOnClick)
        Close({});
}
} // namespace Velmaro::JuceVelmaroLib
