// What a strict host checks about the two classes' life: initialise and terminate again and again, buses,
// suspend and resume, and the two sides connected and taken apart in either order.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ModuleFixture.h"
#include "platform/vst3/ConnectionProxy.h"

using namespace LumbraTest;

namespace
{
class ModuleLifecycle : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Module().IsLoaded()) << Module().GetError(); }
};

// Plays a note for a few blocks; answers the loudest sample.
float PlayNote(Instance& ioInstance, int32 inBlocks = 8, int32 inBlock = 512)
{
    float peak = 0;
    for (int32 b = 0; b < inBlocks; ++b)
    {
        ioInstance.data.beginBlock(inBlock);
        if (b == 0)
            ioInstance.NoteOn(69);
        if (ioInstance.Process() != kResultOk)
            return -1.0f;
        peak = std::max(peak, ioInstance.Peak());
    }
    return peak;
}
}

TEST_F(ModuleLifecycle, InitializeTerminateAndInitializeAgain)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        IPtr<IComponent> component = Create<IComponent>(kProcessorCid);
        IPtr<IEditController> controller = Create<IEditController>(kControllerCid);
        ASSERT_TRUE(component && controller);
        for (int again = 0; again < 2; ++again)
        {
            ASSERT_EQ(component->initialize(&Host()), kResultOk);
            ASSERT_EQ(controller->initialize(&Host()), kResultOk);
            EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
            EXPECT_GT(controller->getParameterCount(), 0);
            EXPECT_EQ(controller->terminate(), kResultOk);
            EXPECT_EQ(component->terminate(), kResultOk);
        }
    }
}

TEST_F(ModuleLifecycle, SeveralInstancesSideBySide)
{
    Instance first, second;
    ASSERT_TRUE(first.Start(512));
    ASSERT_TRUE(second.Start(512));
    EXPECT_GT(PlayNote(first), 1.0e-3f);
    EXPECT_GT(PlayNote(second), 1.0e-3f);
    first.Stop();
    // The other instance is not disturbed by the first one going away.
    EXPECT_GT(PlayNote(second), 1.0e-3f);
}

TEST_F(ModuleLifecycle, BusesOfAnInstrument)
{
    IPtr<IComponent> component = Create<IComponent>(kProcessorCid);
    ASSERT_TRUE(component);
    ASSERT_EQ(component->initialize(&Host()), kResultOk);

    struct Count
    {
        MediaTypes type;
        BusDirections direction;
        int32 count;
    };
    for (const Count& c :
         {Count{kAudio, kInput, 0}, Count{kAudio, kOutput, 1}, Count{kEvent, kInput, 1}, Count{kEvent, kOutput, 0}})
        EXPECT_EQ(component->getBusCount(c.type, c.direction), c.count) << c.type << "/" << c.direction;

    BusInfo out{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, out), kResultOk);
    EXPECT_EQ(out.mediaType, kAudio);
    EXPECT_EQ(out.direction, kOutput);
    EXPECT_EQ(out.channelCount, 2);
    EXPECT_EQ(out.busType, kMain);
    EXPECT_TRUE(out.flags & BusInfo::kDefaultActive);
    EXPECT_EQ(Ascii(out.name), "Stereo Out");

    BusInfo midi{};
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, midi), kResultOk);
    EXPECT_EQ(midi.mediaType, kEvent);
    EXPECT_EQ(midi.direction, kInput);
    EXPECT_EQ(midi.busType, kMain);
    EXPECT_EQ(Ascii(midi.name), "Midi In");

    BusInfo none{};
    EXPECT_NE(component->getBusInfo(kAudio, kOutput, 1, none), kResultOk);
    EXPECT_NE(component->getBusInfo(kAudio, kInput, 0, none), kResultOk);
    EXPECT_NE(component->getBusInfo(kEvent, kOutput, 0, none), kResultOk);
    EXPECT_NE(component->activateBus(kAudio, kOutput, 3, true), kResultOk);
    EXPECT_EQ(component->activateBus(kAudio, kOutput, 0, true), kResultOk);
    EXPECT_EQ(component->activateBus(kEvent, kInput, 0, true), kResultOk);

    EXPECT_EQ(component->terminate(), kResultOk);
}

