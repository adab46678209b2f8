// An effect instance in the AAX test host: its controller, its blocks and its chunks.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FourCharCode.h"
#include "tests/Tessel/aax/host/AaxHost.h"

namespace AaxTest
{
namespace
{
using namespace Velmaro::Aax;

// Formats with "%.9g", so the journal shows up to nine significant digits: 0.5 prints as "0.5" and
// 1.0/3 as "0.333333333". The 32-byte buffer holds any such output.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Writes "null" for a null ID instead of building a std::string from a null pointer, so journaled
// requests with no ID still print.
std::string Text(ParamID id)
{
    return id != nullptr ? std::string(id) : std::string("null");
}
} // namespace

// The same code serves as the chunk ID that the tool asks for, and as the product and plug-in IDs
// written into every chunk header by GetChunkWithRoom.
uint32_t LumbChunkID()
{
    return Velmaro::Platform::FourCharCode("Lumb");
}

// ---- HostController

Result HostController::GetSampleRate(float* sampleRate) const
{
    // A null out pointer gets kErrorNullObject and nothing is written.
    if (sampleRate == nullptr)
        return kErrorNullObject;
    *sampleRate = mSampleRate;
    return kSuccess;
}

// Copies the payload, journals it, and keeps only the latest payload for each field. A second post
// to the same field replaces the first one's bytes, so PacketValue always reads the most recent
// post.
Result HostController::PostPacket(FieldIndex field, const void* payload, uint32_t size)
{
    std::vector<uint8_t> bytes;
    // A null payload is stored as an empty byte vector whatever size says, though the journal line
    // still carries the given size.
    if (payload != nullptr)
        bytes.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
    std::string shown = "-";
    // Shows only the first four bytes, read as an int32 in host byte order; shorter payloads show
    // "-". Example: an int32 of 1 posted with size 4 logs "PostPacket <field> 4 1".
    if (bytes.size() >= sizeof(int32_t))
    {
        int32_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        shown = std::to_string(value);
    }
    // The lock is taken only after copying and formatting, and it covers both the journal line and
    // the packet table, so they change together.
    std::lock_guard<std::mutex> lock(mGuard);
    mJournal.push_back("PostPacket " + std::to_string(field) + " " + std::to_string(size) + " " + shown);
    const auto found = std::find_if(mPackets.begin(), mPackets.end(), [&](const auto& p) { return p.first == field; });
    if (found != mPackets.end())
        found->second = std::move(bytes);
    else
        mPackets.emplace_back(field, std::move(bytes));
    return kSuccess;
}

Result HostController::PostSetValueRequest(ParamID id, double normalized)
{
    // Journaling comes before the effect is called, so the request line precedes anything the
    // update itself journals.
    Note("PostSetValueRequest " + Text(id) + " " + Number(normalized));
    // The host answers at once, as a host whose automation follows the plug-in does.
    if (mEffect == nullptr || id == nullptr)
        return kSuccess;
    // The value goes straight back into the effect as a host update, and the effect's result is
    // returned to the caller.
    return mEffect->UpdateParameterNormalizedValue(id, normalized, UpdateSource::kHost);
}

Result HostController::PostTouchRequest(ParamID id)
{
    // Touch and release are only journaled; they change no value.
    Note("PostTouchRequest " + Text(id));
    return kSuccess;
}

Result HostController::PostReleaseRequest(ParamID id)
{
    Note("PostReleaseRequest " + Text(id));
    return kSuccess;
}

// Returns 0 when the field was never posted. A payload shorter than four bytes fills only the
// lowest-addressed bytes and leaves the rest zero; an empty one copies nothing and gives 0.
int32_t HostController::PacketValue(FieldIndex field) const
{
    std::lock_guard<std::mutex> lock(mGuard);
    for (const auto& packet : mPackets)
        if (packet.first == field)
        {
            int32_t value = 0;
            std::memcpy(&value, packet.second.data(), std::min(packet.second.size(), sizeof value));
            return value;
        }
    return 0;
}

bool HostController::HasPacket(FieldIndex field) const
{
    std::lock_guard<std::mutex> lock(mGuard);
    return std::any_of(mPackets.begin(), mPackets.end(), [&](const auto& p) { return p.first == field; });
}

std::vector<std::string> HostController::Journal() const
{
    // Returns a copy made under the lock, so callers can read it while other threads keep posting.
    std::lock_guard<std::mutex> lock(mGuard);
    return mJournal;
}

void HostController::ClearJournal()
{
    std::lock_guard<std::mutex> lock(mGuard);
    mJournal.clear();
}

void HostController::Note(std::string line)
{
    std::lock_guard<std::mutex> lock(mGuard);
    mJournal.push_back(std::move(line));
}

// ---- AaxInstance

AaxInstance::AaxInstance(const AaxModule& module, const InstanceSettings& settings)
    : mModule(module),
      mSettings(settings),
      mController(settings.sampleRate),
      mBlock(std::make_unique<Block>(settings.blockSize, settings.sampleRate))
{
    // Without a factory the instance keeps a null effect. Calls that need one then return
    // kErrorNullObject or empty results, and mError tells why.
    if (module.GetDescription().effectFactory == nullptr)
    {
        mError = "the module registered no effect factory (proc pointer 0)";
        return;
    }
    // The instance owns the created effect and deletes it in the destructor.
    mEffect = module.CreateEffect();
    if (mEffect == nullptr)
    {
        mError = "the effect factory gave no effect";
        return;
    }
    // The controller is bound before Initialize, so set-value requests posted during
    // initialization already reach the effect.
    mController.SetEffect(mEffect);
    // kCreated stops after creation; any other stage initializes, and kReady also resets the
    // private data field.
    if (settings.stage != InstanceSettings::Stage::kCreated)
        Initialize();
    if (settings.stage == InstanceSettings::Stage::kReady)
        ResetPrivateData();
}

AaxInstance::~AaxInstance()
{
    // Uninitialize runs whenever Initialize was attempted, even a failed one. The controller is
    // detached before the delete, so no later request reaches a deleted effect.
    if (mEffect == nullptr)
        return;
    if (mInitialized)
        mEffect->Uninitialize();
    mController.SetEffect(nullptr);
    delete mEffect;
}

Result AaxInstance::Initialize()
{
    if (mEffect == nullptr)
        return kErrorNullObject;
    if (!mInitialized)
    {
        // Set before the call, so Initialize runs at most once per instance even when it fails;
        // later calls return the stored result.
        mInitialized = true;
        mInitializeResult = mEffect->Initialize(&mController);
        if (mInitializeResult != kSuccess)
            mError = "Initialize failed with " + std::to_string(mInitializeResult);
    }
    return mInitializeResult;
}

Result AaxInstance::ResetPrivateData()
{
    if (mEffect == nullptr)
        return kErrorNullObject;
    if (!mReset)
    {
        mReset = true;
        // Passes the address of the block's slot and the size of one pointer for
        // kFieldPrivateData. Like Initialize, it runs once and its result is kept.
        mResetResult = mEffect->ResetFieldData(kFieldPrivateData, &mBlock->slot, sizeof(void*));
        if (mResetResult != kSuccess)
            mError = "ResetFieldData failed with " + std::to_string(mResetResult);
    }
    return mResetResult;
}

std::vector<std::string> AaxInstance::ParameterIDs() const
{
    std::vector<std::string> ids;
    if (mEffect == nullptr)
        return ids;
    const ParameterManager& parameters = mEffect->Parameters();
    // Indexes where GetParameter returns null are skipped, so the list can be shorter than
    // NumParameters.
    for (int32_t i = 0; i < parameters.NumParameters(); ++i)
        if (const IParameter* parameter = parameters.GetParameter(i))
            ids.emplace_back(parameter->Identifier());
    return ids;
}

Result AaxInstance::SetParameter(const std::string& id, double normalized)
{
    if (mEffect == nullptr)
        return kErrorNullObject;
    return mEffect->UpdateParameterNormalizedValue(id.c_str(), normalized, UpdateSource::kHost);
}

double AaxInstance::GetParameter(const std::string& id) const
{
    // -1 is the not-found signal; the tool treats any negative result as an unknown parameter.
    double value = -1.0;
    if (mEffect == nullptr || mEffect->GetParameterNormalizedValue(id.c_str(), &value) != kSuccess)
        return -1.0;
    return value;
}

void AaxInstance::PrepareBlock(const std::vector<MidiEvent>& events)
{
    Block& block = *mBlock;
    if (mEffect != nullptr)
        mEffect->GenerateCoefficients();
    // Bypass comes from the latest packet posted for kFieldBypass, or 0 if none was posted.
    block.bypass = mController.PacketValue(kFieldBypass);
    block.midiIn.packets.clear();
    block.midiOut.posted.clear();
    // Events carry absolute sample positions, and only those in [mPosition, mPosition + length)
    // enter this block, stamped relative to its start. Example: with length 256 at position 512,
    // an event at 700 gets timestamp 188, and one at 768 waits for the next block.
    const int64_t end = mPosition + block.length;
    for (const MidiEvent& event : events)
        if (event.sample >= mPosition && event.sample < end)
        {
            MidiPacket packet = Packet(static_cast<uint32_t>(event.sample - mPosition),
                                       {event.bytes[0], event.bytes[1], event.bytes[2], 0});
            block.midiIn.packets.push_back(packet);
        }
    // A stable sort keeps events that share a timestamp in the order the caller gave them.
    std::stable_sort(block.midiIn.packets.begin(), block.midiIn.packets.end(),
                     [](const MidiPacket& a, const MidiPacket& b) { return a.timestamp < b.timestamp; });
    block.transport.playing = mPlaying;
    block.transport.sample = mPosition;
    // quarters = samples / rate * tempo / 60. Example: position 48000 at 48000 Hz and tempo 120
    // gives 2 quarter notes, which are then scaled by kTicksPerQuarterNote.
    const double quarters = static_cast<double>(mPosition) / block.rate * block.transport.tempo / 60.0;
    block.transport.ticks = static_cast<int64_t>(quarters * static_cast<double>(kTicksPerQuarterNote));
}

void AaxInstance::FinishBlock()
{
    // Must follow the process call, so the next PrepareBlock sees the next window of events and
    // transport.
    mPosition += mBlock->length;
}

bool AaxInstance::RenderBlock(const std::vector<MidiEvent>& events)
{
    return RenderTogether({this}, events);
}

bool AaxInstance::RenderTogether(const std::vector<AaxInstance*>& instances, const std::vector<MidiEvent>& events)
{
    if (instances.empty())
        return true;
    // Every listed instance is processed by the first instance's module procedure, in one call
    // that receives the begin and end of the array of context pointers.
    const ProcessProc process = instances.front()->mModule.Process();
    if (process == nullptr)
    {
        // When the procedure is missing, every instance gets the error and none advances its
        // position.
        for (AaxInstance* instance : instances)
            instance->mError = "the module registered no render procedure";
        return false;
    }
    std::vector<AlgorithmContext*> records;
    for (AaxInstance* instance : instances)
    {
        instance->PrepareBlock(events);
        records.push_back(&instance->mBlock->context);
    }
    process(records.data(), records.data() + records.size());
    for (AaxInstance* instance : instances)
        instance->FinishBlock();
    return true;
}

bool AaxInstance::Render(int blocks, const std::vector<MidiEvent>& events, Recording& out)
{
    out.sampleRate = mSettings.sampleRate;
    // Channels are sized only when empty; otherwise blocks are appended, so one Recording can
    // collect several renders.
    if (out.channels.empty())
        out.channels.resize(kOutputChannels);
    const int64_t start = mPosition;
    std::vector<MidiEvent> shifted = events;
    for (MidiEvent& event : shifted)
        event.sample += start;
    for (int i = 0; i < blocks; ++i)
    {
        // A failure returns at once, and blocks already appended stay in out.
        if (!RenderBlock(shifted))
            return false;
        // Copies min(recording channels, block outputs) channels per block.
        for (size_t c = 0; c < out.channels.size() && c < mBlock->outputs.size(); ++c)
            out.channels[c].insert(out.channels[c].end(), mBlock->outputs[c].begin(), mBlock->outputs[c].end());
    }
    return true;
}

std::vector<uint32_t> AaxInstance::ChunkIDs() const
{
    std::vector<uint32_t> ids;
    int32_t count = 0;
    if (mEffect == nullptr || mEffect->GetNumberOfChunks(&count) != kSuccess)
        return ids;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        // IDs whose lookup fails are skipped, so the result can be shorter than count.
        if (mEffect->GetChunkIDFromIndex(i, &id) == kSuccess)
            ids.push_back(id);
    }
    return ids;
}

