#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "jucevelmarolib/src/widgets/Combobox.h"

namespace Velmaro::JuceVelmaroLib
{
class Button;

// A combo box whose popup is a panel of the skin holding one button per text ("<panel>_Item1" …) and
// optionally a close button ("<panel>_Close"). A press shows the panel with the current choice's button
// on; an item click sends that text's index and hides the panel 300 ms later; a click on the panel itself
// or on its close button hides it at once.
class ComboboxCustom : public Combobox, public DeclarativeUI::ISmartComponentListener, private juce::Timer
{
public:
    static constexpr int kCloseDelayMs = 300;

    // The panel is not owned. A position of -1 is "not given"; with inRelative the given ones count from the
    // combo box's top-left. Throws CException without a panel or for a missing item button.
    ComboboxCustom(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                   std::uint32_t inParamId, DeclarativeUI::SmartComponent* inCustomComponent, int inPosX, int inPosY,
                   bool inRelative);
    ~ComboboxCustom() override;
    ComboboxCustom(const ComboboxCustom&) = delete;
    ComboboxCustom& operator=(const ComboboxCustom&) = delete;

    // The "combobox-custom" element; the panel must be built before it. Throws CException.
    static ComboboxCustom* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                  const DeclarativeUI::UIBuilderContext& inContext);

    // Finds the item buttons again, one per text of the parameter. Throws CException for a missing one.
    void UpdateItemList();

    // Places the panel: directly above the combo box by default. Throws CException when it would leave its
    // parent.
    void UpdateAfterChildrenLoading() override;
    void mouseDown(const juce::MouseEvent& inEvent) override;

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent) override;

    // Hides the panel once a choice's delay has passed.
    void timerCallback() override;

    DeclarativeUI::SmartComponent* GetCustomComponent() const { return mCustomComponent; }
    int GetPosX() const { return mPosX; }
    int GetPosY() const { return mPosY; }
    bool IsRelative() const { return mIsRelative; }
    bool IsOpened() const { return mIsOpened; }
    const std::vector<Button*>& GetItems() const { return mItems; }
    Button* GetCloseButton() const { return mCloseButton; }
    bool IsClosing() const { return isTimerRunning(); }
    int GetCloseDelay() const { return getTimerInterval(); }

private:
    // Stops listening to the panel and its buttons, and forgets them, the one being destroyed excepted.
    void ForgetComponents(const DeclarativeUI::SmartComponent* inDying);
    void CloseCustomComponent();

    DeclarativeUI::SmartComponent* mCustomComponent = nullptr;
    int mPosX = -1;
    int mPosY = -1;
    bool mIsRelative = false;
    bool mIsOpened = false;
    std::vector<Button*> mItems;
    Button* mCloseButton = nullptr;
};
} // namespace Velmaro::JuceVelmaroLib
