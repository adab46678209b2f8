/*
 * Every lifecycle, connection and state call appends its name to the shared journal before
 * delegating to the SDK base class, so a test can compare the host's calls and their order with an
 * expected list. Each process call also appends one line of text. TestPlugin owns the journal and
 * a configuration, and it registers two creator functions with a factory. Each processor or
 * controller it creates keeps a reference to that journal and its own copy of the configuration.
 * TestOwner stands in for the AAX side: it records parameter edits as text and offers a sample
 * rate.
 */
#pragma once
// A small in-process VST3 plug-in for the component host's tests: a processor and a separate controller made by
// one factory, both writing what the host calls into a shared journal. The processor writes 1.0 into its main
// output's channels.

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/aax/EffectServices.h"
#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/PluginFactory.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace loader_test
{
using namespace Steinberg;
using namespace Steinberg::Vst;

struct Journal
{
    // Guards every vector below. Add and Calls lock it, and process and setParamNormalized lock it
    // directly. It is a plain std::mutex, so the same thread must never take it twice.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Changes as the processor and the controller saw them: (id, value).
    std::vector<std::pair<ParamID, double>> processorChanges;
    std::vector<std::pair<ParamID, double>> controllerChanges;
    // Per process call: samples, then "id@offset" of each point and "e@offset" of each event.
    std::vector<std::string> blocks;

    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy taken under the lock, so a test can inspect it while plug-in threads keep
    // appending.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// Copied by value into every processor and controller when it is created.
struct PluginConfig
{
    // Whether initialize adds a 16-channel event input bus after the audio buses.
    bool eventInput = true;
    // When set, the processor's initialize records its call and returns kResultFalse before the
    // base class runs, so no bus is added.
    bool failInitialize = false;
    // Number of extra stereo aux outputs, added after the main output and active by default. The
    // main output is bus 0, so with the default the aux buses are 1 to 16.
    int auxOutputs = 16;
    // Number of automatable parameters the controller registers, with ids 0 to parameters-1.
    int parameters = 4;
    // Called at the start of every process call (on the processing thread).
    std::function<void()> onProcess;
};

// Class IDs the factory registers; the processor also names the second one as its controller
// class.
inline const FUID kProcessorCid(0x4C6F6164, 0x50726F63, 0x54657374, 0x00000001);
inline const FUID kControllerCid(0x4C6F6164, 0x43747274, 0x54657374, 0x00000002);

class TestProcessor : public AudioEffect
{
public:
    TestProcessor(Journal& journal, const PluginConfig& config) : mJournal(journal), mConfig(config)
    {
        // Lets the host find the controller's class ID through the processor.
        setControllerClass(kControllerCid);
    }

    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        mJournal.Add("processor initialize");
        if (mConfig.failInitialize)
            return kResultFalse;
        // The buses are added after the base class is initialized, and the code returned is the
        // base's.
        const tresult result = AudioEffect::initialize(context);
        addAudioInput(STR16("In"), SpeakerArr::kStereo);
        addAudioOutput(STR16("Main"), SpeakerArr::kStereo);
        for (int i = 0; i < mConfig.auxOutputs; ++i)
            addAudioOutput(STR16("Aux"), SpeakerArr::kStereo, kAux, BusInfo::kDefaultActive);
        if (mConfig.eventInput)
            addEventInput(STR16("Events"), 16);
        return result;
    }
    tresult PLUGIN_API terminate() override
    {
        mJournal.Add("processor terminate");
        return AudioEffect::terminate();
    }
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        // Only audio output buses are recorded. For example, activating aux bus 3 logs
        // "activateBus out 3 1", with the main output counted as index 0.
        if (type == kAudio && dir == kOutput)
            mJournal.Add("activateBus out " + std::to_string(index) + " " + std::to_string(state));
        return AudioEffect::activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        mJournal.Add("processor connect");
        return AudioEffect::connect(other);
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override
    {
        mJournal.Add("processor disconnect");
        return AudioEffect::disconnect(other);
    }
    tresult PLUGIN_API getState(IBStream* state) override
    {
        mJournal.Add("processor getState");
        // Writes the five letters of "STATE" without the terminating zero. The controller's
        // setComponentState reads at most five bytes, so a host that passes this stream on logs
        // "setComponentState STATE".
        int32 written = 0;
        char bytes[] = "STATE";
        return state->write(bytes, 5, &written);
    }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        // Numbers are printed raw: for example "setupProcessing mode=0 size=0 max=512 rate=48000".
        std::ostringstream text;
        text << "setupProcessing mode=" << setup.processMode << " size=" << setup.symbolicSampleSize
             << " max=" << setup.maxSamplesPerBlock << " rate=" << setup.sampleRate;
        mJournal.Add(text.str());
        return AudioEffect::setupProcessing(setup);
    }
    tresult PLUGIN_API setActive(TBool state) override
    {
        mJournal.Add("setActive " + std::to_string(state));
        return AudioEffect::setActive(state);
    }
    tresult PLUGIN_API setProcessing(TBool state) override
    {
        // Records the call and accepts it without calling the base class.
        mJournal.Add("setProcessing " + std::to_string(state));
        return kResultOk;
    }
    tresult PLUGIN_API process(ProcessData& data) override
    {
        // The hook runs before the journal lock is taken, so it may call Journal::Add without
        // locking the mutex twice on this thread.
        if (mConfig.onProcess)
            mConfig.onProcess();
        std::ostringstream text;
        text << data.numSamples;
        // Held to the end of the call, so one block's text and its processorChanges entries appear
        // together to any reader that locks.
        std::lock_guard<std::mutex> lock(mJournal.mutex);
        // Parameter points are written before events, whatever their offsets. For example, 64
        // samples with parameter 2 at offset 10 and one event at offset 5 give "64 2@10 e@5".
        if (data.inputParameterChanges)
        {
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i)
            {
                IParamValueQueue* queue = data.inputParameterChanges->getParameterData(i);
                for (int32 p = 0; queue && p < queue->getPointCount(); ++p)
                {
                    int32 offset = 0;
                    ParamValue value = 0;
                    queue->getPoint(p, offset, value);
                    text << " " << queue->getParameterId() << "@" << offset;
                    mJournal.processorChanges.emplace_back(queue->getParameterId(), value);
                }
            }
        }
        if (data.inputEvents)
        {
            for (int32 i = 0; i < data.inputEvents->getEventCount(); ++i)
            {
                Event event{};
                data.inputEvents->getEvent(i, event);
                text << " e@" << event.sampleOffset;
            }
        }
        mJournal.blocks.push_back(text.str());
        // Only output bus 0 gets 1.0, in every channel, through its 32-bit buffers. The aux buses
        // are left as the host gave them.
        if (data.numOutputs > 0)
        {
            for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
                for (int32 s = 0; s < data.numSamples; ++s)
                    data.outputs[0].channelBuffers32[c][s] = 1.f;
        }
        return kResultOk;
    }

