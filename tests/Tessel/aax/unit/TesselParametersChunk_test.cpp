// The 'Lumb' chunk: its place among the chunks, its size fixed when asked, the zeroed tail, never more written
// than the host was told, and restores: the busy flag clear on every path, a block inside the plug-in finished
// first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "Tessel/src/aax/TesselDescription.h"
#include "tests/Tessel/aax/unit/TesselFakes.h"
#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/support/WaitUntil.h"

namespace TesselTest
{
namespace
{
using ::testing::ElementsAre;

// The chunk ID under test is the wrapper's product code itself, so every Lumb request below goes
// through that one identifier.
constexpr uint32_t kLumb = kProductCode;
// Fill byte for the whole buffer: any byte that differs from it after a call counts as written, so
// zeros written into the tail show up as written too.
constexpr uint8_t kGuard = 0xCD;

// A chunk record with room bytes of data area and guard bytes after it, all set to kGuard.
class ChunkBuffer
{
public:
    // Allocates the header, room bytes and guard bytes, all set to kGuard, then stores room in the
    // header's size field so the code under test sees how much space the host offers;
    // ChunkBuffer(1060) has 1060 data bytes plus 64 guard bytes.
    explicit ChunkBuffer(uint32_t room, uint32_t guard = 64) : mBytes(kChunkHeaderSize + room + guard, kGuard)
    {
        Chunk()->size = static_cast<int32_t>(room);
    }
    // Views the start of the vector as the chunk record; the pointer stays valid because mBytes is
    // never resized after construction.
    PlugInChunk* Chunk() { return reinterpret_cast<PlugInChunk*>(mBytes.data()); }
    // Uses the same ChunkData accessor as the code under test, so the data area starts where that
    // code writes.
    uint8_t* Data() { return ChunkData(Chunk()); }
    // Bytes from the data area's start that are no longer the guard.
    size_t Written() const
    {
        // The scan covers the guard area too, so a write past the room is counted; the result is
        // the offset of the last changed byte plus one, so a byte equal to kGuard inside the
        // written range does not shorten it.
        size_t last = 0;
        for (size_t i = kChunkHeaderSize; i < mBytes.size(); ++i)
            if (mBytes[i] != kGuard)
                last = i + 1 - kChunkHeaderSize;
        return last;
    }

private:
    std::vector<uint8_t> mBytes;
};

class TesselChunkTest : public TesselFixture
{
protected:
    void SetUp() override
    {
        TesselFixture::SetUp();
        // Each test starts from an initialised instance whose plug-in state is the pattern set
        // just below.
        parameters = MakeInitialised();
        // Byte i holds i*7+1 truncated to eight bits, so a copy can be checked byte for byte and
        // does not look like the zeroed tail.
        for (size_t i = 0; i < world.knobs.state.size(); ++i)
            world.knobs.state[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    void TearDown() override
    {
        // Released before the instance goes away, so an audio thread held by the fake can still
        // finish even when a test stopped early.
        world.knobs.holdProcess.store(false);
        parameters.reset();
        TesselFixture::TearDown();
    }
    // EXPECT rather than ASSERT because a value is returned; on failure the size stays 0. Asking
    // for the size is also what fixes the chunk that the next GetChunk writes.
    uint32_t LumbSize()
    {
        uint32_t size = 0;
        EXPECT_EQ(parameters->GetChunkSize(kLumb, &size), kSuccess);
        return size;
    }

    std::unique_ptr<Tessel_Parameters> parameters;
};

// The count is the base chunks plus one; the new chunk sits at index kBaseChunkCount, index 0 is
// still the parameter chunk, and index count is out of range and refused.
TEST_F(TesselChunkTest, LumbFollowsTheBaseChunks)
{
    int32_t count = 0;
    ASSERT_EQ(parameters->GetNumberOfChunks(&count), kSuccess);
    EXPECT_EQ(count, EffectParameters::kBaseChunkCount + 1);
    uint32_t id = 0;
    ASSERT_EQ(parameters->GetChunkIDFromIndex(EffectParameters::kBaseChunkCount, &id), kSuccess);
    EXPECT_EQ(id, kLumb);
    ASSERT_EQ(parameters->GetChunkIDFromIndex(0, &id), kSuccess);
    EXPECT_EQ(id, EffectParameters::kParameterChunkID);
    EXPECT_NE(parameters->GetChunkIDFromIndex(count, &id), kSuccess);
}

// 1060 is the 1000-byte state plus 60 bytes that must be zero: data bytes 0..999 match the state
// and bytes 1000..1059 are 0.
TEST_F(TesselChunkTest, SizeIsTheStatePlus60AndTheTailIsZeroed)
{
    const uint32_t size = LumbSize();
    EXPECT_EQ(size, 1060u);
    ChunkBuffer buffer(size);
    ASSERT_EQ(parameters->GetChunk(kLumb, buffer.Chunk()), kSuccess);
    EXPECT_EQ(buffer.Chunk()->size, 1060);
    EXPECT_EQ(buffer.Written(), 1060u);
    EXPECT_TRUE(std::equal(world.knobs.state.begin(), world.knobs.state.end(), buffer.Data()));
    EXPECT_TRUE(std::all_of(buffer.Data() + 1000, buffer.Data() + 1060, [](uint8_t b) { return b == 0; }));

    // Restored into the plug-in without the 60 bytes.
    world.restored.clear();
    // SetChunk strips the 60 bytes before handing the state over, and busyAtSetState shows the
    // busy flag was set exactly once, during that hand-over, then cleared.
    ASSERT_EQ(parameters->SetChunk(kLumb, buffer.Chunk()), kSuccess);
    EXPECT_EQ(world.restored.size(), 1000u);
    EXPECT_EQ(world.restored, world.knobs.state);
    EXPECT_THAT(world.busyAtSetState, ElementsAre(true));
    EXPECT_FALSE(parameters->IsBusy());
}

// The state grows to 3000 bytes after the size was asked for; the chunk written is still the
// 1060-byte snapshot, so no more than the promised size reaches the buffer.
TEST_F(TesselChunkTest, TheChunkWrittenIsTheOneSizedEvenWhenTheStateGrewSince)
{
    const uint32_t size = LumbSize();
    const std::vector<uint8_t> sized = world.knobs.state;
    world.knobs.state.assign(3000, 0x11);
    ChunkBuffer buffer(size);
    ASSERT_EQ(parameters->GetChunk(kLumb, buffer.Chunk()), kSuccess);
    EXPECT_EQ(buffer.Chunk()->size, 1060);
    EXPECT_EQ(buffer.Written(), 1060u);
    EXPECT_TRUE(std::equal(sized.begin(), sized.end(), buffer.Data()));
}

// The snapshot taken with the size is used once, so the second request reads the state again. 2000
// + 60 = 2060 bytes do not fit a room of 1060, so that call fails, writes nothing and leaves the
// size field at 1060; a room of 4000 receives exactly 2060.
TEST_F(TesselChunkTest, WithoutASizeTheStateIsTakenAfreshAndRefusedWhenItDoesNotFit)
{
    // The size was asked for, then the chunk once: a second chunk is taken afresh.
    ChunkBuffer first(LumbSize());
    ASSERT_EQ(parameters->GetChunk(kLumb, first.Chunk()), kSuccess);

    world.knobs.state.assign(2000, 0x22);
    ChunkBuffer small(1060);
    EXPECT_NE(parameters->GetChunk(kLumb, small.Chunk()), kSuccess);
    EXPECT_EQ(small.Written(), 0u);
    EXPECT_EQ(small.Chunk()->size, 1060);

    ChunkBuffer large(4000);
    ASSERT_EQ(parameters->GetChunk(kLumb, large.Chunk()), kSuccess);
    EXPECT_EQ(large.Chunk()->size, 2060);
    EXPECT_EQ(large.Written(), 2060u);
    EXPECT_TRUE(std::all_of(large.Data(), large.Data() + 2000, [](uint8_t b) { return b == 0x22; }));
    EXPECT_TRUE(std::all_of(large.Data() + 2000, large.Data() + 2060, [](uint8_t b) { return b == 0; }));
}

TEST_F(TesselChunkTest, AnInstanceWithoutPlugInHasAnEmptyChunk)
{
    // Any vendor other than the accepted one leaves the instance without a plug-in behind it.
    world.knobs.vendor = "Someone Else";
    auto empty = MakeInitialised();
    // Starts at 99 so that reading 0 proves the call wrote the size.
    uint32_t size = 99;
    ASSERT_EQ(empty->GetChunkSize(kLumb, &size), kSuccess);
    EXPECT_EQ(size, 0u);
    // The chunk is empty but still answered with success: size 0, no byte written, and restoring
    // it succeeds without leaving the flag set.
    ChunkBuffer buffer(16);
    ASSERT_EQ(empty->GetChunk(kLumb, buffer.Chunk()), kSuccess);
    EXPECT_EQ(buffer.Chunk()->size, 0);
    EXPECT_EQ(buffer.Written(), 0u);
    EXPECT_EQ(empty->SetChunk(kLumb, buffer.Chunk()), kSuccess);
    EXPECT_FALSE(empty->IsBusy());
}

// Each SetChunk outcome, accepted or refused, must leave IsBusy false.
TEST_F(TesselChunkTest, TheBusyFlagIsClearAfterEverySetChunk)
{
    uint32_t baseSize = 0;
    ASSERT_EQ(parameters->GetChunkSize(EffectParameters::kParameterChunkID, &baseSize), kSuccess);
    ChunkBuffer base(baseSize);
    ASSERT_EQ(parameters->GetChunk(EffectParameters::kParameterChunkID, base.Chunk()), kSuccess);
    // Eight bytes of 0xFF inside a base parameter chunk, which the base code refuses.
    ChunkBuffer malformed(8);
    std::memset(malformed.Data(), 0xFF, 8);
    ChunkBuffer lumb(LumbSize());
    ASSERT_EQ(parameters->GetChunk(kLumb, lumb.Chunk()), kSuccess);
    // A record whose size field is negative, which the Lumb path refuses.
    ChunkBuffer negative(4);
    negative.Chunk()->size = -4;

    struct Case
    {
        const char* name;
        uint32_t id;
        const PlugInChunk* chunk;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"Lumb", kLumb, lumb.Chunk(), true},
        {"base chunk", EffectParameters::kParameterChunkID, base.Chunk(), true},
        {"malformed base chunk", EffectParameters::kParameterChunkID, malformed.Chunk(), false},
        {"unknown chunk", 0x78787878, base.Chunk(), false},
        {"Lumb without record", kLumb, nullptr, false},
        {"Lumb with a negative size", kLumb, negative.Chunk(), false},
    };
    // SCOPED_TRACE labels each failure with the case's name; the loop checks the result and the
    // flag after every call.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parameters->SetChunk(c.id, c.chunk) == kSuccess, c.succeeds);
        EXPECT_FALSE(parameters->IsBusy());
    }
    // A plug-in that throws while restoring.
    world.duringSetState = [] { throw std::runtime_error("restore failed"); };
    EXPECT_NE(parameters->SetChunk(kLumb, lumb.Chunk()), kSuccess);
    EXPECT_FALSE(parameters->IsBusy());
}

TEST_F(TesselChunkTest, BlocksDuringARestoreAreSilent)
{
    AaxTest::Block block(64);
    // Binds the block's private-data slot to this instance, so processing the block reaches these
    // parameters.
    ASSERT_EQ(parameters->ResetFieldData(kFieldPrivateData, &block.slot, sizeof(block.slot)), kSuccess);
    AlgorithmContext* records[] = {&block.context};
    // Runs inside the plug-in's SetState, so this block is processed while a restore is in
    // progress.
    world.duringSetState = [&] {
        block.FillOutputs(9.f);
        Tessel_ProcessContexts(records, records + 1);
    };
    ChunkBuffer lumb(LumbSize());
    ASSERT_EQ(parameters->GetChunk(kLumb, lumb.Chunk()), kSuccess);
    // The plug-in's process count must not move during the restore, and the outputs the callback
    // filled with 9 must come back all zero.
    const int before = world.processCalls.load();
    ASSERT_EQ(parameters->SetChunk(kLumb, lumb.Chunk()), kSuccess);
    EXPECT_EQ(world.processCalls.load(), before);
    for (const auto& channel : block.outputs)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float s) { return s == 0.f; }));
    // And audio continues after it.
    Tessel_ProcessContexts(records, records + 1);
    EXPECT_EQ(world.processCalls.load(), before + 1);
    EXPECT_EQ(block.outputs[0][0], world.knobs.renderValue);
}

