/*
 * Runs the updater process. RunUpdater parses argv, stores the relaunch arguments in the shared
 * RelaunchState and the SKU in ParsedSku, then hands control to JUCE, whose factory builds the
 * application from that SKU. initialise shows the window or records a failure, and shutdown copies
 * the window's relaunch flag into the state. After the loop, FinishProcess chooses between execv
 * and the exit code.
 */
#include "updater/src/JUCEUpdaterApplication.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "log/CLog.h"
#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updater/src/CommandLine.h"
#include "updater/src/Relaunch.h"

namespace Velmaro::Updater
{
namespace
{
// The SKU RunUpdater parsed, for the factory JUCE calls without arguments.
std::string& ParsedSku()
{
    // A function-local static, so it is set before JUCE calls CreateApplication, which takes no
    // arguments.
    static std::string sku;
    return sku;
}

void LogFailure(const char* where, const char* what)
{
    // Logging happens inside catch handlers, so an exception thrown by the log itself is swallowed
    // here instead of escaping.
    try
    {
        UPDATER_LOG(App, error) << "Updater application: " << where << " failed: " << what;
    }
    catch (...)
    {
        // Nothing more can be done about a log that cannot write.
    }
}
} // namespace

JUCEUpdaterApplication::JUCEUpdaterApplication(std::string sku) : mSku(std::move(sku)) {}

JUCEUpdaterApplication::~JUCEUpdaterApplication()
{
    // The window first: its components still use the look.
    mWindow.reset();
    // The default is cleared only when a look was created, and before that look is destroyed, so
    // JUCE is not left holding a deleted default.
    if (mLookAndFeel != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    mLookAndFeel.reset();
}

const juce::String JUCEUpdaterApplication::getApplicationName()
{
    return "Updater";
}

const juce::String JUCEUpdaterApplication::getApplicationVersion()
{
    return "1.0.0.390";
}

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEUpdaterApplication::initialise(const juce::String& /*commandLine*/)
{
    bool started = false;
    try
    {
        // The look becomes the default before the window is built, so its components use it.
        mLookAndFeel = std::make_unique<UpdaterLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());
        mWindow = std::make_unique<UpdaterWindow>(mSku);
        started = mWindow->Start();
    }
    catch (const std::exception& error)
    {
        LogFailure("start", error.what());
    }
    catch (...)
    {
        LogFailure("start", "unknown exception");
    }
    if (!started)
    {
        // Nothing was shown; the loop does not run and the process ends with 1.
        GetRelaunchState().exitCode = 1;
        quit();
    }
}

void JUCEUpdaterApplication::shutdown()
{
    try
    {
        // The flag lives in the window, so it must be copied before the window is deleted.
        if (mWindow != nullptr)
            GetRelaunchState().relaunchRequested = mWindow->IsRelaunchRequested();
        mWindow.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    catch (const std::exception& error)
    {
        LogFailure("shut-down", error.what());
        GetRelaunchState().exitCode = 1;
    }
    catch (...)
    {
        LogFailure("shut-down", "unknown exception");
        GetRelaunchState().exitCode = 1;
    }
}

void JUCEUpdaterApplication::anotherInstanceStarted(const juce::String& /*commandLine*/) {}

juce::JUCEApplicationBase* CreateApplication()
{
    return new JUCEUpdaterApplication(ParsedSku());
}

int RunUpdater(int argc, char* argv[])
{
    // argv[0] is skipped, with a guard for an argc of zero.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine commandLine;
    if (!ParseCommandLine(arguments, commandLine))
    {
        std::cout << kUsageLine << "\n";
        FlushLogs();
        return 1;
    }
    RelaunchState& state = GetRelaunchState();
    state.relaunchArguments = commandLine.relaunchArguments;
    state.quotedArguments = commandLine.quotedRelaunchArguments;
    ParsedSku() = commandLine.sku;

    juce::JUCEApplicationBase::createInstance = &CreateApplication;
    // JUCE's main takes const char* pointers, so it receives a copy of argv's pointers.
    std::vector<const char*> juceArguments(argv, argv + argc);
    // The application's own answer is not used: the state says how the run ended.
    juce::JUCEApplicationBase::main(argc, juceArguments.data());

    const int exitCode = FinishProcess(state, ExecProgram);
    CLog::Kill();
    return exitCode;
}
} // namespace Velmaro::Updater
