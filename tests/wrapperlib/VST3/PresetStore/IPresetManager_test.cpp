// The store and the wrapper's whole-record operations over a small in-memory parameter table with two parts.

#include <csignal>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "PresetStoreTestSupport.h"
#include "jucevelmarolib/src/Preset/PresetExchange.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetParamWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/PumpUntil.h"

using namespace PresetStoreTest;
using Velmaro::JuceVelmaroLib::IPresetParamWrapper;

namespace
{
// Value a parameter gets when a record lacks it, and the value written for defaults.
constexpr float kDefault = 0.5f;

// Part -1 marks a shared parameter; parts 0 and 1 are the two parts.
struct FakeParam
{
    std::string name;
    int part;
    float value;
};

// Shared "Volume"; part 0 "A_Cut", "A_Res"; part 1 "B_Cut", "B_Res".
class TestWrapper : public IPresetParamWrapper
{
public:
    // Ids are positions in mParams: 0 Volume, 1 A_Cut, 2 A_Res, 3 B_Cut, 4 B_Res.
    explicit TestWrapper(IPresetManager* manager) : IPresetParamWrapper(manager)
    {
        mParams = {{"Volume", -1, kDefault},
                   {"A_Cut", 0, kDefault},
                   {"A_Res", 0, kDefault},
                   {"B_Cut", 1, kDefault},
                   {"B_Res", 1, kDefault}};
    }

    void SetParamFromPreset(const PresetData& record, uint32_t id) override
    {
        FakeParam& p = mParams.at(id);
        // In single mode only shared and part 0 parameters are touched, so loading a single leaves
        // part 1 as it was.
        if (mManager->IsSingleMode() && p.part >= 1)
            return;
        const auto it = record.mVstValues.find(p.name);
        // A name missing from the record sets the default instead of keeping the old value.
        p.value = it != record.mVstValues.end() ? it->second : kDefault;
        // Counts sets made while the manager is not loading, so a test can show that every set
        // came from inside a load.
        mSetsOutsideLoading += mManager->IsLoading() ? 0 : 1;
    }
    void GetParamIntoPreset(PresetData& record, uint32_t id) override
    {
        const FakeParam& p = mParams.at(id);
        // Reading skips part 1 in single mode too, so a single's record holds no part 1 names.
        if (mManager->IsSingleMode() && p.part >= 1)
            return;
        record.mVstValues[p.name] = p.value;
    }
    void GetParamDefaultIntoPreset(PresetData& record, uint32_t id) override
    {
        record.mVstValues[mParams.at(id).name] = kDefault;
    }
    std::string GetParamName(uint32_t id) override { return mParams.at(id).name; }
    int GetParamPart(uint32_t id) override { return mParams.at(id).part; }
    std::vector<uint32_t> GetParamIds() override { return {0, 1, 2, 3, 4}; }

    // Returns a reference so a test can edit a live value; an unknown name throws.
    float& Value(const std::string& name)
    {
        for (FakeParam& p : mParams)
            if (p.name == name)
                return p.value;
        throw std::out_of_range(name);
    }
    void SetAll(float value)
    {
        for (FakeParam& p : mParams)
            p.value = value;
    }

    std::vector<FakeParam> mParams;
    int mSetsOutsideLoading = 0;
};

class TestStore : public IPresetManager
{
public:
    // The same wrapper is stored as the base's mPresetParamWrapper and as mWrapper, so tests can
    // reach its concrete calls.
    TestStore() { mPresetParamWrapper = mWrapper = new TestWrapper(this); }
    IPresetParamWrapper* GetParamWrapper() override { return mWrapper; }
    bool IsSoundDesignMode() const override { return mSoundDesign; }
    bool IsLoading() const override { return mLoading; }
    void SetLoading(bool loading) override { mLoading = loading; }
    bool IsSingleMode() const override { return mSingle; }
    void SetSingleMode(bool single) override { mSingle = single; }

    TestWrapper* mWrapper;
    // The store reads and sets these flags through the overrides above; tests change mSoundDesign
    // directly.
    bool mSoundDesign = false;
    bool mLoading = false;
    bool mSingle = false;
};

// Takes the record by value and adds or overwrites the given values in the copy.
PresetData WithValues(PresetData record, const std::map<std::string, float>& values)
{
    for (const auto& entry : values)
        record.mVstValues[entry.first] = entry.second;
    return record;
}

class StoreTest : public StoreTestBase
{
protected:
    void SetUp() override
    {
        StoreTestBase::SetUp();
        // The tree: Factory/Kit/Bass, User/Kit/Lead (no "A_Res"), User/Kit/Combo (parts Lead, Bass),
        // User/Kit/Broken (parts Lead and a single that does not exist).
        mBass =
            WithValues(MakeRecord("Kit", "Bass", "Bass", true), {{"Volume", 0.3f}, {"A_Cut", 0.1f}, {"A_Res", 0.2f}});
        mLead = WithValues(MakeRecord("Kit", "Lead", "Lead"), {{"Volume", 0.7f}, {"A_Cut", 0.6f}});
        mCombo = WithValues(MakeRecord("Kit", "Combo", "Multi", false, 1), {{"Volume", 0.9f}});
        // Combo's parts list Lead then Bass, so part 0 takes Lead and part 1 takes Bass.
        mCombo.mParts = {mLead.mId, mBass.mId};
        PresetData broken = WithValues(MakeRecord("Kit", "Broken", "Multi", false, 1), {{"Volume", 0.8f}});
        // Broken's second part names a preset that no file holds.
        broken.mParts = {mLead.mId, PresetDataId("Gone", "Kit")};
        // All four records are written under mRoot before the refresh reads them into the cache.
        for (const PresetData& record : {mBass, mLead, mCombo, broken})
            ASSERT_TRUE(record.SaveToFile(mRoot));
        mStore.mPresetFolder = mRoot;
        mStore.RefreshPresets();
        mStore.AddListener(&mListener);
        // Cleared after set-up, so log checks see only what the test itself causes.
        mSink.Clear();
    }

    void TearDown() override
    {
        // Removed while both the store and the listener still exist.
        mStore.RemoveListener(&mListener);
        StoreTestBase::TearDown();
    }

    TestWrapper& Params() { return *mStore.mWrapper; }

