/*
 * Stands in for the other end of a VST3 connection point in tests and records every parameter
 * message it is sent. Each notify decodes the message, copies its id and payload into a list under
 * a mutex, and wakes the waiting threads. WaitFor blocks a test thread until a matching record
 * shows up. Messages reads a snapshot of the list, and Clear empties it. The object is reference
 * counted.
 */
#pragma once

// The other side of a component-controller connection, for tests: keeps a copy of every parameter message
// it is sent.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "pluginterfaces/vst/ivstmessage.h"
#include "tests/support/WaitUntil.h"
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"

namespace lumbra_test
{
class RecordingConnection : public Steinberg::Vst::IConnectionPoint
{
public:
    struct Received
    {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };

    virtual ~RecordingConnection() = default;

    Steinberg::tresult PLUGIN_API connect(IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API disconnect(IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override
    {
        uint32_t id = 0;
        const void* data = nullptr;
        uint32_t size = 0;
        // A message that cannot be decoded is refused with kResultFalse and nothing is recorded.
        if (!Velmaro::WrapperLib::ReadVst3Message(message, id, data, size))
            return Steinberg::kResultFalse;
        const auto* bytes = static_cast<const uint8_t*>(data);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The payload bytes are copied into the record, so the record no longer depends on the
            // message once notify returns.
            mReceived.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
        }
        // Waiters are woken after the lock is released, and each waiter re-runs its predicate over
        // the whole list.
        mArrived.notify_all();
        return Steinberg::kResultOk;
    }

    // Waits until a message for the id that satisfies the condition has arrived and copies the first such one
    // to out; false only after a hang.
    bool WaitFor(uint32_t id, Received& out, const std::function<bool(const Received&)>& condition = nullptr)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // Each wake rescans every record, so messages that arrived before the call also count, and
        // the earliest match is the one copied out. A null condition accepts any message with that
        // id.
        return mArrived.wait_for(lock, kHangBound, [&] {
            for (const Received& r : mReceived)
            {
                if (r.id == id && (!condition || condition(r)))
                {
                    out = r;
                    return true;
                }
            }
            return false;
        });
    }

    std::vector<Received> Messages() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReceived;
    }

    // Clearing lets a test wait only for messages sent after this point, since older matches would
    // satisfy WaitFor at once.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReceived.clear();
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override
    {
        QUERY_INTERFACE(iid, object, Steinberg::FUnknown::iid, IConnectionPoint)
        QUERY_INTERFACE(iid, object, IConnectionPoint::iid, IConnectionPoint)
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++mReferences; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        const Steinberg::uint32 left = --mReferences;
        if (left == 0)
            delete this;
        return left;
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mArrived;
    std::vector<Received> mReceived;
    // The count starts at one, so the creating code holds the first reference. The release that
    // brings it to zero deletes the object, so it must have been made with new.
    std::atomic<Steinberg::uint32> mReferences{1};
};
} // namespace lumbra_test