private:
    Journal& mJournal;
    PluginConfig mConfig;
};

class TestController : public EditController
{
public:
    TestController(Journal& journal, const PluginConfig& config) : mJournal(journal), mConfig(config) {}

    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        mJournal.Add("controller initialize");
        const tresult result = EditController::initialize(context);
        // The parameters are titled "P", have no units, default to 0 and take ids 0, 1, 2 and so
        // on in order.
        for (int i = 0; i < mConfig.parameters; ++i)
            parameters.addParameter(STR16("P"), nullptr, 0, 0., ParameterInfo::kCanAutomate, static_cast<ParamID>(i));
        return result;
    }
    tresult PLUGIN_API terminate() override
    {
        mJournal.Add("controller terminate");
        return EditController::terminate();
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override
    {
        // Null and non-null handlers are logged differently, so a test can see the handler being
        // cleared.
        mJournal.Add(handler ? "setComponentHandler" : "setComponentHandler null");
        return EditController::setComponentHandler(handler);
    }
    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        mJournal.Add("controller connect");
        return EditController::connect(other);
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override
    {
        mJournal.Add("controller disconnect");
        return EditController::disconnect(other);
    }
    tresult PLUGIN_API setComponentState(IBStream* state) override
    {
        // The buffer has eight zeroed bytes but only five are read. The logged text holds exactly
        // the bytes read, so an empty stream logs "setComponentState " with nothing after it.
        char bytes[8] = {};
        int32 read = 0;
        state->read(bytes, 5, &read);
        mJournal.Add("setComponentState " + std::string(bytes, static_cast<size_t>(read)));
        return kResultOk;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override
    {
        {
            // Recorded under the journal lock. The inner scope releases the lock before the base
            // class runs.
            std::lock_guard<std::mutex> lock(mJournal.mutex);
            mJournal.controllerChanges.emplace_back(id, value);
        }
        return EditController::setParamNormalized(id, value);
    }

private:
    Journal& mJournal;
    PluginConfig mConfig;
};

// The factory for a journal and a configuration; both must outlive what it creates.
class TestPlugin
{
public:
    explicit TestPlugin(PluginConfig config = {}) : mConfig(std::move(config))
    {
        PFactoryInfo info("Loader Test", "", "", PFactoryInfo::kUnicode);
        mFactory = new CPluginFactory(info);
        PClassInfo2 processor(kProcessorCid.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass, "Proc", 0, "Fx",
                              "Loader Test", "1.0", "VST 3");
        PClassInfo2 controller(kControllerCid.toTUID(), PClassInfo::kManyInstances, kVstComponentControllerClass,
                               "Ctrl", 0, "", "Loader Test", "1.0", "VST 3");
        // Both creators receive this object's address as context. A TestPlugin must therefore stay
        // in place and alive while the factory can still create instances, and copying is deleted.
        mFactory->registerClass(processor, &CreateProcessor, this);
        mFactory->registerClass(controller, &CreateController, this);
    }
    // Drops the constructor's reference; references handed out by Factory are the caller's to
    // release.
    ~TestPlugin() { mFactory->release(); }
    TestPlugin(const TestPlugin&) = delete;
    TestPlugin& operator=(const TestPlugin&) = delete;

    // The factory with one more reference, which the loader gives back.
    IPluginFactory* Factory()
    {
        mFactory->addRef();
        return mFactory;
    }
    PClassInfo ProcessorClass() const
    {
        // Matches the processor registration's ID, cardinality, category and name.
        return PClassInfo(kProcessorCid.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass, "Proc");
    }
    Journal journal;

private:
    static FUnknown* CreateProcessor(void* context)
    {
        auto* self = static_cast<TestPlugin*>(context);
        // Casting to one interface first picks a single path to FUnknown, which AudioEffect
        // reaches through more than one base class.
        return static_cast<IAudioProcessor*>(new TestProcessor(self->journal, self->mConfig));
    }
    static FUnknown* CreateController(void* context)
    {
        auto* self = static_cast<TestPlugin*>(context);
        // Same single-path cast as for the processor, here through IEditController.
        return static_cast<IEditController*>(new TestController(self->journal, self->mConfig));
    }

    PluginConfig mConfig;
    CPluginFactory* mFactory = nullptr;
};

// The AAX owner: records the plug-in's edits; its controller gives a sample rate (none when rate is 0).
class TestOwner : public Velmaro::Aax::IEffectServices, public Velmaro::Aax::IController
{
public:
    explicit TestOwner(float rate = 48000.f) : mRate(rate) {}
    Velmaro::Aax::Result SetParameterNormalizedValue(Velmaro::Aax::ParamID id, double value) override
    {
        // std::to_string prints six decimals, so a value of 0.5 is recorded as "set <id>
        // 0.500000".
        edits.push_back(std::string("set ") + id + " " + std::to_string(value));
        return Velmaro::Aax::kSuccess;
    }
    Velmaro::Aax::Result TouchParameter(Velmaro::Aax::ParamID id) override
    {
        edits.push_back(std::string("touch ") + id);
        return Velmaro::Aax::kSuccess;
    }
    Velmaro::Aax::Result ReleaseParameter(Velmaro::Aax::ParamID id) override
    {
        edits.push_back(std::string("release ") + id);
        return Velmaro::Aax::kSuccess;
    }
    // With a rate of 0 or below no controller is offered, so code asking for the sample rate finds
    // none.
    Velmaro::Aax::IController* Controller() override { return mRate > 0.f ? this : nullptr; }
    Velmaro::Aax::Result GetSampleRate(float* rate) const override
    {
        *rate = mRate;
        return Velmaro::Aax::kSuccess;
    }
    std::vector<std::string> edits;

private:
    float mRate;
};
} // namespace loader_test
