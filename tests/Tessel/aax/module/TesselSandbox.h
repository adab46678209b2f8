#pragma once
// The AAX module Tessel under test through the AAX test host, in a sandbox of its own: a fresh copy of the built
// module (a copy is a new file, so dlopen gives it fresh statics: logger, resource folders, instance count),
// "log.conf" beside it writing every category to a file of the sandbox, and temporary Program Files folders
// (LUMBRA_PROGRAM_FILES_DIR, LUMBRA_PROGRAM_FILES_X86_DIR) and ProgramData (XDG_DATA_HOME). The hosted test
// module (fake_vst3 for kind "vst3", fake_vst2 for "vst") is placed as "Lumbra Q" where a test says.
//
// The module keeps its logger until its last instance is gone: read the log after the instances.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"
#include "tests/Tessel/fake_vst2/FakeVst2Journal.h"
#include "tests/Tessel/fake_vst3/FakeVst3Journal.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

namespace AaxTest
{
// Where the hosted module may be placed, in the order Tessel tries them.
enum class Place
{
    kResources,   // x64/ beside the module
    kVelmaroX86,  // <Program Files (x86)>/Velmaro/Lumbra Q/x64/
    kVstPlugins,  // <Program Files>/VstPlugins/
    kCommonFiles, // <Program Files>/Common Files/
    kSteinberg    // <Program Files>/Steinberg/VstPlugins/
};

class TesselSandbox
{
public:
    // kind "vst3" copies Tessel.so, "vst" Tessel_vst2.so.
    explicit TesselSandbox(std::string kind)
        : mKind(std::move(kind)),
          mProgramFiles("LUMBRA_PROGRAM_FILES_DIR", mRoot / "pf64"),
          mProgramFilesX86("LUMBRA_PROGRAM_FILES_X86_DIR", mRoot / "pf86"),
          mProgramData("XDG_DATA_HOME", mRoot / "data")
    {
        namespace fs = std::filesystem;
        const std::string built = std::string(lumbra_test::EnvPath("LUMBRA_TESSEL_DIR")) + "/" +
                                  (mKind == "vst" ? "Tessel_vst2.so" : "Tessel.so");
        fs::create_directories(mRoot / "module");
        fs::create_directories(mRoot / "data");
        mModule = mRoot / "module/Tessel.so";
        fs::copy_file(built, mModule);
        lumbra_test::WriteFile(mRoot / "module/log.conf",
                               "OutputFile " + LogPath() +
                                   "\ndescription debug\nfakehost debug\nparameters debug\nprocess debug\ngui debug\n");
    }

    const std::string& Kind() const { return mKind; }
    const std::string& ModulePath() const { return mModule; }
    const lumbra_test::TempFolder& Root() const { return mRoot; }
    std::string LogPath() const { return mRoot / "tessel.log"; }

    // The file name Tessel looks for.
    std::string HostedName() const { return mKind == "vst" ? "Lumbra Q.so" : "Lumbra Q.vst3"; }
    std::string PathOf(Place place) const
    {
        switch (place)
        {
        case Place::kResources:
            return mRoot / ("module/x64/" + HostedName());
        case Place::kVelmaroX86:
            return mRoot / ("pf86/Velmaro/Lumbra Q/x64/" + HostedName());
        case Place::kVstPlugins:
            return mRoot / ("pf64/VstPlugins/" + HostedName());
        case Place::kCommonFiles:
            return mRoot / ("pf64/Common Files/" + HostedName());
        case Place::kSteinberg:
            return mRoot / ("pf64/Steinberg/VstPlugins/" + HostedName());
        }
        return {};
    }
    static std::vector<Place> AllPlaces()
    {
        return {Place::kResources, Place::kVelmaroX86, Place::kVstPlugins, Place::kCommonFiles, Place::kSteinberg};
    }

