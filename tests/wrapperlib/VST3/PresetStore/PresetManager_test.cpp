// The controller-side store and its parameter wrapper over real descriptor tables and a recording modifier.

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include "PresetStoreTestSupport.h"
#include "jucevelmarolib/src/Preset/PresetExchange.h"
#include "jucevelmarolib/src/Preset/PresetList.h"
#include "log/CException.h"
#include "log/Resources.h"
#include "public.sdk/source/common/memorystream.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/PresetStore/DefaultPreset.h"
#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace PresetStoreTest;
using namespace Velmaro::WrapperLib;

namespace
{
// The ids the tests expect from the descriptor tables. Internal ids follow the order in which
// SetUp adds internal descriptors (PresetLoading, PresetMode, BuildNumber, Drive, Label), and VST
// ids follow the order of its AddVstDescriptor calls. Reordering SetUp would break every lookup
// below, including the one in FakeController::SetInternalValue.
constexpr uint32_t kPresetLoading = 0x80000000u;
constexpr uint32_t kPresetMode = 0x80000001u;
constexpr uint32_t kBuildNumber = 0x80000002u;
constexpr uint32_t kDrive = 0x80000003u;
constexpr uint32_t kLabel = 0x80000004u;
constexpr uint32_t kVolume = 0, kCut0 = 1, kCut1 = 2, kZoom = 3;
// Byte size of the Label data value. SetUp gives its descriptor this size, and the fake pads
// whatever it receives with zeros up to it.
constexpr uint32_t kLabelSize = 8;

// One modifier call as FakeController records it, kept in arrival order. Data parameters record 0
// as their value, because only float descriptors are read back as a float.
struct Call
{
    uint32_t id;
    float value;
    int32_t token;
};

// A modifier that is also the store's owner, like the controller.
class FakeController : public IParametersModifier, public IPresetManagerOwner
{
public:
    // Starts every VST parameter at 0.5 and Drive at 0.25, the same values the tests treat as
    // descriptor defaults. A fresh controller therefore looks like one that was reset to defaults.
    FakeController()
    {
        for (uint32_t id : {kVolume, kCut0, kCut1, kZoom})
            mVst[id] = 0.5f;
        SetFloat(kDrive, 0.25f);
        mInternal[kLabel] = std::vector<uint8_t>(kLabelSize, 0);
    }

    // Unknown ids read as -1. No normalized value equals that, so a lookup made with a wrong id
    // shows up in a comparison.
    float GetVstValue(uint32 id) override { return mVst.count(id) != 0 ? mVst[id] : -1.0f; }
    void SetVstValue(uint32 id, float value, int32 token) override
    {
        mVst[id] = value;
        mCalls.push_back({id, value, token});
    }
    void GetInternalValue(uint32 id, uint32& size, const void*& data) override
    {
        const auto it = mInternal.find(id);
        size = it != mInternal.end() ? static_cast<uint32>(it->second.size()) : 0;
        data = it != mInternal.end() ? it->second.data() : nullptr;
    }
    // Behaves like a fixed-size data parameter. It rejects data longer than the descriptor's size
    // and otherwise zero-pads to that size, so "abc" with kLabelSize 8 is stored as a, b, c
    // followed by five zeros.
    bool SetInternalValue(uint32 id, uint32 size, const void* data, int32 token) override
    {
        const ParameterDescriptor& descriptor = ParameterDescriptors::GetInstance()->GetDescriptor(id);
        if (size > descriptor.mData.GetDataSize())
            return false;
        std::vector<uint8_t> bytes(descriptor.mData.GetDataSize(), 0);
        std::memcpy(bytes.data(), data, size);
        mInternal[id] = bytes;
        float value = 0.0f;
        if (descriptor.mData.IsFloat())
            std::memcpy(&value, bytes.data(), sizeof(float));
        mCalls.push_back({id, value, token});
        return true;
    }
    // Resolves only the store's three own parameters by name. Clearing mHasStoreParameters makes
    // every lookup fail, which is how a test simulates a contents file without them.
    bool GetInternalParamIdByName(const std::string& name, uint32& id) const override
    {
        const std::map<std::string, uint32_t> ids = {
            {"PresetLoading", kPresetLoading}, {"PresetMode", kPresetMode}, {"BuildNumber", kBuildNumber}};
        if (!mHasStoreParameters || ids.count(name) == 0)
            return false;
        id = ids.at(name);
        return true;
    }

