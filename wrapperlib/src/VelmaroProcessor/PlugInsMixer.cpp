/*
 * Runs each audio block through the engine in slot 0 and measures how long the engine took.
 * Process fills a VelmaroProcessData record from the host's ProcessData, lets the
 * ProcessDataManager set it up for that slot, calls the engine and then tears the record down. The
 * ticks spent in the engine become a load relative to the block's duration; the load is smoothed
 * and sent back about twice a second as an output of the internal CPU parameter. The tick rate is
 * measured once per process without blocking the audio thread. Both managers must be set before
 * Process does any work; until then it only clears the outputs.
 */
#include "wrapperlib/src/VelmaroProcessor/PlugInsMixer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/time.h>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsManager.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

namespace Velmaro::WrapperLib
{
using Processor::VelmaroProcessData;
using namespace Steinberg;

namespace
{
// Only this entry of the handler map is processed.
constexpr int32_t kEngineSlot = 0;
// The ticks must span at least this many milliseconds before a rate is kept for the whole process.
constexpr int kMeasureMilliseconds = 10;

// The start of the process-wide rate measurement, taken by the first default mixer.
struct RateMark
{
    uint64_t mTicks;
    std::chrono::steady_clock::time_point mTime;
};

const RateMark& StartMark()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. Ticks and time are read together so that their differences
    // match.
    static const RateMark mark{PlugInsMixer::ReadTimeStampCounter(), std::chrono::steady_clock::now()};
    return mark;
}

// Zero until a measurement spans kMeasureMilliseconds, then read by every mixer. Relaxed order
// suffices because only the value itself is shared.
std::atomic<double> sFinalRate{0.0};

// The rate measured so far (ticks per microsecond); outFinal once the measurement spans enough time.
// Reads two clocks, never waits: fit for the audio thread.
double RateSoFar(double inFallback, bool& outFinal)
{
    const double known = sFinalRate.load(std::memory_order_relaxed);
    if (known > 0.0)
    {
        outFinal = true;
        return known;
    }
    const RateMark& mark = StartMark();
    const uint64_t ticks = PlugInsMixer::ReadTimeStampCounter() - mark.mTicks;
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - mark.mTime).count();
    // Example: 30,000,000 ticks over 10,000 microseconds give 3000 ticks per microsecond, and
    // since that span reaches kMeasureMilliseconds the rate is stored.
    const double rate = static_cast<double>(ticks) / micros;
    outFinal = false;
    // On the first call the span is close to zero, so the fallback, the mixer's current rate, is
    // kept.
    if (!(micros > 0.0) || !std::isfinite(rate) || rate <= 0.0)
        return inFallback;
    if (micros >= kMeasureMilliseconds * 1000.0)
    {
        sFinalRate.store(rate, std::memory_order_relaxed);
        outFinal = true;
    }
    return rate;
}
}

uint64_t PlugInsMixer::ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    // On x86 this reads the processor's time-stamp counter. Elsewhere it reads steady_clock
    // nanoseconds, so the rate there comes out near 1000 ticks per microsecond.
    return __rdtsc();
#else
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
#endif
}

// Counts inTicks across a sleep of inMilliseconds measured by the wall clock, and blocks the
// caller for that long.
double PlugInsMixer::MeasureCyclesPerMicrosecond(int inMilliseconds, TickReader inTicks)
{
    timeval before{};
    timeval after{};
    const uint64_t ticksBefore = inTicks();
    gettimeofday(&before, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds));
    const uint64_t ticksAfter = inTicks();
    gettimeofday(&after, nullptr);

    const int32_t micros =
        static_cast<int32_t>((after.tv_sec - before.tv_sec) * 1000000 + (after.tv_usec - before.tv_usec));
    const double rate = static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(micros);
    // A wall clock that stood still or went back gives no usable rate.
    if (micros <= 0 || !std::isfinite(rate) || rate <= 0.0)
        return 1.0;
    return rate;
}

PlugInsMixer::PlugInsMixer()
{
    // The CPU report always goes out as the internal CPU parameter at offset 0; only its value
    // changes from one report to the next.
    mCpuPacket.mIndex = static_cast<int32_t>(InternalParamIds::kParamIdCpu);
    mCpuPacket.mSampleOffset = 0;
    mCpuPacket.mValue = 0.0f;
    // The counter's rate is a property of the machine, measured once per process; no host call waits
    // for it.
    mCyclesPerMicrosecond = RateSoFar(mCyclesPerMicrosecond, mRateFinal);
}