Result AaxInstance::GetChunk(uint32_t id, std::vector<uint8_t>& record) const
{
    record.clear();
    if (mEffect == nullptr)
        return kErrorNullObject;
    uint32_t size = 0;
    // Asks the size first and then allocates exactly that room. A failing size query returns its
    // error and leaves the record empty.
    const Result sized = mEffect->GetChunkSize(id, &size);
    if (sized != kSuccess)
        return sized;
    return GetChunkWithRoom(id, size, record);
}

Result AaxInstance::GetChunkWithRoom(uint32_t id, uint32_t room, std::vector<uint8_t>& record) const
{
    record.clear();
    if (mEffect == nullptr)
        return kErrorNullObject;
    // The buffer is header plus room, but never smaller than PlugInChunk, so the header fields
    // stay writable even when room is 0.
    record.assign(std::max<size_t>(kChunkHeaderSize + static_cast<size_t>(room), sizeof(PlugInChunk)), 0);
    auto* chunk = reinterpret_cast<PlugInChunk*>(record.data());
    chunk->size = static_cast<int32_t>(room);
    chunk->manufacturerID = Velmaro::Platform::FourCharCode("Velm");
    chunk->productID = LumbChunkID();
    chunk->plugInID = LumbChunkID();
    chunk->chunkID = id;
    return mEffect->GetChunk(id, chunk);
}

