// A tiny instrument, built as a VST3 bundle, for the module-loading, adapter and host tests.
// Processor: stereo output, MIDI input; each note plays a sine at the "Gain" parameter's level.
// Controller: "Gain" and "Tone" (automatable), two hidden ones: a MIDI helper (CC 1) and "Pongs", the count of
// "pong" messages the processor sent back for a "ping" (so tests can see messages pass).

#include <atomic>
#include <cmath>

#include "base/source/fstreamer.h"
#include "log/CLog.h"
#include "lumbra/vst2/Vst2Adapter.h"
#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/PluginFactory.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/pluginview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

// Makes a test instrument whose processor and controller meet only through the host: the processor
// renders one sine voice from MIDI notes and answers each "ping" message with a "pong", and the
// controller mirrors the processor's state into parameters and counts the pongs.
// Processor::getState, Processor::setState and Controller::setComponentState share one
// little-endian layout (32-bit magic, then gain and tone as doubles), so the processor's state
// blob can be handed to the controller. The editor view only asks its frame for one resize from a
// run-loop timer. The exported functions give out the factory, count module entries and wrap the
// processor as a VST2 effect.
#define TINY_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Class ids under which RegisterClasses registers the two classes; the processor also reports
// kControllerClass to the host as its controller, so changing one place without the other
// separates the pair.
const FUID kProcessorClass(0x54696E79, 0x53796E74, 0x54657374, 0x50726F63);
const FUID kControllerClass(0x54696E79, 0x53796E74, 0x54657374, 0x4374726C);

// kGain and kTone are also the ids Processor::process matches in its incoming parameter queues, so
// both sides must keep the same values.
enum ParamIds : ParamID
{
    kGain = 0,
    kTone = 1,
    kModHelper = 2,
    kPongs = 3
};

// First field of the component state; a stream that does not start with it is refused by both
// Processor::setState and Controller::setComponentState without touching any value.
constexpr int32 kStateMagic = 0x54696E79;
constexpr double kTwoPi = 6.283185307179586;
// Count of ModuleEntry calls not yet matched by ModuleExit; atomic so increments and decrements
// from different threads still add up.
std::atomic<int> gModuleEntries{0};

