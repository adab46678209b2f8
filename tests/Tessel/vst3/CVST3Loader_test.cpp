// The VST3 component host over a small in-process plug-in: call order, buses, slices, change delivery and its
// host-interface answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/src/vst3/CVST3Loader.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "tests/Tessel/vst3/LoaderTestPlugin.h"
#include "tests/support/LogCapture.h"

using namespace loader_test;

namespace
{
// 1024 frames is four times the 256-frame maximum the loader announces in setupProcessing, which
// lets the slicing test run a block of that length.
constexpr int32 kFrames = 1024;

// AAX channel buffers, filled with a marker so that untouched channels show.
struct AaxBuffers
{
    // Outputs start at 7 and inputs at 0.5, so an output channel the loader never touched still
    // reads 7.
    AaxBuffers()
    {
        for (int c = 0; c < Velmaro::Aax::kOutputChannels; ++c)
        {
            out[static_cast<size_t>(c)].assign(kFrames, 7.f);
            outPtrs[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data();
        }
        for (int c = 0; c < Velmaro::Aax::kInputChannels; ++c)
        {
            in[static_cast<size_t>(c)].assign(kFrames, 0.5f);
            inPtrs[static_cast<size_t>(c)] = in[static_cast<size_t>(c)].data();
        }
    }
    std::array<std::vector<float>, Velmaro::Aax::kOutputChannels> out;
    std::array<std::vector<float>, Velmaro::Aax::kInputChannels> in;
    std::array<float*, Velmaro::Aax::kOutputChannels> outPtrs{};
    std::array<float*, Velmaro::Aax::kInputChannels> inPtrs{};
};

class LoaderTest : public ::testing::Test
{
protected:
    // A rate of 0 is used by the test that expects the loader to fall back to 44100.
    void Make(const PluginConfig& config = {}, float rate = 48000.f)
    {
        plugin = std::make_unique<TestPlugin>(config);
        owner = std::make_unique<TestOwner>(rate);
        loader = std::make_unique<CVST3Loader>(plugin->Factory(), plugin->ProcessorClass(), owner.get());
    }
    // Buffers are assigned again before every Process, as the callers in the other tests do.
    void Block(int32 samples)
    {
        loader->AssignBuffers(buffers.inPtrs.data(), buffers.outPtrs.data());
        loader->Process(samples);
    }

    Steinberg::Vst::ScopedManualTimers manualTimers;
    std::unique_ptr<TestPlugin> plugin;
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<CVST3Loader> loader;
    AaxBuffers buffers;
};

// Removes every call that starts with prefix. rfind(prefix, 0) == 0 is a starts-with test.
std::vector<std::string> Without(std::vector<std::string> calls, const std::string& prefix)
{
    calls.erase(
        std::remove_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }),
        calls.end());
    return calls;
}
} // namespace

TEST_F(LoaderTest, CallsFollowTheVst3OrderFromCreationToDeletion)
{
    Make();
    ASSERT_TRUE(loader->IsInitOk());
    ASSERT_TRUE(loader->setupProcessing());
    Block(64);
    Block(64);
    loader.reset();
    // process itself is not in this list; the two blocks are checked through journal.blocks below.
    // The setup line records mode 0 and sample size 0, which are realtime and 32-bit in VST3, with
    // a 256-frame maximum.
    const std::vector<std::string> expected = {"processor initialize",
                                               "controller initialize",
                                               "setComponentHandler",
                                               "processor connect",
                                               "controller connect",
                                               "processor getState",
                                               "setComponentState STATE",
                                               "setupProcessing mode=0 size=0 max=256 rate=48000",
                                               "setActive 1",
                                               "setProcessing 1",
                                               "setProcessing 0",
                                               "setActive 0",
                                               "processor disconnect",
                                               "controller disconnect",
                                               "setComponentHandler null",
                                               "controller terminate",
                                               "processor terminate"};
    EXPECT_EQ(Without(plugin->journal.Calls(), "activateBus"), expected);
    EXPECT_EQ(plugin->journal.blocks.size(), 2u);
}

