/*
 * Connects a VST3 plug-in to the audio device and the MIDI inputs. The device callback clears its
 * outputs, runs one block through the connected plug-in and then drains the command FIFO (CONNECT,
 * DISCONNECT, RECONNECT). While no device runs, the message thread drains that FIFO through
 * ProcessPendingCommands, and the mBusy flag lets only one of the two run at a time. Each MIDI
 * input pushes time-stamped messages into a ring of its own, and FillEventList merges them into
 * VST3 events at the start of each block. The message thread publishes the device setup through a
 * three-copy buffer, and Connect reads it for the sample rate.
 */
#include "standalonevst3/src/HostStreamer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "log/CLog.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "standalonevst3/src/Vst3Plugin.h"

namespace Velmaro::Standalone
{
using namespace Steinberg;
using namespace Steinberg::Vst;
using Setup = juce::AudioDeviceManager::AudioDeviceSetup;

namespace
{
// Function names given to the log calls as the place each message comes from.
constexpr const char* kPostCommand = "Velmaro::Standalone::HostStreamer::PostCommand";
constexpr const char* kCallback = "Velmaro::Standalone::HostStreamer::audioDeviceIOCallback";
constexpr const char* kProcessPending = "Velmaro::Standalone::HostStreamer::ProcessPendingCommands";
constexpr const char* kProcessCommands = "Velmaro::Standalone::HostStreamer::ProcessCommands";
constexpr const char* kMidiInput = "Velmaro::Standalone::HostStreamer::handleIncomingMidiMessage";
constexpr const char* kAddMidiInput = "Velmaro::Standalone::HostStreamer::AddMidiInput";

// Nearest floats to 1/127 and 1/16383: MIDI values become normalized values by one multiplication.
constexpr float kInv127 = 1.0f / 127.0f;
// A 14-bit value (pitch bend, or controllers 1 and 33 combined) becomes normalized by this factor:
// the bend centre 8192 gives about 0.50003, and 16383 gives 1.0.
constexpr float kInv16383 = 1.0f / 16383.0f;
// FillEventList uses this to turn the clock's nanoseconds into samples.
constexpr double kNanosecondsPerSecond = 1e9;
// More buses or channels than any plug-in has: a component that claims them is refused.
constexpr int32 kMaxBuses = 64;
// AllocateBuses clamps counts to these limits, so a component reporting 1000 buses gets 64
// allocated and a negative count gets none.
constexpr int32 kMaxBusChannels = 64;
// Device channels the plug-in's output feeds.
constexpr int kDeviceOutputs = 2;

// The default clock: nanoseconds of the steady clock, which wall-clock changes do not move, in the
// same unit as the MIDI stamps.
int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Releases the busy flag however the scope is left.
class BusyScope
{
public:
    // Does not set the flag. The caller must already have won it with exchange(true) and build the
    // scope only then, so the scope releases only a flag it owns.
    explicit BusyScope(std::atomic<bool>& inFlag) : mFlag(inFlag) {}
    ~BusyScope() { mFlag.store(false, std::memory_order_release); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& mFlag;
};
}

// The device record between the message thread (which writes it) and the thread that runs the commands (which
// reads it in place): three copies, so that neither side ever waits, copies a text or frees one while reading.
// The writer fills its spare copy and swaps it with the middle one; the reader takes the middle one when it is
// newer than its own.
class HostStreamer::DeviceRecordBuffer
{
public:
    DeviceRecordBuffer() = default;

    // Message thread.
    void Write(const Setup& inSetup)
    {
        // A separate copy lets the writer read back what it last wrote without touching the three
        // shared copies, any of which the reader may hold.
        mWriterCopy = inSetup;
        // Only the writer touches the back copy, so filling it needs no synchronization.
        mCopies[static_cast<size_t>(mBack)] = inSetup;
        // Publishes the back copy as the middle one with the fresh bit and takes the old middle as
        // the new back. With back 0 and middle 2, mMiddle becomes 4 (index 0, fresh) and mBack
        // becomes 2.
        mBack = mMiddle.exchange(mBack | kFresh, std::memory_order_acq_rel) & kIndexMask;
    }
    const Setup& WriterCopy() const { return mWriterCopy; }

