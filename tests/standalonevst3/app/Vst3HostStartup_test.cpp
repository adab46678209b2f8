// The host core's start-up and tear-down without a window: the recording plug-in on the Null device, reached
// through a link as the program's default module is; modules that give no plug-in; the "tmp" folder in the
// user data folder; "--valgrind-test" ending the process before the state files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include "log/Resources.h"
#include "platform/vst3/ModuleLoader.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/NullAudioDevice.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/app/Vst3Host.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using lumbra_test::EnvPath;
using lumbra_test::LogCapture;
using lumbra_test::TempFolder;
using RecordingFixture::RecordingModule;
using Velmaro::Resources;
using Velmaro::Standalone::HostIOManagerOptions;
using Velmaro::Standalone::MidiInputPorts;
using Velmaro::Standalone::NullAudioIODeviceType;
using Velmaro::Standalone::Vst3Host;

namespace
{
// Reports no MIDI devices and opens none, so the host's MIDI input setup does not depend on the
// test machine's hardware.
class NoMidiInputs : public MidiInputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> GetDevices() override { return {}; }
    std::unique_ptr<Port> Open(const juce::MidiDeviceInfo&, juce::MidiInputCallback&) override { return nullptr; }
};

// Runs only the start-up (no window) and keeps the process alive where "--valgrind-test" would end it.
class HeadlessHost : public Vst3Host
{
public:
    explicit HeadlessHost(HostIOManagerOptions inOptions) : Vst3Host(std::move(inOptions)) {}
    // Only startup runs, and its result is returned unchanged, so the tests get the host's
    // start-up code without creating a window.
    int run(const std::string& inModulePath) override { return startup(inModulePath); }
    // Records the exit code instead of ending the process. The sentinel -100 means EndProcess was
    // never called.
    void EndProcess(int inExitCode) override { endedWith = inExitCode; }
    int endedWith = -100;
};

std::string RecordingBundle()
{
    // The bundle location comes from the environment through EnvPath, so the test binary does not
    // carry the build layout.
    return EnvPath("LUMBRA_RECORDING_VST3_BUNDLE");
}

std::string RecordingLibrary()
{
    // The library sits under Contents/<architecture folder>/ inside the bundle, which is where a
    // VST3 bundle keeps its binary.
    return RecordingBundle() + "/Contents/" + Velmaro::Platform::Vst3ArchitectureFolder() + "/recording_plugin.so";
}

std::string BrokenBundle(int inKind)
{
    // Names one build of the broken module, for example kind 3 gives "<dir>/broken_3.vst3".
    return std::string(EnvPath("LUMBRA_BROKEN_VST3_DIR")) + "/broken_" + std::to_string(inKind) + ".vst3";
}

bool Exists(const std::string& inPath)
{
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    std::error_code error;
    return std::filesystem::exists(inPath, error);
}

// The program's user data folder in a temporary ProgramData; only the Null device.
class HostStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Resources::Kill();
        // ProgramData and the program path are the same ones Tmp is built from, so the "tmp"
        // folder checked is the one the host uses.
        ASSERT_TRUE(Resources::GetInstance()->InitSearchFolders(mRoot / "programdata",
                                                                mRoot / "base/bin/x86_64-linux/Lumbra Q"));
    }
    void TearDown() override { Resources::Kill(); }

    HostIOManagerOptions NullOnly()
    {
        HostIOManagerOptions options;
        // Only the Null device type is registered, so the host cannot choose a real sound card.
        options.addDeviceTypes = [](juce::AudioDeviceManager& ioManager) {
            ioManager.addAudioDeviceType(std::make_unique<NullAudioIODeviceType>());
        };
        // The host holds a pointer to the fixture's mMidi, which lives for the whole test.
        options.midiInputs = &mMidi;
        return options;
    }

    std::string Tmp() const { return mRoot / "programdata/Velmaro/Lumbra Q/tmp/"; }

    juce::ScopedJuceInitialiser_GUI mJuce;
    TempFolder mRoot;
    NoMidiInputs mMidi;
};