Result AaxInstance::SetChunk(uint32_t id, const std::vector<uint8_t>& record) const
{
    if (mEffect == nullptr)
        return kErrorNullObject;
    // Records shorter than a PlugInChunk are refused with kErrorBadArgument and never reach the
    // effect.
    if (record.size() < sizeof(PlugInChunk))
        return kErrorBadArgument;
    return mEffect->SetChunk(id, reinterpret_cast<const PlugInChunk*>(record.data()));
}

int32_t AaxInstance::ChunkSize(const std::vector<uint8_t>& record)
{
    // Returns 0 for records shorter than the header; otherwise returns the first four bytes as an
    // int32 in host order.
    if (record.size() < kChunkHeaderSize)
        return 0;
    int32_t size = 0;
    std::memcpy(&size, record.data(), sizeof size);
    return size;
}

std::vector<uint8_t> AaxInstance::ChunkBytes(const std::vector<uint8_t>& record)
{
    const int32_t size = ChunkSize(record);
    // Returns nothing when size is zero or negative. Because ChunkSize gives 0 for records shorter
    // than the header, the subtraction below cannot wrap.
    if (size <= 0)
        return {};
    const size_t available = record.size() - kChunkHeaderSize;
    // Clipped to what the record holds: with size 100 but only 60 bytes after the header, 60 bytes
    // come back.
    const size_t taken = std::min(available, static_cast<size_t>(size));
    const uint8_t* data = record.data() + kChunkHeaderSize;
    return std::vector<uint8_t>(data, data + taken);
}
} // namespace AaxTest
