/*
 * Builds the OK/Cancel dialog on the generic dialog and keeps OK in step with the validity of its
 * name rows. Every edit in a text editor or combo box reruns CheckRows, which applies the
 * CheckName rule to each row against the dialog's single edit length, then either shows the first
 * refusal in red with OK disabled, or clears it and enables OK. Pressing OK collects the row texts
 * and checks again; only then does the base class run the OK callback and end the run with 1.
 * Return and Escape act through the buttons' clicks.
 */
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"

#include <cstring>

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr int kWidth = 400;
constexpr int kHeight = 200;
constexpr const char* kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._- (){}[]&'";
} // namespace

OkCancelDialog::OkCancelDialog(const std::string& inTitle, const std::string& inMessage, Callback inOkCallback,
                               const std::string& inOkLabel, const std::string& inCancelLabel)
    : VelmaroDialog(inTitle, kWidth, kHeight, nullptr)
{
    SetDescription(inMessage, -1);
    // Cancel is added first, so it is button 0, and its callback returns true, so it ends the run
    // with 0; OK becomes button 1.
    AddButton(inCancelLabel.empty() ? "Cancel" : inCancelLabel, [](VelmaroDialog&) { return true; });
    AddButton(inOkLabel.empty() ? "Ok" : inOkLabel, std::move(inOkCallback));
}

bool OkCancelDialog::CheckName(const std::string& inName, int inMaxLength, std::string& outMessage)
{
    // The size is widened to long long, so it compares with a signed limit without conversion; a
    // negative limit refuses every name, even an empty one, with the length message.
    if (static_cast<long long>(inName.size()) > inMaxLength)
    {
        outMessage = "The name's length cannot exceed " + std::to_string(inMaxLength) + " characters";
        return false;
    }
    if (inName.empty())
    {
        outMessage = "Please enter a name for this config";
        return false;
    }
    for (const char c : inName)
    {
        // strchr also finds the terminating zero of kAllowed, so without the first test a zero
        // byte would pass. Each byte of a multi-byte UTF-8 character lies outside the list and is
        // refused.
        if (c == '\0' || std::strchr(kAllowed, c) == nullptr)
        {
            outMessage = "Please use alphanumeric characters or any of ' _-.&(){}[]'";
            return false;
        }
    }
    outMessage.clear();
    return true;
}

void OkCancelDialog::SetOkButtonEnabled(bool inEnabled)
{
    if (juce::TextButton* ok = GetButton(kOk))
        ok->setEnabled(inEnabled);
}

bool OkCancelDialog::CheckTextAndReport(const std::string& inText)
{
    std::string message;
    // GetEditLength is the limit of the last editor or combo box added, not of any particular row.
    if (CheckName(inText, GetEditLength(), message))
        return true;
    ShowErrorMessage(message, false);
    return false;
}

bool OkCancelDialog::CheckRows()
{
    // Rows that are neither an editor nor a combo box, such as toggles, are skipped.
    for (juce::Component* row : GetRows())
    {
        std::string message;
        if (auto* editor = dynamic_cast<juce::TextEditor*>(row))
        {
            if (CheckName(editor->getText().toStdString(), GetEditLength(), message))
                continue;
        }
        else if (auto* comboBox = dynamic_cast<juce::ComboBox*>(row))
        {
            const std::string text = comboBox->getText().toStdString();
            if (CheckName(text, GetEditLength(), message))
                continue;
            // The rule's messages speak of a name: a combo box row says which field it is.
            const std::string field = comboBox->getName().toStdString();
            // Example, for a combo box named "preset": empty text gives "Please enter a preset",
            // and "a/b" gives the character message followed by " in the preset".
            if (text.empty())
                message = "Please enter a " + field;
            else if (static_cast<long long>(text.size()) > GetEditLength())
                message = "The " + field + "'s length cannot exceed " + std::to_string(GetEditLength()) + " characters";
            else
                message += " in the " + field;
        }
        else
        {
            continue;
        }
        ShowErrorMessage(message, false);
        return false;
    }
    // Reached only when every row has passed.
    ClearErrorMessage();
    SetOkButtonEnabled(true);
    return true;
}

void OkCancelDialog::ShowErrorMessage(const std::string& inText, bool inEnable)
{
    // OK is set first, so a refusal shown with inEnable false leaves OK disabled until a later
    // CheckRows passes.
    SetOkButtonEnabled(inEnable);
    VelmaroDialog::ShowErrorMessage(inText, inEnable);
}

// The red line follows the rows as they change.
void OkCancelDialog::comboBoxChanged(juce::ComboBox* /*inComboBox*/)
{
    CheckRows();
}

void OkCancelDialog::textEditorTextChanged(juce::TextEditor& /*ioEditor*/)
{
    CheckRows();
}

void OkCancelDialog::textEditorReturnKeyPressed(juce::TextEditor& ioEditor)
{
    // An empty editor does nothing, so Return cannot accept a blank field.
    if (ioEditor.isEmpty())
        return;
    // OK is enabled before the click because an earlier refusal may have disabled it; the click
    // handler checks every row again and disables it anew on a refusal.
    SetOkButtonEnabled(true);
    if (juce::TextButton* ok = GetButton(kOk))
        ok->triggerClick();
}

void OkCancelDialog::textEditorEscapeKeyPressed(juce::TextEditor& /*ioEditor*/)
{
    // Cancel's callback returns true, so this ends the run with 0.
    if (juce::TextButton* cancel = GetButton(kCancel))
        cancel->triggerClick();
}

void OkCancelDialog::buttonClicked(juce::Button* inButton)
{
    if (inButton == nullptr || inButton != GetButton(kOk))
    {
        VelmaroDialog::buttonClicked(inButton);
        return;
    }
    // Collected before the check, so the attributes hold the texts the user sees whether or not OK
    // is accepted.
    CollectResults();
    // The base handler finds OK at index 1, runs its callback and ends the run with 1 when that
    // returns true.
    if (CheckRows())
        VelmaroDialog::buttonClicked(inButton);
    // Whatever the checks gave; only a callback that was given.
    if (HasCustomComponent() && GetCustomCallback())
    {
        // Copied before the call; Call logs any exception instead of letting it leave the click
        // handler.
        const std::function<void()> callback = GetCustomCallback();
        Call([&] {
            callback();
            return true;
        });
    }
}
} // namespace Velmaro::JuceVelmaroLib
