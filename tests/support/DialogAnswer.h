#pragma once

// Answering a dialog without showing it, as a user would: for tests and test tools that install their own
// modal steps. UI thread only; the UI framework must be initialised.

#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

namespace lumbra_test
{
// Handles everything posted to the message thread so far (a text editor tells its listeners that way).
inline void DispatchPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    while (!reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

// The control of that name in the subtree: a text editor, an editable combo box, or the first text editor
// inside a component of that name. Null when there is none.
inline juce::Component* FindDialogControl(juce::Component& inParent, const juce::String& inName)
{
    for (juce::Component* child : inParent.getChildren())
    {
        if (child->getName() == inName)
        {
            if (dynamic_cast<juce::TextEditor*>(child) != nullptr || dynamic_cast<juce::ComboBox*>(child) != nullptr)
                return child;
            for (juce::Component* inner : child->getChildren())
                if (dynamic_cast<juce::TextEditor*>(inner) != nullptr)
                    return inner;
        }
        if (juce::Component* deeper = FindDialogControl(*child, inName))
            return deeper;
    }
    return nullptr;
}

// Types each row's text into its control (the whole text replaced, through the editor's filters), then
// clicks the dialog's button at the index and collects the dialog's texts. Answers the index, or -1 with
// outError set when a control or the button is missing or the button is disabled (nothing is clicked then).
inline int AnswerDialog(Velmaro::JuceVelmaroLib::VelmaroDialog& ioDialog,
                        const std::vector<std::pair<std::string, std::string>>& inRows, int inButton,
                        std::string& outError)
{
    // What setting the dialog up posted arrives before the user types, as on screen: an editor's text set in
    // code is otherwise set again by its late value notification, over the typed text.
    DispatchPostedMessages();
    for (const auto& [name, text] : inRows)
    {
        juce::Component* control = FindDialogControl(ioDialog, juce::String::fromUTF8(name.c_str()));
        if (auto* editor = dynamic_cast<juce::TextEditor*>(control))
        {
            editor->selectAll();
            editor->insertTextAtCaret(juce::String::fromUTF8(text.c_str()));
        }
        else if (auto* comboBox = dynamic_cast<juce::ComboBox*>(control))
        {
            comboBox->setText(juce::String::fromUTF8(text.c_str()), juce::sendNotificationSync);
        }
        else
        {
            outError = "no row " + name + " in dialog " + ioDialog.getName().toStdString();
            return -1;
        }
        DispatchPostedMessages();
    }
    juce::TextButton* button = inButton >= 0 ? ioDialog.GetButton(static_cast<std::size_t>(inButton)) : nullptr;
    if (button == nullptr)
    {
        outError = "no button " + std::to_string(inButton) + " in dialog " + ioDialog.getName().toStdString();
        return -1;
    }
    if (!button->isEnabled())
    {
        outError =
            "button " + std::to_string(inButton) + " of dialog " + ioDialog.getName().toStdString() + " is disabled";
        return -1;
    }
    ioDialog.buttonClicked(button);
    ioDialog.CollectResults();
    return inButton;
}
} // namespace lumbra_test
