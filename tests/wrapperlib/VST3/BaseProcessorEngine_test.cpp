// The audio component around an engine that records what it receives: the exact inputs of a block,
// failures, messages and states.

#include "tests/wrapperlib/VST3/BaseProcessorTestSupport.h"

#include <limits>

#include "public.sdk/source/common/memorystream.h"
#include "tests/support/TestEnv.h"
#include "tests/wrapperlib/VelmaroProcessor/recording/RecordingEngineControl.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

using namespace ComponentTest;

namespace
{
// Host-visible parameter ids as declared under <vst> in ContentsText: A defaults to 0.25, B
// defaults to 0.5, and Unsaved is marked savedinstate="0".
constexpr uint32_t kA = 0;
constexpr uint32_t kB = 1;
constexpr uint32_t kUnsaved = 2;
// Id the tests use for the internal 8-byte Blob parameter "In". SetInternalValue on it shows up as
// "In" in the saved state, and a value sent on it reaches the engine as message id kEngineIn.
constexpr uint32_t kIn = 0x80000008u;
constexpr int32_t kEngineIn = 5;

// Builds the contents file: one processor instance that loads the recording engine from
// engineFolder, three host parameters and the internal ones. "In" takes exactly 8 bytes, which is
// why 9 bytes are refused and a 3-byte text is padded. "Out" and "Msg" are marked
// transmittedtoprocessor="0", and the state test expects "Out" to be left out of the saved state.
std::string ContentsText(const std::string& engineFolder)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode version="1.0.0">
  <processor instance="Rec" libname="t_processor_recording_engine" libpath=")" +
           engineFolder + R"(" libpath64=")" + engineFolder + R"("/>
  <vst>
    <param paramid="0" name="A" processor_instance="Rec" processor_paramname="A" defaultvalnorm="0.25"/>
    <param paramid="1" name="B" processor_instance="Rec" processor_paramname="B" defaultvalnorm="0.5"/>
    <param paramid="2" name="Unsaved" processor_instance="Rec" processor_paramname="C" savedinstate="0"/>
  </vst>
  <internal>
    <param paramid="0" name="PluginEnabled" processor_instance="Rec" defaultvalnorm="1" savedinpreset="0"/>
    <param paramid="1" name="MIDI Assign" processor_instance="Rec" defaultvalnorm="0"
      notsetmodified="1" transmittedtoprocessor="0"/>
    <param paramid="2" name="CurrentParamIdSelectedForMidiCCAssignment" processor_instance="Rec"
      defaultvalnorm="-1" notsetmodified="1" transmittedtoprocessor="0"/>
    <param paramid="3" name="MIDI Channel" processor_instance="Rec" default_item="0"
      savedinpreset="0" transmittedtoprocessor="0">
      <item text="All"/>
      <item text="Ch " from="1" to="16"/>
    </param>
    <param paramid="4" name="ParamIdMidiAssignmentChanged" processor_instance="Rec"
      defaultvalnorm="-1" notsetmodified="1" transmittedtoprocessor="0"/>
    <param paramid="5" name="CPU" processor_instance="Rec" defaultvalnorm="0" notsetmodified="1"
      transmittedtoprocessor="0"/>
    <param paramid="6" name="Out" processor_instance="Rec" processor_paramname="Out" defaultvalnorm="0"
      notsetmodified="1" transmittedtoprocessor="0"/>
    <param paramid="7" name="Msg" processor_instance="Rec" processor_paramname="Msg" datasize="8"
      datatype="Blob" notsetmodified="1" transmittedtoprocessor="0"/>
    <param paramid="8" name="In" processor_instance="Rec" processor_paramname="In" datasize="8" datatype="Blob"/>
  </internal>
</rootnode>
)";
}

// One temporary folder holding contents.xml and one handle on the recording engine module serve
// the whole suite. Each test gets a fresh BaseProcessor that is constructed but not initialized,
// so the test chooses when to call Start.
class EngineComponentTest : public ::testing::Test
{
protected:
    // contents.xml is written before the resource search folders are set. The module is opened
    // here so SetControl can find its exported setter, and a null handle fails every test in
    // SetUp.
    static void SetUpTestSuite()
    {
        sDir = new lumbra_test::TempFolder();
        const std::string engineFolder = EngineFolder(lumbra_test::EnvPath("LUMBRA_RECORDING_ENGINE"));
        std::ofstream(*sDir / "contents.xml") << ContentsText(engineFolder);
        Velmaro::Resources::GetInstance()->InitSearchFolders(sDir->Path(), engineFolder + "/lumbra_vst3.so");
        sModule = dlopen(lumbra_test::EnvPath("LUMBRA_RECORDING_ENGINE"), RTLD_NOW | RTLD_LOCAL);
    }