    // The hosted test module as "Lumbra Q" at a place: a link to the fake bundle folder (vst3) or module file (vst).
    void PlaceHosted(Place place, const std::string& target = {}) const
    {
        namespace fs = std::filesystem;
        const fs::path path = PathOf(place);
        fs::create_directories(path.parent_path());
        fs::create_symlink(target.empty() ? HostedTarget() : target, path);
    }
    // The bundle folder (vst3) or module file (vst) the links point at.
    std::string HostedTarget() const
    {
        return mKind == "vst" ? lumbra_test::EnvPath("LUMBRA_FAKE_VST2")
                              : lumbra_test::EnvPath("LUMBRA_FAKE_VST3_BUNDLE");
    }
    // The shared object of the hosted test module (what its knobs open).
    std::string HostedModuleFile() const
    {
        return mKind == "vst" ? HostedTarget() : FakeVst3::ModuleFile(HostedTarget());
    }

    // The module's log so far (complete once its last instance is gone).
    std::string Log() const { return lumbra_test::ReadFile(LogPath()); }
    // The log's messages that contain `text`, in order (the text from `text` to the end of its line).
    std::vector<std::string> LogWith(const std::string& text) const
    {
        std::vector<std::string> found;
        const std::string log = Log();
        size_t at = 0;
        while ((at = log.find(text, at)) != std::string::npos)
        {
            const size_t end = log.find('\n', at);
            found.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? log.size() : end;
        }
        return found;
    }

private:
    lumbra_test::TempFolder mRoot;
    std::string mKind;
    lumbra_test::ScopedEnv mProgramFiles;
    lumbra_test::ScopedEnv mProgramFilesX86;
    lumbra_test::ScopedEnv mProgramData;
    std::string mModule;
};

// The ids an instance with n hosted parameters publishes.
inline std::vector<std::string> ExpectedIDs(int hostedParameters)
{
    std::vector<std::string> ids{"MasterBypassID"};
    for (int i = 0; i < hostedParameters; ++i)
        ids.push_back(std::to_string(i));
    return ids;
}

// The fake modules' knobs, loaded before Tessel loads them (so the same module is shared) and reset.
struct FakeKnobs
{
    FakeKnobs()
        : vst2(lumbra_test::EnvPath("LUMBRA_FAKE_VST2")),
          vst3(FakeVst3::ModuleFile(lumbra_test::EnvPath("LUMBRA_FAKE_VST3_BUNDLE")))
    {
        if (vst2.IsOpen())
        {
            vst2.Reset();
            // The product's own code: the VST2 road refuses any other nonzero unique ID.
            vst2.SetUniqueId(static_cast<int32_t>(Velmaro::Platform::FourCharCode("Lumb")));
        }
        if (vst3.IsOpen())
            vst3.Reset();
    }
    FakeVst2::FakeVst2Module vst2;
    FakeVst3::FakeVst3Module vst3;
};

// A test over the module of a fresh sandbox, once per kind of hosted module (the parameter: "vst3" or "vst").
class HostedModuleTest : public ::testing::TestWithParam<const char*>
{
protected:
    // The hosted test module placed at `place`, then the module loaded (fails the test otherwise).
    void LoadModule(Place place)
    {
        ASSERT_TRUE(knobs.vst2.IsOpen() && knobs.vst3.IsOpen());
        sandbox = std::make_unique<TesselSandbox>(Kind());
        sandbox->PlaceHosted(place);
        module = std::make_unique<AaxModule>(sandbox->ModulePath());
        ASSERT_TRUE(module->IsLoaded()) << module->Error();
    }
    void TearDown() override
    {
        module.reset();
        sandbox.reset();
    }

    std::string Kind() const { return GetParam(); }
    // Blocks the plug-in has rendered so far.
    size_t PlugInBlocks() const
    {
        return Kind() == "vst" ? knobs.vst2.Calls("processReplacing").size()
                               : static_cast<size_t>(knobs.vst3.ProcessCount());
    }

    FakeKnobs knobs;
    std::unique_ptr<TesselSandbox> sandbox;
    std::unique_ptr<AaxModule> module;
};
} // namespace AaxTest
