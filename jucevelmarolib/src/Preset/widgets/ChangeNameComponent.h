#pragma once

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::JuceVelmaroLib
{
class Button;

// One row of the multi-save panel: an LED with a caption, an editor for the new preset name and a red
// comment line. LED on: the part is saved under the typed name; LED off: the editor is hidden and holds the
// old name again. Every LED switch, text change, Return and Escape emits kStateChangedSignal with the row's
// own name, so the panel can check that row again. UI thread only.
class ChangeNameComponent : public DeclarativeUI::SmartComponent,
                            public DeclarativeUI::ISmartComponentListener,
                            public juce::TextEditor::Listener
{
public:
    static constexpr const char* kStateChangedSignal = "ChangeName_StateChanged";
    // The LED pictures, relative to the resources folder (drawn by the demo skin's art program).
    static constexpr const char* kLedOnImage = "bitmap/buttons/VoicesLEDOn.png";
    static constexpr const char* kLedOffImage = "bitmap/buttons/VoicesLEDOff.png";
    // Height of one row of the layout.
    static constexpr int kRowHeight = 30;

    ChangeNameComponent(const std::string& inName, const std::string& inOldName, const std::string& inNewName,
                        const std::string& inCaption, int inMaxLength);
    ~ChangeNameComponent() override;
    ChangeNameComponent(const ChangeNameComponent&) = delete;
    ChangeNameComponent& operator=(const ChangeNameComponent&) = delete;

    // Shows or hides the editor after the LED's state, restores the old name when off, then emits.
    void ApplyButtonState();
    // Switches the LED on and applies it.
    void Activate();
    bool IsActivated() const;
    std::string GetNewName() const;
    const std::string& GetOldName() const { return mOldName; }
    // 1 with the LED off, 2 with it on, one more while a comment shows.
    int GetNbRows() const;
    // An empty text hides the comment row.
    void SetComment(const std::string& inText);
    std::string GetComment() const { return mComment.GetText(); }

    Button& GetButton() { return *mButton; }
    DeclarativeUI::SmartComponent& GetLabel() { return mLabel; }
    juce::TextEditor& GetNameEditor() { return mNameEditor; }
    DeclarativeUI::SmartComponent& GetCommentComponent() { return mComment; }

    void resized() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void textEditorTextChanged(juce::TextEditor& ioEditor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& ioEditor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& ioEditor) override;

private:
    void Announce();
    void SwitchOn();

    std::string mOldName;
    std::unique_ptr<Button> mButton;
    DeclarativeUI::SmartComponent mLabel;
    juce::TextEditor mNameEditor;
    DeclarativeUI::SmartComponent mComment;
    DeclarativeUI::SignalString mStateChanged;
};
} // namespace Velmaro::JuceVelmaroLib