    // Runs after TearDown has released every processor of the suite, so no processor still holds
    // engine code when the handle is closed.
    static void TearDownTestSuite()
    {
        dlclose(sModule);
        delete sDir;
    }

    // The recorder is attached before the processor exists, and log output goes to mLines so tests
    // can look for report lines. mHost is prepared for 256 samples, no inputs and two outputs at
    // 48 kHz.
    void SetUp() override
    {
        ASSERT_NE(sModule, nullptr);
        SetControl(&mEngine);
        ConfigureLog(sDir->Path(),
                     "internal error\nmessage error\nstate error\nparameters error\ndescription notice\n");
        CLog::GetInstance()->mOutput = &mLines;
        mHostApp.reset(new Vst::HostApplication());
        mProcessor = owned(new BaseProcessor(*sDir / "contents.xml", ""));
        mHost.prepare(256, 0, 2, 48000.0);
    }

    // terminate is called even when a test already did so; the throwing-engine test ends each
    // round with it. The processor is dropped before the log output and the engine control are
    // detached, so anything it reports or hands the engine while shutting down still has a target.
    void TearDown() override
    {
        mProcessor->terminate();
        mProcessor = nullptr;
        CLog::GetInstance()->mOutput = nullptr;
        SetControl(nullptr);
    }

    // Looks up the setter by its exported name and passes it the recorder; nullptr detaches it.
    static void SetControl(RecordingEngine::Control* control)
    {
        reinterpret_cast<RecordingEngine::SetControlFunction>(dlsym(sModule, RecordingEngine::kSetControlName))(
            control);
    }

    // A failing ASSERT here leaves only this helper, and the calling test carries on.
    void Start()
    {
        ASSERT_EQ(mProcessor->initialize(mHostApp.get()), kResultOk);
        Vst::ProcessSetup setup = MakeSetup(48000.0, 256);
        ASSERT_EQ(mProcessor->setupProcessing(setup), kResultOk);
    }

    // beginBlock(256) right after processing starts the next host block, so points and events
    // added between two calls land in the following block. In the first test, the third block has
    // nothing added and reaches the engine with no changes.
    tresult Block(int32 samples = 256)
    {
        mHost.numSamples = samples;
        const tresult result = mProcessor->process(mHost);
        mHost.beginBlock(256);
        return result;
    }

    static lumbra_test::TempFolder* sDir;
    static void* sModule;
    // Filled by the engine module with what its last processed block received.
    RecordingEngine::Control mEngine;
    LineRecorder mLines;
    // The SDK's host application counts no references: it lives as long as its owner.
    std::unique_ptr<Vst::HostApplication> mHostApp;
    IPtr<BaseProcessor> mProcessor;
    Vst::HostProcessData mHost;
};
lumbra_test::TempFolder* EngineComponentTest::sDir = nullptr;
void* EngineComponentTest::sModule = nullptr;

