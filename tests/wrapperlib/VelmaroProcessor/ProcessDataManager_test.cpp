/*
 * Exercises ProcessDataManager on both sides of an audio block. SetUpVelmaroProcessData fills a
 * VelmaroProcessData record from values that PushParamDataFromProcessorNotify queued and from host
 * points and events. TearDownVelmaroProcessData copies the engine's outputs into slot queues.
 * RunWorkingPass forwards those outputs to the IProcessDataOwner and frees returned message
 * copies. Most tests use a manual manager and call the pass themselves, so each step is seen in
 * order; the ProcessDataManagerThread tests use the shared pass thread instead.
 */
#include "tests/wrapperlib/VelmaroProcessor/ProcessDataManagerTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/vst3/HostProcessData.h"
#include "tests/support/TempDir.h"

using namespace ProcessDataTest;
using Velmaro::Processor::MessagePacket;
using Velmaro::Processor::ParameterPacket;
using Velmaro::Processor::VelmaroMIDIPacket;
using Velmaro::Processor::VelmaroProcessData;
namespace Vst = Steinberg::Vst;

namespace
{
class ProcessDataManagerTest : public ProcessDataFixture
{
protected:
    // Every test starts inside a 256-sample block with two output channels; mRecord.mOutputs is
    // aimed at mChannels, so setting up a block writes the host's channel pointers there.
    void SetUp() override
    {
        ProcessDataFixture::SetUp();
        mHost.prepare(256, 0, 2, 48000.0);
        mHost.beginBlock(256);
        mRecord.mOutputs = mChannels;
    }

    void AddPoint(uint32_t id, int32_t offset, double value)
    {
        int32_t index = 0;
        // A null queue fails the test before any point is added; points are appended in call
        // order.
        Vst::IParamValueQueue* queue = mHost.inChanges.addParameterData(id, index);
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(queue->addPoint(offset, value, index), Steinberg::kResultTrue);
    }

    // The value goes in as the component sends it: four raw float bytes, checked against the
    // descriptor table.
    bool Push(uint32_t id, float value) { return mManager.PushParamDataFromProcessorNotify(id, &value, 4, mHandlers); }

    // Always slot 0, the only processor the fixture loads.
    bool RunBlock() { return mManager.SetUpVelmaroProcessData(mHost, mRecord, 0, mHandlers); }

    ProcessDataManager mManager{ProcessDataManager::eWorkingThread::kManual};
    RecordingOwner mOwner;
    Vst::HostProcessData mHost;
    float* mChannels[2] = {nullptr, nullptr};
    VelmaroProcessData mRecord;
};

TEST_F(ProcessDataManagerTest, QueuedValuesComeFirstThenHostPointsWithTheirOffsets)
{
    // Component values are queued before the host points are added, yet they must come first in
    // the block at offset 0, while host points keep their own offsets; engine indices come from
    // the bindings, 1 for Level and 0 for Cutoff.
    mManager.SetUp(&mOwner);
    ASSERT_TRUE(Push(kLevel, 0.25f));
    ASSERT_TRUE(Push(kCutoff, 0.5f));
    ASSERT_TRUE(Push(kLevel, 0.75f));
    AddPoint(kCutoff, 10, 0.125);
    AddPoint(kCutoff, 200, 0.875);

    EXPECT_TRUE(RunBlock());

    ASSERT_EQ(mRecord.mParamInputCount, 5u);
    const ParameterPacket expected[] = {{1, 0, 0.25f}, {0, 0, 0.5f}, {1, 0, 0.75f}, {0, 10, 0.125f}, {0, 200, 0.875f}};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(mRecord.mParamInputs[i].mIndex, expected[i].mIndex);
        EXPECT_EQ(mRecord.mParamInputs[i].mSampleOffset, expected[i].mSampleOffset);
        EXPECT_FLOAT_EQ(mRecord.mParamInputs[i].mValue, expected[i].mValue);
    }
    // The component's own copy follows the host, without being sent back.
    ASSERT_EQ(mOwner.mAutomated.size(), 2u);
    EXPECT_EQ(mOwner.mAutomated[0], std::make_pair(kCutoff, 0.125f));
    EXPECT_EQ(mOwner.mAutomated[1], std::make_pair(kCutoff, 0.875f));

    // The next block starts empty.
    mHost.beginBlock(256);
    RunBlock();
    // Nothing carries over: the first block drained the queue, and the host points belonged to
    // that block.
    EXPECT_EQ(mRecord.mParamInputCount, 0u);
}