    // Stores the raw bytes of a float, the same layout that Float reads back with memcpy.
    void SetFloat(uint32_t id, float value)
    {
        mInternal[id] = std::vector<uint8_t>(sizeof(float));
        std::memcpy(mInternal[id].data(), &value, sizeof(float));
    }
    float Float(uint32_t id) const
    {
        float value = 0.0f;
        std::memcpy(&value, mInternal.at(id).data(), sizeof(float));
        return value;
    }
    // Returns every stored byte, trailing zeros included, so comparisons also check the padding.
    std::string Text(uint32_t id) const
    {
        const std::vector<uint8_t>& bytes = mInternal.at(id);
        return std::string(bytes.begin(), bytes.end());
    }
    // Filters recorded calls by id and keeps their order, so back() is the latest call for that
    // parameter.
    std::vector<Call> CallsOf(uint32_t id) const
    {
        std::vector<Call> calls;
        for (const Call& call : mCalls)
            if (call.id == id)
                calls.push_back(call);
        return calls;
    }

    std::map<uint32_t, float> mVst;
    std::map<uint32_t, std::vector<uint8_t>> mInternal;
    std::vector<Call> mCalls;
    // When false, the owned store finds none of its own parameters and publishes nothing.
    bool mHasStoreParameters = true;
};

// Sets the two flags the wrapper's selections read: saved in preset and transmitted to processor.
// mSingleId is what GetParamPart later reports for the parameter, as the first test checks for Cut
// 1.
ParameterDescriptor Descriptor(const std::string& name, int single, bool inPreset = true, bool inProcessor = true)
{
    ParameterDescriptor descriptor;
    descriptor.mName = name;
    descriptor.mSingleId = single;
    descriptor.mFlags.set(kSavedInPreset, inPreset);
    descriptor.mFlags.set(kTransmittedToProcessor, inProcessor);
    return descriptor;
}

class PresetManagerTest : public StoreTestBase
{
protected:
    // Runs once per suite. The static TempDir outlives every test, and the resource search points
    // at a module path under bin, where the sound design test places its marker.
    static void SetUpTestSuite()
    {
        // "sounddesignmode.txt" is looked for in the module's folder first.
        static TempDir product;
        sProduct = product.Path();
        std::filesystem::create_directories(sProduct + "/bin");
        Velmaro::Resources::GetInstance()->InitSearchFolders(sProduct + "/data", sProduct + "/bin/lumbra_vst3.so");
    }

    // Refills the singleton tables for each test. TearDown kills them, so ids restart from the
    // same values and keep matching the constants.
    void SetUp() override
    {
        StoreTestBase::SetUp();
        ParameterDescriptors* tables = ParameterDescriptors::GetInstance();
        for (const char* name : {"PresetLoading", "PresetMode", "BuildNumber"})
        {
            // The store's own parameters get no flags at all, so no selection picks them up. Only
            // the owner path writes them.
            ParameterDescriptor own = Descriptor(name, -1, false, false);
            own.mFlags.reset();
            own.mData.SetFloat(0.0f);
            tables->AddInternalDescriptor(own);
        }
        ParameterDescriptor drive = Descriptor("Drive", -1);
        drive.mData.SetFloat(0.25f);
        tables->AddInternalDescriptor(drive);
        ParameterDescriptor label = Descriptor("Label", -1);
        // A data parameter of kLabelSize bytes with no initial contents. Its default reads back as
        // all zeros, as the apply test expects.
        label.mData.SetData(nullptr, kLabelSize);
        tables->AddInternalDescriptor(label);
        tables->AddVstDescriptor(Descriptor("Volume", -1), false);
        tables->AddVstDescriptor(Descriptor("Cut 0", 0), false);
        tables->AddVstDescriptor(Descriptor("Cut 1", 1), false);
        // Zoom is neither saved in presets nor transmitted, so only the state selection includes
        // it.
        tables->AddVstDescriptor(Descriptor("Zoom", -1, false, false), false);
    }

