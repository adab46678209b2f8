/*
 * Shows a SmartComponent as an overlay centred in its parent, together with a transparent panel
 * that covers the parent and receives clicks outside the overlay. UpdateAfterChildrenLoading has
 * to run before Open, because that is where the hidden panel is added to the parent. Open and
 * Close then show and hide the panel and the overlay together. KWindow adds a drawn title bar and
 * a close button that closes the window.
 */
#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::SmartComponent;

namespace
{
juce::Image Predefined(VelmaroImageManager::PredefinedImage inKey)
{
    return VelmaroImageManager::GetInstance()->GetImage(inKey);
}
} // namespace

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
    // The panel is a child of the parent but is owned here; only the listener registration is
    // undone.
    mTransparentPanel->RemoveListeners(this);
}

KTopLevelComponent* KTopLevelComponent::Create(const xml_tools::Node* inNode, const std::string& inTitle)
{
    // close-on-click is read from the element only, never from a style, and counts as false when
    // absent.
    const xml_tools::Attribute* closeOnClick = DeclarativeUI::GetAttribute("close-on-click", inNode, nullptr);
    return new KTopLevelComponent(inTitle,
                                  closeOnClick != nullptr && xml_tools::GetBoolAttribute(closeOnClick, inTitle));
}

void KTopLevelComponent::UpdateAfterChildrenLoading()
{
    // The panel is added to the parent, so a parent that is not a SmartComponent throws.
    auto* parent = dynamic_cast<SmartComponent*>(getParentComponent());
    if (parent == nullptr)
        throw CException("The parent component of toplevel " + getName().toStdString() + " should be a smartcomponent",
                         __FILE__, __LINE__);
    mParentComponent = parent;
    mTransparentPanel->setVisible(false);
    parent->addChildComponent(mTransparentPanel.get());
    // The panel takes the parent's current bounds. The overlay is centred: 200×100 inside 800×600
    // lands at (300, 250).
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
    // Every click on the panel is logged at error level, whether or not it closes the overlay.
    CLog::Log("gui", CLog::kError, "Click on transparent panel ", mTransparentPanel->getName().toStdString());
    if (mCloseOnClick)
        Close({});
}

KWindow::KWindow(const std::string& inName, const std::string& inTitle)
    : KTopLevelComponent(inName, false),
      mWindowTitle(inTitle),
      mCloseButton(inName + "_Close", Predefined(VelmaroImageManager::kCrossPressed),
                   Predefined(VelmaroImageManager::kCrossHover), Predefined(VelmaroImageManager::kCrossInactive),
                   Predefined(VelmaroImageManager::kCrossInactive), false)
{
    addAndMakeVisible(mCloseButton);
    mCloseButton.AddListeners(this);
    SetBackgroundColour(KColour::GetInstance()->GetColour("window-bg"));
}

KWindow::~KWindow()
{
    mCloseButton.RemoveListeners(this);
}

// window-title is looked up on the element and its predefined style, and checked by
// GetRequiredAttribute before its bytes are copied.
KWindow* KWindow::Create(const xml_tools::Node* inNode, const std::string& inName,
                         const DeclarativeUI::UIBuilderContext& inContext)
{
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const xml_tools::Attribute* title = DeclarativeUI::GetAttribute("window-title", inNode, style);
    xml_tools::GetRequiredAttribute(title, __FILE__, __LINE__, "window-title");
    return new KWindow(inName, std::string(title->value(), title->value_size()));
}

void KWindow::UpdateAfterChildrenLoading()
{
    KTopLevelComponent::UpdateAfterChildrenLoading();
    // Centres the close button vertically in the title bar and leaves the same gap from the right
    // edge. For example, a bar of 30 and a button of 20 give a margin of 5.
    const int margin = (kTitleBarHeight - mCloseButton.getHeight()) / 2;
    mCloseButton.setTopLeftPosition(getWidth() - mCloseButton.getWidth() - margin, margin);
}

void KWindow::DrawComponent(juce::Graphics& ioGraphics)
{
    // The base draws the background first. The title bar, its 0.5-thick black bottom line and the
    // centred title are then painted over it.
    SmartComponent::DrawComponent(ioGraphics);
    const KColour* colours = KColour::GetInstance();
    const int width = getWidth();
    ioGraphics.setColour(colours->GetColour("window-title-bg"));
    ioGraphics.fillRect(0, 0, width, kTitleBarHeight);
    ioGraphics.setColour(juce::Colours::black);
    ioGraphics.drawLine(0.0f, static_cast<float>(kTitleBarHeight), static_cast<float>(width),
                        static_cast<float>(kTitleBarHeight), 0.5f);
    ioGraphics.setColour(colours->GetColour("window-title-text"));
    ioGraphics.setFont(GetFont());
    ioGraphics.drawText(juce::String::fromUTF8(mWindowTitle.data(), static_cast<int>(mWindowTitle.size())), 0, 0, width,
                        kTitleBarHeight, juce::Justification::centred, false);
}

void KWindow::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& inEvent)
{
    // Any other click, such as one on the transparent panel, goes to the base handler.
    if (inComponent == &mCloseButton)
        Close({});
    else
        KTopLevelComponent::onSmartComponentClicked(inComponent, inEvent);
}
} // namespace Velmaro::JuceVelmaroLib
