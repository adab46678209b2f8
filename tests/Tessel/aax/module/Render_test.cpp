// The module's render procedure and parameters through dlopen, over the test modules: silence until the
// instance's address is in its private data, the master bypass that never reaches the plug-in, blocks that do
// (with their MIDI, transport and parameter changes), and two instances made and destroyed in either order.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/Tessel/aax/module/TesselSandbox.h"

namespace AaxTest
{
namespace
{
// The value a block rendered by the test module holds in output channel c (of the 34): its pattern on the main
// pair, silence on the rest (the hosts route the main outputs only).
float Pattern(const std::string& kind, size_t channel, int sample)
{
    if (channel >= 2)
        return 0.f;
    if (kind == "vst")
        return FakeVst2::PatternSample(static_cast<int>(channel), sample);
    return FakeVst3::PatternSample(0, static_cast<int>(channel), sample);
}

class RenderTest : public HostedModuleTest
{
protected:
    void SetUp() override { LoadModule(Place::kVelmaroX86); }

    // The plug-in's own value of a parameter (its controller's, for the VST3 form).
    double PlugInValue(int index) const
    {
        return Kind() == "vst" ? knobs.vst2.ParameterValue(index) : knobs.vst3.ParameterValue(index);
    }

    void ExpectRendered(const Block& block) const
    {
        for (size_t c = 0; c < block.outputs.size(); ++c)
            for (int i = 0; i < block.length; i += 37)
            {
                ASSERT_EQ(block.outputs[c][i], Pattern(Kind(), c, i)) << "channel " << c << " sample " << i;
            }
    }
    static void ExpectSilent(const Block& block)
    {
        for (size_t c = 0; c < block.outputs.size(); ++c)
            ASSERT_EQ(block.outputs[c], std::vector<float>(block.outputs[c].size(), 0.f)) << "channel " << c;
    }
};

TEST_P(RenderTest, SilentUntilThePrivateDataHoldsTheInstance)
{
    InstanceSettings settings;
    settings.stage = InstanceSettings::Stage::kInitialized;
    AaxInstance instance(*module, settings);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    Block& block = instance.GetBlock();
    block.FillOutputs(0.7f);
    ASSERT_TRUE(instance.RenderBlock());
    ExpectSilent(block);
    EXPECT_EQ(PlugInBlocks(), 0u);

    ASSERT_EQ(instance.ResetPrivateData(), 0);
    EXPECT_NE(block.slot, nullptr);
    ASSERT_TRUE(instance.RenderBlock());
    EXPECT_EQ(PlugInBlocks(), 1u);
    ExpectRendered(block);
}

TEST_P(RenderTest, BypassCopiesTheInputsWithoutThePlugIn)
{
    AaxInstance instance(*module);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    Block& block = instance.GetBlock();
    for (size_t c = 0; c < block.inputs.size(); ++c)
        for (size_t i = 0; i < block.inputs[c].size(); ++i)
            block.inputs[c][i] = static_cast<float>(c + 1) * 0.01f + static_cast<float>(i) * 1e-4f;

    ASSERT_EQ(instance.SetBypass(true), 0);
    block.FillOutputs(0.7f);
    ASSERT_TRUE(instance.RenderBlock());
    EXPECT_EQ(block.bypass, 1);
    EXPECT_EQ(PlugInBlocks(), 0u);
    EXPECT_EQ(block.outputs[0], block.inputs[0]);
    EXPECT_EQ(block.outputs[1], block.inputs[1]);
    for (size_t c = 2; c < block.outputs.size(); ++c)
        ASSERT_EQ(block.outputs[c], std::vector<float>(block.outputs[c].size(), 0.f)) << "channel " << c;

    // The bypass reaches the algorithm as a packet, and is never a hosted parameter.
    const std::vector<std::string> journal = instance.Controller().Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "PostPacket 0 4 1"), journal.end());
    EXPECT_TRUE(knobs.vst3.Calls("Controller::setParamNormalized").empty());
    EXPECT_TRUE(knobs.vst2.Calls("setParameter").empty());

    ASSERT_EQ(instance.SetBypass(false), 0);
    ASSERT_TRUE(instance.RenderBlock());
    EXPECT_EQ(block.bypass, 0);
    EXPECT_EQ(PlugInBlocks(), 1u);
    ExpectRendered(block);
}

