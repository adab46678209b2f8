#pragma once

#include <string>

#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

namespace Velmaro::JuceVelmaroLib
{
// A confirmation and name-entry dialog: a message, Cancel (button 0) and OK (button 1). OK is accepted only
// when every text editor and combo box holds a valid name; a refused name shows in red in place of the
// message and disables OK until the next edit. Runs answer 1 for OK, 0 for Cancel, Escape or the close button.
class OkCancelDialog : public VelmaroDialog
{
public:
    // Empty labels give "Ok" and "Cancel".
    OkCancelDialog(const std::string& inTitle, const std::string& inMessage, Callback inOkCallback,
                   const std::string& inOkLabel = {}, const std::string& inCancelLabel = {});

    // At most inMaxLength bytes, not empty, and only letters A-Z a-z, digits and " ._-(){}[]&'". On a
    // refusal, outMessage tells why.
    static bool CheckName(const std::string& inName, int inMaxLength, std::string& outMessage);

    void SetOkButtonEnabled(bool inEnabled);
    // Checks the text against the dialog's edit length and shows why it is refused.
    bool CheckTextAndReport(const std::string& inText);
    // Checks every editor and combo box row in the order they are shown: the first one refused shows why, in
    // red, naming its field, and OK is disabled; when all pass the red line goes and OK is enabled.
    bool CheckRows();
    // Sets OK's enabled state to inEnable, then shows the message.
    void ShowErrorMessage(const std::string& inText, bool inEnable) override;

    void comboBoxChanged(juce::ComboBox* inComboBox) override;
    void textEditorTextChanged(juce::TextEditor& ioEditor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& ioEditor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& ioEditor) override;
    void buttonClicked(juce::Button* inButton) override;

private:
    static constexpr std::size_t kCancel = 0;
    static constexpr std::size_t kOk = 1;
};
} // namespace Velmaro::JuceVelmaroLib
