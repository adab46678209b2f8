/*
 * Tests EffectParameters through a small effect with a bool switch and a float number, each
 * registered against a packet field, and a controller that records what reaches it. The fixture
 * initialises the effect with the recording controller, so EffectInit has already added both
 * parameters and registered the packets before each test body runs. Tests then drive
 * GenerateCoefficients, value updates, requests and the parameter chunk, and inspect the recorded
 * packets, requests and update calls. Chunk records are built by hand with DataBuilder, which
 * writes little-endian data, and ChunkBuffer, which pre-fills every byte so that bytes left
 * untouched can be seen.
 */
#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/EffectParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Velmaro::Aax;

namespace
{
// Packet fields for bypass and gain; the tests check posted packets against these numbers.
constexpr FieldIndex kBypassField = 8;
constexpr FieldIndex kGainField = 9;

// One packet as the controller received it: its field and its own copy of the payload bytes.
struct Posted
{
    FieldIndex field;
    std::vector<uint8_t> bytes;
};

class RecordingController : public IController
{
public:
    Result GetSampleRate(float* sampleRate) const override
    {
        *sampleRate = 48000.f;
        return kSuccess;
    }
    Result PostPacket(FieldIndex field, const void* payload, uint32_t size) override
    {
        // failPosts counts the refusals still to give. While it is above zero, each post is
        // refused with kErrorFailed and nothing is recorded, so a test can make the host turn down
        // exactly the next N packets.
        if (failPosts > 0)
        {
            --failPosts;
            return kErrorFailed;
        }
        const auto* bytes = static_cast<const uint8_t*>(payload);
        // The payload bytes are copied so the record stays valid after the call returns.
        packets.push_back({field, std::vector<uint8_t>(bytes, bytes + size)});
        return kSuccess;
    }
    Result PostSetValueRequest(ParamID id, double normalized) override
    {
        // std::to_string prints six decimals, so a request for 0.25 is stored as "set gain
        // 0.250000".
        requests.push_back("set " + std::string(id) + " " + std::to_string(normalized));
        return kSuccess;
    }
    Result PostTouchRequest(ParamID id) override
    {
        requests.push_back("touch " + std::string(id));
        return kSuccess;
    }
    Result PostReleaseRequest(ParamID id) override
    {
        requests.push_back("release " + std::string(id));
        return kSuccess;
    }

    std::vector<Posted> packets;
    std::vector<std::string> requests;
    int failPosts = 0;
};

// A switch and a number, each with a packet; records the updates that reach it.
class TestEffect : public EffectParameters
{
public:
    // Adds bypass (binary taper, shown as "bypass" or "on") and gain (0 to 10, default 5, two
    // decimals). EffectInit returns the first failure of the two real packet registrations.
    Result EffectInit() override
    {
        mParameterManager.AddParameter(
            std::make_unique<Parameter<bool>>("bypass", "Bypass", false, std::make_unique<BinaryTaper>(),
                                              std::make_unique<BinaryDisplay>("bypass", "on"), true));
        mParameterManager.AddParameter(
            std::make_unique<Parameter<float>>("gain", "Gain", 5.f, std::make_unique<LinearTaper<float>>(0.f, 10.f),
                                               std::make_unique<NumberDisplay<float>>(2), true));
        const Result bypass = mPacketDispatcher.RegisterPacket("bypass", kBypassField);
        const Result gain = mPacketDispatcher.RegisterPacket("gain", kGainField);
        // Registers a packet for an identifier that has no parameter. The result is kept rather
        // than returned so that Initialize still succeeds, and a test checks that it is
        // kErrorUnknownParameter.
        unknownPacket = mPacketDispatcher.RegisterPacket("missing", 3);
        return bypass != kSuccess ? bypass : gain;
    }
    Result UpdateParameterNormalizedValue(ParamID id, double value, UpdateSource source) override
    {
        // Records every call before the base class handles it, including calls it refuses. A null
        // id is stored as "(null)" because a std::string cannot be built from a null pointer.
        updates.emplace_back(id != nullptr ? id : "(null)", source);
        return EffectParameters::UpdateParameterNormalizedValue(id, value, source);
    }

    // Starts at -1, so a failed lookup returns an impossible normalized value as well as failing
    // the expectation.
    double Value(const char* id) const
    {
        double value = -1.0;
        EXPECT_EQ(GetParameterNormalizedValue(id, &value), kSuccess);
        return value;
    }

