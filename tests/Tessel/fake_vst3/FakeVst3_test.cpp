// Keeps fake_vst3 honest: each bundle answers as FakeVst3Journal.h says, the journal records what a host did
// and on which thread, the knobs act, and the module unloads again.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/ModuleLoader.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/Tessel/fake_vst3/FakeVst3Journal.h"
#include "tests/support/CountingComponentHandler.h"
#include "tests/support/TestEnv.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using FakeVst3::FakeVst3Module;
using FakeVst3::JournalLine;
using Velmaro::Platform::Vst3Module;

namespace
{
// Asks with RTLD_NOLOAD, so the check never loads the file itself: a non-null handle means the
// module was already resident. That handle holds a reference of its own, so it is closed at once;
// otherwise the check would keep the module loaded.
bool IsLoaded(const std::string& file)
{
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose(handle);
    return handle != nullptr;
}

// One bundle loaded as a host loads it, with the module's knobs (reset) beside it.
struct Bundle
{
    // Loads the bundle the way the host does first, then opens the knobs with onlyIfLoaded, so
    // they reach that loaded copy and fail if the load failed. Reset runs because the module's
    // statics carry over from any earlier test while it stays loaded.
    explicit Bundle(const char* env) : file(FakeVst3::ModuleFile(lumbra_test::EnvPath(env)))
    {
        EXPECT_TRUE(module.Load(file)) << module.GetError();
        knobs = std::make_unique<FakeVst3Module>(file, true);
        EXPECT_TRUE(knobs->IsOpen()) << file;
        if (knobs->IsOpen())
            knobs->Reset();
    }
    // The knobs' dlopen reference goes first; otherwise Unload would leave the module resident,
    // and the unload check after each bundle would fail.
    ~Bundle()
    {
        knobs.reset();
        module.Unload();
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    IPluginFactory* Factory() const { return module.GetFactory(); }

    // Declared before the other members, so the constructor body can use it after the initialiser
    // list sets it.
    std::string file;
    Vst3Module module;
    std::unique_ptr<FakeVst3Module> knobs;
};

// The processor of class 1 and its controller, initialised without a host context.
struct Plugin
{
    // Class 1 is the processor. If the class info or createInstance fails, the constructor returns
    // early and the tests find a null pointer. The null context makes initialize journal host=0.
    // In the single bundle the component answers IEditController itself, so controller is the same
    // object and separate stays false. Otherwise the controller comes from the class the component
    // names.
    explicit Plugin(IPluginFactory* factory)
    {
        PClassInfo info;
        if (factory->getClassInfo(1, &info) != kResultOk ||
            factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
            return;
        component->initialize(nullptr);
        if (component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) == kResultOk)
            return;
        TUID cid;
        if (component->getControllerClassId(cid) == kResultOk &&
            factory->createInstance(cid, IEditController::iid, reinterpret_cast<void**>(&controller)) == kResultOk)
        {
            separate = true;
            controller->initialize(nullptr);
        }
    }
    // The controller is released before the component. It is terminated only when it is a separate
    // object; in the single case the component's terminate covers the shared object. Each pointer
    // holds its own reference (createInstance or queryInterface), so both are released.
    ~Plugin()
    {
        if (controller != nullptr)
        {
            if (separate)
                controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Queries the controller for I; the result is empty when the controller does not answer I.
    template <typename I>
    FUnknownPtr<I> Controller() const
    {
        return FUnknownPtr<I>(controller);
    }

    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    bool separate = false;
};

// Gives the thread tag of the first journal line with that call name, or an empty string when no
// such call was journaled.
std::string Tag(const std::vector<JournalLine>& lines, const std::string& call)
{
    for (const auto& line : lines)
        if (line.call == call)
            return line.thread;
    return {};
}

// A frame with a counted reference and a run loop that only keeps count.
class Frame : public IPlugFrame, public Linux::IRunLoop
{
public:
    // Only records the request as "WxH" and accepts it; the view's size is left to the view.
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* size) override
    {
        resized.push_back(std::to_string(size->getWidth()) + "x" + std::to_string(size->getHeight()));
        return kResultOk;
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override
    {
        ++timers;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override
    {
        --timers;
        return kResultOk;
    }
    // Answers IPlugFrame (also for FUnknown) and IRunLoop. Every interface handed out counts as a
    // reference, the same as addRef. This lets the test see whether the view still holds the
    // frame.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*>(this);
        else if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*>(this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        ++count;
        return kResultOk;
    }
    // Only counts; release never deletes, because the frame lives on the test's stack.
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++count); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--count); }

