// The controller's host state and the processor's state handed to it.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include "log/Resources.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "public.sdk/source/common/memorystream.h"
#include "wrapperlib/src/Params/InternalParam.h"

using namespace ControllerTest;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

namespace
{
// A stream whose every read fails.
class RefusingStream : public MemoryStream
{
public:
    // Reports zero bytes read as well as failing.
    tresult PLUGIN_API read(void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        return kResultFalse;
    }
};

// A stream that cannot tell its position.
class NoTellStream : public MemoryStream
{
public:
    tresult PLUGIN_API tell(int64*) override { return kResultFalse; }
};

// Copies from the given offset to the end of the data, whatever the stream's current position.
std::string Bytes(MemoryStream& stream, int64 from = 0)
{
    return std::string(stream.getData() + from, stream.getData() + stream.getSize());
}

class ControllerStateTest : public ControllerFixture
{
protected:
    // Rewinds the stream so it can be passed straight to setState.
    IPtr<MemoryStream> StateOf(BaseController* controller)
    {
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        EXPECT_EQ(controller->getState(stream), kResultOk);
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        return stream;
    }

    // Writes the record in the format states use and rewinds, so tests can build a state without a
    // controller.
    IPtr<MemoryStream> RecordStream(const PresetData& record)
    {
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        EXPECT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(stream, record));
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        return stream;
    }

    void SetChannelFilter(BaseController* controller, float value)
    {
        ASSERT_TRUE(controller->SetInternalValue(Ids::kParamIdMidiChannel, 4, &value, 6));
    }

    float ChannelFilter(BaseController* controller)
    {
        return FloatOf(controller->GetParamInterface(Ids::kParamIdMidiChannel).GetValue());
    }
};

