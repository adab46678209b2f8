#pragma once

#include <cstdint>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

namespace Velmaro::WrapperLib
{
class PlugInsManager;
class ProcessDataManager;

// Runs the engine of slot 0 once per audio block, measures how long it took and reports a smoothed
// CPU load every half second of audio as the internal parameter "CPU".
class PlugInsMixer
{
public:
    // Reads a counter that advances at a steady rate.
    using TickReader = uint64_t (*)();

    // The processor's time-stamp counter (a steady clock in nanoseconds where there is none).
    static uint64_t ReadTimeStampCounter();

    // Counter ticks per microsecond, measured against the wall clock over inMilliseconds.
    static double MeasureCyclesPerMicrosecond(int inMilliseconds, TickReader inTicks = &ReadTimeStampCounter);

    // Uses the time-stamp counter. Its rate is measured without waiting: from a mark the process's first
    // mixer takes, across the first blocks, and final once 10 ms of wall clock have passed.
    PlugInsMixer();
    // Uses the given counter and rate; nothing is measured.
    PlugInsMixer(TickReader inTicks, double inCyclesPerMicrosecond);

    PlugInsMixer(const PlugInsMixer&) = delete;
    PlugInsMixer& operator=(const PlugInsMixer&) = delete;

    // Set once: a second call with another object is ignored.
    void SetProcessDataManager(ProcessDataManager* inManager);
    void SetPlugInsManager(PlugInsManager* inManager);

    // One engine block (audio thread). False, with the host's outputs cleared, when the mixer is not
    // connected or there is no engine with processor id 0.
    bool Process(Steinberg::Vst::ProcessData& ioData);

    // Passes the host's rate to every engine (they get the address of the stored rate).
    bool SetSampleRate(float inSampleRate);

    // Diagnostic listing of a block's record in category "process".
    void Dump(const Processor::VelmaroProcessData& inData) const;

    // Zeroes every output channel of the block and marks it silent.
    static void ClearOutputs(Steinberg::Vst::ProcessData& ioData);

    float GetCpuLoad() const { return mCpuLoad; }
    uint32_t GetSamplesSinceCpuReport() const { return mSamplesSinceCpuReport; }
    float GetSampleRate() const { return mSampleRate; }
    // Samples between two reports: half a second at the stored rate.
    uint32_t GetCpuReportPeriod() const;

private:
    ProcessDataManager* mProcessDataManager = nullptr;
    PlugInsManager* mPlugInsManager = nullptr;
    float mCpuLoad = 0.0f;
    uint32_t mSamplesSinceCpuReport = 0;
    double mCyclesPerMicrosecond = 1.0;
    // False while the process-wide rate is still being measured.
    bool mRateFinal = true;
    float mSampleRate = 44100.0f;
    Processor::ParameterPacket mCpuPacket;
    TickReader mTicks = &ReadTimeStampCounter;
};
}
