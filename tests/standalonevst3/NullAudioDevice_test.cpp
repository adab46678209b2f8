// The Null output device: its fixed lists, what opens, the paced thread that calls back, and its use through
// the UI framework's device manager.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include "standalonevst3/src/NullAudioDevice.h"
#include "tests/support/LogCapture.h"

using Velmaro::Standalone::AddNullDeviceType;
using Velmaro::Standalone::NullAudioIODevice;
using Velmaro::Standalone::NullAudioIODeviceType;

namespace
{
using Clock = std::chrono::steady_clock;

// Records what the device hands it; the audio thread writes only preallocated storage and atomics.
class NullRecordingCallback : public juce::AudioIODeviceCallback
{
public:
    static constexpr int kKeptCalls = 64;

    void audioDeviceIOCallbackWithContext(const float* const*, int inInputs, float* const* inOutputs, int inOutputCount,
                                          int inSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        const int call = mCalls.load();
        if (call < kKeptCalls)
            mTimes[static_cast<size_t>(call)] = Clock::now();
        mInputs = inInputs;
        mOutputs = inOutputCount;
        mSamples = inSamples;
        for (int channel = 0; channel < inOutputCount; ++channel)
            if (inOutputs[channel] == nullptr)
                mNullOutput = true;
            else
                inOutputs[channel][inSamples - 1] = 0.5f;
        mCalls.store(call + 1);
        if (call == mStallAt)
            std::this_thread::sleep_for(mStall);
        if (call >= mThrowFrom && call < mThrowUntil)
            throw std::runtime_error("null device test throw");
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* inDevice) override
    {
        mStartRate = inDevice->getCurrentSampleRate();
        mStartSize = inDevice->getCurrentBufferSizeSamples();
        ++mStarts;
    }
    void audioDeviceStopped() override { ++mStops; }

