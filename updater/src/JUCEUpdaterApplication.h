#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "updater/src/UpdaterLookAndFeel.h"
#include "updater/src/UpdaterWindow.h"

namespace Velmaro::Updater
{
// The application object: "Updater", "1.0.0.390", more than one instance allowed. The command line was parsed
// by RunUpdater before the message loop (GetRelaunchState and the SKU given here); initialise installs the look
// as the default and starts the window; a failed start sets exit code 1 and quits without showing anything.
// shutdown copies the window's relaunch flag into GetRelaunchState, deletes the window, clears the default look.
// Threads: message thread only. Failures: no exception leaves initialise or shutdown (caught, logged, exit
// code 1 and quit).
class JUCEUpdaterApplication : public juce::JUCEApplication
{
public:
    explicit JUCEUpdaterApplication(std::string sku);
    // Deletes the look, then the window if it is still there.
    ~JUCEUpdaterApplication() override;
    JUCEUpdaterApplication(const JUCEUpdaterApplication&) = delete;
    JUCEUpdaterApplication& operator=(const JUCEUpdaterApplication&) = delete;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;

private:
    std::string mSku;
    std::unique_ptr<UpdaterWindow> mWindow;
    std::unique_ptr<UpdaterLookAndFeel> mLookAndFeel;
};

// The JUCE application factory: a JUCEUpdaterApplication for the SKU RunUpdater parsed.
juce::JUCEApplicationBase* CreateApplication();

// The program: parses argv (a bad command line writes kUsageLine and a line end to standard output, flushes
// and answers 1 before any window system is touched), fills GetRelaunchState, runs the JUCE application
// (JUCEApplicationBase::main, its return value unused), then FinishProcess with ExecProgram: execv of the
// relaunch arguments as given, 1 when that fails, else the state's exit code; the process-wide log is
// destroyed before answering.
int RunUpdater(int argc, char* argv[]);
} // namespace Velmaro::Updater
