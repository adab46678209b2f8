/*
 * Stands in for the AAX host in the plug-in hosts' tests. Block owns the channel buffers and the
 * fake nodes, and fills an AlgorithmContext with pointers into its own members. A test fills
 * packets, inputs or transport fields, passes the context to a host, then reads back outputs,
 * posted packets, view sizes or recorded parameter changes. Because the context points into the
 * Block itself, its vectors must not be resized once it is built.
 */
#pragma once
// The AAX host's side for the plug-in hosts' tests: MIDI nodes, a transport, a view container, an owner that
// records what it is told, and a context record with its channel buffers (2 inputs, 34 outputs).

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/EffectServices.h"
#include "platform/aax/ViewContainer.h"

namespace AaxTest
{
using namespace Velmaro::Aax;

// Input: hands the packets of the next block. Output: keeps what is posted (room reserved up front, so that
// posting allocates nothing).
class FakeMidiNode : public IMidiNode
{
public:
    // Posting stops storing once this capacity (at least 256) is full; later packets are dropped
    // but still answered with kSuccess.
    FakeMidiNode() { posted.reserve(256); }
    MidiStream* GetNodeBuffer() override
    {
        // The stream is rebuilt from packets on every call, so packets changed between blocks are
        // seen. The buffer pointer stays valid only until packets is next resized.
        stream.bufferSize = static_cast<uint32_t>(packets.size());
        // With no packets the node hands a null buffer and a size of 0.
        stream.buffer = packets.empty() ? nullptr : packets.data();
        return &stream;
    }
    Result PostMIDIPacket(MidiPacket* packet) override
    {
        if (posted.size() < posted.capacity())
            posted.push_back(*packet);
        return kSuccess;
    }

    std::vector<MidiPacket> packets;
    std::vector<MidiPacket> posted;

private:
    MidiStream stream;
};

inline MidiPacket Packet(uint32_t timestamp, std::array<uint8_t, 4> data, bool immediate = false)
{
    MidiPacket packet;
    packet.timestamp = timestamp;
    // Length is always 3; all four bytes are copied, so data[3] lies outside the stated length.
    packet.length = 3;
    for (size_t i = 0; i < 4; ++i)
        packet.data[i] = data[i];
    packet.immediate = immediate;
    return packet;
}

class FakeTransport : public ITransportNode
{
public:
    Result GetCurrentTempo(double* value) const override { return Give(value, tempo); }
    Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const override
    {
        *numerator = meter.first;
        *denominator = meter.second;
        return kSuccess;
    }
    Result GetCurrentTickPosition(int64_t* value) const override { return Give(value, ticks); }
    Result GetCurrentNativeSampleLocation(int64_t* value) const override { return Give(value, sample); }
    Result IsTransportPlaying(bool* value) const override { return Give(value, playing); }

    double tempo = 120.0;
    std::pair<int32_t, int32_t> meter{4, 4};
    int64_t ticks = 0;
    int64_t sample = 0;
    bool playing = false;

private:
    // Writes value through out and reports success; out is not checked for null.
    template <typename T>
    static Result Give(T* out, T value)
    {
        *out = value;
        return kSuccess;
    }
};

class FakeViewContainer : public IViewContainer
{
public:
    explicit FakeViewContainer(uintptr_t inWindow) : window(inWindow) {}
    ViewContainerType GetType() override { return ViewContainerType::kX11Window; }
    // The window handle is kept as an integer and handed back cast to a pointer.
    void* GetPtr() override { return reinterpret_cast<void*>(window); }
    Result SetViewSize(Point& size) override
    {
        // Each resize request is kept in call order, so a test can check every size asked for.
        sizes.push_back(size);
        return kSuccess;
    }

    uintptr_t window;
    std::vector<Point> sizes;
};

class FakeOwner : public IEffectServices
{
public:
    Result SetParameterNormalizedValue(ParamID id, double value) override
    {
        // Appends one pair per call, in call order; nothing is deduplicated.
        changes.emplace_back(id, value);
        return kSuccess;
    }
    // Touch and release are accepted but not recorded.
    Result TouchParameter(ParamID) override { return kSuccess; }
    Result ReleaseParameter(ParamID) override { return kSuccess; }
    IController* Controller() override { return nullptr; }

    std::vector<std::pair<std::string, double>> changes;
};

// One instance's record and everything it points to.
class Block
{
public:
    explicit Block(int32_t inLength = 256, float inRate = 48000.f) : length(inLength), rate(inRate)
    {
        // Each channel gets length zeroed samples.
        inputs.assign(kInputChannels, std::vector<float>(static_cast<size_t>(length), 0.f));
        outputs.assign(kOutputChannels, std::vector<float>(static_cast<size_t>(length), 0.f));
        // The pointer arrays are built only after every channel exists, so no later reallocation
        // can leave a taken data() pointer dangling.
        for (auto& channel : inputs)
            inputPointers.push_back(channel.data());
        for (auto& channel : outputs)
            outputPointers.push_back(channel.data());
        // The host reads bypass, rate and length through these pointers, so changing those fields
        // changes what the next block sees.
        context.bypass = &bypass;
        context.sampleRate = &rate;
        context.midiInput = &midiIn;
        context.midiOutput = &midiOut;
        context.transport = &transport;
        context.audioInputs = inputPointers.data();
        context.audioOutputs = outputPointers.data();
        context.bufferLength = &length;
        // Whatever the host stores through privateData lands in slot, which starts null.
        context.privateData = &slot;
    }
    // A copy would keep a context pointing back into the original Block.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void FillOutputs(float value)
    {
        // Keeps each channel's size and sets every sample to value.
        for (auto& channel : outputs)
            channel.assign(channel.size(), value);
    }

    int32_t length;
    float rate;
    int32_t bypass = 0;
    void* slot = nullptr;
    FakeMidiNode midiIn;
    FakeMidiNode midiOut;
    FakeTransport transport;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    AlgorithmContext context{};
};
} // namespace AaxTest
