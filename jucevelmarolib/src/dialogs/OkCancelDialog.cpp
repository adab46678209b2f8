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
    AddButton(inCancelLabel.empty() ? "Cancel" : inCancelLabel, [](VelmaroDialog&) { return true; });
    AddButton(inOkLabel.empty() ? "Ok" : inOkLabel, std::move(inOkCallback));
}

bool OkCancelDialog::CheckName(const std::string& inName, int inMaxLength, std::string& outMessage)
{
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
    if (CheckName(inText, GetEditLength(), message))
        return true;
    ShowErrorMessage(message, false);
    return false;
}

void OkCancelDialog::ShowErrorMessage(const std::string& inText, bool inEnable)
{
    SetOkButtonEnabled(inEnable);
    VelmaroDialog::ShowErrorMessage(inText, inEnable);
}

void OkCancelDialog::comboBoxChanged(juce::ComboBox* inComboBox)
{
    if (inComboBox != nullptr && CheckTextAndReport(inComboBox->getText().toStdString()))
        SetOkButtonEnabled(true);
}

void OkCancelDialog::textEditorTextChanged(juce::TextEditor& ioEditor)
{
    if (!ioEditor.isEmpty())
        SetOkButtonEnabled(true);
}

void OkCancelDialog::textEditorReturnKeyPressed(juce::TextEditor& ioEditor)
{
    if (ioEditor.isEmpty())
        return;
    SetOkButtonEnabled(true);
    if (juce::TextButton* ok = GetButton(kOk))
        ok->triggerClick();
}

void OkCancelDialog::textEditorEscapeKeyPressed(juce::TextEditor& /*ioEditor*/)
{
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
    CollectResults();
    bool passed = true;
    for (const auto& [editor, callback] : GetTextEditors())
    {
        if (!CheckTextAndReport(editor->getText().toStdString()))
        {
            passed = false;
            break;
        }
    }
    if (passed)
    {
        for (const juce::ComboBox* comboBox : GetComboBoxes())
        {
            if (!CheckTextAndReport(comboBox->getText().toStdString()))
            {
                passed = false;
                break;
            }
        }
    }
    if (passed)
        VelmaroDialog::buttonClicked(inButton);
    // Whatever the checks gave; only a callback that was given.
    if (HasCustomComponent() && GetCustomCallback())
    {
        const std::function<void()> callback = GetCustomCallback();
        Call([&] {
            callback();
            return true;
        });
    }
}
} // namespace Velmaro::JuceVelmaroLib