    juce::ScopedJuceInitialiser_GUI mJuce;
    TestStore mStore;
    RecordingListener mListener;
    PresetData mBass, mLead, mCombo;
};

TEST_F(StoreTest, RefreshTellsListThenCurrentAndNamesPresetsAfterTheirFiles)
{
    ASSERT_TRUE(mStore.Load(mLead));
    mListener.Clear();

    // Renaming the file renames the preset; the current preset whose file went keeps its values only.
    std::filesystem::rename(UserFile("Kit", "Lead"), UserFile("Kit", "Solo"));
    mStore.RefreshPresets();

    // A refresh tells the list change before the current-preset change.
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"list", "current"}));
    PresetData solo;
    ASSERT_TRUE(mStore.mPresets.Find("Kit", "Solo", solo));
    EXPECT_EQ(solo.mVstValues.at("A_Cut"), 0.6f);
    // Still four records: Bass, Solo, Combo and Broken.
    EXPECT_EQ(mStore.mPresets.GetRecords().size(), 4u);
    // The current preset loses its id, both name and type, because no file holds it now, but it
    // keeps its values.
    EXPECT_EQ(mStore.mCurrentPreset.mId.mPresetName, "");
    EXPECT_EQ(mStore.mCurrentPreset.mId.mType, "");
    EXPECT_EQ(mStore.mCurrentPreset.mVstValues.at("A_Cut"), 0.6f);
}

TEST_F(StoreTest, LoadingASingleSetsPart0AndSharedOnlyAndMissingValuesGoToDefault)
{
    // Every parameter starts at 0.9, so any that the load leaves alone are easy to spot.
    Params().SetAll(0.9f);
    ASSERT_TRUE(mStore.Load(MakeRecord("Kit", "Lead")));

    EXPECT_EQ(Params().Value("Volume"), 0.7f);
    EXPECT_EQ(Params().Value("A_Cut"), 0.6f);
    // Lead has no A_Res, so A_Res gets the default 0.5.
    EXPECT_EQ(Params().Value("A_Res"), kDefault);
    // Part 1 keeps 0.9: the load ran in single mode, in which the wrapper skips part 1.
    EXPECT_EQ(Params().Value("B_Cut"), 0.9f);
    EXPECT_EQ(Params().Value("B_Res"), 0.9f);
    // No set came from outside the load, and both single mode and loading are off again
    // afterwards.
    EXPECT_EQ(Params().mSetsOutsideLoading, 0);
    EXPECT_FALSE(mStore.IsSingleMode());
    EXPECT_FALSE(mStore.IsLoading());
    EXPECT_EQ(mStore.mCurrentPreset.mId, mLead.mId);
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"current"}));
}

TEST_F(StoreTest, LoadRefusesIncompleteAndUncachedIds)
{
    struct Case
    {
        PresetData record;
        const char* logged;
    };
    // An empty bank or name is refused before any lookup; a complete id that is not in the cache
    // is refused with its own line.
    const Case cases[] = {
        {MakeRecord("", "Lead"), "can not load a preset that has no bank nor preset name : "},
        {MakeRecord("Kit", ""), "can not load a preset that has no bank nor preset name : "},
        {MakeRecord("Kit", "Nowhere"), "tried to load a preset that is not in the cache of the preset manager"},
    };
    for (const Case& c : cases)
    {
        Params().SetAll(0.9f);
        mSink.Clear();
        EXPECT_FALSE(mStore.Load(c.record)) << c.record.GetIdString();
        EXPECT_TRUE(WasLogged(c.logged)) << c.record.GetIdString();
        // A refused load sets no parameter.
        for (const FakeParam& p : Params().mParams)
            EXPECT_EQ(p.value, 0.9f) << p.name;
    }
    // None of the three refusals tells a listener.
    EXPECT_TRUE(mListener.Events().empty());
}

TEST_F(StoreTest, LoadingAMultiGivesEachPartItsSingleAndLeavesAMissingPartAlone)
{
    Params().SetAll(0.9f);
    ASSERT_TRUE(mStore.Load(mCombo));
    EXPECT_EQ(Params().Value("Volume"), 0.9f); // the multi's own value
    EXPECT_EQ(Params().Value("A_Cut"), 0.6f);  // Lead
    // Lead lacks A_Res, so part 0's A_Res goes to the default.
    EXPECT_EQ(Params().Value("A_Res"), kDefault);
    // Bass's part 0 values, A_Cut 0.1 and A_Res 0.2, land on B_Cut and B_Res.
    EXPECT_EQ(Params().Value("B_Cut"), 0.1f); // Bass, by position
    EXPECT_EQ(Params().Value("B_Res"), 0.2f);
    ASSERT_EQ(mStore.GetPartStates().size(), 2u);
    // Part state 1 records Bass as the preset loaded in that part.
    EXPECT_EQ(mStore.GetPartStates()[1].mPresetData.mId, mBass.mId);

    Params().SetAll(0.4f);
    // Broken's part 1 names Gone, which is not cached: part 1 keeps 0.4 while part 0 and the
    // shared value load.
    ASSERT_TRUE(mStore.Load(MakeRecord("Kit", "Broken")));
    EXPECT_EQ(Params().Value("Volume"), 0.8f);
    EXPECT_EQ(Params().Value("A_Cut"), 0.6f);
    EXPECT_EQ(Params().Value("B_Cut"), 0.4f);
    EXPECT_EQ(Params().Value("B_Res"), 0.4f);
    EXPECT_TRUE(WasLogged("part preset not found, part 1 left as it is : p : Gone b : Kit"));
}

TEST_F(StoreTest, EditsMarkThePresetOrThePartAndPartLoadsClearTheirMark)
{
    ASSERT_TRUE(mStore.Load(mLead));
    mListener.Clear();
    mStore.OnParameterChanged(3); // part 1 of a single: the preset itself
    // On a single, any edit marks the whole preset and tells one modified event.
    EXPECT_EQ(mStore.GetModifiedMark(), "*");
    EXPECT_EQ(mStore.GetModifiedMarkFor(mLead.mId), "*");
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"modified:Lead"}));

    ASSERT_TRUE(mStore.Load(mCombo));
    // Loading the multi clears the old mark.
    EXPECT_EQ(mStore.GetModifiedMark(), "");
    mListener.Clear();
    mStore.OnParameterChanged(3); // part 1 of the multi
    // On a multi, an edit of id 3 marks only part 1, whose preset is Bass; the multi's own mark
    // stays empty until a shared parameter changes.
    EXPECT_EQ(mStore.GetModifiedMark(), "");
    EXPECT_TRUE(mStore.IsPartModified(1));
    EXPECT_FALSE(mStore.IsPartModified(0));
    EXPECT_EQ(mStore.GetModifiedMarkFor(mBass.mId), "*");
    EXPECT_EQ(mStore.GetModifiedMarkFor(mLead.mId), "");
    mStore.OnParameterChanged(0); // shared
    EXPECT_EQ(mStore.GetModifiedMarkFor(mCombo.mId), "*");
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"modified:Bass", "modified:Combo"}));

    Params().SetAll(0.9f);
    // Loading Lead into part 1 puts its A_Cut 0.6 on B_Cut and the default on B_Res for its
    // missing A_Res. Part 0 and the shared Volume stay at 0.9, and part 1's mark is cleared.
    ASSERT_TRUE(mStore.LoadInPart(mLead.mId, 1));
    EXPECT_FALSE(mStore.IsPartModified(1));
    EXPECT_EQ(Params().Value("B_Cut"), 0.6f);
    EXPECT_EQ(Params().Value("B_Res"), kDefault);
    EXPECT_EQ(Params().Value("A_Cut"), 0.9f);
    EXPECT_EQ(Params().Value("Volume"), 0.9f);

    mStore.OnParameterChanged(3);
    // A failed part load changes neither the mark nor the values.
    EXPECT_FALSE(mStore.LoadInPart(PresetDataId("Nowhere", "Kit"), 1));
    EXPECT_TRUE(mStore.IsPartModified(1));
    EXPECT_EQ(Params().Value("B_Cut"), 0.6f);
}

