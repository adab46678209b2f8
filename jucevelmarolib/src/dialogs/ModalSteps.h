#pragma once

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmaro::JuceVelmaroLib
{
class VelmaroDialog;

// The steps that wait for the user: a popup menu, a dialog, a file chooser, a message box. The default shows
// them on the desktop; tests and the probe tool install their own answers. UI thread only.
class IModalSteps
{
public:
    virtual ~IModalSteps() = default;
    // The chosen item id, 0 when dismissed.
    virtual int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* inTarget) = 0;
    // The index of the button that closed the dialog (its RunModal answer), 0 for Cancel or a closed window.
    virtual int RunDialog(VelmaroDialog& ioDialog) = 0;
    // The full path of the chosen file; empty when cancelled. Patterns are "*.x;*.y" lists.
    virtual std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) = 0;
    // Asks before overwriting an existing file.
    virtual std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                         const std::string& inFolder) = 0;
    virtual void ShowMessage(const std::string& inTitle, const std::string& inText) = 0;
};

// The installed steps, else the desktop ones.
IModalSteps& GetModalSteps();
// Not owned; null restores the desktop steps.
void SetModalSteps(IModalSteps* inSteps);

// Installs steps for a scope and puts the previous ones back.
class ScopedModalSteps
{
public:
    explicit ScopedModalSteps(IModalSteps& inSteps);
    ~ScopedModalSteps();
    ScopedModalSteps(const ScopedModalSteps&) = delete;
    ScopedModalSteps& operator=(const ScopedModalSteps&) = delete;

private:
    IModalSteps* mPrevious;
};
} // namespace Velmaro::JuceVelmaroLib