class Processor : public AudioEffect
{
public:
    // Tells the host which controller class belongs to this processor.
    Processor() { setControllerClass(kControllerClass); }
    // The cast picks the IAudioProcessor base, so the factory gets a pointer of the interface it
    // expects.
    static FUnknown* createInstance(void*) { return static_cast<IAudioProcessor*>(new Processor); }

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        // Buses are added only after the base initialize succeeds; on failure its result is passed
        // through and the processor has no buses.
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk)
            return result;
        addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo);
        // One event input bus with 16 channels carries the notes that process() reads.
        addEventInput(STR16("Midi In"), 16);
        return kResultOk;
    }

    // Nothing to start or stop: process() keeps its voice state across calls either way.
    tresult PLUGIN_API setProcessing(TBool) SMTG_OVERRIDE { return kResultOk; }

    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE
    {
        // Parameter changes are applied before rendering, so a block already plays at the new
        // gain.
        if (IParameterChanges* changes = data.inputParameterChanges)
        {
            for (int32 i = 0; i < changes->getParameterCount(); ++i)
            {
                IParamValueQueue* queue = changes->getParameterData(i);
                int32 offset = 0;
                ParamValue value = 0;
                // Only the last point of each queue is used, and it holds for the whole block:
                // points 0.2 at offset 0 and 0.8 at offset 100 leave mGain at 0.8 from sample 0
                // on.
                if (queue == nullptr || queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
                    continue;
                if (queue->getParameterId() == kGain)
                    mGain = value;
                else if (queue->getParameterId() == kTone)
                    mTone = value;
            }
        }
        // Without a stereo output bus there is nothing to write, and this block's events are left
        // unread.
        if (data.numOutputs < 1 || data.outputs[0].numChannels < 2)
            return kResultOk;
        // A setup that never set a rate falls back to 44100 Hz, so the phase step below never
        // divides by zero.
        const double rate = processSetup.sampleRate > 0 ? processSetup.sampleRate : 44100.0;
        float* left = data.outputs[0].channelBuffers32[0];
        float* right = data.outputs[0].channelBuffers32[1];
        IEventList* events = data.inputEvents;
        const int32 eventCount = events != nullptr ? events->getEventCount() : 0;
        int32 next = 0;
        bool sounded = false;
        for (int32 s = 0; s < data.numSamples; ++s)
        {
            Event e{};
            // Events are taken in list order and applied at the first sample whose index reaches
            // their sampleOffset: an event at offset 10 changes the note from sample 10 on.
            // Offsets at or past numSamples are never consumed in this block, and a failing
            // getEvent stops reading for the current sample only.
            while (next < eventCount && events->getEvent(next, e) == kResultOk && e.sampleOffset <= s)
            {
                ++next;
                if (e.type == Event::kNoteOnEvent)
                {
                    mPitch = e.noteOn.pitch;
                    mVelocity = e.noteOn.velocity;
                }
                else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch == mPitch)
                {
                    // A note-off silences only when it matches the sounding pitch, so releasing an
                    // older key after a newer note-on keeps the newer note playing.
                    mVelocity = 0;
                }
            }
            // Equal temperament around A4: pitch 69 gives 440 Hz, pitch 81 gives 880 Hz, pitch 57
            // gives 220 Hz.
            const double frequency = 440.0 * std::pow(2.0, (mPitch - 69) / 12.0);
            // Amplitude is gain times velocity, both normalized, so the default gain 0.5 at full
            // velocity peaks at 0.5; velocity 0 after a note-off writes zeros.
            const float v = static_cast<float>(mGain * mVelocity * std::sin(mPhase));
            // Phase advances by 2π·f/rate per sample: at 440 Hz and 44100 Hz that is about 0.0627
            // radians.
            mPhase += kTwoPi * frequency / rate;
            left[s] = v;
            right[s] = v;
            sounded = sounded || v != 0.f;
        }
        // One bit per channel: 3 marks both left and right silent when every sample written was
        // zero, 0 otherwise.
        data.outputs[0].silenceFlags = sounded ? 0 : 3;
        return kResultOk;
    }

    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE
    {
        // Little-endian on every platform, so the blob matches what getState writes and what the
        // controller's setComponentState reads.
        IBStreamer in(state, kLittleEndian);
        int32 magic = 0;
        double gain = 0, tone = 0;
        // Values are assigned only after all three reads succeed, so a short or foreign stream
        // leaves gain and tone unchanged.
        if (!in.readInt32(magic) || magic != kStateMagic || !in.readDouble(gain) || !in.readDouble(tone))
            return kResultFalse;
        mGain = gain;
        mTone = tone;
        return kResultOk;
    }

    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE
    {
        IBStreamer out(state, kLittleEndian);
        // Writes the 20-byte layout that setState and Controller::setComponentState read back:
        // magic, gain, tone.
        return out.writeInt32(kStateMagic) && out.writeDouble(mGain) && out.writeDouble(mTone) ? kResultOk
                                                                                               : kResultFalse;
    }

    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE
    {
        // Anything but a "ping" goes to the base class; a ping is answered with a "pong" whose
        // value is one more than the ping's, so a ping of 4 gets back 5.
        if (message == nullptr || FIDStringsEqual(message->getMessageID(), "ping") == false)
            return AudioEffect::notify(message);
        int64 value = 0;
        message->getAttributes()->getInt("value", value);
        // When allocateMessage gives no message, no pong is sent, but the ping still counts as
        // handled.
        if (IMessage* reply = allocateMessage())
        {
            reply->setMessageID("pong");
            reply->getAttributes()->setInt("value", value + 1);
            sendMessage(reply);
            reply->release(); // the sender drops its own reference
        }
        return kResultOk;
    }

private:
    // Defaults match the controller's Gain (0.5) and Tone (0.25) parameter defaults, so both sides
    // agree before any state is exchanged.
    double mGain = 0.5;
    double mTone = 0.25;
    // Starts at A4 with zero velocity: silent until the first note-on.
    int16 mPitch = 69;
    float mVelocity = 0;
    double mPhase = 0;
};

class View;

// Run-loop timer callback for View. addRef and release do not count because the handler is a
// member of its View and lives exactly as long as it; the view unregisters it in
// removedFromParent.
class TimerHandler : public Linux::ITimerHandler
{
public:
    explicit TimerHandler(View& view) : mView(view) {}
    void PLUGIN_API onTimer() SMTG_OVERRIDE;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    View& mView;
};

