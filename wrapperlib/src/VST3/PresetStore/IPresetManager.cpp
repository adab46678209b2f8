/*
 * Keeps the preset store: a cache of PresetData records guarded by mCacheMutex, and the current
 * preset with its per-part states and modified marks guarded by mStateMutex. State changes are
 * made under the lock, then posted to listeners as code 0 (a preset was modified, its id in
 * mLastChangedId) or code 1 (the current preset changed). With the message thread option, posts
 * from other threads are delivered on that thread; otherwise they are delivered on the caller's.
 * Loading and saving live parameters go through the owned mPresetParamWrapper, selected for load,
 * save or state before each use. Files live under a factory root and, optionally, a separate user
 * root; archives carry imports and exports.
 */
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#if LUMBRA_PRESETSTORE_MESSAGE_THREAD
#include <juce_events/juce_events.h>
#endif

#include "jucevelmarolib/src/Preset/PresetExchange.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/CTiming.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetParamWrapper.h"
#include "wrapperlib/src/VST3/Presets/PresetFiles.h"
#include "wrapperlib/src/VST3/Presets/PresetNames.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

namespace
{
const char* const kCategory = "preset";

// The range error the store's part accessors raise.
[[noreturn]] void ThrowSubscriptError()
{
    throw std::out_of_range("invalid vector<T> subscript");
}

bool SameFile(const PresetDataId& inA, const PresetDataId& inB)
{
    // Type is not compared, but origin is: a factory and a user preset of the same bank and name
    // are different files.
    return inA.mBankName == inB.mBankName && inA.mPresetName == inB.mPresetName && inA.mIsFactory == inB.mIsFactory;
}

// Creates each missing level of inFolder owner-only; levels that exist stay as they are.
bool MakeOwnerOnlyFolders(const std::string& inFolder)
{
    std::string error;
    // The helper reports its error as text, which is logged here; callers only see false.
    if (CreateOwnerOnlyFolders(inFolder, error))
        return true;
    CLog::LogError(kCategory, error);
    return false;
}

// Creates the folder and its missing parents as a save does.
bool MakeFolders(const std::string& inFolder)
{
    std::error_code error;
    // Unlike MakeOwnerOnlyFolders, this uses default permissions; a folder that already exists is
    // no error.
    std::filesystem::create_directories(inFolder, error);
    if (error)
        CLog::LogError(kCategory, "could not create the preset folder ", inFolder, " : ", error.message());
    return !error;
}

// The names of the entries of a folder (none when it cannot be listed).
std::set<std::string> EntryNames(const std::string& inFolder)
{
    std::set<std::string> names;
    std::error_code error;
    // A listing error ends the loop quietly, so a folder that fails midway yields the names read
    // so far.
    for (std::filesystem::directory_iterator it(inFolder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

bool SameBytes(const std::string& inA, const std::string& inB)
{
    std::string a;
    std::string b;
    // A file that cannot be read whole within the cap counts as different, so nothing is deleted
    // on a read failure.
    return ReadWholeFile(inA, kMaxPresetDataBytes, a) && ReadWholeFile(inB, kMaxPresetDataBytes, b) && a == b;
}

// Moves one file to a path where nothing stands: renamed on one file system, else copied (flushed) and the
// original removed. Never replaces anything.
bool MoveFileNoReplace(const std::string& inFrom, const std::string& inTo)
{
    // RENAME_NOREPLACE makes the rename fail rather than overwrite a target that appeared
    // meanwhile.
    if (::renameat2(AT_FDCWD, inFrom.c_str(), AT_FDCWD, inTo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only a cross-device move (EXDEV) or a missing flag (EINVAL, ENOSYS) falls back to copying;
    // any other error, EEXIST included, stops here with the file in place.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
    {
        CLog::LogError(kCategory, "could not move ", inFrom, " to ", inTo, " : ", std::strerror(errno));
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(inFrom, kMaxPresetDataBytes, bytes))
    {
        CLog::LogError(kCategory, "could not read ", inFrom);
        return false;
    }
    SafeWriteOptions options;
    options.mCreateOnly = true;
    if (!ReplaceFileWith(inTo, bytes, {}, options))
        return false;
    // The source is removed only after the copy succeeded; a failed unlink leaves both copies but
    // still answers true.
    if (::unlink(inFrom.c_str()) != 0)
        CLog::LogError(kCategory, "copied ", inFrom, " to ", inTo, " but could not remove it : ", std::strerror(errno));
    return true;
}

// Moves inFromRoot/User/<bank>/<file> to inToRoot/User/<bank>/<file>. A file whose place is taken stays where
// it is (unless it is the same file, already copied), and is logged; emptied folders are removed.
void MoveUserPresets(const std::string& inFromRoot, const std::string& inToRoot)
{
    namespace fs = std::filesystem;
    const std::string origin = PresetData::GetOriginFolderName(false);
    const fs::path from = fs::path(inFromRoot) / origin;
    std::error_code error;
    // symlink_status does not follow links, so a linked origin, bank folder or file is never moved
    // or read through.
    if (!fs::is_directory(fs::symlink_status(from, error)))
        return;
    CLog::LogNotice(kCategory, "moving the user presets of ", from.string(), " to ", inToRoot);
    for (const std::string& bank : EntryNames(from.string()))
    {
        const fs::path bankFrom = from / bank;
        // Banks whose names fail IsValidPathName, and entries that are not real folders, are
        // skipped and left behind.
        if (!IsValidPathName(bank) || !fs::is_directory(fs::symlink_status(bankFrom, error)))
            continue;
        const std::string bankTo = inToRoot + "/" + origin + "/" + bank;
        // A bank folder that cannot be made ends the whole move; the remaining banks stay under
        // the old root.
        if (!MakeOwnerOnlyFolders(bankTo))
            return;
        for (const std::string& name : EntryNames(bankFrom.string()))
        {
            const std::string source = (bankFrom / name).string();
            const std::string target = bankTo + "/" + name;
            if (!IsValidPathName(name) || !fs::is_regular_file(fs::symlink_status(source, error)))
                continue;
            // For example, User/Pads/Warm under both roots: identical bytes delete the old copy,
            // different bytes keep both and log.
            if (fs::exists(fs::symlink_status(target, error)))
            {
                if (SameBytes(source, target))
                    ::unlink(source.c_str());
                else
                    CLog::LogError(kCategory, "user preset not moved, ", target, " exists already : ", source);
                continue;
            }
            // A failed move is logged inside and leaves the file where it was.
            MoveFileNoReplace(source, target);
        }
        ::rmdir(bankFrom.c_str());
    }
    ::rmdir(from.c_str());
}
} // namespace

#if LUMBRA_PRESETSTORE_MESSAGE_THREAD
// Hands the store's notifications to the message thread.
class IPresetManagerMessageListener : public juce::MessageListener
{
public:
    class Message : public juce::Message
    {
    public:
        explicit Message(int inCode) : mCode(inCode) {}
        const int mCode;
    };

    // The manager is not owned; its destructor resets this listener, dropping queued messages.
    explicit IPresetManagerMessageListener(IPresetManager* inManager) : mManager(inManager) {}

    void handleMessage(const juce::Message& inMessage) override
    {
        // Messages of any other type are ignored.
        const auto* message = dynamic_cast<const Message*>(&inMessage);
        if (message == nullptr)
            return;
        // A framework callback: nothing may leave it.
        try
        {
            mManager->HandleNotification(message->mCode);
        }
        catch (const std::exception& e)
        {
            LOG_CATCH(kCategory, "Velmaro::JuceVelmaroLib::IPresetManagerMessageListener::handleMessage", e);
        }
        catch (...)
        {
            LOG_CATCH_UNKNOWN(kCategory, "Velmaro::JuceVelmaroLib::IPresetManagerMessageListener::handleMessage");
        }
    }

private:
    IPresetManager* mManager;
};
#else
// Without the UI framework there is no message thread: listeners are told on the calling thread.
class IPresetManagerMessageListener
{
};
#endif

IPresetManager::IPresetManager() = default;

IPresetManager::~IPresetManager()
{
    // The wrapper is owned by the manager and deleted with it.
    delete mPresetParamWrapper;
    mPresetParamWrapper = nullptr;
    // Messages still queued for the receiver are dropped with it.
    mMessageListener.reset();
}

void IPresetManager::CheckParamWrapper() const
{
    if (mPresetParamWrapper == nullptr)
        throw CException("You need to define a mPresetParamWrapper to use this function ",
                         "jucevelmarolib/src/Preset/IPresetManager", __LINE__);
}

// ---- listeners and notifications

void IPresetManager::AddListener(IListener* inListener)
{
    // A null listener is never stored, so the notification loops never call through null.
    if (inListener == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mStateMutex);
    mListeners.insert(inListener);
}

void IPresetManager::RemoveListener(IListener* inListener)
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    mListeners.erase(inListener);
}

std::vector<IPresetManager::IListener*> IPresetManager::CopyListeners() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    // The copy lets callbacks run without the lock, so they may add or remove listeners
    // themselves.
    return std::vector<IListener*>(mListeners.begin(), mListeners.end());
}

bool IPresetManager::HasListeners() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    return !mListeners.empty();
}

void IPresetManager::NotifyListeners()
{
    for (IListener* listener : CopyListeners())
        listener->OnPresetsChanged();
}

void IPresetManager::NotifyCurrentPresetChanged()
{
    for (IListener* listener : CopyListeners())
        listener->OnCurrentPresetChanged();
}

void IPresetManager::PostNotification(int inCode)
{
    // Stores that nobody listens to (the processor's, the state code's) run where no message thread exists.
    if (!HasListeners())
        return;
#if LUMBRA_PRESETSTORE_MESSAGE_THREAD
    // Without a message manager the code is dropped entirely; it is not delivered on the caller's
    // thread.
    juce::MessageManager* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    // The receiver is made once, on the first post from any thread, and only when someone listens.
    std::call_once(mMessageListenerOnce,
                   [this] { mMessageListener = std::make_unique<IPresetManagerMessageListener>(this); });

    if (!messageManager->isThisTheMessageThread())
    {
        // Off the message thread, the code is queued and the framework owns the message;
        // HandleNotification later runs on the message thread.
        mMessageListener->postMessage(new IPresetManagerMessageListener::Message(inCode));
        return;
    }
#endif
    // On the message thread, or without the option, listeners are told at once on this thread.
    HandleNotification(inCode);
}

void IPresetManager::HandleNotification(int inCode)
{
    // Code 0 is a modification, code 1 a change of current preset; other codes do nothing.
    if (inCode == 0)
    {
        PresetDataId changedId;
        std::vector<IListener*> listeners;
        {
            // The id is the one held when the message is handled.
            std::lock_guard<std::mutex> lock(mStateMutex);
            // The id and listeners are copied under the lock so the callbacks run without it.
            changedId = mLastChangedId;
            listeners.assign(mListeners.begin(), mListeners.end());
        }
        for (IListener* listener : listeners)
            listener->OnPresetModified(changedId);
    }
    else if (inCode == 1)
    {
        NotifyCurrentPresetChanged();
    }
}

// ---- current preset and parts

std::vector<IPresetManager::SPresetState> IPresetManager::MakePartStates(std::vector<PresetDataId>& ioParts) const
{
    // Yields one state per part: a part found in the cache gets the cached record and its id is
    // rewritten to the cached id; a part not found keeps its id.
    std::vector<SPresetState> states;
    states.reserve(ioParts.size());
    // Takes only the cache mutex; callers call it before locking mStateMutex, so the two locks are
    // never nested here.
    std::lock_guard<std::mutex> lock(mCacheMutex);
    for (PresetDataId& part : ioParts)
    {
        SPresetState state;
        if (mPresets.Find(part.mBankName, part.mPresetName, state.mPresetData))
            part = state.mPresetData.mId;
        states.push_back(std::move(state));
    }
    return states;
}

void IPresetManager::SetCurrentPreset(const PresetDataId& inId)
{
    const PresetDataId id = inId; // may refer to mCurrentPreset's own id

    // Starting from a copy of the current preset lets a cache miss keep the live values, kind and
    // parts.
    PresetData current = GetCurrentPresetCopy();
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        found = mPresets.Find(id.mBankName, id.mPresetName, current);
    }
    if (!found)
    {
        // Not cached: only the identity goes; values, kind and parts stay.
        current.mId.mPresetName.clear();
        current.mId.mBankName.clear();
        current.mId.mType.clear();
        current.mId.mIsFactory = false;
    }
    // Part states are built before the state lock because building them takes the cache lock.
    std::vector<SPresetState> states = MakePartStates(current.mParts);
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mCurrentPreset = std::move(current);
        // Choosing a preset always clears its modified mark and replaces every part state.
        mModified = false;
        mPartStates = std::move(states);
    }
    PostNotification(1);
}