TEST_F(HostStartup, BringsUpTheLinkedModuleOnTheNullDeviceAndTakesItDownInOrder)
{
    LogCapture log({"init", "exit", "process"});
    // The program's default module is a link named after the program.
    const std::string link = mRoot / "Lumbra Q.vst3";
    // The link points at the recording bundle and is named after the program, and startup receives
    // the link path, not the bundle path.
    std::filesystem::create_directory_symlink(RecordingBundle(), link);

    // The host is made with new because it is reference counted. The final release at the end of
    // the test must return 0 and destroy it.
    auto* host = new HeadlessHost(NullOnly());
    ASSERT_EQ(host->startup(link), 0);
    ASSERT_NE(host->GetPlugin(), nullptr);
    EXPECT_TRUE(host->GetPlugin()->IsValid());
    ASSERT_NE(host->GetIOManager(), nullptr);
    EXPECT_TRUE(host->GetIOManager()->HasCurrentDevice());
    EXPECT_EQ(host->GetIOManager()->GetCurrentAudioDeviceType(), "Null");

    // Fragments of log lines that must appear in this order, possibly with other lines between
    // them.
    const std::vector<std::string> order = {
        "| process         | notice | Loaded.",
        "| process         | notice | Factory Create Ptr found.",
        "[ Velmaro::Standalone::Vst3Host::startup ] On essaye de connecter le processor audio au device audio",
        "[ Velmaro::Standalone::Vst3Host::startup ] Processor Connecte au device audio",
        "[ Velmaro::Standalone::Vst3Host::startup ] Initialize du controller",
    };
    const std::vector<std::string> lines = log.Lines();
    size_t at = 0;
    // One pass over the lines moves on only when the next expected fragment is found. A fragment
    // logged too early leaves the count short.
    for (const std::string& line : lines)
        if (at < order.size() && line.find(order[at]) != std::string::npos)
            ++at;
    EXPECT_EQ(at, order.size()) << "missing or out of order: " << (at < order.size() ? order[at] : "");
    EXPECT_FALSE(log.Contains("assert fail"));

    {
        // Both sides know the host by its name.
        const RecordingModule module(RecordingLibrary());
        ASSERT_TRUE(module.IsOpen());
        const auto initialised = module.Calls("Processor::initialize");
        ASSERT_EQ(initialised.size(), 1u);
        // The processor and the controller are each initialised once, and both receive the same
        // host name.
        EXPECT_EQ(initialised[0].Value("host"), "Standalone_Velmaro");
        ASSERT_EQ(module.Calls("Controller::initialize").size(), 1u);
        EXPECT_EQ(module.Calls("Controller::initialize")[0].Value("host"), "Standalone_Velmaro");
    }

    // "tmp" is made owner-only in the user data folder.
    struct stat st = {};
    ASSERT_EQ(::stat(Tmp().c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, and 0700 means the owner alone may read,
    // write and enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without test mode, quit leaves endedWith at its sentinel. It drops the plug-in and the IO
    // manager, and it saves the processor and controller state into the "tmp" folder.
    host->quit();
    EXPECT_EQ(host->endedWith, -100);
    EXPECT_EQ(host->GetPlugin(), nullptr);
    EXPECT_EQ(host->GetIOManager(), nullptr);
    EXPECT_TRUE(log.Contains("save succeeded"));
    EXPECT_TRUE(Exists(Tmp() + "lastpresetp.pref"));
    EXPECT_TRUE(Exists(Tmp() + "lastpresetc.pref"));
    EXPECT_TRUE(log.Contains("| notice | In : Vst3Host.cpp:"));
    EXPECT_TRUE(log.Contains("| debug  | Out : Vst3Host.cpp:"));
    // The module is gone: opening it only if loaded finds nothing.
    EXPECT_FALSE(RecordingModule(RecordingLibrary()).IsOpen());
    // Zero means the creator's reference was the last one, so the host is destroyed here.
    EXPECT_EQ(host->release(), 0u);
}

TEST_F(HostStartup, ModulesThatGiveNoPluginFailWithTheirStepsLogged)
{
    std::filesystem::create_directories(mRoot / "junk.vst3/Contents/x86_64-linux");
    // A bundle with the right layout whose .so is plain text, so only loading the library itself
    // can fail.
    lumbra_test::WriteFile(mRoot / "junk.vst3/Contents/x86_64-linux/junk.so", "not a shared object");
    struct Case
    {
        std::string path;
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
    };
    const std::string notFound = "| notice | Library not found - Path = ";
    const std::string loaded = "| notice | Loaded.";
    const std::string noEntry = "| error  | ERROR : ";
    const std::string entryFound = "| notice | Factory Create Ptr found.";
    // The empty path shows as nothing before the newline, and quotes stay in the path. Each
    // broken_<kind> bundle fails one step later than the kind before it, so each case checks the
    // step it reaches and one it must not reach.
    const std::vector<Case> cases = {
        {"", {notFound + "\n"}, {loaded}},
        {"/nonexistent/x.vst3", {notFound + "/nonexistent/x.vst3"}, {loaded}},
        // Quotes that reach the loader stay in the path and show.
        {"\"" + RecordingBundle() + "\"", {notFound + "\"" + RecordingBundle() + "\""}, {loaded}},
        {mRoot / "junk.vst3", {notFound + mRoot / "junk.vst3", "cannot load VST3 module"}, {loaded}},
        {BrokenBundle(1), {loaded, noEntry, "exports no GetPluginFactory"}, {entryFound}},
        {BrokenBundle(2), {loaded, entryFound, "gave no plug-in factory"}, {noEntry}},
        {BrokenBundle(3), {entryFound, "HOST no class \"Audio Module Class\" in " + BrokenBundle(3)}, {noEntry}},
        {BrokenBundle(4), {entryFound, "has no processor or no controller"}, {"Initialize du controller"}},
    };
    for (const Case& c : cases)
    {
        LogCapture log({"init", "exit", "process"});
        // The base class's own run is used here, and it is expected to return -1 without ever
        // making a window.
        auto* host = new Vst3Host(NullOnly());
        // run stops before the window.
        EXPECT_EQ(host->run(c.path), -1) << c.path;
        for (const std::string& text : c.logged)
            EXPECT_TRUE(log.Contains(text)) << c.path << ": " << text;
        for (const std::string& text : c.notLogged)
            EXPECT_FALSE(log.Contains(text)) << c.path << ": " << text;
        EXPECT_TRUE(log.Contains("[ Velmaro::Standalone::Vst3Host::run ] HOST returning -1...")) << c.path;
        EXPECT_EQ(host->GetIOManager(), nullptr) << c.path;
        EXPECT_EQ(host->GetWindow(), nullptr) << c.path;
        // quit and release still run cleanly on a host whose start-up failed, and the release
        // returns 0.
        host->quit();
        EXPECT_EQ(host->release(), 0u);
        // Nothing was saved for a plug-in that never came up.
        EXPECT_FALSE(Exists(Tmp() + "lastpresetp.pref")) << c.path;
        EXPECT_FALSE(Exists(Tmp() + "standalone.pref")) << c.path;
    }
}

TEST_F(HostStartup, ValgrindTestEndsTheProcessBeforeTheStateFiles)
{
    {
        // Here the host lives on the stack and is destroyed at the end of the block, after quit.
        HeadlessHost host(NullOnly());
        // The whole command line is parsed, so --valgrind-test puts the host in test mode before
        // start-up succeeds.
        ASSERT_EQ(host.commandLineRun("--plugin-path " + RecordingBundle() + " --valgrind-test"), 0);
        host.quit();
        // In test mode quit ends the process with 0 right away, before the teardown and the saving
        // seen in the first test.
        EXPECT_EQ(host.endedWith, 0);
        // The process would have ended here: the device and the plug-in were not touched.
        EXPECT_NE(host.GetIOManager(), nullptr);
        EXPECT_NE(host.GetPlugin(), nullptr);
        EXPECT_FALSE(Exists(Tmp() + "lastpresetp.pref"));
        EXPECT_FALSE(Exists(Tmp() + "lastpresetc.pref"));
    }
    // A run that failed does not end as a success.
    HeadlessHost failed(NullOnly());
    EXPECT_EQ(failed.commandLineRun("--plugin-path /nonexistent/x.vst3 --valgrind-test"), -1);
    failed.quit();
    // A run that failed, with -1 from commandLineRun, ends the process with code 1.
    EXPECT_EQ(failed.endedWith, 1);
}
} // namespace
