// Fuzz target: arbitrary bytes built as a skin file by the test builder (demo contents file, demo skin
// resources). Every input must end in a successful build or a failed one with an error logged; a crash, a
// hang or a runaway allocation shows through the driver, the sanitizers or the test's time limit.
//
// Environment: LUMBRA_DEMO_CONTENTS (the demo processor contents file) and LUMBRA_DEMO_SKIN_DIR (the demo
// skin's resources: pictures, fonts, the footer sub-file).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "log/CLog.h"
#include "log/Resources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tools/skinbuild/SkinBuildRun.h"

namespace
{
class Setup
{
public:
    Setup() : mContents(lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS")), mSkinPath(mInput / "skin.xml")
    {
        const std::string skinDir = lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR");
        // Errors only: what the check below needs, and cheap. The configuration lies outside the search
        // folders, so the builder finds no log.conf and writes no state dump.
        lumbra_test::WriteFile(mConf / "log.conf", "gui error\ndescription error\n");
        CLog::GetInstance()->ReadConf(mConf / "log.conf");
        Velmaro::Resources* folders = Velmaro::Resources::GetInstance();
        folders->InitSearchFolders(mInput.Path(), skinDir + "/fuzz");
        folders->SetResourcesFolder(skinDir);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    const std::string& Contents() const { return mContents; }
    const std::string& SkinPath() const { return mSkinPath; }

private:
    // Declared first: the UI framework outlives everything else here.
    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::TempFolder mConf;
    lumbra_test::TempFolder mInput;
    std::string mContents;
    std::string mSkinPath;
};

// Never destroyed: statics of the UI framework made during the first runs would be gone before it at exit.
Setup& GetSetup()
{
    static Setup* sSetup = new Setup();
    return *sSetup;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = GetSetup();
    {
        std::ofstream file(setup.SkinPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool ok = false;
    bool errorLogged = false;
    {
        lumbra_skinbuild::SkinBuild build(setup.Contents(), (size & 1u) != 0);
        if (!build.IsLoaded())
        {
            std::fprintf(stderr, "cannot read %s\n", setup.Contents().c_str());
            std::abort();
        }
        const lumbra_skinbuild::LogLines log;
        ok = build.Build(setup.SkinPath());
        for (const lumbra_skinbuild::LogLine& line : log.Lines())
            errorLogged = errorLogged || line.mLevel == "error";
    }
    if (!ok && !errorLogged)
    {
        std::fprintf(stderr, "a failed build logged no error; input (%zu bytes):\n%.*s\n", size, static_cast<int>(size),
                     reinterpret_cast<const char*>(data));
        std::abort();
    }
    return 0;
}
