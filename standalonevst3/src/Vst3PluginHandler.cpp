/*
 * Collects the edit controller's parameter edits into two buffers and hands them to the audio
 * thread once per block. performEdit writes under the lock into the buffer the read index does not
 * point at. SwapEditBuffers, on the audio thread, only tries that lock: on success it clears the
 * buffer it read last time and flips the index, so the buffer that was just filled becomes the one
 * it reads. The audio thread's own edits wait in a fixed array and join whichever buffer is read,
 * without growing it. restartComponent either calls the MIDI mapping callback or re-sends every
 * parameter's current value through performEdit.
 */
#include "standalonevst3/src/Vst3PluginHandler.h"

#include <algorithm>
#include <exception>

#include "log/CLog.h"

namespace Velmaro::Standalone
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Edits only ever use sample offset 0: one point per queue.
constexpr int32 kPointsPerQueue = 1;
constexpr const char* kCategory = "parameters";

bool IdBelow(const std::pair<ParamID, int32>& inEntry, ParamID inId)
{
    return inEntry.first < inId;
}
}

Vst3ParamEditionStruct::Vst3ParamEditionStruct() : mChanges(kInitialQueues, kPointsPerQueue)
{
    mQueueMap.reserve(static_cast<size_t>(kInitialQueues));
}

bool Vst3ParamEditionStruct::SetValue(ParamID inId, ParamValue inValue, bool inMayGrow)
{
    // mQueueMap is sorted by id, so a binary search finds an existing queue. For a map of ids {3,
    // 7, 9}, id 7 hits the entry and reuses its queue index, while id 5 lands before 9, its
    // insertion point.
    auto found = std::lower_bound(mQueueMap.begin(), mQueueMap.end(), inId, IdBelow);
    int32 index = -1;
    if (found != mQueueMap.end() && found->first == inId)
    {
        index = found->second;
    }
    else
    {
        const int32 queues = mChanges.getMaxParameters();
        // Growth is needed when either every queue is in use or the map has no spare capacity,
        // since either would allocate.
        if (mChanges.getParameterCount() >= queues || mQueueMap.size() >= mQueueMap.capacity())
        {
            if (!inMayGrow)
                return false;
            // Doubling, with a floor at kInitialQueues: 128 queues become 256, and 0 queues become
            // 128.
            const int32 grown = std::max<int32>(queues * 2, kInitialQueues);
            mChanges.growMaxParameters(grown, kPointsPerQueue);
            mQueueMap.reserve(static_cast<size_t>(grown));
            // reserve may move the map's storage, which invalidates found, so the insertion point
            // is searched again.
            found = std::lower_bound(mQueueMap.begin(), mQueueMap.end(), inId, IdBelow);
        }
        // addParameterData returns the new queue's index through its second argument, and that
        // index is what the map keeps for the id.
        if (mChanges.addParameterData(inId, index) == nullptr)
            return false;
        mQueueMap.insert(found, {inId, index});
    }
    IParamValueQueue* queue = mChanges.getParameterData(index);
    int32 point = -1;
    return queue != nullptr && queue->addPoint(0, inValue, point) == kResultTrue;
}

void Vst3ParamEditionStruct::Clear()
{
    // Only the use counts are reset, so the queues and the map's capacity stay allocated for the
    // audio thread's next use.
    mChanges.clearQueue();
    mQueueMap.clear();
}

IMPLEMENT_FUNKNOWN_METHODS(Vst3PluginHandler, IComponentHandler, IComponentHandler::iid)

Vst3PluginHandler::Vst3PluginHandler()
{
    FUNKNOWN_CTOR
}

Vst3PluginHandler::~Vst3PluginHandler()
{
    FUNKNOWN_DTOR
}

tresult PLUGIN_API Vst3PluginHandler::beginEdit(ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginHandler::endEdit(ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    bool queued = false;
    try
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The read index only changes under this lock, so while it is held the writer's buffer
        // cannot become the one being read.
        Vst3ParamEditionStruct& buffer = mBuffers[static_cast<size_t>(1 - mReadIndex.load())];
        queued = buffer.SetValue(id, valueNormalized, true);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Vst3PluginHandler::performEdit", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Vst3PluginHandler::performEdit");
    }
    // An exception leaves queued false, so it ends up as kResultFalse like a refused value.
    if (queued)
        return kResultOk;
    LOG_ASSERT_QUIETLY(false, "deprecated_printf ");
    return kResultFalse;
}