TEST_F(StoreTest, ARestoredMarkIsSetOrClearedAndListenersRedrawEitherWay)
{
    ASSERT_TRUE(mStore.Load(mLead));
    mListener.Clear();
    mStore.SetCurrentModified(true);
    EXPECT_EQ(mStore.GetModifiedMark(), "*");
    mStore.SetCurrentModified(false);
    EXPECT_EQ(mStore.GetModifiedMark(), "");
    mStore.SetCurrentModified(false); // nothing changed: nothing told
    // The set and the clear each told one event; the repeated clear told none.
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"modified:Lead", "modified:Lead"}));
}

TEST_F(StoreTest, EditsOnAnotherThreadAreToldOnTheMessageThread)
{
    ASSERT_TRUE(mStore.Load(mLead));
    mListener.Clear();
    // An edit made off the message thread, as a host would make it.
    std::thread host([this] { mStore.OnParameterChanged(1); });
    host.join();
    EXPECT_EQ(mListener.Count(), 0u); // posted, not yet delivered
    // Runs the message loop until the listener holds one event.
    PumpUntil(mListener, 1);
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"modified:Lead"}));
    EXPECT_TRUE(mListener.AllOnMessageThread());
    EXPECT_EQ(mStore.GetModifiedMark(), "*");

    // Without listeners nothing is posted at all.
    mStore.RemoveListener(&mListener);
    std::thread quiet([this] { mStore.OnParameterChanged(1); });
    quiet.join();
    // PumpPosted drains whatever is queued; the count stays at 1 because the second edit posted
    // nothing.
    ASSERT_TRUE(lumbra_test::PumpPosted());
    EXPECT_EQ(mListener.Count(), 1u);
}

TEST_F(StoreTest, SavingReplacesTheRecordOfTheSameFileAndMakesItCurrent)
{
    ASSERT_TRUE(mStore.Load(mLead));
    Params().Value("A_Cut") = 0.33f;
    // Marks the preset modified before the save.
    mStore.OnParameterChanged(1);

    // Another type, same file: one cached record, with the new values.
    ASSERT_TRUE(mStore.SaveCurrentAsPreset(MakeRecord("Kit", "Lead", "Pad")));
    std::size_t leads = 0;
    for (const PresetData& record : mStore.mPresets.GetRecords())
        leads += record.mId.mBankName == "Kit" && record.mId.mPresetName == "Lead" ? 1 : 0;
    // Exactly one Kit/Lead record: the Pad save replaced the Lead one instead of adding another.
    EXPECT_EQ(leads, 1u);
    PresetData cached;
    ASSERT_TRUE(mStore.mPresets.Find("Kit", "Lead", cached));
    EXPECT_EQ(cached.mId.mType, "Pad");
    EXPECT_EQ(cached.mVstValues.at("A_Cut"), 0.33f);
    // Saving clears the mark, and the current preset takes the new type.
    EXPECT_EQ(mStore.GetModifiedMark(), "");
    EXPECT_EQ(mStore.mCurrentPreset.mId.mType, "Pad");

    // Save as: a new file beside the old one.
    ASSERT_TRUE(mStore.SaveCurrentAsPreset(MakeRecord("Kit", "Lead Copy", "Pad")));
    EXPECT_TRUE(FileExists(UserFile("Kit", "Lead Copy")));
    EXPECT_TRUE(FileExists(UserFile("Kit", "Lead")));
    EXPECT_EQ(mStore.mCurrentPreset.mId.mPresetName, "Lead Copy");
    // After a fresh read from disk, Lead loads with 0.33, so the first save wrote the edited value
    // to its file.
    mStore.RefreshPresets();
    ASSERT_TRUE(mStore.Load(MakeRecord("Kit", "Lead")));
    EXPECT_EQ(Params().Value("A_Cut"), 0.33f);
}

TEST_F(StoreTest, SavingAFactoryRecordGoesToUserOutsideSoundDesignMode)
{
    const PresetData record = WithValues(MakeRecord("Kit", "Keys", "Lead", true), {{"Volume", 0.1f}});
    // Outside sound-design mode, the factory flag does not send the file to Factory.
    ASSERT_TRUE(mStore.SavePreset(record));
    EXPECT_TRUE(FileExists(UserFile("Kit", "Keys")));
    EXPECT_FALSE(FileExists(FactoryFile("Kit", "Keys")));

    // In sound-design mode a factory preset is overwritten in place, and the user record of the same name
    // is left alone in the cache.
    mStore.mSoundDesign = true;
    ASSERT_TRUE(mStore.SavePreset(record));
    EXPECT_TRUE(FileExists(FactoryFile("Kit", "Keys")));
    std::size_t keys = 0;
    for (const PresetData& cached : mStore.mPresets.GetRecords())
        keys += cached.mId.mPresetName == "Keys" ? 1 : 0;
    // Two Keys records now: the user one from the first save and the factory one from the second.
    EXPECT_EQ(keys, 2u);
}

