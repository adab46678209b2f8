/*
 * Drives PlugInsMixer against a recording engine module that a PlugInsManager handler loads, with
 * a ProcessDataManager in manual mode. It checks how the sample rate reaches the engine, the
 * smoothed CPU load, the periodic load report into slot 0's parameter output queue, the context
 * the engine receives, and the output buffers in each wiring state. The mixer reads time through
 * FakeTicks, so RunBlocks sets each block's measured engine time exactly instead of the real
 * clock. The last test gives the mixer's clock measurement a real counter.
 */
#include "tests/wrapperlib/VelmaroProcessor/ProcessDataManagerTestSupport.h"

#include <chrono>

#include "platform/vst3/HostProcessData.h"
#include "tests/support/TestEnv.h"
#include "tests/wrapperlib/VelmaroProcessor/recording/RecordingEngineControl.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsManager.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsMixer.h"

using namespace ProcessDataTest;
namespace Vst = Steinberg::Vst;

namespace
{
// A counter the test drives: every second read (the one after the engine call) lies gBlockTicks after
// the read before it.
uint64_t gNow = 0;
// Ticks added by each post-engine read; RunBlocks sets it from the wanted load before any block
// runs.
uint64_t gBlockTicks = 0;
bool gAfterEngine = false;

// The first read of a pair returns gNow unchanged and the second advances it, so a before/after
// pair spans exactly gBlockTicks; the flag must start false, which SetUp restores because these
// globals outlive each test.
uint64_t FakeTicks()
{
    if (gAfterEngine)
        gNow += gBlockTicks;
    gAfterEngine = !gAfterEngine;
    return gNow;
}

// 1000 ticks per microsecond: a block of n samples at rate r lasts n / r * 1e9 ticks of real time.
constexpr double kTicksPerMicrosecond = 1000.0;

class PlugInsMixerTest : public EngineTest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineTest::EngineFixture::SetUp();
        FillDescriptors();
        // The module is opened here to reach its exported control setter; pointing that at mEngine
        // lets the tests read the rate, tempo, sample count and call count the engine was given.
        mModule = dlopen(lumbra_test::EnvPath("LUMBRA_RECORDING_ENGINE"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mModule, nullptr);
        reinterpret_cast<RecordingEngine::SetControlFunction>(dlsym(mModule, RecordingEngine::kSetControlName))(
            &mEngine);
        mManager.mPlugInHandlers.emplace(0, PlugInHandler("recording engine"));
        ASSERT_TRUE(mManager.mPlugInHandlers.at(0).Load(lumbra_test::EnvPath("LUMBRA_RECORDING_ENGINE")));
        ASSERT_TRUE(mManager.mPlugInHandlers.at(0).Initialize(nullptr));
        mData.SetUp(&mOwner);
        mMixer.SetPlugInsManager(&mManager);
        mMixer.SetProcessDataManager(&mData);
        // Blocks below use 256 to 512 samples, within the 1024 prepared here, on two output
        // channels.
        mHost.prepare(1024, 0, 2, 48000.0);
        gNow = 0;
        gBlockTicks = 0;
        gAfterEngine = false;
    }

    void TearDown() override
    {
        // Handlers are cleared first, and the control is set back to null before the module is
        // closed, so the module no longer points into this fixture.
        mManager.mPlugInHandlers.clear();
        reinterpret_cast<RecordingEngine::SetControlFunction>(dlsym(mModule, RecordingEngine::kSetControlName))(
            nullptr);
        dlclose(mModule);
        EngineTest::EngineFixture::TearDown();
    }

    // Blocks whose engine call lasts the given fraction of the block's real-time duration.
    void RunBlocks(int count, int32_t samples, double load)
    {
        // Example: load 1.0 with 480 samples at 48000 Hz is 0.01 s = 10000 µs = 10,000,000 ticks,
        // the whole block's duration. The rate comes from the mixer, so SetSampleRate must come
        // first for the load to come out as asked.
        gBlockTicks = static_cast<uint64_t>(load * samples / mMixer.GetSampleRate() * 1e6 * kTicksPerMicrosecond);
        for (int i = 0; i < count; ++i)
        {
            mHost.beginBlock(samples);
            ASSERT_TRUE(mMixer.Process(mHost));
        }
    }

    RecordingEngine::Control mEngine;
    void* mModule = nullptr;
    PlugInsManager mManager;
    ProcessDataManager mData{ProcessDataManager::eWorkingThread::kManual};
    RecordingOwner mOwner;
    PlugInsMixer mMixer{&FakeTicks, kTicksPerMicrosecond};
    Vst::HostProcessData mHost;
};

TEST_F(PlugInsMixerTest, SampleRateReachesTheEnginesAndSetsTheReportPeriod)
{
    // Before any SetSampleRate the mixer reports 44100 Hz and a report period of half that many
    // samples; at 48000 Hz the period becomes 24000.
    EXPECT_EQ(mMixer.GetSampleRate(), 44100.0f);
    EXPECT_EQ(mMixer.GetCpuReportPeriod(), 22050u);
    EXPECT_TRUE(mMixer.SetSampleRate(48000.0f));
    EXPECT_EQ(mEngine.mSetUpRate, 48000.0f);
    EXPECT_EQ(mMixer.GetCpuReportPeriod(), 24000u);
    EXPECT_TRUE(Logged("PlugInsMixer : set sample rate to 48000"));
}

