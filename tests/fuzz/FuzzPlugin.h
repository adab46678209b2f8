#pragma once
// The built bundle's plug-in (processor and controller, connected), made once per fuzz program: the state
// fuzz targets hand it what a host reads back from its files. LUMBRA_VST3_BUNDLE names the bundle.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tests/support/TestEnv.h"

namespace lumbra_fuzz
{
class FuzzPlugin
{
public:
    FuzzPlugin()
    {
        const std::string bundle = lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE");
        Steinberg::PClassInfo2 info;
        if (!mModule.Load(bundle) || !mModule.FindClass(kVstAudioEffectClass, info) ||
            !mInstance.Create(mModule.GetFactory(), info.cid, &mHost))
        {
            std::fprintf(stderr, "cannot make the plug-in of %s\n", bundle.c_str());
            std::abort();
        }
    }
    FuzzPlugin(const FuzzPlugin&) = delete;
    FuzzPlugin& operator=(const FuzzPlugin&) = delete;

    Steinberg::Vst::IComponent* Component() const { return mInstance.Component(); }
    Steinberg::Vst::IEditController* Controller() const { return mInstance.Controller(); }

private:
    // In this order: the instance goes before its module, the host context last.
    Velmaro::Platform::Vst3HostApplication mHost{"lumbra_fuzz"};
    Velmaro::Platform::Vst3Module mModule;
    Velmaro::Platform::Vst3PluginInstance mInstance;
};

inline FuzzPlugin& Plugin()
{
    static FuzzPlugin plugin;
    return plugin;
}
} // namespace lumbra_fuzz