void IPresetManager::SetCurrentPresetParts(const PresetData& inRecord)
{
    // Parts are copied because MakePartStates rewrites found ids to the cached ones.
    std::vector<PresetDataId> parts = inRecord.mParts;
    std::vector<SPresetState> states = MakePartStates(parts);
    {
        // One state per part, or a later save of the multi would address states that do not exist.
        std::lock_guard<std::mutex> lock(mStateMutex);
        mCurrentPreset.mParts = std::move(parts);
        mPartStates = std::move(states);
    }
    PostNotification(1);
}

void IPresetManager::SetPartState(uint32_t inPart, const PresetData& inRecord, bool inModified)
{
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        // An out-of-range part throws std::out_of_range and changes nothing.
        if (inPart >= mPartStates.size())
            ThrowSubscriptError();
        mPartStates[inPart].mPresetData = inRecord;
        mPartStates[inPart].mModified = inModified;
        // The id is recorded and a post is made only when someone listens.
        if (!mListeners.empty())
        {
            mLastChangedId = inRecord.mId;
            notify = true;
        }
    }
    if (notify)
        PostNotification(0);
}

void IPresetManager::UpdateCurrentMulti(const PresetData& inRecord, bool inModified)
{
    // Checked before anything changes: a record with more parts than the current preset is refused whole.
    if (inRecord.mParts.size() > mCurrentPreset.mParts.size() || inRecord.mParts.size() > GetPartStates().size())
        ThrowSubscriptError();

    std::vector<std::pair<std::size_t, SPresetState>> replaced;
    for (std::size_t i = 0; i < inRecord.mParts.size(); ++i)
    {
        const PresetDataId& part = inRecord.mParts[i];
        // A part equal to the current one keeps its state and modified mark; a changed part gets a
        // fresh state.
        if (part == mCurrentPreset.mParts[i])
            continue;
        SPresetState state;
        // The result is ignored: a part not in the cache gets an empty record in its state.
        mPresets.Find(part.mBankName, part.mPresetName, state.mPresetData);
        replaced.emplace_back(i, std::move(state));
    }

    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        for (auto& entry : replaced)
            if (entry.first < mPartStates.size())
                mPartStates[entry.first] = std::move(entry.second);
        // The whole record, parts included, becomes current and sets the preset's own mark.
        mCurrentPreset = inRecord;
        mModified = inModified;
        if (!mListeners.empty())
        {
            mLastChangedId = mCurrentPreset.mId;
            notify = true;
        }
    }
    if (notify)
        PostNotification(0);
}