TEST_F(TesselChunkTest, ARestoreWaitsForTheBlockInsideThePlugIn)
{
    AaxTest::Block block(64);
    ASSERT_EQ(parameters->ResetFieldData(kFieldPrivateData, &block.slot, sizeof(block.slot)), kSuccess);
    AlgorithmContext* records[] = {&block.context};
    ChunkBuffer lumb(LumbSize());
    ASSERT_EQ(parameters->GetChunk(kLumb, lumb.Chunk()), kSuccess);
    {
        std::lock_guard<std::mutex> lock(world.mutex);
        world.journal.clear();
    }

    // The audio thread enters processing and is held there by the fake until holdProcess is
    // released; the spin waits until it is inside.
    world.knobs.processEntered.store(false);
    world.knobs.holdProcess.store(true);
    std::thread audio([&] { Tessel_ProcessContexts(records, records + 1); });
    while (!world.knobs.processEntered.load())
        std::this_thread::yield();
    Result restored = kErrorFailed;
    // The restore runs on its own thread, so this thread stays free to release the held block.
    std::thread restore([&] { restored = parameters->SetChunk(kLumb, lumb.Chunk()); });
    // Waiting for the block, or (a fault) already restored into the plug-in while it renders.
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return parameters->IsWaitingForRender() || world.Journal().size() > 1; }));
    world.knobs.holdProcess.store(false);
    audio.join();
    restore.join();
    EXPECT_EQ(restored, kSuccess);
    // The order shows the restore reached the plug-in only after the block left it; "SetState
    // 1060" shows the full chunk size.
    EXPECT_THAT(world.Journal(), ElementsAre("Process", "Process end", "SetState 1060"));
    EXPECT_FALSE(parameters->IsBusy());
}

