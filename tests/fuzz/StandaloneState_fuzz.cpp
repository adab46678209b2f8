// Fuzz target: the standalone program's state files ("lastpresetp.pref" and "lastpresetc.pref") as it reads
// them back at start, into the built plug-in: each file through the program's own reader, then the
// processor's setState, the controller's setComponentState with the same bytes and the controller's
// setState, in the program's order. Both files hold the input (a state is a preset archive: the demo's
// factory presets are the seeds).
//
// Environment: LUMBRA_VST3_BUNDLE (the built bundle).

#include <cstdint>
#include <string>

#include "public.sdk/source/common/memorystream.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "tests/fuzz/FuzzPlugin.h"
#include "tests/support/TempDir.h"

using Steinberg::IBStream;
using Steinberg::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumbra_fuzz::FuzzPlugin& plugin = lumbra_fuzz::Plugin();
    static lumbra_test::TempFolder folder;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string processorFile = folder / Velmaro::Standalone::Vst3Plugin::kProcessorStateFileName;
    const std::string controllerFile = folder / Velmaro::Standalone::Vst3Plugin::kControllerStateFileName;
    lumbra_test::WriteFile(processorFile, bytes);
    lumbra_test::WriteFile(controllerFile, bytes);

    MemoryStream processorStream;
    if (Velmaro::Standalone::Vst3Plugin::ReadFileToStream(processorFile, processorStream))
    {
        plugin.Component()->setState(&processorStream);
        processorStream.seek(0, IBStream::kIBSeekSet, nullptr);
        plugin.Controller()->setComponentState(&processorStream);
    }
    MemoryStream controllerStream;
    if (Velmaro::Standalone::Vst3Plugin::ReadFileToStream(controllerFile, controllerStream))
        plugin.Controller()->setState(&controllerStream);
    return 0;
}
