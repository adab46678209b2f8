// fake_vst3: a VST3 module that journals what the host does with it and answers what the test sets.
// FakeVst3Journal.h describes the variants, the knobs and the journal.
//
// The journal and the knobs are reached from the host's threads (main, audio, timer, GUI) and the test's at
// once: the journal sits behind a lock, the knobs are atomics or sit behind locks of their own. Quiet mode
// keeps process and setParamNormalized free of both.

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/PluginFactory.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/vstcomponentbase.h"
#include "tests/Tessel/fake_vst3/FakeVst3Journal.h"
#include "tests/support/ModuleJournal.h"
#include "tests/support/Vst3FixtureModule.h"

#define FAKEVST3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
const FUID kProcessorClass(0x46616B65, 0x56737433, 0x436F6D70, 0x6F6E6E74);
const FUID kControllerClass(0x46616B65, 0x56737433, 0x436F6E74, 0x726F6C6C);

constexpr int kMidiChannels = 16;
constexpr size_t kStreamChunk = 4096;
constexpr size_t kVendorSize = sizeof(PFactoryInfo::vendor);

// --- knobs -----------------------------------------------------------------------------------------------------

std::mutex gJournalLock;
std::string gJournal; // guarded by gJournalLock
std::atomic<uint32_t> gStateSize[2];
std::atomic<uint32_t> gStateSeed[2];
std::atomic<int> gQuiet{0};
std::atomic<int> gFail{0};
std::atomic<uint32_t> gMapping[kMidiChannels][FakeVst3::kMidiControllers];
std::atomic<int> gViewWidth{FakeVst3::kDefaultViewWidth};
std::atomic<int> gViewHeight{FakeVst3::kDefaultViewHeight};
std::atomic<int> gViewTicks{0};
std::atomic<int> gLiveObjects{0};
std::atomic<int> gProcessCount{0};
std::atomic<int> gProcessedPoints{0};

std::mutex gVendorLock;
char gVendorOverride[kVendorSize] = {}; // guarded by gVendorLock
bool gHaveVendorOverride = false;       // guarded by gVendorLock

void ResetMapping()
{
    for (auto& channel : gMapping)
    {
        for (auto& entry : channel)
            entry = FakeVst3::kUnassigned;
        channel[FakeVst3::kCcVolume] = FakeVst3::kVolume;
        channel[FakeVst3::kCcAftertouch] = FakeVst3::kAftertouch;
        channel[FakeVst3::kCcPitchBend] = FakeVst3::kPitchBend;
    }
}

void ResetKnobs()
{
    gStateSize[FakeVst3::kComponentState] = FakeVst3::kDefaultComponentState;
    gStateSize[FakeVst3::kControllerState] = FakeVst3::kDefaultControllerState;
    for (auto& seed : gStateSeed)
        seed = 0;
    gQuiet = 0;
    gFail = 0;
    ResetMapping();
    gViewWidth = FakeVst3::kDefaultViewWidth;
    gViewHeight = FakeVst3::kDefaultViewHeight;
    gViewTicks = 0;
    gProcessCount = 0;
    gProcessedPoints = 0;
    {
        const std::lock_guard<std::mutex> lock(gVendorLock);
        gHaveVendorOverride = false;
    }
    const std::lock_guard<std::mutex> lock(gJournalLock);
    gJournal.clear();
}

struct ModuleSettings
{
    ModuleSettings() { ResetKnobs(); }
};
const ModuleSettings gSettings;

// --- journal ---------------------------------------------------------------------------------------------------

using ModuleJournal::Format;
using ModuleJournal::Hex;
using ModuleJournal::Token;

void Record(const char* cls, const char* method, const std::string& details = {}) noexcept
{
    try
    {
        const std::string line = ModuleJournal::Line(std::string(cls).append("::").append(method), details);
        const std::lock_guard<std::mutex> lock(gJournalLock);
        gJournal += line;
    }
    catch (...)
    {
        // A line that cannot be made is lost; the call it describes goes on.
    }
}