    void TearDown() override
    {
        ParameterDescriptors::Kill();
        StoreTestBase::TearDown();
    }

    // User/Kit/Lead and User/Kit/Bass (singles), User/Kit/Combo (multi of both).
    void WriteTree()
    {
        PresetData lead = MakeRecord("Kit", "Lead");
        lead.mVstValues = {{"Volume", 0.7f}, {"Cut 0", 0.6f}};
        lead.mInternalValues = {{"Drive", "0.750000"}, {"Label", "lead"}};
        PresetData bass = MakeRecord("Kit", "Bass", "Bass");
        bass.mVstValues = {{"Volume", 0.3f}, {"Cut 0", 0.1f}};
        // Mode 1 makes Combo a multi; MakeRecord defaults the mode to 0 for singles.
        PresetData combo = MakeRecord("Kit", "Combo", "Multi", false, 1);
        combo.mVstValues = {{"Volume", 0.9f}};
        // Combo lists Lead as part 0 and Bass as part 1. Loading it therefore moves Bass's Cut 0
        // value 0.1 into Cut 1, since Bass is in the second part.
        combo.mParts = {lead.mId, bass.mId};
        for (const PresetData& record : {lead, bass, combo})
            ASSERT_TRUE(record.SaveToFile(mRoot));
    }