    // Starts at 1 for the test's own reference, so a count of 1 means no one else holds the frame.
    int count = 1;
    // Goes up on registerTimer and down on unregisterTimer, so 0 means the view has no timer left.
    int timers = 0;
    std::vector<std::string> resized;
};
} // namespace

// Runs each of the five bundles in turn. It checks the class order and the presence of
// IPluginFactory2, checks the vendor bytes, including the 64-byte vendor with no terminator, and
// checks the vendor knob both ways. It also checks that the module unloads once the bundle is
// gone.
TEST(FakeVst3, EveryBundleListsTheControllerClassFirstAndItsVariantsFactoryAnswers)
{
    struct Case
    {
        const char* env;
        bool factory2;
        const char* vendor;
    };
    const Case cases[] = {
        {"LUMBRA_FAKE_VST3_BUNDLE", true, FakeVst3::kVendor},
        {"LUMBRA_FAKE_VST3_SINGLE_BUNDLE", true, FakeVst3::kVendor},
        {"LUMBRA_FAKE_VST3_NOFACTORY2_BUNDLE", false, FakeVst3::kVendor},
        {"LUMBRA_FAKE_VST3_NOEVENTS_BUNDLE", true, FakeVst3::kVendor},
        {"LUMBRA_FAKE_VST3_VENDOR_BUNDLE", true, FakeVst3::kLongVendor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.env);
        // Kept outside the inner scope, so the unload check can run after Bundle's destructor.
        std::string file;
        {
            Bundle bundle(c.env);
            file = bundle.file;
            IPluginFactory* factory = bundle.Factory();
            ASSERT_NE(factory, nullptr);
            ASSERT_EQ(factory->countClasses(), 2);
            PClassInfo info;
            ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
            EXPECT_STREQ(info.category, kVstComponentControllerClass);
            EXPECT_STREQ(info.name, FakeVst3::kControllerName);
            ASSERT_EQ(factory->getClassInfo(1, &info), kResultOk);
            EXPECT_STREQ(info.category, kVstAudioEffectClass);
            EXPECT_STREQ(info.name, FakeVst3::kProcessorName);

            FUnknownPtr<IPluginFactory2> factory2(factory);
            EXPECT_EQ(static_cast<bool>(factory2), c.factory2);
            if (factory2)
            {
                PClassInfo2 info2;
                ASSERT_EQ(factory2->getClassInfo2(1, &info2), kResultOk);
                EXPECT_STREQ(info2.version, FakeVst3::kClassVersion);
            }

            PFactoryInfo factoryInfo;
            ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
            // kVendor has length 7, so bytes 0..6 must match and byte 7 must be zero. kLongVendor
            // has length 64, which fills the field, so only the bytes are compared and no
            // terminator is looked for.
            const size_t length = std::strlen(c.vendor);
            ASSERT_LE(length, sizeof(factoryInfo.vendor));
            EXPECT_EQ(std::string(factoryInfo.vendor, length), c.vendor);
            if (length < sizeof(factoryInfo.vendor))
            {
                EXPECT_EQ(factoryInfo.vendor[length], '\0');
            }

            // The vendor knob, then back to the bundle's own.
            bundle.knobs->SetVendor("VELMARO", 7);
            // The knob zero-fills after its 7 bytes, so the field is a terminated string and STREQ
            // can read it.
            factory->getFactoryInfo(&factoryInfo);
            EXPECT_STREQ(factoryInfo.vendor, "VELMARO");
            // Size 0 restores the bundle's own vendor. The long-vendor case checks this again
            // through the same length-bounded comparison.
            bundle.knobs->SetVendor(nullptr, 0);
            factory->getFactoryInfo(&factoryInfo);
            EXPECT_EQ(std::string(factoryInfo.vendor, length), c.vendor);
        }
        // By this point the knobs and the module have both dropped their references, so any
        // remaining load means one was leaked.
        EXPECT_FALSE(IsLoaded(file)) << "the module stayed loaded after its unload";
    }
}

// Covers the plain, single and no-events variants. Plugin decides whether the controller is
// separate, and each case states which answer it expects.
TEST(FakeVst3, BusesParametersUnitsAndMidiMappingAsDocumented)
{
    struct Case
    {
        const char* env;
        bool separate;
        int eventInputs;
    };
    for (const Case& c : {Case{"LUMBRA_FAKE_VST3_BUNDLE", true, 1}, Case{"LUMBRA_FAKE_VST3_SINGLE_BUNDLE", false, 1},
                          Case{"LUMBRA_FAKE_VST3_NOEVENTS_BUNDLE", true, 0}})
    {
        SCOPED_TRACE(c.env);
        Bundle bundle(c.env);
        {
            Plugin plugin(bundle.Factory());
            ASSERT_NE(plugin.component, nullptr);
            ASSERT_NE(plugin.controller, nullptr);
            EXPECT_EQ(plugin.separate, c.separate);

            ASSERT_EQ(plugin.component->getBusCount(kAudio, kOutput), FakeVst3::kOutputBuses);
            EXPECT_EQ(plugin.component->getBusCount(kAudio, kInput), 0);
            EXPECT_EQ(plugin.component->getBusCount(kEvent, kInput), c.eventInputs);
            // Bus 0 is kMain and buses 1..16 are kAux; all of them are stereo and active by
            // default.
            for (int32 i = 0; i < FakeVst3::kOutputBuses; ++i)
            {
                BusInfo bus;
                ASSERT_EQ(plugin.component->getBusInfo(kAudio, kOutput, i, bus), kResultOk);
                EXPECT_EQ(bus.busType, i == 0 ? kMain : kAux) << i;
                EXPECT_EQ(bus.channelCount, FakeVst3::kChannelsPerBus);
                EXPECT_NE(bus.flags & BusInfo::kDefaultActive, 0U);
            }

            ASSERT_EQ(plugin.controller->getParameterCount(), FakeVst3::kParameterCount);
            for (int32 i = 0; i < FakeVst3::kParameterCount; ++i)
            {
                ParameterInfo info;
                ASSERT_EQ(plugin.controller->getParameterInfo(i, info), kResultOk);
                EXPECT_EQ(info.id, static_cast<ParamID>(i));
                // An exact compare is fine here: both sides come from the same constants.
                EXPECT_EQ(info.defaultNormalizedValue, FakeVst3::kParameterDefaults[i]);
                const bool program = i == FakeVst3::kProgram;
                EXPECT_EQ((info.flags & ParameterInfo::kIsProgramChange) != 0, program) << i;
                EXPECT_EQ(info.stepCount, program ? FakeVst3::kProgramSteps : 0) << i;
                EXPECT_EQ(info.unitId, program ? FakeVst3::kProgramUnit : kRootUnitId) << i;
                EXPECT_EQ((info.flags & ParameterInfo::kIsReadOnly) != 0, i == FakeVst3::kReadOnly) << i;
                EXPECT_EQ((info.flags & ParameterInfo::kIsHidden) != 0, i == FakeVst3::kHidden) << i;
            }

            auto units = plugin.Controller<IUnitInfo>();
            ASSERT_TRUE(units);
            UnitID unit = -1;
            // Channel 15 is the last of the event bus's 16 channels, at the far edge of "any
            // channel".
            ASSERT_EQ(units->getUnitByBus(kEvent, kInput, 0, 15, unit), kResultOk);
            EXPECT_EQ(unit, FakeVst3::kProgramUnit);
            UnitInfo unitInfo;
            // Unit index 1 is the program unit, which carries list kProgramListId. Index 0 is the
            // root, which has no list.
            ASSERT_EQ(units->getUnitInfo(1, unitInfo), kResultOk);
            EXPECT_EQ(unitInfo.id, FakeVst3::kProgramUnit);
            EXPECT_EQ(unitInfo.programListId, FakeVst3::kProgramListId);
            ASSERT_EQ(units->getUnitInfo(0, unitInfo), kResultOk);
            EXPECT_EQ(unitInfo.programListId, kNoProgramListId);
            ProgramListInfo list;
            ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
            EXPECT_EQ(list.programCount, FakeVst3::kProgramSteps + 1);

            auto mapping = plugin.Controller<IMidiMapping>();
            ASSERT_TRUE(mapping);
            // Channels 0, 15 and 3 exercise "every channel" for the three mapped controllers. CC 8
            // is unmapped, and 130 lies one past the last controller number, 129, so both must
            // answer kResultFalse.
            const struct
            {
                int16 channel;
                CtrlNumber cc;
                tresult result;
                ParamID id;
            } assignments[] = {{0, kCtrlVolume, kResultOk, FakeVst3::kVolume},
                               {15, kAfterTouch, kResultOk, FakeVst3::kAftertouch},
                               {3, kPitchBend, kResultOk, FakeVst3::kPitchBend},
                               {0, 8, kResultFalse, 0},
                               {0, 130, kResultFalse, 0}};
            for (const auto& a : assignments)
            {
                ParamID id = 0;
                EXPECT_EQ(mapping->getMidiControllerAssignment(0, a.channel, a.cc, id), a.result) << a.cc;
                if (a.result == kResultOk)
                {
                    EXPECT_EQ(id, a.id) << a.cc;
                }
            }
            // Channel -1 remaps volume on every channel, so channel 9 now gives kGain. Pitch bend
            // is cleared on channel 2 only, so channel 1 still maps.
            bundle.knobs->SetMidiMapping(-1, kCtrlVolume, FakeVst3::kGain);
            bundle.knobs->SetMidiMapping(2, kPitchBend, FakeVst3::kUnassigned);
            ParamID id = 0;
            EXPECT_EQ(mapping->getMidiControllerAssignment(0, 9, kCtrlVolume, id), kResultOk);
            EXPECT_EQ(id, static_cast<ParamID>(FakeVst3::kGain));
            EXPECT_EQ(mapping->getMidiControllerAssignment(0, 2, kPitchBend, id), kResultFalse);
            EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, kPitchBend, id), kResultOk);

            // The single object counts once, so the expected count is 1 for it and 2 for a
            // separate processor and controller.
            EXPECT_EQ(bundle.knobs->LiveObjects(), c.separate ? 2 : 1);
        }
        // The Plugin's scope has closed and every reference was released, so no object may remain.
        EXPECT_EQ(bundle.knobs->LiveObjects(), 0);
        const std::string cls = c.separate ? "Controller" : "Single";
        const std::string processor = c.separate ? "Processor" : "Single";
        // In the single case Plugin calls initialize only once, on the shared object, so one
        // initialize line and one destroyed line are expected either way.
        EXPECT_EQ(bundle.knobs->Calls(processor + "::initialize").size(), 1U);
        EXPECT_EQ(bundle.knobs->Calls(cls + "::destroyed").size(), 1U);
    }
}

