/*
 * Keeps one current file or folder path and reacts to clicks on up to three children that it finds
 * by name. Clicking the selector opens the system chooser, and the two buttons step through the
 * sorted, matching entries in the current path's folder. Every path goes through SetFile. SetFile
 * checks that the path exists and fits the mode, stores it, shows its last element in the selector
 * and, when asked, fires FileChanged. Child pointers are refreshed after loading and cleared when
 * a child is deleted or this object is destroyed.
 */
#include "jucevelmarolib/src/widgets/FileNavigator.h"

#include <exception>
#include <system_error>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/FolderWalk.h"
#include "log/CLog.h"
#include "platform/StdErrors.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::AttributeText;
// This name is used as the log location for errors raised in SelectNextFile.
constexpr const char* kSelectNextMethod = "Velmaro::JuceVelmaroLib::FileNavigator::SelectNextFile";

// The last element of the path, trailing separators ignored.
std::string LastElement(const std::string& inPath)
{
    // Example: "/a/b/" has no filename, so its parent "/a/b" is used and "b" is returned;
    // "/a/b.txt" gives "b.txt".
    std::filesystem::path path(inPath);
    if (!path.has_filename() && path.has_parent_path())
        path = path.parent_path();
    return path.filename().string();
}
} // namespace

FileNavigator::FileNavigator(const std::string& inName, int inMode, const std::string& inWildcard)
    : SmartComponent(inName), ISmartComponentListener(inName + "_Listener"), mMode(inMode), mWildcard(inWildcard)
{
    RegisterSignal("FileChanged", DeclarativeUI::kSignalString, &mFileChanged);
}

FileNavigator::~FileNavigator()
{
    // Stops the children from calling back into this object once it is gone.
    ForgetChildren();
    mFileChanged.disconnect_all_slots();
}

FileNavigator* FileNavigator::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                     const DeclarativeUI::UIBuilderContext& /*inContext*/)
{
    int mode = 0;
    if (const xml_tools::Attribute* modeAttribute = inNode->first_attribute("mode"))
        mode = Platform::Stoi(AttributeText(modeAttribute));
    std::string wildcard = "*";
    if (const xml_tools::Attribute* wildcardAttribute = inNode->first_attribute("wildcard"))
        wildcard = AttributeText(wildcardAttribute);

    return new FileNavigator(inTitle, mode, wildcard);
}

void FileNavigator::UpdateAfterChildrenLoading()
{
    // Unregisters from children found earlier, so a second load neither leaves old listeners
    // behind nor registers twice.
    ForgetChildren();
    mFileSelector = FindChild("file_selector");
    // A child with this name that is not a Button gives nullptr and is then ignored.
    mNextButton = dynamic_cast<Button*>(FindChild("next_file"));
    mPreviousButton = dynamic_cast<Button*>(FindChild("previous_file"));
    for (SmartComponent* child :
         {mFileSelector, static_cast<SmartComponent*>(mNextButton), static_cast<SmartComponent*>(mPreviousButton)})
    {
        if (child != nullptr)
            child->AddListeners(this);
    }
    // An entry taken before the children were loaded shows as soon as the selector exists.
    if (mFileSelector != nullptr && !mCurrentFile.empty())
        mFileSelector->SetText(LastElement(mCurrentFile));
}

void FileNavigator::ForgetChildren()
{
    for (SmartComponent* child :
         {mFileSelector, static_cast<SmartComponent*>(mNextButton), static_cast<SmartComponent*>(mPreviousButton)})
    {
        if (child != nullptr)
            child->RemoveListeners(this);
    }
    mFileSelector = nullptr;
    mNextButton = nullptr;
    mPreviousButton = nullptr;
}

void FileNavigator::onSmartComponentDeleted(SmartComponent* inComponent)
{
    // Clearing the matching pointer keeps later clicks and ForgetChildren from using a deleted
    // child.
    if (inComponent == mFileSelector)
        mFileSelector = nullptr;
    if (inComponent == mNextButton)
        mNextButton = nullptr;
    if (inComponent == mPreviousButton)
        mPreviousButton = nullptr;
}