    static std::string sProduct;
    FakeController mController;
};
std::string PresetManagerTest::sProduct;

TEST_F(PresetManagerTest, SelectionsChooseParametersByTheirFlagsInternalFirst)
{
    // With no owner the wrapper still works, because selections depend only on descriptor flags.
    PresetManager store(&mController, nullptr);
    PresetParamWrapper* wrapper = store.GetParamWrapper();
    struct Case
    {
        const char* what;
        std::function<void()> select;
        std::vector<uint32_t> ids;
        int32_t token;
    };
    // Every selection lists internal ids before VST ids. State takes everything except the store's
    // own parameters, load and save also drop Zoom, and SelectNone empties the list but keeps the
    // previous token.
    const std::vector<Case> cases = {
        {"none", [&] { wrapper->SelectNone(); }, {}, 0},
        {"state", [&] { wrapper->SelectForState(); }, {kDrive, kLabel, kVolume, kCut0, kCut1, kZoom}, 1},
        {"load", [&] { wrapper->SelectForLoad(); }, {kDrive, kLabel, kVolume, kCut0, kCut1}, 4},
        {"save", [&] { wrapper->SelectForSave(); }, {kDrive, kLabel, kVolume, kCut0, kCut1}, 4},
        {"state and processor", [&] { wrapper->SetSelectionMask(9); }, {kDrive, kLabel, kVolume, kCut0, kCut1}, 4},
        {"none keeps the token", [&] { wrapper->SelectNone(); }, {}, 4},
    };
    for (const Case& c : cases)
    {
        c.select();
        EXPECT_EQ(wrapper->GetParamIds(), c.ids) << c.what;
        EXPECT_EQ(wrapper->GetSenderToken(), c.token) << c.what;
    }
    // Cut 1 was added with mSingleId 1, which GetParamPart returns.
    EXPECT_EQ(wrapper->GetParamPart(kCut1), 1);
    EXPECT_EQ(wrapper->GetParamName(kLabel), "Label");
}

TEST_F(PresetManagerTest, ApplyingARecordSetsItsValuesAndDefaultsForWhatItLacks)
{
    PresetManager store(&mController, nullptr);
    PresetParamWrapper* wrapper = store.GetParamWrapper();
    // The state selection uses token 1, which every recorded call below must carry.
    wrapper->SelectForState();
    // Moves every VST value away from its default, so defaults applied for missing entries become
    // visible.
    for (uint32_t id : {kVolume, kCut0, kCut1, kZoom})
        mController.mVst[id] = 0.9f;

    PresetData record;
    record.mVstValues = {{"Volume", 0.1f}, {"Cut 1", 0.2f}};
    record.mInternalValues = {{"Drive", "0.125000"}, {"Label", "abc"}};
    ASSERT_TRUE(wrapper->ApplyPresetData(record));

    EXPECT_EQ(mController.mVst[kVolume], 0.1f);
    EXPECT_EQ(mController.mVst[kCut1], 0.2f);
    EXPECT_EQ(mController.mVst[kCut0], 0.5f); // descriptor default
    EXPECT_EQ(mController.mVst[kZoom], 0.5f);
    EXPECT_EQ(mController.Float(kDrive), 0.125f);
    // The modifier pads the three text bytes with zeros up to kLabelSize.
    EXPECT_EQ(mController.Text(kLabel), std::string("abc\0\0\0\0\0", kLabelSize));
    for (const Call& call : mController.mCalls)
        EXPECT_EQ(call.token, 1) << call.id;
    // No owner: the store's own parameters stay untouched.
    EXPECT_TRUE(mController.CallsOf(kPresetLoading).empty());

    // A float that does not read as a number becomes -1; a missing internal value its default.
    record.mInternalValues = {{"Drive", "loud"}};
    wrapper->ApplyPresetData(record);
    EXPECT_EQ(mController.Float(kDrive), -1.0f);
    EXPECT_TRUE(WasLogged("error when loading param Drive of type float but with default value loud"));
    EXPECT_EQ(mController.Text(kLabel), std::string(kLabelSize, '\0'));
}

TEST_F(PresetManagerTest, HostValuesComeInWithinRangeWithOneLogLinePerRestore)
{
    PresetManager store(&mController, nullptr);
    PresetParamWrapper* wrapper = store.GetParamWrapper();
    wrapper->SelectForState();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float in;
        float out; // not a number: the default, 0.5
        bool logged;
    };
    // Values above 1 or below 0 are clamped to 1 or 0. NaN and both infinities become the default
    // 0.5. Values already in range, bounds included, pass through without a log line.
    const std::vector<Case> cases = {{5.0f, 1.0f, true},  {-0.25f, 0.0f, true}, {nan, 0.5f, true},
                                     {inf, 0.5f, true},   {-inf, 0.5f, true},   {1.0f, 1.0f, false},
                                     {0.0f, 0.0f, false}, {0.3f, 0.3f, false}};
    const std::string line = "host value(s) outside 0..1 or not a number, brought into range";
    for (const Case& c : cases)
    {
        // Cleared every round, so WasLogged only sees this restore's lines.
        mSink.Clear();
        PresetData record;
        record.mVstValues = {{"Volume", c.in}, {"Cut 0", 0.25f}};
        ASSERT_TRUE(wrapper->ApplyPresetData(record));
        EXPECT_EQ(mController.mVst[kVolume], c.out) << c.in;
        // Checks the value handed to SetVstValue rather than only the stored one, so the
        // correction happens before the modifier sees it.
        EXPECT_EQ(mController.CallsOf(kVolume).back().value, c.out) << c.in; // what the modifier was given
        EXPECT_EQ(mController.mVst[kCut0], 0.25f) << c.in;
        EXPECT_EQ(WasLogged(line), c.logged) << c.in;
    }

    // Several at once: one line naming them.
    mSink.Clear();
    PresetData record;
    record.mVstValues = {{"Volume", 5.0f}, {"Cut 0", nan}, {"Cut 1", -1.0f}};
    wrapper->ApplyPresetData(record);
    const std::string text = mSink.Text();
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    // A second search starting past the first hit must fail, which means the line appears exactly
    // once.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
    EXPECT_TRUE(WasLogged("3 " + line + " (not a number: the default) : Volume, Cut 0, Cut 1"));
    // Cut 0's NaN became the default 0.5, and Cut 1's -1 was clamped to 0.
    EXPECT_EQ(mController.mVst[kCut0], 0.5f);
    EXPECT_EQ(mController.mVst[kCut1], 0.0f);
}