TEST(FakeVst3, StateHasTheSetSizesAndReadsAreJournaledWithTheirHash)
{
    Bundle bundle("LUMBRA_FAKE_VST3_BUNDLE");
    Plugin plugin(bundle.Factory());
    ASSERT_NE(plugin.controller, nullptr);

    // Generic, so one lambda serves both IComponent and IEditController; both offer
    // getState(IBStream*).
    auto stateOf = [](auto* side) {
        MemoryStream stream;
        EXPECT_EQ(side->getState(&stream), kResultOk);
        return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
    };
    // These are the first getState calls of each kind since Reset, so both use seed 1 and the
    // default sizes.
    EXPECT_EQ(stateOf(plugin.component),
              RecordingFixture::StateBytes(FakeVst3::kComponentState, 1, FakeVst3::kDefaultComponentState));
    EXPECT_EQ(stateOf(plugin.controller),
              RecordingFixture::StateBytes(FakeVst3::kControllerState, 1, FakeVst3::kDefaultControllerState));
    bundle.knobs->SetStateSize(FakeVst3::kComponentState, 7);
    // This is the second component getState, so the seed becomes 2 and the size is the 7 just set.
    EXPECT_EQ(stateOf(plugin.component), RecordingFixture::StateBytes(FakeVst3::kComponentState, 2, 7));

    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    MemoryStream in(const_cast<uint8_t*>(bytes.data()), static_cast<TSize>(bytes.size()));
    EXPECT_EQ(plugin.component->setState(&in), kResultOk);
    // setState reads every byte offered, which leaves the stream at its end; without the rewind
    // setComponentState would get 0 bytes.
    in.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(plugin.controller->setComponentState(&in), kResultOk);
    // The same five bytes reach both calls, so one hash is expected in both journal lines.
    const std::string hash = RecordingFixture::HashText(RecordingFixture::Fnv1a(bytes.data(), bytes.size()));

    const auto gets = bundle.knobs->Calls("Processor::getState");
    ASSERT_EQ(gets.size(), 2U);
    // The journaled hash is that of the 7 bytes written with seed 2, and the details follow the
    // documented order.
    EXPECT_EQ(gets[1].details, "bytes=7 seed=2 hash=" +
                                   RecordingFixture::HashText(RecordingFixture::Fnv1a(
                                       RecordingFixture::StateBytes(FakeVst3::kComponentState, 2, 7).data(), 7)) +
                                   " result=0");
    const auto sets = bundle.knobs->Calls("Processor::setState");
    ASSERT_EQ(sets.size(), 1U);
    EXPECT_EQ(sets[0].details, "bytes=5 hash=" + hash + " result=0");
    const auto components = bundle.knobs->Calls("Controller::setComponentState");
    ASSERT_EQ(components.size(), 1U);
    EXPECT_EQ(components[0].details, "bytes=5 hash=" + hash + " result=0");
}

