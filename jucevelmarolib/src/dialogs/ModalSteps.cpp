/*
 * Routes every step that waits for the user through one replaceable object: callers ask
 * GetModalSteps, which answers with the steps installed by SetModalSteps or a ScopedModalSteps,
 * else a desktop implementation built on the framework's menus, choosers and alert windows. The
 * installed pointer is a single unowned global, and each scope puts back what it found, so nested
 * scopes must end in reverse order. FilePatternFilter turns a chooser pattern into a filter and
 * decides, for the open chooser, whether the native dialog is used or the framework's own browser
 * applies the filter.
 */
#include "jucevelmarolib/src/dialogs/ModalSteps.h"

#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
juce::String ModalStepsText(const std::string& inText)
{
    // Reads exactly the string's bytes, as UTF-8.
    return juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size()));
}

class DesktopModalSteps : public IModalSteps
{
public:
    int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* inTarget) override
    {
        return ioMenu.showMenu(juce::PopupMenu::Options().withTargetComponent(inTarget));
    }

    int RunDialog(VelmaroDialog& ioDialog) override { return ioDialog.RunModal(); }

    std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) override
    {
        // Example: "*.txt;*." takes the browser path below, "*.txt;*.csv" the native chooser.
        const FilePatternFilter filter(inPattern);
        if (filter.HasNoExtensionEntry())
        {
            // The native choosers take wildcards only: the framework's browser takes the filter.
            juce::FileBrowserComponent browser(juce::FileBrowserComponent::openMode |
                                                   juce::FileBrowserComponent::canSelectFiles,
                                               juce::File(), &filter, nullptr);
            juce::FileChooserDialogBox box(ModalStepsText(inTitle), {}, browser, false,
                                           browser.findColour(juce::ResizableWindow::backgroundColourId));
            // show() is false when the user cancels, which gives an empty path.
            if (!box.show())
                return {};
            return browser.getSelectedFile(0).getFullPathName().toStdString();
        }
        juce::FileChooser chooser(ModalStepsText(inTitle), juce::File(), ModalStepsText(inPattern), true);
        if (!chooser.browseForFileToOpen())
            return {};
        return chooser.getResult().getFullPathName().toStdString();
    }

    std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                 const std::string& inFolder) override
    {
        juce::FileChooser chooser(ModalStepsText(inTitle), juce::File(ModalStepsText(inFolder)),
                                  ModalStepsText(inPattern), true);
        // The true argument has the chooser warn before an existing file is overwritten.
        if (!chooser.browseForFileToSave(true))
            return {};
        return chooser.getResult().getFullPathName().toStdString();
    }

    void ShowMessage(const std::string& inTitle, const std::string& inText, juce::Component* inOwner) override
    {
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, ModalStepsText(inTitle),
                                          ModalStepsText(inText), {}, inOwner);
    }
};

// Not owned; GetModalSteps reads it on every call, so newly installed steps take effect from the
// next step shown.
IModalSteps* gInstalled = nullptr;
} // namespace

FilePatternFilter::FilePatternFilter(const std::string& inPattern) : juce::FileFilter(ModalStepsText(inPattern))
{
    juce::StringArray entries;
    // Entries are split at ';' or ',', and a quoted entry keeps its separators. Example: "*.txt;
    // *. ;" gives "*.txt" and "*." once trimmed and the empty tail is dropped.
    entries.addTokens(ModalStepsText(inPattern), ";,", "\"");
    entries.trim();
    entries.removeEmptyStrings();
    for (const juce::String& entry : entries)
    {
        // A pattern of only "*." leaves the wildcard list empty, so only names without an
        // extension are accepted.
        if (entry == "*.")
            mNoExtension = true;
        else
            mWildcards.add(entry);
    }
    // No entry at all: every file, as "*".
    if (!mNoExtension && mWildcards.isEmpty())
        mWildcards.add("*");
}

bool FilePatternFilter::AcceptsName(const std::string& inFileName) const
{
    const juce::String name = ModalStepsText(inFileName);
    // lastIndexOfChar gives -1 with no dot and 0 for a lone leading dot: "README" and ".profile"
    // pass here, while "notes.txt" (dot at 5) goes on to the wildcards.
    if (mNoExtension && name.lastIndexOfChar('.') <= 0)
        return true;
    // Case is ignored where the file system ignores it, so "*.TXT" takes "a.txt" there.
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    for (const juce::String& wildcard : mWildcards)
        if (name.matchesWildcard(wildcard, ignoreCase))
            return true;
    return false;
}

bool FilePatternFilter::isFileSuitable(const juce::File& inFile) const
{
    return AcceptsName(inFile.getFileName().toStdString());
}

IModalSteps& GetDesktopModalSteps()
{
    // Made on first use and kept for the program's life, so the returned reference stays valid.
    static DesktopModalSteps desktop;
    return desktop;
}

IModalSteps& GetModalSteps()
{
    return gInstalled != nullptr ? *gInstalled : GetDesktopModalSteps();
}

void SetModalSteps(IModalSteps* inSteps)
{
    gInstalled = inSteps;
}

// The previous steps may be null; the destructor puts that back, which restores the desktop steps.
ScopedModalSteps::ScopedModalSteps(IModalSteps& inSteps) : mPrevious(gInstalled)
{
    gInstalled = &inSteps;
}

ScopedModalSteps::~ScopedModalSteps()
{
    gInstalled = mPrevious;
}
} // namespace Velmaro::JuceVelmaroLib
