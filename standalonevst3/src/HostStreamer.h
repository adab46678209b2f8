#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "platform/SpscRing.h"
#include "platform/vst3/HostProcessData.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace Velmaro::Standalone
{
class Vst3Plugin;

// Runs the hosted plug-in on the audio device: the device's audio callback and the MIDI callback of every
// enabled MIDI input.
//
// Threads: the message thread builds it, posts commands and sets the device record; the audio thread runs the
// blocks and, at the end of each, the pending commands (so the plug-in is never set up while it processes);
// each MIDI input's thread hands its messages over through a ring of its own. The audio thread takes no lock,
// waits on nothing and allocates nothing, except while a CONNECT or RECONNECT sets up the plug-in between
// blocks.
class HostStreamer : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    enum Command : int32_t
    {
        kConnect = 0,
        kDisconnect = 1,
        kReconnect = 2
    };

    // Largest block the plug-in is set up for; a longer block is not processed (its output stays silent).
    static constexpr int kMaxBlockSize = 32768;
    // Room of the event list: a block's events beyond it are refused.
    static constexpr int kMaxEventsPerBlock = 50;
    // MIDI inputs that can be registered at once, and the messages each may have pending.
    static constexpr int kMaxMidiInputs = 16;
    static constexpr int kMidiRingSize = 1024;

    // Monotonic time in nanoseconds; the default is the steady clock. Tests pass their own to place MIDI
    // messages in a block.
    using Clock = int64_t (*)();

    explicit HostStreamer(Clock inClock = nullptr);
    // Releases the plug-in as DISCONNECT does. Call after the device and the MIDI inputs stopped calling.
    ~HostStreamer() override;
    HostStreamer(const HostStreamer&) = delete;
    HostStreamer& operator=(const HostStreamer&) = delete;

    // "CONNECT", "DISCONNECT", "RECONNECT", or "ERROR" for any other code.
    static const char* CommandName(int32_t inCmd);

    // ---- message thread

    // The plug-in CONNECT takes (not owned; it must outlive its connection).
    void SetPluginToConnect(Vst3Plugin* inPlugin);
    Vst3Plugin* GetPluginToConnect() const;

    // Queues a command for the thread that runs the blocks. False when the queue is full: the command is
    // dropped and logged.
    bool PostCommand(int32_t inCmd);

    // Runs the queued commands now, on the calling thread: for the message thread while no device runs. While a
    // block is running, it does nothing (the block's end runs them).
    void ProcessPendingCommands();

    // The device record: the output device name, sample rate and buffer size that the next connection logs
    // and sets the plug-in up with.
    void SetDeviceRecord(const juce::AudioDeviceManager::AudioDeviceSetup& inSetup);
    void SetDeviceRecordSampleRate(double inSampleRate);
    void SetDeviceRecordBufferSize(int inBufferSize);
    juce::AudioDeviceManager::AudioDeviceSetup GetDeviceRecord() const;

    // Gives a MIDI input a ring of its own: call before the input starts. The pointer only tells inputs apart
    // (it is never followed). False when every ring is taken or the input is null (logged). An input that was
    // not added takes a free ring with its first message.
    bool AddMidiInput(const juce::MidiInput* inInput);
    // Frees the input's ring: call after the input stopped. Messages still pending are played.
    void RemoveMidiInput(const juce::MidiInput* inInput);

    // ---- any thread

    // The plug-in is set up and processes the blocks.
    bool IsConnected() const;

    // ---- audio thread

    void audioDeviceIOCallbackWithContext(const float* const* inInputChannelData, int inNumInputChannels,
                                          float* const* outOutputChannelData, int inNumOutputChannels, int inNumSamples,
                                          const juce::AudioIODeviceCallbackContext& inContext) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* inDevice) override;
    void audioDeviceStopped() override;

    // ---- MIDI input thread

    // Stamps the message with its arrival time and queues it in the input's ring. Dropped: messages that are
    // not 2 or 3 bytes long, those of a null source or of an input that finds no free ring, those of a full
    // ring.
    void handleIncomingMidiMessage(juce::MidiInput* inSource, const juce::MidiMessage& inMessage) override;
    void handlePartialSysexMessage(juce::MidiInput* inSource, const juce::uint8* inData, int inNumBytesSoFar,
                                   double inTimestamp) override;

private:
    struct MidiItem
    {
        int64_t stamp = 0;
        uint8_t bytes[3] = {0, 0, 0};
        uint8_t size = 0;
    };
    struct MidiInputRing
    {
        std::atomic<const juce::MidiInput*> input{nullptr};
        Platform::SpscRing<MidiItem, kMidiRingSize> ring;
    };
    class DeviceRecordBuffer;

    void ProcessCommands();
    bool Connect();
    void Disconnect();
    void AllocateBuses(Steinberg::Vst::IComponent& inComponent);
    void FreeBuses();
    void ProcessBlock(float* const* inOutputs, int inNumOutputs, int inNumSamples);
    void FillEventList(int inNumSamples);
    void ConvertMidi(const MidiItem& inItem, int inSampleOffset);
    void LogProcessingFailure(const char* inWhat);

    Platform::SpscRing<int32_t, 32> mCommandFifo;
    std::unique_ptr<DeviceRecordBuffer> mDeviceRecord;
    std::atomic<Vst3Plugin*> mPluginToConnect{nullptr};
    Vst3Plugin* mPlugin = nullptr;
    Vst3Plugin* mLastPlugin = nullptr;
    std::array<uint8_t, 16> mController33Values{};
    std::array<uint8_t, 16> mController1Values{};
    std::atomic<bool> mConnected{false};

    Steinberg::Vst::ProcessData mProcessData{};
    Steinberg::Vst::ProcessContext mProcessContext{};
    Steinberg::Vst::ProcessSetup mProcessSetup{};
    Steinberg::Vst::EventList mEventList{kMaxEventsPerBlock};

    // Bus arrays of the connected plug-in, made by CONNECT: per bus its channel pointers, and a buffer of
    // kMaxBlockSize samples for each output channel the device does not feed.
    std::vector<Steinberg::Vst::AudioBusBuffers> mInputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> mOutputBuses;
    std::vector<std::vector<Steinberg::Vst::Sample32*>> mInputChannels;
    std::vector<std::vector<Steinberg::Vst::Sample32*>> mOutputChannels;
    std::vector<std::vector<float>> mSpareOutputs;

    Clock mClock;
    std::unique_ptr<MidiInputRing[]> mMidiInputs;
    // Held by whoever runs a block or the commands: the two never overlap.
    std::atomic<bool> mBusy{false};
};
}