TEST_F(LoaderTest, WithoutAnAaxControllerTheRateIs44100AndSaidSo)
{
    // Captures warnings, so the fallback message can be checked.
    lumbra_test::LogCapture log({"warning"});
    Make({}, 0.f);
    ASSERT_TRUE(loader->setupProcessing());
    const auto calls = plugin->journal.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setupProcessing mode=0 size=0 max=256 rate=44100"), calls.end());
    EXPECT_TRUE(log.Contains(" Setup hard-coded to 44100"));
}

// When initialize fails, setupProcessing must fail, and a block must still zero the outputs
// instead of leaving the marker 7. Nothing was started, so no stop calls (setProcessing,
// setActive) may appear either.
TEST_F(LoaderTest, FailedInitGatesSetupProcessingAndStopsNothingNotStarted)
{
    PluginConfig config;
    config.failInitialize = true;
    Make(config);
    EXPECT_FALSE(loader->IsInitOk());
    EXPECT_FALSE(loader->setupProcessing());
    Block(128);
    for (int c = 0; c < Velmaro::Aax::kOutputChannels; ++c)
        EXPECT_EQ(buffers.out[static_cast<size_t>(c)][0], 0.f) << "channel " << c;
    loader.reset();
    const auto calls = plugin->journal.Calls();
    EXPECT_TRUE(plugin->journal.blocks.empty());
    for (const char* never : {"setupProcessing", "setActive", "setProcessing"})
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind(never, 0) == 0;
        })) << never;
}

// Only output bus 0 is switched on; buses 1 to 16 are switched off. The test plug-in's 1.0 appears
// on channels 0 and 1, and every other channel is zeroed.
TEST_F(LoaderTest, OnlyTheMainOutputIsActiveAndTheOtherAaxOutputsAreZeroed)
{
    Make();
    ASSERT_TRUE(loader->setupProcessing());
    Block(256);
    const auto calls = plugin->journal.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "activateBus out 0 1"), calls.end());
    for (int bus = 1; bus <= 16; ++bus)
        EXPECT_NE(std::find(calls.begin(), calls.end(), "activateBus out " + std::to_string(bus) + " 0"), calls.end());
    for (int c = 0; c < Velmaro::Aax::kOutputChannels; ++c)
        EXPECT_EQ(buffers.out[static_cast<size_t>(c)][255], c < 2 ? 1.f : 0.f) << "channel " << c;
    // Past the block nothing is touched.
    EXPECT_EQ(buffers.out[5][256], 7.f);
    // With the default event input, the loader makes an event list.
    EXPECT_NE(loader->GetInputEventList(), nullptr);
}

TEST_F(LoaderTest, WithoutAnEventInputThereIsNoEventList)
{
    PluginConfig config;
    config.eventInput = false;
    Make(config);
    EXPECT_EQ(loader->GetInputEventList(), nullptr);
}

// The 1024-frame block goes out as four 256-frame slices. The event at 300 falls in the second
// slice at 300 - 256 = 44, and the parameter point at 600 in the third at 600 - 512 = 88, giving
// "256 e@44" and "256 1@88".
TEST_F(LoaderTest, LongBlocksGoInSlicesWithRebasedOffsets)
{
    Make();
    ASSERT_TRUE(loader->setupProcessing());
    Block(16); // processing started
    // Dropping the warm-up block leaves only the slices of the 1024-frame block in the journal.
    plugin->journal.blocks.clear();
    int32 index = 0;
    loader->GetInputParameterChanges().addParameterData(1, index)->addPoint(600, 0.25, index);
    Steinberg::Vst::Event event{};
    event.type = Steinberg::Vst::Event::kNoteOnEvent;
    event.sampleOffset = 300;
    loader->GetInputEventList()->addEvent(event);
    Block(1024);
    const std::vector<std::string> expected = {"256", "256 e@44", "256 1@88", "256"};
    EXPECT_EQ(plugin->journal.blocks, expected);
    // The next block starts empty.
    Block(16);
    // The block after that carries no leftover event or parameter point.
    EXPECT_EQ(plugin->journal.blocks.back(), "16");
}