TEST_F(StoreTest, SavingRefusesNamesThatWouldLeaveThePresetFolder)
{
    const std::size_t before = mStore.mPresets.GetRecords().size();
    // PresetDataId takes the preset name first and the bank second. These ids are a bank of .., a
    // name that climbs out, a name with a slash, and an empty bank.
    for (const auto& id : {PresetDataId("x", ".."), PresetDataId("../../escape", "Kit"), PresetDataId("a/b", "Kit"),
                           PresetDataId("x", "")})
    {
        PresetData record;
        record.mId = id;
        EXPECT_FALSE(mStore.SavePreset(record)) << id.ToString();
    }
    // No refused save changes the cache or writes outside mRoot.
    EXPECT_EQ(mStore.mPresets.GetRecords().size(), before);
    EXPECT_FALSE(std::filesystem::exists(mTemp.Path() + "/escape"));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/x"));
}

TEST_F(StoreTest, DuplicatesAreNamedInTurnAndLiveInTheCacheOnly)
{
    // Each duplicate takes the next free suffix: Lead_1, then Lead_2.
    EXPECT_EQ(mStore.DuplicatePreset(mLead.mId).mPresetName, "Lead_1");
    EXPECT_EQ(mStore.DuplicatePreset(mLead.mId).mPresetName, "Lead_2");
    // Duplicates exist in the cache only; no file is written.
    EXPECT_FALSE(FileExists(UserFile("Kit", "Lead_1")));
    PresetData copy;
    ASSERT_TRUE(mStore.mPresets.Find("Kit", "Lead_2", copy));
    EXPECT_EQ(copy.mVstValues, mLead.mVstValues);
    // An uncached id or an invalid one gets an empty id back.
    EXPECT_EQ(mStore.DuplicatePreset(PresetDataId("Nowhere", "Kit")), PresetDataId());
    EXPECT_EQ(mStore.DuplicatePreset(PresetDataId("..", "Kit")), PresetDataId());
    EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"list", "list", "list"}));
}

TEST_F(StoreTest, DeletePresetRemovesUserPresetsOnly)
{
    struct Case
    {
        const char* name;
        bool deleted;
        const char* logged;
    };
    // Only the user Lead is removed; the factory Bass and an unknown name are refused, each with
    // its own line.
    const Case cases[] = {
        {"Lead", true, nullptr},
        {"Bass", false, "Factory preset : could not delete p : Bass b : Kit"},
        {"Nowhere", false, "Not Found : could not delete "},
    };
    for (const Case& c : cases)
    {
        mListener.Clear();
        const std::size_t before = mStore.mPresets.GetRecords().size();
        mStore.DeletePreset("Kit", c.name);
        EXPECT_EQ(mStore.mPresets.GetRecords().size(), before - (c.deleted ? 1 : 0)) << c.name;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(WasLogged(c.logged)) << c.name;
        }
        // Every call tells one list event, whether or not anything was removed.
        EXPECT_EQ(mListener.Events(), (std::vector<std::string>{"list"})) << c.name;
    }
    EXPECT_FALSE(FileExists(UserFile("Kit", "Lead")));
    EXPECT_TRUE(FileExists(FactoryFile("Kit", "Bass")));
}

TEST_F(StoreTest, DeleteBankRemovesTheUserBankFolderAndNothingElse)
{
    // The empty name, the dot names, a path ending in .. and a backslash are each refused.
    for (const char* bad : {"", ".", "..", "x/..", "a\\b"})
    {
        mSink.Clear();
        mStore.DeleteBank(bad);
        EXPECT_TRUE(WasLogged("Delete Bank refused")) << bad;
    }
    EXPECT_TRUE(FileExists(UserFile("Kit", "Lead")));

    // A file that is not a preset must go along with the folder.
    std::ofstream(UserFile("Kit", "notes.txt")) << "not a preset";
    mStore.DeleteBank("Kit");
    // The whole user Kit folder is gone, while the User folder and the factory Kit stay; the cache
    // keeps only the factory Bass.
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/User/Kit"));
    EXPECT_TRUE(std::filesystem::exists(mRoot + "/User"));
    EXPECT_TRUE(FileExists(FactoryFile("Kit", "Bass")));
    ASSERT_EQ(mStore.mPresets.GetRecords().size(), 1u);
    EXPECT_TRUE(mStore.mPresets.GetRecords()[0].mId.mIsFactory);
    EXPECT_TRUE(WasLogged("Delete Bank folder Kit"));
}

TEST_F(StoreTest, DeleteTypeRemovesOneTypeOfOneUserBank)
{
    mStore.DeleteType("Kit", "");
    EXPECT_TRUE(WasLogged("Delete Type refused"));
    // Multi removes Combo and Broken from the user Kit; Lead, which has another type, stays.
    mStore.DeleteType("Kit", "Multi");
    EXPECT_FALSE(FileExists(UserFile("Kit", "Combo")));
    EXPECT_FALSE(FileExists(UserFile("Kit", "Broken")));
    EXPECT_TRUE(FileExists(UserFile("Kit", "Lead")));
    // Bass exists only as a factory preset, so nothing is removed; two records remain, the factory
    // Bass and the user Lead.
    mStore.DeleteType("Kit", "Bass");
    EXPECT_TRUE(FileExists(FactoryFile("Kit", "Bass")));
    EXPECT_EQ(mStore.mPresets.GetRecords().size(), 2u);
}

TEST_F(StoreTest, ImportIntoAStoreThatHoldsThePresetsMovesThemToANewBankWithLinkedParts)
{
    // The multi is current with an edit: its live values are what goes out; its singles go along.
    ASSERT_TRUE(mStore.Load(mCombo));
    Params().Value("Volume") = 0.25f;
    const std::string archive = mTemp.Path() + "/kit.zip";
    // Three records go out: the multi with its live Volume 0.25, and its singles Lead and Bass.
    ASSERT_TRUE(mStore.ExportPresets(archive, {mCombo}));

    const std::vector<PresetData> imported = mStore.ImportPresets(archive);
    ASSERT_EQ(imported.size(), 3u);
    // Bank Kit is already in use, so all three records land in Kit_1.
    EXPECT_TRUE(FileExists(UserFile("Kit_1", "Combo")));
    EXPECT_TRUE(FileExists(UserFile("Kit_1", "Lead")));
    EXPECT_TRUE(FileExists(UserFile("Kit_1", "Bass")));
    PresetData combo;
    ASSERT_TRUE(mStore.mPresets.Find("Kit_1", "Combo", combo));
    EXPECT_EQ(combo.mVstValues.at("Volume"), 0.25f);
    ASSERT_EQ(combo.mParts.size(), 2u);
    // Each part id is relinked to its copy in Kit_1, and that copy is found in the cache.
    for (const PresetDataId& part : combo.mParts)
    {
        EXPECT_EQ(part.mBankName, "Kit_1");
        EXPECT_TRUE(mStore.mPresets.Contains(part)) << part.ToString();
    }
    // The factory single came in as a user preset; the original stays.
    EXPECT_TRUE(FileExists(FactoryFile("Kit", "Bass")));
}