bool Quiet()
{
    return gQuiet.load(std::memory_order_relaxed) != 0;
}

bool Failing(int what)
{
    return (gFail.load() & what) != 0;
}

using Vst3FixtureModule::InterfaceName;
using Vst3FixtureModule::SameId;

std::string ClassName(FIDString cid)
{
    if (SameId(cid, kProcessorClass.toTUID()))
        return "Processor";
    if (SameId(cid, kControllerClass.toTUID()))
        return "Controller";
    return cid == nullptr ? "-" : Hex(cid, sizeof(TUID));
}

bool ValidId(uint32_t id)
{
    return id < static_cast<uint32_t>(FakeVst3::kParameterCount);
}

void CopyText(String128 out, const std::string& text)
{
    size_t i = 0;
    for (; i < text.size() && i < 127; ++i)
        out[i] = static_cast<char16>(text[i]);
    out[i] = 0;
}

// --- state bytes -----------------------------------------------------------------------------------------------

tresult WriteState(const char* cls, int kind, IBStream* stream)
{
    std::string details;
    const tresult result =
        Vst3FixtureModule::WriteStateBytes(stream, kind, gStateSize[kind], gStateSeed[kind], kStreamChunk, details);
    Record(cls, "getState", details);
    return result;
}

tresult ReadState(const char* cls, const char* method, IBStream* stream)
{
    std::string details;
    const tresult result = Vst3FixtureModule::ReadStateBytes(stream, kStreamChunk, details);
    Record(cls, method, details);
    return result;
}

// --- the view --------------------------------------------------------------------------------------------------

class FakeView;
std::mutex gRegistryLock;
FakeView* gView = nullptr; // the newest live view; guarded by gRegistryLock

class ViewTimer : public FObject, public Linux::ITimerHandler
{
public:
    void PLUGIN_API onTimer() SMTG_OVERRIDE { ++gViewTicks; }

