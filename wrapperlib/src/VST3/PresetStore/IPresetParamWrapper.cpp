/*
 * Moves parameter values between preset records and the plugin's live parameters. It applies a
 * single preset, splits a multi preset into a shared record plus one record per part, reads the
 * live values back before a save, and copies or loads single parts. Each parameter belongs to a
 * part through GetParamPart: -1 goes to the shared record, 0 and up to that part. Every call that
 * sets parameters runs inside a RestoreScope, so EndRestore runs on exit. Single-preset applies
 * and saves raise the store's single mode, and ApplyPresetData raises loading.
 */
#include "wrapperlib/src/VST3/PresetStore/IPresetParamWrapper.h"

#include <set>
#include <utility>

#include "log/CLog.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

namespace
{
const char* const kCategory = "preset";

// Raises a store flag for the lifetime of the scope (when there is a store), also when something throws.
class FlagScope
{
public:
    // The setter is a member pointer such as SetLoading or SetSingleMode. The destructor writes
    // false whatever the flag held before the scope.
    FlagScope(IPresetManager* inManager, void (IPresetManager::*inSetter)(bool))
        : mManager(inManager), mSetter(inSetter)
    {
        if (mManager != nullptr)
            (mManager->*mSetter)(true);
    }
    ~FlagScope()
    {
        if (mManager != nullptr)
            (mManager->*mSetter)(false);
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    IPresetManager* mManager;
    void (IPresetManager::*mSetter)(bool);
};

// Copies the values of inFrom into ioTo under the same names (added or overwritten).
void MergeValues(const PresetData& inFrom, PresetData& ioTo)
{
    for (const auto& entry : inFrom.mVstValues)
        ioTo.mVstValues[entry.first] = entry.second;
    for (const auto& entry : inFrom.mInternalValues)
        ioTo.mInternalValues[entry.first] = entry.second;
}

// Caps the walk in ExpandPart, which normally stops earlier at the first part that has no
// parameters.
constexpr uint32_t kMaxParts = 10000;

// Ends a restore when the scope is left, also when something throws.
class RestoreScope
{
public:
    explicit RestoreScope(IPresetParamWrapper& inWrapper) : mWrapper(inWrapper) {}
    // Only EndRestore is issued here; this scope starts nothing.
    ~RestoreScope() { mWrapper.EndRestore(); }
    RestoreScope(const RestoreScope&) = delete;
    RestoreScope& operator=(const RestoreScope&) = delete;

private:
    IPresetParamWrapper& mWrapper;
};
} // namespace

bool IPresetParamWrapper::ApplyPresetData(const PresetData& inRecord)
{
    // Locals are destroyed in reverse order, so EndRestore runs while IsLoading is still true.
    FlagScope loading(mManager, &IPresetManager::SetLoading);
    RestoreScope restore(*this);
    for (uint32_t id : GetParamIds())
        SetParamFromPreset(inRecord, id);
    return true;
}

PresetData IPresetParamWrapper::GetCurrentPresetData()
{
    // Starting from the store's current preset keeps its identity, parts and any values outside
    // GetParamIds; live values then overwrite the rest.
    PresetData record = mManager != nullptr ? mManager->GetCurrentPresetCopy() : PresetData();
    for (uint32_t id : GetParamIds())
        GetParamIntoPreset(record, id);
    return record;
}

// Ids come out in GetParamIds order. Shared parameters (part -1) never match an unsigned part.
std::vector<uint32_t> IPresetParamWrapper::GetPartParamIds(uint32_t inPart)
{
    std::vector<uint32_t> ids;
    for (uint32_t id : GetParamIds())
        if (GetParamPart(id) == static_cast<int>(inPart))
            ids.push_back(id);
    return ids;
}

// The live values give the part's names. With inLive false, the values come from inSource instead,
// e.g. part names A and B with a source holding only A=0.3 give A=0.3 and B at its default.
PresetData IPresetParamWrapper::GetPartValues(uint32_t inPart, bool inLive, const PresetData& inSource)
{
    const std::vector<uint32_t> ids = GetPartParamIds(inPart);
    PresetData live;
    for (uint32_t id : ids)
        GetParamIntoPreset(live, id);
    if (inLive)
        return live;

    // The source's values under the part's names; a name the source lacks takes the parameter's default.
    PresetData record;
    // Holds names from both maps; defaults are then found by matching GetParamName of each part
    // id.
    std::set<std::string> missing;
    for (const auto& entry : live.mVstValues)
    {
        const auto it = inSource.mVstValues.find(entry.first);
        if (it != inSource.mVstValues.end())
            record.mVstValues[entry.first] = it->second;
        else
            missing.insert(entry.first);
    }
    for (const auto& entry : live.mInternalValues)
    {
        const auto it = inSource.mInternalValues.find(entry.first);
        if (it != inSource.mInternalValues.end())
            record.mInternalValues[entry.first] = it->second;
        else
            missing.insert(entry.first);
    }
    if (!missing.empty())
        for (uint32_t id : ids)
            if (missing.count(GetParamName(id)) != 0)
                GetParamDefaultIntoPreset(record, id);
    return record;
}

// The counts must match; on a mismatch nothing in ioDest is changed, e.g. src {x:0.2, y:0.5} into
// dest {p, q} gives p=0.2, q=0.5.
bool IPresetParamWrapper::CopyValues(const PresetData& inSrc, PresetData& ioDest)
{
    if (inSrc.mVstValues.size() != ioDest.mVstValues.size())
    {
        CLog::LogError(kCategory, "Src and Dest single should have the same number of VST parameters",
                       CLog::Named("inSrc.mVstValues.size()", inSrc.mVstValues.size()),
                       CLog::Named("outDest.mVstValues.size()", ioDest.mVstValues.size()));
        return false;
    }
    if (inSrc.mInternalValues.size() != ioDest.mInternalValues.size())
    {
        CLog::LogError(kCategory, "Src and Dest single should have the same number of Internal parameters",
                       CLog::Named("inSrc.mInternalValues.size()", inSrc.mInternalValues.size()),
                       CLog::Named("outDest.mInternalValues.size()", ioDest.mInternalValues.size()));
        return false;
    }
    // Entries pair up by position in name order; names are not compared.
    auto src = inSrc.mVstValues.begin();
    for (auto& entry : ioDest.mVstValues)
        entry.second = (src++)->second;
    auto srcText = inSrc.mInternalValues.begin();
    for (auto& entry : ioDest.mInternalValues)
        entry.second = (srcText++)->second;
    return true;
}

// Takes inPart's values (from ioRecord, or live) and copies them by position onto the names of
// parts 0, 1, 2… until a part has no parameters, merging each into ioRecord. A single preset saved
// under part 0's names thus also carries values under every other part's names. On a count
// mismatch it returns false, and the parts merged before that stay merged.
bool IPresetParamWrapper::ExpandPart(PresetData& ioRecord, uint32_t inPart, bool inLive)
{
    const PresetData view = GetPartValues(inPart, inLive, ioRecord);
    for (uint32_t part = 0; part < kMaxParts; ++part)
    {
        // Only the names and count of this live read matter; CopyValues replaces its values.
        PresetData target = GetPartValues(part, true, PresetData());
        if (target.mVstValues.empty() && target.mInternalValues.empty())
            return true;
        if (!CopyValues(view, target))
            return false;
        MergeValues(target, ioRecord);
    }
    return true;
}

// Entry 0 is the whole multi record and collects the shared parameters. Entry k+1 is the cached
// single of mParts[k], expanded from its part 0, so part k's names are present. Its mFound is
// false when there is no store or the single is not cached; the default record is still expanded.
// A parameter whose part is at or beyond the part count goes into no entry.
std::vector<IPresetParamWrapper::SplitEntry> IPresetParamWrapper::SplitMulti(const PresetData& inMulti)
{
    std::vector<SplitEntry> entries;
    entries.reserve(inMulti.mParts.size() + 1);
    SplitEntry shared;
    shared.mRecord = inMulti;
    entries.push_back(std::move(shared));

    for (const PresetDataId& part : inMulti.mParts)
    {
        SplitEntry entry;
        entry.mFound = mManager != nullptr && mManager->mPresets.Find(part.mBankName, part.mPresetName, entry.mRecord);
        ExpandPart(entry.mRecord, 0, false);
        entries.push_back(std::move(entry));
    }

    const int partCount = static_cast<int>(inMulti.mParts.size());
    for (uint32_t id : GetParamIds())
    {
        const int part = GetParamPart(id);
        if (part == -1)
            entries[0].mParamIds.push_back(id);
        else if (part >= 0 && part < partCount)
            entries[static_cast<std::size_t>(part) + 1].mParamIds.push_back(id);
    }
    return entries;
}

bool IPresetParamWrapper::ApplyPreset(const PresetData& inRecord)
{
    // A record with mMode 0 is applied whole, under single mode.
    if (inRecord.mMode == 0)
    {
        FlagScope single(mManager, &IPresetManager::SetSingleMode);
        ApplyPresetData(inRecord);
        return true;
    }

    // Unlike the single path, the loading flag is not raised here.
    const std::vector<SplitEntry> entries = SplitMulti(inRecord);
    RestoreScope restore(*this);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const SplitEntry& entry = entries[i];
        if (!entry.mFound)
        {
            // A missing single would turn its part into zeros: the part keeps its values.
            const PresetDataId& part = inRecord.mParts[i - 1];
            // An empty slot (no name, no bank) is skipped without a log.
            if (!part.mPresetName.empty() || !part.mBankName.empty())
                CLog::LogError(kCategory, "part preset not found, part ", i - 1, " left as it is : ", part.ToString());
            continue;
        }
        for (uint32_t id : entry.mParamIds)
            SetParamFromPreset(entry.mRecord, id);
    }
    return true;
}