TEST_F(StoreTest, ImportNeverOverwritesAUserPresetAndRenamesClashesInsideTheArchive)
{
    // An archive record with the bank and name of a user preset but another type and the factory flag.
    TempDir other;
    const std::string archive = other.Path() + "/one.zip";
    PresetData intruder = WithValues(MakeRecord("Kit", "Lead", "Pad", true), {{"Volume", 0.01f}});
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, {intruder}));
    // The record is imported under Kit_1, and the cached user Lead keeps its 0.7.
    ASSERT_EQ(mStore.ImportPresets(archive).size(), 1u);
    PresetData lead;
    ASSERT_TRUE(mStore.mPresets.Find("Kit", "Lead", lead));
    EXPECT_EQ(lead.mVstValues.at("Volume"), 0.7f);
    EXPECT_TRUE(FileExists(UserFile("Kit_1", "Lead")));

    // A factory preset of that bank and name would hide the imported one from every lookup: it moves too.
    const std::string factory = other.Path() + "/factory.zip";
    PresetData bass = WithValues(mBass, {{"Volume", 0.02f}});
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(factory, {bass}));
    // The archived factory Bass clashes with the factory Bass in Kit, so no user Kit/Bass is
    // written.
    ASSERT_EQ(mStore.ImportPresets(factory).size(), 1u);
    EXPECT_FALSE(FileExists(UserFile("Kit", "Bass")));
    PresetData moved;
    ASSERT_TRUE(mStore.mPresets.Find("Kit_2", "Bass", moved)); // Kit_1 is taken above
    EXPECT_EQ(moved.mVstValues.at("Volume"), 0.02f);

    // Two records of the same name from different banks land in one bank under two names.
    const std::string two = other.Path() + "/two.zip";
    ASSERT_TRUE(
        Velmaro::JuceVelmaroLib::ExportPresetsToArchive(two, {MakeRecord("Alpha", "Pad"), MakeRecord("Beta", "Pad")}));
    // Both records land in Alpha, the bank of the first, and the second is renamed Pad_1.
    ASSERT_EQ(mStore.ImportPresets(two).size(), 2u);
    EXPECT_TRUE(FileExists(UserFile("Alpha", "Pad")));
    EXPECT_TRUE(FileExists(UserFile("Alpha", "Pad_1")));

    // An archive with no records imports nothing.
    const std::string empty = other.Path() + "/empty.zip";
    // A file that is not an archive yields no records and leaves the cache as it was.
    std::ofstream(empty) << "not an archive";
    const std::size_t before = mStore.mPresets.GetRecords().size();
    EXPECT_TRUE(mStore.ImportPresets(empty).empty());
    EXPECT_EQ(mStore.mPresets.GetRecords().size(), before);
}

TEST_F(StoreTest, ImportIntoAnEmptyStoreKeepsBankAndNames)
{
    const std::string archive = mTemp.Path() + "/kit.zip";
    ASSERT_TRUE(mStore.ExportPresets(archive, {mCombo}));

    TempDir otherTree;
    TestStore fresh;
    fresh.mPresetFolder = otherTree.Path();
    // In an empty tree nothing clashes, so the three records keep bank Kit and their names.
    ASSERT_EQ(fresh.ImportPresets(archive).size(), 3u);
    PresetData combo;
    ASSERT_TRUE(fresh.mPresets.Find("Kit", "Combo", combo));
    // Bass's part id now has the factory flag false, because it came in as a user preset.
    EXPECT_EQ(combo.mParts, (std::vector<PresetDataId>{mLead.mId, PresetDataId("Bass", "Kit", "Bass", false)}));
    EXPECT_TRUE(FileExists(otherTree.Path() + "/User/Kit/Bass"));
    // The multi loads with its parts from the imported singles.
    fresh.mWrapper->SetAll(0.9f);
    ASSERT_TRUE(fresh.Load(combo));
    EXPECT_EQ(fresh.mWrapper->Value("B_Cut"), 0.1f);
}

TEST_F(StoreTest, PartCopiesAndPartRecordsPairValuesByPosition)
{
    ASSERT_TRUE(mStore.Load(mCombo));
    Params().Value("A_Cut") = 0.11f;
    Params().Value("A_Res") = 0.22f;
    // Part 0's values are copied onto part 1 by position: A_Cut to B_Cut, A_Res to B_Res.
    ASSERT_TRUE(mStore.CopyPart(0, 1));
    EXPECT_EQ(Params().Value("B_Cut"), 0.11f);
    EXPECT_EQ(Params().Value("B_Res"), 0.22f);

    Params().Value("B_Cut") = 0.44f;
    // The record for part 1 is a single, mode 0 with no parts. Its part 0 names carry part 1's
    // live value, B_Cut also keeps 0.44, and Volume stays the single's own 0.3 rather than the
    // live 0.9.
    const PresetData part = mStore.GetPartPresetData(mBass.mId, 1);
    EXPECT_EQ(part.mMode, 0);
    EXPECT_TRUE(part.mParts.empty());
    EXPECT_EQ(part.mVstValues.at("A_Cut"), 0.44f);
    EXPECT_EQ(part.mVstValues.at("B_Cut"), 0.44f);
    EXPECT_EQ(part.mVstValues.at("Volume"), 0.3f); // the single's own

    // Records whose counts differ are not paired.
    PresetData dest = WithValues(PresetData(), {{"x", 1.0f}});
    // Two source values against one destination value are refused and logged with both counts, and
    // the destination keeps its x.
    EXPECT_FALSE(Params().CopyValues(WithValues(PresetData(), {{"a", 0.0f}, {"b", 0.0f}}), dest));
    EXPECT_TRUE(WasLogged("Src and Dest single should have the same number of VST parameters\n[LOG] ## "
                          "inSrc.mVstValues.size() = 2\n[LOG] ## outDest.mVstValues.size() = 1"));
    EXPECT_EQ(dest.mVstValues.at("x"), 1.0f);
}

