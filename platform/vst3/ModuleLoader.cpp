/*
 * Resolves a VST3 bundle folder or module file to a canonical shared-object path, then loads it
 * through DynamicLibrary and drives the module's entry points. Load looks up GetPluginFactory,
 * ModuleEntry and ModuleExit, calls ModuleEntry, then GetPluginFactory. It keeps the factory and
 * ModuleExit only when every step succeeds; any failing step closes the library and records a
 * Failure and a message. Unload reverses this: it releases the factory, calls ModuleExit and
 * closes the library. GetClassInfos and FindClass only read the loaded factory.
 */
#include "platform/vst3/ModuleLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ModulePath.h"
#include "pluginterfaces/base/funknown.h"

namespace Velmaro::Platform
{
namespace
{
using ModuleEntryFunc = bool (*)(void*);
using ModuleExitFunc = bool (*)();
using GetFactoryFunc = Steinberg::IPluginFactory* (*)();

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    // Compares only the tail; a text shorter than the suffix never matches.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st = {};
    // False when stat fails as well as for folders and other non-regular entries.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}

// Chosen at compile time from the compiler's target macros, so a build answers for the machine it
// was built for.
const char* Vst3ArchitectureFolder()
{
#if defined(__x86_64__)
    return "x86_64-linux";
#elif defined(__aarch64__)
    return "aarch64-linux";
#elif defined(__i386__)
    return "i386-linux";
#elif defined(__arm__)
    return "armv7l-linux";
#else
    return "unknown-linux";
#endif
}

std::string ResolveVst3ModulePath(const std::string& path, std::string& error)
{
    error.clear();
    if (path.empty())
    {
        error = "no VST3 module path given";
        return {};
    }
    struct stat st = {};
    // stat follows links, so a link is judged by what it points to.
    if (::stat(path.c_str(), &st) != 0)
    {
        error = "no such VST3 bundle or module: " + path;
        return {};
    }
    std::string library;
    if (S_ISDIR(st.st_mode))
    {
        // A link "Product.vst3" to "lumbra_vst3.vst3" names the module of the real bundle.
        std::string folder = CanonicalPath(path);
        if (folder.empty())
        {
            error = "cannot resolve the VST3 bundle path: " + path;
            return {};
        }
        // Trailing slashes are trimmed but a lone "/" is kept, so "/a/Foo.vst3/" becomes
        // "/a/Foo.vst3".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!EndsWith(folder, ".vst3"))
        {
            error = "not a VST3 bundle (a folder named <name>.vst3): " + path;
            return {};
        }
        // The name is the last path component without the five characters of ".vst3":
        // "/a/Foo.vst3" gives "Foo", and a folder named just ".vst3" gives an empty name and is
        // refused.
        const size_t slash = folder.find_last_of('/');
        std::string name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        name.resize(name.size() - 5);
        if (name.empty())
        {
            error = "not a VST3 bundle (a folder named <name>.vst3): " + path;
            return {};
        }
        // On x86_64, "/a/Foo.vst3" gives "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
        library = folder + "/Contents/" + Vst3ArchitectureFolder() + "/" + name + ".so";
        if (!IsRegularFile(library))
        {
            error = "the VST3 bundle has no module for this machine: " + library;
            return {};
        }
    }
    else if (S_ISREG(st.st_mode))
    {
        library = path;
    }
    else
    {
        error = "not a VST3 bundle or module file: " + path;
        return {};
    }
    // An empty result with error set tells the caller the final path could not be made canonical.
    std::string canonical = CanonicalPath(library);
    if (canonical.empty())
        error = "cannot resolve the VST3 module path: " + library;
    return canonical;
}

Vst3Module::~Vst3Module()
{
    Unload();
}

bool Vst3Module::Load(const std::string& path)
{
    // Unloading first means a failed Load leaves nothing loaded, not even the previous module.
    Unload();
    mError.clear();
    // kNotLoaded covers both a bad path and the loader refusing the library; later steps overwrite
    // it.
    mFailure = Failure::kNotLoaded;

    std::string error;
    const std::string library = ResolveVst3ModulePath(path, error);
    if (library.empty())
    {
        mError = error;
        return false;
    }
    if (!mLibrary.Open(library))
    {
        mError = "cannot load VST3 module " + library + ": " + mLibrary.GetError();
        return false;
    }

    // Every failure after Open closes the library and clears mModuleExit, so a later Unload calls
    // no exit function of a closed module.
    auto fail = [&](Failure failure, const std::string& text) {
        mFailure = failure;
        mError = text;
        mLibrary.Close();
        mModuleExit = nullptr;
        return false;
    };

    // All three symbols are looked up before ModuleEntry runs, so a module missing any of them is
    // never entered.
    auto getFactory = reinterpret_cast<GetFactoryFunc>(mLibrary.GetSymbol("GetPluginFactory"));
    if (getFactory == nullptr)
        return fail(Failure::kNoFactoryEntry, "the VST3 module exports no GetPluginFactory: " + library);
    auto moduleEntry = reinterpret_cast<ModuleEntryFunc>(mLibrary.GetSymbol("ModuleEntry"));
    if (moduleEntry == nullptr)
        return fail(Failure::kNoModuleEntry, "the VST3 module exports no ModuleEntry: " + library);
    auto moduleExit = reinterpret_cast<ModuleExitFunc>(mLibrary.GetSymbol("ModuleExit"));
    if (moduleExit == nullptr)
        return fail(Failure::kNoModuleEntry, "the VST3 module exports no ModuleExit: " + library);

    // ModuleEntry takes the loader's handle of the module. Asking the loader again for an already loaded
    // library gives that same handle; the extra count is dropped at once, the library stays open.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose(handle);

    bool entered = false;
    try
    {
        // A throwing ModuleEntry counts as a failed one.
        entered = moduleEntry(handle);
    }
    catch (...)
    {
        entered = false;
    }
    if (!entered)
        return fail(Failure::kEntryFailed, "ModuleEntry of the VST3 module failed: " + library);

    Steinberg::IPluginFactory* factory = nullptr;
    try
    {
        factory = getFactory();
    }
    catch (...)
    {
        factory = nullptr;
    }
    // The module was already entered, so ModuleExit runs before closing, keeping entry and exit
    // paired.
    if (factory == nullptr)
    {
        try
        {
            moduleExit();
        }
        catch (...)
        {
            // The load fails with its own reason below; the module is closed whatever its exit did.
        }
        return fail(Failure::kNoFactory, "the VST3 module gave no plug-in factory: " + library);
    }

    // ModuleExit is kept only now, so Unload calls it only for a module whose entry and factory
    // both succeeded.
    mFactory = factory;
    mModuleExit = moduleExit;
    mFailure = Failure::kNone;
    return true;
}

void Vst3Module::Unload()
{
    // The factory is released before ModuleExit and before closing, while the module's code is
    // still loaded.
    if (mFactory != nullptr)
    {
        mFactory->release();
        mFactory = nullptr;
    }
    if (mModuleExit != nullptr)
    {
        try
        {
            mModuleExit();
        }
        catch (...)
        {
            // Nothing of the host's is left in the module: its factory is released and the library is closed next.
        }
        mModuleExit = nullptr;
    }
    mLibrary.Close();
}

std::vector<Steinberg::PClassInfo2> Vst3Module::GetClassInfos() const
{
    using namespace Steinberg;
    std::vector<PClassInfo2> infos;
    if (mFactory == nullptr)
        return infos;
    // On success queryInterface hands back a counted reference, which is released after the loop.
    IPluginFactory2* factory2 = nullptr;
    if (mFactory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) != kResultOk)
        factory2 = nullptr;
    const int32 count = mFactory->countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        PClassInfo2 info2;
        // getClassInfo2 is preferred. When it is missing or fails for an index, the basic
        // PClassInfo is copied into a default PClassInfo2.
        if (factory2 != nullptr && factory2->getClassInfo2(i, &info2) == kResultOk)
        {
            infos.push_back(info2);
            continue;
        }
        PClassInfo info;
        // A class whose basic info also fails is skipped, so the result can hold fewer entries
        // than countClasses.
        if (mFactory->getClassInfo(i, &info) != kResultOk)
            continue;
        PClassInfo2 basic;
        std::memcpy(basic.cid, info.cid, sizeof(TUID));
        basic.cardinality = info.cardinality;
        std::memcpy(basic.category, info.category, sizeof(basic.category));
        std::memcpy(basic.name, info.name, sizeof(basic.name));
        infos.push_back(basic);
    }
    if (factory2 != nullptr)
        factory2->release();
    return infos;
}

bool Vst3Module::FindClass(const char* category, Steinberg::PClassInfo2& info) const
{
    if (category == nullptr)
        return false;
    // Each call queries every class of the factory again; the first match in factory order wins.
    for (const auto& candidate : GetClassInfos())
    {
        // Bounded by the field size, so a category field filled without a terminator is not read
        // past.
        if (std::strncmp(candidate.category, category, sizeof(candidate.category)) == 0)
        {
            info = candidate;
            return true;
        }
    }
    return false;
}
}