TEST_F(PlugInsMixerTest, LoadIsSmoothedOverBlocks)
{
    mMixer.SetSampleRate(48000.0f);
    RunBlocks(1, 480, 1.0);
    // The expected values follow smoothed += 0.1 × (load − smoothed): 0 → 0.1 → 0.19, then a
    // zero-load block gives 0.19 − 0.019 = 0.171.
    EXPECT_FLOAT_EQ(mMixer.GetCpuLoad(), 0.1f);
    RunBlocks(1, 480, 1.0);
    EXPECT_FLOAT_EQ(mMixer.GetCpuLoad(), 0.19f);
    RunBlocks(1, 480, 0.0);
    EXPECT_FLOAT_EQ(mMixer.GetCpuLoad(), 0.171f);
}

TEST_F(PlugInsMixerTest, LoadIsReportedEveryHalfSecondOfAudio)
{
    // At the default 44100 Hz the period is 22050 samples: 43 × 512 = 22016 stays below it, and
    // the 44th block (22528) triggers the report.
    RunBlocks(43, 512, 0.5);
    ProcessDataManager::SlotStorage& slot = mData.GetSlot(0);
    EXPECT_TRUE(slot.mParamOutputQueue.Empty());
    RunBlocks(1, 512, 0.5);
    ASSERT_EQ(slot.mParamOutputQueue.Size(), 1u);
    // The counter restarts at zero instead of keeping the 478 samples past the period, so the next
    // report again needs 44 blocks.
    EXPECT_EQ(mMixer.GetSamplesSinceCpuReport(), 0u);
    Velmaro::Processor::ParameterPacket report;
    ASSERT_TRUE(slot.mParamOutputQueue.Pop(report));
    // The report is one packet at offset 0 whose index is the internal CPU id itself, carrying the
    // current smoothed load.
    EXPECT_EQ(static_cast<uint32_t>(report.mIndex), kCpu);
    EXPECT_EQ(report.mSampleOffset, 0);
    EXPECT_FLOAT_EQ(report.mValue, mMixer.GetCpuLoad());
    RunBlocks(43, 512, 0.5);
    EXPECT_TRUE(slot.mParamOutputQueue.Empty());
    RunBlocks(1, 512, 0.5);
    EXPECT_EQ(slot.mParamOutputQueue.Size(), 1u);
}

TEST_F(PlugInsMixerTest, EngineSeesTheHostContextOrTheDefaults)
{
    mMixer.SetSampleRate(48000.0f);
    mHost.processContext = nullptr;
    RunBlocks(1, 256, 0.1);
    // Without a process context the engine gets 44100 Hz and 120 BPM, even though the mixer was
    // set to 48000.
    EXPECT_EQ(mEngine.mSampleRate, 44100.0f);
    EXPECT_EQ(mEngine.mTempo, 120.0f);
    EXPECT_EQ(mEngine.mNumSamples, 256u);

    mHost.processContext = &mHost.context;
    mHost.context.sampleRate = 96000.0;
    mHost.context.tempo = 90.0;
    RunBlocks(1, 256, 0.1);
    EXPECT_EQ(mEngine.mSampleRate, 96000.0f);
    EXPECT_EQ(mEngine.mTempo, 90.0f);
}

TEST_F(PlugInsMixerTest, OutputIsNeverLeftStale)
{
    // Each case sets how the mixer is wired and what must end up in the buffers. Only the
    // rendering case expects the recording engine's 0.25; every other case must end in zeros with
    // each channel's silence bit set, never the 9.0 prefill.
    struct Case
    {
        const char* name;
        int32_t channels;
        bool connected;
        bool engine;
        bool answer;
        bool engineRuns;
        float expected;
    } cases[] = {
        {"engine renders", 2, true, true, true, true, 0.25f},
        {"channels the engine cannot take", 6, true, true, true, true, 0.0f},
        {"no engine of id 0", 2, true, false, false, false, 0.0f},
        {"not connected", 2, false, true, false, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlugInsManager emptyManager;
        PlugInsMixer mixer(&FakeTicks, kTicksPerMicrosecond);
        if (c.connected)
        {
            // A connected mixer without an engine of id 0 still gets the data manager, so only the
            // engine lookup fails.
            mixer.SetPlugInsManager(c.engine ? &mManager : &emptyManager);
            mixer.SetProcessDataManager(&mData);
        }
        Vst::HostProcessData host;
        host.prepare(64, 0, c.channels, 48000.0);
        host.beginBlock(64);
        for (int ch = 0; ch < c.channels; ++ch)
            std::fill(host.outputChannel(ch), host.outputChannel(ch) + 64, 9.0f);
        // Flags a host may leave over from an earlier silent block.
        host.outputs[0].silenceFlags = ~uint64_t(0);
        const int calls = mEngine.mProcessCalls;

        EXPECT_EQ(mixer.Process(host), c.answer);

        // The six-channel case still calls the engine, but the mixer must then clear the output
        // itself.
        EXPECT_EQ(mEngine.mProcessCalls, calls + (c.engineRuns ? 1 : 0));
        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_EQ(host.outputChannel(ch)[0], c.expected);
            EXPECT_EQ(host.outputChannel(ch)[63], c.expected);
        }
        if (c.expected == 0.0f)
        {
            // For six channels this is 0b111111 = 63; all channels sit on bus 0, so only its flags
            // are checked.
            EXPECT_EQ(host.outputs[0].silenceFlags, (uint64_t(1) << c.channels) - 1);
        }
        else
        {
            EXPECT_EQ(host.outputs[0].silenceFlags, 0u);
        }
    }
}

TEST(PlugInsMixerClock, MeasuresTheRateOfTheGivenCounter)
{
    // A counter at 3 ticks per nanosecond.
    auto ticks = []() -> uint64_t {
        return 3 * static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    };
    // The counter runs at 3000 ticks per microsecond, and ±10 % is accepted for scheduling noise.
    const double rate = PlugInsMixer::MeasureCyclesPerMicrosecond(10, ticks);
    EXPECT_GT(rate, 2700.0);
    EXPECT_LT(rate, 3300.0);
}
}