TEST_F(StoreTest, SavingAMultiRefreshesItsPartStatesAndKeepsMarksUntilSaved)
{
    ASSERT_TRUE(mStore.Load(mCombo));
    Params().Value("B_Cut") = 0.77f;
    mStore.OnParameterChanged(3);

    // A preset folder that cannot be made: the save fails and the marks stay.
    const std::string blocker = mTemp.Path() + "/blocker";
    // A file sits where the folder should be, so making the folder fails.
    std::ofstream(blocker) << "a file";
    mStore.mPresetFolder = blocker;
    EXPECT_FALSE(mStore.SaveCurrentAsPreset(mCombo));
    // After the failed save, part 1 is still marked and its part state already holds the edited
    // 0.77.
    EXPECT_TRUE(mStore.IsPartModified(1));
    EXPECT_EQ(mStore.GetPartStates()[1].mPresetData.mVstValues.at("B_Cut"), 0.77f);

    mStore.mPresetFolder = mRoot;
    ASSERT_TRUE(mStore.SaveCurrentAsPreset(mCombo));
    // A successful save clears the part mark.
    EXPECT_FALSE(mStore.IsPartModified(1));
}

TEST_F(StoreTest, PartStateAccessorsRefuseIndexesBeyondTheParts)
{
    ASSERT_TRUE(mStore.Load(mCombo));
    // With two parts, index 2 throws out_of_range.
    EXPECT_THROW(mStore.SetPartState(2, mLead, true), std::out_of_range);
    PresetData longer = mCombo;
    longer.mParts.push_back(mLead.mId);
    longer.mVstValues["Volume"] = 0.01f;
    // A record with three parts also throws, and neither its Volume 0.01 nor a modified mark is
    // applied.
    EXPECT_THROW(mStore.UpdateCurrentMulti(longer, true), std::out_of_range);
    EXPECT_EQ(mStore.mCurrentPreset.mVstValues.at("Volume"), 0.9f);
    EXPECT_FALSE(mStore.IsModified());

    // A restored state with other parts gets one part state per part.
    PresetData restored = mCombo;
    restored.mParts = {mBass.mId, mLead.mId, mLead.mId};
    // The part states are rebuilt to match the restored parts, three here, in their order.
    mStore.SetCurrentPresetParts(restored);
    ASSERT_EQ(mStore.GetPartStates().size(), 3u);
    EXPECT_EQ(mStore.GetPartStates()[0].mPresetData.mId, mBass.mId);
}

// ---- imports: what exists decides, only what was saved is answered, large archives

std::size_t FilesIn(const std::string& inFolder)
{
    std::error_code error;
    // On an error, such as a missing folder, the iterator equals the end iterator, so the count is
    // 0.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(inFolder, error), std::filesystem::directory_iterator()));
}

TEST_F(StoreTest, ImportNeverOverwritesWhatAnotherStoreSavedMeanwhile)
{
    // Another store on the same folder saves after this one read it: this store's cache knows nothing of it.
    struct Case
    {
        const char* bank; // known to this store's cache or not
        const char* movedTo;
    } cases[] = {{"Kit", "Kit_1"}, {"Solo", "Solo_1"}};
    TempDir other;
    for (const Case& c : cases)
    {
        TestStore second;
        second.mPresetFolder = mRoot;
        const PresetData theirs = WithValues(MakeRecord(c.bank, "Drums", "Drums"), {{"Volume", 0.42f}});
        // Only the second store writes this, so mStore's cache does not hold Drums in this bank.
        ASSERT_TRUE(second.SavePreset(theirs));

        const std::string archive = other.Path() + "/" + c.bank + ".zip";
        ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(
            archive, {WithValues(MakeRecord(c.bank, "Drums", "Drums"), {{"Volume", 0.01f}})}));
        const std::vector<PresetData> imported = mStore.ImportPresets(archive);
        ASSERT_EQ(imported.size(), 1u) << c.bank;
        EXPECT_EQ(imported[0].mId, PresetDataId("Drums", c.movedTo, "Drums", false));
        EXPECT_TRUE(FileExists(UserFile(c.movedTo, "Drums"))) << c.bank;

        PresetData onDisk;
        // The second store's file still holds its 0.42 because the import went to the new bank.
        second.RefreshPresets();
        ASSERT_TRUE(second.mPresets.Find(c.bank, "Drums", onDisk)) << c.bank;
        EXPECT_EQ(onDisk.mVstValues.at("Volume"), 0.42f) << c.bank;
    }
}

TEST_F(StoreTest, APresetNamedLikeATemporaryFileSurvivesRefreshLoadAndDelete)
{
    // A name that starts with a dot must be saved, listed, loaded and deleted like any other.
    const PresetData dotted = WithValues(MakeRecord("Kit", ".My.Preset"), {{"Volume", 0.33f}});
    ASSERT_TRUE(mStore.SavePreset(dotted));
    mStore.RefreshPresets();
    ASSERT_TRUE(mStore.mPresets.Contains(dotted.mId));
    ASSERT_TRUE(mStore.Load(dotted));
    EXPECT_EQ(Params().Value("Volume"), 0.33f);
    mStore.DeletePreset("Kit", ".My.Preset");
    EXPECT_FALSE(FileExists(UserFile("Kit", ".My.Preset")));
    EXPECT_FALSE(mStore.mPresets.Contains(dotted.mId));
}

// Imports with files limited to `limit` bytes (the process's file-size limit): larger records fail to save.
std::vector<PresetData> ImportWithFileSizeLimit(TestStore& store, const std::string& archive, std::size_t limit)
{
    rlimit old{};
    // If the current limit cannot be read, nothing is imported.
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0)
        return {};
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = old;
    // Only the soft limit changes; the hard limit stays, so the old value can be restored.
    capped.rlim_cur = static_cast<rlim_t>(limit);
    std::vector<PresetData> imported;
    // The old limit is restored as soon as the import returns, before the handler is put back.
    if (::setrlimit(RLIMIT_FSIZE, &capped) == 0)
    {
        imported = store.ImportPresets(archive);
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    std::signal(SIGXFSZ, oldHandler);
    return imported;
}