TEST(FakeVst3, ProcessWritesThePatternToActiveOutputsAndJournalsWhatItGotOnTheCallersThread)
{
    Bundle bundle("LUMBRA_FAKE_VST3_BUNDLE");
    Plugin plugin(bundle.Factory());
    FUnknownPtr<IAudioProcessor> processor(plugin.component);
    ASSERT_TRUE(processor);

    // kRealtime and kSample32 journal as mode=0 and sample=0, with a maximum block of 256 at 48000
    // Hz.
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    // Deactivates Aux 1 (bus index 1), whose channels must then keep their fill.
    ASSERT_EQ(plugin.component->activateBus(kAudio, kOutput, 1, false), kResultOk);
    ASSERT_EQ(plugin.component->setActive(true), kResultOk);
    processor->setProcessing(true);

    constexpr int32 kSamples = 32;
    // 17 buses × 2 = 34 channels filled with -1, a value PatternSample never gives, since its
    // smallest result is 1/64.
    std::vector<std::vector<float>> channels(FakeVst3::kOutputBuses * FakeVst3::kChannelsPerBus,
                                             std::vector<float>(kSamples, -1.0F));
    std::vector<float*> pointers;
    pointers.reserve(channels.size());
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    std::vector<AudioBusBuffers> outputs(FakeVst3::kOutputBuses);
    for (int32 b = 0; b < FakeVst3::kOutputBuses; ++b)
    {
        outputs[b].numChannels = FakeVst3::kChannelsPerBus;
        // Bus b gets pointers 2b and 2b+1, so the flat channel index used below is b*2+c.
        outputs[b].channelBuffers32 = pointers.data() + b * FakeVst3::kChannelsPerBus;
    }
    // One live note-on (channel 3, pitch 60, velocity 1, offset 5, noteId -1). It appears in the
    // journal as ev=noteOn:3:60:1:5:1:-1, where 1 is the kIsLive flag.
    EventList events(8);
    Event note{};
    note.type = Event::kNoteOnEvent;
    note.sampleOffset = 5;
    note.flags = Event::kIsLive;
    note.noteOn.channel = 3;
    note.noteOn.pitch = 60;
    note.noteOn.velocity = 1.0F;
    note.noteOn.noteId = -1;
    events.addEvent(note);
    ParameterChanges changes(FakeVst3::kParameterCount, 4);
    int32 index = 0;
    // A single point at offset 7 with value 0.5 for parameter 5 is expected as pc=5:7:0.5, and it
    // also counts as one processed point.
    changes.addParameterData(FakeVst3::kProgram, index)->addPoint(7, 0.5, index);
    ProcessContext context{};
    // kTempoValid is 1<<10, so the journal shows ctx=1024. The time signature is left unset, which
    // gives sig=0/0.
    context.state = ProcessContext::kTempoValid;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;

    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kSamples;
    data.numOutputs = FakeVst3::kOutputBuses;
    data.outputs = outputs.data();
    data.inputEvents = &events;
    data.inputParameterChanges = &changes;
    data.processContext = &context;

    std::string caller;
    // process runs on a fresh thread whose tag is taken inside it. The journal line must carry
    // that tag, which differs from the main thread's tag on setupProcessing.
    std::thread audio([&] {
        caller = FakeVst3::ThreadTag();
        processor->process(data);
    });
    audio.join();

    // Samples 0, 7, 14, 21 and 28 are checked. For example, bus 0, channel 1, sample 7 is 2/64 +
    // 7/1024 = 0.0380859375, exact in float, so == is used.
    for (int32 b = 0; b < FakeVst3::kOutputBuses; ++b)
        for (int32 c = 0; c < FakeVst3::kChannelsPerBus; ++c)
            for (int32 i = 0; i < kSamples; i += 7)
                ASSERT_EQ(channels[b * FakeVst3::kChannelsPerBus + c][i],
                          b == 1 ? -1.0F : FakeVst3::PatternSample(b, c, i))
                    << b << " " << c << " " << i;

    const auto lines = bundle.knobs->Lines();
    const auto process = bundle.knobs->Calls("Processor::process");
    ASSERT_EQ(process.size(), 1U);
    EXPECT_EQ(process[0].thread, caller);
    EXPECT_NE(process[0].thread, Tag(lines, "Processor::setupProcessing"));
    // chans=34 counts non-null pointers, including those of the inactive bus 1, while outs is
    // numOutputs.
    EXPECT_EQ(process[0].details, "samples=32 outs=17 chans=34 events=1 changes=1 ctx=1024 rate=48000 tempo=120 "
                                  "sig=0/0 music=0 time=0 ev=noteOn:3:60:1:5:1:-1 pc=5:7:0.5");
    EXPECT_EQ(bundle.knobs->Calls("Processor::setupProcessing")[0].details, "mode=0 sample=0 max=256 rate=48000");
    EXPECT_EQ(bundle.knobs->Calls("Processor::activateBus")[0].details, "type=audio dir=out index=1 state=0 result=0");
    EXPECT_EQ(bundle.knobs->Calls("Processor::setActive")[0].details, "state=1");
    EXPECT_EQ(bundle.knobs->Calls("Processor::setProcessing")[0].details, "state=1");

    // Quiet: the same work, counted but not journaled.
    bundle.knobs->SetQuiet(true);
    processor->process(data);
    plugin.controller->setParamNormalized(FakeVst3::kGain, 0.25);
    EXPECT_EQ(bundle.knobs->Calls("Processor::process").size(), 1U);
    EXPECT_TRUE(bundle.knobs->Calls("Controller::setParamNormalized").empty());
    EXPECT_EQ(bundle.knobs->ProcessCount(), 2);
    EXPECT_EQ(bundle.knobs->ProcessedPoints(), 2);
    EXPECT_EQ(bundle.knobs->ParameterValue(FakeVst3::kGain), 0.25);
    bundle.knobs->SetQuiet(false);
    // Journaling resumes once quiet is off, so only this kPan call appears.
    plugin.controller->setParamNormalized(FakeVst3::kPan, 0.75);
    const auto set = bundle.knobs->Calls("Controller::setParamNormalized");
    ASSERT_EQ(set.size(), 1U);
    EXPECT_EQ(set[0].details, "id=1 value=0.75 result=0");
    // Processing is stopped and the component deactivated before Plugin's destructor terminates
    // it.
    processor->setProcessing(false);
    plugin.component->setActive(false);
}