    OBJ_METHODS(ViewTimer, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Its timer's ticks are counted, not journaled.
class FakeView : public Vst3FixtureModule::FramedView
{
public:
    FakeView()
        : FramedView(&::Record, {false, true}, gViewWidth.load(), gViewHeight.load()), mTimer(owned(new ViewTimer))
    {
        ++gLiveObjects;
        const std::lock_guard<std::mutex> lock(gRegistryLock);
        gView = this;
    }
    ~FakeView() override
    {
        {
            const std::lock_guard<std::mutex> lock(gRegistryLock);
            if (gView == this)
                gView = nullptr;
        }
        Unregister();
        Record("destroyed", {});
        --gLiveObjects;
    }
    FakeView(const FakeView&) = delete;
    FakeView& operator=(const FakeView&) = delete;

private:
    void OnRunLoop(Linux::IRunLoop& loop) override
    {
        const tresult result = loop.registerTimer(mTimer, FakeVst3::kViewTimerMs);
        Record("registerTimer", Format("ms=%d result=%d", FakeVst3::kViewTimerMs, static_cast<int>(result)));
    }

    void OffRunLoop(Linux::IRunLoop& loop) override
    {
        const tresult result = loop.unregisterTimer(mTimer);
        Record("unregisterTimer", Format("result=%d", static_cast<int>(result)));
    }

    IPtr<ViewTimer> mTimer;
};

// --- the controller's side -------------------------------------------------------------------------------------

class ControllerSide;
ControllerSide* gController = nullptr; // the newest live controller; guarded by gRegistryLock

struct ParameterFacts
{
    const char* title;
    int32 steps;
    int32 flags;
    UnitID unit;
};
const ParameterFacts kParameters[FakeVst3::kParameterCount] = {
    {"Gain", 0, ParameterInfo::kCanAutomate, kRootUnitId},
    {"Pan", 0, ParameterInfo::kCanAutomate, kRootUnitId},
    {"Volume", 0, ParameterInfo::kCanAutomate, kRootUnitId},
    {"Aftertouch", 0, ParameterInfo::kCanAutomate, kRootUnitId},
    {"Pitch Bend", 0, ParameterInfo::kCanAutomate, kRootUnitId},
    {"Program", FakeVst3::kProgramSteps, ParameterInfo::kIsProgramChange | ParameterInfo::kCanAutomate,
     FakeVst3::kProgramUnit},
    {"Read Only", 0, ParameterInfo::kIsReadOnly, kRootUnitId},
    {"Hidden", 0, ParameterInfo::kIsHidden, kRootUnitId},
};

// What the separate controller and the single object share. The concrete class answers the interfaces.
class ControllerSide : public IEditController, public IMidiMapping, public IUnitInfo
{
public:
    explicit ControllerSide(const char* cls) : mClass(cls)
    {
        for (int i = 0; i < FakeVst3::kParameterCount; ++i)
            mValues[i] = FakeVst3::kParameterDefaults[i];
        const std::lock_guard<std::mutex> lock(gRegistryLock);
        gController = this;
    }
    virtual ~ControllerSide()
    {
        const std::lock_guard<std::mutex> lock(gRegistryLock);
        if (gController == this)
            gController = nullptr;
    }
    ControllerSide(const ControllerSide&) = delete;
    ControllerSide& operator=(const ControllerSide&) = delete;

    tresult PLUGIN_API setComponentState(IBStream* state) SMTG_OVERRIDE
    {
        return ReadState(mClass, "setComponentState", state);
    }

    int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return FakeVst3::kParameterCount; }

    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) SMTG_OVERRIDE
    {
        if (index < 0 || index >= FakeVst3::kParameterCount)
            return kInvalidArgument;
        const ParameterFacts& facts = kParameters[index];
        info = ParameterInfo{};
        info.id = static_cast<ParamID>(index);
        CopyText(info.title, facts.title);
        CopyText(info.shortTitle, facts.title);
        info.stepCount = facts.steps;
        info.defaultNormalizedValue = FakeVst3::kParameterDefaults[index];
        info.unitId = facts.unit;
        info.flags = facts.flags;
        return kResultOk;
    }

    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue value, String128 string) SMTG_OVERRIDE
    {
        if (!ValidId(id) || string == nullptr)
            return kInvalidArgument;
        CopyText(string, Format("%.3f", value));
        return kResultOk;
    }

    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) SMTG_OVERRIDE { return kResultFalse; }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) SMTG_OVERRIDE { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) SMTG_OVERRIDE { return value; }

    ParamValue PLUGIN_API getParamNormalized(ParamID id) SMTG_OVERRIDE
    {
        return ValidId(id) ? mValues[id].load() : 0.0;
    }

    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) SMTG_OVERRIDE
    {
        const tresult result = ValidId(id) ? kResultOk : kInvalidArgument;
        if (!Quiet())
            Record(mClass, "setParamNormalized",
                   Format("id=%u value=%.9g result=%d", id, value, static_cast<int>(result)));
        if (result == kResultOk)
            mValues[id] = value;
        return result;
    }

    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) SMTG_OVERRIDE
    {
        Record(mClass, "setComponentHandler", Format("handler=%d", handler != nullptr ? 1 : 0));
        mHandler.Set(handler);
        return kResultOk;
    }

    IPlugView* PLUGIN_API createView(FIDString name) SMTG_OVERRIDE
    {
        const bool make = !Failing(FakeVst3::kFailCreateView);
        Record(mClass, "createView", Format("name=%s result=%d", Token(name).c_str(), make ? 1 : 0));
        return make ? new FakeView : nullptr;
    }

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber controller,
                                                   ParamID& id) SMTG_OVERRIDE
    {
        if (bus != 0 || channel < 0 || channel >= kMidiChannels || controller < 0 ||
            controller >= FakeVst3::kMidiControllers)
            return kResultFalse;
        const uint32_t assigned = gMapping[channel][controller];
        if (assigned == FakeVst3::kUnassigned)
            return kResultFalse;
        id = assigned;
        return kResultOk;
    }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() SMTG_OVERRIDE { return 2; }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) SMTG_OVERRIDE
    {
        if (unitIndex < 0 || unitIndex > 1)
            return kInvalidArgument;
        info = UnitInfo{};
        if (unitIndex == 0)
        {
            info.id = kRootUnitId;
            info.parentUnitId = kNoParentUnitId;
            info.programListId = kNoProgramListId;
            CopyText(info.name, "Root");
        }
        else
        {
            info.id = FakeVst3::kProgramUnit;
            info.parentUnitId = kRootUnitId;
            info.programListId = FakeVst3::kProgramListId;
            CopyText(info.name, "Programs");
        }
        return kResultOk;
    }
    int32 PLUGIN_API getProgramListCount() SMTG_OVERRIDE { return 1; }
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) SMTG_OVERRIDE
    {
        if (listIndex != 0)
            return kInvalidArgument;
        info = ProgramListInfo{};
        info.id = FakeVst3::kProgramListId;
        CopyText(info.name, "Programs");
        info.programCount = FakeVst3::kProgramSteps + 1;
        return kResultOk;
    }
    tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) SMTG_OVERRIDE
    {
        if (listId != FakeVst3::kProgramListId || programIndex < 0 || programIndex > FakeVst3::kProgramSteps ||
            name == nullptr)
            return kInvalidArgument;
        CopyText(name, "Program " + std::to_string(programIndex));
        return kResultOk;
    }
    tresult PLUGIN_API getProgramInfo(ProgramListID, int32, Vst::CString, String128) SMTG_OVERRIDE
    {
        return kResultFalse;
    }
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID, int32) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API getProgramPitchName(ProgramListID, int32, int16, String128) SMTG_OVERRIDE
    {
        return kResultFalse;
    }
    UnitID PLUGIN_API getSelectedUnit() SMTG_OVERRIDE { return kRootUnitId; }
    tresult PLUGIN_API selectUnit(UnitID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                    UnitID& unitId) SMTG_OVERRIDE
    {
        if (type != kEvent || dir != kInput || busIndex != 0 || channel < 0 || channel >= kMidiChannels)
            return kResultFalse;
        unitId = FakeVst3::kProgramUnit;
        return kResultOk;
    }
    tresult PLUGIN_API setUnitProgramData(int32, int32, IBStream*) SMTG_OVERRIDE { return kResultFalse; }

    // The knobs that act through the host's component handler, on the caller's thread.
    int RestartComponent(int32 flags) const { return mHandler.RestartComponent(flags, &Record, mClass); }
    int PerformEdit(ParamID id, ParamValue value) const { return mHandler.PerformEdit(id, value, &Record, mClass); }

    double Value(uint32_t id) const { return ValidId(id) ? mValues[id].load() : -1.0; }