// Changes from the default producer and from the audio thread both reach the processor in the next
// block. The controller gets them only on TickTimer, and a second tick must not send them again,
// so the count stays at 2.
TEST_F(LoaderTest, QueuedChangesReachTheProcessorNextBlockAndTheControllerNextTick)
{
    Make();
    ASSERT_TRUE(loader->setupProcessing());
    plugin->journal.controllerChanges.clear();
    loader->AddInputParameterChange(1, 0.5, 0);
    loader->AddInputParameterChange(2, 0.75, 0, CVST3Loader::Producer::kAudioThread);
    EXPECT_TRUE(plugin->journal.controllerChanges.empty());
    Block(32);
    using Change = std::pair<Steinberg::Vst::ParamID, double>;
    std::vector<Change> processor = plugin->journal.processorChanges;
    std::sort(processor.begin(), processor.end());
    EXPECT_EQ(processor, (std::vector<Change>{{1, 0.5}, {2, 0.75}}));
    loader->TickTimer();
    std::vector<Change> controller = plugin->journal.controllerChanges;
    std::sort(controller.begin(), controller.end());
    EXPECT_EQ(controller, (std::vector<Change>{{1, 0.5}, {2, 0.75}}));
    loader->TickTimer();
    EXPECT_EQ(plugin->journal.controllerChanges.size(), 2u);
}

// An edit from the controller goes to the owner as touch, a value printed with six decimals, and
// release. The processor gets it at offset 0 of the next block, and the controller exactly once on
// the next tick.
TEST_F(LoaderTest, EditsGoToTheOwnerInDecimalAndToBothSides)
{
    Make();
    ASSERT_TRUE(loader->setupProcessing());
    plugin->journal.controllerChanges.clear();
    loader->beginEdit(3);
    loader->performEdit(3, 0.25);
    loader->endEdit(3);
    EXPECT_EQ(owner->edits, (std::vector<std::string>{"touch 3", "set 3 0.250000", "release 3"}));
    Block(32);
    EXPECT_EQ(plugin->journal.blocks.back(), "32 3@0");
    loader->TickTimer();
    ASSERT_EQ(plugin->journal.controllerChanges.size(), 1u);
    EXPECT_EQ(plugin->journal.controllerChanges[0].second, 0.25);
}

TEST_F(LoaderTest, RestartComponentAnswers)
{
    Make();
    ASSERT_TRUE(loader->setupProcessing());
    // Of these flags, only kIoChanged, parameter values, latency, parameter titles and MIDI CC
    // assignment get kResultOk. Zero, kReloadComponent and kNoteExpressionChanged get
    // kResultFalse.
    const struct
    {
        int32 flags;
        Steinberg::tresult result;
    } cases[] = {{0, Steinberg::kResultFalse},
                 {Steinberg::Vst::kReloadComponent, Steinberg::kResultFalse},
                 {Steinberg::Vst::kIoChanged, Steinberg::kResultOk},
                 {Steinberg::Vst::kParamValuesChanged, Steinberg::kResultOk},
                 {Steinberg::Vst::kLatencyChanged, Steinberg::kResultOk},
                 {Steinberg::Vst::kParamTitlesChanged, Steinberg::kResultOk},
                 {Steinberg::Vst::kMidiCCAssignmentChanged, Steinberg::kResultOk},
                 {Steinberg::Vst::kNoteExpressionChanged, Steinberg::kResultFalse}};
    for (const auto& c : cases)
        EXPECT_EQ(loader->restartComponent(c.flags), c.result) << "flags " << c.flags;
    // After the bus rebuild the main output still plays and the rest stays silent.
    Block(64);
    // After the bus rebuild triggered by kIoChanged, the main pair still carries the plug-in's 1.0
    // and the third channel stays silent.
    EXPECT_EQ(buffers.out[1][63], 1.f);
    EXPECT_EQ(buffers.out[2][63], 0.f);
}