    // Waits until the callback ran the given number of times; false after a generous bound (a hang).
    bool WaitForCalls(int inCalls) const
    {
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
        while (mCalls.load() < inCalls)
        {
            if (Clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    double Seconds(int inFrom, int inTo) const
    {
        return std::chrono::duration<double>(mTimes[static_cast<size_t>(inTo)] - mTimes[static_cast<size_t>(inFrom)])
            .count();
    }

    std::atomic<int> mCalls{0};
    std::array<Clock::time_point, kKeptCalls> mTimes{};
    std::atomic<int> mInputs{-1};
    std::atomic<int> mOutputs{-1};
    std::atomic<int> mSamples{0};
    std::atomic<bool> mNullOutput{false};
    double mStartRate = 0.0;
    int mStartSize = 0;
    int mStarts = 0;
    int mStops = 0;
    int mStallAt = -1;
    std::chrono::milliseconds mStall{0};
    int mThrowFrom = -1;
    int mThrowUntil = -1;
};

juce::BigInteger Bits(int inValue)
{
    juce::BigInteger bits;
    bits = inValue;
    return bits;
}

TEST(NullAudioDevice, TypeListsOneOutputDeviceWithTheFixedRatesAndSizes)
{
    NullAudioIODeviceType type;
    type.scanForDevices();
    EXPECT_EQ(type.getTypeName(), "Null");
    EXPECT_EQ(type.getDeviceNames(false), juce::StringArray("Null Output"));
    EXPECT_TRUE(type.getDeviceNames(true).isEmpty());
    EXPECT_EQ(type.getDefaultDeviceIndex(false), 0);
    EXPECT_EQ(type.createDevice("Other Output", ""), nullptr);
    EXPECT_EQ(type.createDevice("Null Output", "Some Input"), nullptr);

    std::unique_ptr<juce::AudioIODevice> device(type.createDevice("Null Output", ""));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(type.getIndexOfDevice(device.get(), false), 0);
    EXPECT_EQ(device->getName(), "Null Output");
    EXPECT_EQ(device->getTypeName(), "Null");
    EXPECT_EQ(device->getLastError(), "");
    EXPECT_EQ(device->getOutputChannelNames().size(), 2);
    EXPECT_TRUE(device->getInputChannelNames().isEmpty());
    EXPECT_EQ(device->getAvailableSampleRates(), juce::Array<double>(44100.0, 48000.0, 96000.0));
    EXPECT_EQ(device->getAvailableBufferSizes(),
              juce::Array<int>(64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768));
    EXPECT_FALSE(device->isOpen());
}

TEST(NullAudioDevice, OpensListedRatesAndSizesOnlyAndKeepsTwoOutputsAtMost)
{
    struct Case
    {
        double rate;
        int size;
        int outputs;
        bool opens;
        int active;
    };
    const Case cases[] = {
        {44100.0, 64, 0b11, true, 0b11},   {48000.0, 32768, 0b11, true, 0b11}, {96000.0, 512, 0b01, true, 0b01},
        {48000.0, 256, 0b111, true, 0b11}, {48000.0, 256, 0b1100, true, 0},    {22050.0, 512, 0b11, false, 0},
        {48000.0, 100, 0b11, false, 0},    {48000.0, 32, 0b11, false, 0},      {48000.0, 65536, 0b11, false, 0},
        {44100.5, 1024, 0b11, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(juce::String(c.rate).toStdString() + " Hz, " + std::to_string(c.size) + " samples");
        NullAudioIODevice device;
        const juce::String error = device.open(Bits(0b11), Bits(c.outputs), c.rate, c.size);
        EXPECT_EQ(error.isEmpty(), c.opens) << error;
        EXPECT_EQ(device.isOpen(), c.opens);
        EXPECT_EQ(device.getLastError(), error);
        if (!c.opens)
            continue;
        EXPECT_EQ(device.getCurrentSampleRate(), c.rate);
        EXPECT_EQ(device.getCurrentBufferSizeSamples(), c.size);
        EXPECT_EQ(device.getActiveOutputChannels(), Bits(c.active));
        EXPECT_TRUE(device.getActiveInputChannels().isZero());
    }
}

TEST(NullAudioDevice, CallsBackAtRealTimePaceWithTheActiveOutputsAndCountsCalls)
{
    NullAudioIODevice device;
    NullRecordingCallback callback;
    ASSERT_EQ(device.open({}, Bits(0b11), 48000.0, 2048), "");
    device.start(&callback);
    EXPECT_TRUE(device.isPlaying());
    ASSERT_TRUE(callback.WaitForCalls(8));
    device.stop();

    EXPECT_FALSE(device.isPlaying());
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(callback.mStarts, 1);
    EXPECT_EQ(callback.mStops, 1);
    EXPECT_EQ(callback.mStartRate, 48000.0);
    EXPECT_EQ(callback.mStartSize, 2048);
    EXPECT_EQ(callback.mSamples.load(), 2048);
    EXPECT_EQ(callback.mOutputs.load(), 2);
    EXPECT_EQ(callback.mInputs.load(), 0);
    EXPECT_FALSE(callback.mNullOutput.load());
    EXPECT_EQ(device.GetCallbackCount(), callback.mCalls.load());
    // Never faster than the device would play: seven blocks of 2048 samples at 48 kHz lie between calls 0 and 7
    // (a little slack for a late first call).
    EXPECT_GE(callback.Seconds(0, 7), 7 * 2048 / 48000.0 - 0.005);
    EXPECT_EQ(device.getXRunCount(), 0);

    // Started again, the count goes on; stopped once more, the callback hears of it once more.
    device.start(&callback);
    ASSERT_TRUE(callback.WaitForCalls(10));
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(callback.mStops, 2);
    EXPECT_EQ(device.GetCallbackCount(), callback.mCalls.load());
}

TEST(NullAudioDevice, StartOnAClosedDeviceDoesNothing)
{
    NullAudioIODevice device;
    NullRecordingCallback callback;
    device.start(&callback);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_EQ(callback.mStarts, 0);
    ASSERT_NE(device.open({}, Bits(0b11), 44100.0, 100), "");
    device.start(&callback);
    EXPECT_FALSE(device.isPlaying());
}

TEST(NullAudioDevice, DestroyingARunningDeviceStopsItsThreadFirst)
{
    NullRecordingCallback callback;
    {
        NullAudioIODevice device;
        ASSERT_EQ(device.open({}, Bits(0b11), 96000.0, 64), "");
        device.start(&callback);
        ASSERT_TRUE(callback.WaitForCalls(3));
    }
    EXPECT_EQ(callback.mStops, 1);
}

TEST(NullAudioDevice, ALateCallbackCountsAnXRunAndTheMissedBlocksAreNotCalledInABurst)
{
    NullAudioIODevice device;
    NullRecordingCallback callback;
    callback.mStallAt = 3;
    callback.mStall = std::chrono::milliseconds(150); // about seven blocks of 1024 at 48 kHz
    ASSERT_EQ(device.open({}, Bits(0b11), 48000.0, 1024), "");
    device.start(&callback);
    ASSERT_TRUE(callback.WaitForCalls(7));
    device.stop();
    EXPECT_GE(device.getXRunCount(), 1);
    // The call after the stall comes at once; the one after that a block later, not straight away.
    EXPECT_GE(callback.Seconds(4, 5), 0.5 * 1024 / 48000.0);
}

TEST(NullAudioDevice, AThrowingCallbackIsLoggedAndCallsGoOn)
{
    lumbra_test::LogCapture log({"init"});
    NullAudioIODevice device;
    NullRecordingCallback callback;
    callback.mThrowFrom = 1;
    callback.mThrowUntil = 3;
    ASSERT_EQ(device.open({}, Bits(0b11), 96000.0, 64), "");
    device.start(&callback);
    ASSERT_TRUE(callback.WaitForCalls(6));
    device.stop();
    EXPECT_EQ(log.Count("null device test throw"), 2u);
    EXPECT_EQ(device.GetCallbackCount(), callback.mCalls.load());
}

class NullDeviceManager : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI mJuce;
    juce::AudioDeviceManager mManager;
};

TEST_F(NullDeviceManager, TypeIsAddedOnceAfterTheManagersOwnTypes)
{
    AddNullDeviceType(mManager);
    AddNullDeviceType(mManager);
    juce::StringArray names;
    for (const juce::AudioIODeviceType* type : mManager.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    EXPECT_EQ(names.indexOf("ALSA"), 0);
    EXPECT_TRUE(names.contains("JACK"));
    EXPECT_EQ(names.indexOf("Null"), names.size() - 1);
    // Once only.
    names.removeString("Null");
    EXPECT_FALSE(names.contains("Null"));
}

TEST_F(NullDeviceManager, ManagerOpensTheNullTypeAndRunsItsCallbacks)
{
    AddNullDeviceType(mManager);
    mManager.setCurrentAudioDeviceType("Null", true);
    EXPECT_EQ(mManager.getCurrentAudioDeviceType(), "Null");

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Null Output";
    setup.sampleRate = 96000.0;
    setup.bufferSize = 256;
    ASSERT_EQ(mManager.initialise(0, 2, nullptr, true, {}, &setup), "");
    juce::AudioIODevice* device = mManager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "Null Output");
    EXPECT_EQ(device->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 256);

    NullRecordingCallback callback;
    mManager.addAudioCallback(&callback);
    ASSERT_TRUE(callback.WaitForCalls(4));
    EXPECT_EQ(callback.mSamples.load(), 256);
    EXPECT_EQ(callback.mOutputs.load(), 2);
    EXPECT_GE(dynamic_cast<NullAudioIODevice&>(*device).GetCallbackCount(), 4);

    // A size the device does not offer falls back to its default; a rate it does not offer keeps the current.
    setup = mManager.getAudioDeviceSetup();
    setup.bufferSize = 1000;
    setup.sampleRate = 22050.0;
    ASSERT_EQ(mManager.setAudioDeviceSetup(setup, true), "");
    EXPECT_EQ(mManager.getAudioDeviceSetup().bufferSize, NullAudioIODevice::kDefaultBufferSize);
    EXPECT_EQ(mManager.getAudioDeviceSetup().sampleRate, 96000.0);

    mManager.removeAudioCallback(&callback);
    mManager.closeAudioDevice();
    EXPECT_EQ(callback.mStarts, callback.mStops);
}
}