TEST_F(StoreTest, AnImportAnswersOnlyTheRecordsItSavedAndLogsTheRest)
{
    // Files may not grow past a limit: a record bigger than it fails to save as on a full disk.
    PresetData big = MakeRecord("Fresh", "Big");
    // 400 extra values make Big several times larger than a plain record.
    for (int i = 0; i < 400; ++i)
        big.mVstValues["Param" + std::to_string(i)] = 0.5f;
    const std::vector<PresetData> records{MakeRecord("Fresh", "A"), big, MakeRecord("Fresh", "C")};
    const std::size_t small = Velmaro::JuceVelmaroLib::PresetDataToArchiveText(records[0]).size();
    const std::size_t large = Velmaro::JuceVelmaroLib::PresetDataToArchiveText(big).size();
    // With the limit at twice the size of a small record, A and C fit, while Big, more than four
    // times larger, cannot.
    ASSERT_LT(small * 4, large);
    TempDir other;
    const std::string archive = other.Path() + "/fresh.zip";
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, records));
    const std::size_t cached = mStore.mPresets.GetRecords().size();

    const std::vector<PresetData> imported = ImportWithFileSizeLimit(mStore, archive, small * 2);

    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].mId.mPresetName, "A");
    EXPECT_EQ(imported[1].mId.mPresetName, "C");
    EXPECT_FALSE(FileExists(UserFile("Fresh", "Big")));
    // Only two files in the bank: Big's failed write left no file under any name.
    EXPECT_EQ(FilesIn(mRoot + "/User/Fresh"), 2u); // no temporary file left behind
    EXPECT_EQ(mStore.mPresets.GetRecords().size(), cached + 2);
    EXPECT_TRUE(WasLogged("Import : could not save to file p : Big b : Fresh"));
    EXPECT_TRUE(WasLogged("Import : 2 of 3 presets saved from " + archive));
}

TEST_F(StoreTest, ALargeImportWrittenOnSeveralThreadsAnswersTheRecordsSavedInOrder)
{
    // Every seventh record is too big to be written: the others are answered in the archive's order.
    std::vector<PresetData> records;
    std::vector<std::string> expected;
    for (int i = 0; i < 700; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "R%04d", i);
        PresetData record = MakeRecord("Many", name);
        // i % 7 == 3 selects 3, 10, ..., 696, which is 100 of the 700 records, so 600 names are
        // expected.
        if (i % 7 == 3)
            for (int k = 0; k < 400; ++k)
                record.mVstValues["Param" + std::to_string(k)] = 0.5f;
        else
            expected.push_back(name);
        records.push_back(record);
    }
    const std::size_t small = Velmaro::JuceVelmaroLib::PresetDataToArchiveText(records[0]).size();
    TempDir other;
    const std::string archive = other.Path() + "/many.zip";
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, records));
    const std::size_t cached = mStore.mPresets.GetRecords().size();

    const std::vector<PresetData> imported = ImportWithFileSizeLimit(mStore, archive, small * 2);

    std::vector<std::string> names;
    for (const PresetData& record : imported)
        names.push_back(record.mId.mPresetName);
    // Names are compared as a sequence, so the saved records must come back in archive order.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(FilesIn(mRoot + "/User/Many"), expected.size());
    EXPECT_EQ(mStore.mPresets.GetRecords().size(), cached + expected.size());
    EXPECT_TRUE(WasLogged("Import : could not save to file p : R0003 b : Many"));
    EXPECT_TRUE(WasLogged("Import : " + std::to_string(expected.size()) + " of 700 presets saved from " + archive));
}

// In memory (/dev/shm) when there is one, else the temporary folder.
std::filesystem::path MemoryBase()
{
    std::error_code error;
    // /dev/shm is used only when it is a directory; the error_code form keeps a failed check from
    // throwing.
    return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path();
}

TEST_F(StoreTest, ArchivesOfTheLargestSizeImportInSeconds)
{
    // The largest archive there can be. Distinct names cost a look-up each; one name repeated in every bank
    // lands in one bank as Same, Same_1, ... Same_n. A linear search per name or per candidate takes minutes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The checks make each file cost many times more; the full size runs in the plain build, where a search
    // that grows with the archive shows.
    constexpr std::size_t kRecords = 4096;
#else
    // 65535 records in the plain build, 4096 under the address or thread sanitizer.
    constexpr std::size_t kRecords = 65535;
#endif
    struct Case
    {
        const char* what;
        // Bank and name are built from the index, so one case puts distinct names in one bank and
        // the other spreads one name over many banks.
        std::string (*bank)(std::size_t);
        std::string (*name)(std::size_t);
    } cases[] = {
        {"distinct names", [](std::size_t) { return std::string("Big"); },
         [](std::size_t i) { return "P" + std::to_string(i); }},
        {"one repeated name", [](std::size_t i) { return "B" + std::to_string(i); },
         [](std::size_t) { return std::string("Same"); }},
    };
    for (const Case& c : cases)
    {
        // In memory where there is a memory file system: a disk that discards each freed block makes the
        // clean-up alone take minutes.
        const lumbra_test::TempFolder other(MemoryBase());
        std::vector<PresetData> records;
        records.reserve(kRecords);
        for (std::size_t i = 0; i < kRecords; ++i)
            records.push_back(WithValues(MakeRecord(c.bank(i), c.name(i)), {{"Volume", 0.25f}, {"A_Cut", 0.5f}}));
        const std::string archive = other.Path() + "/big.zip";
        ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, records)) << c.what;
        // The records are dropped before the import, so only the archive holds them.
        records.clear();

        TestStore fresh;
        // A tree folder that does not exist yet, inside the same memory-backed folder.
        fresh.mPresetFolder = other.Path() + "/tree";
        const std::vector<PresetData> imported = fresh.ImportPresets(archive);
        ASSERT_EQ(imported.size(), kRecords) << c.what;
        const std::string bank = imported.front().mId.mBankName;
        std::set<std::string> names;
        for (const PresetData& record : imported)
        {
            EXPECT_EQ(record.mId.mBankName, bank);
            names.insert(record.mId.mPresetName);
        }
        // A set as large as the archive shows that every imported name is distinct.
        EXPECT_EQ(names.size(), kRecords) << c.what;
        EXPECT_EQ(FilesIn(other.Path() + "/tree/User/" + bank), kRecords) << c.what;
        EXPECT_EQ(fresh.mPresets.GetRecords().size(), kRecords) << c.what;
        // Only in the repeated-name case; its names run from Same up to Same_ followed by kRecords
        // - 1, for example Same_65534 in the plain build.
        if (c.name(1) == "Same")
        {
            EXPECT_EQ(names.count("Same"), 1u);
            EXPECT_EQ(names.count("Same_" + std::to_string(kRecords - 1)), 1u);
        }
    }
}

// ---- one tree from the bundle's "Factory" and the user data folder's "User"

class SplitTreeTest : public StoreTestBase
{
protected:
    void SetUp() override
    {
        StoreTestBase::SetUp();
        // Factory presets are read from inside the bundle, user presets from a separate data
        // folder.
        mFactoryRoot = mTemp.Path() + "/bundle/Contents/preset";
        mUserRoot = mTemp.Path() + "/data/Velmaro/product/preset";
        // At the start only the factory Bass exists, under the bundle root.
        ASSERT_TRUE(mBass.SaveToFile(mFactoryRoot));
    }