// A move reaches the plug-in, a move back to its first value too; bypass and identifiers that name no hosted
// parameter reach nothing; the plug-in's own move comes back through the host without going back to it.
TEST_P(RenderTest, ParameterMovesReachThePlugIn)
{
    AaxInstance instance(*module);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    const double first = PlugInValue(0);
    ASSERT_GE(first, 0.0);

    ASSERT_EQ(instance.SetParameter("0", 0.9), 0);
    EXPECT_NEAR(PlugInValue(0), 0.9, 1e-6);
    EXPECT_NEAR(instance.GetParameter("0"), 0.9, 1e-6);
    ASSERT_EQ(instance.SetParameter("0", first), 0);
    EXPECT_NEAR(PlugInValue(0), first, 1e-6);

    const auto forwarded = [&] {
        return Kind() == "vst" ? knobs.vst2.Calls("setParameter").size()
                               : knobs.vst3.Calls("Controller::setParamNormalized").size();
    };
    const size_t before = forwarded();
    for (const char* id : {"MasterBypassID", "x", "-1", "1a", "99", "", " 1"})
    {
        SCOPED_TRACE(id);
        instance.SetParameter(id, 0.3);
        EXPECT_EQ(forwarded(), before);
    }
    instance.SetBypass(false);

    if (Kind() == "vst3")
    {
        // The block after the moves carries them to the processor, in order.
        ASSERT_TRUE(instance.RenderBlock());
        const auto process = knobs.vst3.Calls("Processor::process");
        ASSERT_EQ(process.size(), 1u);
        EXPECT_NE(process[0].details.find("pc=0:"), std::string::npos) << process[0].details;

        knobs.vst3.Clear();
        instance.Controller().ClearJournal();
        ASSERT_EQ(knobs.vst3.PerformEdit(FakeVst3::kPan, 0.25), 0);
        EXPECT_EQ(
            instance.Controller().Journal(),
            (std::vector<std::string>{"PostTouchRequest 1", "PostSetValueRequest 1 0.25", "PostReleaseRequest 1"}));
        EXPECT_NEAR(instance.GetParameter("1"), 0.25, 1e-6);
        EXPECT_TRUE(knobs.vst3.Calls("Controller::setParamNormalized").empty());
    }
}

TEST_P(RenderTest, ABlockCarriesItsMidiAndTransport)
{
    if (Kind() != "vst3")
        GTEST_SKIP() << "the VST3 test module journals what a block carries";
    AaxInstance instance(*module);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    std::vector<MidiEvent> events;
    AddNote(events, 300, 100, 60, 100); // in the second block, on at offset 44 and off at 144
    Recording recording;
    ASSERT_TRUE(instance.Render(2, events, recording));
    const auto process = knobs.vst3.Calls("Processor::process");
    ASSERT_EQ(process.size(), 2u);
    EXPECT_EQ(process[0].Value("events"), "0");
    EXPECT_EQ(process[1].Value("events"), "2");
    EXPECT_NE(process[1].details.find(" ev=noteOn:0:60:"), std::string::npos) << process[1].details;
    EXPECT_EQ(process[1].Value("tempo"), "120");
    EXPECT_EQ(process[1].Value("time"), "256");
    EXPECT_EQ(process[1].Value("rate"), "48000");
    ASSERT_EQ(recording.channels.size(), 34u);
    EXPECT_EQ(recording.channels[0].size(), 512u);
    EXPECT_GT(recording.Rms(0), 0.0);
    EXPECT_GT(recording.Rms(1), 0.0);
    EXPECT_EQ(recording.Rms(2), 0.0);
}

// Two instances rendered in one call, then destroyed in either order: the other renders on, and the module's
// logger lives until the last one goes.
TEST_P(RenderTest, TwoInstancesGoInEitherOrder)
{
    for (const bool firstGoesFirst : {true, false})
    {
        SCOPED_TRACE(firstGoesFirst ? "first made goes first" : "last made goes first");
        auto a = std::make_unique<AaxInstance>(*module);
        auto b = std::make_unique<AaxInstance>(*module);
        ASSERT_TRUE(a->IsValid() && b->IsValid());
        ASSERT_TRUE(AaxInstance::RenderTogether({a.get(), b.get()}));
        ExpectRendered(a->GetBlock());
        ExpectRendered(b->GetBlock());
        std::unique_ptr<AaxInstance>& gone = firstGoesFirst ? a : b;
        std::unique_ptr<AaxInstance>& stays = firstGoesFirst ? b : a;
        gone.reset();
        stays->GetBlock().FillOutputs(0.7f);
        ASSERT_TRUE(stays->RenderBlock());
        ExpectRendered(stays->GetBlock());
        stays.reset();
        // The logger (its file written anew for each life) took both instances' last lines.
        EXPECT_EQ(sandbox->LogWith(" NULL  OK").size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, RenderTest, ::testing::Values("vst3", "vst"));
} // namespace
} // namespace AaxTest
