// Fuzz target: the AAX module's 'Lumb' chunk as a host hands it back, restored into the built plug-in the
// way the module's VST3 host does it (the two-part record of the processor's and the controller's state).
// The chunk a host passes holds exactly the bytes it says it holds: the record is copied behind a chunk
// header whose size is the record's length, never more. An input of even length is the record itself
// (lengths, bounds); one of odd length is a state given to both sides in a well-formed record (the plug-in's
// own state parsing).
//
// Environment: LUMBRA_VST3_BUNDLE (the built bundle).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Tessel/src/vst3/CFakeHostVST3.h"
#include "platform/aax/EffectParameters.h"
#include "tests/fuzz/FuzzPlugin.h"

namespace
{
void PutLength(std::vector<uint8_t>& ioBytes, uint32_t inLength)
{
    for (int i = 0; i < 4; ++i)
        ioBytes.push_back(static_cast<uint8_t>(inLength >> (8 * i)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumbra_fuzz::FuzzPlugin& plugin = lumbra_fuzz::Plugin();
    if (size > (1u << 24))
        return 0;
    std::vector<uint8_t> record;
    if (size % 2 == 0)
    {
        record.assign(data, data + size);
    }
    else
    {
        PutLength(record, static_cast<uint32_t>(size));
        record.insert(record.end(), data, data + size);
        PutLength(record, static_cast<uint32_t>(size));
        record.insert(record.end(), data, data + size);
    }
    std::vector<uint8_t> chunkBytes(
        std::max<size_t>(Velmaro::Aax::kChunkHeaderSize + record.size(), sizeof(Velmaro::Aax::PlugInChunk)));
    auto* chunk = reinterpret_cast<Velmaro::Aax::PlugInChunk*>(chunkBytes.data());
    chunk->size = static_cast<int32_t>(record.size());
    if (!record.empty())
        std::memcpy(Velmaro::Aax::ChunkData(chunk), record.data(), record.size());
    CFakeHostVST3::SetStateOf(plugin.Component(), plugin.Controller(), static_cast<uint32_t>(chunk->size),
                              Velmaro::Aax::ChunkData(chunk));
    return 0;
}
