#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jucevelmarolib/src/Preset/PresetList.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

class IPresetParamWrapper;
class IPresetManagerMessageListener;

// The preset store as the editor's preset widgets see it: the cache of every preset under the preset folder,
// the current preset with its modified marks, the parts of a current multi preset, and the listeners.
//
// Threads: the editor calls everything on the message thread; the controller calls OnParameterChanged on
// whatever thread delivers a parameter change. The modified marks, part flags, last changed id and the
// listener set are guarded; OnPresetModified and OnCurrentPresetChanged always reach listeners on the message
// thread, OnPresetsChanged is called directly by the operation that changed the cache.
class IPresetManager
{
public:
    // One part of the current multi preset; kept in memory only.
    struct SPresetState
    {
        PresetData mPresetData;
        bool mModified = false;
    };

    class IListener
    {
    public:
        virtual ~IListener() = default;
        // The cache or the preset folders changed.
        virtual void OnPresetsChanged() = 0;
        // A preset became current (also after a refresh).
        virtual void OnCurrentPresetChanged() = 0;
        // The current preset or one of its parts was edited or rewritten.
        virtual void OnPresetModified(const PresetDataId& inId) = 0;
    };

    // The mark shown after the name of a modified preset.
    static constexpr const char* kModifiedMark = "*";

    IPresetManager();
    virtual ~IPresetManager();

    IPresetManager(const IPresetManager&) = delete;
    IPresetManager& operator=(const IPresetManager&) = delete;

    virtual IPresetParamWrapper* GetParamWrapper() = 0;
    // Saving keeps a record's factory flag only in sound-design mode.
    virtual bool IsSoundDesignMode() const { return false; }
    virtual bool IsLoading() const { return false; }
    virtual void SetLoading(bool inLoading) {}
    virtual bool IsSingleMode() const { return false; }
    virtual void SetSingleMode(bool inSingleMode) {}

    // Makes the cached preset with that bank and name current (an uncached id only empties the current
    // identity), clears every modified mark and rebuilds the part states.
    virtual void SetCurrentPreset(const PresetDataId& inId);
    // Reads every preset file again, tells the listeners, and makes the current id current again.
    virtual void RefreshPresets();
    virtual bool Load(const PresetData& inRecord);
    // Saves the current sound under the target's name, bank, type and parts.
    virtual bool SaveCurrentAsPreset(const PresetData& inTarget);
    // A new user preset under the record's name, bank and type, holding the default sound (every parameter of a
    // preset at its default): written through the store and made current; the record becomes the written one.
    // False, logged, when it cannot be written (nothing changes then).
    virtual bool NewPreset(PresetData& ioRecord);
    // Deletes the user presets of one bank and its folder under "User".
    virtual void DeleteBank(const std::string& inBank);
    // Deletes the user presets of one type in one bank.
    virtual void DeleteType(const std::string& inBank, const std::string& inType);
    virtual void DeletePreset(const std::string& inBank, const std::string& inName);
    // A copy under a unique name, in the cache only; the default id when inId is not cached.
    virtual PresetDataId DuplicatePreset(const PresetDataId& inId);
    // A user preset with the record's bank and name is cached.
    virtual bool Contains(const PresetData& inRecord) const;
    // Part operations work on the parameters saved in presets, whatever was selected before.
    virtual bool LoadInPart(const PresetDataId& inId, uint32_t inPart);
    // Imports the records of an exchange archive into one user bank, never over anything that exists (in the
    // cache or on disk); answers the records saved (written and flushed to disk), under the bank and names
    // they were saved with.
    virtual std::vector<PresetData> ImportPresets(const std::string& inPath);
    virtual bool ExportPresets(const std::string& inPath, const std::vector<PresetData>& inRecords);

