// fake_vst3: a VST3 module that journals what the host does with it and answers what the test sets.
// FakeVst3Journal.h describes the variants, the knobs and the journal; what it shares with the recording
// fixture comes from tests/support/journal_vst3.
//
// The journal and the knobs are reached from the host's threads (main, audio, timer, GUI) and the test's at
// once: the journal sits behind a lock, the knobs are atomics or sit behind locks of their own. Quiet mode
// keeps process and setParamNormalized free of both.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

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
#include "tests/support/journal_vst3/JournalVst3.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Class IDs of the processor and controller; MakeFactory registers both, and getControllerClassId
// hands out the controller's in the two-object variant.
const FUID kProcessorClass(0x46616B65, 0x56737433, 0x436F6D70, 0x6F6E6E74);
const FUID kControllerClass(0x46616B65, 0x56737433, 0x436F6E74, 0x726F6C6C);

// The event input is declared with this many channels; the mapping table,
// getMidiControllerAssignment and getUnitByBus accept only channels below it.
constexpr int kMidiChannels = 16;
// Size of the factory's fixed vendor field; each vendor copy is bounded by it.
constexpr size_t kVendorSize = sizeof(PFactoryInfo::vendor);

// --- knobs -----------------------------------------------------------------------------------------------------

std::atomic<int> gFail{0};
// Per channel and controller, the parameter ID assigned or kUnassigned; atomics because the test's
// setter and the host's lookups can run at once.
std::atomic<uint32_t> gMapping[kMidiChannels][FakeVst3::kMidiControllers];
std::atomic<int> gViewTicks{0};
// Counts every process call, quiet or not.
std::atomic<int> gProcessCount{0};
// Sum over all process calls of the points in every input parameter queue.
std::atomic<int> gProcessedPoints{0};

std::mutex gVendorLock;
char gVendorOverride[kVendorSize] = {}; // guarded by gVendorLock
bool gHaveVendorOverride = false;       // guarded by gVendorLock

// Marks every entry unassigned, then assigns the volume, aftertouch and pitch bend controllers on
// each channel to their parameters.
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

// Used both at module load (gSettings) and by fakevst3_reset, so a fresh load and a reset start
// from the same values; the journal is cleared last.
void ResetKnobs()
{
    JournalVst3::Knobs& knobs = JournalVst3::Shared();
    knobs.stateSize[FakeVst3::kComponentState] = FakeVst3::kDefaultComponentState;
    knobs.stateSize[FakeVst3::kControllerState] = FakeVst3::kDefaultControllerState;
    for (auto& seed : knobs.stateSeed)
        seed = 0;
    knobs.quiet = 0;
    gFail = 0;
    ResetMapping();
    knobs.viewWidth = FakeVst3::kDefaultViewWidth;
    knobs.viewHeight = FakeVst3::kDefaultViewHeight;
    gViewTicks = 0;
    gProcessCount = 0;
    gProcessedPoints = 0;
    {
        // Same lock getFactoryInfo takes, since a host thread can read the override while the test
        // resets it.
        const std::lock_guard<std::mutex> lock(gVendorLock);
        gHaveVendorOverride = false;
    }
    JournalVst3::ClearJournal();
}

struct ModuleSettings
{
    // A static constructed at module load, so the knobs and mapping hold their defaults before any
    // host call.
    ModuleSettings() { ResetKnobs(); }
};
const ModuleSettings gSettings;

using JournalVst3::CopyText;
using JournalVst3::Quiet;
using JournalVst3::Record;
using ModuleJournal::Format;

// True when any bit of what is set in the mask given to fakevst3_set_fail.
bool Failing(int what)
{
    return (gFail.load() & what) != 0;
}

// --- the view --------------------------------------------------------------------------------------------------

class ViewTimer : public FObject, public Linux::ITimerHandler
{
public:
    // Read back through fakevst3_view_timer_ticks.
    void PLUGIN_API onTimer() SMTG_OVERRIDE { ++gViewTicks; }

