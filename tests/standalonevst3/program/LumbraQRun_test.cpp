// "Lumbra Q" end to end: the built program copied into a temporary tree, run with the recording plug-in as its
// module on the Null device (and once on JACK's dummy backend), inside the virtual X server the test runs in.
// What it leaves (its user data folder), what it logs and what the plug-in's journal recorded are checked
// after it ended: by itself (its dead-line, a failure) or by the test, once what the test waits for showed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/standalonevst3/support/JackServer.h"
#include "tests/standalonevst3/support/LumbraQTree.h"
#include "tests/standalonevst3/support/XScreen.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using lumbra_test::LumbraQTree;
using lumbra_test::ProgramRun;
using RecordingFixture::JournalLine;

namespace
{
const std::vector<std::string> kStateFiles = {"lastpresetp.pref", "lastpresetc.pref"};

bool Exists(const std::string& inPath)
{
    return std::filesystem::exists(std::filesystem::symlink_status(inPath));
}

std::string FileHash(const std::string& inPath)
{
    const std::string bytes = lumbra_test::ReadFile(inPath);
    return RecordingFixture::HashText(
        RecordingFixture::Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The positions of the journal's lines of one call.
std::vector<size_t> Positions(const std::vector<JournalLine>& inJournal, const std::string& inCall)
{
    std::vector<size_t> found;
    for (size_t i = 0; i < inJournal.size(); ++i)
        if (inJournal[i].call == inCall)
            found.push_back(i);
    return found;
}

class LumbraQRunTest : public ::testing::Test
{
protected:
    LumbraQRunTest() : mTree(lumbra_test::EnvPath("LUMBRA_Q_PROGRAM")) {}

    // The recording plug-in as the program's default module.
    void LinkRecordingPlugin() const
    {
        mTree.LinkResource("Lumbra Q.vst3", lumbra_test::EnvPath("LUMBRA_RECORDING_VST3_BUNDLE"));
    }

    // Runs the program; the plug-in's journal of that run goes to mJournal.
    ProgramRun Run(const std::vector<std::string>& inArgs, const std::function<bool()>& inWhile = {})
    {
        mJournalPath = mTree.Root() + "/journal" + std::to_string(++mRuns) + ".txt";
        ProgramRun run = mTree.Run(inArgs, {{"LUMBRA_RECORDING_JOURNAL", mJournalPath}}, inWhile);
        mJournal = RecordingFixture::ParseJournal(lumbra_test::ReadFile(mJournalPath));
        return run;
    }

    // Runs the program until inSeen holds (looked at while it runs), then ends it as a user's Ctrl+C does: a run
    // lasts as long as the state takes to show, however loaded the machine.
    ProgramRun RunUntil(const std::function<bool()>& inSeen)
    {
        mTree.SetInterruptWhenSeen(true);
        ProgramRun run = Run({}, [&] { return !inSeen(); });
        mTree.SetInterruptWhenSeen(false);
        return run;
    }

    // The journal of the running program, as far as it is written.
    std::vector<JournalLine> JournalSoFar() const
    {
        return RecordingFixture::ParseJournal(lumbra_test::ReadFile(mJournalPath));
    }

    size_t Calls(const std::string& inCall) const { return Positions(mJournal, inCall).size(); }

    LumbraQTree mTree;
    std::vector<JournalLine> mJournal;
    std::string mJournalPath;
    int mRuns = 0;
};
} // namespace

// A run with a dead-line ends by itself and saves the plug-in's state; the next run gives it back to the plug-in,
// the processor's bytes first (to the processor, then to the controller as its component's state), then the
// controller's own.
TEST_F(LumbraQRunTest, DeadLineRunSavesTheStateAndTheNextRunRestoresIt)
{
    LinkRecordingPlugin();
    mTree.WritePreferences(LumbraQTree::NullDevice());

    const ProgramRun first = Run({"--dead-line", "2"});
    ASSERT_EQ(first.exitCode, 0) << first.Describe();
    for (const char* name : {"standalone.pref", "lastpresetp.pref", "lastpresetc.pref"})
        EXPECT_TRUE(Exists(mTree.TmpFile(name))) << name;
    EXPECT_TRUE(first.Logged("HOST --dead-line option with: 2")) << first.output;
    EXPECT_TRUE(first.Logged("No states files recorded")) << first.output;
    EXPECT_EQ(first.Count("save succeeded"), 1U) << first.output;
    EXPECT_FALSE(first.Logged("save failed")) << first.output;
    // The editor was embedded, and removed once.
    const std::vector<size_t> attached = Positions(mJournal, "View::attached");
    ASSERT_EQ(attached.size(), 1U);
    EXPECT_EQ(mJournal[attached[0]].Value("type"), "X11EmbedWindowID");
    EXPECT_EQ(mJournal[attached[0]].Value("result"), "0");
    EXPECT_EQ(Calls("View::removed"), 1U);
    EXPECT_EQ(Calls("Processor::setState") + Calls("Controller::setState") + Calls("Controller::setComponentState"),
              0U);
    // The files hold exactly what the plug-in's last getState gave.
    const std::vector<size_t> processorSaves = Positions(mJournal, "Processor::getState");
    const std::vector<size_t> controllerSaves = Positions(mJournal, "Controller::getState");
    ASSERT_FALSE(processorSaves.empty());
    ASSERT_FALSE(controllerSaves.empty());
    const std::string processorHash = FileHash(mTree.TmpFile("lastpresetp.pref"));
    const std::string controllerHash = FileHash(mTree.TmpFile("lastpresetc.pref"));
    EXPECT_EQ(mJournal[processorSaves.back()].Value("hash"), processorHash);
    EXPECT_EQ(mJournal[controllerSaves.back()].Value("hash"), controllerHash);
    // Nothing is written into the program's own tree.
    EXPECT_FALSE(Exists(mTree.Root() + "/data/tmp"));
    EXPECT_FALSE(Exists(mTree.Root() + "/tmp"));

    const ProgramRun second = Run({"--dead-line", "2"});
    ASSERT_EQ(second.exitCode, 0) << second.Describe();
    EXPECT_FALSE(second.Logged("No states files recorded")) << second.output;
    const std::vector<size_t> processorState = Positions(mJournal, "Processor::setState");
    const std::vector<size_t> componentState = Positions(mJournal, "Controller::setComponentState");
    const std::vector<size_t> controllerState = Positions(mJournal, "Controller::setState");
    ASSERT_EQ(processorState.size(), 1U);
    ASSERT_EQ(componentState.size(), 1U);
    ASSERT_EQ(controllerState.size(), 1U);
    EXPECT_LT(processorState[0], componentState[0]);
    EXPECT_LT(componentState[0], controllerState[0]);
    EXPECT_EQ(mJournal[processorState[0]].Value("hash"), processorHash);
    EXPECT_EQ(mJournal[componentState[0]].Value("hash"), processorHash);
    EXPECT_EQ(mJournal[controllerState[0]].Value("hash"), controllerHash);
    for (const size_t at : {processorState[0], componentState[0], controllerState[0]})
        EXPECT_EQ(mJournal[at].Value("result"), "0") << mJournal[at].call;
    EXPECT_EQ(second.Count("save succeeded"), 1U) << second.output;
    EXPECT_EQ(Calls("View::removed"), 1U);
}

// "--valgrind-test" quits at the first timer tick and ends the process before the plug-in saves anything.
TEST_F(LumbraQRunTest, ValgrindTestEndsAtOnceWithoutStateFiles)
{
    LinkRecordingPlugin();
    mTree.WritePreferences(LumbraQTree::NullDevice());

    const ProgramRun run = Run({"--valgrind-test"});
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_TRUE(run.Logged("HOST --valgrind-test")) << run.output;
    EXPECT_FALSE(run.Logged("save succeeded")) << run.output;
    for (const std::string& name : kStateFiles)
        EXPECT_FALSE(Exists(mTree.TmpFile(name))) << name;
}

// A module that cannot be found or does not load ends the program with a failure, at once and without a crash;
// nothing is saved. The dead-line would end a program that went on regardless, with exit code 0.
TEST_F(LumbraQRunTest, AModuleThatDoesNotRunEndsTheProgramWithAFailure)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<std::string>(const LumbraQTree&)> prepare; // gives the arguments
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"no default module, no path given", [](const LumbraQTree&) { return std::vector<std::string>{}; },
         "Failed to find Lumbra Q.vst3"},
        {"a path to nothing",
         [](const LumbraQTree& inTree) {
             return std::vector<std::string>{"--plugin-path", inTree.Root() + "/missing.vst3"};
         },
         "Library not found - Path = "},
        {"a bundle whose module is no shared object",
         [](const LumbraQTree& inTree) {
             lumbra_test::WriteFile(inTree.Resources() + "/Lumbra Q.vst3/Contents/x86_64-linux/Lumbra Q.so",
                                    "not a module\n");
             return std::vector<std::string>{};
         },
         "Library not found - Path = "},
        {"a shared object without the module's entry points",
         [](const LumbraQTree&) {
             return std::vector<std::string>{"--plugin-path", lumbra_test::EnvPath("LUMBRA_Q_NO_ENTRY_MODULE")};
         },
         "ERROR : "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LumbraQTree tree(lumbra_test::EnvPath("LUMBRA_Q_PROGRAM"));
        tree.WritePreferences(LumbraQTree::NullDevice());
        std::vector<std::string> args = c.prepare(tree);
        args.insert(args.end(), {"--dead-line", "2"});
        const ProgramRun run = tree.Run(args);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.signal, 0) << run.Describe();
        EXPECT_NE(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(run.Logged("HOST returning -1...")) << run.output;
        EXPECT_TRUE(run.Logged(c.logged)) << run.output;
        for (const std::string& name : kStateFiles)
            EXPECT_FALSE(Exists(tree.TmpFile(name))) << name;
    }
}