void FileNavigator::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    // Errors from the chooser or the file system are logged here and not passed on.
    try
    {
        if (inComponent == nullptr)
            return;
        if (inComponent == mFileSelector)
            OpenChooser();
        else if (inComponent == mNextButton)
            SelectNextFile(1);
        else if (inComponent == mPreviousButton)
            SelectNextFile(-1);
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "File navigator ", getName().toStdString(), ": ", inError.what());
    }
}

bool FileNavigator::OpenChooser()
{
    // Only modes 0 and 1 have a chooser.
    if (mMode != 0 && mMode != 1)
        return false;
    // The chooser starts in the user's home folder, and an empty wildcard becomes "*".
    juce::FileChooser chooser(kChooserTitle, juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                              juce::String::fromUTF8(mWildcard.empty() ? "*" : mWildcard.c_str()), UsesNativeDialog());
    const bool confirmed = mMode == 0 ? chooser.browseForFileToOpen() : chooser.browseForDirectory();
    if (!confirmed)
        return false;
    // The chosen path still goes through SetFile's checks, and it notifies.
    return SetFile(chooser.getResult().getFullPathName().toStdString(), true);
}

bool FileNavigator::SetFile(const std::string& inPath, bool inNotify)
{
    if (inPath.empty())
    {
        // Clearing reports false and does not fire FileChanged.
        mCurrentFile.clear();
        if (mFileSelector != nullptr)
            mFileSelector->SetText(kNoFileText);
        return false;
    }
    std::error_code error;
    // The error_code form does not throw. A missing or unreadable path leaves the current entry
    // unchanged.
    const std::filesystem::file_status status = std::filesystem::status(inPath, error);
    if (error || !std::filesystem::exists(status))
        return false;
    const bool isFolder = std::filesystem::is_directory(status);
    // Mode 0 accepts only non-folders and mode 1 only folders; any other mode accepts either.
    if ((mMode == 1 && !isFolder) || (mMode == 0 && isFolder))
        return false;

    mCurrentFile = inPath;
    if (mFileSelector != nullptr)
        mFileSelector->SetText(LastElement(mCurrentFile));
    if (inNotify)
        mFileChanged(mCurrentFile);
    return true;
}

bool FileNavigator::Matches(const std::filesystem::path& inEntry) const
{
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(inEntry, error);
    // In mode 0 a file matches when its extension appears anywhere in the wildcard text, for
    // example ".wav" in "*.wav;*.aif". An is_directory error counts as not a folder.
    if (mMode == 0)
        return !isFolder && mWildcard.find(inEntry.extension().string()) != std::string::npos;
    if (mMode == 1)
        return isFolder;
    return false;
}

bool FileNavigator::SelectNextFile(int inStep)
{
    // Stepping needs a current entry whose folder can be read.
    if (mCurrentFile.empty())
        return false;
    const std::filesystem::path folder = std::filesystem::path(mCurrentFile).parent_path();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return false;

    const FolderWalk walk = WalkFolderSorted(folder);
    // A walk that stopped early is logged, but the entries it did read are still used.
    if (!walk.mError.empty())
        CLog::Log("gui", CLog::kError, CLogWhere{__FILE__, __LINE__, kSelectNextMethod},
                  "an error occured while trying to iter through the path: ", folder.string());
    std::vector<std::string> matching;
    long long current = -1;
    for (const std::filesystem::path& entry : walk.mEntries)
    {
        if (!Matches(entry))
            continue;
        // The path is rebuilt from the same folder as mCurrentFile, so the current entry compares
        // equal as a string.
        const std::string path = (folder / entry.filename()).string();
        if (path == mCurrentFile)
            current = static_cast<long long>(matching.size());
        matching.push_back(path);
    }
    if (matching.empty())
        return false;
    const auto count = static_cast<long long>(matching.size());
    // Wraps around both ends, whatever the step.
    long long position = (current + inStep) % count;
    // In C++ the remainder takes the sign of the dividend, so one addition is enough. With 3
    // matches, current 0 and step -1 give -1 and then 2, the last entry; current 2 and step 1 give
    // 0.
    if (position < 0)
        position += count;
    return SetFile(matching[static_cast<std::size_t>(position)], true);
}
} // namespace Velmaro::JuceVelmaroLib
