// The audio component around the demo engine, driven through its own VST3 interfaces.

#include "tests/wrapperlib/VST3/BaseProcessorTestSupport.h"

#include "pluginterfaces/base/ustring.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsMixer.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

using namespace ComponentTest;

namespace
{
// Drives the audio component through its VST3 interfaces against the demo engine and checks its
// buses, the pitch it renders, and the values that travel both ways between it and a fake
// controller. The engine resources are prepared once per suite in a shared temporary folder, while
// each test gets a fresh component from SetUp. Start then walks it through initialize, connect,
// setupProcessing, activation and processing, the order a host uses. Sound is rendered through the
// shared helper, and pitch is judged by comparing spectral magnitudes at the expected frequency
// with those a semitone either side.
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 1024;
// Identifiers of values exchanged with the controller, sent through SendValue or awaited in the
// controller's received list.
constexpr uint32_t kCpu = 0x80000005u;
constexpr uint32_t kActiveVoices = 0x80000006u;
constexpr uint32_t kStatus = 0x80000007u;
constexpr uint32_t kNoteTuning = 0x80000008u;
constexpr uint32_t kOutputLevel = 0x80000009u;
constexpr uint32_t kKey48 = 0x8000000Cu; // the on-screen keys, notes 48 to 72

class DemoComponentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Created once for the whole suite and deleted in TearDownTestSuite; the engine resources
        // and every test's log live in it.
        sDir = new lumbra_test::TempFolder();
        PrepareResources(EngineFolder(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")), sDir->Path());
    }

    static void TearDownTestSuite() { delete sDir; }

    void SetUp() override
    {
        // The log is pointed at the suite folder before the component is built, so whatever it
        // logs while constructing is kept.
        ConfigureLog(sDir->Path(), "");
        mHostApp.reset(new Vst::HostApplication());
        mController = owned(new FakeController());
        // A new component for each test, left uninitialized until Start or the test itself calls
        // initialize; the cycling test relies on this.
        mProcessor = owned(new BaseProcessor(lumbra_test::DemoResource("lumbra_vst3.xml"), ""));
        mHost.prepare(kBlock, 0, 2, kRate);
    }

    void TearDown() override
    {
        // Terminated before the last reference is dropped; where a test has already terminated,
        // this is a second call.
        mProcessor->terminate();
        mProcessor = nullptr;
        CLog::GetInstance()->mOutput = nullptr;
    }

    void Start()
    {
        ASSERT_EQ(mProcessor->initialize(mHostApp.get()), kResultOk);
        ASSERT_EQ(mProcessor->connect(mController), kResultOk);
        Vst::ProcessSetup setup = MakeSetup(kRate, kBlock);
        ASSERT_EQ(mProcessor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(mProcessor->setActive(true), kResultOk);
        ASSERT_EQ(mProcessor->setProcessing(true), kResultOk);
    }

    // Renders blocks and returns the left channel; the first block starts the given notes.
    std::vector<float> Render(int blocks, const std::vector<Vst::Event>& notes = {})
    {
        return ComponentTest::Render(*mProcessor, mHost, kBlock, blocks, notes);
    }

    // Peak of a frequency against its two neighbouring semitones, on a Hann-windowed signal.
    static void ExpectPitch(std::vector<float> signal, double frequency)
    {
        // Hann window over the whole excerpt: the first and last samples are scaled to 0 and the
        // middle one to 1, so the cut ends do not smear energy into neighbouring frequencies.
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (signal.size() - 1)));
        // For 440 Hz the neighbours are 440 / 1.0595 ≈ 415.3 Hz and 440 × 1.0595 ≈ 466.2 Hz, and
        // the peak must exceed each tenfold.
        const double semitone = std::pow(2.0, 1.0 / 12.0);
        const double at = Magnitude(signal, frequency, kRate);
        EXPECT_GT(at, 10.0 * Magnitude(signal, frequency / semitone, kRate)) << frequency;
        EXPECT_GT(at, 10.0 * Magnitude(signal, frequency * semitone, kRate)) << frequency;
    }

    static lumbra_test::TempFolder* sDir;
    // The SDK's host application counts no references: it lives as long as its owner.
    std::unique_ptr<Vst::HostApplication> mHostApp;
    IPtr<FakeController> mController;
    IPtr<BaseProcessor> mProcessor;
    Vst::HostProcessData mHost;
};
lumbra_test::TempFolder* DemoComponentTest::sDir = nullptr;

