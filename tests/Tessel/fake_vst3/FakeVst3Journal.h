#pragma once
// fake_vst3: a VST3 test module for the VST3 host's tests. It journals every call a host makes with the thread
// that made it, and its answers are set through the module's exported C functions fakevst3_* (FakeVst3Module
// below reaches each).
//
// Bundles, all from FakeVst3.cpp (lumbra_use_fake_vst3(<test program>...) builds them first and hands their
// folders to the program in the environment variables named):
//   LUMBRA_FAKE_VST3_BUNDLE            fake_vst3.vst3: the plain module
//   LUMBRA_FAKE_VST3_SINGLE_BUNDLE     fake_vst3_single.vst3: the audio module object is its own controller (it
//                                      answers IEditController, IMidiMapping and IUnitInfo itself and names no
//                                      controller class; its calls journal as class "Single")
//   LUMBRA_FAKE_VST3_NOFACTORY2_BUNDLE fake_vst3_nofactory2.vst3: the factory does not answer IPluginFactory2
//   LUMBRA_FAKE_VST3_NOEVENTS_BUNDLE   fake_vst3_noevents.vst3: the processor has no event input
//   LUMBRA_FAKE_VST3_VENDOR_BUNDLE     fake_vst3_vendor.vst3: vendor kLongVendor, all 64 bytes of the field
//                                      with no terminating zero
// ModuleFile(bundle) gives the shared object inside a bundle.
//
// Factory (every variant): vendor kVendor (unless said otherwise), classes in this order:
//   0 "Component Controller Class" "Fake VST3 Controller" (kControllerCid)
//   1 "Audio Module Class"         "Fake VST3"            (kProcessorCid), version kClassVersion
// The processor names the controller class through getControllerClassId (the single object answers
// kResultFalse there).
//
// Processor buses: audio output 0 "Main Out" (stereo, kMain), outputs 1..16 "Aux 1".."Aux 16" (stereo, kAux),
// all kDefaultActive; no audio input; event input 0 "Events" of 16 channels (kMain, not in the noevents
// variant).
//
// Controller: kParameterCount parameters, id = index (see Param below); defaults kParameterDefaults. Parameter
// kProgram has kIsProgramChange, kProgramSteps steps and sits in unit kProgramUnit, whose program list
// kProgramListId holds kProgramSteps + 1 programs "Program 0".."Program 10". Units: kRootUnitId (no program
// list) and kProgramUnit ("Programs", parent the root). getUnitByBus (kEvent, kInput, bus 0, any channel
// 0..15) answers kProgramUnit. IMidiMapping (bus 0, every channel): CC 7 -> kVolume, 128 (aftertouch) ->
// kAftertouch, 129 (pitch bend) -> kPitchBend, anything else kResultFalse; SetMidiMapping changes the table.
// The controller keeps its parameter values (setParamNormalized; ParameterValue reads them).
//
// State: getState writes the configured size (component kDefaultComponentState = C, controller
// kDefaultControllerState = K) of bytes RecordingFixture::StateBytes(kind, seed, size), the seed counting the
// getState calls of that kind since the last Reset (1 for the first). setState, setComponentState read every
// byte offered and journal count and hash. The single object's getState and setState are the component's
// (kind kComponentState) whichever side the host meant.
//
// process writes PatternSample(bus, channel, i) to sample i of each channel of every output bus that is
// active (activateBus) and given channel pointers; inactive buses are left as they are. Quiet mode makes
// process do the same without journaling (the journal locks and allocates), so the audio path neither locks
// nor allocates; process calls and received parameter points are counted in any mode (ProcessCount,
// ProcessedPoints).
//
// The view (createView, any name; null with kFailCreateView): size kDefaultViewWidth x kDefaultViewHeight
// unless SetViewSize; only "X11EmbedWindowID" is supported. Once attached and given a frame (either order) it
// asks the frame for Steinberg::Linux::IRunLoop and registers a timer of kViewTimerMs (its ticks are counted,
// ViewTimerTicks, not journaled); removed or setFrame(null) unregisters it.
//
// Journal: one line per call, "<thread> <Class>::<method>[ <details>]" (the line format, thread tag, hashes and
// number formats of RecordingJournal.h: RecordingFixture::JournalLine, ThreadTag, ReadJournal, ParseJournal).
// <Class>: Factory, Processor, Controller, Single or View. Queries of fixed facts (bus counts and infos,
// parameter, unit and program infos, MIDI assignments, latency, tail, queryInterface, getSize) are not
// journaled.
//   Factory::createInstance cid=<Processor|Controller|32 hex> iid=<interface name or 32 hex> result=<r>
//   <C>::initialize host=<1|0 the context answers IHostApplication> result=<r>
//   <C>::terminate        <C>::destroyed (the object is deleted)
//   <C>::setComponentHandler handler=<1|0>
//   <C>::connect peer=<1|0> result=<r>      <C>::disconnect result=<r>
//   <C>::getState bytes=<n written> seed=<s> hash=<h> result=<r>
//   <C>::setState bytes=<n> hash=<h> result=<r>          <C>::setComponentState bytes=<n> hash=<h> result=<r>
//   <C>::activateBus type=<audio|event> dir=<in|out> index=<i> state=<0|1> result=<r>
//   <C>::setupProcessing mode=<m> sample=<n> max=<n> rate=<hz>
//   <C>::setActive state=<0|1>              <C>::setProcessing state=<0|1>
//   <C>::process samples=<n> outs=<numOutputs> chans=<non-null output channel pointers> events=<n>
//        changes=<queues> ctx=<state in decimal, or "-" without a context> rate=<hz> tempo=<bpm>
//        sig=<num>/<den> music=<projectTimeMusic> time=<projectTimeSamples>
//        then one " ev=<type>:<channel>:<pitch>:<velocity>:<offset>:<flags>:<noteId>" per event (type noteOn,
//        noteOff, polyPressure (velocity: the pressure) or the number, other fields 0) and one
//        " pc=<id>:<offset>:<value>" per point of every changed parameter, queues in order
//   <C>::setParamNormalized id=<id> value=<v> result=<r>
//   <C>::restartComponent flags=<f> result=<r>      (asked for with RestartComponent)
//   <C>::performEdit id=<id> value=<v> result=<r>   (PerformEdit: beginEdit, performEdit, endEdit)
//   <C>::createView name=<name> result=<1|0 a view was made>
//   View::attached type=<t> parent=<hex> result=<r>    View::removed result=<r>
//   View::setFrame frame=<1|0>                         View::runLoop found=<1|0>
//   View::registerTimer ms=<ms> result=<r>             View::unregisterTimer result=<r>
//   View::onSize width=<w> height=<h>                  View::resizeView width=<w> height=<h> result=<r>
//   View::destroyed
//   (<r>: the tresult answered, 0 kResultOk, 1 kResultFalse, 2 kInvalidArgument, 3 kNotImplemented.)
// Journal and knobs live as long as the module stays loaded; the journal grows until cleared. While a
// FakeVst3Module is open the module stays loaded, so its statics carry over: Reset() at a test's start.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/standalonevst3/fixture/RecordingJournal.h"