protected:
    void DropHandler() { mHandler.Set(nullptr); }

    const char* const mClass;

private:
    std::atomic<double> mValues[FakeVst3::kParameterCount];
    Vst3FixtureModule::HandlerSlot mHandler;
};

// --- the processor ---------------------------------------------------------------------------------------------

std::string EventDetails(const Event& e)
{
    const Vst3FixtureModule::EventFields f = Vst3FixtureModule::FieldsOf(e);
    return Format(" ev=%s:%d:%d:%.9g:%d:%d:%d", f.type.c_str(), f.channel, f.pitch, f.velocity, e.sampleOffset,
                  static_cast<int>(e.flags), f.noteId);
}

std::string ProcessDetails(const ProcessData& data)
{
    IEventList* events = data.inputEvents;
    IParameterChanges* changes = data.inputParameterChanges;
    const int32 eventCount = events != nullptr ? events->getEventCount() : 0;
    const int32 changeCount = changes != nullptr ? changes->getParameterCount() : 0;
    int channels = 0;
    for (int32 bus = 0; bus < data.numOutputs && data.outputs != nullptr; ++bus)
        for (int32 c = 0; c < data.outputs[bus].numChannels && data.outputs[bus].channelBuffers32 != nullptr; ++c)
            channels += data.outputs[bus].channelBuffers32[c] != nullptr ? 1 : 0;
    std::string details = Format("samples=%d outs=%d chans=%d events=%d changes=%d", data.numSamples, data.numOutputs,
                                 channels, eventCount, changeCount);
    if (const ProcessContext* ctx = data.processContext)
        details += Format(" ctx=%u rate=%.9g tempo=%.9g sig=%d/%d music=%.9g time=%lld", ctx->state, ctx->sampleRate,
                          ctx->tempo, ctx->timeSigNumerator, ctx->timeSigDenominator, ctx->projectTimeMusic,
                          static_cast<long long>(ctx->projectTimeSamples));
    else
        details += " ctx=-";
    for (int32 i = 0; i < eventCount; ++i)
    {
        Event e{};
        if (events->getEvent(i, e) == kResultOk)
            details += EventDetails(e);
    }
    return details + Vst3FixtureModule::PointDetails(changes);
}

