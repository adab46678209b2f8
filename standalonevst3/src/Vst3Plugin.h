#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/SpscRing.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "standalonevst3/src/ThreadSafeMessage.h"

namespace Steinberg
{
class MemoryStream;
}

namespace Velmaro::Standalone
{
class IHostWindow;
class Vst3ConnectionPointProxy;
class Vst3PluginHandler;
class Vst3PluginLoader;
class Vst3PrivateCommunicationThread;

// The one plug-in the standalone program hosts: owns its processor and controller (through the loader),
// connects them through message proxies served by a private thread, restores the last state at start and saves
// it when destroyed, shows the editor in the host window (as the editor's frame and run loop) and turns MIDI
// controllers into parameter edits.
//
// Threads: everything runs on the message thread except SendMidiController and GetInputParameterChanges, which
// the audio thread calls. The audio thread never calls the controller: the MIDI assignments are copied into a
// table beforehand, and the controller learns of MIDI edits from a message-thread timer.
class Vst3Plugin : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    // Number of MIDI controller numbers: 0..127, 128 channel pressure, 129 pitch bend.
    static constexpr int kMidiControllerCount = 130;
    static constexpr int kMidiChannelCount = 16;
    // Largest state file that is read back.
    static constexpr int64_t kMaxStateFileSize = int64_t{64} * 1024 * 1024;
    static constexpr const char* kProcessorStateFileName = "lastpresetp.pref";
    static constexpr const char* kControllerStateFileName = "lastpresetc.pref";

    // Takes the loader (owned), creates the instances and activates the buses; starts the private thread.
    // inStateFolder: where the state files live (ending in "/"); empty: the parent of the resources folder +
    // "/tmp/". inDisplayScale: the main display's scale factor; empty: the UI framework's main display.
    // Reference count 1: the owner lets go with release().
    explicit Vst3Plugin(std::unique_ptr<Vst3PluginLoader> inLoader, std::string inStateFolder = {},
                        std::function<double()> inDisplayScale = {});
    virtual ~Vst3Plugin();
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // Installs the component handler, connects both sides through the proxies and restores the last state.
    // True when the handler was accepted and both connections were made (a plug-in that is its own controller
    // is not connected to itself).
    bool initController();

    // Creates the editor view, sizes the window to it and attaches it to the window's sub-window.
    IHostWindow* SetPluginWindow(IHostWindow* inWindow);

    // Removes the editor from its window and lets it go: once; later calls do nothing. For the close button and
    // quit, before the window goes; the destructor calls it too.
    void DetachView();

    // Window size (in the rectangle's right and bottom) for an editor of the rectangle's size: title bar and
    // menu bar added, divided by the display scale above 1.
    void ViewRectToWindowSize(Steinberg::ViewRect& ioRect) const;

    // Audio thread: a MIDI controller (0..127, 128 channel pressure, 129 pitch bend) of a channel (0..15) with
    // a value in 0..1. kResultFalse when the controller is assigned to no parameter.
    Steinberg::tresult SendMidiController(int inChannel, int inController, float inValue);

    // Message thread: hands the parameter values of the MIDI edits to the controller (a timer calls it); true
    // when there was any.
    bool ProcessControllerMessages();

    // Copies the controller's MIDI assignments into the table the audio thread reads.
    void RefreshMidiMapping();

    // Audio thread, once before each process call: the parameter changes for it.
    Steinberg::Vst::IParameterChanges* GetInputParameterChanges();

    Steinberg::Vst::IComponent* GetComponent() const { return mComponent; }
    Steinberg::Vst::IAudioProcessor* GetProcessor() const { return mProcessor; }
    Steinberg::Vst::IEditController* GetController() const { return mController; }
    Steinberg::IPlugView* GetView() const { return mView; }
    bool IsValid() const { return mProcessor != nullptr && mController != nullptr; }

    void OpenAboutBox();
    void SetKnobMode(Steinberg::Vst::KnobMode inMode);

    // The folder of the state files, ending in "/"; empty when it cannot be known.
    std::string GetStateFolder() const;

    // ---- FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID inIid, void** outObject) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // ---- IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* inView, Steinberg::ViewRect* inNewSize) override;

    // ---- Linux::IRunLoop: descriptors and timers of the editor run on the UI framework's message loop.
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* inHandler,
                                                       Steinberg::Linux::FileDescriptor inFd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* inHandler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* inHandler,
                                                Steinberg::Linux::TimerInterval inMilliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* inHandler) override;

    // Reads a whole file into the stream (read position at its start). False when it does not open, is no
    // regular file, or is larger than kMaxStateFileSize (logged).
    static bool ReadFileToStream(const std::string& inPath, Steinberg::MemoryStream& outStream);
    // Writes the stream's bytes up to its position into the file, through a temporary file of the same folder.
    static bool WriteStreamToFile(Steinberg::MemoryStream& inStream, const std::string& inPath);
    // The stream's bytes up to its position; false (logged, naming inPath) when the stream is inconsistent.
    static bool StreamBytes(Steinberg::MemoryStream& inStream, const std::string& inPath, std::string& outBytes);
    // Replaces both state files, or neither: on any failure both keep what they held (logged).
    static bool WriteStatePair(const std::string& inProcessorFile, const std::string& inProcessorBytes,
                               const std::string& inControllerFile, const std::string& inControllerBytes);

private:
    class MessageTimer;
    class RunLoopTimer;

    void TakeInstances();
    void RestoreState();
    void SaveState();
    void UnregisterRunLoopEntries();

    std::atomic<int32_t> mRefCount{1};

    std::unique_ptr<Vst3PluginLoader> mLoader;
    Steinberg::Vst::IComponent* mComponent = nullptr;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> mProcessor;
    Steinberg::Vst::IEditController* mController = nullptr;
    Vst3PluginHandler* mHandler = nullptr;
    Steinberg::IPtr<Steinberg::IPlugView> mView;
    std::unique_ptr<Vst3PrivateCommunicationThread> mThread;
    IHostWindow* mWindow = nullptr;
    Vst3ConnectionPointProxy* mProxyToProcessor = nullptr;
    Vst3ConnectionPointProxy* mProxyToController = nullptr;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mProcessorConnection;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> mControllerConnection;

    std::string mStateFolder;
    std::function<double()> mDisplayScale;

    // The audio thread's edits for the controller, drained on the message thread.
    // Room for the edits of the longest pass of the message timer (kQuietMessageIntervalMs).
    Platform::SpscRing<ThreadSafeMessage, 256> mControllerMessages;
    std::unique_ptr<MessageTimer> mMessageTimer;

    // Parameter id per channel and controller number; kNoParamId when unassigned.
    std::array<std::array<std::atomic<uint32_t>, kMidiControllerCount>, kMidiChannelCount> mMidiMapping;
    std::atomic<bool> mHasMidiMapping{false};

    std::map<Steinberg::Linux::FileDescriptor, Steinberg::IPtr<Steinberg::Linux::IEventHandler>> mEventHandlers;
    std::map<Steinberg::Linux::ITimerHandler*, std::unique_ptr<RunLoopTimer>> mTimers;
};
}
