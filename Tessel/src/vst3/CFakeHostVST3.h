#pragma once
// The VST3 host of the AAX adapter: loads the plug-in module in its VST3 form, picks its audio module class and
// leaves component, controller, buses and processing to CVST3Loader. It converts the AAX MIDI of each block
// (CHandleMidi), keeps the two-part state record and gives the editor view its frame.
//
// Threads (see IFakeHost): Process on the AAX audio thread, which allocates nothing and calls nothing on the
// controller here; the editor operations and OnIdle on the GUI thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Tessel/src/IFakeHost.h"
#include "platform/aax/EffectServices.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/RunLoop.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

class CVST3Loader;
class CPlugFrame;

class CFakeHostVST3 : public IFakeHost
{
public:
    static constexpr char kAudioModuleClass[] = "Audio Module Class";
    // Bytes the reported state size adds to the record's payload.
    static constexpr uint32_t kStateOverhead = 60;

    // Loads the module (a bundle folder or its shared object) and chooses its class; owner receives the
    // plug-in's automation and gives the sample rate (may be null).
    CFakeHostVST3(Velmaro::Aax::IEffectServices* owner, const std::string& path);
    ~CFakeHostVST3() override;
    CFakeHostVST3(const CFakeHostVST3&) = delete;
    CFakeHostVST3& operator=(const CFakeHostVST3&) = delete;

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
    void OpenEditor(Velmaro::Aax::IViewContainer* container) override { CreateGUI(container); }
    void CreateGUI(Velmaro::Aax::IViewContainer* container);
    void GetViewSize(float& width, float& height) override;
    // Runs the editor's run loop without waiting.
    void OnIdle() override;

    void GetState(uint32_t& size, void* data) override;
    void SetState(uint32_t size, const void* data) override;

    // The state record of a component and its controller: C, the component's state, K, the controller's state
    // (lengths little-endian, 32 bits); size is the payload + kStateOverhead. With data, size on entry is the
    // room there and nothing is written when the record does not fit.
    static void GetStateOf(Steinberg::Vst::IComponent* component, Steinberg::Vst::IEditController* controller,
                           uint32_t& size, void* data);
    // Restores such a record; nothing at all when its lengths reach past size. False when nothing was restored.
    static bool SetStateOf(Steinberg::Vst::IComponent* component, Steinberg::Vst::IEditController* controller,
                           uint32_t size, const void* data);

    // The chosen class and the factory, for checks.
    const Steinberg::PClassInfo& GetClassInfo() const { return mClassInfo; }
    const Steinberg::PClassInfo2& GetClassInfo2() const { return mClassInfo2; }
    Steinberg::IPluginFactory* GetFactory() const { return mFactory; }
    CVST3Loader* GetLoader() const { return mLoader.get(); }
    Steinberg::IPlugView* GetView() const { return mView; }
    CPlugFrame* GetFrame() const { return mFrame; }
    Velmaro::Platform::RunLoop* GetRunLoop() const { return mRunLoop.get(); }

private:
    Steinberg::Vst::IEditController* Controller() const;
    Steinberg::Vst::IComponent* Component() const;
    void UpdateProcessContext(const Velmaro::Aax::AlgorithmContext& context);

    Velmaro::Aax::IEffectServices* mOwner;
    Velmaro::Platform::Vst3Module mModule;
    Steinberg::IPluginFactory* mFactory = nullptr;
    std::unique_ptr<CVST3Loader> mLoader;
    Steinberg::PClassInfo mClassInfo{};
    Steinberg::PClassInfo2 mClassInfo2{};
    Steinberg::IPlugView* mView = nullptr;
    CPlugFrame* mFrame = nullptr;
    Steinberg::IPtr<Velmaro::Platform::RunLoop> mRunLoop;
};