TEST_F(LoaderTest, HostApplicationAnswers)
{
    Make();
    Steinberg::Vst::String128 name{};
    name[0] = 'x';
    // getName answers kResultFalse and leaves the buffer unchanged, which the 'x' in its first
    // character shows.
    EXPECT_EQ(loader->getName(name), Steinberg::kResultFalse);
    EXPECT_EQ(name[0], 'x');

    using Steinberg::Vst::IAttributeList;
    using Steinberg::Vst::IMessage;
    const struct
    {
        const Steinberg::FUID& cid;
        const Steinberg::FUID& iid;
        bool made;
    } cases[] = {{IMessage::iid, IMessage::iid, true},
                 {IAttributeList::iid, IAttributeList::iid, true},
                 {IMessage::iid, IAttributeList::iid, false},
                 {Steinberg::FUnknown::iid, Steinberg::FUnknown::iid, false}};
    for (const auto& c : cases)
    {
        Steinberg::TUID cid;
        Steinberg::TUID iid;
        c.cid.toTUID(cid);
        c.iid.toTUID(iid);
        // The pointer starts non-null, so a refusal must actively clear it, as the null check
        // below requires.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(loader->createInstance(cid, iid, &object), c.made ? Steinberg::kResultOk : Steinberg::kResultFalse);
        EXPECT_EQ(object != nullptr, c.made);
        // Each object that was made is released, so the test holds no references once the loop
        // ends.
        if (object)
            static_cast<Steinberg::FUnknown*>(object)->release();
    }
}

TEST_F(LoaderTest, QueryInterfaceAnswers)
{
    Make();
    // Interface pointers are compared after static_cast to each base, because with multiple
    // inheritance the bases can sit at different addresses. FUnknown must come back as the
    // IHostApplication base.
    const struct
    {
        const Steinberg::FUID& iid;
        void* face;
    } cases[] = {
        {Steinberg::FUnknown::iid, static_cast<Steinberg::Vst::IHostApplication*>(loader.get())},
        {Steinberg::Vst::IHostApplication::iid, static_cast<Steinberg::Vst::IHostApplication*>(loader.get())},
        {Steinberg::Vst::IComponentHandler::iid, static_cast<Steinberg::Vst::IComponentHandler*>(loader.get())},
        {Steinberg::Vst::IUnitHandler::iid, static_cast<Steinberg::Vst::IUnitHandler*>(loader.get())},
        {Steinberg::Vst::IMessage::iid, nullptr}};
    for (const auto& c : cases)
    {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(loader->queryInterface(c.iid.toTUID(), &object),
                  c.face ? Steinberg::kResultOk : Steinberg::kNoInterface);
        EXPECT_EQ(object, c.face);
    }
}

// A bus change asked for from inside process must not rebuild the buses under the running block.
// The rebuild happens on the next TickTimer, where the count of main-output activations goes from
// 1 to 2.
TEST_F(LoaderTest, BusChangesAskedFromProcessWaitForTheTimerAndNeverOverlapABlock)
{
    PluginConfig config;
    bool asked = false;
    CVST3Loader* host = nullptr;
    // Runs inside the plug-in's process and asks for the bus change only the first time.
    config.onProcess = [&] {
        if (!asked)
        {
            EXPECT_EQ(host->restartComponent(Steinberg::Vst::kIoChanged), Steinberg::kResultOk);
        }
        asked = true;
    };
    Make(config);
    // host is set before any block runs, so the pointer is valid when onProcess first uses it.
    host = loader.get();
    ASSERT_TRUE(loader->setupProcessing());
    const auto activations = [&] {
        const auto calls = plugin->journal.Calls();
        return std::count(calls.begin(), calls.end(), "activateBus out 0 1");
    };
    EXPECT_EQ(activations(), 1);
    Block(64); // asks from inside process: no rebuild under the running block
    EXPECT_EQ(activations(), 1);
    loader->TickTimer();
    EXPECT_EQ(activations(), 2);
    Block(64);
    // The block after the rebuild still plays on the main output and leaves the third channel
    // silent.
    EXPECT_EQ(buffers.out[0][63], 1.f);
    EXPECT_EQ(buffers.out[2][63], 0.f);
}
