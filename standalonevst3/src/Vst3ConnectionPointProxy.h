#pragma once
// What one side of the hosted plug-in is connected to instead of the other side: it queues the messages the
// side sends, and the private communication thread hands them to the receiving side later, in order.
//
// A queued message holds one reference of the proxy until it has been delivered (or the proxy goes), so a
// sender may release its own reference as soon as notify returns.

#include <mutex>

#include "platform/SpscRing.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Velmaro::Standalone
{
class Vst3ConnectionPointProxy : public Steinberg::Vst::IConnectionPoint
{
public:
    // Messages the proxy holds at most.
    static constexpr int kCapacity = 2048;

    // inClient receives every message; the proxy keeps a reference to it.
    explicit Vst3ConnectionPointProxy(Steinberg::Vst::IConnectionPoint* inClient);
    virtual ~Vst3ConnectionPointProxy();
    Vst3ConnectionPointProxy(const Vst3ConnectionPointProxy&) = delete;
    Vst3ConnectionPointProxy& operator=(const Vst3ConnectionPointProxy&) = delete;

    // The receiver is fixed: both answer kResultOk and change nothing.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    // Any thread. kResultFalse (and no reference kept) when the queue is full or there is no message.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;

    // Private thread: hands every queued message to the receiver, in order, under the proxy's lock (a sender
    // waits meanwhile), and gives each message's reference back.
    void DeliverMessages();

    DECLARE_FUNKNOWN_METHODS

private:
    std::mutex mLock;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mClient;
    Platform::SpscRing<Steinberg::Vst::IMessage*, kCapacity> mFifo;
};
}