    OBJ_METHODS(ViewTimer, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Its timer's ticks are counted, not journaled.
class FakeView : public JournalVst3::JournalView
{
public:
    // owned() adopts the new handler's initial reference, so mTimer holds its only one; Enlist
    // here pairs with Retire in the destructor.
    FakeView() : JournalView({false, true}), mTimer(owned(new ViewTimer)) { Enlist(); }
    ~FakeView() override { Retire(); }
    FakeView(const FakeView&) = delete;
    FakeView& operator=(const FakeView&) = delete;

private:
    void OnRunLoop(Linux::IRunLoop& loop) override
    {
        // Journals the host's result so a test can see a run loop refusing the timer.
        const tresult result = loop.registerTimer(mTimer, FakeVst3::kViewTimerMs);
        Record("registerTimer", Format("ms=%d result=%d", FakeVst3::kViewTimerMs, static_cast<int>(result)));
    }

    void OffRunLoop(Linux::IRunLoop& loop) override
    {
        // Unregisters the same handler given to registerTimer and journals the result.
        const tresult result = loop.unregisterTimer(mTimer);
        Record("unregisterTimer", Format("result=%d", static_cast<int>(result)));
    }

    IPtr<ViewTimer> mTimer;
};

// --- the controller's side -------------------------------------------------------------------------------------

struct ParameterFacts
{
    const char* title;
    int32 steps;
    int32 flags;
    UnitID unit;
};
// Indexed by parameter ID, since getParameterInfo uses the index as the ID; only the program entry
// is stepped and sits in the program unit.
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
class ControllerSide : public JournalVst3::ControllerSideWith<IMidiMapping, IUnitInfo>
{
public:
    explicit ControllerSide(const char* cls)
        : ControllerSideWith(cls, FakeVst3::kParameterDefaults, FakeVst3::kParameterCount)
    {
    }

    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) SMTG_OVERRIDE
    {
        // Out of range, including negative indexes, answers kInvalidArgument and leaves info
        // untouched.
        if (index < 0 || index >= FakeVst3::kParameterCount)
            return kInvalidArgument;
        const ParameterFacts& facts = kParameters[index];
        // Cleared first so fields not set below, such as the units text, come out empty.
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

    // No string parsing: every request answers kResultFalse and value is left as is.
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) SMTG_OVERRIDE { return kResultFalse; }

    IPlugView* PLUGIN_API createView(FIDString name) SMTG_OVERRIDE
    {
        // With kFailCreateView set no view is made and null is answered; each request is journaled
        // with its name and 1 or 0.
        const bool make = !Failing(FakeVst3::kFailCreateView);
        Record(mClass, "createView", Format("name=%s result=%d", ModuleJournal::Token(name).c_str(), make ? 1 : 0));
        return make ? new FakeView : nullptr;
    }

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber controller,
                                                   ParamID& id) SMTG_OVERRIDE
    {
        // Only bus 0, channels below kMidiChannels and controllers within the table can have an
        // assignment; anything else answers kResultFalse and leaves id as is.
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
    // Two units: index 0 is the root, index 1 the program unit under it, which alone carries the
    // program list.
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
        // One program per value of the stepped program parameter: N steps give N + 1 values, so 3
        // steps would give programs 0 to 3.
        info.programCount = FakeVst3::kProgramSteps + 1;
        return kResultOk;
    }
    tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) SMTG_OVERRIDE
    {
        // Accepts program indexes 0 to kProgramSteps, the same range getProgramListInfo counts.
        if (listId != FakeVst3::kProgramListId || programIndex < 0 || programIndex > FakeVst3::kProgramSteps ||
            name == nullptr)
            return kInvalidArgument;
        // Names are "Program <index>", counting from 0.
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
    // Accepts any unit, yet getSelectedUnit keeps answering the root.
    tresult PLUGIN_API selectUnit(UnitID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                    UnitID& unitId) SMTG_OVERRIDE
    {
        // Only channels of event input bus 0 map to a unit, the program unit; other buses and
        // media answer kResultFalse.
        if (type != kEvent || dir != kInput || busIndex != 0 || channel < 0 || channel >= kMidiChannels)
            return kResultFalse;
        unitId = FakeVst3::kProgramUnit;
        return kResultOk;
    }
    tresult PLUGIN_API setUnitProgramData(int32, int32, IBStream*) SMTG_OVERRIDE { return kResultFalse; }
};

