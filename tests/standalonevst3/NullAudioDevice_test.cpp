// The Null output device: its fixed lists, what opens, the paced thread that calls back, and its use through
// the UI framework's device manager.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include "standalonevst3/src/NullAudioDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

using Velmaro::Standalone::AddNullDeviceType;
using Velmaro::Standalone::NullAudioIODevice;
using Velmaro::Standalone::NullAudioIODeviceType;
using Velmaro::Standalone::NullDeviceClock;

namespace
{
using Clock = std::chrono::steady_clock;

// The device's time as the test sets it: a wait ends at once with the clock at its deadline, so the calls
// come as fast as the machine allows and carry exactly the times of a device playing in real time. After the
// waits allowed, the device waits for its stop.
class TestClock : public NullDeviceClock
{
public:
    // inWaits is how many SleepUntil calls end at once before the clock starts blocking.
    explicit TestClock(int inWaits) : mWaitsLeft(inWaits) {}

    int64_t NowNs() override { return mNow.load(); }
    bool SleepUntil(int64_t inDeadlineNs, int inWakeFd) override
    {
        // A wait without a wake descriptor also ends at once. mNow never moves backwards, since it
        // keeps the later of itself and the deadline.
        if (mWaitsLeft.load() > 0 || inWakeFd < 0)
        {
            --mWaitsLeft;
            mNow.store(std::max(mNow.load(), inDeadlineNs));
            return true;
        }
        // ppoll with no timeout blocks until the wake descriptor is readable, then returns 1, so
        // the wait reports false. Only a ppoll failure reports true here.
        pollfd wake{inWakeFd, POLLIN, 0};
        return ::ppoll(&wake, 1, nullptr, nullptr) <= 0;
    }
    // Time the callback keeps the device's thread.
    void Advance(int64_t inNs) { mNow.fetch_add(inNs); }
    // Sets how many more waits end at once, for a device started again.
    void Allow(int inWaits) { mWaitsLeft.store(inWaits); }

private:
    // Starts at one second, in nanoseconds.
    std::atomic<int64_t> mNow{1000000000};
    std::atomic<int> mWaitsLeft;
};

// Records what the device hands it; the audio thread writes only preallocated storage and atomics.
class NullRecordingCallback : public juce::AudioIODeviceCallback
{
public:
    // Host times are kept for the first 64 calls only; later calls are still counted.
    static constexpr int kKeptCalls = 64;

