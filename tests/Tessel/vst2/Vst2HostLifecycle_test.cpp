// The VST2 host's module loading, its start and stop orders, its answers without an effect and the diagnostic
// run at start.

#include <dlfcn.h>

#include <string>
#include <vector>

#include "tests/Tessel/vst2/FakeHostFixture.h"

using namespace AaxTest;
using Velmaro::Vst2::kVstVersion;

namespace
{
using Lifecycle = FakeHostTest;

// A library that exports none of the entries a VST2 module may have.
std::string LibraryWithoutEntry()
{
    // dladdr on dlerror's own address names the shared object holding dlerror. That library loads
    // by path but exports no VST2 entry. An empty path is returned if dladdr gives no file name.
    Dl_info info{};
    EXPECT_NE(::dladdr(reinterpret_cast<void*>(&::dlerror), &info), 0);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

// Every operation of a host that has no effect.
void ExpectNoEffectAnswers(CFakeHostVST2& host, FakeMidiNode& out)
{
    // Init comes first, so every later call is made on a started host that has no effect.
    host.Init();
    EXPECT_EQ(host.GetVendorString(), "");
    EXPECT_EQ(host.GetVendorVersion(), "");
    // Without an effect, the ID and the parameter count answer -1 and the texts are empty.
    // Parameter info fails with the same cleared outputs as an out-of-range index.
    EXPECT_EQ(host.GetUniqueID(), -1);
    EXPECT_EQ(host.GetParameterCount(), -1);
    std::string name = "x";
    float value = 0.5f;
    EXPECT_FALSE(host.GetParameterInfo(0, name, value));
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, -1.0f);
    uint32_t size = 77;
    // GetState sets the size to 0 instead of leaving the 77 passed in.
    host.GetState(size, nullptr);
    EXPECT_EQ(size, 0u);
    host.SetState(1060, std::vector<char>(1060).data());
    Block block;
    // Outputs prefilled with 3 stay at 3: with no effect, Process writes nothing, not even
    // silence.
    block.FillOutputs(3.f);
    host.Process(&block.context);
    EXPECT_EQ(block.outputs[0][0], 3.f);
    EXPECT_TRUE(out.posted.empty());
    FakeViewContainer container(7);
    // The editor calls, idle and a parameter change must all return without touching the container
    // or failing.
    host.OpenEditor(&container);
    float width = 11.f;
    float height = 12.f;
    host.GetViewSize(width, height);
    EXPECT_EQ(width, 11.f);
    EXPECT_EQ(height, 12.f);
    host.OnIdle();
    EXPECT_TRUE(container.sizes.empty());
    host.CloseEditor();
    host.AddInputChangeForProcessing(0, 0.5);
    host.Quit();
}
}

TEST_F(Lifecycle, LoadsAModuleThatExportsOnlyMain)
{
    ConfigureLogText("bundle debug\nprocess debug\n");
    knobs.SetUniqueId(0x12345678);
    // MakeHost(false) loads the module and creates the effect without Init, so these queries come
    // before any start.
    CFakeHostVST2& made = MakeHost(false);
    ASSERT_NE(made.GetEffect(), nullptr);
    EXPECT_EQ(made.GetUniqueID(), 0x12345678);
    EXPECT_EQ(made.GetParameterCount(), 4);
    EXPECT_EQ(made.GetVendorString(), "Velmaro");
    // The module is entered once through main, given kVstVersion, and the journal's effect field
    // shows one effect was made.
    const auto entry = knobs.Calls("main");
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].Value("version"), std::to_string(kVstVersion));
    EXPECT_EQ(entry[0].Value("effect"), "1");
    for (const char* line :
         {"HOST> Load library...", "Loaded.", "HOST> Create effect in progress...", "Audio Effect ok"})
        EXPECT_TRUE(WasLogged(line)) << line;
    made.Init();
    made.Quit();
    // Destroying the host unloads the library and leaves no effect alive in the module.
    host.reset();
    EXPECT_TRUE(WasLogged("HOST> Unload library..."));
    EXPECT_EQ(knobs.LiveEffects(), 0);
}

