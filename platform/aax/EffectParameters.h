#pragma once
// The base of an AAX effect's parameters object: its parameters, the packets that carry parameter values to the
// algorithm, and its chunks (saved and restored by the host with a project).
//
// The host makes one per instance through the effect's factory, calls Initialize (which runs EffectInit), then
// from its threads: parameter updates, GenerateCoefficients before blocks, chunk calls; Uninitialize, then delete.
// Parameters are added during EffectInit only; afterwards the set is fixed and read from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/aax/AaxTypes.h"
#include "platform/aax/EffectServices.h"
#include "platform/aax/Parameters.h"

namespace Velmaro::Aax
{
// A chunk record: a 56-byte header whose first field is the size of the data area that follows it.
struct PlugInChunk
{
    int32_t size; // bytes in the data area
    int32_t version;
    uint32_t manufacturerID;
    uint32_t productID;
    uint32_t plugInID;
    uint32_t chunkID;
    char name[32];
    char data[1]; // the data area starts here; reach it with ChunkData
};
constexpr uint32_t kChunkHeaderSize = 56;
static_assert(offsetof(PlugInChunk, data) == kChunkHeaderSize, "the data area follows a 56-byte header");
static_assert(sizeof(PlugInChunk) == 60, "a record with a one-byte data area takes 60 bytes");

inline uint8_t* ChunkData(PlugInChunk* chunk)
{
    return reinterpret_cast<uint8_t*>(chunk) + kChunkHeaderSize;
}
inline const uint8_t* ChunkData(const PlugInChunk* chunk)
{
    return reinterpret_cast<const uint8_t*>(chunk) + kChunkHeaderSize;
}

// The effect's parameters, in the order they were added. Owns them.
class ParameterManager
{
public:
    // Refused (kErrorBadArgument) for a null parameter or an identifier already taken.
    Result AddParameter(std::unique_ptr<IParameter> parameter);
    int32_t NumParameters() const;
    // Null out of range.
    IParameter* GetParameter(int32_t index) const;
    // Null when no parameter has that identifier (or id is null).
    IParameter* GetParameterByID(ParamID id) const;
    void RemoveAll();

private:
    std::vector<std::unique_ptr<IParameter>> mParameters;
};

// How a registered parameter's value becomes a packet.
enum class PacketGenerator : int32_t
{
    kSingleValue = 0 // the parameter's packet value as it stands
};

// Posts a packet for a data-in port whenever its parameter changed since the last dispatch.
class PacketDispatcher
{
public:
    void Initialize(IController* controller, const ParameterManager* parameters);
    // A parameter's value goes to field; the first dispatch posts it even unchanged.
    Result RegisterPacket(ParamID id, FieldIndex field, PacketGenerator generator = PacketGenerator::kSingleValue);
    // Marks the packets of that parameter for the next dispatch; any thread, lock-free.
    void SetDirty(ParamID id);
    // Posts the marked packets to the controller; nothing without one.
    Result Dispatch();

private:
    struct Packet
    {
        IParameter* parameter = nullptr;
        FieldIndex field = 0;
        PacketGenerator generator = PacketGenerator::kSingleValue;
        std::unique_ptr<std::atomic<bool>> dirty;
    };
    IController* mController = nullptr;
    const ParameterManager* mParameters = nullptr;
    std::vector<Packet> mPackets;
};

class EffectParameters : public IEffectServices
{
public:
    // The chunks the base keeps: one, the parameters' values.
    static constexpr int32_t kBaseChunkCount = 1;
    static constexpr uint32_t kParameterChunkID = 0x70726D73; // 'prms'

    EffectParameters();
    ~EffectParameters() override;
    EffectParameters(const EffectParameters&) = delete;
    EffectParameters& operator=(const EffectParameters&) = delete;

    // Host side: connects the instance's controller (may be null) and runs EffectInit.
    Result Initialize(IController* controller);
    // Removes the parameters and forgets the controller.
    Result Uninitialize();

    // Adds the parameters; the base adds none.
    virtual Result EffectInit();
    // The host's change of a parameter: the parameter takes the value and its packets are marked.
    virtual Result UpdateParameterNormalizedValue(ParamID id, double value, UpdateSource source);
    // Fills a private-data field the algorithm's description declared; the base zeroes it.
    virtual Result ResetFieldData(FieldIndex field, void* data, uint32_t size);

    virtual Result GetNumberOfChunks(int32_t* count);
    virtual Result GetChunkIDFromIndex(int32_t index, uint32_t* id);
    // The size of the chunk's data area.
    virtual Result GetChunkSize(uint32_t id, uint32_t* size);
    // chunk->size on entry is the room in the data area; the base's chunk is refused when it does not fit.
    virtual Result GetChunk(uint32_t id, PlugInChunk* chunk);
    // Restores a chunk; a malformed one changes nothing and is refused.
    virtual Result SetChunk(uint32_t id, const PlugInChunk* chunk);

    // Host side, before a block: posts the packets of the parameters that changed.
    Result GenerateCoefficients();

    Result GetNumberOfParameters(int32_t* count) const;
    Result GetParameterNormalizedValue(ParamID id, double* value) const;
    const ParameterManager& Parameters() const { return mParameterManager; }

    // IEffectServices: the effect's own moves go to the host as requests (the host answers with
    // UpdateParameterNormalizedValue); without a controller the value is updated at once.
    Result SetParameterNormalizedValue(ParamID id, double value) override;
    Result TouchParameter(ParamID id) override;
    Result ReleaseParameter(ParamID id) override;
    IController* Controller() override { return mController; }

protected:
    ParameterManager mParameterManager;
    PacketDispatcher mPacketDispatcher;

private:
    IController* mController = nullptr;
};
} // namespace Velmaro::Aax
