/*
 * Tests how the handler collects parameter edits from host calls and from the audio thread, then
 * hands them out as one block per SwapEditBuffers call. OpenHandler exposes the handler's mutex so
 * that LockHolder can hold it on a second thread and act as a busy writer. ReadBlock turns each
 * returned IParameterChanges into a plain map that the tests compare. Each test gets a fresh
 * handler, which TearDown releases. Edits show up only after a swap, so every check queues edits
 * first, then swaps, then reads the block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "standalonevst3/src/Vst3PluginHandler.h"
#include "tests/support/LogCapture.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Velmaro::Standalone::Vst3PluginHandler;

namespace
{
// The exact log line the handler writes when a swap finds the lock taken; tests count it to prove
// the busy path ran, and ran only once.
const char* const kBusyLine = "HOST Aie aie, on est en train de bloquer l'envoi des parametres a cause du lock";

// The handler with its lock reachable, so a test can play the writer that holds it.
class OpenHandler : public Vst3PluginHandler
{
public:
    // The same mutex that SwapEditBuffers tries, so holding it here makes the next swap take the
    // busy path.
    std::mutex& Lock() { return mLock; }
};

// Holds the handler's lock on a thread of its own (the writer) until destroyed.
class LockHolder
{
public:
    // The constructor returns only once the thread owns the lock, so the caller's next swap is
    // sure to find it taken. The thread uses held and heldFuture only before the constructor stops
    // waiting.
    explicit LockHolder(std::mutex& lock)
    {
        std::promise<void> held;
        std::future<void> heldFuture = held.get_future();
        // The release future moves into the thread, which keeps the guard, and so the lock, until
        // the destructor fulfils mRelease.
        mThread = std::thread([&lock, &held, release = mRelease.get_future()]() mutable {
            std::lock_guard<std::mutex> guard(lock);
            held.set_value();
            release.wait();
        });
        heldFuture.wait();
    }
    // Release comes before join: joining first would wait forever on a thread that is itself
    // waiting for the release.
    ~LockHolder()
    {
        mRelease.set_value();
        mThread.join();
    }

private:
    // This is set once, in the destructor, and it ends the thread's wait.
    std::promise<void> mRelease;
    std::thread mThread;
};

// Every queue of a block: id -> (offset, value) of each point.
using BlockPoints = std::map<ParamID, std::vector<std::pair<int32, ParamValue>>>;

// A null changes object gives an empty map. The -1 defaults stay visible if getPoint fills
// nothing. Two queues with one id would merge into one vector.
BlockPoints ReadBlock(IParameterChanges* changes)
{
    BlockPoints block;
    for (int32 i = 0; changes != nullptr && i < changes->getParameterCount(); ++i)
    {
        IParamValueQueue* queue = changes->getParameterData(i);
        auto& points = block[queue->getParameterId()];
        for (int32 p = 0; p < queue->getPointCount(); ++p)
        {
            int32 offset = -1;
            ParamValue value = -1;
            queue->getPoint(p, offset, value);
            points.emplace_back(offset, value);
        }
    }
    return block;
}

using Point = std::pair<int32, ParamValue>;

// An edit controller with three parameters whose info for one index can be refused.
class HandlerTestController : public EditController
{
public:
    // The three values are id / 100, so parameters 10, 20 and 30 read 0.1, 0.2 and 0.3.
    HandlerTestController()
    {
        for (ParamID id : {10u, 20u, 30u})
        {
            parameters.addParameter(STR16("p"), nullptr, 0, 0.0, ParameterInfo::kCanAutomate, static_cast<int32>(id));
            setParamNormalized(id, id / 100.0);
        }
    }
    // Refusing one index lets a test check that the handler skips just that parameter.
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) SMTG_OVERRIDE
    {
        if (index == mRefusedIndex)
            return kResultFalse;
        return EditController::getParameterInfo(index, info);
    }
    // -1 refuses no index; index 1 is parameter 20.
    int32 mRefusedIndex = -1;
};

class HandlerTest : public ::testing::Test
{
protected:
    void TearDown() override { mHandler->release(); }
    // The handler is reference counted, so it is released rather than deleted.
    OpenHandler* mHandler = new OpenHandler;
};
}

// The second performEdit replaces the first value inside the same queue, so one point at offset 0
// carries 0.9.
TEST_F(HandlerTest, TwoEditsOfOneParameterLeaveOnePointWithTheSecondValue)
{
    EXPECT_EQ(mHandler->beginEdit(5), kResultOk);
    EXPECT_EQ(mHandler->performEdit(5, 0.1), kResultOk);
    EXPECT_EQ(mHandler->performEdit(5, 0.9), kResultOk);
    EXPECT_EQ(mHandler->endEdit(5), kResultOk);
    EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()), (BlockPoints{{5, {Point{0, 0.9}}}}));
    // The next block carries only what came since.
    EXPECT_TRUE(ReadBlock(mHandler->SwapEditBuffers()).empty());
}

// Two rounds with a swap each fill both buffers once. The 0.001 step per round makes a stale block
// from the other buffer fail the check. Ids run from 1000 down to 801.
TEST_F(HandlerTest, TwoHundredParametersReachOneBlockInBothBuffers)
{
    for (int round = 0; round < 2; ++round)
    {
        for (ParamID id = 0; id < 200; ++id)
            ASSERT_EQ(mHandler->performEdit(1000 - id, id / 200.0 + round / 1000.0), kResultOk);
        const BlockPoints block = ReadBlock(mHandler->SwapEditBuffers());
        ASSERT_EQ(block.size(), 200u) << "round " << round;
        for (ParamID id = 0; id < 200; ++id)
            EXPECT_EQ(block.at(1000 - id), (std::vector<Point>{{0, id / 200.0 + round / 1000.0}}));
    }
}

TEST_F(HandlerTest, RestartComponentComparesWholeFlags)
{
    auto* controller = new HandlerTestController;
    int mappingChanged = 0;
    mHandler->SetMidiMappingChangedCallback([&] { ++mappingChanged; });
    mHandler->SetController(controller);
    struct Case
    {
        int32 flags;
        tresult result;
        size_t queued;
        int mappingCalls;
    };
    // Flags are matched as a whole, so the combined value does neither action and returns
    // kResultFalse. An unhandled flag does the same.
    const Case cases[] = {{kParamValuesChanged, kResultOk, 3, 0},
                          {kMidiCCAssignmentChanged, kResultOk, 0, 1},
                          {kParamValuesChanged | kMidiCCAssignmentChanged, kResultFalse, 0, 0},
                          {kLatencyChanged, kResultFalse, 0, 0}};
    for (const Case& c : cases)
    {
        mappingChanged = 0;
        EXPECT_EQ(mHandler->restartComponent(c.flags), c.result) << "flags " << c.flags;
        EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()).size(), c.queued) << "flags " << c.flags;
        EXPECT_EQ(mappingChanged, c.mappingCalls) << "flags " << c.flags;
    }
    // Every parameter's current value is queued.
    EXPECT_EQ(mHandler->restartComponent(kParamValuesChanged), kResultOk);
    EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()),
              (BlockPoints{{10, {Point{0, 0.1}}}, {20, {Point{0, 0.2}}}, {30, {Point{0, 0.3}}}}));
    mHandler->SetController(nullptr);
    controller->release();
}

// Index 1 is refused, so parameter 20 is missing while 10 and 30 still arrive. The assertion is
// logged once.
TEST_F(HandlerTest, RestartWithARefusedParameterInfoSkipsThatParameterOnly)
{
    // Configured at debug, the assertion throws inside the logger: the handler must carry on.
    lumbra_test::LogCapture log({"parameters"});
    auto* controller = new HandlerTestController;
    controller->mRefusedIndex = 1;
    mHandler->SetController(controller);
    EXPECT_EQ(mHandler->restartComponent(kParamValuesChanged), kResultOk);
    EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()), (BlockPoints{{10, {Point{0, 0.1}}}, {30, {Point{0, 0.3}}}}));
    EXPECT_EQ(log.Count("assert fail  => mController->getParameterInfo(i, info) == Steinberg::kResultOk"), 1u);
    mHandler->SetController(nullptr);
    controller->release();
}

TEST_F(HandlerTest, RestartWithoutControllerQueuesNothing)
{
    // With no controller there are no values to read, so the call fails and nothing is queued.
    EXPECT_EQ(mHandler->restartComponent(kParamValuesChanged), kResultFalse);
    EXPECT_TRUE(ReadBlock(mHandler->SwapEditBuffers()).empty());
}

TEST_F(HandlerTest, SwapUnderAHeldLockKeepsThePreviousBlock)
{
    lumbra_test::LogCapture log({"parameters"});
    mHandler->performEdit(1, 0.5);
    // This first block holds parameter 1. Edit 2 then waits in the other buffer.
    IParameterChanges* first = mHandler->SwapEditBuffers();
    mHandler->performEdit(2, 0.7);
    {
        LockHolder writer(mHandler->Lock());
        // When the lock is busy, the swap gives back the same block with the same contents, not
        // the buffer that holds edit 2.
        EXPECT_EQ(mHandler->SwapEditBuffers(), first);
        EXPECT_EQ(ReadBlock(first), (BlockPoints{{1, {Point{0, 0.5}}}}));
        EXPECT_EQ(log.Count(kBusyLine), 1u);
    }
    // The waiting edit reaches the next block that gets the lock.
    EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()), (BlockPoints{{2, {Point{0, 0.7}}}}));
    // The busy line is still counted once, so the later swap took the lock without logging.
    EXPECT_EQ(log.Count(kBusyLine), 1u);
}

TEST_F(HandlerTest, AudioThreadEditsReachTheNextBlockEvenWhenTheLockIsBusy)
{
    mHandler->performEdit(7, 0.1);
    // Audio-thread edits replace the earlier host edit of parameter 7 (0.1), and the last one of
    // them wins: 7 reads 0.4.
    EXPECT_TRUE(mHandler->PerformEditFromAudioThread(7, 0.3));
    EXPECT_TRUE(mHandler->PerformEditFromAudioThread(7, 0.4));
    EXPECT_TRUE(mHandler->PerformEditFromAudioThread(8, 0.5));
    EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()), (BlockPoints{{7, {Point{0, 0.4}}}, {8, {Point{0, 0.5}}}}));

    EXPECT_TRUE(mHandler->PerformEditFromAudioThread(9, 0.6));
    {
        LockHolder writer(mHandler->Lock());
        // Even with the lock busy, the audio edit for 9 arrives. It joins the kept block, which
        // still holds 7 and 8.
        EXPECT_EQ(ReadBlock(mHandler->SwapEditBuffers()),
                  (BlockPoints{{7, {Point{0, 0.4}}}, {8, {Point{0, 0.5}}}, {9, {Point{0, 0.6}}}}));
    }
    EXPECT_TRUE(ReadBlock(mHandler->SwapEditBuffers()).empty());
}

TEST_F(HandlerTest, AudioThreadEditsBeyondTheirRoomAreDroppedNotGrown)
{
    for (ParamID id = 0; id < Vst3PluginHandler::kAudioEditCapacity; ++id)
        ASSERT_TRUE(mHandler->PerformEditFromAudioThread(id, 0.25));
    // Every free queue is taken, so a new parameter is refused with false.
    EXPECT_FALSE(mHandler->PerformEditFromAudioThread(5000, 0.25));
    EXPECT_TRUE(mHandler->PerformEditFromAudioThread(3, 0.75)) << "a waiting parameter is replaced";
    // The audio thread never grows a buffer: only its free queues take edits.
    const BlockPoints block = ReadBlock(mHandler->SwapEditBuffers());
    // Edits are held only in the queues the buffer starts with, never in new ones.
    EXPECT_EQ(block.size(), static_cast<size_t>(Velmaro::Standalone::Vst3ParamEditionStruct::kInitialQueues));
    EXPECT_EQ(block.at(3), (std::vector<Point>{{0, 0.75}}));
    EXPECT_TRUE(ReadBlock(mHandler->SwapEditBuffers()).empty());
}

// A writer edits (and grows the buffers) while the audio thread swaps, reads each block and adds edits of its
// own: nothing is lost for good, and the last value of every parameter arrives.
TEST_F(HandlerTest, WriterAndAudioThreadRunTogether)
{
    // Each round writes every parameter, and round r writes r / 100, so the last value expected is
    // 200 / 100 = 2.0.
    constexpr ParamID kParams = 300;
    constexpr int kRounds = 200;
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int round = 1; round <= kRounds; ++round)
            for (ParamID id = 0; id < kParams; ++id)
                mHandler->performEdit(id, round / 100.0);
        writerDone = true;
    });
    std::map<ParamID, ParamValue> last;
    auto readOneBlock = [&] {
        // Parameter kParams + 1 comes only from the audio thread, which makes last hold 301
        // entries.
        mHandler->PerformEditFromAudioThread(kParams + 1, 0.5);
        for (const auto& [id, points] : ReadBlock(mHandler->SwapEditBuffers()))
            if (!points.empty())
                last[id] = points.back().second;
    };
    // The reader swaps as fast as it can while the writer may hold the lock, so some swaps return
    // the kept block.
    while (!writerDone)
        readOneBlock();
    writer.join();
    readOneBlock(); // no writer left: this swap takes the lock
    // kParams + 1 entries: every writer parameter plus the audio thread's own.
    ASSERT_EQ(last.size(), kParams + 1);
    for (ParamID id = 0; id < kParams; ++id)
        EXPECT_EQ(last[id], kRounds / 100.0) << id;
}