TEST_F(Lifecycle, MissingLibraryOrEntryLeavesNoEffect)
{
    ConfigureLogText("bundle debug\nprocess debug\n");
    struct Case
    {
        std::string path;
        std::vector<std::string> lines;
    };
    // The first path names no file at all. The second loads but lacks the entry, so only it logs
    // "Loaded.". Both log the missing entry with their path.
    const std::string missing = mLogDir / "absent.so";
    const std::string noEntry = LibraryWithoutEntry();
    const Case cases[] = {
        {missing, {"Library not found - Path = " + missing, "VST Plugin main entry not found (" + missing + ")"}},
        {noEntry, {"Loaded.", "VST Plugin main entry not found (" + noEntry + ")"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The log is cleared per case, so one case's lines cannot satisfy the next case's checks.
        ClearLog();
        CFakeHostVST2 host(&owner, c.path);
        EXPECT_EQ(host.GetEffect(), nullptr);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(WasLogged(line)) << line;
        EXPECT_FALSE(WasLogged("Audio Effect ok"));
        FakeMidiNode out;
        ExpectNoEffectAnswers(host, out);
    }
}

TEST_F(Lifecycle, StartAndStopOrders)
{
    MakeHost(false);
    knobs.Clear();
    Block early;
    host->Process(&early.context); // before Init: nothing reaches the plug-in
    // Init opens with value 0, resumes with 1 and selects program 0. The Process before it left no
    // journal line, so exactly these three calls appear.
    host->Init();
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"effOpen:0", "effMainsChanged:1", "effSetProgram:0"}));
    knobs.Clear();
    // Quit suspends with value 0 before closing.
    host->Quit();
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"effMainsChanged:0", "effClose:0"}));
    // After Quit the plug-in is gone for the host: a second Quit, a block or the destructor reach nothing.
    knobs.Clear();
    host->Quit();
    Block block;
    host->Process(&block.context);
    EXPECT_EQ(host->GetVendorString(), "");
    EXPECT_EQ(host->GetUniqueID(), -1);
    host.reset();
    EXPECT_TRUE(knobs.Lines().empty());
}

TEST_F(Lifecycle, DestroyingAHostClosesItsPlugIn)
{
    // A started host is suspended, then closed, on destruction.
    MakeHost();
    knobs.Clear();
    host.reset();
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"effMainsChanged:0", "effClose:0"}));
    EXPECT_EQ(knobs.LiveEffects(), 0);

    // A host discarded without being started.
    MakeHost(false);
    knobs.Clear();
    host.reset();
    // An unstarted host is only closed, since it was never resumed.
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"effClose:0"}));
    EXPECT_EQ(knobs.LiveEffects(), 0);
}

TEST_F(Lifecycle, DiagnosticsRunOnlyWithBundleAtDebug)
{
    // With bundle only at info the diagnostic run stays off, even with init and fakehost at debug,
    // and the start order is the plain one.
    ConfigureLogText("bundle info\ninit debug\nfakehost debug\n");
    MakeHost();
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"effOpen:0", "effMainsChanged:1", "effSetProgram:0"}));
    EXPECT_FALSE(WasLogged("HOST> Init check sequence..."));
    EXPECT_FALSE(WasLogged("AEffect = "));
}