TEST(FakeVst3, KnobsActThroughTheHandlerAndTheViewHoldsItsFrameUntilTold)
{
    Bundle bundle("LUMBRA_FAKE_VST3_BUNDLE");
    {
        Plugin plugin(bundle.Factory());
        ASSERT_NE(plugin.controller, nullptr);
        // Clears the construction lines, so the call list checked below starts here.
        bundle.knobs->Clear();
        // No component handler has been set yet, so the knob has no target.
        EXPECT_EQ(bundle.knobs->RestartComponent(RestartFlags::kIoChanged), FakeVst3::kNoTarget);

        CountingComponentHandler handler(kResultFalse);
        plugin.controller->setComponentHandler(&handler);
        EXPECT_EQ(bundle.knobs->RestartComponent(RestartFlags::kMidiCCAssignmentChanged), kResultFalse);
        EXPECT_EQ(bundle.knobs->PerformEdit(FakeVst3::kGain, 0.5), kResultOk);
        // kMidiCCAssignmentChanged reaches the handler as 32. PerformEdit produces the begin,
        // perform and end sequence on parameter 0.
        EXPECT_EQ(handler.calls, (std::vector<std::string>{"restart 32", "begin 0", "perform 0 0.500000", "end 0"}));
        EXPECT_EQ(bundle.knobs->Calls("Controller::restartComponent")[0].details, "flags=32 result=1");
        plugin.controller->setComponentHandler(nullptr);

        // Set before createView, so the new view starts at 300x200.
        bundle.knobs->SetViewSize(300, 200);
        IPlugView* view = plugin.controller->createView(ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), 300);
        EXPECT_EQ(rect.getHeight(), 200);
        int parent = 0;
        // Only the X11 embed type is supported. The refused attach still journals, which is why
        // View::attached appears twice.
        EXPECT_EQ(view->attached(&parent, "HWND"), kResultFalse);
        EXPECT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultOk);
        // Declared after the view but detached by setFrame(nullptr) before release, so the view
        // never holds a frame past its lifetime.
        Frame frame;
        // Attached and given a frame, the view now asks the frame for its run loop and registers
        // one timer.
        EXPECT_EQ(view->setFrame(&frame), kResultOk);
        EXPECT_EQ(frame.timers, 1);
        EXPECT_GT(frame.count, 1); // the view holds its frame
        EXPECT_EQ(bundle.knobs->RequestViewResize(400, 320), kResultOk);
        EXPECT_EQ(frame.resized, std::vector<std::string>{"400x320"});
        // removed unregisters the timer.
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(frame.timers, 0);
        // Dropping the frame releases the view's reference, which brings the count back to 1. With
        // no frame, the next resize request has no target.
        view->setFrame(nullptr);
        EXPECT_EQ(frame.count, 1);
        EXPECT_EQ(bundle.knobs->RequestViewResize(1, 1), FakeVst3::kNoTarget);
        view->release();

        // getSize is missing because queries of fixed facts are not journaled. The failed resize
        // request after the frame was dropped adds no line either.
        EXPECT_EQ(bundle.knobs->CallNames(),
                  (std::vector<std::string>{
                      "Controller::setComponentHandler", "Controller::restartComponent", "Controller::performEdit",
                      "Controller::setComponentHandler", "Controller::createView", "View::attached", "View::attached",
                      "View::setFrame", "View::runLoop", "View::registerTimer", "View::resizeView", "View::removed",
                      "View::unregisterTimer", "View::setFrame", "View::destroyed"}));

        // With the mask set, createView answers null.
        bundle.knobs->SetFail(FakeVst3::kFailCreateView);
        EXPECT_EQ(plugin.controller->createView(ViewType::kEditor), nullptr);
    }
    // Both initialize calls now answer kResultFalse. Plugin still creates the controller, because
    // the component still names its class.
    bundle.knobs->SetFail(FakeVst3::kFailComponentInitialize | FakeVst3::kFailControllerInitialize);
    bundle.knobs->Clear();
    {
        Plugin plugin(bundle.Factory());
    }
    // host=0 comes from the null context, and result=1 is kResultFalse.
    EXPECT_EQ(bundle.knobs->Calls("Processor::initialize")[0].details, "host=0 result=1");
    EXPECT_EQ(bundle.knobs->Calls("Controller::initialize")[0].details, "host=0 result=1");
    // Even after failed initialisation, Plugin's destructor releases both objects, so none remain.
    EXPECT_EQ(bundle.knobs->LiveObjects(), 0);
}