std::vector<IPresetManager::SPresetState> IPresetManager::GetPartStates() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mPartStates;
}

PresetData IPresetManager::GetCurrentPresetCopy() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mCurrentPreset;
}

bool IPresetManager::IsModified() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mModified;
}

// ---- modified marks

void IPresetManager::OnParameterChanged(uint32_t inParamId)
{
    // Without a wrapper the part is -1, so the change marks the whole preset.
    const int part = mPresetParamWrapper != nullptr ? mPresetParamWrapper->GetParamPart(inParamId) : -1;

    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        const std::size_t partCount = mCurrentPreset.mParts.size();
        // Only in a multi whose part states match its parts does a part get marked: mode 1, four
        // parts, a parameter of part 2 marks state 2 and posts that part's id.
        if (part >= 0 && static_cast<std::size_t>(part) < partCount && mCurrentPreset.mMode == 1 &&
            mPartStates.size() == partCount)
        {
            SPresetState& state = mPartStates[static_cast<std::size_t>(part)];
            // MarkModified reads mListeners and writes mLastChangedId, so it is called only with
            // mStateMutex held.
            notify = MarkModified(state.mModified, state.mPresetData.mId);
        }
        else
        {
            notify = MarkModified(mModified, mCurrentPreset.mId);
        }
    }
    if (notify)
        PostNotification(0);
}