PresetData IPresetParamWrapper::GetCurrentPresetDataForSave()
{
    // Without a store this is the live values over a default record.
    if (mManager == nullptr)
        return GetCurrentPresetData();

    // Each entry's record takes the live values of its own parameters. The shared entry replaces
    // the current multi, and each part state is rewritten; the returned copy is the updated
    // mCurrentPreset.
    if (mManager->mCurrentPreset.mMode != 0)
    {
        std::vector<SplitEntry> entries = SplitMulti(mManager->mCurrentPreset);
        const std::vector<IPresetManager::SPresetState> states = mManager->GetPartStates();
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            for (uint32_t id : entries[i].mParamIds)
                GetParamIntoPreset(entries[i].mRecord, id);
            // The marks stay as they are: only a successful save clears them.
            if (i == 0)
                mManager->UpdateCurrentMulti(entries[0].mRecord, mManager->IsModified());
            else if (i - 1 < states.size())
                mManager->SetPartState(static_cast<uint32_t>(i - 1), entries[i].mRecord, states[i - 1].mModified);
        }
        return mManager->mCurrentPreset;
    }

    FlagScope single(mManager, &IPresetManager::SetSingleMode);
    return GetCurrentPresetData();
}

bool IPresetParamWrapper::CopyPartValues(uint32_t inFromPart, uint32_t inToPart)
{
    // Both parts are read live: dst supplies the target's names and CopyValues gives it the
    // source's values by position. Only the target part's parameters are then set.
    const PresetData src = GetPartValues(inFromPart, true, PresetData());
    PresetData dst = GetPartValues(inToPart, true, PresetData());
    if (!CopyValues(src, dst))
        return false;
    RestoreScope restore(*this);
    for (uint32_t id : GetPartParamIds(inToPart))
        SetParamFromPreset(dst, id);
    return true;
}

// The cached single is expanded from its part 0 onto every part's names, so inPart's names exist
// in it before only inPart's parameters are set. A missing store or uncached id logs, returns
// false and changes nothing.
bool IPresetParamWrapper::LoadPresetInPart(const PresetDataId& inId, uint32_t inPart)
{
    PresetData record;
    if (mManager == nullptr || !mManager->mPresets.Find(inId.mBankName, inId.mPresetName, record))
    {
        CLog::LogError(kCategory, "part preset not found, part ", inPart, " left as it is : ", inId.ToString());
        return false;
    }
    ExpandPart(record, 0, false);
    RestoreScope restore(*this);
    for (uint32_t id : GetPartParamIds(inPart))
        SetParamFromPreset(record, id);
    return true;
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
