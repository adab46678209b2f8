/*
 * Brings the standalone program up and down. initialise sets the resource search folders and the
 * log configuration first, sends the ALSA and JACK libraries' diagnostics to the log, counts the
 * instance, logs a system report, then creates the Vst3Host and gives it the command line; a host
 * that cannot run, or any exception, ends the application with code 1. shutdown lets the host tear
 * itself down, drops the application's reference to it and removes the instance count.
 */
#include "standalonevst3/src/app/StandaloneVST3Application.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "log/CLog.h"
#include "log/InstanceCounter.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "standalonevst3/src/app/Vst3Host.h"

namespace Velmaro::Standalone
{
namespace
{
constexpr const char* kInitialise = "Velmaro::Standalone::StandaloneVST3Application::initialise";
constexpr const char* kShutdown = "Velmaro::Standalone::StandaloneVST3Application::shutdown";

// The sound libraries' own complaints while devices are probed (no sound server, no sequencer) go to the log,
// not to the user's terminal: the program says itself what matters to the user.
__attribute__((format(printf, 5, 6))) void AlsaMessage(const char* inFile, int inLine, const char* inFunction,
                                                       int inError, const char* inFormat, ...)
{
    // A disabled log level returns before any formatting work is done.
    if (!CLog::IsEnabled("audio", CLog::kInfo) || inFormat == nullptr)
        return;
    char text[512] = {};
    va_list args;
    va_start(args, inFormat);
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), inFormat, args);
    va_end(args);
    CLog::Log("audio", CLog::kInfo, "ALSA ", inFile != nullptr ? inFile : "", ":", inLine, " (",
              inFunction != nullptr ? inFunction : "", ") ", text, " error ", inError);
}

void JackMessage(const char* inText)
{
    if (inText != nullptr)
        CLog::Log("audio", CLog::kInfo, "JACK ", inText);
}

void QuietSoundLibraries()
{
    // The handler's signature matches the ALSA library's error handler: file, line, function,
    // error code, then a printf format.
    snd_lib_error_set_handler(&AlsaMessage);
    // JACK is optional, loaded at run time by the UI framework under this same name: the handle stays open,
    // so the framework gets the same library with these handlers.
    void* jack = ::dlopen("libjack.so.0", RTLD_LAZY);
    // Without JACK installed only the ALSA messages are redirected; this is no error.
    if (jack == nullptr)
        return;
    using SetHandler = void (*)(void (*)(const char*));
    // Each setter is looked up on its own, so a library lacking one of them still gets the other.
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
    {
        if (void* symbol = ::dlsym(jack, name))
            reinterpret_cast<SetHandler>(symbol)(&JackMessage);
    }
}

juce::String YesNo(bool inValue)
{
    return inValue ? "yes" : "no";
}

juce::String SpecialFolder(juce::File::SpecialLocationType inType)
{
    return juce::File::getSpecialLocation(inType).getFullPathName();
}
}

StandaloneFolders StandaloneFolders::FromProgramPath(const std::string& inProgramPath)
{
    StandaloneFolders folders;
    // Three parent steps: "/opt/x/bin/x86_64-linux/prog" gives "/opt/x/bin/x86_64-linux",
    // "/opt/x/bin", then base "/opt/x", so data is "/opt/x/data" and resources
    // "/opt/x/data/resources".
    folders.base = GetParentFolderPath(GetParentFolderPath(GetParentFolderPath(inProgramPath)));
    folders.data = folders.base + "/data";
    folders.resources = folders.data + "/resources";
    return folders;
}

StandaloneVST3Application::~StandaloneVST3Application() = default;