tresult PLUGIN_API Vst3PluginHandler::restartComponent(int32 flags)
{
    try
    {
        // The callback runs synchronously on the thread that called restartComponent.
        if (flags == kMidiCCAssignmentChanged)
        {
            if (mMidiMappingChanged)
                mMidiMappingChanged();
            return kResultOk;
        }
        if (flags == kParamValuesChanged)
            return QueueEveryParameter();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Vst3PluginHandler::restartComponent", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Vst3PluginHandler::restartComponent");
    }
    return kResultFalse;
}

tresult Vst3PluginHandler::QueueEveryParameter()
{
    // Loaded once, so the whole loop uses one pointer even if SetController clears it meanwhile.
    IEditController* controller = mController.load();
    if (controller == nullptr)
    {
        CLog::LogError(kCategory, "HOST restartComponent: no edit controller yet, no parameter queued");
        return kResultFalse;
    }
    // The count is asked at every turn: the controller may change it meanwhile.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
        {
            // Nothing to queue without the parameter's id.
            CLog::AssertQuietly(false, "mController->getParameterInfo(i, info) == Steinberg::kResultOk", __LINE__,
                                __FILE__, kCategory);
            continue;
        }
        const ParamValue value = controller->getParamNormalized(info.id);
        // Going through performEdit puts each value under the lock into the write buffer, which
        // may grow.
        if (performEdit(info.id, value) != kResultOk)
            CLog::AssertQuietly(false, "performEdit(info.id, value) == Steinberg::kResultOk", __LINE__, __FILE__,
                                kCategory);
    }
    return kResultOk;
}

void Vst3PluginHandler::SetController(IEditController* inController)
{
    mController.store(inController);
}

void Vst3PluginHandler::SetMidiMappingChangedCallback(std::function<void()> inCallback)
{
    mMidiMappingChanged = std::move(inCallback);
}

bool Vst3PluginHandler::PerformEditFromAudioThread(ParamID inId, ParamValue inValue)
{
    // A linear search over at most kAudioEditCapacity entries, with no lock and no allocation.
    for (int i = 0; i < mAudioEditCount; ++i)
    {
        if (mAudioEdits[static_cast<size_t>(i)].id == inId)
        {
            mAudioEdits[static_cast<size_t>(i)].value = inValue;
            return true;
        }
    }
    if (mAudioEditCount >= kAudioEditCapacity)
    {
        CLog::LogError(kCategory, "HOST edit of parameter ", inId, " dropped: too many edits from the audio thread");
        return false;
    }
    // The count only goes back to zero in MergeAudioEdits, after the next swap.
    mAudioEdits[static_cast<size_t>(mAudioEditCount++)] = {inId, inValue};
    return true;
}

IParameterChanges* Vst3PluginHandler::SwapEditBuffers()
{
    int read = mReadIndex.load();
    // With read index 0, buffer 0 was delivered last block, so it is cleared to become the
    // writers' buffer, the index becomes 1, and buffer 1 with the writers' edits is returned.
    if (mLock.try_lock())
    {
        mBuffers[static_cast<size_t>(read)].Clear();
        read = 1 - read;
        mReadIndex.store(read);
        mLock.unlock();
    }
    else
    {
        // The index is left unchanged, so the buffer read last block is returned again with its
        // changes still queued.
        CLog::LogError(kCategory, "HOST Aie aie, on est en train de bloquer l'envoi des parametres a cause du lock");
    }
    Vst3ParamEditionStruct& buffer = mBuffers[static_cast<size_t>(read)];
    // Merging after the swap puts the audio thread's edits into the buffer returned for this
    // block.
    MergeAudioEdits(buffer);
    return &buffer.mChanges;
}

void Vst3PluginHandler::MergeAudioEdits(Vst3ParamEditionStruct& ioBuffer)
{
    // The buffer at the read index belongs to the audio thread: no lock needed, and no growth allowed.
    for (int i = 0; i < mAudioEditCount; ++i)
    {
        const AudioEdit& edit = mAudioEdits[static_cast<size_t>(i)];
        // Growth is refused here because it would allocate. A parameter without a queue is dropped
        // once every queue is in use or the map is at capacity.
        if (!ioBuffer.SetValue(edit.id, edit.value, false))
            CLog::LogError(kCategory, "HOST edit of parameter ", edit.id, " dropped: no free parameter queue");
    }
    // Dropped edits are discarded too, so every block starts from an empty array.
    mAudioEditCount = 0;
}
}