// Three points in one block arrive as packets in queue order: A at 5 and 50, then B at 10. A ends
// at its last point, 0.2.
TEST_F(EngineComponentTest, HostChangesAndControllerValuesReachTheEngineInOrder)
{
    Start();
    mHost.beginBlock(256);
    AddPoint(mHost, kA, 5, 0.1);
    AddPoint(mHost, kA, 50, 0.2);
    AddPoint(mHost, kB, 10, 0.3);
    ASSERT_EQ(Block(), kResultOk);

    ASSERT_EQ(mEngine.mParamCount, 3u);
    // Each packet is {parameter index, sample offset, value}, and the index here equals the host
    // parameter id.
    const Velmaro::Processor::ParameterPacket expected[] = {{0, 5, 0.1f}, {0, 50, 0.2f}, {1, 10, 0.3f}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(mEngine.mParams[i].mIndex, expected[i].mIndex);
        EXPECT_EQ(mEngine.mParams[i].mSampleOffset, expected[i].mSampleOffset);
        EXPECT_FLOAT_EQ(mEngine.mParams[i].mValue, expected[i].mValue);
    }
    // The component follows the host's automation.
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kA), 0.2f);
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kB), 0.3f);

    // A controller message between two blocks reaches the engine in the next one, before the host's
    // changes of that block.
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(SendValue(*mProcessor, mHostApp.get(), kIn, bytes, 8), kResultOk);
    mProcessor->SetVstValue(kB, 0.75f, 0);
    AddPoint(mHost, kA, 7, 0.4);
    ASSERT_EQ(Block(), kResultOk);
    ASSERT_EQ(mEngine.mMessageCount, 1u);
    EXPECT_EQ(mEngine.mMessageIds[0], kEngineIn);
    EXPECT_EQ(mEngine.mMessageSizes[0], 8u);
    EXPECT_EQ(std::memcmp(mEngine.mMessageBytes[0], bytes, 8), 0);
    // Two packets: first B's 0.75 from SetVstValue at offset 0, then A's host point at offset 7.
    ASSERT_EQ(mEngine.mParamCount, 2u);
    EXPECT_EQ(mEngine.mParams[0].mIndex, 1);
    EXPECT_EQ(mEngine.mParams[0].mSampleOffset, 0);
    EXPECT_FLOAT_EQ(mEngine.mParams[0].mValue, 0.75f);
    EXPECT_EQ(mEngine.mParams[1].mSampleOffset, 7);

    // Consumed once.
    ASSERT_EQ(Block(), kResultOk);
    EXPECT_EQ(mEngine.mMessageCount, 0u);
    EXPECT_EQ(mEngine.mParamCount, 0u);
}

// Runs two rounds, one with "internal" at error and one at debug. Each round starts the processor
// and ends with terminate, so the next round initializes again. A pending message is queued before
// the failing block, and the channel is prefilled with 9.0 so the zeros checked afterwards must
// have been written by the failure path.
TEST_F(EngineComponentTest, AThrowingEngineFailsTheBlockWithSilence)
{
    for (const char* conf : {"internal error\n", "internal debug\n"})
    {
        SCOPED_TRACE(conf);
        ConfigureLog(sDir->Path(), conf);
        mLines.Clear();
        Start();
        const uint8_t bytes[8] = {};
        SendValue(*mProcessor, mHostApp.get(), kIn, bytes, 8);
        mEngine.mProcessThrows = true;
        std::fill(mHost.outputChannel(0), mHost.outputChannel(0) + 256, 9.0f);
        // With "debug", the report itself throws inside process; process still answers.
        EXPECT_EQ(Block(), kResultFalse);
        EXPECT_TRUE(mLines.Contains("Unknown error in BaseProcessr process"));
        EXPECT_EQ(mHost.outputChannel(0)[0], 0.0f);
        EXPECT_EQ(mHost.outputChannel(1)[255], 0.0f);

        mEngine.mProcessThrows = false;
        // Once the engine stops throwing, the next block succeeds and the engine's output is back
        // in the channel.
        EXPECT_EQ(Block(), kResultOk);
        EXPECT_EQ(mHost.outputChannel(0)[0], 0.25f);
        ASSERT_EQ(mProcessor->terminate(), kResultOk);
    }
}

// An uninitialized processor still answers kResultOk and silences both outputs: flags 3 are bits 0
// and 1.
TEST_F(EngineComponentTest, BlocksTheEngineCannotRenderAreSilent)
{
    // Without initialize there is nothing to run.
    mHost.beginBlock(256);
    std::fill(mHost.outputChannel(0), mHost.outputChannel(0) + 256, 9.0f);
    EXPECT_EQ(mProcessor->process(mHost), kResultOk);
    EXPECT_EQ(mHost.outputChannel(0)[100], 0.0f);
    EXPECT_EQ(mHost.outputs[0].silenceFlags, 3u);

    Start();
    // Six outputs on a processor set up with a stereo host block. The engine is still called and
    // told there are 6 outputs, but it gets no channel pointers, and all six channels are zeroed.
    // 0x3F sets one flag bit per channel, 0b111111.
    Vst::HostProcessData wide;
    wide.prepare(64, 0, 6, 48000.0);
    wide.beginBlock(64);
    for (int c = 0; c < 6; ++c)
        std::fill(wide.outputChannel(c), wide.outputChannel(c) + 64, 9.0f);
    const int calls = mEngine.mProcessCalls;
    EXPECT_EQ(mProcessor->process(wide), kResultOk);
    EXPECT_EQ(mEngine.mProcessCalls, calls + 1);
    EXPECT_EQ(mEngine.mChannelPointers, 0);
    EXPECT_EQ(mEngine.mNumOutputs, 6u);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(wide.outputChannel(c)[63], 0.0f);
    EXPECT_EQ(wide.outputs[0].silenceFlags, 0x3Fu);
}