    std::vector<std::pair<std::string, UpdateSource>> updates;
    Result unknownPacket = kSuccess;
};

class AaxEffectParameters : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(mEffect.Initialize(&mController), kSuccess); }

    RecordingController mController;
    TestEffect mEffect;
};

// Reads a 4-byte switch packet in host byte order. If the size is wrong it returns -1 and fails
// the expectation.
int32_t AsInt32(const std::vector<uint8_t>& bytes)
{
    int32_t value = -1;
    EXPECT_EQ(bytes.size(), sizeof value);
    if (bytes.size() == sizeof value)
        std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// A chunk record with room for `room` data bytes.
struct ChunkBuffer
{
    // Header plus room data bytes, every byte 0xAB. The size field starts as the room available
    // and the ID as 0.
    explicit ChunkBuffer(uint32_t room) : bytes(kChunkHeaderSize + room, 0xAB)
    {
        Chunk()->size = static_cast<int32_t>(room);
        Chunk()->chunkID = 0;
    }
    // Views the start of the vector as the chunk header; ChunkData gives the bytes after it.
    PlugInChunk* Chunk() { return reinterpret_cast<PlugInChunk*>(bytes.data()); }
    const PlugInChunk* Chunk() const { return reinterpret_cast<const PlugInChunk*>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// The little-endian writer of hand-made chunk data.
struct DataBuilder
{
    // Writes the lowest byte first: U32(1) gives 01 00 00 00.
    DataBuilder& U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // One entry is a 32-bit identifier length, the identifier bytes with no terminator, then the
    // double's 64 bits, lowest byte first. Entry("gain", 0.9) takes 4 + 4 + 8 = 16 bytes. When
    // lengthField is given it replaces the true length, so a test can write a length that lies;
    // UINT32_MAX means use id.size().
    DataBuilder& Entry(const std::string& id, double value, uint32_t lengthField = UINT32_MAX)
    {
        U32(lengthField == UINT32_MAX ? static_cast<uint32_t>(id.size()) : lengthField);
        data.insert(data.end(), id.begin(), id.end());
        uint64_t bits = 0;
        // memcpy takes the double's bit pattern without breaking aliasing rules.
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    // Copies the data into a buffer sized exactly for it, then overwrites the size field with
    // sizeField, which may be short, negative or otherwise untrue, and stamps the parameter chunk
    // ID.
    ChunkBuffer Record(int32_t sizeField) const
    {
        ChunkBuffer buffer(static_cast<uint32_t>(data.size()));
        std::memcpy(ChunkData(buffer.Chunk()), data.data(), data.size());
        buffer.Chunk()->size = sizeField;
        buffer.Chunk()->chunkID = EffectParameters::kParameterChunkID;
        return buffer;
    }
    ChunkBuffer Record() const { return Record(static_cast<int32_t>(data.size())); }
    std::vector<uint8_t> data;
};
} // namespace

TEST_F(AaxEffectParameters, DispatchPostsChangedPacketsOnly)
{
    // EffectInit registered a packet for "missing", which is not a parameter, and that
    // registration had to fail.
    EXPECT_EQ(mEffect.unknownPacket, kErrorUnknownParameter);

    // The first dispatch gives the algorithm every value, even unchanged.
    ASSERT_EQ(mEffect.GenerateCoefficients(), kSuccess);
    ASSERT_EQ(mController.packets.size(), 2u);
    EXPECT_EQ(mController.packets[0].field, kBypassField);
    // A bool switch travels as an int32, so false is 0.
    EXPECT_EQ(AsInt32(mController.packets[0].bytes), 0);
    EXPECT_EQ(mController.packets[1].field, kGainField);
    float gain = 0.f;
    ASSERT_EQ(mController.packets[1].bytes.size(), sizeof gain);
    std::memcpy(&gain, mController.packets[1].bytes.data(), sizeof gain);
    // The gain packet carries the plain value 5, not the normalized 0.5.
    EXPECT_FLOAT_EQ(gain, 5.f);

    mController.packets.clear();
    // Nothing changed since the last dispatch, so nothing is posted.
    ASSERT_EQ(mEffect.GenerateCoefficients(), kSuccess);
    EXPECT_TRUE(mController.packets.empty());

    ASSERT_EQ(mEffect.UpdateParameterNormalizedValue("bypass", 1.0, UpdateSource::kHost), kSuccess);
    ASSERT_EQ(mEffect.GenerateCoefficients(), kSuccess);
    ASSERT_EQ(mController.packets.size(), 1u);
    EXPECT_EQ(mController.packets[0].field, kBypassField);
    EXPECT_EQ(AsInt32(mController.packets[0].bytes), 1);
}

// Bypass is posted first and refused, so only gain is recorded and the dispatch reports
// kErrorFailed. On the next dispatch only bypass goes: gain was delivered, and bypass is still
// marked as changed.
TEST_F(AaxEffectParameters, PacketTheHostRefusedGoesAgainNextDispatch)
{
    mController.failPosts = 1;
    EXPECT_EQ(mEffect.GenerateCoefficients(), kErrorFailed);
    ASSERT_EQ(mController.packets.size(), 1u);
    EXPECT_EQ(mController.packets[0].field, kGainField);

    mController.packets.clear();
    ASSERT_EQ(mEffect.GenerateCoefficients(), kSuccess);
    ASSERT_EQ(mController.packets.size(), 1u);
    EXPECT_EQ(mController.packets[0].field, kBypassField);
}

TEST_F(AaxEffectParameters, UpdatesAndRequestsReachTheRightPlace)
{
    // Unknown and null identifiers are both refused as unknown, and NaN is refused as a bad
    // argument. Gain stays at its default, 5 on 0..10, which is 0.5.
    EXPECT_EQ(mEffect.UpdateParameterNormalizedValue("nope", 1.0, UpdateSource::kHost), kErrorUnknownParameter);
    EXPECT_EQ(mEffect.UpdateParameterNormalizedValue(nullptr, 1.0, UpdateSource::kHost), kErrorUnknownParameter);
    EXPECT_EQ(
        mEffect.UpdateParameterNormalizedValue("gain", std::numeric_limits<double>::quiet_NaN(), UpdateSource::kHost),
        kErrorBadArgument);
    EXPECT_DOUBLE_EQ(mEffect.Value("gain"), 0.5);

    // With a controller the effect's own moves are requests; the value waits for the host's answer.
    mEffect.updates.clear();
    // With a controller, set, touch and release become requests. Unknown identifiers are refused
    // before any request is posted, so only three requests appear.
    EXPECT_EQ(mEffect.SetParameterNormalizedValue("gain", 0.25), kSuccess);
    EXPECT_EQ(mEffect.TouchParameter("gain"), kSuccess);
    EXPECT_EQ(mEffect.ReleaseParameter("gain"), kSuccess);
    EXPECT_EQ(mEffect.SetParameterNormalizedValue("nope", 0.25), kErrorUnknownParameter);
    EXPECT_EQ(mEffect.TouchParameter("nope"), kErrorUnknownParameter);
    EXPECT_EQ(mController.requests, (std::vector<std::string>{"set gain 0.250000", "touch gain", "release gain"}));
    EXPECT_DOUBLE_EQ(mEffect.Value("gain"), 0.5);
    // No update call was made: the stored value changes only when the host answers.
    EXPECT_TRUE(mEffect.updates.empty());

    // Without one the value changes at once.
    TestEffect alone;
    // With no controller, SetParameterNormalizedValue goes straight through
    // UpdateParameterNormalizedValue with source kPlugIn.
    ASSERT_EQ(alone.Initialize(nullptr), kSuccess);
    EXPECT_EQ(alone.SetParameterNormalizedValue("gain", 0.25), kSuccess);
    EXPECT_DOUBLE_EQ(alone.Value("gain"), 0.25);
    ASSERT_EQ(alone.updates.size(), 1u);
    EXPECT_EQ(alone.updates[0].second, UpdateSource::kPlugIn);
    // Touch and dispatch still succeed when there is no controller to post to.
    EXPECT_EQ(alone.TouchParameter("gain"), kSuccess);
    EXPECT_EQ(alone.GenerateCoefficients(), kSuccess);
}

TEST_F(AaxEffectParameters, ResetFieldDataZeroesAndUninitializeDropsEverything)
{
    // Filled with 0xCD so that a field only partly zeroed would show.
    uint8_t field[12];
    std::memset(field, 0xCD, sizeof field);
    EXPECT_EQ(mEffect.ResetFieldData(kFieldPrivateData, field, sizeof field), kSuccess);
    for (uint8_t byte : field)
        EXPECT_EQ(byte, 0);
    // A null field with a non-zero size is refused.
    EXPECT_EQ(mEffect.ResetFieldData(kFieldPrivateData, nullptr, 4), kErrorBadArgument);

    // After Uninitialize there are no parameters and no controller, and a dispatch over nothing
    // still succeeds.
    ASSERT_EQ(mEffect.Uninitialize(), kSuccess);
    int32_t count = -1;
    EXPECT_EQ(mEffect.GetNumberOfParameters(&count), kSuccess);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mEffect.Controller(), nullptr);
    EXPECT_EQ(mEffect.GenerateCoefficients(), kSuccess);

    // A second Initialize starts afresh, with no duplicates refused.
    ASSERT_EQ(mEffect.Initialize(&mController), kSuccess);
    EXPECT_EQ(mEffect.GetNumberOfParameters(&count), kSuccess);
    // Two again: Uninitialize emptied the list, so EffectInit's additions were not refused as
    // duplicates.
    EXPECT_EQ(count, 2);
}

TEST_F(AaxEffectParameters, ParameterChunkRoundTrips)
{
    int32_t chunks = 0;
    uint32_t id = 0;
    // There is exactly one chunk, at index 0, and index 1 is out of range.
    ASSERT_EQ(mEffect.GetNumberOfChunks(&chunks), kSuccess);
    EXPECT_EQ(chunks, 1);
    ASSERT_EQ(mEffect.GetChunkIDFromIndex(0, &id), kSuccess);
    EXPECT_EQ(id, EffectParameters::kParameterChunkID);
    EXPECT_EQ(mEffect.GetChunkIDFromIndex(1, &id), kErrorBadArgument);

    ASSERT_EQ(mEffect.UpdateParameterNormalizedValue("bypass", 1.0, UpdateSource::kHost), kSuccess);
    ASSERT_EQ(mEffect.UpdateParameterNormalizedValue("gain", 0.125, UpdateSource::kHost), kSuccess);
    uint32_t size = 0;
    // The size reported here is used below both as the expected size field and as the end of the
    // written data.
    ASSERT_EQ(mEffect.GetChunkSize(id, &size), kSuccess);

    // Extra room: the record tells the size used and leaves no stale byte behind it.
    ChunkBuffer buffer(size + 16);
    ASSERT_EQ(mEffect.GetChunk(id, buffer.Chunk()), kSuccess);
    EXPECT_EQ(buffer.Chunk()->size, static_cast<int32_t>(size));
    EXPECT_EQ(buffer.Chunk()->chunkID, id);
    // These bytes were 0xAB before GetChunk, so each must have been zeroed.
    for (uint32_t i = size; i < size + 16; ++i)
        EXPECT_EQ(ChunkData(buffer.Chunk())[i], 0) << i;

    // The restored effect has no controller, so SetChunk applies the values at once. It makes one
    // update per entry, with source kChunk.
    TestEffect restored;
    ASSERT_EQ(restored.Initialize(nullptr), kSuccess);
    restored.updates.clear();
    ASSERT_EQ(restored.SetChunk(id, buffer.Chunk()), kSuccess);
    EXPECT_DOUBLE_EQ(restored.Value("bypass"), 1.0);
    EXPECT_DOUBLE_EQ(restored.Value("gain"), 0.125);
    ASSERT_EQ(restored.updates.size(), 2u);
    EXPECT_EQ(restored.updates[0].second, UpdateSource::kChunk);

    // Identifiers this effect does not have are skipped.
    ChunkBuffer other =
        DataBuilder().U32(1).U32(3).Entry("bypass", 0.0).Entry("gone", 0.3).Entry("gain", 0.75).Record();
    // Version 1, three entries; "gone" matches no parameter and is skipped while the other two
    // apply.
    ASSERT_EQ(restored.SetChunk(id, other.Chunk()), kSuccess);
    EXPECT_DOUBLE_EQ(restored.Value("bypass"), 0.0);
    EXPECT_DOUBLE_EQ(restored.Value("gain"), 0.75);
}

TEST_F(AaxEffectParameters, ChunkThatDoesNotFitOrIsUnknownIsRefused)
{
    const uint32_t prms = EffectParameters::kParameterChunkID;
    uint32_t size = 0;
    ASSERT_EQ(mEffect.GetChunkSize(prms, &size), kSuccess);
    // One byte too small: GetChunk is refused and no byte of the buffer changes, not even the
    // header.
    ChunkBuffer small(size - 1);
    const std::vector<uint8_t> before = small.bytes;
    EXPECT_NE(mEffect.GetChunk(prms, small.Chunk()), kSuccess);
    EXPECT_EQ(small.bytes, before);

    ChunkBuffer fits(size);
    // A chunk ID other than the parameter chunk is unknown to size, get and set alike.
    EXPECT_EQ(mEffect.GetChunkSize(0x4C756D62, &size), kErrorUnknownChunk);
    EXPECT_EQ(mEffect.GetChunk(0x4C756D62, fits.Chunk()), kErrorUnknownChunk);
    EXPECT_EQ(mEffect.SetChunk(0x4C756D62, fits.Chunk()), kErrorUnknownChunk);
    EXPECT_EQ(mEffect.SetChunk(prms, nullptr), kErrorBadArgument);
}

TEST_F(AaxEffectParameters, MalformedParameterChunkChangesNothing)
{
    // Version 1, count 2, then bypass (4 + 6 + 8 bytes) and gain (4 + 4 + 8): 8 + 18 + 16 = 42
    // bytes. goodSize - 12 = 30 cuts into the gain entry.
    const DataBuilder good = DataBuilder().U32(1).U32(2).Entry("bypass", 1.0).Entry("gain", 0.9);
    const int32_t goodSize = static_cast<int32_t>(good.data.size());
    DataBuilder trailing = good;
    trailing.data.push_back(0);

    const struct
    {
        const char* name;
        ChunkBuffer record;
    } cases[] = {
        {"truncated by a byte", good.Record(goodSize - 1)},
        {"size field short of the entries", good.Record(goodSize - 12)},
        {"negative size", good.Record(-1)},
        {"bytes left after the entries", trailing.Record()},
        {"count says more than the entries",
         DataBuilder().U32(1).U32(3).Entry("bypass", 1.0).Entry("gain", 0.9).Record()},
        {"huge count", DataBuilder().U32(1).U32(0xFFFFFFFF).Entry("bypass", 1.0).Record()},
        {"identifier length past the end", DataBuilder().U32(1).U32(1).Entry("bypass", 1.0, 5000).Record()},
        {"identifier length lies", DataBuilder().U32(1).U32(2).Entry("bypass", 1.0, 7).Entry("gain", 0.9).Record()},
        {"value out of range", DataBuilder().U32(1).U32(2).Entry("bypass", 1.0).Entry("gain", 1.5).Record()},
        {"value NaN", DataBuilder()
                          .U32(1)
                          .U32(2)
                          .Entry("bypass", 1.0)
                          .Entry("gain", std::numeric_limits<double>::quiet_NaN())
                          .Record()},
        {"unknown version", DataBuilder().U32(2).U32(2).Entry("bypass", 1.0).Entry("gain", 0.9).Record()},
        {"header cut", DataBuilder().U32(1).Record()},
    };
    // Each case has at least one entry that would be valid on its own, such as bypass 1.0 placed
    // first. Both values stay at their defaults and no update call is made, so the whole record is
    // checked before any entry is applied.
    for (const auto& c : cases)
    {
        mEffect.updates.clear();
        EXPECT_NE(mEffect.SetChunk(EffectParameters::kParameterChunkID, c.record.Chunk()), kSuccess) << c.name;
        EXPECT_TRUE(mEffect.updates.empty()) << c.name;
        EXPECT_DOUBLE_EQ(mEffect.Value("bypass"), 0.0) << c.name;
        EXPECT_DOUBLE_EQ(mEffect.Value("gain"), 0.5) << c.name;
    }

    // The same entries well formed do change the values.
    ChunkBuffer record = good.Record();
    // The good record is accepted, showing that the refusals above came from the damage to each
    // record.
    EXPECT_EQ(mEffect.SetChunk(EffectParameters::kParameterChunkID, record.Chunk()), kSuccess);
    EXPECT_DOUBLE_EQ(mEffect.Value("gain"), 0.9);
}
