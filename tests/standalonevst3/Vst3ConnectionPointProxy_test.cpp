/*
 * Tests a connection-point proxy that queues each message sent to it, up to kCapacity, holding one
 * reference per queued message, and a private communication thread that delivers the queued
 * messages in order to the proxy's receiver on its own named thread. ReceivingSide stands in for
 * the receiver and records what arrives and on which thread, while RefCount reads the reference
 * counts that show who still holds a message or the receiver. Releasing the last reference to a
 * proxy gives back its undelivered messages and its receiver, and stopping the thread mid-pass
 * still lets that pass finish the queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "standalonevst3/src/Vst3ConnectionPointProxy.h"
#include "standalonevst3/src/Vst3PrivateCommunicationThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Velmaro::Standalone::Vst3ConnectionPointProxy;
using Velmaro::Standalone::Vst3PrivateCommunicationThread;

namespace
{
// The receiving side: records each message's id, its "index" attribute and the delivering thread's name. It
// lives in the test; its reference count only tells whether the proxy gave its reference back.
class ReceivingSide : public IConnectionPoint
{
public:
    // index stays -1 for a message without the attribute; thread stays empty when delivery happens
    // on a thread juce did not start.
    struct Received
    {
        std::string id;
        int64 index;
        std::string thread;
    };

    virtual ~ReceivingSide() = default;

    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        Received received{message->getMessageID(), -1, ""};
        if (IAttributeList* attributes = message->getAttributes())
            attributes->getInt("index", received.index);
        if (juce::Thread* thread = juce::Thread::getCurrentThread())
            received.thread = thread->getThreadName().toStdString();
        // The hook runs before the message is recorded, so a hook that blocks keeps this message
        // out of Messages() and WaitForCount until it returns.
        if (mOnNotify)
            mOnNotify(received);
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mReceived.push_back(received);
        }
        // Notified after the lock is released, so a waiter woken here can take the mutex at once.
        mArrived.notify_all();
        return kResultOk;
    }

    // Waits until count messages have arrived; false only after a hang.
    bool WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate form ignores spurious wake-ups and, on time-out, returns the predicate's
        // last value.
        return mArrived.wait_for(lock, lumbra_test::kHangBound, [&] { return mReceived.size() >= count; });
    }

    std::vector<Received> Messages()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mReceived;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        QUERY_INTERFACE(iid, object, FUnknown::iid, IConnectionPoint)
        QUERY_INTERFACE(iid, object, IConnectionPoint::iid, IConnectionPoint)
        *object = nullptr;
        return kNoInterface;
    }
    // Counting only: reaching zero deletes nothing, since the object lives on the test's stack.
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++mRefs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--mRefs); }

    // Starts at 1 for the test's own hold, so 2 means one other holder and 1 means all references
    // came back.
    std::atomic<int> mRefs{1};
    std::function<void(const Received&)> mOnNotify; // set before any delivery

private:
    std::mutex mMutex;
    std::condition_variable mArrived;
    std::vector<Received> mReceived;
};

IMessage* MakeMessage(const char* id, int64 index)
{
    // The new message starts with one reference, owned by the caller.
    auto* message = new HostMessage;
    message->setMessageID(id);
    message->getAttributes()->setInt("index", index);
    return message;
}

// A message's reference count, read by taking and giving back one reference.
uint32 RefCount(IMessage* message)
{
    // addRef returns the new count, so one less is the count before this probe.
    const uint32 count = message->addRef() - 1;
    message->release();
    return count;
}
}

TEST(Vst3ConnectionPointProxy, QueuedMessagesArriveInOrderOnThePrivateThread)
{
    ReceivingSide receiver;
    auto* proxy = new Vst3ConnectionPointProxy(&receiver);
    // 2 is the test's own 1 plus the one the proxy took in its constructor.
    EXPECT_EQ(receiver.mRefs, 2) << "the proxy holds its receiver";
    EXPECT_EQ(proxy->connect(&receiver), kResultOk);
    EXPECT_EQ(proxy->disconnect(&receiver), kResultOk);

    // Each sender lets go of its message as soon as notify returns: the queued copy must stay alive.
    for (int64 i = 0; i < Vst3ConnectionPointProxy::kCapacity; ++i)
    {
        IMessage* message = MakeMessage("m", i);
        ASSERT_EQ(proxy->notify(message), kResultOk) << i;
        message->release();
    }
    // The loop above filled all kCapacity slots, so this message finds the queue full.
    IMessage* refused = MakeMessage("refused", -1);
    EXPECT_EQ(proxy->notify(refused), kResultFalse);
    EXPECT_EQ(RefCount(refused), 1u) << "a refused message keeps no reference";
    refused->release();
    // A null message is refused too, with nothing queued.
    EXPECT_EQ(proxy->notify(nullptr), kResultFalse);

    {
        Vst3PrivateCommunicationThread thread;
        thread.AddProxy(proxy); // while the thread runs
        // Delivery of the whole queue shows that a proxy added after the thread started is still
        // picked up.
        ASSERT_TRUE(receiver.WaitForCount(Vst3ConnectionPointProxy::kCapacity));
        EXPECT_TRUE(thread.Stop());
    }
    const std::vector<ReceivingSide::Received> received = receiver.Messages();
    ASSERT_EQ(received.size(), static_cast<size_t>(Vst3ConnectionPointProxy::kCapacity));
    for (int64 i = 0; i < Vst3ConnectionPointProxy::kCapacity; ++i)
    {
        const ReceivingSide::Received& r = received[static_cast<size_t>(i)];
        ASSERT_EQ(r.id, "m");
        ASSERT_EQ(r.index, i);
        // The name the thread gives itself, read in notify.
        ASSERT_EQ(r.thread, "Vst3PrivateCommunicationThread");
    }
    // The thread gave its reference back; the last one frees the proxy, which lets go of the receiver.
    EXPECT_EQ(proxy->release(), 0u);
    // The receiver is back to the test's single reference, so the proxy's destruction released it.
    EXPECT_EQ(receiver.mRefs, 1);
}

TEST(Vst3ConnectionPointProxy, UndeliveredMessagesAreReleasedWithTheProxy)
{
    ReceivingSide receiver;
    auto* proxy = new Vst3ConnectionPointProxy(&receiver);
    IMessage* message = MakeMessage("kept", 1);
    ASSERT_EQ(proxy->notify(message), kResultOk);
    // One reference is the test's, the other the one the proxy took when queuing.
    EXPECT_EQ(RefCount(message), 2u);
    proxy->release();
    // Freeing the proxy released the queued, never delivered message.
    EXPECT_EQ(RefCount(message), 1u);
    EXPECT_TRUE(receiver.Messages().empty());
    message->release();
}

TEST(Vst3ConnectionPointProxy, WithoutReceiverMessagesStayQueued)
{
    // Captures the log channel by its name as it stands, so the failed assertion's text can be
    // counted.
    lumbra_test::LogCapture log({"deprecatef_printf"});
    auto* proxy = new Vst3ConnectionPointProxy(nullptr);
    IMessage* message = MakeMessage("nobody", 1);
    ASSERT_EQ(proxy->notify(message), kResultOk);
    // Configured at debug the assertion throws; the thread's pass catches it, a direct caller sees it.
    EXPECT_THROW(proxy->DeliverMessages(), std::logic_error);
    // The assertion fired once, for the single delivery attempt.
    EXPECT_EQ(log.Count("assert fail  => mClient != 0"), 1u);
    // The failed delivery left the message queued with its reference still held.
    EXPECT_EQ(RefCount(message), 2u);
    proxy->release();
    EXPECT_EQ(RefCount(message), 1u);
    message->release();
}

TEST(Vst3PrivateCommunicationThread, StopDuringDeliveryEndsAfterThePass)
{
    // The first delivery waits until the stop has been asked.
    std::promise<void> deliveryStarted;
    std::promise<void> stopAsked;
    std::shared_future<void> stopAskedFuture = stopAsked.get_future().share();
    ReceivingSide receiver;
    // Only the first delivery blocks; every later one passes straight through.
    receiver.mOnNotify = [&, first = true](const ReceivingSide::Received&) mutable {
        if (!first)
            return;
        first = false;
        deliveryStarted.set_value();
        stopAskedFuture.wait();
    };
    // The thread calls exitSignalSent when it is asked to stop; the listener then fulfils
    // stopAsked, releasing the blocked first delivery.
    struct ExitSignal : juce::Thread::Listener
    {
        void exitSignalSent() override { asked->set_value(); }
        std::promise<void>* asked;
    } exitSignal;
    exitSignal.asked = &stopAsked;

    auto* proxy = new Vst3ConnectionPointProxy(&receiver);
    constexpr int kMessages = 100;
    for (int i = 0; i < kMessages; ++i)
    {
        IMessage* message = MakeMessage("m", i);
        ASSERT_EQ(proxy->notify(message), kResultOk);
        message->release();
    }
    {
        Vst3PrivateCommunicationThread thread;
        thread.addListener(&exitSignal);
        thread.AddProxy(proxy);
        // The stop is requested only once delivery is under way, so it lands mid-pass.
        deliveryStarted.get_future().wait();
        // Ended by itself, not killed: the time-out only ends a hang.
        EXPECT_TRUE(thread.Stop(static_cast<int>(lumbra_test::kHangBound.count())));
        // The thread has ended by itself, after finishing its pass.
        EXPECT_FALSE(thread.isThreadRunning());
        thread.removeListener(&exitSignal);
    }
    // The pass that was under way delivered the rest of the queue.
    EXPECT_EQ(receiver.Messages().size(), static_cast<size_t>(kMessages));
    // 0 shows the thread gave back its reference on stopping and this release freed the proxy.
    EXPECT_EQ(proxy->release(), 0u);
}

TEST(Vst3PrivateCommunicationThread, ServesEveryProxyAddedWhileRunning)
{
    ReceivingSide first;
    ReceivingSide second;
    auto* toFirst = new Vst3ConnectionPointProxy(&first);
    auto* toSecond = new Vst3ConnectionPointProxy(&second);
    Vst3PrivateCommunicationThread thread;
    thread.AddProxy(toFirst);
    // A null proxy among the others must not keep either real proxy from being served.
    thread.AddProxy(nullptr);
    thread.AddProxy(toSecond);
    for (int64 i = 0; i < 50; ++i)
    {
        IMessage* a = MakeMessage("a", i);
        IMessage* b = MakeMessage("b", i);
        // Messages are queued while the thread is already delivering, so sending and delivery
        // overlap.
        EXPECT_EQ(toFirst->notify(a), kResultOk);
        EXPECT_EQ(toSecond->notify(b), kResultOk);
        a->release();
        b->release();
    }
    ASSERT_TRUE(first.WaitForCount(50));
    ASSERT_TRUE(second.WaitForCount(50));
    EXPECT_TRUE(thread.Stop());
    // Released only after Stop, when the thread no longer delivers through them.
    toFirst->release();
    toSecond->release();
}
