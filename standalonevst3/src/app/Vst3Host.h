#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <juce_events/juce_events.h>

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/PreferencesFile.h"

namespace juce
{
class PropertiesFile;
}

namespace Velmaro::Platform
{
class Vst3Module;
}

namespace Velmaro::Standalone
{
class HostWindow;
class Vst3Plugin;

// The core of the standalone program: reads the command line, loads the plug-in module, creates the plug-in,
// opens the audio device, applies the skin's look, builds the main window with the editor and runs the optional
// dead-line timer. It is also the host context the plug-in's two sides get in initialize.
//
// Owns, and deletes in quit in this order: the window, "standalone.pref", the device manager, the plug-in, the
// module. Reference counted through its IHostApplication side: starts at 1 (the application's reference), and
// the last release deletes it.
//
// Threads: message thread only (the timer included); only the reference count is changed atomically.
class Vst3Host : public juce::MultiTimer, public Steinberg::Vst::IHostApplication
{
public:
    static constexpr const char* kProductName = "Lumbra Q";
    static constexpr const char* kModuleFileName = "Lumbra Q.vst3";
    static constexpr const char* kSkinFileName = "Lumbra Q_gui.xml";
    static constexpr const char* kPreferencesFileName = "standalone.pref";
    static constexpr const char* kHostName = "Standalone Velmaro";
    static constexpr const char* kAudioModuleClass = "Audio Module Class";
    static constexpr int kDeadLineTimer = 0;

    // inIOOptions: the device types and MIDI inputs of the device manager (default: the system's and "Null").
    explicit Vst3Host(HostIOManagerOptions inIOOptions = {});
    ~Vst3Host() override;
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    // Reads the options ("--dead-line <s>", "--plugin-path <path>", "--valgrind-test") and runs the program
    // with the module found or given. 0 on success, -1 when the plug-in cannot be brought up.
    int commandLineRun(const juce::String& inCommandLine);

    // Preferences, plug-in and device (startup), the look, the window and the dead-line timer; the settings
    // dialog on a first run. 0, or -1 when startup fails ("HOST returning -1...").
    virtual int run(const std::string& inModulePath);

    // Loads the module, creates the plug-in of its first "Audio Module Class", opens the audio device and
    // initialises the controller. 0, or -1 when the module does not load, has no factory or no such class, or
    // the plug-in is not valid. A device that does not open is no failure.
    int startup(const std::string& inModulePath);

    // Tear-down, once: the editor is detached, then the window, the preferences, the device manager, the
    // plug-in (which saves its state files) and the module go. With "--valgrind-test" the process ends right
    // after the preferences (exit code 0, no state files).
    void quit();

    // Timer 0 is the dead-line: it asks the application to quit. Other ids only stop.
    void timerCallback(int inTimerId) override;

    // ---- IHostApplication
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID inIid, void** outObject) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 outName) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID inClassId, Steinberg::TUID inInterfaceId,
                                                 void** outObject) override;

    // The look of the skin file found in the search folders ("lookandfeel" of kSkinFileName) goes to the look
    // singleton; a skin that does not read or has no "rootnode" is logged and leaves the look as it was.
    void ApplySkinLook();
    // Writes the settings file when the program started without one, so the settings open by themselves once.
    void KeepFirstPreferences();
    // One line on standard error: why the program cannot run.
    static void SayFailure(const std::string& inWhy);

    // Where "standalone.pref" and the plug-in's state files live: the user data folder's "tmp/", created
    // owner-only; empty (logged) when it cannot be made.
    static std::string GetTmpFolder();

    const std::string& GetModulePath() const { return mModulePath; }
    int GetDeadLine() const { return mDeadLine; }
    bool IsTestMode() const { return mTestMode; }
    Vst3Plugin* GetPlugin() const { return mPlugin; }
    HostIOManager* GetIOManager() const { return mIOManager.get(); }
    juce::PropertiesFile* GetPreferences() const { return mPreferences.get(); }
    HostWindow* GetWindow() const { return mWindow.get(); }

protected:
    // The process ends here with "--valgrind-test" (code 0, or 1 when run failed); tests put something else in
    // its place.
    virtual void EndProcess(int inExitCode);

private:
    void ReleasePlugin();

    std::atomic<int32_t> mRefCount{1};
    std::unique_ptr<PreferencesFile> mPreferences;
    // Why the last start-up failed, for the user's terminal.
    std::string mFailure;
    // The program came up to its window: its first settings are worth keeping.
    bool mWindowShown = false;
    std::unique_ptr<HostIOManager> mIOManager;
    std::unique_ptr<Platform::Vst3Module> mModule;
    std::string mModulePath;
    int mDeadLine = 0;
    bool mTestMode = false;
    bool mRunSucceeded = false;
    std::unique_ptr<HostWindow> mWindow;
    Vst3Plugin* mPlugin = nullptr;
    HostIOManagerOptions mIOOptions;
};
}