// Every non-empty bus must be stereo. Having no buses at all is accepted, and a nonzero count with
// no array is refused.
TEST_F(EngineComponentTest, BusArrangements)
{
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    Vst::SpeakerArrangement none = Vst::SpeakerArr::kEmpty;
    struct Case
    {
        const char* name;
        Vst::SpeakerArrangement* inputs;
        int32 numIns;
        Vst::SpeakerArrangement* outputs;
        int32 numOuts;
        tresult expected;
    } cases[] = {
        {"stereo out", nullptr, 0, &stereo, 1, kResultOk},
        {"mono out", nullptr, 0, &mono, 1, kResultFalse},
        {"stereo in and out", &stereo, 1, &stereo, 1, kResultOk},
        {"mono in", &mono, 1, &stereo, 1, kResultFalse},
        {"no outputs", nullptr, 0, nullptr, 0, kResultOk},
        {"empty output", nullptr, 0, &none, 1, kResultFalse},
        {"inputs without array", nullptr, 1, &stereo, 1, kResultFalse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mProcessor->setBusArrangements(c.inputs, c.numIns, c.outputs, c.numOuts), c.expected) << c.name;
}

TEST_F(EngineComponentTest, NotifyTakesOnlyInternalValuesOfItsOwnMessages)
{
    Start();
    // A null message is refused with a report line.
    EXPECT_EQ(mProcessor->notify(nullptr), kResultFalse);
    EXPECT_TRUE(mLines.Contains("input message ptr is null"));

    // The SDK's text message goes to the base handling; this component has nothing for it.
    IPtr<Vst::IMessage> text = owned(new Vst::HostMessage());
    text->setMessageID("TextMessage");
    text->getAttributes()->setString("Text", STR16("hello"));
    mLines.Clear();
    mProcessor->notify(text);
    EXPECT_TRUE(mLines.Contains("the msg id received is not correct"));

    // A host-visible id is refused and nothing is stored.
    const float value = 0.9f;
    mLines.Clear();
    EXPECT_NE(SendValue(*mProcessor, mHostApp.get(), kA, &value, 4), kResultOk);
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kA), 0.25f);
    EXPECT_TRUE(mLines.Contains("Not an internal param : id=0"));
    EXPECT_TRUE(mLines.Contains("could not convert message"));

    // Too many bytes for the parameter.
    const uint8_t nine[9] = {};
    EXPECT_NE(SendValue(*mProcessor, mHostApp.get(), kIn, nine, 9), kResultOk);
    // Slot 0's message queue stays empty, so nothing from the refused 9 bytes can reach the
    // engine.
    EXPECT_TRUE(mProcessor->GetProcessDataManager()->GetSlot(0).mMessageInputQueue.Empty());
}

