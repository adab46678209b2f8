#pragma once
// A small Linux VST3 host for plug-in editors, as the test tool vst3_editor_host, its window tests and its
// benchmarks use it: our own module loader, plug-in instance and run loop; a plain X11 window as each
// editor's parent; an IPlugFrame that answers the run loop; an IComponentHandler that records the edit
// gestures. Input comes through the X server's test extension and pictures are read back from the screen,
// so the plug-in is seen only as a host sees it. Everything but SetParamFromThread runs on the thread that
// made the host (its UI thread).

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "platform/vst3/RunLoop.h"
#include "pluginterfaces/gui/iplugview.h"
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

// What a host gives each editor: the begin, perform and end of edits it reports, kept in order.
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

private:
    void Add(Gesture inGesture);

    mutable std::mutex mMutex;
    std::vector<Gesture> mGestures;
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
    bool Open(OpenTimes* outTimes = nullptr);
    // removed, setFrame(null), the view released, the parent window destroyed.
    void Close();
    bool IsOpen() const { return mView != nullptr; }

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
    // The editor's pixels as a binary PPM file.
    bool SaveScreenshot(const std::string& inPath) const;

private:
    bool Fail(const std::string& inWhy);

    EditorHost& mHost;
    int mIndex;
    Velmaro::Platform::Vst3PluginInstance mPlugin;
    RecordingHandler mHandler;
    Steinberg::IPtr<Steinberg::IPlugView> mView;
    std::unique_ptr<Frame> mFrame;
    Window mWindow = 0;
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

    // Pumps the run loop once, waiting at most `inTimeoutMs`; answers the number of handler calls.
    int Turn(int inTimeoutMs);
    // Pumps for `inMs` milliseconds.
    void Pump(int inMs);
    // Pumps turn by turn until `inDone` holds; false when `inTimeoutMs` passed first. `outTurns` counts the
    // turns that called a handler.
    bool PumpUntil(const std::function<bool()>& inDone, int inTimeoutMs, int* outTurns = nullptr);

    // The mouse pointer to the screen's bottom-right corner, away from every editor.
    void ParkPointer();

    Display* GetDisplay() const { return mDisplay; }
    Velmaro::Platform::RunLoop& Loop() { return *mRunLoop; }
    Velmaro::Platform::Vst3Module& Module() { return mModule; }
    Steinberg::FUnknown* Context() { return &mContext; }
    const std::string& Error() const { return mError; }

private:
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
} // namespace lumbra_editor_host
