// The edit controller connected to the audio component running the demo engine.

#include "tests/wrapperlib/VST3/BaseProcessorTestSupport.h"
#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include "platform/vst3/ConnectionProxy.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/support/TestEnv.h"

using namespace ControllerTest;
using Velmaro::Platform::ConnectionPair;
using Velmaro::Platform::ConnectionProxy;
using Velmaro::WrapperLib::BaseProcessor;

namespace
{
// Connects a real edit controller to the audio component running the demo engine and checks that
// values travel both ways. Tuning and modulation routings set on the controller change the
// rendered sound, engine output updates the controller's parameters and listeners, and a state
// written by the component is read back by the controller. The engine files are prepared once per
// suite in the layout's resources folder. Each test initializes the component, starts a
// controller, connects the two directly and activates processing, and TearDown undoes this in
// reverse.
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 1024;

class ControllerConnectionTest : public ControllerFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base suite set-up runs first, before sLayout's resources folder is used.
        ControllerFixture::SetUpTestSuite();
        // Before anything looks for a file: the engine is found beside the module.
        ComponentTest::PrepareResources(ComponentTest::EngineFolder(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")),
                                        sLayout->mResources);
    }

    void SetUp() override
    {
        ControllerFixture::SetUp();
        mProcessor = owned(new BaseProcessor(L().mContents, L().mSkin));
        // The component is initialized before the controller is started and the two are connected.
        ASSERT_EQ(mProcessor->initialize(mHostApp.get()), kResultOk);
        mController = Started();
        ASSERT_TRUE(mConnection.Connect(mProcessor, mController, ConnectionProxy::Mode::Direct));
        Vst::ProcessSetup setup = ComponentTest::MakeSetup(kRate, kBlock);
        ASSERT_EQ(mProcessor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(mProcessor->setActive(true), kResultOk);
        ASSERT_EQ(mProcessor->setProcessing(true), kResultOk);
        mHost.prepare(kBlock, 0, 2, kRate);
    }

    void TearDown() override
    {
        // Reverse of SetUp: the connection is cut before either side is terminated, and processing
        // stops before deactivation.
        mConnection.Disconnect();
        mController->terminate();
        mProcessor->setProcessing(false);
        mProcessor->setActive(false);
        mProcessor->terminate();
        mProcessor = nullptr;
        ControllerFixture::TearDown();
    }

    std::vector<float> Render(int blocks, const std::vector<Vst::Event>& notes)
    {
        return ComponentTest::Render(*mProcessor, mHost, kBlock, blocks, notes);
    }

    // True once the condition holds, checked again after each working pass (a few drain what the engine
    // queued before the call).
    template <typename Condition>
    bool WaitFor(Condition condition)
    {
        // At most four checks with three waits between: passes 0, 1 and 2 each check and then wait
        // one working pass, and pass 3 checks once more before giving up.
        constexpr int kDrainingPasses = 3;
        for (int pass = 0;; ++pass)
        {
            if (condition())
                return true;
            if (pass == kDrainingPasses)
                return false;
            mProcessor->GetProcessDataManager()->WaitForPasses(1);
        }
    }

    IPtr<BaseProcessor> mProcessor;
    BaseController* mController = nullptr;
    ConnectionPair mConnection;
    Vst::HostProcessData mHost;
};

TEST_F(ControllerConnectionTest, AValueSetOnTheControllerReachesTheEngine)
{
    std::vector<float> cents(128, 0.0f);
    cents[69] = 100.0f;
    // 128 floats of cents, 512 bytes; note 69 raised by 100 cents should sound near 466.2 Hz
    // instead of 440 Hz.
    ASSERT_TRUE(mController->SetInternalValue(kNoteTuning, 512, cents.data(), 6));

    std::vector<float> signal = Render(9, {ComponentTest::NoteOn(69, 1.0f)});
    // The first block, where the note starts, is dropped before the Hann window is applied to the
    // remaining 8192 samples.
    signal.erase(signal.begin(), signal.begin() + kBlock);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (signal.size() - 1)));
    const double raised = 440.0 * std::pow(2.0, 1.0 / 12.0);
    EXPECT_GT(ComponentTest::Magnitude(signal, raised, kRate), 10.0 * ComponentTest::Magnitude(signal, 440.0, kRate));
}

// Modulation routings set in the editor reach the engine: slot 1 of both oscillators' matrices takes velocity
// to pitch at full amount, so a note at full velocity sounds two octaves up.
TEST_F(ControllerConnectionTest, ModulationRoutingsSetOnTheControllerChangeTheSound)
{
    // A slot's source, destination and amount take consecutive ids from kOsc1Slot1; the second
    // oscillator's matrix starts 32 ids further on.
    constexpr uint32_t kOsc1Slot1 = 0x80000000u + 38u;
    constexpr uint32_t kOsc2Slot1 = kOsc1Slot1 + 32u;
    const float routing[] = {0.5f, 0.25f, 1.0f}; // source Velocity, destination Pitch, amount +100 %
    for (const uint32_t first : {kOsc1Slot1, kOsc2Slot1})
        for (uint32_t k = 0; k < 3; ++k)
            ASSERT_TRUE(mController->SetInternalValue(first + k, 4, &routing[k], 6));

    std::vector<float> signal = Render(9, {ComponentTest::NoteOn(69, 1.0f)});
    signal.erase(signal.begin(), signal.begin() + kBlock);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (signal.size() - 1)));
    // Two octaves above 440 Hz is 440 × 4 = 1760 Hz, which must exceed the unmodulated pitch
    // tenfold.
    EXPECT_GT(ComponentTest::Magnitude(signal, 1760.0, kRate), 10.0 * ComponentTest::Magnitude(signal, 440.0, kRate));
}

TEST_F(ControllerConnectionTest, EngineOutputReachesTheControllersParametersAndListeners)
{
    RecordingListener voices;
    mController->RegisterListener(kActiveVoices, &voices);
    Render(30, {ComponentTest::NoteOn(69, 1.0f)});

    // Engine output reaches the controller only after the working passes, so the condition is
    // awaited rather than checked once.
    ASSERT_TRUE(WaitFor([&] {
        ParamValue value;
        return mController->GetParamValue(kActiveVoices, value) && FloatOf(value) == 1.0f;
    }));
    ASSERT_FALSE(voices.HeardList().empty());
    // The listener registered before rendering must have been called, its last notification
    // carrying token 2.
    EXPECT_EQ(voices.HeardList().back().token, 2);
    ASSERT_TRUE(WaitFor([&] {
        ParamValue status;
        int32_t lastNote = 0;
        // Status is an 8-byte data value whose first 4 bytes hold the last note, expected to be
        // 69.
        if (mController->GetParamValue(kStatus, status) && status.IsData() && status.GetDataSize() == 8)
            std::memcpy(&lastNote, status.GetData(), 4);
        return lastNote == 69;
    }));
    // Values coming back are shown, never passed on to the host.
    EXPECT_TRUE(mHandler->Edits().empty());
    mController->UnregisterListener(kActiveVoices, &voices);
}

TEST_F(ControllerConnectionTest, TheControllerFollowsTheProcessorsState)
{
    // A volume of 0.33 set on the component must come out of setComponentState within 1e-6.
    mProcessor->SetVstValue(kVolume, 0.33f, 1);
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    ASSERT_EQ(mProcessor->getState(stream), kResultOk);
    // Rewound to the start, as getState leaves the position after what it wrote.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(mController->setComponentState(stream), kResultOk);
    EXPECT_NEAR(mController->getParamNormalized(kVolume), 0.33, 1e-6);
}
}
