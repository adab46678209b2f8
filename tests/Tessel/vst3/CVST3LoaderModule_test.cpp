// The VST3 component host over the fake_vst3 test module: a single-object plug-in, the MIDI tables it builds
// from the controller, a module without event input, and the call order with a module's own threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/src/vst3/CVST3Loader.h"
#include "platform/vst3/ModuleLoader.h"
#include "tests/Tessel/fake_vst3/FakeVst3Journal.h"
#include "tests/Tessel/vst3/LoaderTestPlugin.h"

namespace
{
// Fixture for the loader on a real test module. Host loads the bundle named by an environment
// variable, opens the module's journal through FakeVst3Module and builds a CVST3Loader for its
// audio class. TearDown takes these apart in reverse order.
class LoaderModuleTest : public ::testing::Test
{
protected:
    // Loads the bundle named by the environment variable and hosts its audio module class.
    void Host(const char* bundleVariable, float rate = 48000.f)
    {
        const char* bundle = std::getenv(bundleVariable);
        // A missing environment variable fails here, naming the variable, rather than passing a
        // null path to Load.
        ASSERT_NE(bundle, nullptr) << bundleVariable;
        // On failure, the module's own error text is printed.
        ASSERT_TRUE(module.Load(bundle)) << module.GetError();
        fake = std::make_unique<FakeVst3::FakeVst3Module>(FakeVst3::ModuleFile(bundle), true);
        ASSERT_TRUE(fake->IsOpen());
        fake->Reset();
        Steinberg::PClassInfo2 info2;
        // The loader takes a PClassInfo, so the fields it needs are copied from the PClassInfo2
        // that FindClass found, using the destination field sizes.
        ASSERT_TRUE(module.FindClass(kVstAudioEffectClass, info2));
        Steinberg::PClassInfo info;
        std::memcpy(info.cid, info2.cid, sizeof(info.cid));
        info.cardinality = info2.cardinality;
        std::memcpy(info.category, info2.category, sizeof(info.category));
        std::memcpy(info.name, info2.name, sizeof(info.name));
        owner = std::make_unique<loader_test::TestOwner>(rate);
        Steinberg::IPluginFactory* factory = module.GetFactory();
        factory->addRef();
        loader = std::make_unique<CVST3Loader>(factory, info, owner.get());
    }
    void TearDown() override
    {
        // The loader goes first, while the module is still loaded, because releasing its plug-in
        // objects runs code inside the module. Unload comes last.
        loader.reset();
        fake.reset();
        module.Unload();
    }
    // The calls journaled, without their details, the thread or the fixed-fact queries.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        for (const auto& line : fake->Lines())
            calls.push_back(line.call);
        return calls;
    }
    // Counts journal lines whose call name matches exactly.
    size_t Count(const std::string& call) const
    {
        const auto calls = Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    // The timers do not run on their own, so each test ticks them by hand.
    Steinberg::Vst::ScopedManualTimers manualTimers;
    Velmaro::Platform::Vst3Module module;
    std::unique_ptr<FakeVst3::FakeVst3Module> fake;
    std::unique_ptr<loader_test::TestOwner> owner;
    std::unique_ptr<CVST3Loader> loader;
};
} // namespace

TEST_F(LoaderModuleTest, ASingleObjectIsInitialisedAndTerminatedOnce)
{
    // In the single-object bundle, one object acts as both processor and controller. initialize
    // and terminate must therefore run once, not once per role, while setActive runs twice,
    // switching on and off.
    Host("LUMBRA_FAKE_VST3_SINGLE_BUNDLE");
    ASSERT_TRUE(loader->IsInitOk());
    EXPECT_NE(loader->GetController(), nullptr);
    ASSERT_TRUE(loader->setupProcessing());
    // Destroying the loader makes it issue the shutdown calls before they are counted.
    loader.reset();
    EXPECT_EQ(Count("Single::initialize"), 1u);
    EXPECT_EQ(Count("Single::terminate"), 1u);
    EXPECT_EQ(Count("Single::setActive"), 2u);
}