// --- the processor ---------------------------------------------------------------------------------------------

std::string EventDetails(const Event& e)
{
    // One event as ev=type:channel:pitch:velocity:sampleOffset:flags:noteId, type, channel, pitch,
    // velocity and note ID taken from the shared fixture's field extraction.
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
    // Stops at a null outputs array or a bus with a null channelBuffers32 and counts only non-null
    // channel pointers; two stereo buses with one null pointer give chans=3.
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
        // An event getEvent refuses is left out of the line, though events= still counts it.
        if (events->getEvent(i, e) == kResultOk)
            details += EventDetails(e);
    }
    return details + Vst3FixtureModule::PointDetails(changes);
}

class FakeProcessor : public JournalVst3::JournaledProcessor
{
public:
    explicit FakeProcessor(const char* cls) : JournaledProcessor(cls)
    {
        // Every output reads inactive until initialize adds the buses.
        for (auto& active : mOutputActive)
            active = false;
    }

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        // kFailComponentInitialize answers kResultFalse without calling the base, so no buses are
        // added.
        tresult result = Failing(FakeVst3::kFailComponentInitialize) ? kResultFalse : AudioEffect::initialize(context);
        // Buses are added only when none exist, so a repeated initialize does not add them twice.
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
            // mOutputActive starts with every output bus active; activateBus then follows the
            // host's changes.
            for (int i = 0; i < FakeVst3::kOutputBuses; ++i)
                mOutputActive[i] = true;
        }
        // The journal's host=1 tells that the context answers IHostApplication.
        FUnknownPtr<IHostApplication> host(context);
        Record(mName, "initialize", Format("host=%d result=%d", host ? 1 : 0, static_cast<int>(result)));
        return result;
    }

    tresult PLUGIN_API getControllerClassId(TUID classId) SMTG_OVERRIDE
    {
#ifdef FAKE_VST3_SINGLE
        (void)classId;
        // The single-object variant has no separate controller class to name.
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
        const tresult result = JournaledProcessor::activateBus(type, dir, index, state);
        // Only successful changes to audio outputs within kOutputBuses update mOutputActive, which
        // process reads to decide which buses to write.
        if (result == kResultOk && type == kAudio && dir == kOutput && index >= 0 && index < FakeVst3::kOutputBuses)
            mOutputActive[index] = state != 0;
        return result;
    }

    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE
    {
        // Counted before the quiet check, so quiet processing is still counted.
        ++gProcessCount;
        // Quiet skips the journal so the audio thread takes no lock and builds no text.
        if (!Quiet())
            Record(mName, "process", ProcessDetails(data));
        int points = 0;
        // Points are counted whether journaled or not; queues of 3 and 1 points add 4.
        if (IParameterChanges* changes = data.inputParameterChanges)
            for (int32 i = 0; i < changes->getParameterCount(); ++i)
                if (IParamValueQueue* queue = changes->getParameterData(i))
                    points += queue->getPointCount();
        gProcessedPoints += points;
        // Only 32-bit processing with an outputs array writes audio; other calls are still counted
        // and journaled.
        if (data.symbolicSampleSize != kSample32 || data.outputs == nullptr)
            return kResultOk;
        // Buses beyond kOutputBuses are left untouched.
        for (int32 bus = 0; bus < data.numOutputs && bus < FakeVst3::kOutputBuses; ++bus)
        {
            AudioBusBuffers& out = data.outputs[bus];
            // Inactive buses and buses without channel pointers keep whatever the host put in
            // them.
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
            // Cleared only on buses written, so the host sees those carry signal.
            out.silenceFlags = 0;
        }
        return kResultOk;
    }

    OBJ_METHODS(FakeProcessor, AudioEffect)

