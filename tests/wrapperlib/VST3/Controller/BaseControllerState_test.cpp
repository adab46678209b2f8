// The controller's host state and the processor's state handed to it.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include <cmath>

#include "public.sdk/source/common/memorystream.h"
#include "wrapperlib/src/Params/InternalParam.h"

using namespace ControllerTest;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

CONTROLLER_TEST_DEFINITIONS

namespace
{
// A stream whose every read fails.
class RefusingStream : public MemoryStream
{
public:
    tresult PLUGIN_API read(void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        return kResultFalse;
    }
};

std::string Bytes(MemoryStream& stream, int64 from = 0)
{
    return std::string(stream.getData() + from, stream.getData() + stream.getSize());
}

class ControllerStateTest : public ControllerFixture
{
protected:
    IPtr<MemoryStream> StateOf(BaseController* controller)
    {
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        EXPECT_EQ(controller->getState(stream), kResultOk);
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        return stream;
    }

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
    first->setParamNormalized(kVolume, 0.6);
    SetChannelFilter(first, 0.5f);
    IPtr<MemoryStream> state = StateOf(first);

    BaseController* second = Started();
    ASSERT_EQ(second->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
    ASSERT_EQ(second->setState(state), kResultOk);
    EXPECT_NEAR(second->getParamNormalized(kVolume), 0.6, 1e-6);
    EXPECT_FLOAT_EQ(ChannelFilter(second), 0.5f);
    EXPECT_EQ(second->GetPresetManager()->mCurrentPreset.mId, first->GetPresetManager()->mCurrentPreset.mId);
    EXPECT_FALSE(second->GetPresetManager()->IsModified());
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
    stream->write(const_cast<char*>(header), 5, nullptr);
    ASSERT_EQ(controller->getState(stream), kResultOk);
    EXPECT_EQ(std::string(stream->getData(), 5), "HEAD!");

    controller->setParamNormalized(kVolume, 0.1);
    stream->seek(5, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(controller->setState(stream), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(kVolume), 0.45, 1e-6);
}

TEST_F(ControllerStateTest, StreamsThatCannotBeReadChangeNothing)
{
    ConfigureLog({{"state", "error"}});
    BaseController* controller = Started();
    EXPECT_EQ(controller->setState(nullptr), kResultOk);
    EXPECT_EQ(controller->setComponentState(nullptr), kResultOk);

    const double volume = controller->getParamNormalized(kVolume);
    IPtr<RefusingStream> refusing = owned(new RefusingStream());
    EXPECT_EQ(controller->setState(refusing), kResultFalse);
    EXPECT_EQ(controller->setComponentState(refusing), kResultFalse);

    IPtr<MemoryStream> garbage = owned(new MemoryStream());
    const char text[] = "22 serialization::archive 18 0 0 0 0 not a record";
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
    processorState.mInternalValues["PluginEnabled"] = "0.000000";
    mHandler->Clear();
    ASSERT_EQ(controller->setComponentState(RecordStream(processorState)), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(kVolume), 0.9, 1e-6);
    EXPECT_FLOAT_EQ(FloatOf(controller->GetParamInterface(Ids::kParamIdPluginEnabled).GetValue()), 0.0f);
    // Kept by the controller alone: not in the processor's state, left as it was.
    EXPECT_FLOAT_EQ(ChannelFilter(controller), 0.25f);
    EXPECT_EQ(controller->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Init");
    EXPECT_FALSE(mHandler->Edits().empty());
}

TEST_F(ControllerStateTest, WithStateDebuggingEachStateIsCopiedIntoTheUserWorkingFolder)
{
    ConfigureLog({{"state", "debug"}});
    BaseController* controller = Started();
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    const char header[] = "xx";
    stream->write(const_cast<char*>(header), 2, nullptr);
    ASSERT_EQ(controller->getState(stream), kResultOk);
    EXPECT_EQ(MidiTest::ReadFile(L().mTmp + "/debug_lastcontrollerstate.bin"), Bytes(*stream, 2));
    EXPECT_FALSE(std::filesystem::exists(L().mResources + "/debug_lastcontrollerstate.bin"));
    std::filesystem::remove(L().mTmp + "/debug_lastcontrollerstate.bin");

    ConfigureLog({{"state", "info"}});
    ASSERT_EQ(controller->getState(stream), kResultOk);
    EXPECT_FALSE(std::filesystem::exists(L().mTmp + "/debug_lastcontrollerstate.bin"));
}

TEST_F(ControllerStateTest, AControllerThatIsNotInitialisedHasNoState)
{
    BaseController* controller = NewController();
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    EXPECT_EQ(controller->getState(stream), kResultFalse);
    EXPECT_EQ(stream->getSize(), 0);
}
}
