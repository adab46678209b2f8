#pragma once

#include <cstdint>
#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// Shows the current text of a list parameter and, on a press, offers all its texts in a menu; the choice
// becomes the parameter's value.
class Combobox : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    // Binds the parameter (the generator creates its controller). Throws CException without a generator.
    Combobox(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
             std::uint32_t inParamId);
    ~Combobox() override;
    Combobox(const Combobox&) = delete;
    Combobox& operator=(const Combobox&) = delete;

    // The "combobox" element. Throws CException for a bad attribute.
    static Combobox* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                            const DeclarativeUI::UIBuilderContext& inContext);

    void UpdateView(std::uint32_t inParamId) override;
    // Shows the text of the current index and emits "TextChanged" and "SwitchIdx".
    void UpdateTextValue();
    // Sends the current index to the parameter as one edit gesture.
    void SendIndexToParameter();
    // A menu choice (0-based); out of range is ignored.
    void SelectIndex(int inIndex);

    int GetIndex() const { return mIntValue; }
    void SetNbCharMax(int inNbCharMax) { mNbCharMax = inNbCharMax; }
    void SetHasHeader(bool inHasHeader) { mHasHeader = inHasHeader; }
    void SetHeaderName(const std::string& inName) { mHeaderName = inName; }

    void mouseDown(const juce::MouseEvent& inEvent) override;

private:
    std::vector<std::string> Texts();

    int mIntValue = 0;
    int mNbCharMax = -1;
    bool mHasHeader = true;
    std::string mHeaderName;
    DeclarativeUI::SignalString mTextChanged;
    DeclarativeUI::SignalInt mSwitchIdx;
};
} // namespace Velmaro::JuceVelmaroLib