// An editor without a window of its own: attached to an X11 window id, it registers a timer with the host's
// run loop and asks the frame once to grow to 300 x 150.
class View : public CPluginView
{
public:
    // No owning controller; the size is 200 x 100 until Tick asks for 300 x 150.
    View() : CPluginView(nullptr), mTimer(*this) { rect = ViewRect(0, 0, 200, 100); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) SMTG_OVERRIDE
    {
        return FIDStringsEqual(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
    }
    void attachedToParent() SMTG_OVERRIDE
    {
        // The run loop is found by querying the frame the host attached; without an IRunLoop the
        // timer never runs and the view keeps its first size.
        FUnknownPtr<Linux::IRunLoop> loop(plugFrame);
        mRunLoop = loop;
        if (mRunLoop)
            mRunLoop->registerTimer(&mTimer, 0);
    }
    void removedFromParent() SMTG_OVERRIDE
    {
        // Unregisters before dropping the run loop, so the host stops calling a handler whose view
        // may be destroyed next.
        if (mRunLoop)
            mRunLoop->unregisterTimer(&mTimer);
        mRunLoop = nullptr;
    }
    void Tick()
    {
        // mResized makes the resize request a one-time event even though the timer keeps firing;
        // without a frame there is no one to ask.
        if (mResized || plugFrame == nullptr)
            return;
        mResized = true;
        ViewRect larger(0, 0, 300, 150);
        plugFrame->resizeView(this, &larger);
    }
    tresult PLUGIN_API onSize(ViewRect* newSize) SMTG_OVERRIDE { return CPluginView::onSize(newSize); }

private:
    TimerHandler mTimer;
    IPtr<Linux::IRunLoop> mRunLoop;
    bool mResized = false;
};

void PLUGIN_API TimerHandler::onTimer()
{
    mView.Tick();
}

// Edit controller that also answers IMidiMapping queries; the interface map below adds
// IMidiMapping to queryInterface.
class Controller : public EditController, public IMidiMapping
{
public:
    static FUnknown* createInstance(void*) { return static_cast<IEditController*>(new Controller); }

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        const tresult result = EditController::initialize(context);
        if (result != kResultOk)
            return result;
        // Parameters are registered with normalized defaults only and step count 0, so they are
        // continuous; Gain's 0.5 and Tone's 0.25 mirror the processor's member defaults.
        parameters.addParameter(STR16("Gain"), STR16("dB"), 0, 0.5, ParameterInfo::kCanAutomate, kGain);
        parameters.addParameter(STR16("Tone"), nullptr, 0, 0.25, ParameterInfo::kCanAutomate, kTone);
        // Hidden parameter that only receives the mod wheel through getMidiControllerAssignment.
        parameters.addParameter(STR16("Mod Helper"), nullptr, 0, 0, ParameterInfo::kIsHidden, kModHelper);
        // Read-only and hidden: the host can read the pongs counted by notify() but cannot change
        // them.
        parameters.addParameter(STR16("Pongs"), nullptr, 0, 0, ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly,
                                kPongs);
        return kResultOk;
    }

