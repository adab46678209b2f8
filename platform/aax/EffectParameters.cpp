/*
 * Keeps an effect instance's parameters, carries their changed values to the algorithm as packets,
 * and saves and restores their normalized values as the 'prms' chunk. A host update goes through
 * UpdateParameterNormalizedValue, which sets the parameter and marks its packets dirty;
 * GenerateCoefficients later posts each marked packet through the controller, clearing the mark,
 * or setting it again when posting fails. GetChunkSize and GetChunk size the chunk with
 * ParameterChunkSize, and GetChunk writes it through Writer. SetChunk reads it through Reader,
 * parsing and checking the whole record before it applies any value through the same update path.
 * Initialize and Uninitialize reset the dispatcher before the parameter list, since packets hold
 * raw pointers into it.
 */
#include "platform/aax/EffectParameters.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace Velmaro::Aax
{
namespace
{
// Null on either side never matches, so a null id finds no parameter and marks no packet.
bool SameID(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The 'prms' chunk's data area, little-endian throughout:
//   u32 format version, u32 entry count, then per entry: u32 identifier length, the identifier's bytes (no
//   terminator), the normalized value as the IEEE-754 bits of a double (u64).
// A reader takes exactly that: no byte missing, none left over.
constexpr uint32_t kParameterChunkVersion = 1;
// Version and entry count, four bytes each.
constexpr uint32_t kParameterChunkHeaderBytes = 8;
// Each entry's fixed part: the identifier length and the 8-byte value; the identifier's own bytes
// come on top of this.
constexpr uint32_t kEntryFixedBytes = 4 + 8;
// Longer identifiers are not ours; refusing them keeps a lying length from driving a large copy.
constexpr uint32_t kMaxIdentifierBytes = 1024;

// Appends little-endian fields to a buffer of mRoom bytes. A write that would pass the end is
// refused whole, with nothing written. Since mUsed never exceeds mRoom, the subtraction in each
// check cannot wrap.
class Writer
{
public:
    Writer(uint8_t* inData, uint32_t inRoom) : mData(inData), mRoom(inRoom) {}

    bool U32(uint32_t value)
    {
        if (mRoom - mUsed < 4)
            return false;
        // Lowest byte first: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            mData[mUsed++] = static_cast<uint8_t>(value >> (8 * i));
        return true;
    }
    bool U64(uint64_t value)
    {
        if (mRoom - mUsed < 8)
            return false;
        for (int i = 0; i < 8; ++i)
            mData[mUsed++] = static_cast<uint8_t>(value >> (8 * i));
        return true;
    }
    bool Bytes(const char* bytes, uint32_t count)
    {
        if (mRoom - mUsed < count)
            return false;
        std::memcpy(mData + mUsed, bytes, count);
        mUsed += count;
        return true;
    }
    uint32_t Used() const { return mUsed; }

private:
    uint8_t* mData;
    uint32_t mRoom;
    uint32_t mUsed = 0;
};

// Mirror of Writer over a record of mSize bytes; a read that would pass the end fails before any
// byte is consumed.
class Reader
{
public:
    Reader(const uint8_t* inData, uint32_t inSize) : mData(inData), mSize(inSize) {}

    bool U32(uint32_t& value)
    {
        if (Left() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(mData[mUsed++]) << (8 * i);
        return true;
    }
    bool U64(uint64_t& value)
    {
        if (Left() < 8)
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<uint64_t>(mData[mUsed++]) << (8 * i);
        return true;
    }
    bool Bytes(std::string& text, uint32_t count)
    {
        if (Left() < count)
            return false;
        // Replaces the string's earlier contents, so one string can be reused for every entry.
        text.assign(reinterpret_cast<const char*>(mData + mUsed), count);
        mUsed += count;
        return true;
    }
    uint32_t Left() const { return mSize - mUsed; }

private:
    const uint8_t* mData;
    uint32_t mSize;
    uint32_t mUsed = 0;
};

// Copies the bits rather than casting a pointer, keeping the exact bit pattern without breaking
// aliasing rules.
uint64_t DoubleBits(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double BitsDouble(uint64_t bits)
{
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The size of the parameters' chunk data; false when it would not fit a chunk's 32-bit size field.
bool ParameterChunkSize(const ParameterManager& parameters, uint32_t& size)
{
    // Worked size for two parameters named "1" and "gain": 8 + (12 + 1) + (12 + 4) = 37 bytes.
    uint64_t total = kParameterChunkHeaderBytes;
    for (int32_t i = 0; i < parameters.NumParameters(); ++i)
    {
        const size_t length = std::strlen(parameters.GetParameter(i)->Identifier());
        if (length > kMaxIdentifierBytes)
            return false;
        total += kEntryFixedBytes + length;
    }
    // Capped at INT32_MAX rather than UINT32_MAX because the chunk record's size field is a signed
    // 32-bit int.
    if (total > static_cast<uint64_t>(INT32_MAX))
        return false;
    size = static_cast<uint32_t>(total);
    return true;
}
} // namespace

// ParameterManager

Result ParameterManager::AddParameter(std::unique_ptr<IParameter> parameter)
{
    // Identifiers must be unique, since lookups, packets and the chunk all find a parameter by
    // identifier alone.
    if (!parameter || GetParameterByID(parameter->Identifier()) != nullptr)
        return kErrorBadArgument;
    mParameters.push_back(std::move(parameter));
    return kSuccess;
}

int32_t ParameterManager::NumParameters() const
{
    return static_cast<int32_t>(mParameters.size());
}

IParameter* ParameterManager::GetParameter(int32_t index) const
{
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return mParameters[static_cast<size_t>(index)].get();
}

IParameter* ParameterManager::GetParameterByID(ParamID id) const
{
    if (id == nullptr)
        return nullptr;
    // Linear search by string comparison, so each lookup costs time in proportion to the parameter
    // count.
    for (const auto& parameter : mParameters)
        if (SameID(parameter->Identifier(), id))
            return parameter.get();
    return nullptr;
}

void ParameterManager::RemoveAll()
{
    mParameters.clear();
}

// PacketDispatcher

void PacketDispatcher::Initialize(IController* controller, const ParameterManager* parameters)
{
    // Clearing the packets here matters: they hold raw pointers to parameters that the owner may
    // remove next.
    mController = controller;
    mParameters = parameters;
    mPackets.clear();
}

Result PacketDispatcher::RegisterPacket(ParamID id, FieldIndex field, PacketGenerator generator)
{
    // Only the single-value generator is accepted; any other is refused before a packet is made.
    if (generator != PacketGenerator::kSingleValue)
        return kErrorBadArgument;
    IParameter* parameter = mParameters != nullptr ? mParameters->GetParameterByID(id) : nullptr;
    if (parameter == nullptr)
        return kErrorUnknownParameter;
    // The dirty flag sits behind a unique_ptr because std::atomic cannot be moved, and the vector
    // moves packets when it grows.
    Packet packet;
    packet.parameter = parameter;
    packet.field = field;
    packet.generator = generator;
    // The algorithm has no value until the first dispatch.
    packet.dirty = std::make_unique<std::atomic<bool>>(true);
    mPackets.push_back(std::move(packet));
    return kSuccess;
}

void PacketDispatcher::SetDirty(ParamID id)
{
    // Every packet registered for this identifier is marked, so one parameter may feed several
    // fields.
    for (const Packet& packet : mPackets)
        if (SameID(packet.parameter->Identifier(), id))
            packet.dirty->store(true, std::memory_order_release);
}

Result PacketDispatcher::Dispatch()
{
    if (mController == nullptr)
        return kSuccess;
    Result result = kSuccess;
    for (const Packet& packet : mPackets)
    {
        // Exchange reads and clears the flag in one step. A SetDirty that lands while this packet
        // is being posted marks it again, and it goes out at the next dispatch instead of being
        // lost.
        if (!packet.dirty->exchange(false, std::memory_order_acq_rel))
            continue;
        // Room for any arithmetic value; a parameter never needs more.
        alignas(16) uint8_t payload[16];
        const uint32_t size = packet.parameter->GetPacketValue(payload, sizeof payload);
        // A size larger than the buffer means the value did not fit; nothing is posted for this
        // packet, and kErrorFailed becomes the result unless an error is already recorded.
        if (size > sizeof payload)
        {
            result = result != kSuccess ? result : kErrorFailed;
            continue;
        }
        // The loop goes on after a failure, so one refused packet does not hold back the others;
        // only the first error code is returned.
        const Result posted = mController->PostPacket(packet.field, payload, size);
        if (posted != kSuccess)
        {
            // Tried again at the next dispatch.
            packet.dirty->store(true, std::memory_order_release);
            if (result == kSuccess)
                result = posted;
        }
    }
    return result;
}

// EffectParameters

EffectParameters::EffectParameters() = default;
EffectParameters::~EffectParameters() = default;

Result EffectParameters::Initialize(IController* controller)
{
    try
    {
        mController = controller;
        // The dispatcher is reset first, so its packets are gone before the parameters they point
        // at are removed; EffectInit then adds the new set.
        mPacketDispatcher.Initialize(controller, &mParameterManager);
        mParameterManager.RemoveAll();
        // An exception from a subclass's EffectInit becomes kErrorFailed rather than crossing into
        // the host.
        return EffectInit();
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::Uninitialize()
{
    try
    {
        // The packets point at the parameters: they go first.
        mPacketDispatcher.Initialize(nullptr, nullptr);
        mParameterManager.RemoveAll();
        mController = nullptr;
        return kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::EffectInit()
{
    return kSuccess;
}

Result EffectParameters::UpdateParameterNormalizedValue(ParamID id, double value, UpdateSource /*source*/)
{
    try
    {
        IParameter* parameter = mParameterManager.GetParameterByID(id);
        if (parameter == nullptr)
            return kErrorUnknownParameter;
        // Only NaN is refused; any other value, in range or not, is handed to the parameter as it
        // is.
        if (std::isnan(value))
            return kErrorBadArgument;
        parameter->SetNormalizedValue(value);
        // The mark is set after the value, so a dispatch that sees the mark reads the new value.
        mPacketDispatcher.SetDirty(id);
        return kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::ResetFieldData(FieldIndex /*field*/, void* data, uint32_t size)
{
    // A zero size succeeds even with null data; any other size zeroes the whole field.
    if (size == 0)
        return kSuccess;
    if (data == nullptr)
        return kErrorBadArgument;
    std::memset(data, 0, size);
    return kSuccess;
}

Result EffectParameters::GetNumberOfChunks(int32_t* count)
{
    if (count == nullptr)
        return kErrorBadArgument;
    *count = kBaseChunkCount;
    return kSuccess;
}

Result EffectParameters::GetChunkIDFromIndex(int32_t index, uint32_t* id)
{
    // Only index 0 exists, matching kBaseChunkCount.
    if (id == nullptr || index != 0)
        return kErrorBadArgument;
    *id = kParameterChunkID;
    return kSuccess;
}

Result EffectParameters::GetChunkSize(uint32_t id, uint32_t* size)
{
    try
    {
        if (id != kParameterChunkID)
            return kErrorUnknownChunk;
        if (size == nullptr)
            return kErrorBadArgument;
        uint32_t needed = 0;
        if (!ParameterChunkSize(mParameterManager, needed))
            return kErrorFailed;
        *size = needed;
        return kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::GetChunk(uint32_t id, PlugInChunk* chunk)
{
    try
    {
        if (id != kParameterChunkID)
            return kErrorUnknownChunk;
        if (chunk == nullptr)
            return kErrorBadArgument;
        uint32_t needed = 0;
        if (!ParameterChunkSize(mParameterManager, needed))
            return kErrorFailed;
        // Checked before anything is written: a negative size, or less room than needed, is
        // refused and leaves the record untouched.
        if (chunk->size < 0 || static_cast<uint32_t>(chunk->size) < needed)
            return kErrorBadArgument;

        const uint32_t room = static_cast<uint32_t>(chunk->size);
        uint8_t* data = ChunkData(chunk);
        // The writer is bounded by needed, not room, and the check below demands that exactly
        // needed bytes be written, so what is written must match the size just computed.
        Writer writer(data, needed);
        bool ok =
            writer.U32(kParameterChunkVersion) && writer.U32(static_cast<uint32_t>(mParameterManager.NumParameters()));
        for (int32_t i = 0; ok && i < mParameterManager.NumParameters(); ++i)
        {
            const IParameter* parameter = mParameterManager.GetParameter(i);
            const char* identifier = parameter->Identifier();
            const auto length = static_cast<uint32_t>(std::strlen(identifier));
            ok = writer.U32(length) && writer.Bytes(identifier, length) &&
                 writer.U64(DoubleBits(parameter->GetNormalizedValue()));
        }
        if (!ok || writer.Used() != needed)
            return kErrorFailed;
        // Nothing of an earlier record is left behind the data.
        std::memset(data + needed, 0, room - needed);
        // On return the size field holds the bytes written rather than the room that was given.
        chunk->size = static_cast<int32_t>(needed);
        chunk->chunkID = id;
        return kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::SetChunk(uint32_t id, const PlugInChunk* chunk)
{
    try
    {
        if (id != kParameterChunkID)
            return kErrorUnknownChunk;
        if (chunk == nullptr || chunk->size < 0)
            return kErrorBadArgument;

        // Read and check the whole record before a value changes.
        Reader reader(ChunkData(chunk), static_cast<uint32_t>(chunk->size));
        uint32_t version = 0;
        uint32_t count = 0;
        // Each entry takes at least kEntryFixedBytes, so count is bounded by the bytes left. A
        // 37-byte record has 29 bytes after the header, which allows at most 2 entries, so reserve
        // can never be asked for more than the data could hold.
        if (!reader.U32(version) || !reader.U32(count) || version != kParameterChunkVersion ||
            count > reader.Left() / kEntryFixedBytes)
            return kErrorBadArgument;
        std::vector<std::pair<IParameter*, double>> values;
        values.reserve(count);
        std::string identifier;
        // If an identifier appears twice in the record, both entries are kept and applied in
        // order, so the later value wins.
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t length = 0;
            uint64_t bits = 0;
            if (!reader.U32(length) || length > kMaxIdentifierBytes || !reader.Bytes(identifier, length) ||
                !reader.U64(bits))
                return kErrorBadArgument;
            const double value = BitsDouble(bits);
            // The range test is negated so that NaN, which fails every comparison, is refused
            // along with values outside 0 to 1.
            if (!(value >= 0.0 && value <= 1.0))
                return kErrorBadArgument;
            // A parameter this build no longer has is skipped.
            if (IParameter* parameter = mParameterManager.GetParameterByID(identifier.c_str()))
                values.emplace_back(parameter, value);
        }
        // Trailing bytes make the whole record invalid, even when every entry read cleanly.
        if (reader.Left() != 0)
            return kErrorBadArgument;

        Result result = kSuccess;
        // Values go through the normal update path so their packets are marked. A failed update
        // does not stop the rest, and the first failure is returned.
        for (const auto& [parameter, value] : values)
        {
            const Result updated = UpdateParameterNormalizedValue(parameter->Identifier(), value, UpdateSource::kChunk);
            if (updated != kSuccess && result == kSuccess)
                result = updated;
        }
        return result;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::GenerateCoefficients()
{
    try
    {
        // Nothing is posted when no controller is connected; Dispatch returns success in that
        // case.
        return mPacketDispatcher.Dispatch();
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::GetNumberOfParameters(int32_t* count) const
{
    if (count == nullptr)
        return kErrorBadArgument;
    *count = mParameterManager.NumParameters();
    return kSuccess;
}

Result EffectParameters::GetParameterNormalizedValue(ParamID id, double* value) const
{
    const IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (parameter == nullptr)
        return kErrorUnknownParameter;
    if (value == nullptr)
        return kErrorBadArgument;
    *value = parameter->GetNormalizedValue();
    return kSuccess;
}

Result EffectParameters::SetParameterNormalizedValue(ParamID id, double value)
{
    try
    {
        if (mParameterManager.GetParameterByID(id) == nullptr)
            return kErrorUnknownParameter;
        if (std::isnan(value))
            return kErrorBadArgument;
        // With a controller the value is not changed here; it changes only when the host answers
        // with UpdateParameterNormalizedValue.
        if (mController != nullptr)
            return mController->PostSetValueRequest(id, value);
        return UpdateParameterNormalizedValue(id, value, UpdateSource::kPlugIn);
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::TouchParameter(ParamID id)
{
    try
    {
        if (mParameterManager.GetParameterByID(id) == nullptr)
            return kErrorUnknownParameter;
        // Without a controller a gesture has nothing to report and simply succeeds.
        return mController != nullptr ? mController->PostTouchRequest(id) : kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectParameters::ReleaseParameter(ParamID id)
{
    try
    {
        if (mParameterManager.GetParameterByID(id) == nullptr)
            return kErrorUnknownParameter;
        return mController != nullptr ? mController->PostReleaseRequest(id) : kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}
} // namespace Velmaro::Aax
