#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"

namespace Velmaro::JuceVelmaroLib
{
namespace DeclarativeUI
{
class SmartComponent;
}
class Button;

// Turns buttons into tabs: each button is paired with a page, and activating one pair switches its button
// on and shows its page while the other pairs go off. A single pair switches between its page and an off
// page. Owns neither buttons nor pages; listens to the buttons.
class TabbedGroup : public DeclarativeUI::ISmartComponentListener,
                    public DeclarativeUI::Signals,
                    public DeclarativeUI::Slots
{
public:
    TabbedGroup(const std::string& inName, bool inSelectOnMouseEntry);
    ~TabbedGroup() override;
    TabbedGroup(const TabbedGroup&) = delete;
    TabbedGroup& operator=(const TabbedGroup&) = delete;

    // Appends a pair (each part may be null); the first pair starts on, the others off. Throws CException
    // when an earlier pair had an off page (the pair is still added).
    void AddConnection(Button* inButton, DeclarativeUI::SmartComponent* inPage,
                       DeclarativeUI::SmartComponent* inOffPage);

    // Strict check of the bound parameter against the pairs; the plain group has none.
    virtual void CheckParameter() {}
    // Throws CException for an index outside the pairs (unless there is a single pair).
    virtual void SetActive(int inIndex);
    virtual void ActivatePageOfButton(DeclarativeUI::SmartComponent* inComponent);
    void ActivateComponentPage(DeclarativeUI::SmartComponent* inPage);
    void HidePage(int inIndex);
    void AllVisible();
    void SetSingleToggle(bool inOn);

    std::size_t GetConnectionCount() const { return mConnections.size(); }
    bool GetSelectOnMouseEntry() const { return mSelectOnMouseEntry; }

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseEnter(DeclarativeUI::SmartComponent* inComponent,
                                    const juce::MouseEvent& inEvent) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent) override;

protected:
    struct Connection
    {
        Button* mButton = nullptr;
        DeclarativeUI::SmartComponent* mPage = nullptr;
    };

    // The plain group's activation, whatever the class.
    void ActivateIndex(int inIndex);
    const std::vector<Connection>& GetConnections() const { return mConnections; }

    DeclarativeUI::SignalInt mSwitchVisible;
    // True while one of the group's page slots runs.
    bool mInSlot = false;

private:
    void Detach();

    std::vector<Connection> mConnections;
    DeclarativeUI::SmartComponent* mOffPage = nullptr;
    bool mSelectOnMouseEntry = false;
};

// A tabbed group whose active page follows one list parameter (one text per page; two for a single pair)
// and writes it.
class TabbedGroupControlled : public TabbedGroup, public DeclarativeUI::IViewControlled
{
public:
    // Throws CException without a generator.
    TabbedGroupControlled(const std::string& inName, bool inSelectOnMouseEntry,
                          DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId);
    ~TabbedGroupControlled() override;
    TabbedGroupControlled(const TabbedGroupControlled&) = delete;
    TabbedGroupControlled& operator=(const TabbedGroupControlled&) = delete;

    // Throws CException when the parameter's text count does not fit the pairs.
    void CheckParameter() override;
    // Ignores the index: shows the page of the parameter's value.
    void SetActive(int inIndex) override;
    void ActivatePageOfButton(DeclarativeUI::SmartComponent* inComponent) override;
    void InitAfterAllGUILoaded() override;
    void UpdateView(std::uint32_t inParamId) override;

    // Writes the parameter for the index, then activates the pair. Throws CException, writing nothing, for
    // an index outside the pairs (unless there is a single pair).
    void ActivateParameter(int inIndex);
    // The page index of the parameter's value.
    int GetIndexFromParameter();

private:
    IParameterController* Controller();
    void WriteParameter(float inValue);
};
} // namespace Velmaro::JuceVelmaroLib