TEST_F(PresetManagerTest, DataValuesTravelWholeThroughStatesPresetFilesAndArchives)
{
    using namespace Velmaro::JuceVelmaroLib;
    PresetManager store(&mController, nullptr);
    store.mCurrentPreset = MakeRecord("Kit", "Bytes");
    store.GetParamWrapper()->SelectForState();
    // Eight bytes with a zero at index 1. Any handling that stops at the first zero would cut this
    // down to a single byte.
    const std::vector<uint8_t> bytes = {1, 0, 2, 3, 4, 5, 6, 7};
    mController.mInternal[kLabel] = bytes;
    const PresetData record = store.GetParamWrapper()->GetCurrentPresetData();
    // The record keeps all eight bytes in its std::string, embedded zero included.
    EXPECT_EQ(record.mInternalValues.at("Label"), std::string("\x01\x00\x02\x03\x04\x05\x06\x07", 8));

    struct Way
    {
        const char* what;
        std::function<PresetData()> travel;
    };
    const std::vector<Way> ways = {
        {"state stream",
         [&] {
             Steinberg::IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
             EXPECT_TRUE(WritePresetDataToStream(stream, record));
             // The stream is rewound before reading, because writing leaves the position at its
             // end.
             stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
             PresetData back;
             EXPECT_TRUE(ReadStateRecord(stream, back));
             return back;
         }},
        {"preset file",
         [&] {
             EXPECT_TRUE(record.SaveToFile(mRoot));
             std::vector<PresetData> found;
             LoadPresetsFromFolder(mRoot, found);
             // An empty result yields an empty record, so the comparison below fails instead of
             // indexing out of range.
             return found.empty() ? PresetData() : found[0];
         }},
        {"exchange archive",
         [&] {
             EXPECT_TRUE(ExportPresetsToArchive(mTemp.Path() + "/kit.zip", {record}));
             const std::vector<PresetData> found = ImportPresetsFromArchive(mTemp.Path() + "/kit.zip");
             return found.empty() ? PresetData() : found[0];
         }},
    };
    for (const Way& way : ways)
    {
        const PresetData arrived = way.travel();
        EXPECT_EQ(arrived.mInternalValues, record.mInternalValues) << way.what;
        // Each way is checked on a fresh controller, so the Label bytes can only come from the
        // arrived record.
        FakeController other;
        PresetManager otherStore(&other, nullptr);
        otherStore.GetParamWrapper()->SelectForState();
        otherStore.GetParamWrapper()->ApplyPresetData(arrived);
        EXPECT_EQ(other.mInternal.at(kLabel), bytes) << way.what;
    }

    // A record written before values were kept whole (a text up to its first zero) loads as it did.
    PresetData older = record;
    // A single byte; the modifier zero-pads it to kLabelSize.
    older.mInternalValues["Label"] = std::string("\x01", 1);
    store.GetParamWrapper()->ApplyPresetData(older);
    EXPECT_EQ(mController.mInternal.at(kLabel), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PresetManagerTest, CurrentValuesGoIntoTheRecordAndComeBackUnchanged)
{
    PresetManager store(&mController, nullptr);
    PresetParamWrapper* wrapper = store.GetParamWrapper();
    store.mCurrentPreset = MakeRecord("Kit", "Lead");
    wrapper->SelectForState();
    mController.mVst[kCut0] = 0.375f;
    mController.SetFloat(kDrive, 0.75f);
    mController.mInternal[kLabel] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}; // fills the value, no zero

    const PresetData record = wrapper->GetCurrentPresetData();
    EXPECT_EQ(record.mId, store.mCurrentPreset.mId);
    EXPECT_EQ(record.mInternalValues.at("Drive"), "0.750000");
    // All eight bytes without a trailing zero read back as the full text.
    EXPECT_EQ(record.mInternalValues.at("Label"), "abcdefgh");
    EXPECT_EQ(record.mVstValues.at("Cut 0"), 0.375f);
    // All four VST parameters appear, Zoom included, because the state selection is active.
    EXPECT_EQ(record.mVstValues.size(), 4u);

    FakeController other;
    PresetManager otherStore(&other, nullptr);
    otherStore.GetParamWrapper()->SelectForState();
    otherStore.GetParamWrapper()->ApplyPresetData(record);
    // After applying in a second store, both controllers hold identical internal and VST maps.
    EXPECT_EQ(other.mInternal, mController.mInternal);
    EXPECT_EQ(other.mVst, mController.mVst);
}