class FakeProcessor : public AudioEffect
{
public:
    explicit FakeProcessor(const char* cls) : mName(cls)
    {
        ++gLiveObjects;
        for (auto& active : mOutputActive)
            active = false;
    }
    ~FakeProcessor() override
    {
        Record(mName, "destroyed");
        --gLiveObjects;
    }
    FakeProcessor(const FakeProcessor&) = delete;
    FakeProcessor& operator=(const FakeProcessor&) = delete;

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        tresult result = Failing(FakeVst3::kFailComponentInitialize) ? kResultFalse : AudioEffect::initialize(context);
        if (result == kResultOk && audioOutputs.empty())
        {
            addAudioOutput(STR16("Main Out"), SpeakerArr::kStereo);
            for (int i = 1; i <= FakeVst3::kAuxOutputs; ++i)
            {
                String128 name{};
                CopyText(name, "Aux " + std::to_string(i));
                addAudioOutput(name, SpeakerArr::kStereo, kAux);
            }
#ifndef FAKE_VST3_NOEVENTS
            addEventInput(STR16("Events"), kMidiChannels);
#endif
            for (int i = 0; i < FakeVst3::kOutputBuses; ++i)
                mOutputActive[i] = true;
        }
        FUnknownPtr<IHostApplication> host(context);
        Record(mName, "initialize", Format("host=%d result=%d", host ? 1 : 0, static_cast<int>(result)));
        return result;
    }

    tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        Record(mName, "terminate");
        return AudioEffect::terminate();
    }

    tresult PLUGIN_API getControllerClassId(TUID classId) SMTG_OVERRIDE
    {
#ifdef FAKE_VST3_SINGLE
        (void)classId;
        return kResultFalse;
#else
        if (classId == nullptr)
            return kInvalidArgument;
        kControllerClass.toTUID(classId);
        return kResultOk;
#endif
    }

    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) SMTG_OVERRIDE
    {
        const tresult result = AudioEffect::activateBus(type, dir, index, state);
        if (result == kResultOk && type == kAudio && dir == kOutput && index >= 0 && index < FakeVst3::kOutputBuses)
            mOutputActive[index] = state != 0;
        Record(mName, "activateBus",
               Format("type=%s dir=%s index=%d state=%d result=%d", type == kAudio ? "audio" : "event",
                      dir == kInput ? "in" : "out", index, state != 0 ? 1 : 0, static_cast<int>(result)));
        return result;
    }

    tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE
    {
        Record(mName, "setActive", Format("state=%d", state != 0 ? 1 : 0));
        return AudioEffect::setActive(state);
    }

    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) SMTG_OVERRIDE
    {
        Record(mName, "setupProcessing",
               Format("mode=%d sample=%d max=%d rate=%.9g", setup.processMode, setup.symbolicSampleSize,
                      setup.maxSamplesPerBlock, setup.sampleRate));
        return AudioEffect::setupProcessing(setup);
    }

    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE
    {
        Record(mName, "setProcessing", Format("state=%d", state != 0 ? 1 : 0));
        return kResultOk;
    }

    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE
    {
        ++gProcessCount;
        if (!Quiet())
            Record(mName, "process", ProcessDetails(data));
        int points = 0;
        if (IParameterChanges* changes = data.inputParameterChanges)
            for (int32 i = 0; i < changes->getParameterCount(); ++i)
                if (IParamValueQueue* queue = changes->getParameterData(i))
                    points += queue->getPointCount();
        gProcessedPoints += points;
        if (data.symbolicSampleSize != kSample32 || data.outputs == nullptr)
            return kResultOk;
        for (int32 bus = 0; bus < data.numOutputs && bus < FakeVst3::kOutputBuses; ++bus)
        {
            AudioBusBuffers& out = data.outputs[bus];
            if (!mOutputActive[bus] || out.channelBuffers32 == nullptr)
                continue;
            for (int32 c = 0; c < out.numChannels; ++c)
            {
                float* samples = out.channelBuffers32[c];
                if (samples == nullptr)
                    continue;
                for (int32 i = 0; i < data.numSamples; ++i)
                    samples[i] = FakeVst3::PatternSample(bus, c, i);
            }
            out.silenceFlags = 0;
        }
        return kResultOk;
    }

    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE
    {
        return ReadState(mName, "setState", state);
    }
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE
    {
        return WriteState(mName, FakeVst3::kComponentState, state);
    }

    tresult PLUGIN_API connect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        const tresult result = AudioEffect::connect(other);
        Record(mName, "connect", Format("peer=%d result=%d", other != nullptr ? 1 : 0, static_cast<int>(result)));
        return result;
    }

    tresult PLUGIN_API disconnect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        const tresult result = AudioEffect::disconnect(other);
        Record(mName, "disconnect", Format("result=%d", static_cast<int>(result)));
        return result;
    }

    OBJ_METHODS(FakeProcessor, AudioEffect)

