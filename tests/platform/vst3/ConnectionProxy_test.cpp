/*
 * Tests ConnectionPair and ConnectionProxy, which put a proxy between two connection points
 * instead of joining them directly. FakePoint stands in for each side, and CountedMessage keeps a
 * live count in gLiveMessages so each test can check that every message a proxy held was released.
 * In direct mode a message reaches the peer during the sender's own notify call. In queued mode it
 * waits until DeliverQueued, and WaitForQueuedFromFirst lets a host block until the first side
 * queues something.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/ConnectionProxy.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Velmaro::Platform::ConnectionPair;
using Velmaro::Platform::ConnectionProxy;

namespace
{
// Number of CountedMessage objects alive; tests expect it back at 0 once every reference has been
// dropped.
int gLiveMessages = 0;

class CountedMessage : public HostMessage
{
public:
    explicit CountedMessage(const char* id)
    {
        ++gLiveMessages;
        setMessageID(id);
    }
    // The count goes down only when the last reference is released and the message is destroyed.
    ~CountedMessage() override { --gLiveMessages; }
};

// One side of a plug-in: keeps its peer and what it received; refuses to connect when told to.
class FakePoint : public IConnectionPoint
{
public:
    // Refuses when told to or when given null. Otherwise it holds the peer through an IPtr, which
    // takes its own reference.
    tresult PLUGIN_API connect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        if (refuse || other == nullptr)
            return kResultFalse;
        peer = other;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        // Only the current peer can be disconnected.
        if (other != peer.get())
            return kResultFalse;
        peer = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE
    {
        received.push_back(message->getMessageID());
        return kResultOk;
    }
    // Sends like a plug-in does: a new message, handed on, then the sender's own reference dropped.
    tresult Send(const char* id)
    {
        // The sender owns the new message's first reference and drops it after notify, so the
        // message outlives Send only if the receiver kept its own reference.
        auto* message = new CountedMessage(id);
        const tresult result = peer ? peer->notify(message) : kResultFalse;
        message->release();
        return result;
    }

    // Offers no interfaces, and addRef and release always return 1, so reference counting never
    // deletes these stack objects.
    tresult PLUGIN_API queryInterface(const TUID, void** obj) SMTG_OVERRIDE
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    IPtr<IConnectionPoint> peer;
    std::vector<std::string> received;
    bool refuse = false;
};
}

TEST(ConnectionProxy, DirectModeDeliversOnTheSendersCallAndKeepsNoReference)
{
    // The same checks run twice, disconnecting from the processor side first, then from the
    // controller side first.
    for (bool processorFirst : {true, false})
    {
        FakePoint processor, controller;
        ConnectionPair pair;
        ASSERT_TRUE(pair.Connect(&processor, &controller));
        ASSERT_TRUE(processor.peer && controller.peer);
        EXPECT_NE(processor.peer.get(), &controller); // a proxy stands between them

        EXPECT_EQ(processor.Send("to-controller"), kResultOk);
        EXPECT_EQ(controller.Send("to-processor"), kResultOk);
        EXPECT_EQ(controller.received, std::vector<std::string>{"to-controller"});
        EXPECT_EQ(processor.received, std::vector<std::string>{"to-processor"});
        // Delivery happened during each Send, and the sender's release was the last reference, so
        // the proxy kept none.
        EXPECT_EQ(gLiveMessages, 0);

        pair.Disconnect(processorFirst);
        EXPECT_FALSE(processor.peer);
        EXPECT_FALSE(controller.peer);
        EXPECT_FALSE(pair.IsConnected());
    }
}

TEST(ConnectionProxy, QueuedModeHoldsMessagesUntilDeliveredInOrder)
{
    FakePoint processor, controller;
    ConnectionPair pair;
    ASSERT_TRUE(pair.Connect(&processor, &controller, ConnectionProxy::Mode::Queued));
    processor.Send("a");
    processor.Send("b");
    controller.Send("c");
    EXPECT_TRUE(controller.received.empty());
    EXPECT_EQ(gLiveMessages, 3); // the proxies hold them after the senders let go

    // DeliverQueued returns the count delivered in both directions, and each side receives its
    // messages in the order sent.
    EXPECT_EQ(pair.DeliverQueued(), 3u);
    EXPECT_EQ(controller.received, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(processor.received, std::vector<std::string>{"c"});
    EXPECT_EQ(gLiveMessages, 0); // released after delivery

    // Queued but never delivered: the disconnect must release it.
    processor.Send("dropped");
    pair.Disconnect();
    EXPECT_EQ(gLiveMessages, 0); // a disconnect drops what is still queued
    EXPECT_EQ(controller.received.size(), 2u);
}

TEST(ConnectionProxy, AWaitingHostWakesWhenTheFirstSideQueuesAMessage)
{
    FakePoint processor, controller;
    ConnectionPair pair;
    ASSERT_TRUE(pair.Connect(&processor, &controller, ConnectionProxy::Mode::Queued));
    controller.Send("other direction");
    // A message from the controller side does not count, and a zero wait returns at once.
    EXPECT_FALSE(pair.WaitForQueuedFromFirst(std::chrono::milliseconds(0)));

    std::thread sender([&] { processor.Send("a"); });
    // The sender thread queues from the first side, which wakes the wait.
    EXPECT_TRUE(pair.WaitForQueuedFromFirst(std::chrono::seconds(20))); // the limit only ends a hang
    sender.join();
    // Two messages: the earlier one from the controller side and "a".
    EXPECT_EQ(pair.DeliverQueued(), 2u);
    EXPECT_EQ(controller.received, std::vector<std::string>{"a"});
    pair.Disconnect();
    // After disconnect the wait fails at once, even though nothing was queued.
    EXPECT_FALSE(pair.WaitForQueuedFromFirst(std::chrono::milliseconds(0)));
}

TEST(ConnectionProxy, RefusesWhenFullUnconnectedOrRefusedBySource)
{
    FakePoint source, receiver;
    // A queue of at most two messages. IPtr with false adopts the reference from new instead of
    // adding one.
    IPtr<ConnectionProxy> proxy(new ConnectionProxy(&source, ConnectionProxy::Mode::Queued, 2), false);
    // The source's peer was never set, so Send fails without reaching the proxy.
    EXPECT_EQ(source.Send("x"), kResultFalse); // source not connected to anything yet
    auto* loose = new CountedMessage("loose");
    // With no receiver the proxy refuses; the test still drops its own reference.
    EXPECT_EQ(proxy->notify(loose), kResultFalse); // no receiver
    loose->release();

    ASSERT_EQ(proxy->connect(&receiver), kResultOk);
    EXPECT_EQ(proxy->connect(&receiver), kResultFalse); // already connected
    EXPECT_EQ(source.Send("1"), kResultOk);
    EXPECT_EQ(source.Send("2"), kResultOk);
    // A third message would exceed the capacity of 2, so it is refused and the proxy keeps no
    // reference.
    EXPECT_EQ(source.Send("3"), kResultFalse); // queue full: not kept
    EXPECT_EQ(proxy->QueuedCount(), 2u);
    // Disconnecting anything but its receiver is an invalid argument.
    EXPECT_EQ(proxy->disconnect(&source), kInvalidArgument); // not its receiver
    EXPECT_EQ(proxy->disconnect(&receiver), kResultOk);
    // Disconnecting from the receiver released both queued messages.
    EXPECT_EQ(gLiveMessages, 0);

    FakePoint refusing, other;
    refusing.refuse = true;
    ConnectionPair pair;
    EXPECT_FALSE(pair.Connect(&other, &refusing));
    EXPECT_FALSE(pair.IsConnected());
    EXPECT_FALSE(other.peer); // the half already made was undone
    // A null second side is refused.
    EXPECT_FALSE(pair.Connect(&other, nullptr));
}