    tresult PLUGIN_API setComponentState(IBStream* state) SMTG_OVERRIDE
    {
        IBStreamer in(state, kLittleEndian);
        int32 magic = 0;
        double gain = 0, tone = 0;
        // Same layout and checks as Processor::setState; the stored values are already normalized,
        // so they go straight into the parameters.
        if (!in.readInt32(magic) || magic != kStateMagic || !in.readDouble(gain) || !in.readDouble(tone))
            return kResultFalse;
        setParamNormalized(kGain, gain);
        setParamNormalized(kTone, tone);
        return kResultOk;
    }

    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE
    {
        IBStreamer in(state, kLittleEndian);
        int32 pongs = 0;
        // The controller's own state is only the pong count; a negative count or a short stream is
        // refused and leaves the count as it was.
        if (!in.readInt32(pongs) || pongs < 0)
            return kResultFalse;
        mPongs = pongs;
        // Normalized as count / 100: 3 pongs read as 0.03.
        setParamNormalized(kPongs, mPongs / 100.0);
        return kResultOk;
    }

    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE
    {
        IBStreamer out(state, kLittleEndian);
        return out.writeInt32(mPongs) ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE
    {
        // Each "pong" raises the count by one; every other message goes to EditController::notify.
        if (message != nullptr && FIDStringsEqual(message->getMessageID(), "pong"))
        {
            ++mPongs;
            setParamNormalized(kPongs, mPongs / 100.0);
            return kResultOk;
        }
        return EditController::notify(message);
    }

    IPlugView* PLUGIN_API createView(FIDString name) SMTG_OVERRIDE
    {
        // Only the editor view type gets a view; any other name gets null.
        return FIDStringsEqual(name, ViewType::kEditor) ? new View : nullptr;
    }

    // Only bus 0 is mapped, on every channel: volume (CC 7) drives Gain and the mod wheel (CC 1)
    // drives the hidden helper; other controllers report kResultFalse.
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16, CtrlNumber number, ParamID& id) SMTG_OVERRIDE
    {
        if (busIndex != 0)
            return kResultFalse;
        if (number == kCtrlVolume)
        {
            id = kGain;
            return kResultTrue;
        }
        if (number == kCtrlModWheel)
        {
            id = kModHelper;
            return kResultTrue;
        }
        return kResultFalse;
    }

    // Adds IMidiMapping to the interfaces EditController already answers and reuses its reference
    // counting.
    OBJ_METHODS(Controller, EditController)
    DEFINE_INTERFACES
        DEF_INTERFACE(IMidiMapping)
    END_DEFINE_INTERFACES(EditController)
    REFCOUNT_METHODS(EditController)

private:
    int32 mPongs = 0;
};

// Passed to getModuleFactory on each GetPluginFactory call.
CPluginFactory* gFactory = nullptr;

void RegisterClasses(CPluginFactory& factory)
{
    // Both classes allow many instances; the processor's subcategories mark it as an instrument,
    // and the controller has none.
    PClassInfo2 processor(kProcessorClass.toTUID(), PClassInfo::kManyInstances, "Audio Module Class", "Tiny Test Synth",
                          1, "Instrument|Synth", "", "1.2.3.4", "VST 3.7");
    PClassInfo2 controller(kControllerClass.toTUID(), PClassInfo::kManyInstances, "Component Controller Class",
                           "Tiny Test Synth", 0, "", "", "1.2.3.4", "VST 3.7");
    factory.registerClass(processor, &Processor::createInstance);
    factory.registerClass(controller, &Controller::createInstance);
}

// The logger of this module runs a thread: end it before the module's code goes away.
__attribute__((destructor)) void StopLogger()
{
    CLog::Kill();
}
}

TINY_EXPORT IPluginFactory* GetPluginFactory()
{
    PFactoryInfo info("Velmaro Test", "https://example.invalid", "test@example.invalid", PFactoryInfo::kUnicode);
    // RegisterClasses is passed so the factory can register the two classes.
    return getModuleFactory(gFactory, info, &RegisterClasses);
}

TINY_EXPORT bool ModuleEntry(void*)
{
    // Each entry raises the count and each exit lowers it; TinyModuleEntries reports the
    // difference.
    ++gModuleEntries;
    return true;
}

TINY_EXPORT bool ModuleExit()
{
    --gModuleEntries;
    return true;
}

// For the tests: how many ModuleEntry calls are not yet matched by ModuleExit.
TINY_EXPORT int TinyModuleEntries()
{
    return gModuleEntries.load();
}

TINY_EXPORT Velmaro::Vst2::AEffect* VSTPluginMain(Velmaro::Vst2::audioMasterCallback host)
{
    // The VST2 adapter is built from the same factory and the processor's class id; the unique id
    // is the four-character code "TnyS" as a 32-bit value.
    IPluginFactory* factory = GetPluginFactory();
    const auto uniqueId = static_cast<Velmaro::Vst2::VstInt32>(Velmaro::Platform::FourCharCode("TnyS"));
    Velmaro::Vst2::AEffect* effect = Velmaro::Vst2::CreateVst2Effect(host, factory, kProcessorClass.toTUID(), uniqueId);
    // The factory reference from GetPluginFactory is released once the effect has been created,
    // whether or not creation succeeded.
    if (factory != nullptr)
        factory->release();
    return effect;
}
