#pragma once
// The VST2 host of the AAX adapter: loads the plug-in module in its VST2 form, drives its AEffect and answers
// its host callback.
//
// Threads (see IFakeHost): Process and the callback opcodes a plug-in raises from its processing (time, events)
// run on the AAX audio thread, which allocates nothing here: the pointer arrays, scratch channels and event
// records are made in Init. No lock is taken.

#include <cstdint>
#include <string>
#include <vector>

#include "Tessel/src/IFakeHost.h"
#include "platform/DynamicLibrary.h"
#include "platform/aax/EffectServices.h"
#include "platform/vst2/Vst2Types.h"

// Loads the library into the module record (closing what it held); false when it cannot be loaded.
bool VST2LoadLibrary(Velmaro::Platform::DynamicLibrary& module, const std::string& path);
// Loads the library and finds its entry ("VSTPluginMain", else "main", else "main_macho"); null when none.
Velmaro::Vst2::VstPluginMainProc VST2LoadModule(Velmaro::Platform::DynamicLibrary& module, const std::string& path);

class CFakeHostVST2 : public IFakeHost
{
public:
    // Samples per scratch channel; longer blocks are handed to the plug-in in slices of this size.
    static constexpr int32_t kScratchFrames = 8192;

    // Loads the module at path and creates its effect; owner receives the plug-in's automation (may be null).
    CFakeHostVST2(Velmaro::Aax::IEffectServices* owner, const std::string& path);
    ~CFakeHostVST2() override;
    CFakeHostVST2(const CFakeHostVST2&) = delete;
    CFakeHostVST2& operator=(const CFakeHostVST2&) = delete;

    void Init() override;
    void SetupProcessing() override;
    void Quit() override;

    std::string GetVendorString() override;
    std::string GetVendorVersion() override;
    int32_t GetUniqueID() override;
    int32_t GetParameterCount() override;
    bool GetParameterInfo(int32_t index, std::string& name, float& value) override;

    void Process(const Velmaro::Aax::AlgorithmContext* context) override;
    void AddInputChangeForProcessing(int32_t index, double value) override;
    void SetControllerParameter(int32_t index, double value) override;

    void CloseEditor() override;
    void OpenEditor(Velmaro::Aax::IViewContainer* container) override;
    void GetViewSize(float& width, float& height) override;
    void OnIdle() override;

    void GetState(uint32_t& size, void* data) override;
    void SetState(uint32_t size, const void* data) override;

    // The host callback handed to the module's entry.
    static Velmaro::Vst2::VstIntPtr staticHostCallback(Velmaro::Vst2::AEffect* effect, Velmaro::Vst2::VstInt32 opcode,
                                                       Velmaro::Vst2::VstInt32 index, Velmaro::Vst2::VstIntPtr value,
                                                       void* ptr, float opt);
    // The opcodes that need this instance.
    Velmaro::Vst2::VstIntPtr HostCallback(Velmaro::Vst2::VstInt32 opcode, Velmaro::Vst2::VstInt32 index,
                                          Velmaro::Vst2::VstIntPtr value, void* ptr, float opt);

    // Steps of Process.
    void UpdateTimeInfo(const Velmaro::Aax::AlgorithmContext* context);
    void PushInputEvents(Velmaro::Aax::IMidiNode* node);

    // The plug-in's effect; null when loading or creating it failed.
    Velmaro::Vst2::AEffect* GetEffect() const { return mEffect; }
    const Velmaro::Vst2::VstTimeInfo& GetTimeInfo() const { return mTimeInfo; }

private:
    Velmaro::Vst2::VstIntPtr Dispatch(Velmaro::Vst2::VstInt32 opcode, Velmaro::Vst2::VstInt32 index = 0,
                                      Velmaro::Vst2::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.f);
    // The text a plug-in writes for opcode, read from a zeroed 256-byte buffer.
    std::string DispatchText(Velmaro::Vst2::VstInt32 opcode, Velmaro::Vst2::VstInt32 index = 0);
    Velmaro::Vst2::ERect* EditorRect();
    void BuildChannelArrays();
    void RenderBlock(const Velmaro::Aax::AlgorithmContext& context, int32_t frames);
    // The MIDI events a plug-in sends during a block, as packets to the block's MIDI output node.
    void PostOutputEvents(const Velmaro::Vst2::VstEvents* events);

    Velmaro::Aax::IEffectServices* mOwner;
    std::string mPath;
    Velmaro::Platform::DynamicLibrary mModule;
    Velmaro::Vst2::AEffect* mEffect = nullptr;
    // Between Init and Quit.
    bool mOpen = false;

    Velmaro::Vst2::VstTimeInfo mTimeInfo{};
    Velmaro::Vst2::VstEvents mEvents{};
    Velmaro::Vst2::VstMidiEvent mMidiEvent{};

    Velmaro::Aax::IViewContainer* mContainer = nullptr;
    bool mResizePending = true;
    // The record of the block being rendered, null outside Process.
    const Velmaro::Aax::AlgorithmContext* mCurrentContext = nullptr;

    // The plug-in's numInputs and numOutputs channel pointers, and zeroed channels for those the AAX arrays lack.
    std::vector<float*> mInputs;
    std::vector<float*> mOutputs;
    std::vector<float> mScratchInputs;
    std::vector<float> mScratchOutputs;
    size_t mInputCount = 0;
    size_t mOutputCount = 0;
    bool mChannelsReady = false;
};