// The 4 header bytes put the archive at offset 4, so getState writes at the stream's current
// position and setState reads from where the stream stands. The later check that the header is
// unchanged shows setState did not write over it.
TEST_F(EngineComponentTest, StateIsWrittenAndReadAtTheStreamPosition)
{
    Start();
    mProcessor->SetVstValue(kA, 0.6f, 0);
    mProcessor->SetVstValue(kUnsaved, 0.7f, 0);
    const uint8_t in[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    mProcessor->SetInternalValue(kIn, 8, in, 0);

    IPtr<MemoryStream> stream = owned(new MemoryStream());
    char header[4] = {'H', 'E', 'A', 'D'};
    stream->write(header, 4, nullptr);
    ASSERT_EQ(mProcessor->getState(stream), kResultOk);

    Velmaro::JuceVelmaroLib::PresetData record;
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ReadPresetDataFromStream(record, stream, 4));
    // A is saved and Unsaved is not (savedinstate="0"); the 8-byte "In" keeps its trailing zeros.
    EXPECT_EQ(record.mVstValues.count("A"), 1u);
    EXPECT_EQ(record.mVstValues.count("Unsaved"), 0u);
    EXPECT_EQ(record.mInternalValues["In"], std::string("abc\0\0\0\0\0", 8)); // the whole value
    EXPECT_EQ(record.mInternalValues.count("Out"), 0u);                       // not sent to the processor

    mProcessor->SetVstValue(kA, 0.1f, 0);
    mProcessor->SetVstValue(kB, 0.9f, 0);
    stream->seek(4, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(mProcessor->setState(stream), kResultOk);
    // Restoring sets A to 0.6 and B back to the 0.5 it had when saved, replacing the 0.1 and 0.9
    // set after getState.
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kA), 0.6f);
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kB), 0.5f);
    // Not in the state, sent to the processor: back to its default.
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kUnsaved), 0.5f);
    char check[4] = {};
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    stream->read(check, 4, nullptr);
    EXPECT_EQ(std::memcmp(check, header, 4), 0);

    // The restored values reach the engine with the next block.
    ASSERT_EQ(Block(), kResultOk);
    // A, B and Unsaved are all sent, so there are at least 3 packets.
    EXPECT_GE(mEngine.mParamCount, 3u);

    // With "state" at debug, the same archive also goes to a file in the user data folder's "tmp".
    ConfigureLog(sDir->Path(), "state debug\n");
    IPtr<MemoryStream> plain = owned(new MemoryStream());
    ASSERT_EQ(mProcessor->getState(plain), kResultOk);
    // The copy's path is built from the user data folder, and its bytes must equal the plain
    // archive exactly.
    std::ifstream copy(Velmaro::Resources::GetInstance()->GetUserDataFolder() + "tmp/debug_lastprocessorstate.bin",
                       std::ios::binary);
    const std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copied, std::string(plain->getData(), static_cast<std::size_t>(plain->getSize())));

    // A null stream answers kResultOk. A stream holding only the 4 header bytes is not a readable
    // archive, so setState fails and A keeps the restored 0.6.
    EXPECT_EQ(mProcessor->setState(nullptr), kResultOk);
    IPtr<MemoryStream> broken = owned(new MemoryStream());
    broken->write(header, 4, nullptr);
    broken->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(mProcessor->setState(broken), kResultFalse);
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kA), 0.6f);
}

// A memory stream that cannot tell its position.
class NoTellStream : public MemoryStream
{
public:
    // Fails every position query; the state-refusal test relies on this.
    tresult PLUGIN_API tell(int64*) override { return kResultFalse; }
};

TEST_F(EngineComponentTest, RestoredStatesAgreeWithTheEngineInRangeAndWhole)
{
    Start();
    const std::string block("\x01\x00\x02\x03\x04\x05\x06\x07", 8);
    struct Case
    {
        float in;
        float out; // not a number: the default, 0.25
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{5.0f, 1.0f}, {nan, 0.25f}, {-2.0f, 0.0f}, {0.4f, 0.4f}})
    {
        mProcessor->SetVstValue(kA, 0.6f, 0);
        ASSERT_EQ(Block(), kResultOk);
        Velmaro::JuceVelmaroLib::PresetData record;
        record.mVstValues = {{"A", c.in}};
        record.mInternalValues = {{"In", block}};
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        ASSERT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(stream, record));
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(mProcessor->setState(stream), kResultOk);
        EXPECT_EQ(mProcessor->GetVstValue(kA), c.out) << c.in;

        ASSERT_EQ(Block(), kResultOk);
        // Starts at -1, so a block with no packet for index 0 fails the check. If several packets
        // target index 0, the last one wins.
        float engineA = -1.0f;
        for (uint32_t i = 0; i < mEngine.mParamCount; ++i)
            if (mEngine.mParams[i].mIndex == 0)
                engineA = mEngine.mParams[i].mValue;
        EXPECT_EQ(engineA, c.out) << c.in;
        // The data value reaches the engine whole.
        bool told = false;
        for (uint32_t i = 0; i < mEngine.mMessageCount && i < 8; ++i)
            told = told || (mEngine.mMessageIds[i] == kEngineIn && mEngine.mMessageSizes[i] == 8u &&
                            std::memcmp(mEngine.mMessageBytes[i], block.data(), 8) == 0);
        EXPECT_TRUE(told) << c.in;
    }

    // A message never carries a host-visible value in.
    const float five = 5.0f;
    EXPECT_NE(SendValue(*mProcessor, mHostApp.get(), kA, &five, 4), kResultOk);
    // A stays at 0.4, the value from the last round.
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kA), 0.4f);

    // The state goes out whole too.
    IPtr<MemoryStream> out = owned(new MemoryStream());
    ASSERT_EQ(mProcessor->getState(out), kResultOk);
    Velmaro::JuceVelmaroLib::PresetData saved;
    // out was written from its start, so reading begins at offset 0.
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ReadPresetDataFromStream(saved, out, 0));
    EXPECT_EQ(saved.mInternalValues.at("In"), block);

    // A state written when data values were kept as a text up to their first zero still loads.
    {
        Velmaro::JuceVelmaroLib::PresetData older;
        older.mVstValues = {{"A", 0.4f}};
        older.mInternalValues = {{"In", "abc"}};
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        ASSERT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(stream, older));
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(mProcessor->setState(stream), kResultOk);
        uint32 size = 0;
        const void* data = nullptr;
        // The 3-byte "abc" comes back as the parameter's full 8 bytes, padded with zeros.
        mProcessor->GetInternalValue(kIn, size, data);
        ASSERT_EQ(size, 8u);
        EXPECT_EQ(std::memcmp(data, "abc\0\0\0\0\0", 8), 0);
        ASSERT_EQ(Block(), kResultOk);
        bool told = false;
        for (uint32_t i = 0; i < mEngine.mMessageCount && i < 8; ++i)
            told = told || (mEngine.mMessageIds[i] == kEngineIn && mEngine.mMessageSizes[i] == 8u);
        EXPECT_TRUE(told);
    }
}

