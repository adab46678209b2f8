#pragma once

#include <filesystem>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class Button;

// Chooses a file (mode 0) or a folder (mode 1) with the system's file chooser and steps to the neighbouring
// entries of the same folder. Its optional children: "file_selector" shows the current entry's name and opens
// the chooser on a click, "next_file" and "previous_file" step. Every accepted entry is announced with the
// signal "FileChanged" (its full path).
class FileNavigator : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr const char* kNoFileText = "Click to choose a file";
    static constexpr const char* kChooserTitle = "Please select the moose you want to load...";

    FileNavigator(const std::string& inName, int inMode, const std::string& inWildcard);
    ~FileNavigator() override;
    FileNavigator(const FileNavigator&) = delete;
    FileNavigator& operator=(const FileNavigator&) = delete;

    // The "file_navigator" element: "mode" (decimal, 0 by default; a bad number throws the standard
    // conversion errors) and "wildcard" ("*" by default). It starts with no current entry.
    static FileNavigator* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                 const DeclarativeUI::UIBuilderContext& inContext);

    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentDeleted(SmartComponent* inComponent) override;

    // Shows the chooser (modal) and takes its answer; false when nothing was accepted or the mode has none.
    bool OpenChooser();
    // Accepts an existing entry that fits the mode; an empty path clears the current entry. True when taken.
    bool SetFile(const std::string& inPath, bool inNotify);
    // Moves by inStep among the matching entries of the current entry's folder, wrapping around both ends.
    bool SelectNextFile(int inStep);
    bool SelectNext() { return SelectNextFile(1); }
    bool SelectPrevious() { return SelectNextFile(-1); }

    int GetMode() const { return mMode; }
    const std::string& GetWildcard() const { return mWildcard; }
    const std::string& GetCurrentFile() const { return mCurrentFile; }
    SmartComponent* GetFileSelector() const { return mFileSelector; }
    Button* GetNextButton() const { return mNextButton; }
    Button* GetPreviousButton() const { return mPreviousButton; }

protected:
    // Whether the chooser may be the desktop's own dialog (zenity or kdialog) rather than the framework's.
    virtual bool UsesNativeDialog() const { return true; }

private:
    void ForgetChildren();
    bool Matches(const std::filesystem::path& inEntry) const;

    int mMode = 0;
    SmartComponent* mFileSelector = nullptr;
    Button* mNextButton = nullptr;
    Button* mPreviousButton = nullptr;
    std::string mWildcard = "*";
    std::string mCurrentFile;
    DeclarativeUI::SignalString mFileChanged;
};
} // namespace Velmaro::JuceVelmaroLib
