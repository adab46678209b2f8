// The module's chunks through dlopen, over the test modules: the 'Lumb' chunk's size and layout, its round trip
// into a new instance (the plug-in gets back exactly what it gave), a GetChunk with too little room, and audio
// that goes on after every SetChunk.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/FourCharCode.h"
#include "tests/Tessel/aax/module/TesselSandbox.h"

namespace AaxTest
{
namespace
{
class ChunkTest : public HostedModuleTest
{
protected:
    void SetUp() override { LoadModule(Place::kVstPlugins); }

    // The plug-in's state: its length (the chunk's size less 60) and the bytes the host object writes of it.
    uint32_t StateLength() const
    {
        return Kind() == "vst"
                   ? static_cast<uint32_t>(FakeVst2::kChunkSize)
                   : static_cast<uint32_t>(FakeVst3::kDefaultComponentState + FakeVst3::kDefaultControllerState);
    }
    // The VST3 host's record carries the two lengths (8 bytes) in front of the two states.
    uint32_t Written() const { return Kind() == "vst" ? StateLength() : StateLength() + 8; }
    // The hash of the state the plug-in gave (kind "get") or took ("set"), from its journal.
    std::vector<std::string> StateHashes(bool given) const
    {
        std::vector<std::string> hashes;
        if (Kind() == "vst")
        {
            for (const auto& line : knobs.vst2.Calls(given ? "effGetChunk" : "effSetChunk"))
                hashes.push_back(line.Value("bytes") + ":" + line.Value("hash"));
            return hashes;
        }
        for (const char* side : {"Processor", "Controller"})
            for (const auto& line : knobs.vst3.Calls(std::string(side) + (given ? "::getState" : "::setState")))
                hashes.push_back(std::string(side) + ":" + line.Value("bytes") + ":" + line.Value("hash"));
        return hashes;
    }
};

TEST_P(ChunkTest, LumbChunkRoundTripsIntoANewInstance)
{
    AaxInstance first(*module);
    ASSERT_TRUE(first.IsValid()) << first.Error();
    EXPECT_EQ(first.ChunkIDs(), (std::vector<uint32_t>{Velmaro::Platform::FourCharCode("prms"),
                                                       Velmaro::Platform::FourCharCode("Lumb")}));

    // The state is taken once, when the size is asked; GetChunk writes those bytes and asks nothing more.
    knobs.vst2.Clear();
    knobs.vst3.Clear();
    uint32_t size = 0;
    ASSERT_EQ(first.Effect()->GetChunkSize(LumbChunkID(), &size), 0);
    EXPECT_EQ(size, StateLength() + 60);
    const std::vector<std::string> given = StateHashes(true);
    ASSERT_FALSE(given.empty());
    std::vector<uint8_t> record;
    ASSERT_EQ(first.GetChunkWithRoom(LumbChunkID(), size, record), 0);
    EXPECT_EQ(StateHashes(true), given);
    ASSERT_EQ(AaxInstance::ChunkSize(record), static_cast<int32_t>(StateLength() + 60));
    const std::vector<uint8_t> data = AaxInstance::ChunkBytes(record);
    ASSERT_EQ(data.size(), StateLength() + 60);
    if (Kind() == "vst")
    {
        for (size_t i = 0; i < FakeVst2::kChunkSize; i += 97)
            EXPECT_EQ(data[i], FakeVst2::ChunkByte(i)) << i;
    }
    // The rest of the data area carries nothing.
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + Written(), data.end()),
              std::vector<uint8_t>(data.size() - Written(), 0));

    AaxInstance second(*module);
    ASSERT_TRUE(second.IsValid()) << second.Error();
    ASSERT_EQ(second.SetChunk(LumbChunkID(), record), 0);
    // The plug-in takes back what it gave last (the VST3 form: each side its own).
    std::vector<std::string> last;
    for (size_t i = 0; i < given.size(); ++i)
        if (i + 1 == given.size() ||
            given[i].substr(0, given[i].find(':')) != given[i + 1].substr(0, given[i + 1].find(':')))
            last.push_back(given[i]);
    EXPECT_EQ(StateHashes(false), last);
}

TEST_P(ChunkTest, GetChunkWithTooLittleRoomIsRefused)
{
    AaxInstance instance(*module);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    std::vector<uint8_t> record;
    EXPECT_NE(instance.GetChunkWithRoom(LumbChunkID(), 10, record), 0);
    // With room enough it is written all the same.
    ASSERT_EQ(instance.GetChunkWithRoom(LumbChunkID(), StateLength() + 60, record), 0);
    EXPECT_EQ(AaxInstance::ChunkSize(record), static_cast<int32_t>(StateLength() + 60));
}

// Every SetChunk, of either chunk, good or refused, leaves the instance playing.
TEST_P(ChunkTest, AudioGoesOnAfterEverySetChunk)
{
    AaxInstance instance(*module);
    ASSERT_TRUE(instance.IsValid()) << instance.Error();
    std::vector<uint8_t> lumb;
    std::vector<uint8_t> prms;
    ASSERT_EQ(instance.GetChunk(LumbChunkID(), lumb), 0);
    ASSERT_EQ(instance.GetChunk(Velmaro::Platform::FourCharCode("prms"), prms), 0);
    std::vector<uint8_t> unknown(sizeof(Velmaro::Aax::PlugInChunk), 0);
    std::vector<uint8_t> truncated = lumb;
    // A size field below the 60 bytes every 'Lumb' chunk carries.
    reinterpret_cast<Velmaro::Aax::PlugInChunk*>(truncated.data())->size = 4;

    struct Case
    {
        const char* name;
        uint32_t id;
        const std::vector<uint8_t>* record;
        int accepted; // 1 accepted, 0 refused, -1 either
    };
    const Case cases[] = {
        {"Lumb", LumbChunkID(), &lumb, 1},
        {"prms", Velmaro::Platform::FourCharCode("prms"), &prms, 1},
        {"unknown chunk", Velmaro::Platform::FourCharCode("Zzzz"), &unknown, 0},
        {"Lumb shorter than its tail", LumbChunkID(), &truncated, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Velmaro::Aax::Result result = instance.SetChunk(c.id, *c.record);
        if (c.accepted == 1)
        {
            EXPECT_EQ(result, 0);
        }
        else if (c.accepted == 0)
        {
            EXPECT_NE(result, 0);
        }
        const size_t before = PlugInBlocks();
        instance.GetBlock().FillOutputs(0.7f);
        ASSERT_TRUE(instance.RenderBlock());
        EXPECT_EQ(PlugInBlocks(), before + 1);
        EXPECT_NE(instance.GetBlock().outputs[0][0], 0.7f);
        EXPECT_NE(instance.GetBlock().outputs[0][0], 0.f);
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ChunkTest, ::testing::Values("vst3", "vst"));
} // namespace
} // namespace AaxTest