void IPresetManager::SetCurrentModified(bool inModified)
{
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        if (inModified)
        {
            notify = MarkModified(mModified, mCurrentPreset.mId);
        }
        else if (mModified)
        {
            // Cleared: the listeners redraw the name without the mark.
            mModified = false;
            notify = !mListeners.empty();
            if (notify)
                mLastChangedId = mCurrentPreset.mId;
        }
    }
    if (notify)
        PostNotification(0);
}

bool IPresetManager::MarkModified(bool& ioModified, const PresetDataId& inId)
{
    // The flag is set even without listeners; the answer only says whether to post.
    ioModified = true;
    if (mListeners.empty())
        return false;
    mLastChangedId = inId;
    return true;
}

std::string IPresetManager::GetModifiedMark() const
{
    // Only the whole preset's mark is read, never a part's.
    return IsModified() ? kModifiedMark : "";
}

bool IPresetManager::IsPartModified(int inPart) const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (inPart < 0 || static_cast<std::size_t>(inPart) >= mPartStates.size())
        return false;
    return mPartStates[static_cast<std::size_t>(inPart)].mModified;
}

std::string IPresetManager::GetModifiedMarkFor(const PresetDataId& inId) const
{
    // Parts are checked first, so an id that is both a part and the current preset's id gets the
    // part's mark.
    const auto it = std::find(mCurrentPreset.mParts.begin(), mCurrentPreset.mParts.end(), inId);
    if (it != mCurrentPreset.mParts.end())
        return IsPartModified(static_cast<int>(it - mCurrentPreset.mParts.begin())) ? kModifiedMark : "";
    if (inId == mCurrentPreset.mId)
        return GetModifiedMark();
    return "";
}

// ---- cache

void IPresetManager::RefreshPresets()
{
    {
        CTiming timing("Refresh Presets - Load files and notify", true);
        std::vector<PresetData> records;
        try
        {
            // After a read error, whatever records holds (possibly nothing) still replaces the
            // whole cache.
            if (mSeparateUserFolder)
                LoadPresetsFromFolders(mPresetFolder, mUserPresetFolder, records);
            else
                LoadPresetsFromFolder(mPresetFolder, records);
        }
        catch (const std::exception& e)
        {
            CLog::LogError(kCategory, "Refresh : could not read the preset folder ", mPresetFolder, " : ", e.what());
        }
        {
            std::lock_guard<std::mutex> lock(mCacheMutex);
            mPresets.Clear();
            for (PresetData& record : records)
                mPresets.Add(std::move(record));
        }
        NotifyListeners();
    }
    // The current preset is looked up again after every refresh, so its record and part states
    // follow the files; this also posts code 1.
    SetCurrentPreset(GetCurrentPresetCopy().mId);
}

void IPresetManager::SetPresetFolders(const std::string& inFactoryRoot, const std::string& inUserRoot)
{
    mPresetFolder = inFactoryRoot;
    mUserPresetFolder = inUserRoot;
    // Separate mode is set even for an empty user root; user saves then fail in MakeBankFolder.
    mSeparateUserFolder = true;
    if (inUserRoot.empty())
    {
        Resources::GetInstance()->ReportNoUserDataFolder(kCategory);
        return;
    }
    // With both roots the same there is nothing to move.
    if (inUserRoot == inFactoryRoot)
        return;
    try
    {
        // Moving old user presets out of the factory root never throws past here; errors are
        // logged.
        MoveUserPresets(inFactoryRoot, inUserRoot);
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "could not move the user presets of ", inFactoryRoot, " : ", e.what());
    }
}

