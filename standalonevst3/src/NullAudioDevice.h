#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include <juce_audio_devices/juce_audio_devices.h>

namespace Velmaro::Standalone
{
// The time the Null device paces its calls by: the monotonic clock, or a test's own clock that decides when
// blocks fall due whatever the load of the machine.
class NullDeviceClock
{
public:
    virtual ~NullDeviceClock() = default;
    virtual int64_t NowNs() = 0;
    // Returns at inDeadlineNs, or false at once when inWakeFd (-1: none) becomes readable: a stop. May return
    // early; the device asks the time again.
    virtual bool SleepUntil(int64_t inDeadlineNs, int inWakeFd) = 0;
};

// An output device that plays nowhere, for runs without a sound card: a thread of its own calls the audio
// callback at the pace a real device of the chosen rate and buffer size would, and counts the calls.
class NullAudioIODevice : public juce::AudioIODevice
{
public:
    static constexpr int kOutputChannels = 2;
    static constexpr int kDefaultBufferSize = 512;
    static constexpr int kMinBufferSize = 64;
    static constexpr int kMaxBufferSize = 32768;

    NullAudioIODevice();
    // Paced by the given clock, which outlives the device.
    explicit NullAudioIODevice(NullDeviceClock& inClock);
    ~NullAudioIODevice() override;
    NullAudioIODevice(const NullAudioIODevice&) = delete;
    NullAudioIODevice& operator=(const NullAudioIODevice&) = delete;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    // Only the listed rates and sizes open; output channels beyond the two are ignored, inputs there are none.
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                      int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

    // Blocks the callback could not be given in time (it kept the thread past the next block); the missed
    // blocks are dropped rather than called in a burst.
    int getXRunCount() const noexcept override;

    // Calls of the callback since the device was made (any thread).
    int64_t GetCallbackCount() const;

private:
    void Run();
    // False when asked to stop while waiting.
    bool WaitUntil(int64_t inDeadlineNs);

    NullDeviceClock& mClock;
    juce::String mLastError;
    bool mOpen = false;
    double mSampleRate = 44100.0;
    int mBufferSize = kDefaultBufferSize;
    juce::BigInteger mActiveOutputs;

    // Written on the message thread while the thread is not running; read by the thread.
    juce::AudioIODeviceCallback* mCallback = nullptr;
    juce::AudioBuffer<float> mOutputs;
    std::array<float*, kOutputChannels> mOutputPointers{};
    int mActiveOutputCount = 0;
    std::array<const float*, 1> mNoInputs{};

    std::thread mThread;
    std::atomic<bool> mStopRequested{false};
    int mWakeFd = -1;
    std::atomic<int64_t> mCallbackCount{0};
    std::atomic<int> mXRuns{0};
};

// The type "Null" with its one device "Null Output".
class NullAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* kTypeName = "Null";
    static constexpr const char* kDeviceName = "Null Output";

    NullAudioIODeviceType();

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;
};

// Registers the Null type after the manager's own types: those are created first (the manager makes its
// defaults only while it has no type at all). Does nothing when the manager has a Null type already.
void AddNullDeviceType(juce::AudioDeviceManager& ioManager);
}
