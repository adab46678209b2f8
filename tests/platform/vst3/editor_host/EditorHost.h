#pragma once
// A small Linux VST3 host for plug-in editors, as the test tool vst3_editor_host, its window tests and its
// benchmarks use it: our own module loader, plug-in instance and run loop; a plain X11 window as each
// editor's parent; an IPlugFrame that answers the run loop; an IComponentHandler that records the edit
// gestures and hands their values to the processor. The processor plays on an audio thread of the host's
// own, fed with those values and with notes; its output is kept for the tests to measure. States go to files
// and come back, as a project file keeps them. Pointer and keyboard input come through the X server's test
// extension and pictures are read back from the screen, so the plug-in is seen only as a host sees it.
// Everything but SetParamFromThread and the audio thread runs on the thread that made the host (its UI
// thread).

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SpscRing.h"
#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "platform/vst3/RunLoop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace lumbra_editor_host
{
struct Rgb
{
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb& inOther) const
    {
        return red == inOther.red && green == inOther.green && blue == inOther.blue;
    }
    bool operator!=(const Rgb& inOther) const { return !(*this == inOther); }
};

// The parent windows' own colour: a pixel of it inside an editor means the editor has not painted there.
constexpr Rgb kParentColour{255, 0, 255};

struct Gesture
{
    enum class Kind
    {
        Begin,
        Perform,
        End
    };
    Kind kind;
    Steinberg::Vst::ParamID id;
    double value;
};

// What the host hands its audio thread for the next block: a parameter's normalized value, or a note (its
// velocity in 0..1).
struct HostEvent
{
    enum class Kind
    {
        Param,
        NoteOn,
        NoteOff
    };
    Kind kind = Kind::Param;
    Steinberg::Vst::ParamID id = 0;
    double value = 0;
    int pitch = 0;
    int channel = 0;
};

// The processor driven as an audio device drives it: blocks of a fixed length paced in real time on a thread
// of its own, each with the parameter values and notes posted since the block before. The output (the mean
// of the main bus's channels) goes into a ring that any thread may read.
class AudioThread
{
public:
    static constexpr std::size_t kRingSamples = std::size_t{1} << 17;

    AudioThread();
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // setupProcessing, the main busses activated, setActive, setProcessing and the thread; false with
    // `outError` when the processor refuses a step (what was switched on is switched off again).
    bool Start(Steinberg::Vst::IComponent* inComponent, Steinberg::Vst::IAudioProcessor* inProcessor,
               double inSampleRate, int inBlockSize, std::string& outError);
    // The thread ended, then setProcessing(false) and setActive(false).
    void Stop();
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }

    // Any thread; false when no thread runs or the ring is full.
    bool Post(const HostEvent& inEvent);
    // Blocks played so far, and those the processor refused.
    std::uint64_t Blocks() const { return mBlocks.load(std::memory_order_acquire); }
    std::uint64_t Failures() const { return mFailures.load(std::memory_order_acquire); }
    // The newest `inCount` output samples, oldest first (at most half the ring, at most what was played).
    std::vector<float> Recent(std::size_t inCount) const;
    double SampleRate() const { return mSampleRate; }

private:
    void Run();
    void TakeEvents();

    Steinberg::Vst::IComponent* mComponent = nullptr;
    Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
    double mSampleRate = 48000.0;
    int mBlockSize = 256;
    int mOutputChannels = 0;
    std::unique_ptr<Steinberg::Vst::HostProcessData> mData;
    // Producers take the lock among themselves; the audio thread only pops.
    std::mutex mPostMutex;
    Velmaro::Platform::SpscRing<HostEvent, 4096> mEvents;
    std::unique_ptr<std::atomic<float>[]> mRing;
    std::atomic<std::uint64_t> mWritten{0};
    std::atomic<std::uint64_t> mBlocks{0};
    std::atomic<std::uint64_t> mFailures{0};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mRunning{false};
    std::thread mThread;
};

// The root mean square of samples, and the same of their first difference relative to it: a sound with
// more high partials (a filter opened further) is brighter.
double Rms(const std::vector<float>& inSamples);
double Brightness(const std::vector<float>& inSamples);

// What a host gives each editor: the begin, perform and end of edits it reports, kept in order; each value
// also goes to the audio thread, when one plays.
class RecordingHandler : public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // Owned by its instance, which outlives every use the plug-in makes of it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

    std::vector<Gesture> Gestures() const;
    void Clear();
    void SetAudio(AudioThread* inAudio) { mAudio.store(inAudio); }

private:
    void Add(Gesture inGesture);

    mutable std::mutex mMutex;
    std::vector<Gesture> mGestures;
    std::atomic<AudioThread*> mAudio{nullptr};
};

class EditorHost;

// One editor's frame: resizes the parent window when the view asks, and hands out the host's run loop.
class Frame : public Steinberg::IPlugFrame
{
public:
    Frame(Display* inDisplay, Window inWindow, Steinberg::Linux::IRunLoop* inRunLoop);
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

private:
    Display* mDisplay;
    Window mWindow;
    Steinberg::Linux::IRunLoop* mRunLoop;
};