// Without "standalone.pref" the settings dialog opens over the main window; a quit request (the dead-line's, or
// here a Ctrl+C once the dialog shows) still ends the program, dialog and all, and the plug-in's state is saved in
// a user data folder made for the user alone.
TEST_F(LumbraQRunTest, FirstRunShowsTheSettingsAndAQuitStillEndsTheProgram)
{
    LinkRecordingPlugin();
    bool dialogShown = false;
    const ProgramRun run = RunUntil([&] {
        dialogShown = lumbra_test::FindWindow("Audio MIDI Settings").viewable;
        return dialogShown;
    });
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_TRUE(dialogShown) << run.output;
    EXPECT_EQ(run.Count("save succeeded"), 1U) << run.output;
    EXPECT_EQ(Calls("View::removed"), 1U);
    struct stat info = {};
    ASSERT_EQ(::stat(mTree.Tmp().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    for (const std::string& name : kStateFiles)
        EXPECT_TRUE(Exists(mTree.TmpFile(name))) << name;
}

// The second start finds the settings the first one left, changed or not: the settings open by themselves once.
// The program decides before its main window shows, and says so when it opens them.
TEST_F(LumbraQRunTest, TheSettingsOpenByThemselvesAtTheFirstStartOnly)
{
    LinkRecordingPlugin();
    const char* const opened = "HostWindow::ShowAudioMidiSettings";
    bool dialogShown = false;
    const ProgramRun first = RunUntil([&] {
        dialogShown = lumbra_test::FindWindow("Audio MIDI Settings").viewable;
        return dialogShown;
    });
    ASSERT_EQ(first.exitCode, 0) << first.Describe();
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(first.Logged(opened)) << first.output;
    EXPECT_TRUE(Exists(mTree.TmpFile("standalone.pref")));

    dialogShown = false;
    const ProgramRun second = RunUntil([&] {
        dialogShown = dialogShown || lumbra_test::FindWindow("Audio MIDI Settings").viewable;
        return lumbra_test::FindWindow(LumbraQTree::kProgramName).viewable;
    });
    ASSERT_EQ(second.exitCode, 0) << second.Describe();
    EXPECT_FALSE(dialogShown);
    EXPECT_FALSE(second.Logged(opened)) << second.output;
    EXPECT_TRUE(Exists(mTree.TmpFile("standalone.pref")));
}

// What a user sees on the terminal without a log.conf: nothing from the sound libraries' device probes (no
// sound server runs here), and for a plug-in that cannot run, one line that says why.
TEST_F(LumbraQRunTest, TheTerminalShowsOnlyWhatTheProgramHasToSay)
{
    LumbraQTree quiet(lumbra_test::EnvPath("LUMBRA_Q_PROGRAM"), false);
    quiet.LinkResource("Lumbra Q.vst3", lumbra_test::EnvPath("LUMBRA_RECORDING_VST3_BUNDLE"));
    quiet.WritePreferences({{"AudioDeviceOutputType", "ALSA"}});
    const ProgramRun run = quiet.Run({"--dead-line", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    for (const char* noise : {"ALSA lib", "jack server", "Cannot connect to server", "JackShm"})
        EXPECT_FALSE(run.Logged(noise)) << noise << "\n" << run.output;

    struct Case
    {
        const char* name;
        std::string path;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"missing", quiet.Root() + "/missing.vst3", "Lumbra Q: cannot load the plug-in: no such VST3 bundle or module"},
        {"not a plug-in", quiet.Resources() + "/Lumbra Q_gui.xml", "Lumbra Q: cannot load the plug-in: "},
        {"no entry points", lumbra_test::EnvPath("LUMBRA_Q_NO_ENTRY_MODULE"), "Lumbra Q: not a VST3 plug-in: "},
    };
    lumbra_test::WriteFile(quiet.Resources() + "/Lumbra Q_gui.xml", "<rootnode/>\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramRun failed = quiet.Run({"--plugin-path", c.path, "--dead-line", "2"});
        EXPECT_EQ(failed.exitCode, 1) << failed.Describe();
        EXPECT_TRUE(failed.Logged(c.why)) << failed.output;
        EXPECT_EQ(failed.Count("Lumbra Q: "), 1U) << failed.output;
    }
}

// A FIFO (or anything but a regular file of bounded size) where the settings file should be is passed over
// without blocking and left alone: the program starts, shows its settings and ends by its dead-line.
TEST_F(LumbraQRunTest, AFifoForTheSettingsFileNeitherHangsTheProgramNorIsTouched)
{
    LinkRecordingPlugin();
    std::filesystem::create_directories(mTree.Tmp());
    ASSERT_EQ(::mkfifo(mTree.TmpFile("standalone.pref").c_str(), 0600), 0);
    const ProgramRun run = Run({"--dead-line", "2"});
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_EQ(run.Count("save succeeded"), 1U) << run.output;
    EXPECT_TRUE(run.Logged("HOST settings file not read (not a regular file)")) << run.output;
    struct stat info = {};
    ASSERT_EQ(::lstat(mTree.TmpFile("standalone.pref").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A run on JACK (a dummy-backend server of the test's own), ended once the program's client plays into a
// recording client, in blocks of the server's period at its rate.
TEST_F(LumbraQRunTest, RunOnJacksDummyBackend)
{
    lumbra_test::JackServer server(48000, 256);
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    bool connected = false;
    {
        lumbra_test::JackRecorder recorder(server.Name(), "lumbraq_out");
        ASSERT_TRUE(recorder.IsOpen()) << recorder.Error();
        LinkRecordingPlugin();
        mTree.WritePreferences({{"AudioDeviceOutputType", "JACK"},
                                {"AudioDeviceOutputName", recorder.Name()},
                                {"AudioDeviceOutputSampleRate", "48000"},
                                {"AudioDeviceOutputBufferSize", "256"}});
        // The program's client carries the program's name.
        bool named = false;
        const ProgramRun run = RunUntil([&] {
            connected = recorder.ConnectionCount(0) > 0 && recorder.ConnectionCount(1) > 0;
            const char** ports = jack_get_ports(recorder.Client(), "^Lumbra Q:", JACK_DEFAULT_AUDIO_TYPE, 0);
            named = named || (ports != nullptr && ports[0] != nullptr);
            jack_free(static_cast<void*>(ports));
            const std::vector<JournalLine> journal = JournalSoFar();
            const bool played = std::any_of(journal.begin(), journal.end(), [](const JournalLine& inLine) {
                return inLine.call == "Processor::process" && inLine.Value("samples") == "256";
            });
            return connected && named && played;
        });
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(connected) << run.output;
        EXPECT_TRUE(named) << run.output;
        EXPECT_EQ(run.Count("save succeeded"), 1U) << run.output;
    }
    const std::vector<size_t> setups = Positions(mJournal, "Processor::setupProcessing");
    ASSERT_FALSE(setups.empty());
    EXPECT_EQ(mJournal[setups.back()].Value("rate"), "48000");
    size_t blocks = 0;
    for (const size_t at : Positions(mJournal, "Processor::process"))
        blocks += mJournal[at].Value("samples") == "256" ? 1 : 0;
    EXPECT_GT(blocks, 0U);
    server.Stop();
}
