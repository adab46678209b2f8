// Processing as hosts drive it: every block size from 1 to 4096, sizes that change from call to call,
// events and parameter changes anywhere in a block, missing lists, and honest silence flags.
#include <random>

#include "ModuleFixture.h"

using namespace LumbraTest;

namespace
{
class ModuleProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(instance.Start(4096));
        volume = FindParam(*instance.plugin.Controller(), "Volume");
        ASSERT_NE(volume, kNoParamId);
    }

    // Renders `inSamples` in blocks of `inBlock`; a note-on (pitch > 0) or note-off (pitch < 0) is put into
    // the first block. Answers the peak of the rendering, or of its last block only.
    float Render(int32 inSamples, int32 inBlock, int16 inNote = 0, bool inLastBlockOnly = false)
    {
        float peak = 0;
        for (int32 done = 0; done < inSamples; done += inBlock)
        {
            instance.data.beginBlock(std::min(inBlock, inSamples - done));
            if (done == 0 && inNote > 0)
                instance.NoteOn(inNote);
            if (done == 0 && inNote < 0)
                instance.NoteOff(static_cast<int16>(-inNote));
            EXPECT_EQ(instance.Process(), kResultOk);
            const float block = instance.Peak();
            peak = inLastBlockOnly ? block : std::max(peak, block);
        }
        return peak;
    }

    Instance instance;
    ParamID volume = kNoParamId;
};
}

TEST_F(ModuleProcess, EveryBlockSizeStartsAndEndsNotes)
{
    for (int32 block : {1, 2, 3, 7, 16, 31, 64, 100, 127, 256, 511, 512, 1000, 1024, 2048, 3001, 4096})
    {
        SCOPED_TRACE(block);
        const int16 pitch = static_cast<int16>(48 + block % 24);
        const float playing = Render(4800, block, pitch);
        EXPECT_GT(playing, 1.0e-3f);
        EXPECT_LT(playing, 4.0f); // finite and sane
        // The release is short: a second after the note-off the voice is gone.
        Render(48000, block, static_cast<int16>(-pitch));
        EXPECT_LT(Render(std::max(block, 64), block, 0, true), 1.0e-5f);
    }
}

TEST_F(ModuleProcess, BlockSizesChangingBetweenCallsWithEventsAndChanges)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int32> size(1, 4096);
    float peak = 0;
    for (int call = 0; call < 200; ++call)
    {
        const int32 samples = size(random);
        instance.data.beginBlock(samples);
        const int32 offset = std::uniform_int_distribution<int32>(0, samples - 1)(random);
        if (call % 3 == 0)
            instance.NoteOn(static_cast<int16>(40 + call % 40), offset);
        if (call % 3 == 2)
            instance.NoteOff(static_cast<int16>(40 + (call - 2) % 40), offset);
        if (call % 2 == 0)
            instance.Automate(volume, 0.3 + 0.4 * ((call / 2) % 2), offset);
        ASSERT_EQ(instance.Process(), kResultOk) << "call " << call << ", " << samples << " samples";
        const float block = instance.Peak();
        ASSERT_LT(block, 4.0f) << "call " << call;
        peak = std::max(peak, block);
    }
    EXPECT_GT(peak, 1.0e-3f);
}

TEST_F(ModuleProcess, ParameterChangesReachTheSound)
{
    struct Case
    {
        ParamValue volume;
        bool sounds;
    };
    for (const Case& c : {Case{0.0, false}, Case{1.0, true}, Case{0.0, false}, Case{0.5, true}})
    {
        SCOPED_TRACE(c.volume);
        instance.data.beginBlock(256);
        instance.Automate(volume, c.volume, 0);
        instance.NoteOn(60);
        ASSERT_EQ(instance.Process(), kResultOk);
        const float peak = std::max(instance.Peak(), Render(2048, 256));
        if (c.sounds)
            EXPECT_GT(peak, 1.0e-3f);
        else
            EXPECT_LT(peak, 1.0e-6f);
        Render(48000, 4096, -60);
    }
}

TEST_F(ModuleProcess, EmptyBlocksAndMissingLists)
{
    // A block of no samples, as hosts send to pass on parameter changes alone.
    instance.data.beginBlock(0);
    instance.Automate(volume, instance.plugin.Controller()->getParamNormalized(volume), 0);
    instance.NoteOn(50);
    EXPECT_EQ(instance.Process(), kResultOk);

    HostProcessData& data = instance.data;
    data.beginBlock(512);
    data.inputEvents = nullptr;
    data.inputParameterChanges = nullptr;
    data.outputParameterChanges = nullptr;
    data.outputEvents = nullptr;
    data.processContext = nullptr;
    EXPECT_EQ(instance.Process(), kResultOk);
    EXPECT_LT(instance.Peak(), 4.0f);
    data.inputEvents = &instance.data.inEvents;
    data.inputParameterChanges = &instance.data.inChanges;
    data.outputParameterChanges = &instance.data.outChanges;
    data.outputEvents = &instance.data.outEvents;
    data.processContext = &instance.data.context;
    EXPECT_GT(Render(1024, 512, 67), 1.0e-3f);
}

TEST_F(ModuleProcess, OutputIsWrittenAndSilenceFlagsTellTheTruth)
{
    auto flaggedChannelsAreSilent = [this] {
        const uint64 flags = instance.data.outputs[0].silenceFlags;
        for (int32 c = 0; c < 2; ++c)
        {
            if (!(flags & (uint64(1) << c)))
                continue;
            for (int32 s = 0; s < instance.data.numSamples; ++s)
                if (std::fabs(instance.data.outputChannel(c)[s]) > 1.0e-6f)
                    return false;
        }
        return true;
    };
    auto garbage = [this] {
        for (int32 c = 0; c < 2; ++c)
            std::fill(instance.data.outputChannel(c), instance.data.outputChannel(c) + instance.maxBlock, 7.0f);
    };

    // No note: the host's buffers are overwritten with silence.
    garbage();
    instance.data.beginBlock(512);
    ASSERT_EQ(instance.Process(), kResultOk);
    EXPECT_EQ(instance.Peak(), 0.0f);
    EXPECT_TRUE(flaggedChannelsAreSilent());

    // Sounding: no channel is claimed silent, even when the host left every flag set from an earlier block.
    for (const uint64 stale : {uint64(0), ~uint64(0)})
    {
        SCOPED_TRACE(stale);
        garbage();
        instance.data.beginBlock(512);
        instance.data.outputs[0].silenceFlags = stale;
        instance.NoteOn(72);
        ASSERT_EQ(instance.Process(), kResultOk);
        EXPECT_GT(instance.Peak(), 1.0e-3f);
        EXPECT_LT(instance.Peak(), 4.0f);
        EXPECT_TRUE(flaggedChannelsAreSilent());
        Render(48000, 4096, -72);
    }
}