// The times of one opening, in milliseconds: createView (the skin build), setFrame and attached, and from
// there to the first skin pixel read back from the screen.
struct OpenTimes
{
    double build = 0;
    double attach = 0;
    double paint = 0;
};

// The host's window an editor sits in: a plain top-level, or a top-level that gives its keys to a 1x1
// input-only child (a focus proxy), as some toolkits do. The proxy has the X focus once the editor opens. Told by a
// window manager (or anyone) that the top-level is focused (WM_TAKE_FOCUS), the host moves the focus on to the
// proxy with the message's time, unless a window embedded in the top-level (the editor's) has it. It does so when it
// gets to the message, which may be after a menu or dialog of the editor held its loop: the server then ignores it
// if anything changed the focus after the message's time.
enum class ParentKind
{
    Plain,
    FocusProxy
};

// One processor and controller of the module, and its editor while one is open.
class EditorInstance
{
public:
    EditorInstance(EditorHost& inHost, int inIndex);
    ~EditorInstance();
    EditorInstance(const EditorInstance&) = delete;
    EditorInstance& operator=(const EditorInstance&) = delete;

    bool Create();
    // createView, a parent window of the view's size, setFrame and attached; with `outTimes`, also waits
    // for the first paint and measures the steps.
    bool Open(OpenTimes* outTimes = nullptr, ParentKind inKind = ParentKind::Plain);
    // removed, setFrame(null), the view released, the parent window destroyed. With `inParentFirst`, as some
    // hosts do: the parent window destroyed first, then removed and the rest.
    void Close(bool inParentFirst = false);
    bool IsOpen() const { return mView != nullptr; }
    // The parent window destroyed by another X client while the editor stays open (a host that destroys its
    // window before it closes the editor). Answers once every client, the plug-in's included, has been sent
    // the window's destruction; false when no second connection opens.
    bool DestroyParent();

    Steinberg::Vst::IEditController* Controller() const { return mPlugin.Controller(); }
    RecordingHandler& Handler() { return mHandler; }
    const std::string& Error() const { return mError; }

    // The id of the parameter with this title (or a number taken as the id); kNoParamId when there is none.
    Steinberg::Vst::ParamID FindParam(const std::string& inTitleOrId) const;
    double GetParam(Steinberg::Vst::ParamID inId) const;
    // What a host does when automation moves a parameter: setParamNormalized on its UI thread...
    bool SetParam(Steinberg::Vst::ParamID inId, double inValue);
    // ...or, as some hosts do, on another thread (waits until that thread has made the call).
    bool SetParamFromThread(Steinberg::Vst::ParamID inId, double inValue);
    // A MIDI control change as a host delivers it: to the parameter IMidiMapping names, value / 127.
    bool SendControlChange(int inChannel, int inController, int inValue);

    // The processor on its audio thread; from then on the handler's values, SetParam and the control changes
    // reach it too, as in a host.
    bool StartAudio(double inSampleRate = 48000.0, int inBlockSize = 256);
    void StopAudio();
    AudioThread& Audio() { return mAudio; }
    // A note for the next block (velocity 1..127); false when no audio thread plays.
    bool NoteOn(int inPitch, int inVelocity, int inChannel = 0);
    bool NoteOff(int inPitch, int inChannel = 0);

    // As a project file keeps them: getState of the component and of the controller, each to a file of the
    // folder (written to a temporary file first and renamed over the old one)...
    bool SaveState(const std::string& inFolder);
    // ...and back at the next start: setState on the component, setComponentState with the same bytes and
    // setState on the controller. False with Error() set when a file is missing or refused.
    bool LoadState(const std::string& inFolder);

    // The open editor's view, as the host holds it (null while closed), and the host's window it sits in.
    Steinberg::IPlugView* View() const { return mView.get(); }
    Window ParentWindow() const { return mWindow; }
    // The parent's focus proxy; 0 for a plain parent.
    Window FocusProxy() const { return mFocusProxy; }
    // The window manager gave the parent the focus at `inTime` (see ParentKind).
    void TakeFocus(Time inTime);
    // The editor's top-left corner on the screen and its size.
    int ScreenX() const { return mX; }
    int ScreenY() const { return mY; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // Mouse input at editor coordinates through XTEST.
    bool Press(int inX, int inY);
    bool MoveTo(int inX, int inY);
    bool Release(int inX, int inY);

    // Pixels at editor coordinates, read from the screen.
    Rgb Probe(int inX, int inY) const;
    // The pixels of a rectangle at editor coordinates, row by row; empty outside the screen.
    std::vector<Rgb> Pixels(int inX, int inY, int inWidth, int inHeight) const;
    // A checksum of the pixels of a rectangle at editor coordinates.
    std::uint64_t RegionHash(int inX, int inY, int inWidth, int inHeight) const;
    // The editor's pixels as a PNG file (a name ending in ".png") or else a binary PPM file.
    bool SaveScreenshot(const std::string& inPath) const;

private:
    bool Fail(const std::string& inWhy);
    // Waits until the parent window shows and takes its place on the screen (a window manager puts it where it
    // chooses, inside a frame of its own).
    bool PlaceOnScreen();

    EditorHost& mHost;
    int mIndex;
    Velmaro::Platform::Vst3PluginInstance mPlugin;
    RecordingHandler mHandler;
    AudioThread mAudio;
    Steinberg::IPtr<Steinberg::IPlugView> mView;
    std::unique_ptr<Frame> mFrame;
    Window mWindow = 0;
    Window mFocusProxy = 0;
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
    std::string mError;
};

class EditorHost
{
public:
    EditorHost();
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // Connects to $DISPLAY and loads the bundle; false with Error() telling why.
    bool Start(const std::string& inBundle);
    // Takes down every instance, then unloads the module.
    void Stop();