protected:
    const char* const mName;

private:
    std::atomic<bool> mOutputActive[FakeVst3::kOutputBuses];
};

#ifdef FAKE_VST3_SINGLE

// One object for both sides: IComponent and IEditController share initialize, terminate, setState and getState.
class SingleObject : public FakeProcessor, public ControllerSide
{
public:
    SingleObject() : FakeProcessor("Single"), ControllerSide("Single") {}
    static FUnknown* createInstance(void*) { return static_cast<IAudioProcessor*>(new SingleObject); }

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE { return FakeProcessor::initialize(context); }
    tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        DropHandler();
        return FakeProcessor::terminate();
    }
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE { return FakeProcessor::setState(state); }
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE { return FakeProcessor::getState(state); }

    OBJ_METHODS(SingleObject, FakeProcessor)
    DEFINE_INTERFACES
        DEF_INTERFACE(IEditController)
        DEF_INTERFACE(IMidiMapping)
        DEF_INTERFACE(IUnitInfo)
    END_DEFINE_INTERFACES(FakeProcessor)
    REFCOUNT_METHODS(FakeProcessor)
};

#endif

class Processor : public FakeProcessor
{
public:
    Processor() : FakeProcessor("Processor") {}
    static FUnknown* createInstance(void*)
    {
#ifdef FAKE_VST3_SINGLE
        return static_cast<IAudioProcessor*>(new SingleObject);
#else
        return static_cast<IAudioProcessor*>(new Processor);
#endif
    }
};