    // Returns the permission bits as three octal digits, such as 700, or missing when stat fails.
    std::string Mode(const std::string& path) const
    {
        struct stat info = {};
        if (::stat(path.c_str(), &info) != 0)
            return "missing";
        char text[8];
        std::snprintf(text, sizeof(text), "%03o", info.st_mode & 0777);
        return text;
    }

    TestStore mStore;
    std::string mFactoryRoot;
    std::string mUserRoot;
    PresetData mBass = WithValues(MakeRecord("Kit", "Bass", "Bass", true), {{"Volume", 0.3f}});
};

TEST_F(SplitTreeTest, FactoryAndUserFoldersActAsOneTree)
{
    mStore.SetPresetFolders(mFactoryRoot, mUserRoot);
    mStore.RefreshPresets();
    ASSERT_EQ(mStore.mPresets.GetRecords().size(), 1u);

    // The first save makes the user folders, owner-only; nothing is written into the bundle.
    const PresetData lead = WithValues(MakeRecord("Kit", "Lead"), {{"Volume", 0.7f}});
    ASSERT_TRUE(mStore.SavePreset(lead));
    EXPECT_TRUE(FileExists(mUserRoot + "/User/Kit/Lead"));
    // Every user folder the save made, from the data folder down to the bank, has owner-only
    // permissions.
    for (const std::string& folder : {mTemp.Path() + "/data", mUserRoot, mUserRoot + "/User", mUserRoot + "/User/Kit"})
        EXPECT_EQ(Mode(folder), "700") << folder;
    EXPECT_EQ(Mode(mFactoryRoot + "/User"), "missing");

    // Names, banks and lookups see both; an import lands beside the user presets.
    mStore.RefreshPresets();
    const std::vector<PresetDataId> ids = mStore.mPresets.GetAllIds();
    // The factory Bass is listed before the user Lead.
    EXPECT_EQ(ids, (std::vector<PresetDataId>{mBass.mId, lead.mId}));
    const std::string archive = mTemp.Path() + "/pad.zip";
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, {MakeRecord("Kit", "Bass")}));
    // Kit/Bass exists as a factory preset, so the import goes to Kit_1 in the user folder.
    ASSERT_EQ(mStore.ImportPresets(archive).size(), 1u);
    EXPECT_TRUE(FileExists(mUserRoot + "/User/Kit_1/Bass"));

    // Deletes reach the user folder only.
    mStore.DeletePreset("Kit", "Lead");
    EXPECT_FALSE(FileExists(mUserRoot + "/User/Kit/Lead"));
    mStore.DeleteBank("Kit_1");
    EXPECT_EQ(Mode(mUserRoot + "/User/Kit_1"), "missing");
    // Deleting the factory Bass leaves its file in the bundle.
    mStore.DeletePreset("Kit", "Bass");
    EXPECT_TRUE(FileExists(mFactoryRoot + "/Factory/Kit/Bass"));
}

TEST_F(SplitTreeTest, WithoutAUserDataFolderThereAreNoUserPresetsAndNothingIsWritten)
{
    // A user record saved under the bundle root is not listed when no user folder is given.
    ASSERT_TRUE(MakeRecord("Kit", "Old").SaveToFile(mFactoryRoot));
    mStore.SetPresetFolders(mFactoryRoot, "");
    mStore.RefreshPresets();
    EXPECT_EQ(mStore.mPresets.GetAllIds(), std::vector<PresetDataId>{mBass.mId});
    EXPECT_FALSE(mStore.SavePreset(MakeRecord("Kit", "Lead")));
    EXPECT_TRUE(WasLogged("no folder for user presets, can not save"));
    EXPECT_EQ(Mode(mFactoryRoot + "/User/Kit/Lead"), "missing");
    const std::string archive = mTemp.Path() + "/pad.zip";
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, {MakeRecord("Kit", "Pad")}));
    // Without a user folder, the import saves nothing.
    EXPECT_TRUE(mStore.ImportPresets(archive).empty());
}

TEST_F(SplitTreeTest, UserPresetsSavedInsideTheBundleMoveOnceAndNeverOverwrite)
{
    const PresetData lead = WithValues(MakeRecord("Kit", "Lead"), {{"Volume", 0.7f}});
    const PresetData pad = WithValues(MakeRecord("Kit", "Pad"), {{"Volume", 0.1f}});
    const PresetData theirPad = WithValues(MakeRecord("Kit", "Pad"), {{"Volume", 0.9f}});
    const PresetData same = MakeRecord("Kit", "Same");
    const PresetData solo = MakeRecord("Other", "Solo");
    // Four user presets are written inside the bundle. Pad and Same also exist in the user folder,
    // and that Pad has other values.
    for (const PresetData& record : {lead, pad, same, solo})
        ASSERT_TRUE(record.SaveToFile(mFactoryRoot));
    for (const PresetData& record : {theirPad, same})
        ASSERT_TRUE(record.SaveToFile(mUserRoot));

    // Two fresh stores in turn: the first refresh moves the files, and the second must find the
    // same five records.
    for (int start = 0; start < 2; ++start)
    {
        TestStore store;
        store.SetPresetFolders(mFactoryRoot, mUserRoot);
        store.RefreshPresets();
        PresetData found;
        ASSERT_TRUE(store.mPresets.Find("Kit", "Pad", found));
        EXPECT_EQ(found.mVstValues.at("Volume"), 0.9f) << start; // theirs, not overwritten
        EXPECT_TRUE(store.mPresets.Find("Kit", "Lead", found)) << start;
        EXPECT_TRUE(store.mPresets.Find("Other", "Solo", found)) << start;
        // Five records: Bass, Lead, Pad, Same and Solo.
        EXPECT_EQ(store.mPresets.GetRecords().size(), 5u) << start;
    }
    // Lead and Same are no longer inside the bundle, and the bundle's User/Other folder is gone.
    EXPECT_FALSE(FileExists(mFactoryRoot + "/User/Kit/Lead"));
    EXPECT_FALSE(FileExists(mFactoryRoot + "/User/Kit/Same"));
    EXPECT_EQ(Mode(mFactoryRoot + "/User/Other"), "missing");
    // The one whose place is taken stays where it was, logged.
    EXPECT_TRUE(FileExists(mFactoryRoot + "/User/Kit/Pad"));
    EXPECT_TRUE(WasLogged("user preset not moved, " + mUserRoot + "/User/Kit/Pad exists already"));
    // Solo's bank was made in the user folder with owner-only permissions.
    EXPECT_EQ(Mode(mUserRoot + "/User/Other"), "700");
}
} // namespace
