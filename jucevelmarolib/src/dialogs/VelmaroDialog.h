#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// The temporary window a dialog runs in: our title bar, and the close button or Escape hide it, which ends
// the modal loop with 0.
class TempDialog : public juce::DialogWindow
{
public:
    explicit TempDialog(juce::Colour inBackground);

    // Whether the keyboard focus the window receives goes on to its content's first control.
    void SetFocusContent(bool inFocusContent) { mFocusContent = inFocusContent; }

    void paint(juce::Graphics& ioGraphics) override;
    void closeButtonPressed() override;
    void focusGained(juce::Component::FocusChangeType inCause) override;

private:
    bool mFocusContent = false;
};

// A small form: a description, rows of labelled text editors, combo boxes and toggle buttons, an optional
// custom component and a right-aligned row of buttons. It runs modally in a TempDialog and answers the
// index of the button that closed it; the texts typed are read back by control name afterwards.
class VelmaroDialog : public DeclarativeUI::SmartComponent,
                      public juce::ComboBox::Listener,
                      public juce::TextEditor::Listener,
                      public juce::Button::Listener
{
public:
    // Row and button callbacks; a button's answer true closes the dialog.
    using Callback = std::function<bool(VelmaroDialog&)>;

    VelmaroDialog(const std::string& inName, int inWidth, int inHeight, juce::Component* inOwner);
    ~VelmaroDialog() override;
    VelmaroDialog(const VelmaroDialog&) = delete;
    VelmaroDialog& operator=(const VelmaroDialog&) = delete;

    // The "dialog" element: "window-title" (required), "padding-w", "comp-h" and "edit-length" read from the
    // node itself as decimal integers. Sized 0 x 0, centred on the skin's root when run. Throws CException.
    static VelmaroDialog* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                 const DeclarativeUI::UIBuilderContext& inContext);

    void SetWindowTitle(const std::string& inTitle) { mWindowTitle = inTitle; }
    // The component the dialog centres on when it shows (none: the screen).
    void SetOwner(juce::Component* inOwner) { mOwner = inOwner; }
    void SetPaddingW(int inPadding) { mPaddingW = inPadding; }
    void SetCompHeight(int inHeight) { mCompHeight = static_cast<float>(inHeight); }
    void SetEditLength(int inLength) { mEditLength = inLength; }
    const std::string& GetWindowTitle() const { return mWindowTitle; }
    int GetPaddingW() const { return mPaddingW; }
    float GetCompHeight() const { return mCompHeight; }
    int GetEditLength() const { return mEditLength; }

    // The text in the description; a height of -1 takes everything above the buttons.
    virtual void SetDescription(const std::string& inText, int inHeight);
    // The text in bold red in place of the description, 30 pixels high.
    virtual void ShowErrorMessage(const std::string& inText, bool inEnable);
    // The description as it was before the first error message; nothing when none shows.
    void ClearErrorMessage();

    void AddTextEditor(const std::string& inId, const std::string& inLabel, const std::string& inText, int inHeight,
                       int inMaxLength, Callback inCallback);
    // An editable combo box offering the items sorted, without duplicates.
    void AddComboBox(const std::string& inId, const std::string& inLabel, const std::vector<std::string>& inItems,
                     const std::string& inText, int inHeight, int inMaxLength);
    void AddToggleButton(const std::string& inId, const std::string& inLabel, bool inState, int inHeight,
                         Callback inCallback);
    void AddButton(const std::string& inLabel, Callback inCallback);
    // Lays the component out below the rows and grows the dialog by its height; the dialog does not own it.
    // A later call lays out the new one instead, leaving the old one in place.
    void AddCustomComponent(juce::Component* inComponent, std::function<void()> inCallback);

    // Shows the dialog in its window and waits; the index of the button whose callback answered true, or 0
    // when the window was closed otherwise. The texts are collected when it returns; it may run again.
    int RunModal();
    // The "Open" slot runs the dialog; the text is ignored.
    void Open(const std::string& inText) override;

    // The text a control of that name held when the dialog last closed; logged and empty when none.
    std::string GetAttribute(const std::string& inName) const;
    // Stores the text of every combo box, then of every text editor, under the control's name.
    void CollectResults();

    std::size_t GetNumButtons() const { return mButtons.size(); }
    juce::TextButton* GetButton(std::size_t inIndex) const;
    const juce::Label& GetDescription() const { return mDescription; }

    void resized() override;
    void childBoundsChanged(juce::Component* inChild) override;

    void comboBoxChanged(juce::ComboBox* /*inComboBox*/) override {}
    void textEditorTextChanged(juce::TextEditor& ioEditor) override { OnTextEditorChanged(ioEditor); }
    void textEditorReturnKeyPressed(juce::TextEditor& ioEditor) override { OnTextEditorChanged(ioEditor); }
    void textEditorEscapeKeyPressed(juce::TextEditor& ioEditor) override { OnTextEditorChanged(ioEditor); }
    void textEditorFocusLost(juce::TextEditor& /*ioEditor*/) override {}
    void buttonClicked(juce::Button* inButton) override;

