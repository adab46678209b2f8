#pragma once
// Host side of a Linux VST3 module: finds the shared object of a bundle, loads it, enters it
// (ModuleEntry), asks for its factory and leaves it again (ModuleExit) on unload.

#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace Velmaro::Platform
{
// The bundle's sub-folder for this machine, e.g. "x86_64-linux".
const char* Vst3ArchitectureFolder();

// The shared object to load for `path`: a bundle folder "<name>.vst3" gives
// "<name>.vst3/Contents/<arch>/<name>.so", where a link to a bundle is first resolved to the bundle's real folder
// (so its own name names the module); a regular file is taken as it is. The answer is absolute and
// canonical, so the loader never searches its library folders for it. Empty with `error` set on failure.
std::string ResolveVst3ModulePath(const std::string& path, std::string& error);

class Vst3Module
{
public:
    // How far the last Load got, for callers that report each step.
    enum class Failure
    {
        kNone,
        kNotLoaded,      // no module at the path, or the loader refused it
        kNoFactoryEntry, // loaded, but no GetPluginFactory
        kNoModuleEntry,  // no ModuleEntry or ModuleExit
        kEntryFailed,    // ModuleEntry answered false
        kNoFactory       // GetPluginFactory gave null
    };

    Vst3Module() = default;
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // Unloads what is loaded, then loads the bundle or shared object at `path`. On failure nothing stays
    // loaded and GetError() says why.
    bool Load(const std::string& path);

    // Releases the factory, calls ModuleExit and closes the library. Every object created from the factory
    // must have been released before.
    void Unload();

    bool IsLoaded() const { return mFactory != nullptr; }
    // The module's factory (borrowed; valid until Unload).
    Steinberg::IPluginFactory* GetFactory() const { return mFactory; }
    const std::string& GetError() const { return mError; }
    Failure GetFailure() const { return mFailure; }

    // Every class of the factory; the extended fields stay empty when the factory has no IPluginFactory2.
    std::vector<Steinberg::PClassInfo2> GetClassInfos() const;
    // The first class of `category` (e.g. "Audio Module Class"); false when there is none.
    bool FindClass(const char* category, Steinberg::PClassInfo2& info) const;

private:
    DynamicLibrary mLibrary;
    Steinberg::IPluginFactory* mFactory = nullptr;
    bool (*mModuleExit)() = nullptr;
    std::string mError;
    Failure mFailure = Failure::kNone;
};
}