TEST_F(PresetManagerTest, AnOwnedStorePublishesLoadingModeAndBuildNumber)
{
    WriteTree();
    // Gives the owned store a message thread for the notifications it sends.
    juce::ScopedJuceInitialiser_GUI gui;
    PresetManager store(&mController, &mController);
    store.mPresetFolder = mRoot;
    store.RefreshPresets();
    RecordingListener listener;
    store.AddListener(&listener);
    // Cleared so only the calls made by the load are inspected.
    mController.mCalls.clear();

    ASSERT_TRUE(store.Load(MakeRecord("Kit", "Lead")));
    // "PresetLoading" is 1 around every preset value, and 0 at the end; "PresetMode" follows the kind.
    ASSERT_GE(mController.mCalls.size(), 3u);
    EXPECT_EQ(mController.mCalls.front().id, kPresetLoading);
    EXPECT_EQ(mController.mCalls.front().value, 1.0f);
    EXPECT_EQ(mController.mCalls.front().token, 2);
    EXPECT_EQ(mController.mCalls.back().id, kPresetLoading);
    EXPECT_EQ(mController.mCalls.back().value, 0.0f);
    // Tracks the last PresetLoading value. Every other call except PresetMode must arrive while it
    // is 1 and carry token 4.
    bool loading = false;
    for (const Call& call : mController.mCalls)
    {
        if (call.id == kPresetLoading)
        {
            loading = call.value == 1.0f;
        }
        else if (call.id != kPresetMode)
        {
            EXPECT_TRUE(loading && call.token == 4) << call.id;
        }
    }
    // The single Lead sets PresetMode to 0 with the load token.
    EXPECT_EQ(mController.CallsOf(kPresetMode).back().value, 0.0f);
    EXPECT_EQ(mController.CallsOf(kPresetMode).back().token, 4);
    EXPECT_EQ(mController.mVst[kCut0], 0.6f);
    EXPECT_EQ(mController.Text(kLabel).substr(0, 5), std::string("lead\0", 5));

    // A multi: part 1 takes the part-0 value of its single.
    ASSERT_TRUE(store.Load(MakeRecord("Kit", "Combo")));
    // The multi Combo sets PresetMode to 0.5.
    EXPECT_EQ(mController.CallsOf(kPresetMode).back().value, 0.5f);
    EXPECT_EQ(mController.mVst[kVolume], 0.9f);
    // Part 0 keeps Lead's Cut 0 value 0.6, while Volume takes the multi's own 0.9.
    EXPECT_EQ(mController.mVst[kCut0], 0.6f);
    EXPECT_EQ(mController.mVst[kCut1], 0.1f);

    // An edit of part 1 marks that part, on the message thread.
    store.OnParameterChanged(kCut1);
    EXPECT_TRUE(store.IsPartModified(1));
    EXPECT_EQ(listener.Events().back(), "modified:Bass");

    mController.mCalls.clear();
    // A change after the edit, so the save captures a modified part 1.
    mController.mVst[kCut1] = 0.45f;
    ASSERT_TRUE(store.SaveCurrentAsPreset(MakeRecord("Kit", "Combo", "Multi")));
    // Saving publishes BuildNumber first with token 2, and the save clears part 1's modified mark.
    EXPECT_EQ(mController.mCalls.front().id, kBuildNumber);
    EXPECT_FLOAT_EQ(mController.mCalls.front().value, 0.004f);
    EXPECT_EQ(mController.mCalls.front().token, 2);
    EXPECT_FALSE(store.IsPartModified(1));

    // A contents file without the store's parameters: nothing is published.
    mController.mHasStoreParameters = false;
    mController.mCalls.clear();
    ASSERT_TRUE(store.Load(MakeRecord("Kit", "Lead")));
    EXPECT_TRUE(mController.CallsOf(kPresetLoading).empty());
    EXPECT_TRUE(mController.CallsOf(kPresetMode).empty());
    store.RemoveListener(&listener);
}