namespace FakeVst3
{
using RecordingFixture::JournalLine;
using RecordingFixture::ThreadTag;

constexpr const char* kVendor = "Velmaro";
// 64 characters: the whole vendor field, no terminator.
constexpr const char* kLongVendor = "Velmaro Test Modules Incorporated, Long Vendor Name To The Edge!";
constexpr const char* kClassVersion = "1.2.3.4";
constexpr const char* kProcessorName = "Fake VST3";
constexpr const char* kControllerName = "Fake VST3 Controller";
// Class ids as the 16 bytes of a TUID (text form, 32 hex digits, for comparisons with the journal).
constexpr const char* kProcessorCid = "46616b6556737433436f6d706f6e6e74";
constexpr const char* kControllerCid = "46616b6556737433436f6e74726f6c6c";

constexpr int kAuxOutputs = 16;
constexpr int kOutputBuses = 1 + kAuxOutputs;
constexpr int kChannelsPerBus = 2;

enum Param : uint32_t
{
    kGain = 0,
    kPan = 1,
    kVolume = 2,     // CC 7
    kAftertouch = 3, // channel pressure
    kPitchBend = 4,
    kProgram = 5,  // kIsProgramChange, kProgramSteps steps, unit kProgramUnit
    kReadOnly = 6, // kIsReadOnly
    kHidden = 7,   // kIsHidden
};
constexpr int kParameterCount = 8;
constexpr double kParameterDefaults[kParameterCount] = {0.5, 0.5, 0.8, 0.0, 0.5, 0.0, 0.25, 0.75};
constexpr int kProgramSteps = 10;
constexpr int32_t kRootUnitId = 0;
constexpr int32_t kProgramUnit = 1;
constexpr int32_t kProgramListId = 100;
constexpr int kCcVolume = 7;
constexpr int kCcAftertouch = 128;
constexpr int kCcPitchBend = 129;
constexpr int kMidiControllers = 130;

// The state kinds of the recording fixture: the component's (its processor's) and the controller's.
using StateKind = RecordingFixture::StateKind;
constexpr StateKind kComponentState = RecordingFixture::kProcessorState;
using RecordingFixture::kControllerState;
constexpr size_t kDefaultComponentState = 100;
constexpr size_t kDefaultControllerState = 20;

constexpr int kDefaultViewWidth = 640;
constexpr int kDefaultViewHeight = 480;
// The view's timer and what knobs that act through the controller or view answer when there is none are the
// recording fixture's.
using RecordingFixture::kNoTarget;
using RecordingFixture::kViewTimerMs;

// SetFail: calls that answer kResultFalse (createView: null) until the mask is cleared.
enum Fail : int
{
    kFailComponentInitialize = 1,
    kFailControllerInitialize = 2,
    kFailCreateView = 4
};
// SetMidiMapping: not mapped.
constexpr uint32_t kUnassigned = 0xFFFFFFFFU;

// What process writes: exact in float, different per bus, channel and along the block.
constexpr float PatternSample(int bus, int channel, int sample)
{
    return static_cast<float>(bus * kChannelsPerBus + channel + 1) / 64.0F + static_cast<float>(sample % 16) / 1024.0F;
}

// The shared object inside a bundle folder "<name>.vst3".
inline std::string ModuleFile(const std::string& bundle)
{
    std::string name = bundle;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    const size_t slash = name.rfind('/');
    name = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
#if defined(__x86_64__)
    const char* arch = "x86_64-linux";
#elif defined(__aarch64__)
    const char* arch = "aarch64-linux";
#else
    const char* arch = "unknown-linux";
#endif
    return bundle + "/Contents/" + arch + "/" + name + ".so";
}

// The module's knobs and journal, reached through its exported functions. Opens the module file with dlopen:
// with `onlyIfLoaded`, only when it is already loaded (by the host under test); otherwise it loads it, so that
// knobs can be set before the host loads it.
class FakeVst3Module : public RecordingFixture::JournalModule
{
public:
    explicit FakeVst3Module(const std::string& moduleFile, bool onlyIfLoaded = false)
        : JournalModule(moduleFile, onlyIfLoaded, "fakevst3")
    {
    }
    // Every knob back to its default, the state seeds to 0 and the journal cleared.
    void Reset() const { mReset(); }