private:
    // Atomic because activateBus and process can run on different threads.
    std::atomic<bool> mOutputActive[FakeVst3::kOutputBuses];
};

#ifdef FAKE_VST3_SINGLE
using SingleObject = JournalVst3::SingleOf<FakeProcessor, ControllerSide>;
#endif

// What the factory makes for kProcessorClass; the single-object variant makes SingleObject
// instead, the processor with the controller side.
class Processor : public FakeProcessor
{
public:
    Processor() : FakeProcessor("Processor") {}
    static FUnknown* createInstance(void*)
    {
#ifdef FAKE_VST3_SINGLE
        // The cast picks one FUnknown path out of the object's several bases.
        return static_cast<IAudioProcessor*>(new SingleObject);
#else
        return static_cast<IAudioProcessor*>(new Processor);
#endif
    }
};

class Controller : public JournalVst3::ControllerOf<ControllerSide>
{
public:
    static FUnknown* createInstance(void*) { return static_cast<IEditController*>(new Controller); }

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        // kFailControllerInitialize answers kResultFalse without calling the base.
        const tresult result =
            Failing(FakeVst3::kFailControllerInitialize) ? kResultFalse : ComponentBase::initialize(context);
        FUnknownPtr<IHostApplication> host(context);
        Record(mClass, "initialize", Format("host=%d result=%d", host ? 1 : 0, static_cast<int>(result)));
        return result;
    }
};

// --- the factory -----------------------------------------------------------------------------------------------

PFactoryInfo MakeFactoryInfo()
{
    // Vendor starts empty and is filled below by the build's variant.
    PFactoryInfo info("", "https://example.invalid", "test@example.invalid", PFactoryInfo::kUnicode);
#ifdef FAKE_VST3_VENDOR
    // The long-vendor variant fills every byte of the field, so no terminator remains.
    std::memcpy(info.vendor, FakeVst3::kLongVendor, kVendorSize); // the whole field, no terminator
#else
    // At most kVendorSize - 1 bytes are copied, leaving the last byte to the field's zero.
    std::strncpy(info.vendor, FakeVst3::kVendor, kVendorSize - 1);
#endif
    return info;
}

class FakeFactory : public JournalVst3::JournalFactory
{
public:
    FakeFactory()
        : JournalFactory(MakeFactoryInfo(), {{kProcessorClass, "Processor"}, {kControllerClass, "Controller"}})
    {
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
#ifdef FAKE_VST3_NOFACTORY2
        // The variant without IPluginFactory2 refuses that interface, nulling obj, so a host must
        // work with the plain factory.
        if (obj != nullptr && FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid))
        {
            *obj = nullptr;
            return kNoInterface;
        }
#endif
        return JournalFactory::queryInterface(iid, obj);
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE
    {
        // The base fills info first; the override, when set, then replaces the whole vendor field,
        // zeros included.
        const tresult result = JournalFactory::getFactoryInfo(info);
        if (result != kResultOk)
            return result;
        const std::lock_guard<std::mutex> lock(gVendorLock);
        if (gHaveVendorOverride)
            std::memcpy(info->vendor, gVendorOverride, kVendorSize);
        return kResultOk;
    }
};

template <typename F>
int WithController(F&& f)
{
    // Forwards to the shared helper with ControllerSide as the type it works on.
    return JournalVst3::WithController<ControllerSide>(std::forward<F>(f));
}
} // namespace