protected:
    // Runs the editor's callbacks.
    virtual void OnTextEditorChanged(juce::TextEditor& ioEditor);
    // Centres the window, puts it on the desktop, runs the modal loop and takes the window off the desktop
    // again; answers the loop's result. Tests replace this step to answer without a display.
    virtual int ShowAndWait(TempDialog& ioWindow);
    // Ends the modal loop of the window the dialog runs in, when it runs.
    void EndModal(int inResult);
    // Runs a callback; an exception it throws is logged and counts as false.
    bool Call(const std::function<bool()>& inCall) const;

    const std::vector<std::pair<juce::TextEditor*, Callback>>& GetTextEditors() const { return mTextEditors; }
    const std::vector<juce::ComboBox*>& GetComboBoxes() const { return mComboBoxes; }
    // The editors, combo boxes and toggles in the order they were added (and are shown).
    const std::vector<juce::Component*>& GetRows() const { return mRows; }
    bool HasCustomComponent() const { return mCustomComponent != nullptr; }
    const std::function<void()>& GetCustomCallback() const { return mCustomCallback; }

private:
    // A row label, attached to the left of its control.
    void AddLabel(juce::Component& ioControl, const std::string& inText);
    template <typename Control>
    Control* Own(std::unique_ptr<Control> inControl);

    int mMargin = 10;
    int mButtonGap = 20;
    int mPaddingW = 100;
    int mSpacing = 5;
    int mButtonAreaHeight = 32;
    std::string mWindowTitle;
    int mBaseWidth = 0;
    int mBaseHeight = 0;
    std::vector<std::pair<juce::TextButton*, Callback>> mButtons;
    juce::Label mDescription;
    int mEditLength = 128;
    std::vector<std::pair<juce::ToggleButton*, Callback>> mToggleButtons;
    std::vector<juce::ComboBox*> mComboBoxes;
    std::vector<std::pair<juce::TextEditor*, Callback>> mTextEditors;
    std::vector<juce::Label*> mLabels;
    juce::Component::SafePointer<juce::Component> mCustomComponent;
    std::function<void()> mCustomCallback;
    juce::Component::SafePointer<juce::Component> mOwner;
    float mCompHeight = -1.0f;
    std::vector<juce::Component*> mRows;
    // While an error message shows: the description it replaced.
    bool mShowingError = false;
    juce::String mNormalText;
    int mNormalHeight = 0;
    juce::Font mNormalFont;
    juce::Colour mNormalColour;
    std::unordered_map<std::string, std::string> mAttributes;
    // Every control the dialog created, destroyed newest first (a label before its control).
    std::vector<std::unique_ptr<juce::Component>> mOwned;
};
} // namespace Velmaro::JuceVelmaroLib