    void SetStateSize(StateKind kind, uint32_t bytes) const { mSetStateSize(kind, bytes); }
    void SetQuiet(bool quiet) const { mSetQuiet(quiet ? 1 : 0); }
    void SetFail(int mask) const { mSetFail(mask); }
    // channel -1: every channel; id kUnassigned: not mapped.
    void SetMidiMapping(int channel, int controller, uint32_t id) const { mSetMapping(channel, controller, id); }
    // The vendor getFactoryInfo answers from now on: `size` bytes (at most 64) of `bytes`, zero-filled after;
    // size 0 brings back the bundle's own.
    void SetVendor(const char* bytes, size_t size) const { mSetVendor(bytes, size); }
    // These act through the newest controller's component handler on the calling thread and answer its
    // result, or kNoTarget.
    int RestartComponent(int flags) const { return mRestart(flags); }
    int PerformEdit(uint32_t id, double value) const { return mPerformEdit(id, value); }
    // The newest controller's value of a parameter; -1 without one or out of range.
    double ParameterValue(uint32_t id) const { return mParameterValue(id); }
    // For views made after, and the newest live one.
    void SetViewSize(int width, int height) const { mSetViewSize(width, height); }
    // The newest view asks its frame for this size (resizeView); its answer, or kNoTarget without view or frame.
    int RequestViewResize(int width, int height) const { return mRequestResize(width, height); }
    int ViewTimerTicks() const { return mViewTimerTicks(); }
    // Processors, controllers and views not yet deleted (the single object counts once).
    int LiveObjects() const { return mLiveObjects(); }
    // process calls, and parameter points they received, since the last Reset.
    int ProcessCount() const { return mProcessCount(); }
    int ProcessedPoints() const { return mProcessedPoints(); }

private:
    void (*mReset)() = Export<void()>("reset");
    void (*mSetStateSize)(int, uint32_t) = Export<void(int, uint32_t)>("set_state_size");
    void (*mSetQuiet)(int) = Export<void(int)>("set_quiet");
    void (*mSetFail)(int) = Export<void(int)>("set_fail");
    void (*mSetMapping)(int, int, uint32_t) = Export<void(int, int, uint32_t)>("set_midi_mapping");
    void (*mSetVendor)(const char*, size_t) = Export<void(const char*, size_t)>("set_vendor");
    int (*mRestart)(int) = Export<int(int)>("restart_component");
    int (*mPerformEdit)(uint32_t, double) = Export<int(uint32_t, double)>("perform_edit");
    double (*mParameterValue)(uint32_t) = Export<double(uint32_t)>("parameter_value");
    void (*mSetViewSize)(int, int) = Export<void(int, int)>("set_view_size");
    int (*mRequestResize)(int, int) = Export<int(int, int)>("view_request_resize");
    int (*mViewTimerTicks)() = Export<int()>("view_timer_ticks");
    int (*mLiveObjects)() = Export<int()>("live_objects");
    int (*mProcessCount)() = Export<int()>("process_count");
    int (*mProcessedPoints)() = Export<int()>("processed_points");
};
} // namespace FakeVst3
