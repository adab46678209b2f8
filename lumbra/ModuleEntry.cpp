// The entry points of the lumbra_vst3 module: the VST3 factory with the processor and controller classes,
// the Linux module hooks, and the VST2 entry that drives the same two classes behind an AEffect.

#include "jucedwrapperlib/src/JucedBaseView.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "log/CLog.h"
#include "lumbra/vst2/Vst2Adapter.h"
#include "platform/vst3/PluginFactory.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "wrapperlib/src/VST3/BaseController.h"
#include "wrapperlib/src/VST3/BaseProcessor.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

#define LUMBRA_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;
using Velmaro::WrapperLib::BaseController;
using Velmaro::WrapperLib::BaseProcessor;

namespace
{
constexpr const char* kVendor = "Velmaro";
constexpr const char* kUrl = "https://www.velmaro.example";
constexpr const char* kEmail = "support@velmaro.example";
constexpr const char* kName = "Lumbra Q";
constexpr const char* kVersion = "1.0.0.400";
// The SDK version the classes report, whatever the SDK copy they were built with.
constexpr const char* kSdkVersion = "VST 3.5.2";
constexpr auto kVst2UniqueId = static_cast<Velmaro::Vst2::VstInt32>(Velmaro::Platform::FourCharCode("Lumb"));

// The module's one factory; cleared by the factory's destructor once the host has released it.
CPluginFactory* gFactory = nullptr;

void RegisterClasses(CPluginFactory& inFactory)
{
    // Before any controller can start the GUI layer.
    Velmaro::WrapperLib::ControllerGui::SetLookHooks(
        {&Velmaro::JuceVelmaroLib::GetSkinLookAndFeel, &Velmaro::JuceVelmaroLib::DestroySkinLookSingletons});
    // The controller library never links the editor: the module hands it in.
    BaseController::SetViewFactory(&Velmaro::JucedWrapperLib::JucedBaseView::Create);
    const PClassInfo2 processor(BaseProcessor::kProcessorClassId.toTUID(), PClassInfo::kManyInstances,
                                kVstAudioEffectClass, kName, 1 /* distributable */, "Instrument|Synth", "", kVersion,
                                kSdkVersion);
    const PClassInfo2 controller(BaseProcessor::kControllerClassId.toTUID(), PClassInfo::kManyInstances,
                                 kVstComponentControllerClass, kName, 0, "", "", kVersion, kSdkVersion);
    inFactory.registerClass(processor, &BaseProcessor::createInstance);
    inFactory.registerClass(controller, &BaseController::createInstance);
}

bool InitModule()
{
    return true;
}

// A VST2 host may unload the module without any exit call: the logger's writer thread must end before the
// module's code goes away.
__attribute__((destructor)) void StopLoggerAtUnload()
{
    CLog::Kill();
}
}

LUMBRA_EXPORT IPluginFactory* GetPluginFactory()
{
    try
    {
        const PFactoryInfo info(kVendor, kUrl, kEmail, PFactoryInfo::kUnicode);
        return getModuleFactory(gFactory, info, &RegisterClasses);
    }
    catch (...)
    {
        CLog::LogError("init", "GetPluginFactory : could not create the plug-in factory");
        return nullptr;
    }
}

LUMBRA_EXPORT bool ModuleEntry(void*)
{
    return InitModule();
}

LUMBRA_EXPORT bool ModuleExit()
{
    return true;
}

LUMBRA_EXPORT bool InitDll()
{
    return true;
}

LUMBRA_EXPORT bool ExitDll()
{
    return true;
}

LUMBRA_EXPORT Velmaro::Vst2::AEffect* VSTPluginMain(Velmaro::Vst2::audioMasterCallback inHost)
{
    try
    {
        if (!InitModule())
            return nullptr;
        IPluginFactory* factory = GetPluginFactory();
        if (factory == nullptr)
            return nullptr;
        // The adapter keeps its own reference to the factory.
        Velmaro::Vst2::AEffect* effect =
            Velmaro::Vst2::CreateVst2Effect(inHost, factory, BaseProcessor::kProcessorClassId.toTUID(), kVst2UniqueId);
        factory->release();
        return effect;
    }
    catch (...)
    {
        CLog::LogError("init", "VSTPluginMain : could not create the effect");
        return nullptr;
    }
}