// Each case adds one host point and expects nothing in the block. A value for another processor,
// or one never sent, is dropped silently with a true answer; an unknown id or a sent-but-unbound
// parameter makes the block answer false and logs why.
TEST_F(ProcessDataManagerTest, HostChangesThatCannotReachThisEngine)
{
    struct Case
    {
        const char* name;
        uint32_t id;
        bool answer;
        const char* line; // null: no line at all
    } cases[] = {
        {"other processor", kOther, true, nullptr},
        {"unknown id", 4000, false, "error paramid unknown"},
        {"sent but not bound", kUnbound, false, "can't forward parameter Unbound as it was not connected"},
        {"neither sent nor bound", kQuiet, true, nullptr},
    };
    mManager.SetUp(&mOwner);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mSink.Clear();
        mHost.beginBlock(64);
        AddPoint(c.id, 3, 0.5);
        EXPECT_EQ(RunBlock(), c.answer);
        EXPECT_EQ(mRecord.mParamInputCount, 0u);
        if (c.line != nullptr)
        {
            EXPECT_TRUE(Logged(c.line));
        }
        else
            EXPECT_TRUE(Messages("process").empty());
    }
}

TEST_F(ProcessDataManagerTest, HostEventsBecomeMaskedMidiPackets)
{
    struct Case
    {
        const char* name;
        Vst::Event event;
        bool converted;
        uint8_t status, data1, data2;
    };
    // Note-on events carry offset 17 so that copying the offset is checked; the other events keep
    // 0.
    auto noteOn = [](int16_t channel, int16_t pitch, float velocity) {
        Vst::Event e{};
        e.type = Vst::Event::kNoteOnEvent;
        e.sampleOffset = 17;
        e.noteOn.channel = channel;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        return e;
    };
    Vst::Event noteOff{};
    noteOff.type = Vst::Event::kNoteOffEvent;
    noteOff.noteOff.channel = 3;
    noteOff.noteOff.pitch = 60;
    noteOff.noteOff.velocity = 0.5f;
    Vst::Event pressure{};
    pressure.type = Vst::Event::kPolyPressureEvent;
    pressure.polyPressure.channel = 1;
    pressure.polyPressure.pitch = 64;
    pressure.polyPressure.pressure = 1.0f;
    static const uint8_t cc[] = {0xB3, 7, 100};
    static const uint8_t ccHighBits[] = {0xB0, 0x87, 0xFF};
    static const uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
    static const uint8_t noteBytes[] = {0x90, 60, 100};
    auto data = [](const uint8_t* bytes, uint32_t size) {
        Vst::Event e{};
        e.type = Vst::Event::kDataEvent;
        e.data.bytes = bytes;
        e.data.size = size;
        return e;
    };
    Vst::Event other{};
    other.type = Vst::Event::kLegacyMIDICCOutEvent;

    // Velocity is scaled by 127 and truncated, so 0.5 gives 63. The channel is masked to four
    // bits, so 16 gives status 0x90. Pitch is masked to seven bits, so 200 gives 72. Velocity 3.0
    // ends at 127, not at 381 masked to seven bits. A data event passes only as exactly three
    // bytes led by a control-change status, with both data bytes masked to seven bits.
    const Case cases[] = {
        {"note on full velocity", noteOn(0, 69, 1.0f), true, 0x90, 69, 127},
        {"note on half velocity", noteOn(2, 60, 0.5f), true, 0x92, 60, 63},
        {"channel above 15 stays a note on", noteOn(16, 60, 0.5f), true, 0x90, 60, 63},
        {"pitch and velocity out of range", noteOn(0, 200, 3.0f), true, 0x90, 200 & 0x7F, 127},
        {"note off", noteOff, true, 0x83, 60, 63},
        {"poly pressure", pressure, true, 0xA1, 64, 127},
        {"control change data", data(cc, 3), true, 0xB3, 7, 100},
        {"control change data bytes masked", data(ccHighBits, 3), true, 0xB0, 0x07, 0x7F},
        {"system exclusive", data(sysex, 3), false, 0, 0, 0},
        {"note as data", data(noteBytes, 3), false, 0, 0, 0},
        {"control change of 2 bytes", data(cc, 2), false, 0, 0, 0},
        {"other type", other, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelmaroMIDIPacket packet{};
        // A rejected event leaves no field to compare, so only converted packets are checked.
        ASSERT_EQ(ProcessDataManager::SteinbergToVelmaroMIDIPacket(c.event, packet), c.converted);
        if (!c.converted)
            continue;
        EXPECT_EQ(packet.mStatus, c.status);
        EXPECT_EQ(packet.mData1, c.data1);
        EXPECT_EQ(packet.mData2, c.data2);
        EXPECT_EQ(packet.mByteCount, 3u);
        EXPECT_EQ(packet.mSampleOffset, c.event.sampleOffset);
    }
    // After all cases the log holds a note-on line, the refusal of a data event and the
    // unhandled-type line for the legacy event.
    EXPECT_TRUE(Logged("send note ON 69 vel 127"));
    EXPECT_TRUE(Logged("send data event not implemented"));
    EXPECT_TRUE(Logged("This case is not handled here, steinberg event type is 65535"));
}

TEST_F(ProcessDataManagerTest, MidiInputOverflowKeepsTheFirst1024Events)
{
    mManager.SetUp(&mOwner);
    // The list is enlarged so the host really delivers 1100 events, 76 more than the manager
    // keeps.
    mHost.inEvents.setMaxSize(1100);
    for (int i = 0; i < 1100; ++i)
    {
        Vst::Event e{};
        e.type = Vst::Event::kPolyPressureEvent;
        e.sampleOffset = i;
        mHost.inEvents.addEvent(e);
    }
    RunBlock();
    // With one block, the overflow line appears exactly once, not once per dropped event.
    EXPECT_EQ(Count("too many midi messages in input, overflow, some message are ignored"), 1);
    ASSERT_EQ(mRecord.mMidiInputCount, 1024u);
    // The last kept event has offset 1023, so the first 1024 stay in order and the tail is
    // dropped.
    EXPECT_EQ(mRecord.mMidiInputs[1023].mSampleOffset, 1023);
}

// mNumOutputs always echoes the host's channel count, but channel pointers are filled only for
// mono and stereo; six channels and a missing bus leave both pointers null and log the reason.
TEST_F(ProcessDataManagerTest, OutputChannelsByBusLayout)
{
    struct Case
    {
        int32_t channels;
        uint32_t reported;
        int pointers;
        const char* line;
    } cases[] = {
        {1, 1, 1, nullptr},
        {2, 2, 2, nullptr},
        {6, 6, 0, "nb of channels not supported: 6"},
        {0, 0, 0, "no output bus ..."},
    };
    mManager.SetUp(&mOwner);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        mSink.Clear();
        Vst::HostProcessData host;
        host.prepare(64, 0, c.channels, 44100.0);
        host.beginBlock(64);
        float* channels[2] = {nullptr, nullptr};
        VelmaroProcessData record;
        // Each case gets a fresh record with null pointers, so any pointer that appears was
        // written by this set-up.
        record.mOutputs = channels;
        mManager.SetUpVelmaroProcessData(host, record, 0, mHandlers);
        EXPECT_EQ(record.mNumOutputs, c.reported);
        EXPECT_EQ(channels[0] != nullptr, c.pointers >= 1);
        EXPECT_EQ(channels[1] != nullptr, c.pointers == 2);
        if (c.pointers >= 1)
        {
            EXPECT_EQ(channels[0], host.outputChannel(0));
        }
        if (c.line != nullptr)
        {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

TEST_F(ProcessDataManagerTest, SlotsOutsideTheStorageAreRefusedUntouched)
{
    // Slot 4 is outside the storage and -1 is negative; both calls answer false before touching
    // the record, so mParamInputs stays null.
    EXPECT_FALSE(mManager.SetUpVelmaroProcessData(mHost, mRecord, 4, mHandlers));
    EXPECT_EQ(mRecord.mParamInputs, nullptr);
    EXPECT_FALSE(mManager.TearDownVelmaroProcessData(mRecord, -1));
    EXPECT_TRUE(Logged("This function be called from the audio thread"));
    // A slot no engine has used yet has no storage either: the audio thread cannot make it.
    EXPECT_FALSE(mManager.SetUpVelmaroProcessData(mHost, mRecord, 2, mHandlers));
    EXPECT_EQ(mRecord.mParamInputs, nullptr);
    EXPECT_FALSE(mManager.TearDownVelmaroProcessData(mRecord, 3));
    // GetSlot creates the slot's storage, and the same call then succeeds, without SetUp ever
    // being called.
    mManager.GetSlot(2);
    EXPECT_TRUE(mManager.SetUpVelmaroProcessData(mHost, mRecord, 2, mHandlers));
}

TEST_F(ProcessDataManagerTest, ComponentValuesRefusedOrQueued)
{
    mManager.SetUp(&mOwner);
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const float half = 0.5f;
    // Each case logs its reason. kLocal answers true yet queues nothing, and kFarAway names
    // processor 7, which has no slot.
    struct Case
    {
        const char* name;
        uint32_t id;
        const void* data;
        uint32_t size;
        bool answer;
        const char* line;
    } cases[] = {
        {"unknown", 0x80000100u, &half, 4, false, "message could not be delivered because descriptor does not exist"},
        {"not for the processor", kHidden, &half, 4, false, "this message should not be transmitted to the processor"},
        {"not bound to the engine", kLocal, &half, 4, true, "this message is not handled yet for param Local"},
        {"size differs", kTable, twelve, 11, false, "message and data size are not coherent for param Table"},
        {"float of 3 bytes", kLevel, &half, 3, false, "message and data size are not coherent for param Level"},
        {"processor beyond the slots", kFarAway, &half, 4, false, "Processor id not defined 7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mSink.Clear();
        EXPECT_EQ(mManager.PushParamDataFromProcessorNotify(c.id, c.data, c.size, mHandlers), c.answer);
        EXPECT_TRUE(Logged(c.line));
    }
    ProcessDataManager::SlotStorage& slot = mManager.GetSlot(0);
    // No case reached the slot's queues, whatever its answer.
    EXPECT_TRUE(slot.mParamInputQueue.Empty());
    EXPECT_TRUE(slot.mMessageInputQueue.Empty());

    // A data value is queued as a private copy for its engine parameter.
    uint8_t bytes[12];
    std::memcpy(bytes, twelve, 12);
    // Changing the caller's buffer after the push must not reach the engine: the block sees the
    // original bytes, so the push kept its own copy.
    ASSERT_TRUE(mManager.PushParamDataFromProcessorNotify(kTable, bytes, 12, mHandlers));
    bytes[0] = 99;
    RunBlock();
    ASSERT_EQ(mRecord.mMessageInputCount, 1u);
    const MessagePacket& message = mRecord.mMessageInputs[0];
    // The message carries Table's engine index 2, not its internal id.
    EXPECT_EQ(message.mId, 2);
    EXPECT_EQ(message.mSize, 12u);
    ASSERT_NE(message.mData, nullptr);
    EXPECT_EQ(std::memcmp(message.mData, twelve, 12), 0);
}

TEST_F(ProcessDataManagerTest, FullInputQueueRefusesFurtherValues)
{
    mManager.SetUp(&mOwner);
    // kParamInputCapacity pushes fill the input queue exactly; the next push is refused and
    // logged, and one block then drains the whole queue.
    for (uint32_t i = 0; i < ProcessDataManager::kParamInputCapacity; ++i)
        ASSERT_TRUE(Push(kLevel, 0.5f));
    EXPECT_FALSE(Push(kLevel, 0.5f));
    EXPECT_TRUE(Logged(" Push failed in mParamInputQueue for param Level"));
    RunBlock();
    EXPECT_EQ(mRecord.mParamInputCount, ProcessDataManager::kParamInputCapacity);
}

TEST_F(ProcessDataManagerTest, MessageInputCopiesAreFreedOnceWhateverTheBlocksDo)
{
    mManager.SetUp(&mOwner);
    const uint8_t bytes[12] = {};
    auto pushData = [&](int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(mManager.PushParamDataFromProcessorNotify(kTable, bytes, 12, mHandlers));
    };
    ProcessDataManager::SlotStorage& slot = mManager.GetSlot(0);

    // A normal block hands its inputs back; the working pass frees them.
    pushData(3);
    RunBlock();
    EXPECT_EQ(mRecord.mMessageInputCount, 3u);
    mManager.TearDownVelmaroProcessData(mRecord, 0);
    EXPECT_EQ(slot.mMessageReturnQueue.Size(), 3u);
    EXPECT_EQ(slot.mMessageInputBlock[0].mData, nullptr);
    mManager.RunWorkingPass();
    EXPECT_TRUE(slot.mMessageReturnQueue.Empty());

    // A block without tear-down (the engine threw): its inputs go back with the next block.
    pushData(2);
    // The second set-up first moves the untorn block's two inputs to the return queue, then
    // delivers only the new one.
    RunBlock();
    pushData(1);
    RunBlock();
    EXPECT_EQ(mRecord.mMessageInputCount, 1u);
    EXPECT_EQ(slot.mMessageReturnQueue.Size(), 2u);

    // Never more inputs than the return queue can take back: the rest wait in their queue.
    for (int round = 0; round < 2; ++round)
    {
        // The return queue still holds those two as the big rounds start. Each block takes only as
        // many inputs as the return queue has room for, so it ends exactly full and the surplus
        // stays in the input queue.
        pushData(1000);
        RunBlock();
        mManager.TearDownVelmaroProcessData(mRecord, 0);
    }
    EXPECT_EQ(slot.mMessageReturnQueue.Size(), ProcessDataManager::kMessageInputCapacity);
    EXPECT_FALSE(slot.mMessageInputQueue.Empty());
    // The destructor frees what is left (the sanitizer build checks for leaks and double frees).
}

TEST_F(ProcessDataManagerTest, EngineOutputIsCopiedCappedAndQueued)
{
    mManager.SetUp(&mOwner);
    RunBlock();
    uint8_t engineBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count of 300 exceeds what the record holds: only the first kOutputCapacity entries are
    // written, and the manager logs the overflow.
    mRecord.mMessageOutputCount = 300;
    for (uint32_t i = 0; i < 300 && i < ProcessDataManager::kOutputCapacity; ++i)
        mRecord.mMessageOutputs[i] = MessagePacket{4, 8, engineBytes};
    // The null-data entry is skipped, not copied, which the queued count below reflects.
    mRecord.mMessageOutputs[1] = MessagePacket{4, 8, nullptr}; // a broken entry is skipped
    ParameterPacket params[2] = {{3, 0, 2.0f}, {3, 0, 3.0f}};
    mRecord.mParamOutputs = params;
    mRecord.mParamOutputCount = 2;

    EXPECT_TRUE(mManager.TearDownVelmaroProcessData(mRecord, 0));
    // Changing the engine's bytes after teardown shows the queued message holds a copy in the byte
    // area.
    engineBytes[0] = 42;

    EXPECT_TRUE(Logged("overflow too many output messages"));
    // Both counts are reset, so the engine's next block starts with no outputs.
    EXPECT_EQ(mRecord.mMessageOutputCount, 0u);
    EXPECT_EQ(mRecord.mParamOutputCount, 0u);
    ProcessDataManager::SlotStorage& slot = mManager.GetSlot(0);
    EXPECT_EQ(slot.mMessageOutputQueue.Size(), 255u);
    EXPECT_EQ(slot.mParamOutputQueue.Size(), 2u);
    ProcessDataManager::OutputMessage first;
    ASSERT_TRUE(slot.mMessageOutputQueue.Pop(first));
    EXPECT_NE(first.mPacket.mData, engineBytes);
    EXPECT_EQ(first.mPacket.mData[0], 1);
    // A message popped by hand must give its bytes back to the ring, as the working pass would, or
    // that space stays taken.
    slot.mOutputBytes.GiveBack(first.mBytesEnd);
}

TEST_F(ProcessDataManagerTest, EngineMessagesNeverOutgrowTheirByteArea)
{
    mManager.SetUp(&mOwner);
    // Each message takes a third of the byte area, so three fit together and a fourth cannot.
    std::vector<uint8_t> big(MessageByteRing::kCapacity / 3, 7);
    ProcessDataManager::SlotStorage& slot = mManager.GetSlot(0);
    // Three large messages fit once; afterwards the area is full until the working thread frees it.
    for (int block = 0; block < 2; ++block)
    {
        RunBlock();
        mRecord.mMessageOutputCount = 3;
        for (int i = 0; i < 3; ++i)
            mRecord.mMessageOutputs[i] = MessagePacket{4, big.size(), big.data()};
        mManager.TearDownVelmaroProcessData(mRecord, 0);
    }
    // The second block's three copies found no room and were dropped, so only the first three are
    // queued.
    EXPECT_EQ(slot.mMessageOutputQueue.Size(), 3u);
    mManager.RunWorkingPass();
    EXPECT_TRUE(slot.mMessageOutputQueue.Empty());
    // Freed again: the next block's copies wrap to the start of the area.
    RunBlock();
    // The packets written in the loop are reused; only the count is set again.
    mRecord.mMessageOutputCount = 3;
    mManager.TearDownVelmaroProcessData(mRecord, 0);
    EXPECT_EQ(slot.mMessageOutputQueue.Size(), 3u);
    ProcessDataManager::OutputMessage entry;
    while (slot.mMessageOutputQueue.Pop(entry))
    {
        // The last byte of each copy is still 7, so a copy placed back at the start of the area is
        // whole.
        EXPECT_EQ(entry.mPacket.mData[big.size() - 1], 7);
        slot.mOutputBytes.GiveBack(entry.mBytesEnd);
    }
}

class WorkingPassTest : public ProcessDataManagerTest
{
protected:
    // Puts an engine parameter output straight into slot 0's queue, as the audio thread does,
    // without a block.
    void QueueParam(int32_t index, float value) { mManager.PushParamOutput({index, 0, value}, 0); }

    // Messages go through a full block so that teardown copies their bytes into the slot's byte
    // area, which is where the working pass reads them.
    void QueueMessage(int32_t id, const void* bytes, uint64_t size)
    {
        RunBlock();
        MessagePacket message{id, size, static_cast<const uint8_t*>(bytes)};
        mRecord.mMessageOutputs[0] = message;
        mRecord.mMessageOutputCount = 1;
        mManager.TearDownVelmaroProcessData(mRecord, 0);
    }
};

TEST_F(WorkingPassTest, NothingIsForwardedBeforeSetUpAndEverythingAfter)
{
    // Before SetUp there is no owner: the pass forwards nothing but keeps the value, which goes
    // out on the first pass after SetUp.
    QueueParam(3, 4.0f);
    mManager.RunWorkingPass();
    EXPECT_TRUE(mOwner.SentMessages().empty());
    mManager.SetUp(&mOwner);
    mManager.RunWorkingPass();
    ASSERT_EQ(mOwner.SentMessages().size(), 1u);
    // Engine index 3 on processor 0 is bound to kVoices.
    EXPECT_EQ(mOwner.SentMessages()[0].id, kVoices);
    EXPECT_EQ(FloatOf(mOwner.SentMessages()[0].bytes), 4.0f);
}

TEST_F(WorkingPassTest, ParameterOutputsAreForwardedOnlyWhenTheyChangeAFloat)
{
    mManager.SetUp(&mOwner);
    // Cases run in order and depend on each other: once 2.0 is stored for Voices, the same value
    // and NaN both count as unchanged. The CPU report uses the internal id as its index. Index 0
    // maps to a host-visible parameter, 9 to nothing and 4 to the data-sized Status, and all three
    // are refused.
    struct Case
    {
        const char* name;
        int32_t index;
        float value;
        bool forwarded;
        const char* line;
    } cases[] = {
        {"changed", 3, 2.0f, true, nullptr},
        {"same again", 3, 2.0f, false, nullptr},
        {"NaN counts as equal", 3, NAN, false, nullptr},
        {"CPU report changed", static_cast<int32_t>(kCpu), 0.25f, true,
         "Parameters send on our side (Internal param CPU:5)"},
        {"CPU report unchanged", static_cast<int32_t>(kCpu), 0.25f, false, nullptr},
        {"bound to a host-visible parameter", 0, 1.0f, false,
         "Audio Engine cannot send vst parameter to processor (ParamId = 0)"},
        {"not bound", 9, 1.0f, false, "Audio Engine parameter not found on processor (ProcessorParamId =9)"},
        {"unknown internal id", static_cast<int32_t>(0x80000200u), 1.0f, false, "unknown internal param"},
        {"data target", 4, 1.0f, false, "target is not a float param"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mSink.Clear();
        const std::size_t before = mOwner.SentMessages().size();
        const std::size_t storedBefore = mOwner.mStored.size();
        QueueParam(c.index, c.value);
        mManager.RunWorkingPass();
        EXPECT_EQ(mOwner.SentMessages().size(), before + (c.forwarded ? 1 : 0));
        // A forwarded value is both stored in the owner and sent to the controller; a refused one
        // does neither.
        EXPECT_EQ(mOwner.mStored.size(), storedBefore + (c.forwarded ? 1 : 0));
        if (c.forwarded)
        {
            EXPECT_EQ(FloatOf(mOwner.SentMessages().back().bytes), c.value);
        }
        if (c.line != nullptr)
        {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

TEST_F(WorkingPassTest, MessageOutputsAreStoredAndSentAsCopies)
{
    mManager.SetUp(&mOwner);
    const uint8_t status[8] = {60, 0, 0, 0, 3, 0, 0, 0};
    // Message id 4 is Status's engine index; id 0 is Cutoff, a host-visible parameter.
    QueueMessage(4, status, 8);
    QueueMessage(0, status, 8); // bound to a host-visible parameter: dropped
    mManager.RunWorkingPass();
    ASSERT_EQ(mOwner.SentMessages().size(), 1u);
    EXPECT_EQ(mOwner.SentMessages()[0].id, ProcessDataTest::kStatus);
    // The controller gets the same eight bytes, taken from the copy made at teardown.
    EXPECT_EQ(mOwner.SentMessages()[0].bytes, std::vector<uint8_t>(status, status + 8));
    ASSERT_EQ(mOwner.mStored.size(), 1u);
    EXPECT_EQ(mOwner.mStored[0].id, ProcessDataTest::kStatus);
}

TEST_F(WorkingPassTest, APassTakesAtMostOneQueueFullAndLeavesTheRestForTheNext)
{
    // The audio thread goes on pushing while the pass forwards: here during the first send.
    struct PushingOwner : RecordingOwner
    {
        ProcessDataManager* manager = nullptr;
        bool pushed = false;
        bool SendMessageToController(const void* data, uint32_t size, uint32_t id) override
        {
            if (!pushed)
                manager->PushParamOutput({3, 0, 1000.0f}, 0);
            pushed = true;
            return RecordingOwner::SendMessageToController(data, size, id);
        }
    } owner;
    owner.manager = &mManager;
    mManager.SetUp(&owner);
    // Values 1, 2, … are all distinct, so every entry counts as a change and is forwarded.
    for (uint32_t i = 0; i < ProcessDataManager::kOutputCapacity; ++i)
        QueueParam(3, static_cast<float>(i + 1));

    // A pass takes at most one queue's worth: all kOutputCapacity queued values go out, the value
    // pushed during the pass waits for the next pass, and the overflow line is logged.
    mManager.RunWorkingPass();
    EXPECT_EQ(owner.SentMessages().size(), ProcessDataManager::kOutputCapacity);
    EXPECT_TRUE(Logged("too many messages pushed on mParamOutputQueue by audioengine"));
    EXPECT_EQ(mManager.GetSlot(0).mParamOutputQueue.Size(), 1u);

    mSink.Clear();
    mManager.RunWorkingPass();
    ASSERT_EQ(owner.SentMessages().size(), ProcessDataManager::kOutputCapacity + 1);
    EXPECT_EQ(FloatOf(owner.SentMessages().back().bytes), 1000.0f);
    // The second pass found one entry, so no overflow is logged.
    EXPECT_FALSE(Logged("too many messages pushed"));
}

TEST_F(ProcessDataManagerTest, TwoProducerThreadsLoseNoValue)
{
    mManager.SetUp(&mOwner);
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    // Both ids belong to processor 0, so two threads push into the same slot input queue while
    // this thread drains it.
    auto produce = [&](uint32_t id) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            Push(id, 0.5f);
        ++finished;
    };
    std::thread a(produce, kLevel);
    std::thread b(produce, kCutoff);
    go = true;
    // Blocks run while both produce, until an empty one follows their last push.
    uint32_t received = 0;
    for (;;)
    {
        // This is read before the block: if both producers had finished by then, an empty block
        // proves every push has been taken.
        const bool producersDone = finished.load() == 2;
        RunBlock();
        received += mRecord.mParamInputCount;
        if (producersDone && mRecord.mParamInputCount == 0)
            break;
    }
    a.join();
    b.join();
    // 2 × 2000 pushes, none lost or duplicated.
    EXPECT_EQ(received, 4000u);
}

TEST(ProcessDataManagerThread, IdlesUntilSetUpThenForwardsOnItsNextPass)
{
    EngineTest::RecordingSink sink;
    const lumbra_test::TempFolder folder;
    const std::string conf = folder / "log.conf";
    // Only error lines of these categories are written, into the local sink.
    std::ofstream(conf) << "message error\nparameters error\n";
    CLog::GetInstance()->ReadConf(conf);
    CLog::GetInstance()->mOutput = &sink;
    FillDescriptors();

    RecordingOwner owner;
    {
        // The default constructor joins the shared pass thread; WaitForPasses blocks the test
        // until a pass has run.
        ProcessDataManager manager;
        manager.PushParamOutput({3, 0, 7.0f}, 0);
        manager.WaitForPasses(1);
        // A pass before SetUp forwards nothing, and the value stays queued.
        EXPECT_TRUE(owner.SentMessages().empty());
        manager.SetUp(&owner);
        manager.WaitForPasses(1);
        ASSERT_EQ(owner.SentMessages().size(), 1u);
        EXPECT_EQ(FloatOf(owner.SentMessages()[0].bytes), 7.0f);
    }
    // The manager is destroyed first, and the sink is unhooked before it goes out of scope.
    CLog::GetInstance()->mOutput = nullptr;
    int setupLines = 0;
    for (const EngineTest::Line& line : sink.Lines())
        if (line.message.find("you need to call setup first") != std::string::npos)
            ++setupLines;
    // The missing set-up is logged once, not on every idle pass.
    EXPECT_EQ(setupLines, 1);
    std::remove(conf.c_str());
}

// Holds the pass that forwards its first message until released.
class HoldingOwner : public RecordingOwner
{
public:
    // Only the first call blocks: it marks the hold, wakes WaitUntilHolding and waits for Release;
    // the lock is dropped before forwarding, so later calls pass straight through.
    bool SendMessageToController(const void* data, uint32_t size, uint32_t id) override
    {
        {
            std::unique_lock<std::mutex> lock(mHoldMutex);
            if (!mHolding)
            {
                mHolding = true;
                mHoldWake.notify_all();
                mHoldWake.wait(lock, [this] { return mReleased; });
            }
        }
        return RecordingOwner::SendMessageToController(data, size, id);
    }

    void WaitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(mHoldMutex);
        mHoldWake.wait(lock, [this] { return mHolding; });
    }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mHoldMutex);
            mReleased = true;
        }
        mHoldWake.notify_all();
    }

private:
    std::mutex mHoldMutex;
    std::condition_variable mHoldWake;
    bool mHolding = false;
    bool mReleased = false;
};

// Notes how many passes another manager had finished when this owner's message was forwarded.
class WitnessOwner : public RecordingOwner
{
public:
    explicit WitnessOwner(const ProcessDataManager& watched) : mWatched(watched) {}

    // Runs on the pass thread and reads the other manager's pass count at the moment this owner is
    // served.
    bool SendMessageToController(const void* data, uint32_t size, uint32_t id) override
    {
        mWatchedPasses = mWatched.GetWorkingPassCount();
        return RecordingOwner::SendMessageToController(data, size, id);
    }

    std::atomic<uint64_t> mWatchedPasses{0};

private:
    const ProcessDataManager& mWatched;
};

// Every instance's manager shares one pass thread: one whose pass hangs must not keep another from
// leaving, and the tick under way goes on with the managers after it.
TEST(ProcessDataManagerThread, AManagerLeavesWhileAnothersPassRunsAndTheTickGoesOn)
{
    FillDescriptors();
    RecordingOwner firstOwner;
    HoldingOwner heldOwner;
    // first is held by pointer so it can be destroyed while held's pass is blocked.
    auto first = std::make_unique<ProcessDataManager>();
    ProcessDataManager held;
    ProcessDataManager last;
    WitnessOwner lastOwner(held);
    first->SetUp(&firstOwner);
    held.SetUp(&heldOwner);
    last.SetUp(&lastOwner);

    held.PushParamOutput({3, 0, 7.0f}, 0);
    // From here on the pass thread hangs inside held's send.
    heldOwner.WaitUntilHolding();
    // The held pass has not counted yet; the last manager's value waits behind it.
    const uint64_t heldPasses = held.GetWorkingPassCount();
    last.PushParamOutput({3, 0, 8.0f}, 0);
    // Destroying first here must return without waiting for the hung pass to end.
    first.reset();
    heldOwner.Release();

    // Once released, the same tick finishes held's pass and then serves last.
    last.WaitForPasses(1);
    ASSERT_EQ(lastOwner.SentMessages().size(), 1u);
    EXPECT_EQ(FloatOf(lastOwner.SentMessages()[0].bytes), 8.0f);
    // Forwarded in the held pass's own tick, not a tick later.
    EXPECT_EQ(lastOwner.mWatchedPasses.load(), heldPasses + 1);
    ASSERT_EQ(heldOwner.SentMessages().size(), 1u);
    EXPECT_EQ(FloatOf(heldOwner.SentMessages()[0].bytes), 7.0f);
}
}