TEST_F(ModuleLifecycle, BusArrangements)
{
    Instance instance;
    ASSERT_TRUE(instance.plugin.Create(Factory(), kProcessorCid.toTUID(), &Host()));
    IAudioProcessor& processor = *instance.plugin.Processor();

    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(processor.getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_NE(processor.getBusArrangement(kOutput, 1, arrangement), kResultOk);
    EXPECT_NE(processor.getBusArrangement(kInput, 0, arrangement), kResultOk);

    struct Case
    {
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        tresult expected;
    };
    const Case cases[] = {
        {{}, {SpeakerArr::kStereo}, kResultOk},
        {{}, {SpeakerArr::kMono}, kResultFalse},
        {{}, {SpeakerArr::k51}, kResultFalse},
        {{}, {SpeakerArr::kEmpty}, kResultFalse},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (&c - cases));
        std::vector<SpeakerArrangement> in = c.inputs, out = c.outputs;
        EXPECT_EQ(processor.setBusArrangements(in.empty() ? nullptr : in.data(), static_cast<int32>(in.size()),
                                               out.data(), static_cast<int32>(out.size())),
                  c.expected);
        // A refused arrangement changes nothing.
        ASSERT_EQ(processor.getBusArrangement(kOutput, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    }
    EXPECT_EQ(processor.canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor.canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(processor.getLatencySamples(), 0u);
}

TEST_F(ModuleLifecycle, SuspendAndResume)
{
    Instance instance;
    ASSERT_TRUE(instance.Start(512));
    EXPECT_GT(PlayNote(instance), 1.0e-3f);
    IComponent& component = *instance.plugin.Component();
    IAudioProcessor& processor = *instance.plugin.Processor();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(processor.setProcessing(false), kResultOk);
        EXPECT_EQ(component.setActive(false), kResultOk);
        // Another rate and block size while suspended, as hosts do.
        ProcessSetup setup{kRealtime, kSample32, round == 1 ? 256 : 512, round == 1 ? 44100.0 : 96000.0};
        EXPECT_EQ(processor.setupProcessing(setup), kResultOk);
        EXPECT_EQ(component.setActive(true), kResultOk);
        EXPECT_EQ(processor.setProcessing(true), kResultOk);
        EXPECT_GT(PlayNote(instance, 8, 256), 1.0e-3f);
    }
    // Active but not processing, then processing again without a new activation.
    EXPECT_EQ(processor.setProcessing(false), kResultOk);
    EXPECT_EQ(processor.setProcessing(true), kResultOk);
    EXPECT_GT(PlayNote(instance, 8, 256), 1.0e-3f);
}

// A host context that counts the messages a plug-in asks it for, so a test can wait for the next one.
class MessageCountingHost : public Velmaro::Platform::Vst3HostApplication
{
public:
    MessageCountingHost() : Vst3HostApplication("lumbra module tests") {}

    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override
    {
        const tresult result = Vst3HostApplication::createInstance(cid, iid, obj);
        if (result == kResultOk && FUnknownPrivate::iidEqual(cid, IMessage::iid))
        {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ++mMessages;
            }
            mMade.notify_all();
        }
        return result;
    }

    size_t Messages() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }

    // Waits until more than `count` messages were made; the limit only ends a hang.
    bool WaitForMoreThan(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mMade.wait_for(lock, std::chrono::seconds(20), [&] { return mMessages > count; });
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mMade;
    size_t mMessages = 0;
};

// Connection order x disconnection order; the processor keeps processing (its working thread sending to
// the controller) while the controller goes away.
class ConnectionOrder : public ModuleLifecycle, public ::testing::WithParamInterface<std::tuple<bool, bool>>
{
};

TEST_P(ConnectionOrder, ConnectAndDisconnect)
{
    const bool processorFirst = std::get<0>(GetParam());
    const bool disconnectProcessorFirst = std::get<1>(GetParam());

    MessageCountingHost host; // outlives the component, which makes its messages through it
    IPtr<IComponent> component = Create<IComponent>(kProcessorCid);
    IPtr<IEditController> controller = Create<IEditController>(kControllerCid);
    ASSERT_TRUE(component && controller);
    ASSERT_EQ(component->initialize(&host), kResultOk);
    ASSERT_EQ(controller->initialize(&Host()), kResultOk);
    FUnknownPtr<IConnectionPoint> componentPoint(component);
    FUnknownPtr<IConnectionPoint> controllerPoint(controller);
    ASSERT_TRUE(componentPoint && controllerPoint);

    Velmaro::Platform::ConnectionPair pair;
    ASSERT_TRUE(processorFirst ? pair.Connect(componentPoint, controllerPoint)
                               : pair.Connect(controllerPoint, componentPoint));

    FUnknownPtr<IAudioProcessor> processor(component);
    HostProcessData data;
    ASSERT_TRUE(StartProcessing(*component, *processor, data));
    auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            data.beginBlock(512);
            if (b == 0)
            {
                Event e{};
                e.type = Event::kNoteOnEvent;
                e.noteOn = NoteOnEvent{0, 60, 0.0f, 0.8f, 0, -1};
                data.inEvents.addEvent(e);
            }
            ASSERT_EQ(processor->process(data), kResultOk);
        }
    };
    play(4);

    pair.Disconnect(processorFirst == disconnectProcessorFirst);
    EXPECT_EQ(controller->terminate(), kResultOk);
    controller = nullptr;
    // The processor's working thread reports the engine's output every 100 ms: its next report (a new note's
    // voices) is made while the controller is gone, and must not reach it.
    const size_t made = host.Messages();
    play(4);
    ASSERT_TRUE(host.WaitForMoreThan(made));
    play(2);

    processor->setProcessing(false);
    component->setActive(false);
    EXPECT_EQ(component->terminate(), kResultOk);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ConnectionOrder, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