std::string IPresetManager::GetRootFolder(bool inIsFactory) const
{
    // A user preset in separate mode resolves to the user root; a factory preset, or either kind
    // in single-folder mode, resolves to mPresetFolder.
    return inIsFactory || !mSeparateUserFolder ? mPresetFolder : mUserPresetFolder;
}

bool IPresetManager::MakeBankFolder(const PresetDataId& inId) const
{
    const std::string root = GetRootFolder(inId.mIsFactory);
    if (root.empty())
    {
        CLog::LogError(kCategory, "no folder for user presets, can not save ", inId.ToString());
        return false;
    }
    // Only user presets under a separate root get owner-only bank folders made here.
    if (inId.mIsFactory || !mSeparateUserFolder)
        return true; // the save makes the folders as it always did
    return MakeOwnerOnlyFolders(root + "/" + PresetData::GetOriginFolderName(false) + "/" + inId.mBankName);
}

bool IPresetManager::Contains(const PresetData& inRecord) const
{
    return mPresets.Contains(inRecord.mId);
}

bool IPresetManager::SavePreset(const PresetData& inRecord)
{
    PresetData copy = inRecord;
    // Outside sound design mode, every save is a user preset, whatever inRecord says.
    if (!IsSoundDesignMode())
        copy.mId.mIsFactory = false;

    if (!MakeBankFolder(copy.mId))
        return false;
    bool saved = false;
    try
    {
        saved = copy.SaveToFile(GetRootFolder(copy.mId.mIsFactory));
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "could not save to file ", copy.GetIdString(), " : ", e.what());
        return false;
    }
    if (!saved)
    {
        CLog::LogError(kCategory, "could not save to file ", copy.GetIdString());
        return false;
    }

    // The cached record of the same file is replaced in place; any other record stays.
    std::lock_guard<std::mutex> lock(mCacheMutex);
    PresetData first;
    // Find goes by bank and name only and may answer a record of the other origin; SameFile then
    // decides.
    if (mPresets.Find(copy.mId.mBankName, copy.mId.mPresetName, first))
    {
        if (SameFile(first.mId, copy.mId))
        {
            mPresets.Replace(copy);
            return true;
        }
        // The cache is rebuilt from a copy with that one record swapped, keeping the order of the
        // others.
        std::vector<PresetData> records = mPresets.GetRecords();
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const PresetData& r) { return SameFile(r.mId, copy.mId); });
        if (it != records.end())
        {
            *it = copy;
            mPresets.Clear();
            for (const PresetData& record : records)
                mPresets.Add(record);
            return true;
        }
    }
    // With no record of that file, the copy is appended, so a user and a factory record of the
    // same bank and name can both be cached.
    mPresets.Add(copy);
    return true;
}

bool IPresetManager::DeletePresetFile(const PresetData& inRecord)
{
    bool deleted = false;
    try
    {
        // The file is deleted under the record's own root; the cache entry is removed only after
        // that succeeds.
        deleted = inRecord.Delete(GetRootFolder(inRecord.mId.mIsFactory));
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "could not delete the file ", inRecord.GetIdString(), " : ", e.what());
        return false;
    }
    if (!deleted)
    {
        CLog::LogError(kCategory, "could not delete the file ", inRecord.GetIdString());
        return false;
    }
    std::lock_guard<std::mutex> lock(mCacheMutex);
    mPresets.Remove(inRecord);
    return true;
}

void IPresetManager::DeleteBank(const std::string& inBank)
{
    std::string reason;
    if (!IsValidPathName(inBank, &reason))
    {
        // Never reaches past one bank folder: no wildcard, no "." or "..".
        CLog::LogError(kCategory, "Delete Bank refused, invalid bank name (", reason, ") : ", inBank);
        return;
    }

    // The bank's files are deleted one by one, so each leaves the cache, before the folder goes
    // with whatever is left in it.
    const std::vector<PresetData> victims = FilterPresets(mPresets.GetRecords(), false, true, inBank, "");
    for (const PresetData& victim : victims)
        DeletePresetFile(victim);

    try
    {
        const std::string root = GetRootFolder(false);
        const boost::filesystem::path folder =
            boost::filesystem::path(root) / PresetData::GetOriginFolderName(false) / inBank;
        boost::system::error_code error;
        const boost::filesystem::file_status status = boost::filesystem::symlink_status(folder, error);
        // The folder is removed only when a user root exists and the path exists, as a link or
        // otherwise.
        if (!root.empty() && !error && boost::filesystem::exists(status))
        {
            CLog::LogNotice(kCategory, "Delete Bank folder ", inBank);
            // A link is removed as a link; nothing it points to is touched.
            boost::filesystem::remove_all(folder, error);
            if (error)
                CLog::LogError(kCategory, "could not delete the bank folder ", folder.string(), " : ", error.message());
        }
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "could not delete the bank folder of ", inBank, " : ", e.what());
    }
    NotifyListeners();
}

