#pragma once

// The program "Lumbra Q" run end to end, for tests and tools. The program finds its folders from its own file's
// path, so it is copied (never linked) into a temporary tree: <root>/a/b/Lumbra Q, whose base folder is then
// <root>, with its resources folder <root>/data/resources holding a "log.conf" (unless asked otherwise) that
// sends the program's log categories to its standard output. The program's user data folder lives under a
// temporary XDG_DATA_HOME of the tree's own: its "standalone.pref" and state files are in Tmp(). The X display
// is inherited.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/standalonevst3/support/StandalonePreferences.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace lumbra_test
{
// What a run of the program gave.
struct ProgramRun
{
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, 0 when none did
    bool hung = false;  // still running after the bound: killed
    std::string output; // standard output and error, the log among them

    bool Logged(const std::string& inText) const { return output.find(inText) != std::string::npos; }
    size_t Count(const std::string& inText) const
    {
        size_t count = 0;
        for (size_t at = output.find(inText); at != std::string::npos; at = output.find(inText, at + 1))
            ++count;
        return count;
    }
    std::string Describe() const
    {
        return "exit code " + std::to_string(exitCode) + ", signal " + std::to_string(signal) + (hung ? ", hung" : "") +
               "; it wrote:\n" + output;
    }
};

class LumbraQTree
{
public:
    static constexpr const char* kProgramName = "Lumbra Q";
    // Every category the program logs in, at every level.
    static constexpr const char* kLogConf = "description debug\ninit debug\nexit debug\nprocess debug\ngui debug\n"
                                            "state debug\naudio debug\nmidi debug\n";
    // A run still going after this long is a hang, never a slow machine.
    static constexpr std::chrono::seconds kHangBound{90};

    // inProgram: the built program file. Without inLog, no "log.conf": the program logs nothing, as in the
    // built tree.
    explicit LumbraQTree(const std::string& inProgram, bool inLog = true)
    {
        namespace fs = std::filesystem;
        fs::create_directories(mRoot / "a/b");
        fs::copy_file(inProgram, Program(), fs::copy_options::overwrite_existing);
        fs::permissions(Program(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(Resources());
        if (inLog)
            WriteFile(Resources() + "/log.conf", kLogConf);
        fs::create_directories(DataHome());
        fs::create_directories(mRoot / "cwd");
        fs::create_directories(mRoot / "home");
    }

    const std::string& Root() const { return mRoot.Path(); }
    std::string Program() const { return mRoot / ("a/b/" + std::string(kProgramName)); }
    std::string Resources() const { return mRoot / "data/resources"; }
    std::string DataHome() const { return mRoot / "xdg"; }
    // The program's "tmp" folder in its user data folder.
    std::string Tmp() const { return DataHome() + "/Velmaro/" + kProgramName + "/tmp"; }
    std::string TmpFile(const std::string& inName) const { return Tmp() + "/" + inName; }

    // A link named inName in the resources folder, to inTarget.
    void LinkResource(const std::string& inName, const std::string& inTarget) const
    {
        std::filesystem::create_symlink(inTarget, Resources() + "/" + inName);
    }
    // Links to every entry of another resources folder (the built tree's), its "log.conf" excepted.
    void LinkResources(const std::string& inFolder) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(inFolder))
            if (entry.path().filename() != "log.conf")
                LinkResource(entry.path().filename().string(), std::filesystem::absolute(entry.path()).string());
    }
    // For runs meant to last longer.
    void SetHangBound(std::chrono::seconds inBound) { mHangBound = inBound; }
    // Once inWhile of a run answers false, the program gets SIGINT (a user's Ctrl+C) and ends then, instead of at
    // its dead-line: a run then lasts as long as the state it looks for takes to show.
    void SetInterruptWhenSeen(bool inInterrupt) { mInterruptWhenSeen = inInterrupt; }

    void WritePreferences(const PreferenceKeys& inKeys) const
    {
        WriteStandalonePreferences(TmpFile("standalone.pref"), inKeys);
    }
    // The keys that make the program open the Null device.
    static PreferenceKeys NullDevice() { return {{"AudioDeviceOutputType", "Null"}}; }

    // Runs the program with the arguments, in a working folder of its own, with XDG_DATA_HOME (and HOME) in the
    // tree plus inEnvironment. While it runs, inWhile is called about every 50 ms until it answers false. Waits
    // for the program to end; after the hang bound it is killed and the run reported as hung.
    ProgramRun Run(const std::vector<std::string>& inArgs, const EnvironmentKeys& inEnvironment = {},
                   const std::function<bool()>& inWhile = {}) const
    {
        EnvironmentKeys environment = {{"XDG_DATA_HOME", DataHome()}, {"HOME", mRoot / "home"}};
        environment.insert(environment.end(), inEnvironment.begin(), inEnvironment.end());
        ChildProcess::Launch launch;
        launch.argv = {Program()};
        launch.argv.insert(launch.argv.end(), inArgs.begin(), inArgs.end());
        launch.environment = EnvironmentWith(environment);
        launch.stdoutPath = mRoot / ("run" + std::to_string(++mRuns) + ".txt");
        launch.stderrPath = launch.stdoutPath;
        launch.workFolder = mRoot / "cwd";

        ProgramRun run;
        ChildProcess program;
        if (!program.Start(launch))
        {
            run.output = program.Error();
            return run;
        }
        // Nothing to read: the program sees the end of its input at once.
        program.CloseInput();
        bool watching = static_cast<bool>(inWhile);
        const bool ended = WaitUntil([&] { return program.Ended(); }, mHangBound,
                                     [&] {
                                         if (!watching)
                                             return;
                                         watching = inWhile();
                                         if (!watching && mInterruptWhenSeen)
                                             program.Signal(SIGINT);
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     });
        if (!ended)
        {
            run.hung = true;
            program.Kill();
        }
        run.exitCode = program.Result().exitCode;
        run.signal = program.Result().signal;
        run.output = ReadFile(launch.stdoutPath);
        return run;
    }

private:
    TempFolder mRoot;
    std::chrono::seconds mHangBound = kHangBound;
    bool mInterruptWhenSeen = false;
    mutable int mRuns = 0;
};
} // namespace lumbra_test
