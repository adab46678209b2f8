#pragma once
// A CFakeHostVST2 on the fake_vst2 test module: the module's knobs and journal, the logger's lines, and the AAX
// host's side (AaxTestHost.h).

#include <memory>
#include <string>
#include <vector>

#include "Tessel/src/vst2/CFakeHostVST2.h"
#include "tests/Tessel/fake_vst2/FakeVst2Journal.h"
#include "tests/Tessel/support/FakeModuleHostTest.h"
#include "tests/support/TestEnv.h"

namespace AaxTest
{
class FakeHostTest : public FakeModuleHostTest<CFakeHostVST2, FakeVst2::FakeVst2Module>
{
protected:
    FakeHostTest() : FakeModuleHostTest(ModuleFile()) {}

    // A host on the module, made with the knobs as set; started unless told otherwise.
    CFakeHostVST2& MakeHost(bool start = true)
    {
        host = std::make_unique<CFakeHostVST2>(&owner, ModuleFile());
        if (start)
            host->Init();
        return *host;
    }

    static std::string ModuleFile() { return lumbra_test::EnvPath("LUMBRA_FAKE_VST2"); }

    // The dispatcher calls and blocks the host made, in order, as "<call>" or "<call>:<token>" when the line
    // has a token key given.
    std::vector<std::string> HostCalls(const std::string& key = "value") const
    {
        std::vector<std::string> calls;
        for (const auto& line : knobs.Lines())
        {
            if (line.call.rfind("eff", 0) != 0 && line.call != "processReplacing")
                continue;
            const std::string value = line.Value(key);
            calls.push_back(value.empty() ? line.call : line.call + ":" + value);
        }
        return calls;
    }
};
} // namespace AaxTest