void IPresetManager::DeleteType(const std::string& inBank, const std::string& inType)
{
    std::string reason;
    if (!IsValidPathName(inBank, &reason) || !IsValidPathName(inType, &reason))
    {
        CLog::LogError(kCategory, "Delete Type refused, invalid bank or type name (", reason, ") : bank ", inBank,
                       " type ", inType);
        return;
    }
    // Only files are deleted here; the type's folder, if any, stays.
    const std::vector<PresetData> victims = FilterPresets(mPresets.GetRecords(), false, true, inBank, inType);
    for (const PresetData& victim : victims)
        DeletePresetFile(victim);
    NotifyListeners();
}

void IPresetManager::DeletePreset(const std::string& inBank, const std::string& inName)
{
    PresetData found;
    if (!mPresets.Find(inBank, inName, found))
        CLog::LogError(kCategory, "Not Found : could not delete ", found.GetIdString());
    else if (found.mId.mIsFactory)
        CLog::LogError(kCategory, "Factory preset : could not delete ", found.GetIdString());
    else
        DeletePresetFile(found);
    // Listeners are told in every case, refusals included.
    NotifyListeners();
}

PresetDataId IPresetManager::DuplicatePreset(const PresetDataId& inId)
{
    // The copy's name becomes a file name when it is saved.
    if (!CheckPresetIdNames(inId, "duplicate preset"))
        return PresetDataId();
    PresetDataId copy;
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        // The copy is made in the cache only; nothing here writes a file.
        copy = mPresets.Duplicate(inId);
    }
    NotifyListeners();
    return copy;
}

// ---- loading and saving the live parameters

bool IPresetManager::Load(const PresetData& inRecord)
{
    CheckParamWrapper();
    // Selection happens first, even when a check below refuses the load.
    mPresetParamWrapper->SelectForLoad();

    if (!inRecord.mId.IsComplete())
    {
        CLog::LogError(kCategory, "can not load a preset that has no bank nor preset name : ", inRecord.GetIdString());
        return false;
    }
    PresetData found;
    // Only the cached record of that bank and name is applied; inRecord supplies nothing but the
    // lookup.
    if (!mPresets.Find(inRecord.mId.mBankName, inRecord.mId.mPresetName, found))
    {
        CLog::LogError(kCategory, "tried to load a preset that is not in the cache of the preset manager",
                       LOG_WHERE("Velmaro::JuceVelmaroLib::IPresetManager::Load"));
        return false;
    }

    bool ok = false;
    {
        CTiming timing("IPresetManager: Load Preset " + found.ToString(), true);
        ok = mPresetParamWrapper->ApplyPreset(found);
    }
    if (ok)
        SetCurrentPreset(found.mId);
    return ok;
}

bool IPresetManager::NewPreset(PresetData& ioRecord)
{
    CheckParamWrapper();
    if (!ioRecord.mId.IsComplete())
    {
        CLog::LogError(kCategory, "a new preset needs a bank and a name : ", ioRecord.GetIdString());
        return false;
    }
    PresetData record;
    record.mId = PresetDataId(ioRecord.mId.mPresetName, ioRecord.mId.mBankName, ioRecord.mId.mType, false);
    mPresetParamWrapper->SelectForSave();
    // Each parameter's default goes into the record, so the new preset holds defaults, not the
    // live values.
    for (const uint32_t id : mPresetParamWrapper->GetParamIds())
        mPresetParamWrapper->GetParamDefaultIntoPreset(record, id);
    if (!SavePreset(record))
    {
        CLog::LogError(kCategory, "could not create the new preset ", record.GetIdString());
        return false;
    }
    // ioRecord receives the saved record whether or not the following load succeeds.
    ioRecord = record;
    return Load(record);
}

bool IPresetManager::SaveCurrentAsPreset(const PresetData& inTarget)
{
    CheckParamWrapper();
    mPresetParamWrapper->SelectForSave();

    // Values come from the live parameters; only bank, name, type and parts come from inTarget.
    PresetData record = mPresetParamWrapper->GetCurrentPresetDataForSave();
    record.mId.mPresetName = inTarget.mId.mPresetName;
    record.mId.mBankName = inTarget.mId.mBankName;
    record.mId.mType = inTarget.mId.mType;
    record.mParts = inTarget.mParts;

    if (!SavePreset(record))
        return false;
    // SavePreset has cached the record, so this finds it and clears the modified mark.
    SetCurrentPreset(record.mId);
    return true;
}

namespace
{
// Sets the loading flag for the lifetime of the scope, also when the wrapper throws.
class LoadingScope
{
public:
    // The flag is cleared on every exit, including a throw from CheckParamWrapper or the wrapper.
    explicit LoadingScope(IPresetManager& ioManager) : mManager(ioManager) { mManager.SetLoading(true); }
    ~LoadingScope() { mManager.SetLoading(false); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    IPresetManager& mManager;
};
} // namespace

bool IPresetManager::LoadInPart(const PresetDataId& inId, uint32_t inPart)
{
    LoadingScope loading(*this);
    CheckParamWrapper();
    // Chosen here, not left from the last operation: a state restore may have selected otherwise, or
    // nothing may be selected yet.
    mPresetParamWrapper->SelectForLoad();
    const bool ok = mPresetParamWrapper->LoadPresetInPart(inId, inPart);
    if (ok)
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        // Only a successful load into an existing part clears that part's mark.
        if (inPart < mPartStates.size())
            mPartStates[inPart].mModified = false;
    }
    return ok;
}

