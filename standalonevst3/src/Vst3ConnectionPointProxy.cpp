/*
 * Stands between the two sides of a plug-in. notify takes a reference on each message and puts the
 * pointer in a single-producer ring under mLock. DeliverMessages later pops the messages under the
 * same lock, hands each one to mClient and releases it. Any message still queued is released by
 * the destructor. connect and disconnect accept anything and change nothing, because the receiver
 * is fixed at construction.
 */
#include "standalonevst3/src/Vst3ConnectionPointProxy.h"

#include <exception>

#include "log/CLog.h"

namespace Velmaro::Standalone
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr const char* kCategory = "deprecatef_printf";
}

IMPLEMENT_FUNKNOWN_METHODS(Vst3ConnectionPointProxy, IConnectionPoint, IConnectionPoint::iid)

Vst3ConnectionPointProxy::Vst3ConnectionPointProxy(IConnectionPoint* inClient) : mClient(inClient)
{
    FUNKNOWN_CTOR
}

Vst3ConnectionPointProxy::~Vst3ConnectionPointProxy()
{
    // Nobody else uses the proxy any more: what was never delivered gives its reference back.
    IMessage* message = nullptr;
    // Each popped pointer gives back the reference notify added.
    while (mFifo.Pop(message))
        message->release();
    FUNKNOWN_DTOR
}

tresult PLUGIN_API Vst3ConnectionPointProxy::connect(IConnectionPoint*)
{
    return kResultOk;
}

tresult PLUGIN_API Vst3ConnectionPointProxy::disconnect(IConnectionPoint*)
{
    return kResultOk;
}

tresult PLUGIN_API Vst3ConnectionPointProxy::notify(IMessage* message)
{
    if (message == nullptr)
        return kResultFalse;
    try
    {
        // The ring takes one producer, and notify may come from several threads. The lock lets
        // them push one at a time, and it also keeps DeliverMessages from popping meanwhile.
        std::lock_guard<std::mutex> guard(mLock);
        if (!mFifo.Push(message))
            return kResultFalse;
        // The reference is added only after a successful push. This is safe because a pop needs
        // the same lock, so the message cannot be delivered and released before addRef.
        message->addRef();
        return kResultOk;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Vst3ConnectionPointProxy::notify", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Vst3ConnectionPointProxy::notify");
    }
    return kResultFalse;
}

void Vst3ConnectionPointProxy::DeliverMessages()
{
    std::lock_guard<std::mutex> guard(mLock);
    // With no client, nothing is popped, so queued messages keep their references.
    if (!mClient)
    {
        // Without a receiver the messages stay queued (a full queue refuses more) until the proxy goes.
        CLog::Assert(false, "mClient != 0", __LINE__, __FILE__, kCategory);
        return;
    }
    IMessage* message = nullptr;
    while (mFifo.Pop(message))
    {
        try
        {
            mClient->notify(message);
        }
        catch (const std::exception& e)
        {
            LOG_CATCH(kCategory, "Vst3ConnectionPointProxy::DeliverMessages", e);
        }
        catch (...)
        {
            LOG_CATCH_UNKNOWN(kCategory, "Vst3ConnectionPointProxy::DeliverMessages");
        }
        // The reference is released even when the client's notify threw, so the message is not
        // leaked.
        message->release();
    }
}
}
