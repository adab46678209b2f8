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
    // A warning with an OK button, centred over the owner (none: the active window, else the screen).
    virtual void ShowMessage(const std::string& inTitle, const std::string& inText, juce::Component* inOwner) = 0;
};

// A chooser's pattern ("*.x;*.y;", "*") as a file filter. The entry "*." stands for names without an
// extension (no "." after the first character), where the framework's wildcards would take names ending in ".".
// Other entries are wildcards matched as the platform compares names.
class FilePatternFilter : public juce::FileFilter
{
public:
    explicit FilePatternFilter(const std::string& inPattern);

    bool AcceptsName(const std::string& inFileName) const;
    // Whether an entry asks for names without an extension.
    bool HasNoExtensionEntry() const { return mNoExtension; }

    bool isFileSuitable(const juce::File& inFile) const override;
    bool isDirectorySuitable(const juce::File& /*inFolder*/) const override { return true; }

private:
    juce::StringArray mWildcards;
    bool mNoExtension = false;
};

// The installed steps, else the desktop ones.
IModalSteps& GetModalSteps();
// The desktop steps whatever is installed: for installed steps that leave some steps to them.
IModalSteps& GetDesktopModalSteps();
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