TEST_F(DemoComponentTest, InitializeBuildsTheBusesAndLoadsTheEngine)
{
    Start();
    EXPECT_EQ(mProcessor->getBusCount(Vst::kAudio, Vst::kInput), 0);
    ASSERT_EQ(mProcessor->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    ASSERT_EQ(mProcessor->getBusCount(Vst::kEvent, Vst::kInput), 1);
    Vst::BusInfo info{};
    ASSERT_EQ(mProcessor->getBusInfo(Vst::kAudio, Vst::kOutput, 0, info), kResultOk);
    EXPECT_EQ(String(info.name), String("Stereo Out"));
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, Vst::kMain);
    EXPECT_EQ(info.flags & Vst::BusInfo::kDefaultActive, Vst::BusInfo::kDefaultActive);
    ASSERT_EQ(mProcessor->getBusInfo(Vst::kEvent, Vst::kInput, 0, info), kResultOk);
    EXPECT_EQ(String(info.name), String("Midi In"));
    EXPECT_EQ(info.channelCount, 0);

    ASSERT_NE(mProcessor->GetPlugInsMixer(), nullptr);
    // The mixer takes its sample rate from the setupProcessing call made in Start.
    EXPECT_EQ(mProcessor->GetPlugInsMixer()->GetSampleRate(), 48000.0f);

    // A block without samples returns at once and leaves the buffers alone.
    mHost.beginBlock(kBlock);
    // Filled with a marker value, so that any write by process would show in the first sample.
    std::fill(mHost.outputChannel(0), mHost.outputChannel(0) + kBlock, 9.0f);
    mHost.numSamples = 0;
    EXPECT_EQ(mProcessor->process(mHost), kResultOk);
    EXPECT_EQ(mHost.outputChannel(0)[0], 9.0f);

    // After terminate the mixer is gone and a parameter read answers -1; TearDown's own terminate
    // then runs on an already terminated component.
    EXPECT_EQ(mProcessor->terminate(), kResultOk);
    EXPECT_EQ(mProcessor->GetPlugInsMixer(), nullptr);
    EXPECT_EQ(mProcessor->GetVstValue(0), -1.0f);
}

TEST_F(DemoComponentTest, ANoteSoundsAtItsPitch)
{
    Start();
    // Nine blocks of 1024 give 9216 samples. The first block, where the note starts, is dropped,
    // leaving 8192 samples, about 0.17 s, whose frequency spacing of about 5.9 Hz separates 440 Hz
    // from 415 and 466 Hz.
    const std::vector<float> signal = Render(9, {NoteOn(69, 1.0f)});
    ExpectPitch(std::vector<float>(signal.begin() + kBlock, signal.end()), 440.0);
}

TEST_F(DemoComponentTest, ATuningSentByTheControllerReachesTheEngine)
{
    Start();
    // One float of cents per MIDI note, 128 × 4 = 512 bytes; only note 69 is raised by 100 cents,
    // one semitone, so it should sound near 466.2 Hz.
    std::vector<float> cents(128, 0.0f);
    cents[69] = 100.0f;
    EXPECT_EQ(SendValue(*mProcessor, mHostApp.get(), kNoteTuning, cents.data(), 512), kResultOk);
    // The tuning waits in slot 0's message queue until a processed block takes it, so it is queued
    // once here and the queue is empty after rendering.
    EXPECT_EQ(mProcessor->GetProcessDataManager()->GetSlot(0).mMessageInputQueue.Size(), 1u);
    const std::vector<float> signal = Render(9, {NoteOn(69, 1.0f)});
    EXPECT_TRUE(mProcessor->GetProcessDataManager()->GetSlot(0).mMessageInputQueue.Empty());
    ExpectPitch(std::vector<float>(signal.begin() + kBlock, signal.end()), 440.0 * std::pow(2.0, 1.0 / 12.0));
}

// What the editor's keyboard writes: a key's parameter plays its note at the velocity, 0 releases it, and
// the engine's output level comes back to the controller.
TEST_F(DemoComponentTest, AKeyParameterFromTheEditorSoundsItsNote)
{
    Start();
    // The key nine above 48 plays note 57, an octave below note 69, so 220 Hz is expected.
    const uint32_t key57 = kKey48 + (57 - 48);
    // Velocity 100 as a fraction of 127, about 0.787, sent as 4 raw bytes.
    const float velocity = 100.0f / 127.0f;
    EXPECT_EQ(SendValue(*mProcessor, mHostApp.get(), key57, &velocity, 4), kResultOk);
    const std::vector<float> signal = Render(9);
    ExpectPitch(std::vector<float>(signal.begin() + kBlock, signal.end()), 220.0);

    FakeController::Received level;
    // Passes only once a reported output level above 0.05 has arrived from the engine.
    ASSERT_TRUE(mController->WaitFor(kOutputLevel, level,
                                     [](const FakeController::Received& r) { return FloatOf(r.bytes) > 0.05f; }));

    const float released = 0.0f;
    EXPECT_EQ(SendValue(*mProcessor, mHostApp.get(), key57, &released, 4), kResultOk);
    // 40 more blocks after the release, about 0.85 s at 48 kHz; the last block must have decayed
    // to silence.
    const std::vector<float> after = Render(40);
    const std::vector<float> tail(after.end() - kBlock, after.end());
    EXPECT_EQ(*std::max_element(tail.begin(), tail.end()), 0.0f);
}