namespace JournalVst3
{
const size_t kStreamChunk = 4096;

CPluginFactory* MakeFactory()
{
    auto* factory = new FakeFactory;
    // Both classes allow many instances; the controller is registered before the processor, which
    // is listed in the "Instrument" category.
    PClassInfo2 controller(kControllerClass.toTUID(), PClassInfo::kManyInstances, kVstComponentControllerClass,
                           FakeVst3::kControllerName, 0, "", "", FakeVst3::kClassVersion, kVstVersionString);
    PClassInfo2 processor(kProcessorClass.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass,
                          FakeVst3::kProcessorName, 0, "Instrument", "", FakeVst3::kClassVersion, kVstVersionString);
    factory->registerClass(controller, &Controller::createInstance);
    factory->registerClass(processor, &Processor::createInstance);
    return factory;
}
} // namespace JournalVst3

// --- the knobs (FakeVst3Journal.h) -----------------------------------------------------------------------------

JOURNAL_VST3_JOURNAL_EXPORTS(fakevst3)

JOURNAL_VST3_EXPORT void fakevst3_reset()
{
    ResetKnobs();
}

JOURNAL_VST3_EXPORT void fakevst3_set_state_size(int kind, uint32_t bytes)
{
    // Kinds ValidKind rejects are ignored.
    if (JournalVst3::ValidKind(kind))
        JournalVst3::Shared().stateSize[kind] = bytes;
}

JOURNAL_VST3_EXPORT void fakevst3_set_quiet(int quiet)
{
    JournalVst3::Shared().quiet = quiet;
}

JOURNAL_VST3_EXPORT void fakevst3_set_fail(int mask)
{
    gFail = mask;
}

JOURNAL_VST3_EXPORT void fakevst3_set_midi_mapping(int channel, int controller, uint32_t id)
{
    // Channel -1 means every channel; any other out-of-range channel or controller is ignored.
    // Channel -1, controller 7, id 2 sets entry 7 of all 16 channels to 2.
    if (channel < -1 || channel >= kMidiChannels || controller < 0 || controller >= FakeVst3::kMidiControllers)
        return;
    for (int c = 0; c < kMidiChannels; ++c)
        if (channel == -1 || channel == c)
            gMapping[c][controller] = id;
}

JOURNAL_VST3_EXPORT void fakevst3_set_vendor(const char* bytes, size_t size)
{
    const std::lock_guard<std::mutex> lock(gVendorLock);
    // Null bytes or size 0 drop the override; the field is zeroed first, so 3 bytes given leave
    // the rest zero and bytes past kVendorSize are cut off.
    gHaveVendorOverride = bytes != nullptr && size > 0;
    std::memset(gVendorOverride, 0, kVendorSize);
    if (gHaveVendorOverride)
        std::memcpy(gVendorOverride, bytes, std::min(size, kVendorSize));
}

JOURNAL_VST3_EXPORT int fakevst3_restart_component(int flags)
{
    return JournalVst3::RestartComponent(flags);
}

JOURNAL_VST3_EXPORT int fakevst3_perform_edit(uint32_t id, double value)
{
    return JournalVst3::PerformEdit(id, value);
}

JOURNAL_VST3_EXPORT double fakevst3_parameter_value(uint32_t id)
{
    // Stays -1 unless the lambda runs and reads the controller's value.
    double value = -1.0;
    WithController([id, &value](ControllerSide& c) {
        value = c.Value(id);
        // The helper expects an int answer, unused here.
        return 0;
    });
    return value;
}

JOURNAL_VST3_EXPORT void fakevst3_set_view_size(int width, int height)
{
    JournalVst3::SetViewSize(width, height);
}

JOURNAL_VST3_EXPORT int fakevst3_view_request_resize(int width, int height)
{
    return JournalVst3::RequestViewResize(width, height);
}

JOURNAL_VST3_EXPORT int fakevst3_view_timer_ticks()
{
    return gViewTicks.load();
}

JOURNAL_VST3_EXPORT int fakevst3_live_objects()
{
    return JournalVst3::Shared().liveObjects.load();
}

JOURNAL_VST3_EXPORT int fakevst3_process_count()
{
    return gProcessCount.load();
}

JOURNAL_VST3_EXPORT int fakevst3_processed_points()
{
    return gProcessedPoints.load();
}