TEST_F(PresetManagerTest, PartLoadsApplyThePresetSelectionWhateverWasSelectedBefore)
{
    WriteTree();
    PresetManager store(&mController, &mController);
    store.mPresetFolder = mRoot;
    store.RefreshPresets();
    store.SetCurrentPreset(PresetDataId("Combo", "Kit")); // current after a state restore, never loaded
    PresetParamWrapper* wrapper = store.GetParamWrapper();
    const std::vector<std::function<void()>> before = {
        [&] { wrapper->SelectNone(); }, [&] { wrapper->SelectForState(); }, // what a state restore leaves: token 1
    };
    // Whatever the previous selection was, LoadInPart must write Cut 1 with the load token 4.
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        before[i]();
        // Set away from Bass's 0.1, so the part load is visible.
        mController.mVst[kCut1] = 0.9f;
        mController.mCalls.clear();
        ASSERT_TRUE(store.LoadInPart(PresetDataId("Bass", "Kit"), 1)) << i;
        EXPECT_EQ(mController.mVst[kCut1], 0.1f) << i;
        ASSERT_FALSE(mController.CallsOf(kCut1).empty()) << i;
        EXPECT_EQ(mController.CallsOf(kCut1).back().token, 4) << i;
    }
}

TEST_F(PresetManagerTest, SoundDesignModeFollowsTheMarkerFile)
{
    // Sits in the bin folder that SetUpTestSuite made the module folder.
    const std::string marker = sProduct + "/bin/sounddesignmode.txt";
    // Each check builds a new store after the marker has changed.
    EXPECT_FALSE(PresetManager(&mController, nullptr).IsSoundDesignMode());
    std::ofstream(marker) << "on";
    EXPECT_TRUE(PresetManager(&mController, nullptr).IsSoundDesignMode());

    PresetManager store(&mController, nullptr);
    store.mPresetFolder = mRoot;
    // In sound design mode, a factory-flagged record is written under the Factory folder.
    ASSERT_TRUE(store.SavePreset(MakeRecord("Kit", "Init", "Lead", true)));
    EXPECT_TRUE(FileExists(FactoryFile("Kit", "Init")));
    // Removed because the folder is shared by the whole suite and later tests must see no marker.
    std::filesystem::remove(marker);
}

TEST_F(PresetManagerTest, StoresOfTheStateCodeWorkWithoutAMessageThread)
{
    // The owned-store test's GUI initialiser is scoped, so no MessageManager should exist at this
    // point.
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    // The processor's way: its own selection, token 0.
    PresetManager store(&mController, nullptr);
    RecordingListener listener;
    store.AddListener(&listener);
    // As the checks show, mask 8 skips Zoom and uses token 0.
    store.GetParamWrapper()->SetSelectionMask(8);
    PresetData record;
    record.mVstValues = {{"Volume", 0.2f}, {"Zoom", 0.1f}};
    ASSERT_TRUE(store.GetParamWrapper()->ApplyPresetData(record));
    EXPECT_EQ(mController.mVst[kVolume], 0.2f);
    EXPECT_EQ(mController.mVst[kZoom], 0.5f); // not sent to the processor
    EXPECT_EQ(mController.mCalls.front().token, 0);
    // Without an owner or a message thread, the edit and the preset change produce no mark and no
    // notification.
    store.OnParameterChanged(kVolume);
    store.SetCurrentPreset(PresetDataId());
    EXPECT_EQ(store.GetModifiedMark(), "");
    EXPECT_TRUE(listener.Events().empty());
    store.RemoveListener(&listener);
}

// Reuses the store fixture, so the descriptor tables and mController are set up the same way.
class DefaultPresetTest : public PresetManagerTest
{
protected:
    // Each call writes a new numbered file, so several skins in one test do not overwrite each
    // other.
    std::string WriteSkin(const std::string& element)
    {
        const std::string path = mTemp.Path() + "/skin" + std::to_string(++mSkins) + ".xml";
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n<components/>\n"
                            << element << "\n</rootnode>\n";
        return path;
    }
    std::string Factory() const { return mRoot + "/Factory"; }
    int mSkins = 0;
};