    void audioDeviceIOCallbackWithContext(const float* const*, int inInputs, float* const* inOutputs, int inOutputCount,
                                          int inSamples, const juce::AudioIODeviceCallbackContext& inContext) override
    {
        // call is this call's index, read before the count goes up.
        const int call = mCalls.load();
        if (call < kKeptCalls && inContext.hostTimeNs != nullptr)
            mHostTimes[static_cast<size_t>(call)] = static_cast<int64_t>(*inContext.hostTimeNs);
        mInputs = inInputs;
        mOutputs = inOutputCount;
        mSamples = inSamples;
        // Writes the last sample of each output, which requires each buffer to hold inSamples
        // values. A null channel pointer is recorded instead.
        for (int channel = 0; channel < inOutputCount; ++channel)
            if (inOutputs[channel] == nullptr)
                mNullOutput = true;
            else
                inOutputs[channel][inSamples - 1] = 0.5f;
        // The count goes up before the stall and the throw, so throwing calls are counted too.
        mCalls.store(call + 1);
        // Advancing the test clock inside the callback makes the device see this call take
        // mStallNs of its time.
        if (call == mStallAt && mStallClock != nullptr)
            mStallClock->Advance(mStallNs);
        // Throws for each call index from mThrowFrom up to, but not including, mThrowUntil. With
        // both at -1, it never throws.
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

    bool WaitForCalls(int inCalls) const
    {
        return lumbra_test::WaitUntil([&] { return mCalls.load() >= inCalls; });
    }
    // Device time from one call to another.
    int64_t Between(int inFrom, int inTo) const
    {
        return mHostTimes[static_cast<size_t>(inTo)] - mHostTimes[static_cast<size_t>(inFrom)];
    }

    std::atomic<int> mCalls{0};
    std::array<int64_t, kKeptCalls> mHostTimes{};
    std::atomic<int> mInputs{-1};
    std::atomic<int> mOutputs{-1};
    std::atomic<int> mSamples{0};
    std::atomic<bool> mNullOutput{false};
    // These plain fields are set before start or by the start and stop notices, and are read only
    // after the device stops.
    double mStartRate = 0.0;
    int mStartSize = 0;
    int mStarts = 0;
    int mStops = 0;
    int mStallAt = -1;
    TestClock* mStallClock = nullptr;
    int64_t mStallNs = 0;
    int mThrowFrom = -1;
    int mThrowUntil = -1;
};

// Block length in nanoseconds: 2048 samples at 48 kHz is 42,666,666.7 ns; 1024 samples is
// 21,333,333.3 ns.
constexpr double BlockNs(int inSize, double inRate)
{
    return inSize * 1.0e9 / inRate;
}

// A channel mask: 0b11 selects channels 0 and 1.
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
    // Any other device name, or any input name, gets no device.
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
    // 0b111 asks for a third output the device lacks; it opens with two. 0b1100 asks only for
    // absent channels; it opens with none active. 22050 Hz, 44100.5 Hz, and sizes 100, 32 and
    // 65536 are not listed, so they fail.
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
        // The error that open returns is the one getLastError reports.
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
    // Seven waits end at once. One call comes before the first wait, so eight calls run before the
    // thread blocks until stop.
    TestClock clock(7);
    NullAudioIODevice device(clock);
    NullRecordingCallback callback;
    // An empty input mask: the callback is expected to see 0 inputs.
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
    // One call per wait the clock allowed, and the one before the first wait.
    EXPECT_EQ(callback.mCalls.load(), 8);
    EXPECT_EQ(device.GetCallbackCount(), 8);
    // A block of 2048 samples at 48 kHz between calls, without drift over the run.
    for (int call = 1; call < 8; ++call)
        EXPECT_NEAR(static_cast<double>(callback.Between(call - 1, call)), BlockNs(2048, 48000.0), 1.0) << call;
    EXPECT_NEAR(static_cast<double>(callback.Between(0, 7)), 7 * BlockNs(2048, 48000.0), 1.0);
    EXPECT_EQ(device.getXRunCount(), 0);

