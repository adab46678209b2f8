// The hosted plug-in over the recording fixture: instances, buses, state files, MIDI controllers, editor frame.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "log/Resources.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "standalonevst3/src/HostWindowInterface.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using RecordingFixture::JournalLine;
using RecordingFixture::RecordingModule;
using Velmaro::Standalone::IHostWindow;
using Velmaro::Standalone::Vst3Plugin;
using Velmaro::Standalone::Vst3PluginLoader;

namespace
{
// Environment variables that name two fixture bundles: one with separate processor and controller
// objects, and one with a single object that plays both parts.
constexpr const char* kSeparateBundle = "LUMBRA_RECORDING_VST3_BUNDLE";
constexpr const char* kSingleBundle = "LUMBRA_RECORDING_SINGLE_VST3_BUNDLE";
// The fake window reports these heights, and the plug-in adds them to the editor's height when it
// sizes the window.
constexpr int kTitleBar = 25;
constexpr int kMenuBar = 24;

// Records what the plug-in sets on its window, so tests can read back the size, visibility and
// owner.
class FakeHostWindow : public IHostWindow
{
public:
    // A fixed handle. The fixture's View::attached line reports it back as parent=4a0001.
    void* GetSubWindowHandle() override { return reinterpret_cast<void*>(uintptr_t{0x4a0001}); }
    void SetWindowSize(int inWidth, int inHeight) override
    {
        mWidth = inWidth;
        mHeight = inHeight;
    }
    int GetTitleBarHeight() const override { return kTitleBar; }
    int GetMenuBarHeight() const override { return kMenuBar; }
    void SetVisible(bool inVisible) override { mVisible = inVisible; }
    void SetPlugin(Vst3Plugin* inPlugin) override { mPlugin = inPlugin; }

