#pragma once
// The component handler the hosted edit controller reports its edits to. Edits collect in one of two buffers;
// once per block the audio thread takes the filled one for the processor's input changes and hands the other
// back to the writers. The audio thread only ever tries the handler's lock, and never allocates here.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/vst3/HostProcessData.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Velmaro::Standalone
{
// One edit buffer: the changes the processor gets and, per parameter, the index of its queue there.
struct Vst3ParamEditionStruct
{
    static constexpr Steinberg::int32 kInitialQueues = 128;

    Vst3ParamEditionStruct();
    virtual ~Vst3ParamEditionStruct() = default;
    Vst3ParamEditionStruct(const Vst3ParamEditionStruct&) = delete;
    Vst3ParamEditionStruct& operator=(const Vst3ParamEditionStruct&) = delete;

    // Puts the value at sample offset 0 of the parameter's queue, replacing an earlier one there. With
    // inMayGrow a full buffer grows (allocates); without, it refuses. False when the value was not queued.
    bool SetValue(Steinberg::Vst::ParamID inId, Steinberg::Vst::ParamValue inValue, bool inMayGrow);
    // No queue in use and an empty map; every allocation is kept.
    void Clear();

    Steinberg::Vst::ParameterChanges mChanges;
    // Sorted by id. Its capacity never falls below the number of queues, so an insertion while a queue is free
    // does not allocate.
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::int32>> mQueueMap;
};

class Vst3PluginHandler : public Steinberg::Vst::IComponentHandler
{
public:
    // Edits the audio thread may make between two blocks (distinct parameters).
    static constexpr int kAudioEditCapacity = 256;

    Vst3PluginHandler();
    virtual ~Vst3PluginHandler();
    Vst3PluginHandler(const Vst3PluginHandler&) = delete;
    Vst3PluginHandler& operator=(const Vst3PluginHandler&) = delete;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    // Any thread but the audio thread (it may wait for the lock and allocate).
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    // 4: queues every parameter's current value; 32: calls the MIDI mapping callback; both kResultOk. Any other
    // value (combinations included) gives kResultFalse.
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) SMTG_OVERRIDE;

    // Message thread. Not owned: the owner clears it (null) before the controller goes.
    void SetController(Steinberg::Vst::IEditController* inController);
    // Message thread, before SetController.
    void SetMidiMappingChangedCallback(std::function<void()> inCallback);

    // Audio thread only: an edit for the next block that needs neither the lock nor an allocation. A second
    // edit of a parameter replaces the first; false (edit dropped) when kAudioEditCapacity parameters wait.
    bool PerformEditFromAudioThread(Steinberg::Vst::ParamID inId, Steinberg::Vst::ParamValue inValue);

    // Audio thread, once per block: the changes for this block. When a writer holds the lock, the previous
    // block's changes come again and the new edits wait for the next block.
    Steinberg::Vst::IParameterChanges* SwapEditBuffers();

    DECLARE_FUNKNOWN_METHODS

protected:
    // Guards the buffers and the read index: writers wait for it, the audio thread only tries it.
    std::mutex mLock;

private:
    struct AudioEdit
    {
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::tresult QueueEveryParameter();
    void MergeAudioEdits(Vst3ParamEditionStruct& ioBuffer);

    std::array<Vst3ParamEditionStruct, 2> mBuffers;
    // The buffer the audio thread reads; changed by the audio thread under the lock.
    std::atomic<int> mReadIndex{0};
    std::atomic<Steinberg::Vst::IEditController*> mController{nullptr};
    std::function<void()> mMidiMappingChanged;
    // The audio thread's own edits, waiting for the next swap.
    std::array<AudioEdit, kAudioEditCapacity> mAudioEdits{};
    int mAudioEditCount = 0;
};
}