TEST_F(TesselChunkTest, ARestoreThatCannotWaitIsRefused)
{
    AaxTest::Block block(64);
    ASSERT_EQ(parameters->ResetFieldData(kFieldPrivateData, &block.slot, sizeof(block.slot)), kSuccess);
    AlgorithmContext* records[] = {&block.context};
    ChunkBuffer lumb(LumbSize());
    ASSERT_EQ(parameters->GetChunk(kLumb, lumb.Chunk()), kSuccess);

    world.knobs.processEntered.store(false);
    world.knobs.holdProcess.store(true);
    std::thread audio([&] { Tessel_ProcessContexts(records, records + 1); });
    while (!world.knobs.processEntered.load())
        std::this_thread::yield();
    // SetChunk runs on the thread that releases the hold only after SetChunk returns, so a restore
    // that waited without bound would hang here; the call must come back refused, with no SetState
    // and exactly one error logged.
    const Result restored = parameters->SetChunk(kLumb, lumb.Chunk());
    world.knobs.holdProcess.store(false);
    audio.join();
    EXPECT_NE(restored, kSuccess);
    EXPECT_TRUE(world.busyAtSetState.empty());
    EXPECT_FALSE(parameters->IsBusy());
    EXPECT_EQ(Messages("parameters", "error").size(), 1u);
}

TEST_F(TesselChunkTest, ARestoreLetsTheNextUpdateOfEachParameterThrough)
{
    ChunkBuffer lumb(LumbSize());
    ASSERT_EQ(parameters->GetChunk(kLumb, lumb.Chunk()), kSuccess);
    // A full restore, after which the journal is cleared so that only the following update is
    // counted.
    ASSERT_EQ(parameters->SetChunk(kLumb, lumb.Chunk()), kSuccess);
    {
        std::lock_guard<std::mutex> lock(world.mutex);
        world.journal.clear();
    }
    // The plug-in's value before the restore says nothing about its value now.
    ASSERT_EQ(parameters->UpdateParameterNormalizedValue("0", 0.25, UpdateSource::kHost), kSuccess);
    EXPECT_EQ(world.Journal().size(), 2u);
}
} // namespace
} // namespace TesselTest