    int mWidth = 0;
    int mHeight = 0;
    bool mVisible = false;
    Vst3Plugin* mPlugin = nullptr;
};

// Keeps journal order, matches any of the given call names, and joins call and details with a
// space (just the call when details are empty).
std::vector<std::string> CallsOf(const std::vector<JournalLine>& inLines, const std::vector<std::string>& inCalls)
{
    std::vector<std::string> found;
    for (const JournalLine& line : inLines)
        for (const std::string& call : inCalls)
            if (line.call == call)
                found.push_back(line.details.empty() ? line.call : line.call + " " + line.details);
    return found;
}

// Hashes the file with the same function the fixture uses for the bytes it journals, so a file can
// be compared with what getState produced.
std::string FileHash(const std::string& inPath)
{
    const std::string bytes = lumbra_test::ReadFile(inPath);
    return RecordingFixture::HashText(
        RecordingFixture::Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// One loaded fixture module, its journal, and plug-ins made from it with a state folder of the test's own.
class PluginSession : public ::testing::Test
{
protected:
    // A failed ASSERT here returns from Load only. The journal is opened at the resolved module
    // path and cleared so that load-time calls don't count.
    void Load(const char* inBundleVariable)
    {
        const std::string bundle = lumbra_test::EnvPath(inBundleVariable);
        ASSERT_TRUE(mModule.Load(bundle)) << mModule.GetError();
        std::string error;
        // error is filled only on failure and is not read; the IsOpen check below catches a bad
        // path.
        mRecording = std::make_unique<RecordingModule>(Velmaro::Platform::ResolveVst3ModulePath(bundle, error));
        ASSERT_TRUE(mRecording->IsOpen());
        mRecording->Clear();
    }

    std::unique_ptr<Vst3PluginLoader> MakeLoader()
    {
        PClassInfo2 info;
        // The loader takes the plain PClassInfo, so the fields it uses are copied out of the
        // PClassInfo2 found in the factory.
        EXPECT_TRUE(mModule.FindClass(kVstAudioEffectClass, info));
        return std::make_unique<Vst3PluginLoader>(
            mModule.GetFactory(), PClassInfo(info.cid, info.cardinality, info.category, info.name), &mHost);
    }

    // A plug-in as the host makes it: constructed, then its controller initialised.
    IPtr<Vst3Plugin> Start()
    {
        // The scale lambda reads mScale at each call, so a test that changes mScale later changes
        // how later resizes are computed.
        IPtr<Vst3Plugin> plugin = owned(new Vst3Plugin(MakeLoader(), mStateFolder, [this] { return mScale; }));
        EXPECT_TRUE(plugin->initController());
        return plugin;
    }

    // mStateFolder ends in '/', so the file name is appended directly.
    std::string ProcessorFile() const { return mStateFolder + Vst3Plugin::kProcessorStateFileName; }
    std::string ControllerFile() const { return mStateFolder + Vst3Plugin::kControllerStateFileName; }

    // Pumps the message loop until the journal holds the call (false after a generous bound: a hang).
    bool PumpUntil(const std::string& inCall, size_t inCount = 1)
    {
        // Counts matching journal lines after each pump, so inCount = 2 waits for the second call.
        return lumbra_test::PumpUntil([&] { return mRecording->Calls(inCall).size() >= inCount; });
    }

    // Members are destroyed in reverse order, so the journal and module go before the log capture
    // and the GUI initialiser.
    juce::ScopedJuceInitialiser_GUI mJuce;
    lumbra_test::LogCapture mLog{{"init", "exit", "state", "parameters", "gui"}};
    lumbra_test::TempFolder mFolder;
    std::string mStateFolder = mFolder / "data/tmp/";
    double mScale = 1.0;
    // The journal writes this host name with an underscore in place of the space, as the
    // initialize check below expects.
    Velmaro::Platform::Vst3HostApplication mHost{"Lumbra Q"};
    Velmaro::Platform::Vst3Module mModule;
    std::unique_ptr<RecordingModule> mRecording;
};

using Vst3PluginLoaderTest = PluginSession;
using Vst3PluginTest = PluginSession;

TEST_F(Vst3PluginLoaderTest, CreatesBothInstancesAndReleasesExactlyItsReferences)
{
    struct Case
    {
        const char* bundle;
        size_t creations;
        std::vector<std::string> terminations;
        bool single;
    };
    // The separate bundle creates two objects, each terminated once. The single bundle creates one
    // object that serves as both component and controller.
    for (const Case& c : {Case{kSeparateBundle, 2, {"Processor::terminate", "Controller::terminate"}, false},
                          Case{kSingleBundle, 1, {"Single::terminate"}, true}})
    {
        SCOPED_TRACE(c.bundle);
        Load(c.bundle);
        {
            const std::unique_ptr<Vst3PluginLoader> loader = MakeLoader();
            // The controller exists only once getComponent has run, so asking first returns null
            // and creates nothing.
            EXPECT_EQ(loader->getController(), nullptr); // creates nothing
            ASSERT_NE(loader->getComponent(), nullptr);
            EXPECT_NE(loader->getController(), nullptr);
            EXPECT_EQ(loader->IsSingleComponent(), c.single);
            EXPECT_EQ(mRecording->Calls("Factory::createInstance").size(), c.creations);
            for (const JournalLine& line : mRecording->Lines())
            {
                if (line.call.find("::initialize") != std::string::npos)
                {
                    // Every initialize call, processor or controller, got this host and returned
                    // 0.
                    EXPECT_EQ(line.details, "host=Lumbra_Q result=0");
                }
            }

            loader->ReleaseInstances();
            const std::vector<JournalLine> lines = mRecording->Lines();
            EXPECT_EQ(CallsOf(lines, {"Processor::terminate", "Controller::terminate", "Single::terminate"}),
                      c.terminations);
            // No fixture object outlives ReleaseInstances, so every reference the loader took has
            // been given back.
            EXPECT_EQ(mRecording->LiveObjects(), 0);
        }
        // The journal and module are closed so that the next case can load the other bundle fresh.
        mRecording.reset();
        mModule.Unload();
    }
}

TEST_F(Vst3PluginLoaderTest, MissingProcessorIsLoggedAndLeavesAnInvalidPluginThatSavesNothing)
{
    Load(kSeparateBundle);
    lumbra_test::WriteFile(ProcessorFile(), "earlier processor state");
    lumbra_test::WriteFile(ControllerFile(), "earlier controller state");

    // A class id the factory does not know, so creating the component fails.
    const TUID unknown = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto loader = std::make_unique<Vst3PluginLoader>(mModule.GetFactory(),
                                                     PClassInfo(unknown, 0, kVstAudioEffectClass, "None"), &mHost);
    {
        // The plug-in takes ownership of the loader through the move.
        const IPtr<Vst3Plugin> plugin = owned(new Vst3Plugin(std::move(loader), mStateFolder));
        EXPECT_FALSE(plugin->IsValid());
        EXPECT_FALSE(plugin->initController());
    }
    // Each failure along the way is logged: no processor, the two null checks, the failed widget
    // creation and the missing controller.
    for (const char* text :
         {"HOST Failed to create instance of PROCESSOR", "assert fail  => mComponent != NULL",
          "assert fail  => mController != NULL", "HOST error on widget creation", "HOST - no controller"})
        EXPECT_TRUE(mLog.Contains(text)) << text;
    EXPECT_TRUE(mLog.Contains("[ Velmaro::Standalone::Vst3PluginLoader::getComponent ] HOST error on widget creation"));
    // The state of the last good run stays.
    EXPECT_EQ(lumbra_test::ReadFile(ProcessorFile()), "earlier processor state");
    EXPECT_EQ(lumbra_test::ReadFile(ControllerFile()), "earlier controller state");
    EXPECT_FALSE(mLog.Contains("save failed"));
}

TEST_F(Vst3PluginTest, ActivatesTheBusesInOrderAndConnectsBothSidesThroughThePrivateThread)
{
    Load(kSeparateBundle);
    const IPtr<Vst3Plugin> plugin = Start();
    ASSERT_TRUE(plugin->IsValid());
    std::vector<std::string> buses;
    for (const JournalLine& line : mRecording->Calls("Processor::activateBus"))
        buses.push_back(line.Value("type") + " " + line.Value("dir") + " " + line.Value("index") + " " +
                        line.Value("state"));
    // Each bus is switched on in this order: audio input, event input, then audio output.
    EXPECT_EQ(buses, (std::vector<std::string>{"audio in 0 1", "event in 0 1", "audio out 0 1"}));

    // A message sent and released at once by the controller reaches the processor, and its answer the
    // controller, both later on the private thread.
    ASSERT_EQ(mRecording->SendPing(), 0);
    ASSERT_TRUE(PumpUntil("Controller::notify"));
    const std::vector<JournalLine> processorGot = mRecording->Calls("Processor::notify");
    const std::vector<JournalLine> controllerGot = mRecording->Calls("Controller::notify");
    ASSERT_EQ(processorGot.size(), 1u);
    ASSERT_EQ(controllerGot.size(), 1u);
    EXPECT_EQ(processorGot[0].Value("id"), "ping");
    EXPECT_EQ(controllerGot[0].Value("id"), "pong");
    // Both notifications run on the same thread, which is not the test's thread, so the message
    // went through the plug-in's own thread and not through a direct call.
    EXPECT_NE(processorGot[0].thread, RecordingFixture::ThreadTag());
    EXPECT_EQ(controllerGot[0].thread, processorGot[0].thread);
}

TEST_F(Vst3PluginTest, FirstStartFindsNoFilesSavesTheStatesAndTheNextStartRestoresThemInOrder)
{
    Load(kSeparateBundle);
    Start();
    const std::string method = "[ Velmaro::Standalone::Vst3Plugin::initController ] ";
    const std::vector<std::string> lines = mLog.Lines();
    std::vector<std::string> notFound;
    for (const std::string& line : lines)
        if (line.find("Failed to find ") != std::string::npos)
            notFound.push_back(line);
    // The controller file is looked up first, then the processor file. Each miss is logged once.
    ASSERT_EQ(notFound.size(), 2u);
    EXPECT_NE(notFound[0].find(method + "Failed to find " + ControllerFile()), std::string::npos) << notFound[0];
    EXPECT_NE(notFound[1].find(method + "Failed to find " + ProcessorFile()), std::string::npos) << notFound[1];
    EXPECT_TRUE(mLog.Contains(method + "No states files recorded"));
    EXPECT_TRUE(mLog.Contains("Vst3Plugin.cpp:"));
    // With no files found, no state is restored.
    EXPECT_TRUE(mRecording->Calls("Processor::setState").empty());

    // Start() gave its plug-in back already: it saved on the way out.
    const JournalLine processorState = mRecording->Calls("Processor::getState").at(0);
    const JournalLine controllerState = mRecording->Calls("Controller::getState").at(0);
    EXPECT_TRUE(mLog.Contains("ControllerStateFile = " + ControllerFile()));
    EXPECT_TRUE(mLog.Contains("ProcessorStateFile = " + ProcessorFile()));
    EXPECT_TRUE(mLog.Contains("save succeeded"));
    EXPECT_TRUE(mLog.Contains("TERMINATE PLUGIN"));
    // Each saved file matches, in size and hash, the bytes that getState journaled, so the state
    // was written unchanged.
    EXPECT_EQ(std::to_string(std::filesystem::file_size(ProcessorFile())), processorState.Value("bytes"));
    EXPECT_EQ(FileHash(ProcessorFile()), processorState.Value("hash"));
    EXPECT_EQ(std::to_string(std::filesystem::file_size(ControllerFile())), controllerState.Value("bytes"));
    EXPECT_EQ(FileHash(ControllerFile()), controllerState.Value("hash"));

    mRecording->Clear();
    mLog.Clear();
    Start();
    const std::string p = processorState.Value("hash");
    const std::string c = controllerState.Value("hash");
    // The restore order is the processor's state, then the same processor bytes to the
    // controller's setComponentState, then the controller's own state. 64 is the fixture's state
    // size, and every call returned 0.
    EXPECT_EQ(
        CallsOf(mRecording->Lines(), {"Processor::setState", "Controller::setComponentState", "Controller::setState"}),
        (std::vector<std::string>{"Processor::setState bytes=64 hash=" + p + " result=0",
                                  "Controller::setComponentState bytes=64 hash=" + p + " result=0",
                                  "Controller::setState bytes=64 hash=" + c + " result=0"}));
    EXPECT_FALSE(mLog.Contains("Failed to find "));
}

TEST_F(Vst3PluginTest, OneObjectPluginRestoresItsStatesAndGoesDownOnce)
{
    Load(kSingleBundle);
    Start();
    mRecording->Clear();
    IPtr<Vst3Plugin> plugin = Start();
    EXPECT_TRUE(plugin->IsValid());
    // Three restores go to the one object: processor state to setState, the same bytes to
    // setComponentState, and controller state to setState.
    EXPECT_EQ(CallsOf(mRecording->Lines(), {"Single::setState", "Single::setComponentState"}).size(), 3u);
    // One object is both sides, so nothing is connected.
    EXPECT_TRUE(mRecording->Calls("Single::connect").empty());
    plugin = nullptr;
    // Dropping the last reference saves and then terminates the single object exactly once.
    EXPECT_EQ(mRecording->Calls("Single::terminate").size(), 1u);
    EXPECT_EQ(mRecording->LiveObjects(), 0);
    EXPECT_TRUE(mLog.Contains("save succeeded"));
}

TEST_F(Vst3PluginTest, StateFilesLiveInTmpBesideTheResourcesFolderUnlessToldOtherwise)
{
    Velmaro::Resources* resources = Velmaro::Resources::GetInstance();
    // With an empty resources folder the state folder is empty too.
    resources->SetResourcesFolder("");
    EXPECT_EQ(IPtr<Vst3Plugin>(owned(new Vst3Plugin(nullptr)))->GetStateFolder(), "");
    resources->SetResourcesFolder("/opt/product/data/resources/");
    // The folder is tmp/ beside the resources folder, one level up: .../data/resources/ gives
    // .../data/tmp/.
    EXPECT_EQ(IPtr<Vst3Plugin>(owned(new Vst3Plugin(nullptr)))->GetStateFolder(), "/opt/product/data/tmp/");
    // An explicit folder is used as given, with a trailing slash added.
    EXPECT_EQ(IPtr<Vst3Plugin>(owned(new Vst3Plugin(nullptr, "/elsewhere")))->GetStateFolder(), "/elsewhere/");
    // Resources is a singleton, so the folder is reset for the tests that follow.
    resources->SetResourcesFolder("");
}

TEST_F(Vst3PluginTest, OneFileAloneRestoresNothing)
{
    Load(kSeparateBundle);
    // Each pass leaves one of the two files only: the missing one is logged, and neither state is
    // restored.
    for (const bool processorFile : {true, false})
    {
        std::filesystem::remove_all(mStateFolder);
        lumbra_test::WriteFile(processorFile ? ProcessorFile() : ControllerFile(), std::string(64, 'x'));
        mRecording->Clear();
        mLog.Clear();
        {
            const IPtr<Vst3Plugin> plugin = owned(new Vst3Plugin(MakeLoader(), mStateFolder));
            plugin->initController();
            EXPECT_EQ(mLog.Count("Failed to find "), 1u);
            EXPECT_TRUE(mLog.Contains("No states files recorded"));
            EXPECT_TRUE(CallsOf(mRecording->Lines(),
                                {"Processor::setState", "Controller::setComponentState", "Controller::setState"})
                            .empty());
        }
    }
}

TEST_F(Vst3PluginTest, LargeStatesRoundTripByteForByte)
{
    Load(kSeparateBundle);
    // The largest state a fixed buffer of the old design held, and one beyond it.
    for (const size_t size : {size_t{983040}, size_t{4} * 1024 * 1024})
    {
        SCOPED_TRACE(size);
        std::filesystem::remove_all(mStateFolder);
        mRecording->SetStateSize(RecordingFixture::kProcessorState, size);
        // The controller's state is one byte larger, so mixing up the two files would show in the
        // sizes.
        mRecording->SetStateSize(RecordingFixture::kControllerState, size + 1);
        mRecording->Clear();
        Start();
        const std::string p = mRecording->Calls("Processor::getState").at(0).Value("hash");
        const std::string c = mRecording->Calls("Controller::getState").at(0).Value("hash");
        EXPECT_EQ(std::filesystem::file_size(ProcessorFile()), size);
        EXPECT_EQ(std::filesystem::file_size(ControllerFile()), size + 1);

        mRecording->Clear();
        // The second start restores every byte: the same size and hash go to each of the three
        // restore calls.
        Start();
        const std::string n = std::to_string(size);
        const std::string m = std::to_string(size + 1);
        EXPECT_EQ(CallsOf(mRecording->Lines(),
                          {"Processor::setState", "Controller::setComponentState", "Controller::setState"}),
                  (std::vector<std::string>{"Processor::setState bytes=" + n + " hash=" + p + " result=0",
                                            "Controller::setComponentState bytes=" + n + " hash=" + p + " result=0",
                                            "Controller::setState bytes=" + m + " hash=" + c + " result=0"}));
    }
}

// A save that fails, however it fails (a state refused, a disk that takes the smaller file but not the larger
// one, a disk that takes nothing), leaves the previous state files as they were, and no temporary file.
TEST_F(Vst3PluginTest, AFailedSaveLeavesThePreviousStateFilesAsTheyWere)
{
    Load(kSeparateBundle);
    struct Case
    {
        const char* name;
        int refused;          // a state kind the plug-in refuses, -1 for none
        rlim_t writableBytes; // the largest file the process may write, RLIM_INFINITY for any
    };
    const std::vector<Case> cases = {
        {"processor state refused", RecordingFixture::kProcessorState, RLIM_INFINITY},
        {"controller state refused", RecordingFixture::kControllerState, RLIM_INFINITY},
        {"disk full after the processor's file", -1, 1024},
        {"disk full from the start", -1, 16},
    };
    // Writes past the limit fail with EFBIG instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(mStateFolder);
        mRecording->SetStateSize(RecordingFixture::kProcessorState, 64);
        mRecording->SetStateSize(RecordingFixture::kControllerState, 64);
        Start(); // a good save first
        const std::string processorBefore = lumbra_test::ReadFile(ProcessorFile());
        const std::string controllerBefore = lumbra_test::ReadFile(ControllerFile());
        ASSERT_EQ(processorBefore.size(), 64u);

        // Different states this time, the controller's larger than the processor's.
        mRecording->SetStateSize(RecordingFixture::kProcessorState, 100);
        // The limit cases depend on these sizes. At 1024 bytes the 100-byte processor file fits
        // but the 4096-byte controller file does not. At 16 bytes the processor file already
        // fails.
        mRecording->SetStateSize(RecordingFixture::kControllerState, 4096);
        if (c.refused >= 0)
            mRecording->RefuseGetState(c.refused, true);
        rlimit saved = {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = c.writableBytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        mLog.Clear();
        // The plug-in from Start is released at the end of this statement, so the save runs here
        // under the limit.
        Start();
        // The limit goes back right after the save, so the reads and the folder scan below are not
        // limited.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        if (c.refused >= 0)
            mRecording->RefuseGetState(c.refused, false);

        EXPECT_TRUE(mLog.Contains("[ Velmaro::Standalone::Vst3Plugin::~Vst3Plugin ] save failed"));
        EXPECT_FALSE(mLog.Contains("save succeeded"));
        EXPECT_EQ(lumbra_test::ReadFile(ProcessorFile()), processorBefore);
        EXPECT_EQ(lumbra_test::ReadFile(ControllerFile()), controllerBefore);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mStateFolder))
            ++entries;
        // Two entries: the two old files, and no temporary file left over.
        EXPECT_EQ(entries, 2u);
    }
    std::signal(SIGXFSZ, previousHandler);
}

TEST_F(Vst3PluginTest, RejectedStatesAreLoggedAndTheOtherStepsStillRun)
{
    Load(kSeparateBundle);
    Start();
    // Both kinds of state are refused on restore, to show that no refusal stops the steps after
    // it.
    mRecording->RefuseSetState(RecordingFixture::kProcessorState, true);
    mRecording->RefuseSetState(RecordingFixture::kControllerState, true);
    mLog.Clear();
    mRecording->Clear();
    Start();
    // Each refused call is logged with its exact expression. The processor's line also names the
    // source file.
    EXPECT_TRUE(mLog.Contains("assert fail  => mProcessor->setState(&stream_p) == Steinberg::kResultOk\nat file : "
                              "Vst3Plugin.cpp +"));
    EXPECT_TRUE(mLog.Contains("assert fail  => Steinberg::kResultOk== mController->setComponentState(&stream_p)"));
    EXPECT_TRUE(mLog.Contains("assert fail  => Steinberg::kResultOk== mController->setState(&stream_c)"));
    // The controller's own state is still restored once, after both processor-state calls were
    // refused.
    EXPECT_EQ(mRecording->Calls("Controller::setState").size(), 1u);
}

TEST_F(Vst3PluginTest, StateFileAbove64MiBIsRefused)
{
    Load(kSeparateBundle);
    Start();
    // A sparse file: large without costing the disk.
    ASSERT_EQ(::truncate(ProcessorFile().c_str(), Vst3Plugin::kMaxStateFileSize + 1), 0);
    mLog.Clear();
    mRecording->Clear();
    Start();
    EXPECT_TRUE(mLog.Contains("state file too large, not restored: " + ProcessorFile()));
    // A refused processor file skips both places that take processor state: the processor's
    // setState and the controller's setComponentState.
    EXPECT_TRUE(mRecording->Calls("Processor::setState").empty());
    EXPECT_TRUE(mRecording->Calls("Controller::setComponentState").empty());
    // The controller file is within the limit, so it is still restored.
    EXPECT_EQ(mRecording->Calls("Controller::setState").size(), 1u);
}

TEST_F(Vst3PluginTest, MidiControllersBecomeEditsOfTheNextBlockAndReachTheControllerOnTheMessageThread)
{
    Load(kSeparateBundle);
    // Channel 0 controller 7 maps to parameter 2, and channel 15 controller 129 maps to parameter
    // 3.
    mRecording->SetMidiMapping(0, 7, 2);
    mRecording->SetMidiMapping(15, 129, 3);
    IPtr<Vst3Plugin> plugin = Start();
    const std::string messageThread = RecordingFixture::ThreadTag();
    mRecording->Clear();

    struct Block
    {
        tresult unassigned = kResultOk;
        tresult badChannel = kResultOk;
        int32 changesAfterUnassigned = -1;
        tresult outOfRange = kResultFalse;
        tresult pitchBend = kResultFalse;
        std::vector<std::string> points;
    } block;
    // The audio thread: what the MIDI conversion and the device callback do.
    std::thread audio([&] {
        // Controller 8 has no mapping on channel 0, so it is refused.
        block.unassigned = plugin->SendMidiController(0, 8, 0.5f);
        // Channel 16 is out of range and is refused.
        block.badChannel = plugin->SendMidiController(16, 7, 0.5f);
        block.changesAfterUnassigned = plugin->GetInputParameterChanges()->getParameterCount();
        // 1.5 is outside 0..1: an assertion is logged, yet the value is still queued and the call
        // returns kResultOk.
        block.outOfRange = plugin->SendMidiController(0, 7, 1.5f);
        block.pitchBend = plugin->SendMidiController(15, 129, 0.25f);
        IParameterChanges* changes = plugin->GetInputParameterChanges();
        for (int32 i = 0; i < changes->getParameterCount(); ++i)
        {
            IParamValueQueue* queue = changes->getParameterData(i);
            for (int32 k = 0; k < queue->getPointCount(); ++k)
            {
                int32 offset = -1;
                ParamValue value = -1;
                queue->getPoint(k, offset, value);
                block.points.push_back(std::to_string(queue->getParameterId()) + ":" + std::to_string(offset) + ":" +
                                       std::to_string(value));
            }
        }
    });
    audio.join();

    EXPECT_EQ(block.unassigned, kResultFalse);
    EXPECT_EQ(block.badChannel, kResultFalse);
    EXPECT_EQ(block.changesAfterUnassigned, 0);
    EXPECT_EQ(block.outOfRange, kResultOk);
    EXPECT_EQ(block.pitchBend, kResultOk);
    EXPECT_TRUE(mLog.Contains("assert fail  => inValue >= 0.f && inValue <= 1.f\nat file : Vst3Plugin.cpp +"));
    // Only the two accepted controllers queue points, each at offset 0. std::to_string prints six
    // decimals.
    EXPECT_EQ(block.points, (std::vector<std::string>{"2:0:1.500000", "3:0:0.250000"}));

    // Controller updates are not made on the audio thread; they wait for the message loop, so the
    // test pumps until both arrive.
    ASSERT_TRUE(PumpUntil("Controller::setParamNormalized", 2));
    const std::vector<JournalLine> shown = mRecording->Calls("Controller::setParamNormalized");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Value("id"), "2");
    EXPECT_EQ(shown[0].Value("value"), "1.5");
    EXPECT_EQ(shown[1].Value("id"), "3");
    for (const JournalLine& line : shown)
        EXPECT_EQ(line.thread, messageThread);
    // Asked off the audio thread only.
    for (const JournalLine& line : mRecording->Calls("Controller::getMidiControllerAssignment"))
        EXPECT_EQ(line.thread, messageThread);

