#pragma once

#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// Removes a set of characters from typed or pasted text and, with a maximum above 0, keeps the editor's
// text within that many characters.
class RemoveCharactersFilter : public juce::TextEditor::InputFilter
{
public:
    RemoveCharactersFilter(const juce::String& inCharacters, int inMaxLength)
        : mCharacters(inCharacters), mMaxLength(inMaxLength)
    {
    }

    juce::String filterNewText(juce::TextEditor& ioEditor, const juce::String& inNewInput) override;

private:
    juce::String mCharacters;
    int mMaxLength = 0;
};

// A one-line field bound to a data parameter: typed text is encoded into the parameter's bytes on Return or
// focus loss (a hexadecimal or decimal number as four bytes, least significant first; a text or file name
// as its UTF-8 bytes) and the field then shows what the parameter holds, in its normal form.
class DataMessageTextBox : public DeclarativeUI::SmartComponent,
                           public DeclarativeUI::IViewControlled,
                           public juce::TextEditor::Listener
{
public:
    enum DataType : std::int32_t
    {
        kHexa = 0,
        kDecimal = 1,
        kString = 2,
        kFilename = 3
    };

    // The characters a file-name box drops.
    static constexpr const char* kFileNameForbidden = "\\/:*?\"<>|";

    // A password character of 0 shows the text as typed. Throws CException without a generator.
    DataMessageTextBox(const std::string& inName, std::uint32_t inParamId,
                       DeclarativeUI::IParameterControllerGenerator* inGenerator, DataType inType,
                       juce::juce_wchar inPasswordCharacter);
    ~DataMessageTextBox() override;
    DataMessageTextBox(const DataMessageTextBox&) = delete;
    DataMessageTextBox& operator=(const DataMessageTextBox&) = delete;

    // The "data_message_textbox" element. Throws CException for a bad attribute.
    static DataMessageTextBox* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                      const DeclarativeUI::UIBuilderContext& inContext);

    // Text to parameter bytes; a number that does not read gives no bytes and an error log.
    static std::string Encode(const std::string& inText, DataType inType);
    // Parameter bytes to the text the field shows.
    static std::string Decode(const std::string& inBytes, DataType inType);

    // The editor's text (UTF-8), and setting it with the editor's change notification.
    std::string GetText() const;
    void SetText(const std::string& inText);
    // Hands the bytes to the parameter without notification; true when the parameter then holds them.
    bool SetData(const std::string& inBytes);
    void SetFocusedBorderColour(juce::Colour inColour);
    void SetHighlightColour(juce::Colour inColour);
    void SetHighlightedTextColour(juce::Colour inColour);

    DataType GetDataType() const { return mDataType; }
    juce::TextEditor& GetEditor() { return mEditor; }
    const std::string& GetLastText() const { return mLastText; }

    void enablementChanged() override;
    void focusOfChildComponentChanged(FocusChangeType inCause) override;
    void UpdateAfterChildrenLoading() override;
    void UpdateView(std::uint32_t inParamId) override;

    void textEditorTextChanged(juce::TextEditor& ioEditor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& ioEditor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& ioEditor) override;
    void textEditorFocusLost(juce::TextEditor& ioEditor) override;

private:
    void Commit();
    // The decoded value of the parameter; empty, logged, when it cannot be read.
    std::string ReadShownText();
    void Show(const std::string& inText);

    DataType mDataType = kHexa;
    juce::TextEditor mEditor;
    std::string mLastText;
    bool mHasFocusedBorderColour = false;
    juce::Colour mFocusedBorderColour;
    juce::Colour mBorderColour;
    juce::Colour mBgColour;
    DeclarativeUI::SignalVoid mReturnKeyPressed;
    DeclarativeUI::SignalVoid mEscapeKeyPressed;
};
} // namespace Velmaro::JuceVelmaroLib