namespace
{
// A host's connection proxy as some real hosts make it: it forwards at once, and the host frees it in
// its own disconnect step whatever its reference count says. Any later touch is a use after free.
class HostFreedProxy : public IConnectionPoint
{
public:
    explicit HostFreedProxy(IConnectionPoint* inDestination) : mDestination(inDestination) {}
    virtual ~HostFreedProxy() = default;

    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* inMessage) override
    {
        const tresult result = mDestination->notify(inMessage);
        {
            std::lock_guard<std::mutex> lock(mLock);
            ++mCarried;
        }
        mCarriedChanged.notify_all();
        return result;
    }
    tresult PLUGIN_API queryInterface(const TUID inIid, void** outObject) override
    {
        QUERY_INTERFACE(inIid, outObject, FUnknown::iid, IConnectionPoint)
        QUERY_INTERFACE(inIid, outObject, IConnectionPoint::iid, IConnectionPoint)
        *outObject = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++mCount; }
    uint32 PLUGIN_API release() override { return --mCount; }

    // Waits until a message went through (bounded, so a silent processor fails instead of hanging).
    bool WaitForMessage()
    {
        std::unique_lock<std::mutex> lock(mLock);
        return mCarriedChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mCarried > 0; });
    }

private:
    IConnectionPoint* const mDestination;
    std::atomic<uint32> mCount{1};
    std::mutex mLock;
    std::condition_variable mCarriedChanged;
    int mCarried = 0;
};

enum class TeardownStep
{
    DisconnectProcessor,
    DisconnectController,
    TerminateProcessor,
    TerminateController
};

// Every order of the four teardown steps, as a permutation index.
std::array<TeardownStep, 4> TeardownOrder(int inIndex)
{
    std::array<TeardownStep, 4> steps = {TeardownStep::DisconnectProcessor, TeardownStep::DisconnectController,
                                         TeardownStep::TerminateProcessor, TeardownStep::TerminateController};
    for (int i = 0; i < inIndex; ++i)
        std::next_permutation(steps.begin(), steps.end());
    return steps;
}

std::string TeardownName(const testing::TestParamInfo<int>& inInfo)
{
    static const char* const kNames[] = {"DisconnectProcessor", "DisconnectController", "TerminateProcessor",
                                         "TerminateController"};
    std::string name;
    for (TeardownStep step : TeardownOrder(inInfo.param))
        name += std::string(name.empty() ? "" : "_") + kNames[static_cast<int>(step)];
    return name;
}