    void AddListener(IListener* inListener);
    void RemoveListener(IListener* inListener);
    // OnPresetsChanged of every listener, on the calling thread.
    void NotifyListeners();
    // An edit of a parameter (not a preset or state load): sets the preset's or the part's modified mark.
    void OnParameterChanged(uint32_t inParamId);
    // Sets or clears the current preset's edited mark (a restored state brings the mark it was saved with).
    void SetCurrentModified(bool inModified);
    bool SavePreset(const PresetData& inRecord);
    std::string GetModifiedMark() const;
    std::string GetModifiedMarkFor(const PresetDataId& inId) const;
    bool IsPartModified(int inPart) const;
    // One part of a multi preset as a single preset, with the live values of that part.
    PresetData GetPartPresetData(const PresetDataId& inId, uint32_t inPart);
    bool CopyPart(uint32_t inFromPart, uint32_t inToPart);
    // Throw std::out_of_range for a part beyond the part states.
    void SetPartState(uint32_t inPart, const PresetData& inRecord, bool inModified);
    void UpdateCurrentMulti(const PresetData& inRecord, bool inModified);
    // Replaces the current preset's parts (a restored host state) and rebuilds the part states.
    void SetCurrentPresetParts(const PresetData& inRecord);

    // A copy of the part states.
    std::vector<SPresetState> GetPartStates() const;
    // A copy of the current preset, safe from any thread (state calls).
    PresetData GetCurrentPresetCopy() const;

    // One preset tree from two folders: inFactoryRoot holds "Factory" (read-only), inUserRoot "User" (created
    // owner-only on the first save). An empty inUserRoot means there are no user presets. User presets that
    // an earlier version saved under inFactoryRoot/User are moved to inUserRoot once, never over a file there.
    void SetPresetFolders(const std::string& inFactoryRoot, const std::string& inUserRoot);
    // The folder holding the records of that origin's folder.
    std::string GetRootFolder(bool inIsFactory) const;
    bool IsModified() const;

    // Read directly by the controller and the preset widgets, on the message thread. Unless SetPresetFolders
    // gave "User" a folder of its own, the whole tree lies under mPresetFolder.
    std::string mPresetFolder = "./";
    std::string mUserPresetFolder;
    // Changed on the message thread under mCacheMutex; other threads copy from it under that lock only.
    PresetList mPresets;
    PresetData mCurrentPreset;

protected:
    // Throws CException when there is no parameter wrapper.
    void CheckParamWrapper() const;
    bool DeletePresetFile(const PresetData& inRecord);
    // Creates the record's bank folder (user folders owner-only). False, logged, when it cannot be made.
    bool MakeBankFolder(const PresetDataId& inId) const;
    // Code 0: OnPresetModified with the last changed id; code 1: OnCurrentPresetChanged. Delivered at once on
    // the message thread, posted to it from any other thread; nothing when no listener is registered.
    void PostNotification(int inCode);
    void NotifyCurrentPresetChanged();
    // The message receiver's delivery.
    void HandleNotification(int inCode);

    // One state per part, each with its cached single (a default record when it is not cached); the ids of
    // the parts found are refreshed from the cache.
    std::vector<SPresetState> MakePartStates(std::vector<PresetDataId>& ioParts) const;
    std::vector<IListener*> CopyListeners() const;
    bool HasListeners() const;

    // Owned; supplied by the derived store.
    IPresetParamWrapper* mPresetParamWrapper = nullptr;

private:
    friend class IPresetManagerMessageListener;

    mutable std::mutex mCacheMutex;
    bool mSeparateUserFolder = false;

    // Guards the listener set, the modified marks, the part states, the last changed id and the writes of
    // mCurrentPreset that a host thread may read through OnParameterChanged.
    mutable std::mutex mStateMutex;
    std::set<IListener*> mListeners;
    std::unique_ptr<IPresetManagerMessageListener> mMessageListener;
    std::once_flag mMessageListenerOnce;
    bool mModified = false;
    std::vector<SPresetState> mPartStates;
    PresetDataId mLastChangedId;

    // Under mStateMutex: sets the mark and, when someone listens, makes inId the last changed one. True when
    // the listeners are to be told.
    bool MarkModified(bool& ioModified, const PresetDataId& inId);
};

} // namespace JuceVelmaroLib
} // namespace Velmaro