    // A changed assignment counts once the controller says so.
    mRecording->SetMidiMapping(1, 10, 1);
    tresult beforeRestart = kResultOk;
    std::thread([&] { beforeRestart = plugin->SendMidiController(1, 10, 0.5f); }).join();
    EXPECT_EQ(beforeRestart, kResultFalse);
    // After the controller's restart request the mapping is read again, and channel 1 controller
    // 10 now maps.
    EXPECT_EQ(mRecording->RestartComponent(32), 0);
    tresult afterRestart = kResultFalse;
    std::thread([&] { afterRestart = plugin->SendMidiController(1, 10, 0.5f); }).join();
    EXPECT_EQ(afterRestart, kResultOk);
    // The plug-in is dropped here, while the fixture is still loaded.
    plugin = nullptr;
}

TEST_F(Vst3PluginTest, EditorIsSizedFollowsResizesRunsOnTheMessageLoopAndIsRemovedOnce)
{
    Load(kSeparateBundle);
    // At scale 1.25 the window is the view size divided by 1.25.
    mScale = 1.25;
    IPtr<Vst3Plugin> plugin = Start();
    const std::string messageThread = RecordingFixture::ThreadTag();
    mRecording->Clear();
    mLog.Clear();
    FakeHostWindow window;

    EXPECT_EQ(plugin->SetPluginWindow(&window), &window);
    ASSERT_NE(plugin->GetView(), nullptr);
    EXPECT_EQ(mRecording->Calls("Controller::createView").at(0).details, "name=Lumbra_Q");
    EXPECT_EQ(window.mWidth, 640);
    // The editor asks for 800x600 (the first onSize below). The width is 800 * 4 / 5 = 640. The
    // height is (600 + 25 + 24) * 4 / 5 = 2596 / 5, which integer division makes 519.
    EXPECT_EQ(window.mHeight, (600 + kTitleBar + kMenuBar) * 4 / 5);
    EXPECT_TRUE(window.mVisible);
    // The window is told which plug-in owns it.
    EXPECT_EQ(window.mPlugin, plugin.get());
    EXPECT_TRUE(mLog.Contains("In : Vst3Plugin.cpp:"));
    EXPECT_TRUE(mLog.Contains("[ Velmaro::Standalone::Vst3Plugin::SetPluginWindow ]  Attach View"));
    EXPECT_TRUE(mLog.Contains("[ Velmaro::Standalone::Vst3Plugin::SetPluginWindow ]  set view visible"));
    // The frame comes before the parent: the editor finds the run loop while it attaches.
    EXPECT_EQ(CallsOf(mRecording->Lines(), {"View::setFrame", "View::attached"}),
              (std::vector<std::string>{"View::setFrame frame=1",
                                        "View::attached type=X11EmbedWindowID parent=4a0001 result=0"}));
    // The editor found the run loop while it was being attached.
    EXPECT_EQ(mRecording->Calls("View::runLoop").at(0).details, "found=1");

    // The view's resize requests: the window at the display's scale, the view at the size it asked for.
    EXPECT_EQ(mRecording->RequestViewResize(800, 600), 0);
    // The resize to 800x600 at scale 1.25 gives the same 640 by 519 as the first sizing.
    EXPECT_EQ(window.mWidth, 640);
    EXPECT_EQ(window.mHeight, 519);
    mScale = 1.0;
    EXPECT_EQ(mRecording->RequestViewResize(1000, 700), 0);
    EXPECT_EQ(window.mWidth, 1000);
    // At scale 1.0 the window is 1000 wide and 700 + 25 + 24 = 749 high. The view itself receives
    // the size it asked for both times.
    EXPECT_EQ(window.mHeight, 700 + kTitleBar + kMenuBar);
    EXPECT_EQ(CallsOf(mRecording->Lines(), {"View::onSize"}),
              (std::vector<std::string>{"View::onSize width=800 height=600", "View::onSize width=1000 height=700"}));

    // Its descriptor and timer run on the message loop.
    ASSERT_EQ(mRecording->PokeView(), 0);
    // The descriptor and timer callbacks run only as the message loop is pumped, on the test's
    // thread.
    ASSERT_TRUE(PumpUntil("View::fd"));
    ASSERT_TRUE(PumpUntil("View::timer"));
    EXPECT_EQ(mRecording->Calls("View::fd").at(0).thread, messageThread);
    EXPECT_EQ(mRecording->Calls("View::timer").at(0).thread, messageThread);

    plugin->DetachView();
    // A second detach is harmless. The journal below shows the view removed only once.
    plugin->DetachView();
    EXPECT_EQ(plugin->GetView(), nullptr);
    plugin = nullptr;
    const std::vector<JournalLine> lines = mRecording->Lines();
    EXPECT_EQ(CallsOf(lines, {"View::removed"}).size(), 1u);
    // On detach the view's frame is cleared (frame=0), after the frame=1 it was given on attach.
    EXPECT_EQ(CallsOf(lines, {"View::setFrame"}).back(), "View::setFrame frame=0");
    EXPECT_EQ(CallsOf(lines, {"View::destroyed"}).size(), 1u);
    // Nothing asserted during the whole editor lifetime, and no fixture object is left alive once
    // the plug-in is gone.
    EXPECT_FALSE(mLog.Contains("assert fail"));
    EXPECT_EQ(mRecording->LiveObjects(), 0);
}
} // namespace