class HostFreesItsProxies : public ModuleLifecycle, public ::testing::WithParamInterface<int>
{
};
}

// The processor's working thread is sending to the controller when the host takes the two apart.
TEST_P(HostFreesItsProxies, NeitherSideTouchesAFormerPeer)
{
    IPtr<IComponent> component = Create<IComponent>(kProcessorCid);
    IPtr<IEditController> controller = Create<IEditController>(kControllerCid);
    ASSERT_TRUE(component && controller);
    ASSERT_EQ(component->initialize(&Host()), kResultOk);
    ASSERT_EQ(controller->initialize(&Host()), kResultOk);
    FUnknownPtr<IConnectionPoint> componentPoint(component);
    FUnknownPtr<IConnectionPoint> controllerPoint(controller);
    FUnknownPtr<IAudioProcessor> processor(component);
    ASSERT_TRUE(componentPoint && controllerPoint && processor);

    HostFreedProxy* toController = new HostFreedProxy(controllerPoint);
    HostFreedProxy* toProcessor = new HostFreedProxy(componentPoint);
    ASSERT_EQ(componentPoint->connect(toController), kResultOk);
    ASSERT_EQ(controllerPoint->connect(toProcessor), kResultOk);

    HostProcessData data;
    ASSERT_TRUE(StartProcessing(*component, *processor, data));
    bool processorTerminated = false;
    auto play = [&](int inBlocks) {
        for (int b = 0; b < inBlocks && !processorTerminated; ++b)
        {
            data.beginBlock(512);
            Event e{};
            e.type = Event::kNoteOnEvent;
            e.noteOn = NoteOnEvent{0, static_cast<int16>(60 + b), 0.0f, 0.8f, 0, -1};
            data.inEvents.addEvent(e);
            EXPECT_EQ(processor->process(data), kResultOk);
        }
    };
    play(4);
    ASSERT_TRUE(toController->WaitForMessage());

    for (TeardownStep step : TeardownOrder(GetParam()))
    {
        switch (step)
        {
        case TeardownStep::DisconnectProcessor:
            componentPoint->disconnect(toController);
            delete toController;
            toController = nullptr;
            break;
        case TeardownStep::DisconnectController:
            controllerPoint->disconnect(toProcessor);
            delete toProcessor;
            toProcessor = nullptr;
            break;
        case TeardownStep::TerminateProcessor:
            processor->setProcessing(false);
            component->setActive(false);
            EXPECT_EQ(component->terminate(), kResultOk);
            processorTerminated = true;
            break;
        case TeardownStep::TerminateController:
            EXPECT_EQ(controller->terminate(), kResultOk);
            break;
        }
        play(2);
    }
    component = nullptr;
    controller = nullptr;
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, HostFreesItsProxies, ::testing::Range(0, 24), TeardownName);

TEST_F(ModuleLifecycle, QueuedConnectionCarriesTheProcessorsReports)
{
    // A host that delivers messages on its own thread: whatever the processor queued is handed over
    // without trouble, and dropped when the two are disconnected first.
    Instance instance;
    ASSERT_TRUE(instance.plugin.Create(Factory(), kProcessorCid.toTUID(), &Host(),
                                       Velmaro::Platform::ConnectionProxy::Mode::Queued));
    ASSERT_TRUE(StartProcessing(*instance.plugin.Component(), *instance.plugin.Processor(), instance.data));
    EXPECT_GT(PlayNote(instance, 4), 1.0e-3f);
    // The working thread reports the sounding voices on its next pass (every 100 ms); the limit only ends a hang.
    constexpr std::chrono::seconds kHang(20);
    ASSERT_TRUE(instance.plugin.Connection().WaitForQueuedFromFirst(kHang));
    EXPECT_GT(instance.plugin.Connection().DeliverQueued(), 0u);
    EXPECT_GT(PlayNote(instance, 4), 1.0e-3f);
    // A further report is queued, then dropped by the disconnect.
    ASSERT_TRUE(instance.plugin.Connection().WaitForQueuedFromFirst(kHang));
    instance.Stop();
}
