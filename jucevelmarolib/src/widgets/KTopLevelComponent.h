#pragma once

#include <memory>
#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "jucevelmarolib/src/widgets/Button.h"

namespace Velmaro::JuceVelmaroLib
{
// A panel that pops up centred over its parent, above a transparent backdrop that covers the parent and
// catches the presses outside the panel; such a press can close it.
class KTopLevelComponent : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    KTopLevelComponent(const std::string& inName, bool inCloseOnClick);
    ~KTopLevelComponent() override;
    KTopLevelComponent(const KTopLevelComponent&) = delete;
    KTopLevelComponent& operator=(const KTopLevelComponent&) = delete;

    // The "toplevel" element ("close-on-click", 0 or 1, default 0). Throws CException for a bad value.
    static KTopLevelComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle);

    // Puts the backdrop over the whole parent and centres the panel on it. Throws CException when the
    // parent is no smart component.
    void UpdateAfterChildrenLoading() override;
    // Shows backdrop and panel, both in front; the text is ignored.
    void Open(const std::string& inText) override;
    // Hides both; the text is ignored.
    void Close(const std::string& inText) override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;

    DeclarativeUI::SmartComponent* GetTransparentPanel() const { return mTransparentPanel.get(); }
    bool GetCloseOnClick() const { return mCloseOnClick; }

private:
    std::unique_ptr<DeclarativeUI::SmartComponent> mTransparentPanel;
    DeclarativeUI::SmartComponent* mParentComponent = nullptr;
    bool mCloseOnClick = false;
};

// A top-level panel drawn as a small window: a title bar with the title and a close button at its right end.
// Presses outside it never close it.
class KWindow : public KTopLevelComponent
{
public:
    static constexpr int kTitleBarHeight = 26;

    KWindow(const std::string& inName, const std::string& inTitle);
    ~KWindow() override;
    KWindow(const KWindow&) = delete;
    KWindow& operator=(const KWindow&) = delete;

    // The "window" element ("window-title", required). Throws CException without a title.
    static KWindow* Create(const xml_tools::Node* inNode, const std::string& inName,
                           const DeclarativeUI::UIBuilderContext& inContext);

    // The top-level's placement, then the close button at the right end of the title bar.
    void UpdateAfterChildrenLoading() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;

    const std::string& GetWindowTitle() const { return mWindowTitle; }
    Button& GetCloseButton() { return mCloseButton; }

private:
    std::string mWindowTitle;
    Button mCloseButton;
};
} // namespace Velmaro::JuceVelmaroLib