TEST_F(DemoComponentTest, EngineOutputReachesTheControllerThroughTheWorkingThread)
{
    Start();
    Render(30, {NoteOn(69, 1.0f)});

    FakeController::Received voices;
    ASSERT_TRUE(mController->WaitFor(kActiveVoices, voices,
                                     [](const FakeController::Received& r) { return FloatOf(r.bytes) == 1.0f; }));
    FakeController::Received status;
    ASSERT_TRUE(mController->WaitFor(kStatus, status));
    // Status holds two 4-byte integers, the last note played and then the number of note-ons, here
    // 69 and 1.
    ASSERT_EQ(status.bytes.size(), 8u);
    int32_t lastNote = 0;
    int32_t noteOns = 0;
    std::memcpy(&lastNote, status.bytes.data(), 4);
    std::memcpy(&noteOns, status.bytes.data() + 4, 4);
    EXPECT_EQ(lastNote, 69);
    EXPECT_EQ(noteOns, 1);

    // 30 blocks of 1024 samples hold a half second at 48 kHz: the load has been reported.
    FakeController::Received cpu;
    ASSERT_TRUE(mController->WaitFor(kCpu, cpu));
    EXPECT_GT(FloatOf(cpu.bytes), 0.0f);

    // The component keeps what it forwarded.
    uint32 size = 0;
    const void* data = nullptr;
    // Size and data come back through out-parameters; the stored bytes are the 4-byte float last
    // forwarded for the voice count.
    mProcessor->GetInternalValue(kActiveVoices, size, data);
    ASSERT_EQ(size, 4u);
    float stored = 0.0f;
    std::memcpy(&stored, data, 4);
    EXPECT_EQ(stored, 1.0f);
}

TEST_F(DemoComponentTest, SecondInitializeWithoutTerminateStartsAgainFromScratch)
{
    Start();
    // Two blocks with a sounding note, so the second initialize meets a component already in use.
    Render(2, {NoteOn(60, 1.0f)});
    // The SDK base refuses a second initialize, so the answer is a failure; everything is built again
    // all the same.
    EXPECT_EQ(mProcessor->initialize(mHostApp.get()), kResultFalse);
    EXPECT_EQ(mProcessor->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    Vst::ProcessSetup setup = MakeSetup(kRate, kBlock);
    // Processing is set up again after the rebuild, and a new note must still sound at 440 Hz.
    ASSERT_EQ(mProcessor->setupProcessing(setup), kResultOk);
    const std::vector<float> signal = Render(9, {NoteOn(69, 1.0f)});
    ExpectPitch(std::vector<float>(signal.begin() + kBlock, signal.end()), 440.0);
}

TEST_F(DemoComponentTest, TwoHundredCyclesOfInitializeProcessTerminate)
{
    // 64-sample blocks: each cycle processes 50 of them, 3200 samples, so the loop runs 10000
    // blocks in all.
    mHost.prepare(64, 0, 2, kRate);
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        // Every cycle, the first included, starts with initialize on an uninitialized component;
        // TearDown's terminate then follows the last cycle's.
        ASSERT_EQ(mProcessor->initialize(mHostApp.get()), kResultOk);
        mProcessor->connect(mController);
        Vst::ProcessSetup setup = MakeSetup(kRate, 64);
        mProcessor->setupProcessing(setup);
        // All notes get the same tuning of cycle % 7 cents, so the tuning steps through 0 to 6
        // from cycle to cycle.
        std::vector<float> cents(128, static_cast<float>(cycle % 7));
        SendValue(*mProcessor, mHostApp.get(), kNoteTuning, cents.data(), 512);
        for (int block = 0; block < 50; ++block)
        {
            mHost.beginBlock(64);
            // A note starts on every tenth block, notes 48 to 52 across the 50 blocks.
            if (block % 10 == 0)
            {
                Vst::Event note = NoteOn(static_cast<int16>(48 + block / 10), 0.8f);
                mHost.inEvents.addEvent(note);
            }
            AddPoint(mHost, 8, block % 64, (block % 10) / 10.0);
            ASSERT_EQ(mProcessor->process(mHost), kResultOk);
        }
        // Disconnected before terminate, the reverse of connecting after initialize.
        mProcessor->disconnect(mController);
        ASSERT_EQ(mProcessor->terminate(), kResultOk);
    }
}
}