    // Started again, the count goes on; stopped once more, the callback hears of it once more.
    clock.Allow(2);
    device.start(&callback);
    ASSERT_TRUE(callback.WaitForCalls(11));
    // close stops the running device, so the callback gets its second stop.
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(callback.mStops, 2);
    EXPECT_EQ(callback.mCalls.load(), 11);
    EXPECT_EQ(device.GetCallbackCount(), 11);
}

// On the monotonic clock, whatever the load: a call never comes before its block is due.
TEST(NullAudioDevice, OnTheRealClockCallsNeverComeAheadOfTheirTime)
{
    NullAudioIODevice device;
    NullRecordingCallback callback;
    ASSERT_EQ(device.open({}, Bits(0b11), 48000.0, 256), "");
    const Clock::time_point started = Clock::now();
    device.start(&callback);
    ASSERT_TRUE(callback.WaitForCalls(10));
    device.stop();
    const double elapsedNs = std::chrono::duration<double, std::nano>(Clock::now() - started).count();
    // The first call comes at start, and call k is due k blocks later. Reaching mCalls calls
    // therefore takes at least mCalls - 1 blocks of 5,333,333.3 ns.
    EXPECT_GE(elapsedNs, (callback.mCalls.load() - 1) * BlockNs(256, 48000.0));
    EXPECT_EQ(device.GetCallbackCount(), callback.mCalls.load());
}

TEST(NullAudioDevice, StartOnAClosedDeviceDoesNothing)
{
    NullAudioIODevice device;
    NullRecordingCallback callback;
    device.start(&callback);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_EQ(callback.mStarts, 0);
    // 100 samples is not a listed size, so open fails and the device stays closed; start still
    // does nothing.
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
    // The device left its scope while playing, and its destruction sent the callback exactly one
    // stop.
    EXPECT_EQ(callback.mStops, 1);
}

TEST(NullAudioDevice, ALateCallbackCountsAnXRunAndTheMissedBlocksAreNotCalledInABurst)
{
    TestClock clock(5);
    NullAudioIODevice device(clock);
    NullRecordingCallback callback;
    // Call 3 moves the clock on by 150 ms, about seven blocks of 21.3 ms.
    callback.mStallAt = 3;
    callback.mStallClock = &clock;
    callback.mStallNs = 150000000; // about seven blocks of 1024 at 48 kHz
    ASSERT_EQ(device.open({}, Bits(0b11), 48000.0, 1024), "");
    device.start(&callback);
    // Seven calls from five waits: call 0 comes before any wait; calls 1 to 3, 5 and 6 take one
    // wait each; the late call 4 takes none.
    ASSERT_TRUE(callback.WaitForCalls(7));
    device.stop();
    EXPECT_EQ(callback.mCalls.load(), 7);
    // A stall spanning several blocks counts as one xrun.
    EXPECT_EQ(device.getXRunCount(), 1);
    // The call after the stall comes at once; the ones after it a block apart again, not straight away.
    EXPECT_EQ(callback.Between(3, 4), callback.mStallNs);
    // Timing restarts from the late call, so the seven missed blocks are never called.
    EXPECT_NEAR(static_cast<double>(callback.Between(4, 5)), BlockNs(1024, 48000.0), 1.0);
    EXPECT_NEAR(static_cast<double>(callback.Between(5, 6)), BlockNs(1024, 48000.0), 1.0);
}

TEST(NullAudioDevice, AThrowingCallbackIsLoggedAndCallsGoOn)
{
    lumbra_test::LogCapture log({"init"});
    NullAudioIODevice device;
    NullRecordingCallback callback;
    // Calls 1 and 2 throw.
    callback.mThrowFrom = 1;
    callback.mThrowUntil = 3;
    ASSERT_EQ(device.open({}, Bits(0b11), 96000.0, 64), "");
    device.start(&callback);
    ASSERT_TRUE(callback.WaitForCalls(6));
    device.stop();
    // Each throw is logged once under init, and calls go on past them to at least six.
    EXPECT_EQ(log.Count("null device test throw"), 2u);
    // The device counts the calls that threw as well.
    EXPECT_EQ(device.GetCallbackCount(), callback.mCalls.load());
}

// JUCE is initialised before the manager is built and shut down after it is destroyed.
class NullDeviceManager : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI mJuce;
    juce::AudioDeviceManager mManager;
};

TEST_F(NullDeviceManager, TypeIsAddedOnceAfterTheManagersOwnTypes)
{
    AddNullDeviceType(mManager);
    // The second call adds nothing.
    AddNullDeviceType(mManager);
    juce::StringArray names;
    for (const juce::AudioIODeviceType* type : mManager.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    // The manager's own types come first, with ALSA at the front and JACK among them; Null is
    // appended last.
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
    // Made the current type before initialise, so the setup below opens the Null device.
    mManager.setCurrentAudioDeviceType("Null", true);
    EXPECT_EQ(mManager.getCurrentAudioDeviceType(), "Null");

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Null Output";
    setup.sampleRate = 96000.0;
    setup.bufferSize = 256;
    // No inputs, two outputs, no saved state; the setup names the device, rate and size.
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
    // The manager's device is the Null one, and it has counted at least the four calls.
    EXPECT_GE(dynamic_cast<NullAudioIODevice&>(*device).GetCallbackCount(), 4);

    // A size the device does not offer falls back to its default; a rate it does not offer keeps the current.
    setup = mManager.getAudioDeviceSetup();
    setup.bufferSize = 1000;
    setup.sampleRate = 22050.0;
    // The change is not refused: an empty error string comes back.
    ASSERT_EQ(mManager.setAudioDeviceSetup(setup, true), "");
    EXPECT_EQ(mManager.getAudioDeviceSetup().bufferSize, NullAudioIODevice::kDefaultBufferSize);
    EXPECT_EQ(mManager.getAudioDeviceSetup().sampleRate, 96000.0);

    mManager.removeAudioCallback(&callback);
    mManager.closeAudioDevice();
    // Every start the callback heard was matched by a stop, through the setup change and the
    // close.
    EXPECT_EQ(callback.mStarts, callback.mStops);
}
}
