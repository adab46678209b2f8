#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class IParameterController;

// A menu of the texts of a list parameter: an optional section header, then one item per text with the id
// index + 1, the current one ticked.
class ControllerPopupMenu : public juce::PopupMenu
{
public:
    // Says which items can be chosen.
    class EntryEnableDecider
    {
    public:
        virtual ~EntryEnableDecider() = default;
        virtual bool IsEntryEnabled(int inIndex) = 0;
    };

    // Every item enabled. The header shows the header name, or the parameter's name when that is empty.
    ControllerPopupMenu(IParameterController& inController, int inCurrentIndex, bool inWithHeader,
                        const std::string& inHeaderName);

protected:
    void Init(IParameterController& inController, int inCurrentIndex, EntryEnableDecider& inDecider, bool inWithHeader,
              const std::string& inHeaderName);
};

// Shows the current text of a list parameter and, on a press, offers all its texts in a menu; the choice
// becomes the parameter's value. Every shown choice is emitted as "TextChanged" (the full text) and
// "SwitchIdx" (the index).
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

    // Index i of n texts is shown for a value in [i / n, (i + 1) / n); values outside 0..1 are logged and
    // clamped.
    void UpdateView(std::uint32_t inParamId) override;
    // Shows the text of the current index and emits "TextChanged" and "SwitchIdx"; an index outside the
    // texts is logged and changes nothing.
    void UpdateTextValue();
    // Sends the current index to the parameter as one edit gesture: i / (n - 1), 0 for a single text.
    void SendIndexToParameter();
    // A menu choice (0-based); out of range is ignored.
    void SelectIndex(int inIndex);

    int GetIndex() const { return mIntValue; }
    void SetNbCharMax(int inNbCharMax) { mNbCharMax = inNbCharMax; }
    void SetHasHeader(bool inHasHeader) { mHasHeader = inHasHeader; }
    void SetHeaderName(const std::string& inName) { mHeaderName = inName; }
    int GetNbCharMax() const { return mNbCharMax; }
    bool GetHasHeader() const { return mHasHeader; }
    const std::string& GetHeaderName() const { return mHeaderName; }

    // The first inCount characters (code points) of a UTF-8 text; a multi-byte character is never split.
    static std::string CutToCharacters(const std::string& inText, int inCount);

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void DrawComponent(juce::Graphics& ioGraphics) override;

protected:
    // Shows the menu attached to the widget and waits for the choice: the chosen id, 0 when dismissed (or,
    // logged, when the widget is not on the screen).
    virtual int ShowPopup(juce::PopupMenu& ioMenu);
    // The texts of the bound parameter.
    std::vector<std::string> Texts();
    // Offers the press to MIDI learn first; a press it takes, or one on a disabled widget, an invalid
    // parameter or one without texts, is logged and refused (false).
    bool AcceptPress(const juce::MouseEvent& inEvent);

    int mIntValue = 0;

private:
    int mNbCharMax = -1;
    bool mHasHeader = true;
    std::string mHeaderName;
    DeclarativeUI::SignalString mTextChanged;
    DeclarativeUI::SignalInt mSwitchIdx;
};
} // namespace Velmaro::JuceVelmaroLib