TEST_F(DefaultPresetTest, TheNamedFactoryPresetIsAppliedToTheStateParameters)
{
    PresetData init = MakeRecord("Kit", "Stored Name", "Lead", true);
    init.mVstValues = {{"Volume", 0.125f}, {"Zoom", 0.25f}};
    ASSERT_TRUE(init.SaveToFile(mRoot));
    // The rename makes the stored name differ from the file name. The id must take the file's
    // name, Init.
    std::filesystem::rename(FactoryFile("Kit", "Stored Name"), FactoryFile("Kit", "Init"));
    mController.SetFloat(kDrive, 0.9f);

    PresetDataId id;
    const PresetDataId answer =
        InitFromPreset(&mController, id, WriteSkin("<default_preset bank=\"Kit\" preset=\"Init\"/>"), Factory());
    // InitFromPreset both returns the id and fills the one passed in.
    EXPECT_EQ(answer, id);
    EXPECT_EQ(id.mPresetName, "Init");
    EXPECT_EQ(id.mBankName, "Kit");
    EXPECT_TRUE(id.mIsFactory);
    EXPECT_EQ(mController.mVst[kVolume], 0.125f);
    EXPECT_EQ(mController.mVst[kZoom], 0.25f);
    EXPECT_EQ(mController.Float(kDrive), 0.25f); // not in the preset: its default
    // Every call uses token 1, the state token.
    for (const Call& call : mController.mCalls)
        EXPECT_EQ(call.token, 1) << call.id;

    // The controller then makes it current in its store, which names presets after their files.
    PresetManager store(&mController, &mController);
    store.mPresetFolder = mRoot;
    store.RefreshPresets();
    store.SetCurrentPreset(id);
    EXPECT_EQ(store.mCurrentPreset.mId, id);
}

TEST_F(DefaultPresetTest, MissingPiecesLeaveTheParametersAtTheirValues)
{
    std::filesystem::create_directories(Factory() + "/Kit");
    // Contents the loader cannot read, which gives the invalid-file error.
    std::ofstream(Factory() + "/Kit/Damaged") << "22 serialization::archive 18 garbage";
    struct Case
    {
        std::string skin;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {mTemp.Path() + "/none.xml", "GUI XML file not found for default preset initialization "},
        {WriteSkin("<other/>"), "No default preset specified (Node default_preset, Attribute bank and preset)"},
        {WriteSkin("<default_preset bank=\"Kit\" preset=\"Gone\"/>"),
         "Load preset failed [File not found] " + Factory() + "/Kit/Gone"},
        {WriteSkin("<default_preset bank=\"Kit\" preset=\"Damaged\"/>"), "Load preset failed [Invalid file content] "},
    };
    for (const Case& c : cases)
    {
        mSink.Clear();
        // Starts non-empty, to check that a failure resets it to an empty id.
        PresetDataId id("x", "y");
        EXPECT_EQ(InitFromPreset(&mController, id, c.skin, Factory()), PresetDataId());
        EXPECT_EQ(id, PresetDataId());
        EXPECT_TRUE(WasLogged(c.logged)) << c.logged;
    }
    // None of the failing cases touched a parameter.
    EXPECT_TRUE(mController.mCalls.empty());
}

TEST_F(DefaultPresetTest, AMultiOrAnIncompleteElementIsAnErrorForTheCaller)
{
    PresetData multi = MakeRecord("Kit", "Combo", "Multi", true, 1);
    ASSERT_TRUE(multi.SaveToFile(mRoot));
    PresetDataId id;
    const struct
    {
        std::string element;
        std::string text;
    } cases[] = {
        {"<default_preset bank=\"Kit\" preset=\"Combo\"/>", "Cannot load a MULTI as default preset"},
        {"<default_preset bank=\"Kit\"/>", "Attribute (preset) required not defined"},
    };
    for (const auto& c : cases)
    {
        // Both cases must throw CException; a normal return counts as a failure.
        try
        {
            InitFromPreset(&mController, id, WriteSkin(c.element), Factory());
            ADD_FAILURE() << "no exception for " << c.element;
        }
        catch (const Velmaro::CException& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(mController.mCalls.empty());
}
} // namespace