TEST_F(Lifecycle, DiagnosticsLogThePlugInAndRunFiveBlocks)
{
    ConfigureLogText("bundle debug\ninit debug\nfakehost debug\n");
    knobs.SetPrograms(2, false); // the indexed query answers 0: each program is selected and read
    knobs.SetProgramName(0, "Warm Pad");
    knobs.SetProgramName(1, "Cold Lead");
    knobs.SetParameterCount(1);
    knobs.SetParameter(0, "Cutoff", 0.25f);
    // With bundle at debug, the diagnostic runs between the resume and the program selection. It
    // gathers properties, then selects and names each program. It reads each parameter's name,
    // label and display and asks three can-do queries. It then runs five 512-sample blocks between
    // a resume and a suspend, and ends back on program 0.
    MakeHost();

    const std::vector<std::string> expected = {"effOpen:0",
                                               "effMainsChanged:1",
                                               "effGetEffectName",
                                               "effGetVendorString",
                                               "effGetProductString",
                                               "effGetProgramNameIndexed",
                                               "effSetProgram:0",
                                               "effGetProgramName",
                                               "effGetProgramNameIndexed",
                                               "effSetProgram:1",
                                               "effGetProgramName",
                                               "effGetParamName",
                                               "effGetParamLabel",
                                               "effGetParamDisplay",
                                               "effCanDo",
                                               "effCanDo",
                                               "effCanDo",
                                               "effMainsChanged:1",
                                               "processReplacing:512",
                                               "processReplacing:512",
                                               "processReplacing:512",
                                               "processReplacing:512",
                                               "processReplacing:512",
                                               "effMainsChanged:0",
                                               "effSetProgram:0"};
    std::vector<std::string> calls;
    for (const auto& line : knobs.Lines())
    {
        if (line.call.rfind("eff", 0) != 0 && line.call != "processReplacing")
            continue;
        // Only the open, resume or suspend, and program calls show their value, and blocks show
        // their sample count. Every other call is listed by name alone, so the list still fixes
        // the full order.
        const std::string key =
            line.call == "processReplacing"                                                            ? "samples"
            : line.call == "effOpen" || line.call == "effMainsChanged" || line.call == "effSetProgram" ? "value"
                                                                                                       : "";
        calls.push_back(key.empty() ? line.call : line.call + ":" + line.Value(key));
    }
    EXPECT_EQ(calls, expected);

    // These texts describe a 64-bit build, where AEffect is 192 bytes. The platform check must not
    // report a failure.
    for (const char* text : {"*** This is a 64 Bit Build! ***",
                             "VstIntPtr = 8 Bytes, VstInt32 = 4 Bytes, Pointer = 8 Bytes, AEffect = 192 Bytes",
                             "HOST> Init check sequence...",
                             "HOST> Gathering properties...",
                             "Name = Fake VST2",
                             "Vendor = Velmaro",
                             "Product = Fake VST2 Product",
                             "numPrograms = 2",
                             "numParams = 1",
                             "numInputs = 2",
                             "numOutputs = 2",
                             "Program 0: Warm Pad",
                             "Program 1: Cold Lead",
                             "Iterate Program OK",
                             "Param 0: Cutoff[",
                             "] normalized = 0.25",
                             "Iterate parameters OK",
                             "Can-Do OK",
                             "HOST> Resume effect...",
                             "HOST> Process Replacing...",
                             "HOST> Suspend effect...",
                             "HOST> Done..."})
        EXPECT_TRUE(WasLogged(text)) << text;
    EXPECT_FALSE(WasLogged("Platform verification failed!"));
}

TEST_F(Lifecycle, DiagnosticsNameEachCanDoAnswer)
{
    ConfigureLogText("bundle debug\ninit debug\n");
    const std::pair<int, const char*> cases[] = {{-1, "definitely not!"}, {0, "don't know"}, {1, "yes"}, {7, "?????"}};
    for (const auto& [answer, word] : cases)
    {
        SCOPED_TRACE(word);
        knobs.SetCanDo("receiveVstMidiEvent", answer);
        ClearLog();
        MakeHost();
        const std::string log = Logged();
        const size_t asked = log.find("Can do receiveVstMidiEvent");
        ASSERT_NE(asked, std::string::npos);
        // The word sits on the line after the question, so the check looks only between the end of
        // the question's line and the end of the next line.
        const size_t nextLine = log.find('\n', asked);
        const size_t lineEnd = log.find('\n', nextLine + 1);
        EXPECT_NE(log.substr(nextLine, lineEnd - nextLine).find(word), std::string::npos);
        // The host is stopped and released before the next case, so the next MakeHost starts on a
        // cleared log.
        host->Quit();
        host.reset();
    }
}