// Takes the tick reader and its rate from the caller, with null meaning the time-stamp counter.
// This constructor does not start the process-wide measurement.
PlugInsMixer::PlugInsMixer(TickReader inTicks, double inCyclesPerMicrosecond)
    : mCyclesPerMicrosecond(inCyclesPerMicrosecond), mTicks(inTicks != nullptr ? inTicks : &ReadTimeStampCounter)
{
    mCpuPacket.mIndex = static_cast<int32_t>(InternalParamIds::kParamIdCpu);
    mCpuPacket.mSampleOffset = 0;
    mCpuPacket.mValue = 0.0f;
}

// Only the first non-null manager is kept, and later calls are ignored; SetPlugInsManager below
// works the same way.
void PlugInsMixer::SetProcessDataManager(ProcessDataManager* inManager)
{
    if (mProcessDataManager == nullptr)
        mProcessDataManager = inManager;
}

void PlugInsMixer::SetPlugInsManager(PlugInsManager* inManager)
{
    if (mPlugInsManager == nullptr)
        mPlugInsManager = inManager;
}

// The report period in samples is half the sample rate, so reports come about every half second;
// 48000 Hz gives 24000. A negative or NaN rate gives 0, which means a report on every block, and
// huge rates are capped.
uint32_t PlugInsMixer::GetCpuReportPeriod() const
{
    const float half = mSampleRate * 0.5f;
    if (!(half >= 0.0f))
        return 0;
    if (half >= 4294967295.0f)
        return UINT32_MAX;
    return static_cast<uint32_t>(half);
}

// Zeroes numSamples samples of each channel on every output bus, in the sample format the host
// chose, and marks those channels silent.
void PlugInsMixer::ClearOutputs(Vst::ProcessData& ioData)
{
    if (ioData.outputs == nullptr)
        return;
    const bool is64 = ioData.symbolicSampleSize == Vst::kSample64;
    const std::size_t samples = ioData.numSamples > 0 ? static_cast<std::size_t>(ioData.numSamples) : 0;
    for (int32 b = 0; b < ioData.numOutputs; ++b)
    {
        Vst::AudioBusBuffers& bus = ioData.outputs[b];
        if (bus.numChannels <= 0)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
        {
            if (is64)
            {
                if (bus.channelBuffers64 != nullptr && bus.channelBuffers64[c] != nullptr)
                    std::memset(bus.channelBuffers64[c], 0, samples * sizeof(Vst::Sample64));
            }
            else if (bus.channelBuffers32 != nullptr && bus.channelBuffers32[c] != nullptr)
            {
                std::memset(bus.channelBuffers32[c], 0, samples * sizeof(Vst::Sample32));
            }
        }
        // Example: two channels give the mask 0b11. With 64 or more channels every bit is set,
        // which avoids a shift by the full width.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : (uint64(1) << bus.numChannels) - 1;
    }
}

// Returns false with cleared outputs when either manager is missing or no engine sits in slot 0.
bool PlugInsMixer::Process(Vst::ProcessData& ioData)
{
    if (mProcessDataManager == nullptr || mPlugInsManager == nullptr)
    {
        ClearOutputs(ioData);
        return false;
    }

    // record.mOutputs points at this two-entry array on the stack; both pointers stay null unless
    // SetUpVelmaroProcessData fills them.
    float* channels[2] = {nullptr, nullptr};
    VelmaroProcessData record;
    // These defaults are used only when the host gives no process context.
    record.mSampleRate = 44100.0f;
    record.mTempo = 120.0f;
    record.mOutputs = channels;
    record.mInputs = nullptr;
    record.mNumInputs = 0;
    record.mNumOutputs = 2;
    record.mNumSamples = static_cast<uint32_t>(ioData.numSamples > 0 ? ioData.numSamples : 0);
    if (ioData.processContext != nullptr)
    {
        record.mSampleRate = static_cast<float>(ioData.processContext->sampleRate);
        record.mTempo = static_cast<float>(ioData.processContext->tempo);
    }

    PlugInHandlerMap& handlers = mPlugInsManager->mPlugInHandlers;
    const auto engine = handlers.find(kEngineSlot);
    if (engine == handlers.end())
    {
        ClearOutputs(ioData);
        return false;
    }

    mProcessDataManager->SetUpVelmaroProcessData(ioData, record, kEngineSlot, handlers);
    // The engine renders nothing into the host's buffers: they must not keep an older block.
    if (channels[0] == nullptr)
        ClearOutputs(ioData);

    // Only the ticks around the engine call are counted; setup and teardown fall outside them.
    const uint64_t before = mTicks();
    engine->second.Process(&record);
    const uint64_t after = mTicks();
    // The engine rendered into the host's buffers: silence flags a host left from an earlier block
    // must not hide them.
    if (channels[0] != nullptr)
        ioData.outputs[0].silenceFlags = 0;

    const int32_t samples = ioData.numSamples;
    if (samples > 0)
    {
        // Until the rate is final, each block refines it from the process-wide measurement.
        if (!mRateFinal)
            mCyclesPerMicrosecond = RateSoFar(mCyclesPerMicrosecond, mRateFinal);
        const double cycles = static_cast<double>(after - before);
        // Engine time in microseconds is cycles divided by the rate, and the block lasts samples
        // divided by sampleRate times 1e6 microseconds; their ratio is the load. Example: 480
        // samples at 48000 Hz last 10,000 microseconds, so 6,000,000 cycles at 3000 per
        // microsecond, which is 2000 microseconds, give 0.2. mSampleRate is the rate set by
        // SetSampleRate, not the one in the host's context.
        const double load = cycles * static_cast<double>(1e-6f) * static_cast<double>(mSampleRate) /
                            (static_cast<double>(samples) * mCyclesPerMicrosecond);
        // Exponential smoothing: each block adds a tenth of its load to nine tenths of the
        // previous value.
        mCpuLoad = static_cast<float>(load) * 0.1f + mCpuLoad * 0.9f;

        mSamplesSinceCpuReport += static_cast<uint32_t>(samples);
        // Samples accumulate across blocks. The counter restarts after each report and drops any
        // excess.
        if (mSamplesSinceCpuReport >= GetCpuReportPeriod())
        {
            mCpuPacket.mValue = mCpuLoad;
            mSamplesSinceCpuReport = 0;
            mProcessDataManager->PushParamOutput(mCpuPacket, kEngineSlot);
        }
    }

    // Pairs with SetUpVelmaroProcessData for the same slot; the early returns above all happen
    // before that setup.
    mProcessDataManager->TearDownVelmaroProcessData(record, kEngineSlot);
    return true;
}

