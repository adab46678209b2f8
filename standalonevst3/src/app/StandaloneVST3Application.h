#pragma once

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmaro::Standalone
{
class Vst3Host;

// The program's folders, derived from the program file: the program lies two levels below the base
// (<base>/bin/x86_64-linux/<program>).
struct StandaloneFolders
{
    std::string base;
    std::string data;      // base + "/data"
    std::string resources; // data + "/resources"

    static StandaloneFolders FromProgramPath(const std::string& inProgramPath);
};

// The standalone program's application object: lays out the resource search folders, reads "log.conf", logs
// the system report, creates the host core and hands it the command line; takes everything down at exit.
// Message thread only.
class StandaloneVST3Application : public juce::JUCEApplication
{
public:
    StandaloneVST3Application() = default;
    ~StandaloneVST3Application() override;
    StandaloneVST3Application(const StandaloneVST3Application&) = delete;
    StandaloneVST3Application& operator=(const StandaloneVST3Application&) = delete;

    const juce::String getApplicationName() override { return "Lumbra Q"; }
    const juce::String getApplicationVersion() override { return "1.0.0.400"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    // A command line the host cannot run makes the application quit with exit code 1.
    void initialise(const juce::String& inCommandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& /*inCommandLine*/) override {}

    // The start-up system report: time, system, processor, memory and the folders.
    static juce::String GetSystemInfo();

    // The start-up steps before the host: the search folders of the program at inProgramPath (its user data
    // folder is ProgramData + "/Velmaro/Lumbra Q/" under any program file name), "log.conf" and the resources
    // folder (the folder holding "log.conf", else the program's resource folder).
    static void SetUpResources(const std::string& inProgramPath);

    Vst3Host* GetHost() const { return mHost; }

private:
    Vst3Host* mHost = nullptr;
};
}
