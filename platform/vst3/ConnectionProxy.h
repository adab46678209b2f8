#pragma once
// What a host puts between a plug-in's processor and controller instead of connecting them to each other:
// one proxy per direction. A proxy forwards each message to the other side at once (on the sender's
// thread) or queues it until the host delivers the queue on its own thread.
//
// Messages follow the usual rule: the sender keeps and releases its own reference; the receiving notify
// releases nothing; a queued message holds one reference of the proxy until it has been delivered or
// dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Velmaro::Platform
{
class ConnectionProxy : public Steinberg::Vst::IConnectionPoint
{
public:
    enum class Mode
    {
        Direct,
        Queued
    };

    // `source` is the side whose messages this proxy carries.
    explicit ConnectionProxy(Steinberg::Vst::IConnectionPoint* source, Mode mode = Mode::Direct,
                             size_t queueCapacity = 1024);
    virtual ~ConnectionProxy();

    // Connects the source to this proxy and keeps `other` as the receiver.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    // Undoes connect; messages still queued are dropped.
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    // Called by the source with a message for the other side. Queued mode never calls the receiver here and
    // answers kResultFalse when the queue is full.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;

    // Queued mode: hands every queued message to the receiver, in order; answers how many were handed on.
    size_t DeliverQueued();
    size_t QueuedCount() const;
    // Queued mode: blocks until a message is queued or the time is up; true when one is. A host's delivering
    // thread sleeps here instead of polling.
    bool WaitForQueued(std::chrono::milliseconds limit) const;
    bool IsConnected() const;

    DECLARE_FUNKNOWN_METHODS

private:
    void DropQueued();

    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mSource;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mDestination;
    const Mode mMode;
    const size_t mCapacity;
    mutable std::mutex mLock;
    mutable std::condition_variable mQueuedWake;
    std::vector<Steinberg::Vst::IMessage*> mQueue;
};

// Connects two connection points through a pair of proxies and takes them apart again.
class ConnectionPair
{
public:
    ConnectionPair() = default;
    ~ConnectionPair() { Disconnect(); }
    ConnectionPair(const ConnectionPair&) = delete;
    ConnectionPair& operator=(const ConnectionPair&) = delete;

    // False (and nothing connected) when either side is missing or refuses.
    bool Connect(Steinberg::Vst::IConnectionPoint* first, Steinberg::Vst::IConnectionPoint* second,
                 ConnectionProxy::Mode mode = ConnectionProxy::Mode::Direct);
    // Disconnects in the given order: the first side's proxy first, or the second side's first.
    void Disconnect(bool firstSideFirst = true);
    // Delivers the queues of both directions; answers how many messages were handed on.
    size_t DeliverQueued();
    // Blocks until the first side has queued a message for the second, or the time is up.
    bool WaitForQueuedFromFirst(std::chrono::milliseconds limit) const;
    bool IsConnected() const { return mFirstToSecond != nullptr; }

private:
    Steinberg::IPtr<ConnectionProxy> mFirstToSecond;
    Steinberg::IPtr<ConnectionProxy> mSecondToFirst;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mFirst;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mSecond;
};
}