// The rate is stored even without a manager, because the CPU load uses it. The engines receive a
// pointer to this member.
bool PlugInsMixer::SetSampleRate(float inSampleRate)
{
    CLog::LogNotice("init", "PlugInsMixer : set sample rate to ", std::to_string(inSampleRate));
    mSampleRate = inSampleRate;
    if (mPlugInsManager == nullptr)
    {
        CLog::LogError("init", "PlugInsMixer : no engine manager to pass the sample rate to");
        return false;
    }
    return mPlugInsManager->SetUpProcessing(&mSampleRate);
}

void PlugInsMixer::Dump(const VelmaroProcessData& inData) const
{
    // Checked once so that nothing is formatted when info logging is off.
    if (!CLog::IsEnabled("process", CLog::kInfo))
        return;
    CLog::LogInfo("process", "msg inputs nb :", inData.mMessageInputCount);
    CLog::LogInfo("process", "msg outputs nb :", inData.mMessageOutputCount);
    CLog::LogInfo("process", "midi msg input nb :", inData.mMidiInputCount);
    CLog::LogInfo("process", "midi msg output nb :", inData.mMidiOutputCount);
    CLog::LogInfo("process", "param changes input nb :", inData.mParamInputCount);
    CLog::LogInfo("process", "param changes nb :", inData.mParamOutputCount);
    CLog::LogInfo("process", "inputs nb :", inData.mNumInputs);
    const uint32_t inputs = inData.mInputs != nullptr ? inData.mNumInputs : 0;
    // At most two output pointers are read, the number Process gives its record.
    const uint32_t outputs = inData.mOutputs != nullptr ? (inData.mNumOutputs < 2 ? inData.mNumOutputs : 2) : 0;
    for (uint32_t i = 0; i < inputs; ++i)
        CLog::LogInfo("process", "inputs [", i, "]:", static_cast<const void*>(inData.mInputs[i]));
    CLog::LogInfo("process", "outputs nb :", inData.mNumOutputs);
    for (uint32_t j = 0; j < outputs; ++j)
        CLog::LogInfo("process", "outputs [", j, "]:", static_cast<const void*>(inData.mOutputs[j]));

    // Prints every sample of a channel, four per line; a null channel prints only its title.
    auto dumpChannel = [&](const char* title, uint32_t index, const float* samples) {
        std::string text =
            std::string("-------------------\n                          ") + title + " [" + std::to_string(index) + "]";
        for (uint32_t s = 0; samples != nullptr && s < inData.mNumSamples; ++s)
        {
            text += s % 4 == 0 ? "\n" : " | ";
            text += std::to_string(samples[s]);
        }
        CLog::LogInfo("process", text);
    };
    for (uint32_t i = 0; i < inputs; ++i)
        dumpChannel("Data input", i, inData.mInputs[i]);
    for (uint32_t j = 0; j < outputs; ++j)
        dumpChannel("Data output", j, inData.mOutputs[j]);
}
}
