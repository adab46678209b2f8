/*
 * Provides an audio device that sends its output nowhere, and the device type that offers it to a
 * juce::AudioDeviceManager. open checks the rate and size against fixed lists and sizes a
 * two-channel buffer. start calls audioDeviceAboutToStart and then launches a thread that runs
 * Run, which calls the callback once per block and waits on the clock until the next block falls
 * due. stop sets a flag, writes to an eventfd so that a sleeping wait returns early, joins the
 * thread, and only then tells the callback it stopped.
 */
#include "standalonevst3/src/NullAudioDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "log/CLog.h"

namespace Velmaro::Standalone
{
namespace
{
constexpr const char* kCategory = "init";
constexpr double kSampleRates[] = {44100.0, 48000.0, 96000.0};
constexpr int64_t kNsPerSecond = 1000000000;

class MonotonicClock final : public NullDeviceClock
{
public:
    // Nanoseconds of CLOCK_MONOTONIC: for example, 3 s and 250 ns give 3000000250.
    int64_t NowNs() override
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
    }

    bool SleepUntil(int64_t inDeadlineNs, int inWakeFd) override
    {
        const int64_t left = inDeadlineNs - NowNs();
        if (left <= 0)
            return true;
        if (inWakeFd < 0)
        {
            // No wake-up descriptor: sleep in short steps so that a stop is still noticed soon.
            const int64_t step = left < 10000000 ? left : 10000000;
            timespec pause{0, static_cast<long>(step)};
            ::nanosleep(&pause, nullptr);
            return true;
        }
        pollfd wake{inWakeFd, POLLIN, 0};
        // The remaining time is split into seconds and nanoseconds: left = 1500000000 gives {1,
        // 500000000}.
        const timespec timeout{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
        // A timeout (0) or an error (negative, such as a signal) returns true, and WaitUntil reads
        // the time again. A readable wake descriptor returns false, which means a stop.
        return ::ppoll(&wake, 1, &timeout, nullptr) <= 0;
    }
};

// One clock is shared by every device made with the default constructor and is created on first
// use.
NullDeviceClock& RealClock()
{
    static MonotonicClock clock;
    return clock;
}
}

NullAudioIODevice::NullAudioIODevice() : NullAudioIODevice(RealClock()) {}

NullAudioIODevice::NullAudioIODevice(NullDeviceClock& inClock)
    : juce::AudioIODevice(NullAudioIODeviceType::kDeviceName, NullAudioIODeviceType::kTypeName), mClock(inClock)
{
    // Wakes the thread out of its wait when asked to stop; without it a stop waits for the block to end.
    mWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

NullAudioIODevice::~NullAudioIODevice()
{
    // close stops and joins the thread before the descriptor and the members go away.
    close();
    // mWakeFd is -1 when eventfd failed, and SleepUntil then falls back to short sleeps.
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

juce::StringArray NullAudioIODevice::getOutputChannelNames()
{
    return {"Output 1", "Output 2"};
}

juce::StringArray NullAudioIODevice::getInputChannelNames()
{
    return {};
}

juce::Array<double> NullAudioIODevice::getAvailableSampleRates()
{
    juce::Array<double> rates;
    for (double rate : kSampleRates)
        rates.add(rate);
    return rates;
}

juce::Array<int> NullAudioIODevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    // Powers of two from 64 to 32768, ten sizes in all.
    for (int size = kMinBufferSize; size <= kMaxBufferSize; size *= 2)
        sizes.add(size);
    return sizes;
}

int NullAudioIODevice::getDefaultBufferSize()
{
    return kDefaultBufferSize;
}

juce::String NullAudioIODevice::open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                     double sampleRate, int bufferSizeSamples)
{
    // Reopening first stops a running thread and notifies its callback, so the buffers below are
    // never resized while the thread reads them.
    close();
    mLastError.clear();
    if (!getAvailableSampleRates().contains(sampleRate))
        mLastError = "Null Output: unsupported sample rate " + juce::String(sampleRate);
    else if (!getAvailableBufferSizes().contains(bufferSizeSamples))
        mLastError = "Null Output: unsupported buffer size " + juce::String(bufferSizeSamples);
    if (mLastError.isNotEmpty())
        return mLastError;

    mSampleRate = sampleRate;
    mBufferSize = bufferSizeSamples;
    mActiveOutputs = outputChannels;
    // Clears every requested bit from channel 2 upward. Requested bits 0, 1 and 3 give highest bit
    // 3, so bits 2 and 3 are cleared. An empty mask gives a count of 0.
    mActiveOutputs.setRange(kOutputChannels, juce::jmax(0, mActiveOutputs.getHighestBit() + 1 - kOutputChannels),
                            false);
    mOutputs.setSize(kOutputChannels, bufferSizeSamples);
    mOutputs.clear();
    mActiveOutputCount = 0;
    // The pointers are packed: with only channel 1 active, slot 0 points at channel 1 and the
    // callback sees one channel.
    for (int channel = 0; channel < kOutputChannels; ++channel)
        if (mActiveOutputs[channel])
            mOutputPointers[static_cast<size_t>(mActiveOutputCount++)] = mOutputs.getWritePointer(channel);
    mOpen = true;
    return {};
}

void NullAudioIODevice::close()
{
    stop();
    mOpen = false;
}

bool NullAudioIODevice::isOpen()
{
    return mOpen;
}

void NullAudioIODevice::start(juce::AudioIODeviceCallback* callback)
{
    // Passing the callback that is already running does nothing, and so does starting a closed
    // device.
    if (!mOpen || callback == mCallback)
        return;
    // A previous callback gets audioDeviceStopped before the new one gets audioDeviceAboutToStart.
    stop();
    if (callback == nullptr)
        return;
    callback->audioDeviceAboutToStart(this);
    mCallback = callback;
    // Clears the stop request of the previous run; otherwise the new thread would leave its loop
    // at once.
    mStopRequested.store(false);
    try
    {
        mThread = std::thread([this] { Run(); });
    }
    catch (const std::exception& e)
    {
        // The thread could not be created, so the callback's audioDeviceAboutToStart is matched
        // with audioDeviceStopped and the device stays not playing.
        mCallback = nullptr;
        mLastError = "Null Output: cannot start its thread";
        LOG_CATCH(kCategory, "NullAudioIODevice::start", e);
        callback->audioDeviceStopped();
    }
}

void NullAudioIODevice::stop()
{
    if (mThread.joinable())
    {
        mStopRequested.store(true);
        if (mWakeFd >= 0)
        {
            const uint64_t one = 1;
            // The write makes the eventfd readable, so a ppoll in SleepUntil returns at once and
            // not at the block's deadline.
            [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof(one));
        }
        mThread.join();
        if (mWakeFd >= 0)
        {
            uint64_t drained = 0;
            // The read resets the eventfd's counter, so this stop does not wake the waits of the
            // next run.
            [[maybe_unused]] const ssize_t read = ::read(mWakeFd, &drained, sizeof(drained));
        }
    }
    // The callback is cleared before it is notified, so isPlaying is already false inside
    // audioDeviceStopped.
    juce::AudioIODeviceCallback* const stopped = mCallback;
    mCallback = nullptr;
    if (stopped != nullptr)
        stopped->audioDeviceStopped();
}

bool NullAudioIODevice::isPlaying()
{
    return mCallback != nullptr;
}

juce::String NullAudioIODevice::getLastError()
{
    return mLastError;
}

int NullAudioIODevice::getCurrentBufferSizeSamples()
{
    return mBufferSize;
}

double NullAudioIODevice::getCurrentSampleRate()
{
    return mSampleRate;
}

int NullAudioIODevice::getCurrentBitDepth()
{
    return 32;
}

juce::BigInteger NullAudioIODevice::getActiveOutputChannels() const
{
    return mActiveOutputs;
}

juce::BigInteger NullAudioIODevice::getActiveInputChannels() const
{
    return {};
}

int NullAudioIODevice::getOutputLatencyInSamples()
{
    return 0;
}

int NullAudioIODevice::getInputLatencyInSamples()
{
    return 0;
}

int NullAudioIODevice::getXRunCount() const noexcept
{
    return mXRuns.load(std::memory_order_relaxed);
}

int64_t NullAudioIODevice::GetCallbackCount() const
{
    return mCallbackCount.load(std::memory_order_relaxed);
}

bool NullAudioIODevice::WaitUntil(int64_t inDeadlineNs)
{
    while (!mStopRequested.load(std::memory_order_relaxed))
    {
        // The time is read again after every SleepUntil, because SleepUntil may return early.
        if (inDeadlineNs - mClock.NowNs() <= 0)
            return true;
        if (!mClock.SleepUntil(inDeadlineNs, mWakeFd))
            return false;
    }
    return false;
}

void NullAudioIODevice::Run()
{
    try
    {
        // Deadlines count from an anchor, so waking late now and then does not drift the pace.
        const double blockNs = static_cast<double>(mBufferSize) * static_cast<double>(kNsPerSecond) / mSampleRate;
        int64_t anchor = mClock.NowNs();
        int64_t blocks = 0;
        uint64_t hostTime = 0;
        juce::AudioIODeviceCallbackContext context;
        context.hostTimeNs = &hostTime;
        while (!mStopRequested.load(std::memory_order_relaxed))
        {
            // The callback reads the block's start time through context.hostTimeNs.
            hostTime = static_cast<uint64_t>(mClock.NowNs());
            try
            {
                // There are no inputs: a one-element array with a null pointer and a count of 0.
                mCallback->audioDeviceIOCallbackWithContext(mNoInputs.data(), 0, mOutputPointers.data(),
                                                            mActiveOutputCount, mBufferSize, context);
            }
            catch (const std::exception& e)
            {
                // An exception from the callback is logged and the pace goes on with the next
                // block.
                LOG_CATCH(kCategory, "NullAudioIODevice::Run", e);
            }
            catch (...)
            {
                LOG_CATCH_UNKNOWN(kCategory, "NullAudioIODevice::Run");
            }
            mCallbackCount.fetch_add(1, std::memory_order_relaxed);
            ++blocks;
            // Block n falls due at anchor + n × blockNs. At 512 samples and 48000 Hz, block 3
            // falls due 32000000 ns after the anchor.
            const int64_t deadline = anchor + static_cast<int64_t>(static_cast<double>(blocks) * blockNs);
            const int64_t now = mClock.NowNs();
            // With blockNs ≈ 10.67 ms, finishing 12 ms past the deadline counts one xrun. The next
            // block is then called at once, with no wait.
            if (static_cast<double>(now - deadline) > blockNs)
            {
                // A whole block late: the blocks missed are dropped and the pace starts again from now.
                mXRuns.fetch_add(1, std::memory_order_relaxed);
                anchor = now;
                blocks = 0;
                continue;
            }
            // False means a stop was requested during the wait.
            if (!WaitUntil(deadline))
                break;
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "NullAudioIODevice::Run", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "NullAudioIODevice::Run");
    }
}

NullAudioIODeviceType::NullAudioIODeviceType() : juce::AudioIODeviceType(kTypeName) {}

void NullAudioIODeviceType::scanForDevices() {}

juce::StringArray NullAudioIODeviceType::getDeviceNames(bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return {kDeviceName};
}

int NullAudioIODeviceType::getDefaultDeviceIndex(bool forInput) const
{
    return forInput ? -1 : 0;
}

int NullAudioIODeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // Only a NullAudioIODevice asked for as an output gets index 0; everything else gets -1.
    return !asInput && dynamic_cast<NullAudioIODevice*>(device) != nullptr ? 0 : -1;
}

bool NullAudioIODeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* NullAudioIODeviceType::createDevice(const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    // Only "Null Output" with no input device is created; the caller owns the returned device.
    if (outputDeviceName != kDeviceName || inputDeviceName.isNotEmpty())
        return nullptr;
    return new NullAudioIODevice();
}

void AddNullDeviceType(juce::AudioDeviceManager& ioManager)
{
    // Types are matched by name, so calling this again adds no second Null type.
    for (const juce::AudioIODeviceType* type : ioManager.getAvailableDeviceTypes())
        if (type->getTypeName() == NullAudioIODeviceType::kTypeName)
            return;
    ioManager.addAudioDeviceType(std::make_unique<NullAudioIODeviceType>());
}
}
