#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst3/AudioEffect.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/Params/InternalParamValues.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessDataOwner.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{
class PresetData;
}

namespace WrapperLib
{
class PlugInsManager;
class PlugInsMixer;
class ProcessDataManager;

// The plug-in's audio component. It computes no sound itself: it loads the sound engines named by the
// processor contents file, runs them on every block, keeps its own copy of every parameter value, takes
// values from the edit controller as messages and sends the engines' output back the same way.
class BaseProcessor : public Steinberg::Vst::AudioEffect, public IParametersModifier, public IProcessDataOwner
{
public:
    static const Steinberg::FUID kProcessorClassId;
    static const Steinberg::FUID kControllerClassId;

    // Class factory function of the processor class: the new object's IAudioProcessor part.
    static Steinberg::FUnknown* createInstance(void* inContext);

    // Finds the contents file (<module name>.xml) and the skin file (<module name>_gui.xml) in the
    // resources folders.
    BaseProcessor();
    // Takes the two files as given (hosts of their own, tests).
    BaseProcessor(const std::string& inParamXML, const std::string& inGUIXML);
    ~BaseProcessor() override;

    BaseProcessor(const BaseProcessor&) = delete;
    BaseProcessor& operator=(const BaseProcessor&) = delete;

    // ---- own operations

    // Sends one value to the connected edit controller (working thread). True when the controller
    // took it.
    bool SendMessageToController(const void* inData, uint32_t inByteSize, uint32_t inParamId) override;
    // Stores bytes into an internal value when the id is internal and the size is exactly its size.
    virtual bool StoreInternalParamData(const void* inData, uint32_t inByteSize, uint32_t inParamId);
    virtual void ProcessBlock(Steinberg::Vst::ProcessData& ioData);
    // Marks every channel of the active output buses whose samples stay below the noise floor.
    virtual void UpdateSilenceFlags(Steinberg::Vst::ProcessData& ioData);

    // ---- IParametersModifier
    float GetVstValue(uint32 inParamId) override;
    void SetVstValue(uint32 inParamId, float inValue, int32 inSenderToken) override;
    // The bytes handed out are a copy owned by the calling thread, valid until its next call.
    void GetInternalValue(uint32 inParamId, uint32& outByteSize, const void*& outData) override;
    bool SetInternalValue(uint32 inParamId, uint32 inByteSize, const void* inData, int32 inSenderToken) override;

    // ---- IProcessDataOwner
    void StoreAutomatedVstValue(uint32_t inParamId, float inValue) override;
    bool StoreEngineOutputValue(uint32_t inParamId, uint32_t inByteSize, const void* inData) override;
    bool ReadInternalFloatValue(uint32_t inParamId, float& outValue) override;

    // Sizes the host-visible value table and fills both tables with the descriptors' defaults.
    bool InitParameterTable();

    // ---- VST3
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* inContext) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& inSetup) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& ioData) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inInputs,
                                                     Steinberg::int32 inNumIns,
                                                     Steinberg::Vst::SpeakerArrangement* inOutputs,
                                                     Steinberg::int32 inNumOuts) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool inState) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool inState) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return 0; }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* ioStream) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* inStream) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* inMessage) override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* inOther) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* inOther) override;

    // ---- for tests and diagnostics
    PlugInsMixer* GetPlugInsMixer() const { return mPlugInsMixer.get(); }
    PlugInsManager* GetPlugInsManager() const { return mPlugInsManager.get(); }
    ProcessDataManager* GetProcessDataManager() const { return mProcessDataManager.get(); }

protected:
    // Default preset of the skin file, applied to this component's own values during initialize.
    // Never lets an exception out; its outcome does not change initialize's result.
    virtual void ApplyDefaultPreset();

    // The record a host state holds: the current values of the parameters whose descriptors carry all
    // the flag bits of inFlagMask.
    virtual void BuildStateRecord(JuceVelmaroLib::PresetData& outRecord, uint32_t inFlagMask);
    // Applies a host state to the parameters selected by inFlagMask; a parameter the record lacks gets
    // its descriptor's default. Values are forwarded to the engines once initialised.
    virtual bool ApplyStateRecord(const JuceVelmaroLib::PresetData& inRecord, uint32_t inFlagMask);

private:
    void FindContentFiles();
    // Destroys the engine objects in the one safe order: the data manager (its working thread calls
    // into this component), the block mixer, then the engine manager (which frees the engines).
    void DestroyEngineObjects();
    void FreeValueTables();
    bool IsKnownInternalValue(uint32 inParamId) const;
    bool TryProcessBlock(Steinberg::Vst::ProcessData& ioData);

    std::unique_ptr<std::atomic<float>[]> mVstValues;
    uint32_t mVstValueCount = 0;
    InternalParamValues mInternalValues;
    // The internal values are written by the controller's messages, state restores and the working
    // thread (engine output); never taken by the audio thread.
    mutable std::mutex mInternalValuesGuard;

    std::unique_ptr<PlugInsMixer> mPlugInsMixer;
    std::unique_ptr<PlugInsManager> mPlugInsManager;
    std::unique_ptr<ProcessDataManager> mProcessDataManager;
    std::string mParamXML;
    std::string mGUIXML;

    // Outgoing message payloads pass through it (working thread).
    Steinberg::IPtr<Steinberg::Vst::IAttributeList> mStagingAttributes;
    std::mutex mStagingGuard;
    // Held by the working thread while it sends to the peer, and by connect and disconnect.
    std::mutex mPeerGuard;
};
}
}