void StandaloneVST3Application::SetUpResources(const std::string& inProgramPath)
{
    Resources* resources = Resources::GetInstance();
    // The program's user data folder is named after the product, whatever the program file is called.
    std::string programData;
    // When the ProgramData folder is not known, only the two install folders below are added.
    if (GetKnownFolderPath(KnownFolder::ProgramData, programData))
        resources->InitSearchFolders(programData, GetParentFolderPath(inProgramPath) + "/" + Vst3Host::kProductName);

    const StandaloneFolders folders = StandaloneFolders::FromProgramPath(inProgramPath);
    resources->AddSearchFolder(folders.data);
    resources->AddSearchFolder(folders.resources);

    std::string conf;
    const bool found = resources->FindFile("log.conf", conf, Resources::eLookup::kConfiguration);
    // The configuration is read before anything else logs, so every later message follows its
    // levels.
    if (found)
        CLog::GetInstance()->ReadConf(conf);
    // The logger's own folder holds no resources of the program.
    if (found && conf != CLog::GetFixedConfPath())
    {
        resources->SetResourcesFolder(GetParentFolderPath(conf));
    }
    else
    {
        // Never an empty folder: whatever is derived from it would land at the root.
        resources->SetResourcesFolder(folders.resources);
    }
}

void StandaloneVST3Application::initialise(const juce::String& inCommandLine)
{
    try
    {
        // Resources and the log come first so the steps after them log under the configured
        // levels; the sound libraries are quietened before the host opens any device.
        SetUpResources(GetModuleFilePath());
        QuietSoundLibraries();
        // Paired with RemoveInstance in shutdown, which runs whether or not start-up succeeded.
        WrapperLib::InstanceCounter::AddInstance();
        CLog::LogNotice("description", GetSystemInfo().toStdString());

        // The host starts with a reference count of 1; mHost holds that reference.
        mHost = new Vst3Host();
        // commandLineRun gives -1 on failure; any non-zero result becomes exit code 1.
        if (mHost->commandLineRun(inCommandLine) != 0)
        {
            setApplicationReturnValue(1);
            // quit only asks the message loop to end: shutdown still runs and takes the host down.
            quit();
        }
    }
    catch (const std::exception& e)
    {
        // An exception thrown after the host was made leaves it in mHost, so shutdown still
        // releases it.
        LOG_CATCH("init", kInitialise, e);
        setApplicationReturnValue(1);
        quit();
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("init", kInitialise);
        setApplicationReturnValue(1);
        quit();
    }
}

void StandaloneVST3Application::shutdown()
{
    try
    {
        if (mHost != nullptr)
        {
            // quit runs before the release so the tear-down happens in quit's order, not the
            // destructor's.
            mHost->quit();
            // When the plug-in still holds a reference through the host context, mHost keeps its
            // value and the host lives until that reference is released.
            if (mHost->release() == 0)
                mHost = nullptr;
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kShutdown, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kShutdown);
    }
    // Outside the try, so the count is removed even when the host's tear-down throws.
    WrapperLib::InstanceCounter::RemoveInstance("LastDtor Standalone");
}

juce::String StandaloneVST3Application::GetSystemInfo()
{
    using juce::File;
    using juce::SystemStats;
    juce::String info;
    // Date, time and seconds are shown, in 12-hour form.
    info << "Time and date: " << juce::Time::getCurrentTime().toString(true, true, true, false)
         << "\nOperating system: " << SystemStats::getOperatingSystemName()
         << "\nCPU vendor: " << SystemStats::getCpuVendor() << "\nCPU speed: " << SystemStats::getCpuSpeedInMegahertz()
         << "MHz\n"
         << "\nNumber of CPUs: " << SystemStats::getNumCpus() << "\nCPU has MMX: " << YesNo(SystemStats::hasMMX())
         << "\nCPU has SSE: " << YesNo(SystemStats::hasSSE()) << "\nCPU has SSE2: " << YesNo(SystemStats::hasSSE2())
         << "\nCPU has 3DNOW: " << YesNo(SystemStats::has3DNow())
         << "\nMemory size: " << SystemStats::getMemorySizeInMegabytes() << "MB\n"
         << "Current executable file: " << SpecialFolder(File::currentExecutableFile)
         << "\nCurrent application file: " << SpecialFolder(File::currentApplicationFile)
         << "\nUser home directory: " << SpecialFolder(File::userHomeDirectory)
         << "\nUser documents directory: " << SpecialFolder(File::userDocumentsDirectory)
         << "\nUser application data directory: " << SpecialFolder(File::userApplicationDataDirectory)
         << "\nCommon application data directory: " << SpecialFolder(File::commonApplicationDataDirectory)
         << "\nTemp directory: " << SpecialFolder(File::tempDirectory) << "\n\n";
    return info;
}
}
