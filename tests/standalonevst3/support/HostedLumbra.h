#pragma once

// The real plug-in hosted the way the standalone program hosts it: a private copy of the built bundle (the
// plug-in writes into its bundle while it runs), its module, and a Vst3Plugin over the module's audio class
// with its state files in a folder of the caller's. Needs the UI framework's message manager.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "tests/support/BundleCopy.h"

namespace lumbra_test
{
class HostedLumbra
{
public:
    // inBundle: the built bundle; inFolder: an empty folder of the caller's for the copy and the state files.
    HostedLumbra(const std::string& inBundle, const std::string& inFolder)
    {
        namespace fs = std::filesystem;
        const fs::path copy = fs::path(inFolder) / fs::path(inBundle).filename();
        if (!CopyBundleTree(inBundle, copy))
        {
            mError = "cannot copy " + inBundle;
            return;
        }
        if (!mModule.Load(copy.string()))
        {
            mError = mModule.GetError();
            return;
        }
        Steinberg::PClassInfo2 info;
        if (!mModule.FindClass(kVstAudioEffectClass, info))
        {
            mError = "no audio class";
            return;
        }
        auto loader = std::make_unique<Velmaro::Standalone::Vst3PluginLoader>(
            mModule.GetFactory(), Steinberg::PClassInfo(info.cid, info.cardinality, info.category, info.name), &mHost);
        mPlugin = Steinberg::owned(
            new Velmaro::Standalone::Vst3Plugin(std::move(loader), inFolder + "/state/", [] { return 1.0; }));
        if (!mPlugin->IsValid() || !mPlugin->initController())
            mError = "the plug-in did not start";
    }
    ~HostedLumbra()
    {
        mPlugin = nullptr;
        mModule.Unload();
    }
    HostedLumbra(const HostedLumbra&) = delete;
    HostedLumbra& operator=(const HostedLumbra&) = delete;

    bool IsValid() const { return mError.empty(); }
    const std::string& Error() const { return mError; }
    Velmaro::Standalone::Vst3Plugin* Plugin() const { return mPlugin; }

private:
    Velmaro::Platform::Vst3HostApplication mHost{"Lumbra Q"};
    Velmaro::Platform::Vst3Module mModule;
    Steinberg::IPtr<Velmaro::Standalone::Vst3Plugin> mPlugin;
    std::string mError;
};
} // namespace lumbra_test
