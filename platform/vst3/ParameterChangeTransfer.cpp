/*
 * Implements a single-producer, single-consumer ring of parameter changes. The producer owns
 * mWrite and the consumer owns mRead. Each side loads its own index relaxed and the other's with
 * acquire, then publishes with release after touching the slot. A slot is thus complete before it
 * becomes visible, and read before it is freed. An index wraps from mSlots - 1 to 0.
 */
#include "platform/vst3/ParameterChangeTransfer.h"

namespace Steinberg
{
namespace Vst
{

ParameterChangeTransfer::ParameterChangeTransfer(int32 room)
{
    setMaxParameters(room);
}

void ParameterChangeTransfer::setMaxParameters(int32 room)
{
    mRoom = room > 0 ? room : 0;
    // Room 3 gives 4 slots: with read at 0, write can reach 3, and then next equals read, so at
    // most 3 changes wait. Room 0 gives one slot that is always full.
    mSlots = mRoom + 1;
    mChanges = std::make_unique<Change[]>(static_cast<size_t>(mSlots));
    mWrite.store(0);
    mRead.store(0);
}

bool ParameterChangeTransfer::hasRoom() const
{
    const int32 write = mWrite.load(std::memory_order_relaxed);
    const int32 next = write + 1 == mSlots ? 0 : write + 1;
    return next != mRead.load(std::memory_order_acquire);
}

bool ParameterChangeTransfer::addChange(ParamID id, ParamValue value, int32 sampleOffset)
{
    const int32 write = mWrite.load(std::memory_order_relaxed);
    const int32 next = write + 1 == mSlots ? 0 : write + 1;
    if (next == mRead.load(std::memory_order_acquire))
        return false;
    // The slot is filled before the release store, so the consumer never sees it half written.
    mChanges[static_cast<size_t>(write)] = {id, value, sampleOffset};
    mWrite.store(next, std::memory_order_release);
    return true;
}

bool ParameterChangeTransfer::transferChangesFrom(IParameterChanges& changes)
{
    // Keeps going after a refused point, so as many points as fit are queued; the result only
    // reports that some were lost.
    bool all = true;
    const int32 count = changes.getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        for (int32 p = 0; p < points; ++p)
        {
            int32 offset = 0;
            ParamValue value = 0;
            if (queue->getPoint(p, offset, value) == kResultTrue)
                all = addChange(id, value, offset) && all;
        }
    }
    return all;
}

bool ParameterChangeTransfer::getNextChange(ParamID& id, ParamValue& value, int32& sampleOffset)
{
    const int32 read = mRead.load(std::memory_order_relaxed);
    if (read == mWrite.load(std::memory_order_acquire))
        return false;
    const Change& change = mChanges[static_cast<size_t>(read)];
    id = change.id;
    value = change.value;
    sampleOffset = change.offset;
    // The slot is copied out before the release store lets the producer reuse it.
    mRead.store(read + 1 == mSlots ? 0 : read + 1, std::memory_order_release);
    return true;
}

void ParameterChangeTransfer::transferChangesTo(ParameterChanges& changes)
{
    // Only what was queued on entry: a producer adding meanwhile cannot make one call take more than the room.
    const int32 end = mWrite.load(std::memory_order_acquire);
    int32 read = mRead.load(std::memory_order_relaxed);
    while (read != end)
    {
        const Change& change = mChanges[static_cast<size_t>(read)];
        int32 index = 0;
        // A change whose parameter finds no free queue, or whose queue is full, is still consumed,
        // since read moves on either way.
        if (IParamValueQueue* queue = changes.addParameterData(change.id, index))
            queue->addPoint(change.offset, change.value, index);
        read = read + 1 == mSlots ? 0 : read + 1;
    }
    mRead.store(read, std::memory_order_release);
}

void ParameterChangeTransfer::removeChanges()
{
    // Skips to the write index seen now; changes the producer adds afterwards stay queued.
    mRead.store(mWrite.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace Vst
} // namespace Steinberg