TEST_F(ControllerStateTest, StateRoundTripKeepsValuesAndTheCurrentPreset)
{
    BaseController* first = Started();
    first->GetPresetManager()->SetCurrentPreset(PresetDataId("Bright", "Demo", "Unknown", true));
    // A host change, so the preset is marked edited.
    first->setParamNormalized(kVolume, 0.6);
    SetChannelFilter(first, 0.5f);
    IPtr<MemoryStream> state = StateOf(first);

    BaseController* second = Started();
    // A freshly started controller is on Init, so the restored current preset must come from the
    // state.
    ASSERT_EQ(second->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
    ASSERT_EQ(second->setState(state), kResultOk);
    EXPECT_NEAR(second->getParamNormalized(kVolume), 0.6, 1e-6);
    EXPECT_FLOAT_EQ(ChannelFilter(second), 0.5f);
    EXPECT_EQ(second->GetPresetManager()->mCurrentPreset.mId, first->GetPresetManager()->mCurrentPreset.mId);
    // The host's change was an edit of the current preset, and the mark comes back with the state.
    EXPECT_TRUE(first->GetPresetManager()->IsModified());
    EXPECT_TRUE(second->GetPresetManager()->IsModified());
    // The restored host-visible values were passed to the host.
    bool volumeSent = false;
    for (const auto& edit : mHandler->Edits())
        volumeSent = volumeSent || (edit.id == kVolume && std::fabs(edit.value - 0.6) < 1e-6);
    EXPECT_TRUE(volumeSent);
    // Performance parameters are not in the state.
    EXPECT_EQ(Bytes(*state).find("VST3_PitchBend"), std::string::npos);
}

TEST_F(ControllerStateTest, StatesAreReadAndWrittenAtTheStreamsPosition)
{
    BaseController* controller = Started();
    controller->setParamNormalized(kVolume, 0.45);
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    const char header[] = "HEAD!";
    // The state must be appended after these 5 bytes rather than written over them.
    stream->write(const_cast<char*>(header), 5, nullptr);
    ASSERT_EQ(controller->getState(stream), kResultOk);
    EXPECT_EQ(std::string(stream->getData(), 5), "HEAD!");

    controller->setParamNormalized(kVolume, 0.1);
    // Reading starts at offset 5, so setState must not seek back to the start.
    stream->seek(5, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(controller->setState(stream), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(kVolume), 0.45, 1e-6);
}

TEST_F(ControllerStateTest, StreamsThatCannotBeReadChangeNothing)
{
    ConfigureLog({{"state", "error"}});
    BaseController* controller = Started();
    // A null stream is accepted as a no-op by both calls.
    EXPECT_EQ(controller->setState(nullptr), kResultOk);
    EXPECT_EQ(controller->setComponentState(nullptr), kResultOk);

    const double volume = controller->getParamNormalized(kVolume);
    IPtr<RefusingStream> refusing = owned(new RefusingStream());
    EXPECT_EQ(controller->setState(refusing), kResultFalse);
    EXPECT_EQ(controller->setComponentState(refusing), kResultFalse);

    IPtr<MemoryStream> garbage = owned(new MemoryStream());
    const char text[] = "22 serialization::archive 18 0 0 0 0 not a record";
    // Text that is not a valid record: refused, logged, and the volume and current preset stay as
    // they were.
    garbage->write(const_cast<char*>(text), sizeof(text) - 1, nullptr);
    garbage->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(controller->setState(garbage), kResultFalse);
    EXPECT_TRUE(WasLogged("assert fail  => false"));
    EXPECT_EQ(controller->getParamNormalized(kVolume), volume);
    EXPECT_EQ(controller->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
}

TEST_F(ControllerStateTest, ARecordWithoutBankLeavesTheCurrentPresetAsItWas)
{
    BaseController* controller = Started();
    PresetData record;
    // With an empty bank the values are applied, but the current preset is not replaced.
    record.mId = PresetDataId("Lonely", "", "Unknown", false);
    record.mVstValues["Volume"] = 0.8f;
    ASSERT_EQ(controller->setState(RecordStream(record)), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(kVolume), 0.8, 1e-6);
    EXPECT_EQ(controller->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
    // A parameter the record lacks takes its default.
    EXPECT_NEAR(controller->getParamNormalized(kAmpSustain), 0.7, 1e-6);
}

TEST_F(ControllerStateTest, TheProcessorsStateUpdatesOnlyWhatItHolds)
{
    BaseController* controller = Started();
    SetChannelFilter(controller, 0.25f);
    PresetData processorState;
    processorState.mId = PresetDataId("Bright", "Demo", "Unknown", true);
    processorState.mVstValues["Volume"] = 0.9f;
    // Internal values travel as text in the record.
    processorState.mInternalValues["PluginEnabled"] = "0.000000";
    mHandler->Clear();
    ASSERT_EQ(controller->setComponentState(RecordStream(processorState)), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(kVolume), 0.9, 1e-6);
    EXPECT_FLOAT_EQ(FloatOf(controller->GetParamInterface(Ids::kParamIdPluginEnabled).GetValue()), 0.0f);
    // Kept by the controller alone: not in the processor's state, left as it was.
    EXPECT_FLOAT_EQ(ChannelFilter(controller), 0.25f);
    // The record names Bright, yet the processor's state does not change the current preset.
    EXPECT_EQ(controller->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
    // The values that changed were passed to the host.
    EXPECT_FALSE(mHandler->Edits().empty());
}

TEST_F(ControllerStateTest, RestoredHostValuesAgreeWithTheHostInRange)
{
    BaseController* controller = Started();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* way;
        float in;
        double out; // not a number: Volume's default, 0.7
    };
    // Out of range values are clamped (5.0 to 1.0, -1.0 to 0.0) and a NaN takes the default, on
    // every road; -1.0 is tried only through setState.
    const std::vector<Case> cases = {{"state", 5.0f, 1.0},          {"state", nan, 0.7},
                                     {"state", -1.0f, 0.0},         {"component state", 5.0f, 1.0},
                                     {"component state", nan, 0.7}, {"preset file", 5.0f, 1.0},
                                     {"preset file", nan, 0.7}};
    for (const Case& c : cases)
    {
        // Set to 0.3 first, so each case changes Volume and the handler's last Volume edit comes
        // from the restore.
        controller->setParamNormalized(kVolume, 0.3);
        mHandler->Clear();
        PresetData record;
        record.mId = PresetDataId("Loud", "Odd", "Unknown", false);
        record.mVstValues["Volume"] = c.in;
        const std::string way = c.way;
        if (way == "preset file")
        {
            // Written as it is: a save refuses a value that does not read back equal.
            const std::string bank = Velmaro::Resources::GetInstance()->GetUserDataFolder() + "preset/User/Odd";
            std::filesystem::create_directories(bank);
            // Written as archive text directly, so the unreadable value reaches the file.
            MidiTest::WriteFile(bank + "/Loud", Velmaro::JuceVelmaroLib::PresetDataToArchiveText(record));
            controller->GetPresetManager()->RefreshPresets();
            ASSERT_TRUE(controller->GetPresetManager()->Load(record));
        }
        else if (way == "state")
            ASSERT_EQ(controller->setState(RecordStream(record)), kResultOk);
        else
            ASSERT_EQ(controller->setComponentState(RecordStream(record)), kResultOk);
        EXPECT_NEAR(controller->getParamNormalized(kVolume), c.out, 1e-6) << way << " " << c.in;
        double sent = -1.0;
        // The last Volume edit wins; if there is none, -1 stays and the check fails.
        for (const auto& edit : mHandler->Edits())
            if (edit.id == kVolume)
                sent = edit.value;
        EXPECT_NEAR(sent, c.out, 1e-6) << way << " " << c.in;
    }
}

TEST_F(ControllerStateTest, TheTuningTableTravelsWholeThroughTheState)
{
    BaseController* first = Started();
    std::vector<float> table(128, 0.0f);
    // Every fifth entry is set to its index minus 64 (entry 0 is -64, entry 125 is 61); the 128
    // floats make 512 bytes.
    for (std::size_t i = 0; i < table.size(); i += 5)
        table[i] = static_cast<float>(i) - 64.0f;
    first->SetInternalValue(kNoteTuning, 512, table.data(), 6); // no processor to tell: false
    ASSERT_EQ(std::memcmp(first->GetParamInterface(kNoteTuning).GetValue().GetData(), table.data(), 512), 0);
    IPtr<MemoryStream> state = StateOf(first);

    for (const bool component : {false, true})
    {
        BaseController* second = Started();
        // The controller's own state is accepted by both calls, as a host state and as the
        // processor's state.
        ASSERT_EQ(component ? second->setComponentState(state) : second->setState(state), kResultOk);
        const ParamValue& value = second->GetParamInterface(kNoteTuning).GetValue();
        ASSERT_EQ(value.GetDataSize(), 512u) << component;
        EXPECT_EQ(std::memcmp(value.GetData(), table.data(), 512), 0) << component;
        // Rewound so the next pass reads the same bytes from the start.
        state->seek(0, IBStream::kIBSeekSet, nullptr);
    }
}

TEST_F(ControllerStateTest, AStateIsRefusedWhenTheStreamCannotTellItsPosition)
{
    ConfigureLog({{"state", "error"}});
    BaseController* controller = Started();
    const double volume = controller->getParamNormalized(kVolume);
    PresetData record;
    record.mVstValues["Volume"] = 0.9f;
    IPtr<NoTellStream> stream = owned(new NoTellStream());
    // Writing works; it is only the position query that fails.
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(stream, record));
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    // Both calls refuse the stream, and the volume stays as it was.
    EXPECT_EQ(controller->setState(stream), kResultFalse);
    EXPECT_EQ(controller->setComponentState(stream), kResultFalse);
    EXPECT_EQ(controller->getParamNormalized(kVolume), volume);
    EXPECT_TRUE(WasLogged("state refused : the stream does not tell its position"));
}

TEST_F(ControllerStateTest, WithStateDebuggingEachStateIsCopiedIntoTheUserWorkingFolder)
{
    ConfigureLog({{"state", "debug"}});
    BaseController* controller = Started();
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    const char header[] = "xx";
    // The 2-byte header lets the test check that only this call's bytes are copied.
    stream->write(const_cast<char*>(header), 2, nullptr);
    ASSERT_EQ(controller->getState(stream), kResultOk);
    // The copy goes to the temporary folder and not into resources.
    EXPECT_EQ(MidiTest::ReadFile(L().mTmp + "/debug_lastcontrollerstate.bin"), Bytes(*stream, 2));
    EXPECT_FALSE(std::filesystem::exists(L().mResources + "/debug_lastcontrollerstate.bin"));
    std::filesystem::remove(L().mTmp + "/debug_lastcontrollerstate.bin");

    ConfigureLog({{"state", "info"}});
    // At info level no copy is made.
    ASSERT_EQ(controller->getState(stream), kResultOk);
    EXPECT_FALSE(std::filesystem::exists(L().mTmp + "/debug_lastcontrollerstate.bin"));
}

TEST_F(ControllerStateTest, AControllerThatIsNotInitialisedHasNoState)
{
    BaseController* controller = NewController();
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    // Refused, and nothing is written to the stream.
    EXPECT_EQ(controller->getState(stream), kResultFalse);
    EXPECT_EQ(stream->getSize(), 0);
}
}

TEST_F(ControllerStateTest, TheEditedMarkTravelsWithTheStateAndOldStatesReadUnedited)
{
    BaseController* first = Started();
    PresetData bright;
    bright.mId = PresetDataId("Bright", "Demo", "Unknown", true);
    ASSERT_TRUE(first->GetPresetManager()->Load(bright));
    // Saved before the edit, so this state carries no mark.
    IPtr<MemoryStream> unedited = StateOf(first);
    ASSERT_EQ(first->setParamNormalized(kVolume, 0.2), kResultOk);
    ASSERT_EQ(first->GetPresetManager()->GetModifiedMark(), "*");
    IPtr<MemoryStream> edited = StateOf(first);

    // A project saved after an edit reopens with the edited values and the mark.
    BaseController* second = Started();
    ASSERT_EQ(second->setState(edited), kResultOk);
    EXPECT_EQ(second->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Bright");
    EXPECT_NEAR(second->getParamNormalized(kVolume), 0.2, 1e-6);
    EXPECT_EQ(second->GetPresetManager()->GetModifiedMark(), "*");
    // The mark is the controller's: the processor's state handed over changes nothing of it.
    ASSERT_EQ(second->setComponentState(unedited), kResultOk);
    EXPECT_EQ(second->GetPresetManager()->GetModifiedMark(), "*");

    // A state without the mark (an unedited preset, or one saved before the mark was kept) reads unedited.
    BaseController* third = Started();
    // The third controller is edited before the unedited state arrives.
    ASSERT_EQ(third->setParamNormalized(kVolume, 0.4), kResultOk);
    unedited->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(third->setState(unedited), kResultOk);
    // The restored state's lack of a mark replaces the controller's own.
    EXPECT_EQ(third->GetPresetManager()->GetModifiedMark(), "");
    // Saving again gives exactly the bytes that were restored.
    EXPECT_EQ(Bytes(*StateOf(third)), Bytes(*unedited));
}

TEST_F(ControllerStateTest, ARestoredStateBringsItsOwnMarkBothWaysAndSavesBackTheSame)
{
    // With a current preset and without one (an instrument without a default preset names none, and its
    // state then changes no current preset), each direction between edited and unedited.
    PresetData bright;
    bright.mId = PresetDataId("Bright", "Demo", "Unknown", true);
    // named loads Bright and otherwise selects an empty id; edited changes Volume; the assertion
    // checks the mark matches what was asked.
    auto prepare = [&](BaseController* controller, bool named, bool edited, double volume) {
        if (named)
        {
            ASSERT_TRUE(controller->GetPresetManager()->Load(bright));
        }
        else
        {
            controller->GetPresetManager()->SetCurrentPreset(PresetDataId());
        }
        if (edited)
        {
            ASSERT_EQ(controller->setParamNormalized(kVolume, volume), kResultOk);
        }
        ASSERT_EQ(controller->GetPresetManager()->IsModified(), edited);
    };
    struct Case
    {
        bool named;
        bool stateEdited;
        bool targetEdited;
    };
    std::vector<Case> cases;
    // 2 × 2 × 2 gives eight cases.
    for (const bool named : {true, false})
        for (const bool stateEdited : {false, true})
            for (const bool targetEdited : {false, true})
                cases.push_back({named, stateEdited, targetEdited});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.named ? "named" : "no preset") + (c.stateEdited ? ", edited" : ", unedited") +
                     " state into an" + (c.targetEdited ? " edited" : " unedited") + " controller");
        BaseController* source = Started();
        // The source and target use different volumes (0.2 and 0.9), so a re-saved state that kept
        // the target's value would differ.
        prepare(source, c.named, c.stateEdited, 0.2);
        IPtr<MemoryStream> state = StateOf(source);
        BaseController* target = Started();
        prepare(target, c.named, c.targetEdited, 0.9);

        ASSERT_EQ(target->setState(state), kResultOk);
        // The mark comes from the state, never from the target's own edit.
        EXPECT_EQ(target->GetPresetManager()->GetModifiedMark(), c.stateEdited ? "*" : "");
        EXPECT_EQ(Bytes(*StateOf(target)), Bytes(*state));
    }
}

TEST_F(ControllerStateTest, StateCallsFromTwoHostThreadsEachGiveTheWholeState)
{
    // Hosts call the state functions from more than one thread: neither call may change the selection the
    // other one works with.
    BaseController* controller = Started();
    // The processor's state holds the values the controller has: applying it again changes nothing.
    IPtr<MemoryStream> component = StateOf(controller);
    // Applied once before expected is taken, so expected shows the state after a component state,
    // which the thread then repeats.
    ASSERT_EQ(controller->setComponentState(component), kResultOk);
    const std::string expected = Bytes(*StateOf(controller));
    std::atomic<int> wrong{0};
    // Rewinds and re-applies the same component state while the main thread reads states.
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
        {
            component->seek(0, IBStream::kIBSeekSet, nullptr);
            if (controller->setComponentState(component) != kResultOk)
                ++wrong;
        }
    });
    // Each read must give the same bytes as the state taken before the threads started.
    for (int i = 0; i < 200; ++i)
        if (Bytes(*StateOf(controller)) != expected)
            ++wrong;
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}
