#pragma once
// A lock-free queue of parameter changes between exactly one producer thread and exactly one consumer thread.
// Threads that produce concurrently each need their own transfer. Room is fixed when set: a full transfer
// refuses the change, and nothing allocates once set.

#include <atomic>
#include <memory>

#include "platform/vst3/HostProcessData.h"

namespace Steinberg
{
namespace Vst
{

class ParameterChangeTransfer
{
public:
    explicit ParameterChangeTransfer(int32 room = 0);
    ParameterChangeTransfer(const ParameterChangeTransfer&) = delete;
    ParameterChangeTransfer& operator=(const ParameterChangeTransfer&) = delete;

    // Allocates and drops what was queued; call while neither side uses the transfer.
    void setMaxParameters(int32 room);
    int32 getRoom() const { return mRoom; }

    // Producer side: whether one more change fits (only the consumer frees room, so it stays true until the
    // producer adds).
    bool hasRoom() const;
    // Producer side. False when full (the change is not queued).
    bool addChange(ParamID id, ParamValue value, int32 sampleOffset);
    // Producer side: every point of every queue in changes; false when some did not fit.
    bool transferChangesFrom(IParameterChanges& changes);

    // Consumer side. False when empty.
    bool getNextChange(ParamID& id, ParamValue& value, int32& sampleOffset);
    // Consumer side: moves what was queued on entry into changes (points that do not fit there are lost).
    void transferChangesTo(ParameterChanges& changes);
    // Consumer side: drops everything queued.
    void removeChanges();

private:
    struct Change
    {
        ParamID id;
        ParamValue value;
        int32 offset;
    };
    std::unique_ptr<Change[]> mChanges;
    int32 mRoom = 0;
    // One slot stays free so that full and empty differ.
    int32 mSlots = 0;
    alignas(64) std::atomic<int32> mWrite{0};
    alignas(64) std::atomic<int32> mRead{0};
};

} // namespace Vst
} // namespace Steinberg