    // The thread that runs the commands.
    const Setup& Latest()
    {
        // The relaxed load only tests the flag. The acq_rel exchange makes the writer's copy
        // visible, and storing mFront, which never carries the flag, clears it: with middle 4 and
        // front 1, front becomes 0 and middle 1.
        if ((mMiddle.load(std::memory_order_relaxed) & kFresh) != 0)
            mFront = mMiddle.exchange(mFront, std::memory_order_acq_rel) & kIndexMask;
        // The three indices always stay distinct, so the writer never fills the copy returned
        // here; the reference holds until the next Latest call.
        return mCopies[static_cast<size_t>(mFront)];
    }

private:
    static constexpr int kIndexMask = 3;
    static constexpr int kFresh = 4;

    std::array<Setup, 3> mCopies;
    Setup mWriterCopy;
    // Indices 0, 1 and 2 start distinct and the middle starts without the fresh bit, so before any
    // Write the reader gets a default-constructed Setup.
    int mBack = 0;
    int mFront = 1;
    std::atomic<int> mMiddle{2};
};

// All MIDI rings are allocated here, once, so neither the MIDI threads nor the audio thread
// allocate one later. The 44100 keeps Connect's check on mProcessSetup's rate from failing before
// a first connection.
HostStreamer::HostStreamer(Clock inClock)
    : mDeviceRecord(std::make_unique<DeviceRecordBuffer>()),
      mClock(inClock != nullptr ? inClock : &SteadyNow),
      mMidiInputs(std::make_unique<MidiInputRing[]>(kMaxMidiInputs))
{
    mProcessSetup.maxSamplesPerBlock = kMaxBlockSize;
    mProcessSetup.sampleRate = 44100.0;
}

HostStreamer::~HostStreamer()
{
    // Runs Disconnect directly, not through the FIFO: it moves the plug-in pointer to mLastPlugin
    // and frees the bus buffers.
    try
    {
        Disconnect();
    }
    catch (...)
    {
        // Nothing a destructor can report.
    }
}

const char* HostStreamer::CommandName(int32_t inCmd)
{
    // Text for the log only. Any number that is not one of the three commands reads as "ERROR".
    switch (inCmd)
    {
    case kConnect:
        return "CONNECT";
    case kDisconnect:
        return "DISCONNECT";
    case kReconnect:
        return "RECONNECT";
    default:
        return "ERROR";
    }
}

void HostStreamer::SetPluginToConnect(Vst3Plugin* inPlugin)
{
    // The release store pairs with the acquire load in Connect, which may run on the audio thread.
    mPluginToConnect.store(inPlugin, std::memory_order_release);
}

Vst3Plugin* HostStreamer::GetPluginToConnect() const
{
    return mPluginToConnect.load(std::memory_order_acquire);
}

bool HostStreamer::PostCommand(int32_t inCmd)
{
    LOG_AT("fakehost", CLog::kNotice, kPostCommand, "HOST command posted: ", CommandName(inCmd));
    // Push fails when the FIFO is full. The command is then lost, the failure is only reported,
    // and the caller gets false.
    const bool pushed = mCommandFifo.Push(inCmd);
    if (!pushed)
        CLog::AssertQuietly(false, "mCommandFifo.push(inCmd)", __LINE__, __FILE__, "init", "Cmd:", CommandName(inCmd));
    return pushed;
}

void HostStreamer::ProcessPendingCommands()
{
    try
    {
        // True means the audio callback or another caller is already running commands. That runner
        // drains the FIFO after its block, so commands queued now are not lost.
        if (mBusy.exchange(true, std::memory_order_acquire))
            return;
        const BusyScope busy(mBusy);
        ProcessCommands();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("fakehost", kProcessPending, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("fakehost", kProcessPending);
    }
}

void HostStreamer::SetDeviceRecord(const Setup& inSetup)
{
    mDeviceRecord->Write(inSetup);
}

void HostStreamer::SetDeviceRecordSampleRate(double inSampleRate)
{
    // Read-modify-write on the writer's copy keeps the other fields: with a record of 48000 Hz and
    // 256 samples, SetDeviceRecordBufferSize(512) publishes 48000 Hz and 512 samples.
    Setup record = mDeviceRecord->WriterCopy();
    record.sampleRate = inSampleRate;
    mDeviceRecord->Write(record);
}

void HostStreamer::SetDeviceRecordBufferSize(int inBufferSize)
{
    Setup record = mDeviceRecord->WriterCopy();
    record.bufferSize = inBufferSize;
    mDeviceRecord->Write(record);
}

Setup HostStreamer::GetDeviceRecord() const
{
    // This is the last value written, which the command thread may not have taken yet.
    return mDeviceRecord->WriterCopy();
}

bool HostStreamer::AddMidiInput(const juce::MidiInput* inInput)
{
    if (inInput == nullptr)
    {
        CLog::Log("midi", CLog::kError, LOG_WHERE(kAddMidiInput), "HOST no MIDI input to add");
        return false;
    }
    // An input already present keeps its ring, so through this path an input never holds two
    // rings.
    for (int i = 0; i < kMaxMidiInputs; ++i)
        if (mMidiInputs[static_cast<size_t>(i)].input.load(std::memory_order_acquire) == inInput)
            return true;
    for (int i = 0; i < kMaxMidiInputs; ++i)
    {
        const juce::MidiInput* expected = nullptr;
        // Compare-and-swap from null claims a free ring atomically. handleIncomingMidiMessage may
        // claim rings at the same time from a MIDI thread, and the swap keeps two inputs out of
        // one ring.
        if (mMidiInputs[static_cast<size_t>(i)].input.compare_exchange_strong(expected, inInput,
                                                                              std::memory_order_acq_rel))
            return true;
    }
    CLog::Log("midi", CLog::kError, LOG_WHERE(kAddMidiInput), "HOST no MIDI ring left for another input (",
              kMaxMidiInputs, " in use)");
    return false;
}

void HostStreamer::RemoveMidiInput(const juce::MidiInput* inInput)
{
    if (inInput == nullptr)
        return;
    for (int i = 0; i < kMaxMidiInputs; ++i)
    {
        const juce::MidiInput* expected = inInput;
        // Items already in the ring stay there: FillEventList reads every ring whatever its input,
        // so they are still delivered.
        mMidiInputs[static_cast<size_t>(i)].input.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

bool HostStreamer::IsConnected() const
{
    return mConnected.load(std::memory_order_acquire);
}

void HostStreamer::audioDeviceIOCallbackWithContext(const float* const* /*inInputChannelData*/,
                                                    int /*inNumInputChannels*/, float* const* outOutputChannelData,
                                                    int inNumOutputChannels, int inNumSamples,
                                                    const juce::AudioIODeviceCallbackContext& /*inContext*/)
{
    try
    {
        // The device layer hands over stale buffers: silence unless the plug-in writes.
        if (outOutputChannelData != nullptr && inNumSamples > 0)
            for (int c = 0; c < inNumOutputChannels; ++c)
                if (outOutputChannelData[c] != nullptr)
                    juce::FloatVectorOperations::clear(outOutputChannelData[c], inNumSamples);

        // The message thread is running the commands: this block stays silent.
        if (mBusy.exchange(true, std::memory_order_acquire))
            return;
        // Commands run after the block, so the plug-in and its buses never change while process()
        // runs. A CONNECT therefore takes effect from the next block on.
        const BusyScope busy(mBusy);
        ProcessBlock(outOutputChannelData, inNumOutputChannels, inNumSamples);
        ProcessCommands();
    }
    catch (const std::exception& e)
    {
        LOG_AT("process", CLog::kError, kCallback, "HOST exception catch ", e.what());
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("process", kCallback);
    }
}

// Start and stop do nothing here. The device's rate reaches the plug-in only through the device
// record, at the next Connect.
void HostStreamer::audioDeviceAboutToStart(juce::AudioIODevice* /*inDevice*/) {}

void HostStreamer::audioDeviceStopped() {}

void HostStreamer::handleIncomingMidiMessage(juce::MidiInput* inSource, const juce::MidiMessage& inMessage)
{
    try
    {
        const int size = inMessage.getRawDataSize();
        // Only 2- and 3-byte messages pass, so single-byte real-time messages and sysex are
        // dropped. The copy below writes at most three bytes into the item.
        if (size < 2 || size > 3 || inSource == nullptr)
            return;
        MidiInputRing* ring = nullptr;
        for (int i = 0; i < kMaxMidiInputs && ring == nullptr; ++i)
            if (mMidiInputs[static_cast<size_t>(i)].input.load(std::memory_order_acquire) == inSource)
                ring = &mMidiInputs[static_cast<size_t>(i)];
        // An input nobody added takes a free ring: each input calls from one thread, so each ring keeps one
        // producer.
        for (int i = 0; i < kMaxMidiInputs && ring == nullptr; ++i)
        {
            const juce::MidiInput* expected = nullptr;
            if (mMidiInputs[static_cast<size_t>(i)].input.compare_exchange_strong(expected, inSource,
                                                                                  std::memory_order_acq_rel))
                ring = &mMidiInputs[static_cast<size_t>(i)];
        }
        // Every ring is held by another input.
        if (ring == nullptr)
        {
            CLog::Log("midi", CLog::kWarning, LOG_WHERE(kMidiInput), "HOST MIDI message dropped: no ring left for ",
                      "another input");
            return;
        }
        MidiItem item;
        // Stamped on arrival with the same clock that FillEventList compares against.
        item.stamp = mClock();
        item.size = static_cast<uint8_t>(size);
        std::copy_n(inMessage.getRawData(), size, item.bytes);
        // Never blocks: when the ring is full the message is lost.
        if (!ring->ring.Push(item))
            CLog::Log("midi", CLog::kWarning, LOG_WHERE(kMidiInput), "HOST MIDI queue full: message dropped");
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("midi", kMidiInput);
    }
}

// Partial sysex is ignored, in line with the size filter above.
void HostStreamer::handlePartialSysexMessage(juce::MidiInput* /*inSource*/, const juce::uint8* /*inData*/,
                                             int /*inNumBytesSoFar*/, double /*inTimestamp*/)
{
}

void HostStreamer::ProcessCommands()
{
    int32_t cmd = 0;
    // Pops until the FIFO is empty, in posting order. Each command has its own try block, so a
    // command that throws leaves the streamer disconnected and the commands after it still run.
    while (mCommandFifo.Pop(cmd))
    {
        CLog::Log("fakehost", CLog::kNotice, "Process Cmd:", CommandName(cmd));
        try
        {
            switch (cmd)
            {
            case kConnect:
                Connect();
                break;
            case kDisconnect:
                Disconnect();
                break;
            case kReconnect:
                // Without an earlier connection (a start without any device) the plug-in given stays the one to
                // connect: a device chosen later must still bring it up.
                if (mLastPlugin != nullptr)
                    mPluginToConnect.store(mLastPlugin, std::memory_order_release);
                // After a DISCONNECT, mLastPlugin holds plug-in P and mPlugin is null, so Connect
                // finds P new and sets it up again with the newest record. Two DISCONNECTs in a
                // row leave mLastPlugin null.
                Connect();
                break;
            default:
                // Not an assertion that flushes or throws: this may be the audio thread.
                CLog::Check(false, "false", __LINE__, __FILE__, "midi ");
                break;
            }
        }
        catch (const std::exception& e)
        {
            mConnected.store(false, std::memory_order_release);
            LOG_CATCH("fakehost", kProcessCommands, e);
        }
        catch (...)
        {
            mConnected.store(false, std::memory_order_release);
            LOG_CATCH_UNKNOWN("fakehost", kProcessCommands);
        }
    }
}

bool HostStreamer::Connect()
{
    // A null plug-in to connect marks the streamer disconnected. The same plug-in as the current
    // one returns true without touching the buses or the setup.
    Vst3Plugin* plugin = mPluginToConnect.load(std::memory_order_acquire);
    if (plugin == nullptr)
    {
        mConnected.store(false, std::memory_order_release);
        return false;
    }
    if (plugin == mPlugin)
        return true;

    // The previous plug-in is stopped below only if it was running.
    Vst3Plugin* previous = mConnected.load(std::memory_order_relaxed) ? mPlugin : nullptr;
    mPlugin = plugin;
    // Connect is the only reader of the record, so the rate used is the newest one published.
    const Setup& record = mDeviceRecord->Latest();
    // A plug-in set up for no sample rate could divide by it: a record without one is refused as well.
    if (!plugin->IsValid() || !(mProcessSetup.sampleRate > 0.0) || !(record.sampleRate > 0.0))
    {
        mConnected.store(false, std::memory_order_release);
        return false;
    }

    CLog::Log("init", CLog::kDebug, "HOST Connecting to ", record.outputDeviceName,
              "\n\tsample rate: ", record.sampleRate, "\n\tbuffer size: ", record.bufferSize);

    // Stays false while the buses and the setup are rebuilt, so ProcessBlock skips any block in
    // between.
    mConnected.store(false, std::memory_order_release);
    IComponent* component = plugin->GetComponent();
    IAudioProcessor* processor = plugin->GetProcessor();
    // Rebuilds the bus vectors from the component's own counts before setupProcessing.
    AllocateBuses(*component);

    mEventList.clear();
    // The pointer stays fixed; the list is refilled and cleared on every block.
    mProcessData.inputEvents = &mEventList;
    mProcessSetup.processMode = kRealtime;
    mProcessSetup.symbolicSampleSize = kSample32;
    mProcessSetup.maxSamplesPerBlock = kMaxBlockSize;
    mProcessSetup.sampleRate = record.sampleRate;
    // Blocks longer than kMaxBlockSize are later refused by ProcessBlock, which keeps the plug-in
    // within this maximum.
    processor->setupProcessing(mProcessSetup);
    mConnected.store(true, std::memory_order_release);

    bool result = true;
    // The previous plug-in is deactivated only if it stopped processing. If setProcessing(false)
    // fails, result stays false and that plug-in stays active.
    if (previous != nullptr)
    {
        result = false;
        if (previous->GetProcessor()->setProcessing(false) == kResultOk)
        {
            previous->GetComponent()->setActive(false);
            result = true;
        }
    }

    // If activation fails the streamer stays disconnected and returns false, whatever happened to
    // the previous plug-in.
    if (component->setActive(true) != kResultOk)
    {
        mConnected.store(false, std::memory_order_release);
        return false;
    }
    const bool processing = processor->setProcessing(true) == kResultOk;
    // True when the previous plug-in stopped cleanly or the new one started. With no previous
    // plug-in this is true even if setProcessing(true) failed.
    return result || processing;
}

void HostStreamer::Disconnect()
{
    // Keeps the plug-in for RECONNECT.
    mLastPlugin = mPlugin;
    mPlugin = nullptr;
    FreeBuses();
    mConnected.store(false, std::memory_order_release);
}

void HostStreamer::AllocateBuses(IComponent& inComponent)
{
    FreeBuses();
    const auto makeBuses = [&inComponent](BusDirection inDirection, std::vector<AudioBusBuffers>& outBuses,
                                          std::vector<std::vector<Sample32*>>& outChannels) {
        // A negative bus count becomes 0 and a count above kMaxBuses becomes kMaxBuses.
        const int32 count = std::clamp(inComponent.getBusCount(kAudio, inDirection), int32{0}, kMaxBuses);
        outBuses.assign(static_cast<size_t>(count), AudioBusBuffers{});
        outChannels.assign(static_cast<size_t>(count), {});
        for (int32 bus = 0; bus < count; ++bus)
        {
            BusInfo info{};
            // A bus whose info fails still counts but keeps zero channels and a null
            // channelBuffers32.
            if (inComponent.getBusInfo(kAudio, inDirection, bus, info) != kResultOk)
                continue;
            const int32 channels = std::clamp(info.channelCount, int32{0}, kMaxBusChannels);
            outChannels[static_cast<size_t>(bus)].assign(static_cast<size_t>(channels), nullptr);
            outBuses[static_cast<size_t>(bus)].numChannels = channels;
            // Points into the inner vector. The outer vectors are not resized after this, and
            // ProcessBlock only assigns elements, so the pointer stays valid until FreeBuses.
            outBuses[static_cast<size_t>(bus)].channelBuffers32 = outChannels[static_cast<size_t>(bus)].data();
        }
        return count;
    };
    mProcessData.numInputs = makeBuses(kInput, mInputBuses, mInputChannels);
    mProcessData.numOutputs = makeBuses(kOutput, mOutputBuses, mOutputChannels);
    // Null rather than the data pointer of an empty vector.
    mProcessData.inputs = mInputBuses.empty() ? nullptr : mInputBuses.data();
    mProcessData.outputs = mOutputBuses.empty() ? nullptr : mOutputBuses.data();
    // The first output bus is the one processed: each of its channels has a buffer even where no device
    // channel feeds it.
    if (!mOutputBuses.empty())
        mSpareOutputs.assign(static_cast<size_t>(mOutputBuses[0].numChannels),
                             std::vector<float>(static_cast<size_t>(kMaxBlockSize), 0.0f));
}

void HostStreamer::FreeBuses()
{
    // The pointers into the vectors are cleared before the vectors are freed.
    mProcessData.inputs = nullptr;
    mProcessData.outputs = nullptr;
    mProcessData.numInputs = 0;
    mProcessData.numOutputs = 0;
    mInputBuses.clear();
    mOutputBuses.clear();
    mInputChannels.clear();
    mOutputChannels.clear();
    mSpareOutputs.clear();
}

void HostStreamer::ProcessBlock(float* const* inOutputs, int inNumOutputs, int inNumSamples)
{
    // The relaxed load is enough: mConnected changes only in Connect and Disconnect, which never
    // run at the same time as this under mBusy.
    if (mPlugin == nullptr || !mConnected.load(std::memory_order_relaxed) || inNumSamples <= 0)
        return;
    // Checked before the MIDI is taken: the messages wait for a block that is processed.
    if (inNumSamples > mProcessSetup.maxSamplesPerBlock)
    {
        CLog::Check(false, "false", __LINE__, __FILE__, "process ");
        return;
    }
    // Reports only: an assertion that flushes the log would wait, and this is the audio thread.
    CLog::Check(mPlugin->IsValid(), "mPlugin!=0 && mPlugin->isValid()", __LINE__, __FILE__, "process");
    if (!mPlugin->IsValid())
        return;
    FillEventList(inNumSamples);

    IComponent* component = mPlugin->GetComponent();
    BusInfo info{};
    // The input bus info is only checked for the log. No inputs are passed to the plug-in, since
    // numInputs is set to 0 below.
    if (component->getBusCount(kAudio, kInput) > 0)
        CLog::Check(component->getBusInfo(kAudio, kInput, 0, info) == kResultOk,
                    "component->getBusInfo(kAudio, kInput, 0, info) == kResultOk", __LINE__, __FILE__, "process");
    const int32 outputBuses = component->getBusCount(kAudio, kOutput);
    // At most two device channels are fed: an 8-channel device still gets only its first two, and
    // a null output array gets none.
    const int deviceOutputs = std::min(kDeviceOutputs, inOutputs != nullptr ? inNumOutputs : 0);
    int deviceChannel = 0;
    for (int32 bus = 0; bus < outputBuses; ++bus)
    {
        CLog::Check(component->getBusInfo(kAudio, kOutput, bus, info) == kResultOk,
                    "component->getBusInfo(kAudio, kOutput, bus, info) == kResultOk", __LINE__, __FILE__, "process");
        // Stops once two device channels have been assigned.
        if (deviceChannel >= kDeviceOutputs)
            break;
        if (bus >= mProcessData.numOutputs || static_cast<size_t>(bus) >= mOutputBuses.size())
            continue;
        std::vector<Sample32*>& channels = mOutputChannels[static_cast<size_t>(bus)];
        for (size_t c = 0; c < channels.size(); ++c, ++deviceChannel)
        {
            float* target = deviceChannel < deviceOutputs ? inOutputs[deviceChannel] : nullptr;
            // On a mono device, bus 0's second channel gets a spare buffer, so the plug-in never
            // writes through a null pointer. The spare buffers hold kMaxBlockSize samples, and
            // longer blocks were refused above.
            if (target == nullptr && bus == 0 && c < mSpareOutputs.size())
                target = mSpareOutputs[c].data();
            channels[c] = target;
        }
    }

    // A fresh context on every block: fixed at 120 BPM, at position 0, with only the tempo marked
    // valid.
    mProcessContext = ProcessContext{};
    mProcessContext.state = ProcessContext::kTempoValid;
    mProcessContext.sampleRate = mProcessSetup.sampleRate;
    mProcessContext.projectTimeSamples = 0;
    mProcessContext.tempo = 120.0;

    mProcessData.processMode = mProcessSetup.processMode;
    mProcessData.symbolicSampleSize = mProcessSetup.symbolicSampleSize;
    mProcessData.numSamples = inNumSamples;
    mProcessData.numInputs = 0;
    // Only the first output bus is processed, even though AllocateBuses set up every bus.
    mProcessData.numOutputs = mOutputBuses.empty() ? 0 : 1;
    mProcessData.inputParameterChanges = mPlugin->GetInputParameterChanges();
    mProcessData.processContext = &mProcessContext;
    try
    {
        // An exception from the plug-in is caught here, so the event list is still cleared below.
        mPlugin->GetProcessor()->process(mProcessData);
    }
    catch (const std::exception& e)
    {
        LOG_AT("process", CLog::kError, kCallback, "HOST exception catch ", e.what());
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("process", kCallback);
    }
    // Events belong to this block only, so the next block starts with an empty list.
    mEventList.clear();
}

void HostStreamer::FillEventList(int inNumSamples)
{
    const int64_t now = mClock();
    // At 48000 Hz this is 4.8e-5 samples per nanosecond.
    const double samplesPerNanosecond = mProcessSetup.sampleRate / kNanosecondsPerSecond;
    // The inputs' messages in the order they arrived, up to now; later ones wait for the next block. A message
    // is placed one block after its arrival, so that the delay is the same for all.
    for (;;)
    {
        MidiInputRing* earliest = nullptr;
        MidiItem item;
        // Takes the oldest stamp among the ring heads. Each ring is in arrival order, so the
        // merged sequence is too, and a tie goes to the lower ring index. Stamps later than now
        // wait for the next block.
        for (int i = 0; i < kMaxMidiInputs; ++i)
        {
            MidiInputRing& input = mMidiInputs[static_cast<size_t>(i)];
            MidiItem candidate;
            if (input.ring.Peek(candidate) && candidate.stamp <= now &&
                (earliest == nullptr || candidate.stamp < item.stamp))
            {
                earliest = &input;
                item = candidate;
            }
        }
        if (earliest == nullptr)
            break;
        earliest->ring.Pop(item);
        // Example: 512 samples at 48000 Hz, with a message 2 ms old: age is 96 samples and the
        // offset is 416. A message one block old or older goes to 0, and a brand-new one is
        // clamped to 511.
        const double age = static_cast<double>(now - item.stamp) * samplesPerNanosecond;
        const double position =
            std::clamp(static_cast<double>(inNumSamples) - age, 0.0, static_cast<double>(inNumSamples - 1));
        ConvertMidi(item, static_cast<int>(position));
    }
}

void HostStreamer::ConvertMidi(const MidiItem& inItem, int inSampleOffset)
{
    const uint8_t status = inItem.bytes[0];
    // A first byte below 0x80 is not a status byte, so the item is dropped.
    if (status < 0x80)
        return;
    const int16 channel = static_cast<int16>(status & 0x0F);
    const uint8_t d1 = inItem.bytes[1] & 0x7F;
    // Two-byte messages get 0 as their second data byte.
    const uint8_t d2 = inItem.size > 2 ? static_cast<uint8_t>(inItem.bytes[2] & 0x7F) : uint8_t{0};
    const auto channelIndex = static_cast<size_t>(channel);

    Event event{};
    event.sampleOffset = inSampleOffset;
    event.flags = 0;
    switch (status & 0xF0)
    {
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off. Velocity 100 becomes about
        // 0.787.
        if (d2 > 0)
        {
            event.type = Event::kNoteOnEvent;
            // Fields in VST3 order: channel, pitch, tuning, velocity, length, note id. A note id
            // of -1 means none.
            event.noteOn = NoteOnEvent{channel, static_cast<int16>(d1), 0.0f, static_cast<float>(d2) * kInv127, 0, -1};
        }
        else
        {
            event.type = Event::kNoteOffEvent;
            event.noteOff = NoteOffEvent{channel, static_cast<int16>(d1), 0.0f, -1, 0.0f};
        }
        mEventList.addEvent(event);
        break;
    case 0x80:
        event.type = Event::kNoteOffEvent;
        event.noteOff = NoteOffEvent{channel, static_cast<int16>(d1), static_cast<float>(d2) * kInv127, -1, 0.0f};
        mEventList.addEvent(event);
        break;
    case 0xA0:
        event.type = Event::kPolyPressureEvent;
        event.polyPressure = PolyPressureEvent{channel, static_cast<int16>(d1), static_cast<float>(d2) * kInv127, -1};
        mEventList.addEvent(event);
        break;
    case 0xB0:
        // Controller 1 is the high half and 33 the low half of one 14-bit value. Each channel
        // keeps both halves, so sending one half keeps the other: 64 and 0 give 8192, about
        // 0.50003.
        if (d1 == 1 || d1 == 33)
        {
            (d1 == 1 ? mController1Values : mController33Values)[channelIndex] = d2;
            const int value = mController1Values[channelIndex] * 128 + mController33Values[channelIndex];
            mPlugin->SendMidiController(channel, 1, static_cast<float>(value) * kInv16383);
        }
        else
        {
            mPlugin->SendMidiController(channel, d1, static_cast<float>(d2) * kInv127);
        }
        break;
    case 0xD0:
        // Channel pressure is sent as controller 128 and pitch bend as 129, matching VST3's
        // kAfterTouch and kPitchBend. They reach the plug-in through SendMidiController, not
        // through the event list.
        mPlugin->SendMidiController(channel, 128, static_cast<float>(d1) * kInv127);
        break;
    case 0xE0:
        // Pitch bend sends its low byte first: 0x00 0x40 is 64*128 + 0 = 8192, the centre.
        mPlugin->SendMidiController(channel, 129, static_cast<float>(d2 * 128 + d1) * kInv16383);
        break;
    default:
        // Program changes and system messages reach the plug-in in no form.
        break;
    }
}
}