bool IPresetManager::CopyPart(uint32_t inFromPart, uint32_t inToPart)
{
    LoadingScope loading(*this);
    CheckParamWrapper();
    mPresetParamWrapper->SelectForLoad();
    // Part states and marks are left as they are.
    return mPresetParamWrapper->CopyPartValues(inFromPart, inToPart);
}

PresetData IPresetManager::GetPartPresetData(const PresetDataId& inId, uint32_t inPart)
{
    CheckParamWrapper();
    mPresetParamWrapper->SelectForSave();
    PresetData record;
    mPresets.Find(inId.mBankName, inId.mPresetName, record);
    mPresetParamWrapper->ExpandPart(record, inPart, true);
    // Whatever the cached record was, the result is a single with no parts.
    record.mMode = 0;
    record.mParts.clear();
    return record;
}

// ---- exchange archives

std::vector<PresetData> IPresetManager::ImportPresets(const std::string& inPath)
{
    std::vector<PresetData> list;
    try
    {
        list = ImportPresetsFromArchive(inPath);
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "Import : could not read the archive ", inPath, " : ", e.what());
        // An archive that cannot be read writes nothing and answers an empty list.
        return {};
    }
    if (list.empty())
        return list;

    // Every record lands in one bank: the first multi's, else the first record's.
    std::string bank = list.front().mId.mBankName;
    const auto multi = std::find_if(list.begin(), list.end(), [](const PresetData& r) { return r.mMode == 1; });
    if (multi != list.end())
        bank = multi->mId.mBankName;
    std::string reason;
    // The bank becomes a folder name, so it must pass IsValidPathName.
    if (!IsValidPathName(bank, &reason))
    {
        CLog::LogError(kCategory, "Import refused, invalid bank name (", reason, ") : ", bank);
        return {};
    }

    const std::string root = GetRootFolder(false);
    if (root.empty())
    {
        CLog::LogError(kCategory, "Import refused, there is no folder for user presets : ", inPath);
        return {};
    }
    const std::string userFolder = root + "/" + PresetData::GetOriginFolderName(false);

    // What exists decides every collision: the cache and, for what another instance may have saved meanwhile,
    // the user folders on disk. Names are given with set look-ups only.
    std::set<std::pair<std::string, std::string>> cachedIds; // (bank, name), any origin
    std::set<std::string> cachedNames;
    // Known banks are the user folder's entries on disk plus every bank in the cache.
    std::set<std::string> banks = EntryNames(userFolder);
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        for (const PresetData& record : mPresets.GetRecords())
        {
            cachedIds.emplace(record.mId.mBankName, record.mId.mPresetName);
            cachedNames.insert(record.mId.mPresetName);
            banks.insert(record.mId.mBankName);
        }
    }
    std::set<std::string> onDisk = EntryNames(userFolder + "/" + bank);
    // A user preset of that bank and name would be overwritten, a factory one would hide the import from every
    // lookup by bank and name: the whole import then goes to a new bank.
    const auto occupied = [&](const std::string& inName) {
        return cachedIds.count(std::make_pair(bank, inName)) != 0 || onDisk.count(inName) != 0;
    };
    // One colliding name is enough to move the whole import to a new bank.
    if (std::any_of(list.begin(), list.end(), [&](const PresetData& r) { return occupied(r.mId.mPresetName); }))
    {
        std::string candidate = StripNumberSuffix(bank);
        // If the stripped name is known, the suffix goes onto the original bank: with "Pads" and
        // "Pads_1" taken, the import goes to "Pads_2".
        for (unsigned long long n = 1; banks.count(candidate) != 0; ++n)
            candidate = bank + "_" + std::to_string(n);
        bank = candidate;
        // The new bank's folder is listed again, since its names decide the renames below.
        onDisk = EntryNames(userFolder + "/" + bank);
    }

    // First every record gets its new name (unique against what exists and the names given so far), ...
    std::map<std::pair<std::string, std::string>, std::string> newNames; // (bank, name) as read -> new name
    std::set<std::string> takenNames;
    // Per name, the first suffix not yet known to be taken: a name repeated n times costs n look-ups, not n^2.
    std::map<std::string, unsigned long long> nextSuffix;
    const auto taken = [&](const std::string& inName) {
        return takenNames.count(inName) != 0 || cachedNames.count(inName) != 0 || onDisk.count(inName) != 0;
    };
    std::vector<PresetData> copies;
    copies.reserve(list.size());
    const std::size_t read = list.size();
    for (PresetData& record : list)
    {
        const std::string readBank = record.mId.mBankName;
        const std::string name = record.mId.mPresetName;
        PresetData copy = std::move(record);
        copy.mId.mBankName = bank;
        copy.mId.mIsFactory = false;
        // Only a clash in the target bank or with a name given earlier renames; the candidate must
        // then also be free of every cached name in any bank.
        if (occupied(name) || takenNames.count(name) != 0)
        {
            std::string candidate = StripNumberSuffix(name);
            // The counter belongs to the name as read and only grows, so a later record of that
            // name starts where the last one stopped.
            unsigned long long& n = nextSuffix.emplace(name, 1).first->second;
            while (taken(candidate))
                candidate = name + "_" + std::to_string(n++);
            copy.mId.mPresetName = candidate;
        }
        takenNames.insert(copy.mId.mPresetName);
        // emplace keeps the first mapping when the archive holds one bank and name twice.
        newNames.emplace(std::make_pair(readBank, name), copy.mId.mPresetName);
        copies.push_back(std::move(copy));
    }
    // ... then the parts of the multis follow the singles they name to their new bank and name. Parts that the
    // archive does not hold keep naming what they named.
    for (PresetData& copy : copies)
    {
        for (PresetDataId& part : copy.mParts)
        {
            // Parts are matched by their bank and name as read, before any rename.
            const auto it = newNames.find(std::make_pair(part.mBankName, part.mPresetName));
            if (it == newNames.end())
                continue;
            part.mBankName = bank;
            part.mPresetName = it->second;
            part.mIsFactory = false;
        }
    }

    // Each file is written beside its place, read back and only then given its name, which must still be
    // free; the disk is flushed for the whole import, not per file. A record counts as saved only once a flush
    // that began after its file was written succeeded.
    const std::string bankFolder = userFolder + "/" + bank;
    std::vector<PresetData> saved;
    // MakeBankFolder makes owner-only folders in separate mode; MakeFolders makes the folder in
    // every mode.
    if (!copies.empty() && MakeBankFolder(copies.front().mId) && MakeFolders(bankFolder))
    {
        SafeWriteOptions options;
        options.mSync = false;
        options.mCreateOnly = true;
        options.mReadBack = true;
        const std::vector<FlushedWrite> results = WriteFilesAndFlush(
            bankFolder, copies.size(),
            [&](std::size_t inIndex) {
                const PresetData& copy = copies[inIndex];
                try
                {
                    // Names are checked again per record; a failed check or a throw counts as not
                    // written.
                    return CheckPresetNames(copy, "import preset") &&
                           ReplaceFileWith(bankFolder + "/" + copy.mId.mPresetName, PresetDataToArchiveText(copy), {},
                                           options);
                }
                catch (const std::exception& e)
                {
                    CLog::LogError(kCategory, "Import : ", e.what());
                }
                return false;
            },
            kCategory);
        saved.reserve(copies.size());
        for (std::size_t i = 0; i < copies.size(); ++i)
        {
            // Only records whose file was written and flushed are kept; the others are logged and
            // left out of the cache.
            if (results[i] == FlushedWrite::kNotWritten)
                CLog::LogError(kCategory, "Import : could not save to file ", copies[i].GetIdString());
            else if (results[i] == FlushedWrite::kNotFlushed)
                CLog::LogError(kCategory,
                               "Import : written but not flushed to disk, so not imported : ", copies[i].GetIdString());
            else
                saved.push_back(std::move(copies[i]));
        }
    }
    if (!saved.empty())
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        for (const PresetData& record : saved)
            mPresets.Add(record);
    }
    // For example, 3 of 5 saved logs the shortfall; the caller gets only the three copies, under
    // their new names.
    if (saved.size() != read)
        CLog::LogError(kCategory, "Import : ", saved.size(), " of ", read, " presets saved from ", inPath);
    return saved;
}

