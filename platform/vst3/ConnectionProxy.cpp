/*
 * Each proxy sits between its source and a receiver. connect records the receiver and makes the
 * source talk to the proxy. notify either forwards a message at once or holds a reference to it in
 * a bounded queue that DeliverQueued later hands on. One mutex guards the receiver and the queue,
 * and it is never held while the source or the receiver is called, so either may call back into
 * the proxy. ConnectionPair builds two proxies, one per direction, and takes them down together.
 */
#include "platform/vst3/ConnectionProxy.h"

#include <utility>

namespace Velmaro::Platform
{
using namespace Steinberg;
using namespace Steinberg::Vst;

ConnectionProxy::ConnectionProxy(IConnectionPoint* source, Mode mode, size_t queueCapacity)
    : mSource(source), mMode(mode), mCapacity(queueCapacity)
{
    FUNKNOWN_CTOR
}

ConnectionProxy::~ConnectionProxy()
{
    DropQueued();
    FUNKNOWN_DTOR
}

IMPLEMENT_FUNKNOWN_METHODS(ConnectionProxy, IConnectionPoint, IConnectionPoint::iid)

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* other)
{
    if (other == nullptr || !mSource)
        return kInvalidArgument;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDestination)
            return kResultFalse;
        // The receiver is set before the source's connect, so a notify made during that call
        // already finds it; on failure it is cleared again.
        mDestination = other;
    }
    const tresult result = mSource->connect(this);
    if (result != kResultOk)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mDestination = nullptr;
    }
    return result;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint* other)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Only the receiver given to connect can be disconnected; any other pointer is
        // kInvalidArgument.
        if (!mDestination || other != mDestination.get())
            return kInvalidArgument;
    }
    if (mSource)
        mSource->disconnect(this);
    DropQueued();
    std::lock_guard<std::mutex> guard(mLock);
    mDestination = nullptr;
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message)
{
    if (message == nullptr)
        return kInvalidArgument;
    IPtr<IConnectionPoint> destination;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mDestination)
            return kResultFalse;
        if (mMode == Mode::Queued)
        {
            // A full queue refuses the message without taking a reference; with the default
            // capacity of 1024, the 1025th message is refused.
            if (mQueue.size() >= mCapacity)
                return kResultFalse;
            message->addRef();
            mQueue.push_back(message);
            mQueuedWake.notify_all();
            return kResultOk;
        }
        // The receiver is copied under the lock and called after it is released, so the copied
        // reference keeps it alive through a disconnect that runs meanwhile.
        destination = mDestination;
    }
    return destination->notify(message);
}

size_t ConnectionProxy::DeliverQueued()
{
    std::vector<IMessage*> pending;
    IPtr<IConnectionPoint> destination;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The whole queue is taken at once, so messages that arrive during delivery wait for the
        // next call. Without a receiver, the messages are only released and not counted.
        pending.swap(mQueue);
        destination = mDestination;
    }
    size_t delivered = 0;
    for (IMessage* message : pending)
    {
        if (destination)
        {
            destination->notify(message);
            ++delivered;
        }
        message->release();
    }
    return delivered;
}

size_t ConnectionProxy::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mQueue.size();
}

bool ConnectionProxy::WaitForQueued(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate returns at once when messages are already queued and ignores spurious wakeups.
    return mQueuedWake.wait_for(lock, limit, [this] { return !mQueue.empty(); });
}

bool ConnectionProxy::IsConnected() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<bool>(mDestination);
}

void ConnectionProxy::DropQueued()
{
    std::vector<IMessage*> pending;
    {
        std::lock_guard<std::mutex> guard(mLock);
        pending.swap(mQueue);
    }
    for (IMessage* message : pending)
        message->release();
}

bool ConnectionPair::Connect(IConnectionPoint* first, IConnectionPoint* second, ConnectionProxy::Mode mode)
{
    Disconnect();
    if (first == nullptr || second == nullptr)
        return false;
    // Each proxy carries its named side's messages, and the IPtr takes over the reference from
    // new. The Disconnect above removes any earlier pair first.
    IPtr<ConnectionProxy> firstToSecond(new ConnectionProxy(first, mode), false);
    IPtr<ConnectionProxy> secondToFirst(new ConnectionProxy(second, mode), false);
    if (firstToSecond->connect(second) != kResultOk)
        return false;
    // A failure in the reverse direction undoes the first one. The members are set only on
    // success, so a failed Connect leaves IsConnected false.
    if (secondToFirst->connect(first) != kResultOk)
    {
        firstToSecond->disconnect(second);
        return false;
    }
    mFirstToSecond = firstToSecond;
    mSecondToFirst = secondToFirst;
    mFirst = first;
    mSecond = second;
    return true;
}

void ConnectionPair::Disconnect(bool firstSideFirst)
{
    if (!mFirstToSecond)
        return;
    if (firstSideFirst)
    {
        mFirstToSecond->disconnect(mSecond);
        mSecondToFirst->disconnect(mFirst);
    }
    else
    {
        mSecondToFirst->disconnect(mFirst);
        mFirstToSecond->disconnect(mSecond);
    }
    mFirstToSecond = nullptr;
    mSecondToFirst = nullptr;
    mFirst = nullptr;
    mSecond = nullptr;
}

bool ConnectionPair::WaitForQueuedFromFirst(std::chrono::milliseconds limit) const
{
    // Without a pair, this answers false at once instead of waiting.
    return mFirstToSecond && mFirstToSecond->WaitForQueued(limit);
}

size_t ConnectionPair::DeliverQueued()
{
    size_t delivered = 0;
    if (mFirstToSecond)
        delivered += mFirstToSecond->DeliverQueued();
    if (mSecondToFirst)
        delivered += mSecondToFirst->DeliverQueued();
    return delivered;
}
}