class Controller : public ComponentBase, public ControllerSide
{
public:
    Controller() : ControllerSide("Controller") { ++gLiveObjects; }
    ~Controller() override
    {
        Record(mClass, "destroyed");
        --gLiveObjects;
    }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    static FUnknown* createInstance(void*) { return static_cast<IEditController*>(new Controller); }

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        const tresult result =
            Failing(FakeVst3::kFailControllerInitialize) ? kResultFalse : ComponentBase::initialize(context);
        FUnknownPtr<IHostApplication> host(context);
        Record(mClass, "initialize", Format("host=%d result=%d", host ? 1 : 0, static_cast<int>(result)));
        return result;
    }
    tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        Record(mClass, "terminate");
        DropHandler();
        return ComponentBase::terminate();
    }
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE { return ReadState(mClass, "setState", state); }
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE
    {
        return WriteState(mClass, FakeVst3::kControllerState, state);
    }
    tresult PLUGIN_API connect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        const tresult result = ComponentBase::connect(other);
        Record(mClass, "connect", Format("peer=%d result=%d", other != nullptr ? 1 : 0, static_cast<int>(result)));
        return result;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        const tresult result = ComponentBase::disconnect(other);
        Record(mClass, "disconnect", Format("result=%d", static_cast<int>(result)));
        return result;
    }

    OBJ_METHODS(Controller, ComponentBase)
    DEFINE_INTERFACES
        DEF_INTERFACE(IEditController)
        DEF_INTERFACE(IMidiMapping)
        DEF_INTERFACE(IUnitInfo)
    END_DEFINE_INTERFACES(ComponentBase)
    REFCOUNT_METHODS(ComponentBase)
};

// --- the factory -----------------------------------------------------------------------------------------------

class FakeFactory : public CPluginFactory
{
public:
    using CPluginFactory::CPluginFactory;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
#ifdef FAKE_VST3_NOFACTORY2
        if (obj != nullptr && FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid))
        {
            *obj = nullptr;
            return kNoInterface;
        }
#endif
        return CPluginFactory::queryInterface(iid, obj);
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE
    {
        const tresult result = CPluginFactory::getFactoryInfo(info);
        if (result != kResultOk)
            return result;
        const std::lock_guard<std::mutex> lock(gVendorLock);
        if (gHaveVendorOverride)
            std::memcpy(info->vendor, gVendorOverride, kVendorSize);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE
    {
        const tresult result = CPluginFactory::createInstance(cid, iid, obj);
        Record("Factory", "createInstance",
               Format("cid=%s iid=%s result=%d", ClassName(cid).c_str(), InterfaceName(iid).c_str(),
                      static_cast<int>(result)));
        return result;
    }
};

CPluginFactory* gFactory = nullptr;

PFactoryInfo MakeFactoryInfo()
{
    PFactoryInfo info("", "https://example.invalid", "test@example.invalid", PFactoryInfo::kUnicode);
#ifdef FAKE_VST3_VENDOR
    std::memcpy(info.vendor, FakeVst3::kLongVendor, kVendorSize); // the whole field, no terminator
#else
    std::strncpy(info.vendor, FakeVst3::kVendor, kVendorSize - 1);
#endif
    return info;
}

void RegisterClasses(CPluginFactory& factory)
{
    PClassInfo2 controller(kControllerClass.toTUID(), PClassInfo::kManyInstances, kVstComponentControllerClass,
                           FakeVst3::kControllerName, 0, "", "", FakeVst3::kClassVersion, kVstVersionString);
    PClassInfo2 processor(kProcessorClass.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass,
                          FakeVst3::kProcessorName, 0, "Instrument", "", FakeVst3::kClassVersion, kVstVersionString);
    factory.registerClass(controller, &Controller::createInstance);
    factory.registerClass(processor, &Processor::createInstance);
}

template <typename F>
int WithController(F&& f)
{
    return Vst3FixtureModule::WithNewest<IEditController>(gRegistryLock, gController, std::forward<F>(f));
}

template <typename F>
int WithView(F&& f)
{
    return Vst3FixtureModule::WithNewest<FakeView>(gRegistryLock, gView, std::forward<F>(f));
}

