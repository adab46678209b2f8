#pragma once
// The product's plug-in where the AAX module looks for it, for the tests of both module builds over the real
// plug-in: a temporary Program Files (x86) folder holding "Velmaro/Lumbra Q/x64/Lumbra Q.vst3", a link to a
// private copy of the built bundle (the VST3 build's candidate), and "Velmaro/Lumbra Q/x64/Lumbra Q.so", a link to
// that copy's module (the VST2 build's), and a temporary data folder for what the plug-in writes.
//
// One place per program, made before the first module is loaded: the modules keep the folders they find first.

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/vst3/ModuleLoader.h"
#include "tests/Tessel/aax/host/AaxHost.h"
#include "tests/Tessel/support/RealModuleCopy.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

namespace AaxTest
{
// A build of the AAX module: the form of the plug-in it hosts and its file in the build's module folder.
struct ModuleKind
{
    const char* kind;
    const char* file;
    // The module's file name without extension: its data folder's name.
    const char* product;
};

inline const std::vector<ModuleKind>& ModuleKinds()
{
    static const std::vector<ModuleKind> kinds = {{"vst3", "Tessel.so", "Tessel"},
                                                  {"vst", "Tessel_vst2.so", "Tessel_vst2"}};
    return kinds;
}

// Shown by the test lists as the kind alone.
inline void PrintTo(const ModuleKind& kind, std::ostream* out)
{
    *out << kind.kind;
}

inline std::string KindName(const testing::TestParamInfo<ModuleKind>& info)
{
    return info.param.kind;
}

class RealPlace
{
public:
    // The place of this program; `logConf` (made the first time only) is written as "log.conf" for both module
    // builds and for the plug-in.
    static const RealPlace& Get(const std::string& logConf = "")
    {
        static const RealPlace place(logConf);
        return place;
    }

    bool Ready() const { return mReady; }
    const std::string& Error() const { return mError; }
    // The built module of that kind.
    static std::string ModulePath(const ModuleKind& kind)
    {
        return (std::filesystem::path(lumbra_test::EnvPath("LUMBRA_TESSEL_DIR")) / kind.file).string();
    }
    // The private bundle copy the links lead to.
    const std::string& Bundle() const { return RealBundleCopy(); }

private:
    explicit RealPlace(const std::string& logConf) : mFolder(lumbra_test::EnvPath("LUMBRA_BINARY_DIR"))
    {
        namespace fs = std::filesystem;
        const std::string& bundle = RealBundleCopy();
        if (bundle.empty())
        {
            mError = "the bundle could not be copied";
            return;
        }
        const fs::path x86 = fs::path(mFolder.Path()) / "ProgramFilesX86";
        const fs::path x64 = fs::path(mFolder.Path()) / "ProgramFiles";
        const fs::path data = fs::path(mFolder.Path()) / "data";
        const fs::path folder = x86 / "Velmaro" / "Lumbra Q" / "x64";
        std::error_code error;
        fs::create_directories(folder, error);
        fs::create_directories(x64, error);
        fs::create_directories(data, error);
        if (!error)
            fs::create_directory_symlink(bundle, folder / "Lumbra Q.vst3", error);
        if (!error)
            fs::create_symlink(fs::path(bundle) / "Contents" / Velmaro::Platform::Vst3ArchitectureFolder() /
                                   "lumbra_vst3.so",
                               folder / "Lumbra Q.so", error);
        if (error)
        {
            mError = error.message();
            return;
        }
        if (!logConf.empty())
        {
            for (const ModuleKind& kind : ModuleKinds())
                lumbra_test::WriteFile((data / "Velmaro" / kind.product / "log.conf").string(), logConf);
            lumbra_test::WriteFile((data / "Velmaro" / "lumbra_vst3" / "log.conf").string(), logConf);
        }
        mReady = ::setenv("LUMBRA_PROGRAM_FILES_X86_DIR", x86.c_str(), 1) == 0 &&
                 ::setenv("LUMBRA_PROGRAM_FILES_DIR", x64.c_str(), 1) == 0 &&
                 ::setenv("XDG_DATA_HOME", data.c_str(), 1) == 0;
    }

    lumbra_test::TempFolder mFolder;
    bool mReady = false;
    std::string mError;
};

// The identifier of the AAX parameter with that name; empty when there is none.
inline std::string ParameterNamed(const AaxInstance& instance, const std::string& name)
{
    const Velmaro::Aax::ParameterManager& parameters = instance.Effect()->Parameters();
    for (int32_t i = 0; i < parameters.NumParameters(); ++i)
        if (parameters.GetParameter(i)->Name() == name)
            return parameters.GetParameter(i)->Identifier();
    return {};
}

// Blocks for the whole default phrase and its release, at the instance settings' rate and block size.
inline int PhraseBlocks(const InstanceSettings& settings = {})
{
    return static_cast<int>(2.5 * settings.sampleRate) / settings.blockSize;
}

// A module of that kind, loaded and described, with the place made first. Null (with a failure added) when it
// cannot be.
inline std::unique_ptr<AaxModule> LoadModule(const ModuleKind& kind)
{
    const RealPlace& place = RealPlace::Get();
    if (!place.Ready())
    {
        ADD_FAILURE() << place.Error();
        return nullptr;
    }
    auto module = std::make_unique<AaxModule>(RealPlace::ModulePath(kind));
    if (!module->IsLoaded())
    {
        ADD_FAILURE() << module->Error();
        return nullptr;
    }
    return module;
}
} // namespace AaxTest