// WritePresetDataToStream works on this stream, but setState refuses it, logs the reason and
// leaves A at its default 0.25.
TEST_F(EngineComponentTest, AStateIsRefusedWhenTheStreamCannotTellItsPosition)
{
    Start();
    Velmaro::JuceVelmaroLib::PresetData record;
    record.mVstValues = {{"A", 0.9f}};
    IPtr<NoTellStream> stream = owned(new NoTellStream());
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(stream, record));
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(mProcessor->setState(stream), kResultFalse);
    EXPECT_FLOAT_EQ(mProcessor->GetVstValue(kA), 0.25f);
    EXPECT_TRUE(mLines.Contains("state refused : the stream does not tell its position"));
}

// With no context, createInstance finds no contents file and logs that, yet still returns an
// object that answers IComponent.
TEST_F(EngineComponentTest, TheClassFactoryFunctionMakesAnAudioProcessor)
{
    // This program has no contents file of its own name: reported, and the object is made all the same.
    FUnknown* made = BaseProcessor::createInstance(nullptr);
    ASSERT_NE(made, nullptr);
    void* component = nullptr;
    EXPECT_EQ(made->queryInterface(Vst::IComponent::iid, &component), kResultOk);
    ASSERT_NE(component, nullptr);
    TUID controller;
    EXPECT_EQ(static_cast<Vst::IComponent*>(component)->getControllerClassId(controller), kResultOk);
    // queryInterface added a reference, and this release returns it; made's own reference is
    // released at the end.
    static_cast<Vst::IComponent*>(component)->release();
    EXPECT_EQ(FUID::fromTUID(controller), BaseProcessor::kControllerClassId);
    EXPECT_EQ(BaseProcessor::kControllerClassId, FUID(0x56656C6D, 0x4B72656C, 0x4C756D62, 0x4374726C));
    EXPECT_TRUE(mLines.Contains("[XML] File not found, unlock and exit."));
    made->release();
}

// A second processor on the same contents file, initialized while the first is running, leaves the
// shared Resources singleton's resources folder unchanged and does not log setting it again.
TEST_F(EngineComponentTest, ASecondProcessorFindsTheTablesRead)
{
    Start();
    mLines.Clear();
    IPtr<BaseProcessor> second = owned(new BaseProcessor(*sDir / "contents.xml", ""));
    EXPECT_EQ(second->initialize(mHostApp.get()), kResultOk);
    EXPECT_FALSE(mLines.Contains("Processor : Set Resources Folder to : "));
    EXPECT_EQ(Velmaro::Resources::GetInstance()->GetResourcesFolder(), sDir->Path());
    EXPECT_EQ(second->terminate(), kResultOk);
}
}