    // A new instance (the next editor is placed further down and to the right); null with Error() set.
    EditorInstance* AddInstance();
    void RemoveInstance(EditorInstance* inInstance);

    // Answers the window manager's requests to its windows, then pumps the run loop once, waiting at most
    // `inTimeoutMs`; answers the number of handler calls.
    int Turn(int inTimeoutMs);
    // Pumps for `inMs` milliseconds.
    void Pump(int inMs);
    // Pumps turn by turn until `inDone` holds; false when `inTimeoutMs` passed first. `outTurns` counts the
    // turns that called a handler.
    bool PumpUntil(const std::function<bool()>& inDone, int inTimeoutMs, int* outTurns = nullptr);
    // A drag as a user makes it: press, `inSteps` moves to (x + dx, y + dy) with the run loop pumped between
    // them, release; false when XTEST refused an event.
    bool Drag(EditorInstance& inEditor, int inX, int inY, int inDx, int inDy, int inSteps);
    // Pumps until the pixels of an editor's rectangle stop changing over a few turns; their checksum.
    std::uint64_t SettledRegion(const EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight,
                                int inTimeoutMs);
    // Pumps until the rectangle's pixels differ from `inBefore`; false when they never do.
    bool RegionChanges(const EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight,
                       std::uint64_t inBefore, int inTimeoutMs, int* outTurns = nullptr);

    // The mouse pointer to the screen's bottom-right corner, away from every editor.
    void ParkPointer();
    // Keyboard input through XTEST to whatever window has the focus (see TypeText and PressKey).
    bool Type(const std::string& inText);
    bool Key(const std::string& inName);

    Display* GetDisplay() const { return mDisplay; }
    Velmaro::Platform::RunLoop& Loop() { return *mRunLoop; }
    Velmaro::Platform::Vst3Module& Module() { return mModule; }
    Steinberg::FUnknown* Context() { return &mContext; }
    const std::string& Error() const { return mError; }

private:
    // The events of the host's connection: only a parent with a focus proxy has any to answer.
    void AnswerWindowManager();

    Display* mDisplay = nullptr;
    Velmaro::Platform::Vst3HostApplication mContext{"vst3_editor_host"};
    Velmaro::Platform::Vst3Module mModule;
    Steinberg::IPtr<Velmaro::Platform::RunLoop> mRunLoop;
    std::vector<std::unique_ptr<EditorInstance>> mInstances;
    int mNextIndex = 0;
    std::string mError;
};

// A private copy of a bundle in a new folder under `inBase` (the modules hard-linked where possible, the
// data copied, a user's run-time folders left out) with an empty user data folder beside it, removed again
// by the destructor.
class BundleCopy
{
public:
    BundleCopy(const std::string& inBundle, const std::string& inBase);
    ~BundleCopy();
    BundleCopy(const BundleCopy&) = delete;
    BundleCopy& operator=(const BundleCopy&) = delete;
    // Empty when the copy failed.
    const std::string& Path() const { return mPath; }
    // What XDG_DATA_HOME should name while the copy is loaded: what the plug-in writes there (its MIDI
    // configuration, say) then stays with this copy.
    std::string UserDataPath() const { return (mRoot / "userdata").string(); }

private:
    std::filesystem::path mRoot;
    std::string mPath;
};

double MillisecondsSince(std::chrono::steady_clock::time_point inStart);

// A window destroyed by a connection of its own, as another X client would; answers once every client has been
// sent the window's destruction. False when no connection opens.
bool DestroyFromAnotherClient(Window inWindow);

// Text typed through XTEST on a connection, key by key, with Shift where the key map wants it; false for a
// character the key map lacks.
bool TypeText(Display* inDisplay, const std::string& inText);
// A key by its X name ("Return", "Escape", "Tab", "BackSpace", "a"...), with modifiers before it as in
// "ctrl+a" or "shift+Tab".
bool PressKey(Display* inDisplay, const std::string& inName);

// Makes this process's PATH a new folder `inFolder` that holds only `which`: a file chooser of the plug-in
// then finds neither zenity nor kdialog and shows the UI framework's own dialog. False when it cannot.
bool HideDesktopFileChoosers(const std::string& inFolder);
} // namespace lumbra_editor_host