TEST_F(LoaderModuleTest, TheModulesCallsFollowTheVst3Order)
{
    Host("LUMBRA_FAKE_VST3_BUNDLE");
    ASSERT_TRUE(loader->setupProcessing());
    // One 64-frame slice per channel, taken from a single array. The inputs are two 64-frame
    // slices of another array.
    std::vector<float> out(64 * Velmaro::Aax::kOutputChannels);
    std::vector<float*> outs(Velmaro::Aax::kOutputChannels);
    for (int c = 0; c < Velmaro::Aax::kOutputChannels; ++c)
        outs[static_cast<size_t>(c)] = out.data() + 64 * c;
    std::vector<float> in(64 * Velmaro::Aax::kInputChannels);
    std::vector<float*> ins{in.data(), in.data() + 64};
    loader->AssignBuffers(ins.data(), outs.data());
    loader->Process(64);
    // Destroying the loader adds the shutdown half of the call order to the journal.
    loader.reset();
    std::vector<std::string> calls;
    for (const auto& call : Calls())
    {
        // activateBus lines, instance creation and destruction are dropped, so the comparison
        // covers only the lifecycle and processing order.
        if (call.find("activateBus") == std::string::npos && call != "Factory::createInstance" &&
            call != "Processor::destroyed" && call != "Controller::destroyed")
            calls.push_back(call);
    }
    const std::vector<std::string> expected = {"Processor::initialize",
                                               "Controller::initialize",
                                               "Controller::setComponentHandler",
                                               "Processor::connect",
                                               "Controller::connect",
                                               "Processor::getState",
                                               "Controller::setComponentState",
                                               "Processor::setupProcessing",
                                               "Processor::setActive",
                                               "Processor::setProcessing",
                                               "Processor::process",
                                               "Processor::setProcessing",
                                               "Processor::setActive",
                                               "Processor::disconnect",
                                               "Controller::disconnect",
                                               "Controller::setComponentHandler",
                                               "Controller::terminate",
                                               "Processor::terminate"};
    EXPECT_EQ(calls, expected);
}

TEST_F(LoaderModuleTest, MidiTablesComeFromTheControllerAndFollowItsChanges)
{
    Host("LUMBRA_FAKE_VST3_BUNDLE");
    // Channels 0 and 15 are the first and last MIDI channels, so the tables must cover the whole
    // 0..15 range.
    for (int channel : {0, 15})
    {
        EXPECT_EQ(loader->GetProgramChangeParameter(channel), FakeVst3::kProgram);
        EXPECT_EQ(loader->GetProgramChangeStepCount(channel), FakeVst3::kProgramSteps);
        EXPECT_TRUE(loader->HasMidiMapping(channel));
        EXPECT_EQ(loader->GetMidiMapping(channel, FakeVst3::kCcVolume), FakeVst3::kVolume);
        EXPECT_EQ(loader->GetMidiMapping(channel, FakeVst3::kCcAftertouch), FakeVst3::kAftertouch);
        EXPECT_EQ(loader->GetMidiMapping(channel, FakeVst3::kCcPitchBend), FakeVst3::kPitchBend);
        // Controller 8 has no mapping. 130 is past VST3's controller numbers, where pitch bend
        // (129) is the last, so both must give -1.
        EXPECT_EQ(loader->GetMidiMapping(channel, 8), -1);
        EXPECT_EQ(loader->GetMidiMapping(channel, 130), -1);
    }
    // Channel 16 is outside the 16 MIDI channels, so it has neither a mapping nor a program-change
    // parameter.
    EXPECT_FALSE(loader->HasMidiMapping(16));
    EXPECT_EQ(loader->GetProgramChangeParameter(16), -1);

    fake->SetMidiMapping(0, 8, FakeVst3::kGain);
    // A mapping changed in the module stays unseen until the loader is told through
    // restartComponent, which rebuilds the table.
    EXPECT_EQ(loader->GetMidiMapping(0, 8), -1);
    EXPECT_EQ(loader->restartComponent(Steinberg::Vst::kMidiCCAssignmentChanged), Steinberg::kResultOk);
    EXPECT_EQ(loader->GetMidiMapping(0, 8), FakeVst3::kGain);
}

TEST_F(LoaderModuleTest, WithoutEventInputNoEventListIsMade)
{
    Host("LUMBRA_FAKE_VST3_NOEVENTS_BUNDLE");
    ASSERT_TRUE(loader->IsInitOk());
    // A module whose processor has no event input gets no event list from the loader.
    EXPECT_EQ(loader->GetInputEventList(), nullptr);
}