bool IPresetManager::ExportPresets(const std::string& inPath, const std::vector<PresetData>& inRecords)
{
    std::vector<PresetData> work = inRecords;
    // Without a wrapper, the records are exported as given.
    if (mPresetParamWrapper != nullptr)
    {
        mPresetParamWrapper->SelectForSave();
        const PresetData current = mPresetParamWrapper->GetCurrentPresetData();
        const auto it = std::find_if(work.begin(), work.end(), [&](const PresetData& r) {
            // A record with the live preset's bank and name is replaced by the live values, so
            // unsaved edits are exported.
            return r.mId.mBankName == current.mId.mBankName && r.mId.mPresetName == current.mId.mPresetName;
        });
        if (it != work.end())
            *it = current;
    }

    // The count is fixed before appending, so only the given multis are scanned; each cached part
    // is appended, even one already in the list.
    const std::size_t count = work.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (work[i].mMode != 1)
            continue;
        const std::vector<PresetDataId> parts = work[i].mParts;
        for (const PresetDataId& part : parts)
        {
            PresetData single;
            if (mPresets.Find(part.mBankName, part.mPresetName, single))
                work.push_back(single);
        }
    }

    try
    {
        // Archive errors arrive as exceptions and become a logged false.
        return ExportPresetsToArchive(inPath, work);
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "Export : could not write the archive ", inPath, " : ", e.what());
        return false;
    }
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