bool ValidKind(int kind)
{
    return kind == FakeVst3::kComponentState || kind == FakeVst3::kControllerState;
}
} // namespace

FAKEVST3_EXPORT IPluginFactory* GetPluginFactory()
{
    return Vst3FixtureModule::ModuleFactory(gFactory, [] {
        auto* factory = new FakeFactory(MakeFactoryInfo());
        RegisterClasses(*factory);
        return factory;
    });
}

FAKEVST3_EXPORT bool ModuleEntry(void*)
{
    return true;
}

FAKEVST3_EXPORT bool ModuleExit()
{
    return true;
}

// --- the knobs (FakeVst3Journal.h) -----------------------------------------------------------------------------

FAKEVST3_EXPORT size_t fakevst3_journal(char* buffer, size_t capacity)
{
    const std::lock_guard<std::mutex> lock(gJournalLock);
    return ModuleJournal::CopyOut(gJournal, buffer, capacity);
}

FAKEVST3_EXPORT void fakevst3_journal_clear()
{
    const std::lock_guard<std::mutex> lock(gJournalLock);
    gJournal.clear();
}

FAKEVST3_EXPORT void fakevst3_reset()
{
    ResetKnobs();
}

FAKEVST3_EXPORT void fakevst3_set_state_size(int kind, uint32_t bytes)
{
    if (ValidKind(kind))
        gStateSize[kind] = bytes;
}

FAKEVST3_EXPORT void fakevst3_set_quiet(int quiet)
{
    gQuiet = quiet;
}

FAKEVST3_EXPORT void fakevst3_set_fail(int mask)
{
    gFail = mask;
}

FAKEVST3_EXPORT void fakevst3_set_midi_mapping(int channel, int controller, uint32_t id)
{
    if (channel < -1 || channel >= kMidiChannels || controller < 0 || controller >= FakeVst3::kMidiControllers)
        return;
    for (int c = 0; c < kMidiChannels; ++c)
        if (channel == -1 || channel == c)
            gMapping[c][controller] = id;
}

FAKEVST3_EXPORT void fakevst3_set_vendor(const char* bytes, size_t size)
{
    const std::lock_guard<std::mutex> lock(gVendorLock);
    gHaveVendorOverride = bytes != nullptr && size > 0;
    std::memset(gVendorOverride, 0, kVendorSize);
    if (gHaveVendorOverride)
        std::memcpy(gVendorOverride, bytes, std::min(size, kVendorSize));
}

FAKEVST3_EXPORT int fakevst3_restart_component(int flags)
{
    return WithController([flags](ControllerSide& c) { return c.RestartComponent(flags); });
}

FAKEVST3_EXPORT int fakevst3_perform_edit(uint32_t id, double value)
{
    return WithController([id, value](ControllerSide& c) { return c.PerformEdit(id, value); });
}

FAKEVST3_EXPORT double fakevst3_parameter_value(uint32_t id)
{
    double value = -1.0;
    WithController([id, &value](ControllerSide& c) {
        value = c.Value(id);
        return 0;
    });
    return value;
}

FAKEVST3_EXPORT void fakevst3_set_view_size(int width, int height)
{
    gViewWidth = width;
    gViewHeight = height;
    WithView([width, height](FakeView& v) {
        v.SetSize(width, height);
        return 0;
    });
}

FAKEVST3_EXPORT int fakevst3_view_request_resize(int width, int height)
{
    return WithView([width, height](FakeView& v) { return v.RequestResize(width, height); });
}

FAKEVST3_EXPORT int fakevst3_view_timer_ticks()
{
    return gViewTicks.load();
}

FAKEVST3_EXPORT int fakevst3_live_objects()
{
    return gLiveObjects.load();
}

FAKEVST3_EXPORT int fakevst3_process_count()
{
    return gProcessCount.load();
}

FAKEVST3_EXPORT int fakevst3_processed_points()
{
    return gProcessedPoints.load();
}
