#pragma once
// Presents one VST3 processor and its controller, made from a plug-in factory, to a VST2 host as an AEffect.
//
// Threads: the dispatcher runs on the host's UI thread, except effProcessEvents which comes with the audio
// blocks; processReplacing runs on the audio thread; setParameter and getParameter may come from either.
// Parameter values travel between them through per-parameter atomics (last value wins, nothing is lost or
// allocated); the controller takes the values the host or MIDI set on the next UI-thread call.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vst2/Vst2Types.h"
#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/PluginInstance.h"
#include "platform/vst3/RunLoop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Velmaro::Vst2
{
class Vst2Adapter
{
public:
    // Creates and initialises the processor class `processorClass` of `factory` and its controller, and
    // fills the AEffect. Null (with a logged error) when that fails.
    static Vst2Adapter* Create(Steinberg::IPluginFactory* factory, const Steinberg::TUID processorClass,
                               VstInt32 uniqueId, audioMasterCallback host);

    ~Vst2Adapter();
    Vst2Adapter(const Vst2Adapter&) = delete;
    Vst2Adapter& operator=(const Vst2Adapter&) = delete;

    AEffect* GetEffect() { return &mEffect; }
    static Vst2Adapter* FromEffect(AEffect* effect);

    // The layout of the chunk (effGetChunk / effSetChunk): little-endian 32-bit magic, version, the
    // processor's state size and bytes, the controller's state size and bytes.
    static constexpr uint32_t kChunkMagic = Platform::FourCharCode("V3C2");
    static constexpr uint32_t kChunkVersion = 1;

private:
    class ComponentHandler;
    class PlugFrame;

    struct Slot
    {
        std::atomic<float> value{0.f};
        std::atomic<bool> toProcessor{false};
        std::atomic<bool> toController{false};
    };

    struct RawMidi
    {
        VstInt32 deltaFrames;
        VstInt32 flags;
        uint8_t data[3];
    };

    Vst2Adapter(VstInt32 uniqueId, audioMasterCallback host);
    bool Init(Steinberg::IPluginFactory* factory, const Steinberg::TUID processorClass);
    bool InitBuses();
    void InitParameters();
    void InitMidiMapping();
    void Teardown();

    // Entry points of the AEffect.
    static VstIntPtr DispatcherProc(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt);
    static void ProcessAccumulatingProc(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);
    static void ProcessReplacingProc(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);
    static void SetParameterProc(AEffect* effect, VstInt32 index, float value);
    static float GetParameterProc(AEffect* effect, VstInt32 index);

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt, bool& closed);
    void ProcessReplacing(float** inputs, float** outputs, VstInt32 frames);
    void SetParameter(VstInt32 index, float value);
    float GetParameter(VstInt32 index) const;

    void Resume();
    void Suspend();
    // Runs inChange with processing off (suspended and resumed around it when it was on).
    void ApplySetup(const std::function<void()>& inChange);
    void FlushToController();
    void RefreshValuesFromController();
    void UpdateProcessContext();
    void ConvertMidi(int32_t blockStart, int32_t blockLength, bool lastPiece);
    void TransferToProcessor();
    void TakeProcessorOutput();
    void ZeroOutputs(float** outputs, VstInt32 frames) const;

    VstIntPtr GetChunk(void** data);
    VstIntPtr SetChunk(const void* data, VstIntPtr size);
    bool GetParameterInfo(VstInt32 index, Steinberg::Vst::ParameterInfo& info) const;
    bool EnsureView();
    bool OpenEditor(void* window);
    void CloseEditor();
    VstIntPtr CanDo(const char* text) const;

    // Called back by the controller and the editor.
    void OnPerformEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    void OnRestart(Steinberg::int32 flags);
    void OnResizeView(Steinberg::ViewRect* size);

    VstIntPtr CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    AEffect mEffect{};
    audioMasterCallback mHost;

    Steinberg::IPtr<Steinberg::IPluginFactory> mFactory;
    std::unique_ptr<Platform::Vst3HostApplication> mHostContext;
    // Taken down before the host context it was given.
    Platform::Vst3PluginInstance mPlugin;
    std::unique_ptr<ComponentHandler> mHandler;
    std::unique_ptr<PlugFrame> mFrame;
    Steinberg::IPtr<Platform::RunLoop> mRunLoop;
    Steinberg::IPtr<Steinberg::IPlugView> mView;
    ERect mRect{};
    bool mEditorOpen = false;

    std::string mName;
    std::string mVendor;
    std::string mVersion;
    bool mIsInstrument = false;

    // Parameters: one slot per controller parameter (controller order); VST2 indexes skip hidden ones.
    std::vector<Steinberg::Vst::ParamID> mSlotIds;
    std::unique_ptr<Slot[]> mSlots;
    std::vector<int32_t> mExposed;   // VST2 index -> slot
    std::vector<int32_t> mVst2Index; // slot -> VST2 index or -1
    std::unordered_map<Steinberg::Vst::ParamID, int32_t> mSlotOfId;
    // UI thread: set while effSetChunk restores the states.
    bool mRestoring = false;
    std::atomic<bool> mProcessorDirty{false};
    std::atomic<bool> mControllerDirty{false};
    // MIDI controller (0..127, 128 channel pressure, 129 pitch bend) per channel -> parameter.
    std::vector<Steinberg::Vst::ParamID> mMidiMap;

    // Processing.
    double mSampleRate = 44100.0;
    int32_t mMaxBlock = 1024;
    std::atomic<bool> mActive{false};
    // processReplacing calls under way (the audio thread's, or a host's stray second thread's).
    std::atomic<int> mBlocksInside{0};
    bool mHasEventInput = false;
    std::vector<RawMidi> mRawMidi;
    size_t mRawMidiCount = 0;
    Steinberg::Vst::ParameterChanges mInChanges;
    Steinberg::Vst::ParameterChanges mOutChanges;
    Steinberg::Vst::EventList mEvents;
    Steinberg::Vst::EventList mOutEvents;
    Steinberg::Vst::ProcessContext mContext{};
    Steinberg::Vst::ProcessData mData{};
    std::vector<Steinberg::Vst::AudioBusBuffers> mInBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> mOutBuses;
    std::vector<int32_t> mInBusFirst;  // first VST2 channel of each input bus
    std::vector<int32_t> mOutBusFirst; // first VST2 channel of each output bus
    std::vector<float*> mInPtrs;
    std::vector<float*> mOutPtrs;
    std::vector<float> mSilence; // for input buses when the host gives no input
    int64_t mSamplePosition = 0;

    std::vector<char> mChunk;
};

// What a module's VSTPluginMain does: nothing (null) unless the host answers its version; otherwise the
// adapter's AEffect over `factory`'s processor class, or null when it cannot be made.
AEffect* CreateVst2Effect(audioMasterCallback host, Steinberg::IPluginFactory* factory,
                          const Steinberg::TUID processorClass, VstInt32 uniqueId);
}
