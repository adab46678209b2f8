// editor_exit_host: a host that ends while the plug-in's editor is open, or that destroys its window right
// after the editor's first paint, or that checks where the keys go in a window that keeps them in a focus proxy.
// Test tool, never shipped.
//
//   editor_exit_host [--strict-x] <bundle.vst3> vst2|vst3 <ending>
//
// The plug-in is driven through its VST2 entry (effEditIdle pumps the editor) or its VST3 entry (the host's
// run loop pumps it). Endings, each with the editor open in a window of the host's:
//   return         the host returns from main
//   exit           the host calls exit(0)
//   unload         the host unloads the module (VST3: ModuleExit, then dlclose; VST2: dlclose), lets go of its
//                  run loop and returns
//   x-error        a drag from a window that does not exist enters the editor: the editor's X connection gets an
//                  error inside a run-loop callback, and Xlib's default handler ends the host with status 1
//   first-paint <n>  n times: the editor opened, one idle, the window destroyed and synced, one idle a little
//                  later (the editor's first paint is due by then) while another client keeps the server busy, the
//                  editor closed; then the plug-in is closed, the module unloaded, and main returns
//   keys           the editor in a window as a GTK-like toolkit makes it (see ProxyWindow): the tag box of the
//                  utility page is clicked, typed into and left (a click on an empty spot of the page, a click on a
//                  knob, Return, Escape), and a dialog is opened and closed with Escape; after each, the X focus must
//                  be back on the host's focus proxy and the tag parameter hold what was typed into the box, no
//                  more. Each check that fails is written to standard error; the host then ends with status 3
// The host's main thread is its UI thread. Every X connection keeps Xlib's default error handler (but for the
// errors of the host's own questions about windows in "keys", where a dialog's may go meanwhile); with --strict-x
// they are all synchronous.
// Exit code 0 as the ending says, 2 on a bad command line, 3 when a step of the host fails.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/vst2/Vst2Types.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "platform/vst3/RunLoop.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/platform/vst3/editor_host/DemoSkinPoints.h"
#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/ScreenRobot.h"
#include "tests/support/WaitUntil.h"

// Xlib's switch that makes every display opened from then on synchronous.
extern "C" int _Xdebug; // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)

namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

constexpr unsigned long kParentColour = 0xFF00FFUL;

[[noreturn]] void Fail(const std::string& inWhy)
{
    std::fprintf(stderr, "editor_exit_host: %s\n", inWhy.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

// One form of the plug-in as a host sees it. Its objects are never destroyed by the host: a host that ends with
// the editor open does not take them down.
class Plugin
{
public:
    virtual ~Plugin() = default;
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    virtual void Load(const std::string& inBundle) = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Open(Window inParent) = 0;
    // One turn of whatever pumps the editor, without waiting.
    virtual void Idle() = 0;
    virtual void Close() = 0;
    // The controller's state as the host would keep it (VST2: inside the chunk).
    virtual std::string State() = 0;
    // The plug-in closed and the module unloaded, as a host ends that closes everything.
    virtual void End() = 0;
    // The module unloaded with the editor open; the host then lets go of everything it still holds of its own.
    virtual void Unload() = 0;
};

bool IsLoaded(const std::string& inModule)
{
    void* handle = ::dlopen(inModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose(handle);
    return handle != nullptr;
}

Velmaro::Vst2::VstIntPtr Vst2HostCallback(Velmaro::Vst2::AEffect* /*inEffect*/, Velmaro::Vst2::VstInt32 inOpcode,
                                          Velmaro::Vst2::VstInt32 /*inIndex*/, Velmaro::Vst2::VstIntPtr /*inValue*/,
                                          void* /*inPtr*/, float /*inOpt*/)
{
    return inOpcode == Velmaro::Vst2::audioMasterVersion ? Velmaro::Vst2::kVstVersion : 0;
}

class Vst2Plugin : public Plugin
{
public:
    void Load(const std::string& inBundle) override
    {
        using namespace Velmaro::Vst2;
        std::string error;
        const std::string module = Velmaro::Platform::ResolveVst3ModulePath(inBundle, error);
        if (module.empty() || !mLibrary.Open(module))
            Fail("cannot load " + inBundle + ": " + error + mLibrary.GetError());
        const auto entry = reinterpret_cast<VstPluginMainProc>(mLibrary.GetSymbol("VSTPluginMain"));
        mEffect = entry != nullptr ? entry(&Vst2HostCallback) : nullptr;
        if (mEffect == nullptr)
            Fail("VSTPluginMain gave no effect");
        Call(effOpen);
        ERect* rect = nullptr;
        if (Call(effEditGetRect, &rect) != 1 || rect == nullptr)
            Fail("effEditGetRect gave no size");
        mWidth = rect->right - rect->left;
        mHeight = rect->bottom - rect->top;
    }
    int Width() const override { return mWidth; }
    int Height() const override { return mHeight; }
    void Open(Window inParent) override
    {
        if (Call(Velmaro::Vst2::effEditOpen, reinterpret_cast<void*>(inParent)) != 1)
            Fail("effEditOpen failed");
    }
    void Idle() override { Call(Velmaro::Vst2::effEditIdle); }
    void Close() override { Call(Velmaro::Vst2::effEditClose); }
    std::string State() override
    {
        void* data = nullptr;
        const Velmaro::Vst2::VstIntPtr size = Call(Velmaro::Vst2::effGetChunk, &data);
        return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                                           : std::string();
    }
    void End() override
    {
        Call(Velmaro::Vst2::effClose);
        mEffect = nullptr;
        mLibrary.Close();
    }
    void Unload() override
    {
        if (!mLibrary.Close())
            Fail("dlclose failed: " + mLibrary.GetError());
    }

private:
    Velmaro::Vst2::VstIntPtr Call(Velmaro::Vst2::VstInt32 inOpcode, void* inPtr = nullptr)
    {
        return mEffect->dispatcher(mEffect, inOpcode, 0, 0, inPtr, 0.0f);
    }

    Velmaro::Platform::DynamicLibrary mLibrary;
    Velmaro::Vst2::AEffect* mEffect = nullptr;
    int mWidth = 0;
    int mHeight = 0;
};

class Vst3Plugin : public Plugin
{
public:
    explicit Vst3Plugin(Display* inDisplay) : mDisplay(inDisplay), mRunLoop(owned(new Velmaro::Platform::RunLoop)) {}

    void Load(const std::string& inBundle) override
    {
        if (!mModule.Load(inBundle))
            Fail(mModule.GetError());
        std::string error;
        mModulePath = Velmaro::Platform::ResolveVst3ModulePath(inBundle, error);
        PClassInfo2 info;
        if (!mModule.FindClass(kVstAudioEffectClass, info))
            Fail("the module has no audio effect class");
        if (!mPlugin.Create(mModule.GetFactory(), info.cid, &mContext))
            Fail(mPlugin.GetError());
        MakeView();
        ViewRect size;
        if (mView->getSize(&size) != kResultOk)
            Fail("the view has no size");
        mWidth = size.getWidth();
        mHeight = size.getHeight();
    }
    int Width() const override { return mWidth; }
    int Height() const override { return mHeight; }
    void Open(Window inParent) override
    {
        MakeView();
        mFrame = std::make_unique<lumbra_editor_host::Frame>(mDisplay, inParent, mRunLoop.get());
        mView->setFrame(mFrame.get());
        if (mView->attached(reinterpret_cast<void*>(inParent), kPlatformTypeX11EmbedWindowID) != kResultOk)
            Fail("attached failed");
    }
    void Idle() override { mRunLoop->Pump(0); }
    void Close() override
    {
        mView->removed();
        mView->setFrame(nullptr);
        mView = nullptr;
        mFrame.reset();
    }
    std::string State() override
    {
        MemoryStream stream;
        if (mPlugin.Controller()->getState(&stream) != kResultOk)
            return {};
        int64 size = 0;
        stream.seek(0, IBStream::kIBSeekEnd, &size);
        return std::string(stream.getData(), static_cast<std::size_t>(size));
    }
    void End() override
    {
        mView = nullptr;
        mPlugin.Destroy();
        mRunLoop = nullptr;
        mModule.Unload();
    }
    void Unload() override
    {
        mModule.Unload();
        // Whatever the module left registered would be released into code that is gone. (A module that a thread
        // of the host still holds data of stays loaded until that thread ends.)
        if (IsLoaded(mModulePath))
            return;
        if (mRunLoop->HandlerCount() != 0 || mRunLoop->TimerCount() != 0)
            Fail("the unloaded module left " + std::to_string(mRunLoop->HandlerCount()) + " descriptors and " +
                 std::to_string(mRunLoop->TimerCount()) + " timers with the host's run loop");
        mRunLoop = nullptr;
    }

private:
    void MakeView()
    {
        if (mView != nullptr)
            return;
        IPlugView* view = mPlugin.Controller()->createView(Vst::ViewType::kEditor);
        if (view == nullptr)
            Fail("createView gave no view");
        mView = owned(view);
    }

    Display* mDisplay;
    std::string mModulePath;
    Velmaro::Platform::Vst3HostApplication mContext{"editor_exit_host"};
    Velmaro::Platform::Vst3Module mModule;
    Velmaro::Platform::Vst3PluginInstance mPlugin;
    IPtr<Velmaro::Platform::RunLoop> mRunLoop;
    IPtr<IPlugView> mView;
    std::unique_ptr<lumbra_editor_host::Frame> mFrame;
    int mWidth = 0;
    int mHeight = 0;
};

// A window of the host's for the editor, shown.
Window MakeParent(Display* inDisplay, const Plugin& inPlugin)
{
    const Window window =
        XCreateSimpleWindow(inDisplay, DefaultRootWindow(inDisplay), 0, 0, static_cast<unsigned>(inPlugin.Width()),
                            static_cast<unsigned>(inPlugin.Height()), 0, 0, kParentColour);
    XSelectInput(inDisplay, window, StructureNotifyMask);
    XMapWindow(inDisplay, window);
    XEvent event;
    do
        XWindowEvent(inDisplay, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    return window;
}

bool Painted(Display* inDisplay, Window inParent, const Plugin& inPlugin)
{
    XImage* image =
        XGetImage(inDisplay, inParent, inPlugin.Width() / 2, inPlugin.Height() / 2, 1, 1, AllPlanes, ZPixmap);
    const bool painted = image != nullptr && XGetPixel(image, 0, 0) != kParentColour;
    if (image != nullptr)
        XDestroyImage(image);
    return painted;
}

// The editor opened in a new window, pumped until it has painted.
Window OpenAndPaint(Display* inDisplay, Plugin& ioPlugin)
{
    const Window parent = MakeParent(inDisplay, ioPlugin);
    ioPlugin.Open(parent);
    if (!lumbra_test::WaitUntil([&] { return Painted(inDisplay, parent, ioPlugin); }, lumbra_test::kHangBound,
                                [&] { ioPlugin.Idle(); }))
        Fail("the editor painted nothing");
    return parent;
}

// A drag entering the editor's window from a source window that no longer exists: the editor asks the server for
// the source's type list.
void DragFromNowhere(Display* inDisplay, Window inParent)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(inDisplay, inParent, &root, &parent, &children, &count) == 0 || count == 0)
        Fail("the editor has no window in the host's");
    const Window editor = children[0];
    XFree(children);
    const Window gone = XCreateSimpleWindow(inDisplay, root, 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(inDisplay, gone);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = editor;
    event.xclient.message_type = XInternAtom(inDisplay, "XdndEnter", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(gone);
    // Protocol version 3; more types than the message holds, so they are to be read from the source.
    event.xclient.data.l[1] = (3L << 24) | 1;
    XSendEvent(inDisplay, editor, False, NoEventMask, &event);
    XSync(inDisplay, False);
}

// Pumps the editor for about `inTime`.
void IdleFor(Plugin& ioPlugin, Clock::duration inTime)
{
    const Clock::time_point end = Clock::now() + inTime;
    do
        ioPlugin.Idle();
    while (Clock::now() < end);
}

// Another client that draws all the time, on a connection and a thread of its own: the server meets the editor's
// requests only between that client's.
class BusyServer
{
public:
    BusyServer()
    {
        mDisplay = XOpenDisplay(nullptr);
        if (mDisplay == nullptr)
            Fail("cannot open a second X connection");
        const int screen = DefaultScreen(mDisplay);
        mWidth = static_cast<unsigned>(DisplayWidth(mDisplay, screen));
        mHeight = static_cast<unsigned>(DisplayHeight(mDisplay, screen));
        mPicture = XCreatePixmap(mDisplay, RootWindow(mDisplay, screen), mWidth, mHeight,
                                 static_cast<unsigned>(DefaultDepth(mDisplay, screen)));
        mGc = XCreateGC(mDisplay, mPicture, 0, nullptr);
        XSync(mDisplay, False);
    }
    ~BusyServer()
    {
        XFreeGC(mDisplay, mGc);
        XFreePixmap(mDisplay, mPicture);
        XCloseDisplay(mDisplay);
    }
    BusyServer(const BusyServer&) = delete;
    BusyServer& operator=(const BusyServer&) = delete;

    // Runs `inWhile` with the other client drawing.

    void Around(const std::function<void()>& inWhile)
    {
        std::atomic<bool> stop{false};
        std::thread drawer([&] {
            for (unsigned long i = 0; !stop.load(); ++i)
            {
                XSetForeground(mDisplay, mGc, i * 0x10101UL);
                XFillRectangle(mDisplay, mPicture, mGc, 0, 0, mWidth, mHeight);
                if (i % 8 == 0)
                    XSync(mDisplay, False);
            }
            XSync(mDisplay, False);
        });
        inWhile();
        stop = true;
        drawer.join();
    }

private:
    Display* mDisplay = nullptr;
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    Pixmap mPicture = 0;
    GC mGc = nullptr;
};

// ---- keys

using namespace lumbra_editor_host::demo_skin;

int gFailedChecks = 0;

void Report(const std::string& inWhat)
{
    std::fprintf(stderr, "editor_exit_host: %s\n", inWhat.c_str());
    std::fflush(stderr);
    ++gFailedChecks;
}

// The host's own questions may name a window that has just gone (a dialog's): only their errors are let pass.
Display* gQuietDisplay = nullptr;
XErrorHandler gLoudHandler = nullptr;

int QuietOnTheHostsConnection(Display* inDisplay, XErrorEvent* inError)
{
    return inDisplay == gQuietDisplay || gLoudHandler == nullptr ? 0 : gLoudHandler(inDisplay, inError);
}

Window FocusNow(Display* inDisplay)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(inDisplay, &focus, &revert);
    return focus;
}

// The window itself or its ancestor that is a child of the root (a top-level, or a window manager's frame).
Window TopLevelOf(Display* inDisplay, Window inWindow)
{
    for (int depth = 0; depth < 32 && inWindow != None && inWindow != PointerRoot; ++depth)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(inDisplay, inWindow, &root, &parent, &children, &count) == 0)
            return None;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == None)
            return inWindow == root ? None : inWindow;
        inWindow = parent;
    }
    return None;
}

bool Inside(Display* inDisplay, Window inWindow, Window inAncestor)
{
    for (int depth = 0; depth < 32 && inWindow != None && inWindow != PointerRoot; ++depth)
    {
        if (inWindow == inAncestor)
            return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(inDisplay, inWindow, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        inWindow = parent;
    }
    return false;
}

// A host window as a GTK-like toolkit makes it: a top-level that takes the focus when the window manager offers
// it (WM_HINTS input, WM_TAKE_FOCUS) and keeps its keys in a 1x1 input-only child, the focus proxy, which has the
// X focus from the start. On WM_TAKE_FOCUS the host moves the focus to the proxy with the message's time, unless
// a window embedded in the top-level other than the proxy (the editor's) has it. It reads the message only
// between two turns of the editor: after a dialog's loop, say, when its time is older than the editor's last
// focus request, and the server ignores it.
class ProxyWindow
{
public:
    ProxyWindow(Display* inDisplay, const Plugin& inPlugin) : mDisplay(inDisplay)
    {
        mTop = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, static_cast<unsigned>(inPlugin.Width()),
                                   static_cast<unsigned>(inPlugin.Height()), 0, 0, kParentColour);
        XWMHints* hints = XAllocWMHints();
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(mDisplay, mTop, hints);
        XFree(hints);
        mProtocols = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
        mTakeFocus = XInternAtom(mDisplay, "WM_TAKE_FOCUS", False);
        XSetWMProtocols(mDisplay, mTop, &mTakeFocus, 1);
        mProxy = XCreateWindow(mDisplay, mTop, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
        XMapWindow(mDisplay, mProxy);
        XMapWindow(mDisplay, mTop);
        XSync(mDisplay, False);
        // A window manager shows it in a frame of its own, and only then.
        if (!lumbra_test::WaitUntil([&] {
                XWindowAttributes attributes{};
                return XGetWindowAttributes(mDisplay, mTop, &attributes) != 0 && attributes.map_state == IsViewable;
            }))
            Fail("the host's window never showed");
        XSetInputFocus(mDisplay, mProxy, RevertToParent, CurrentTime);
        XSync(mDisplay, False);
    }

    Window Top() const { return mTop; }
    Window Proxy() const { return mProxy; }

    // The window manager's messages that came meanwhile.
    void Answer()
    {
        while (XPending(mDisplay) > 0)
        {
            XEvent event;
            XNextEvent(mDisplay, &event);
            if (event.type != ClientMessage || event.xclient.window != mTop ||
                event.xclient.message_type != mProtocols || static_cast<Atom>(event.xclient.data.l[0]) != mTakeFocus)
                continue;
            const Window focus = FocusNow(mDisplay);
            if (focus != mTop && focus != mProxy && Inside(mDisplay, focus, mTop))
                continue;
            XSetInputFocus(mDisplay, mProxy, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
        }
        XFlush(mDisplay);
    }

    // Where the focus is, for a report.
    std::string Describe(Window inFocus) const
    {
        std::ostringstream text;
        if (inFocus == mProxy)
            text << "the host's focus proxy";
        else if (inFocus == mTop)
            text << "the host's top-level";
        else if (inFocus == None || inFocus == PointerRoot)
            text << (inFocus == None ? "no window" : "the window under the pointer (PointerRoot)");
        else if (Inside(mDisplay, inFocus, mTop))
            text << "the editor's window 0x" << std::hex << inFocus;
        else
            text << "window 0x" << std::hex << inFocus << ", outside the host's";
        return text.str();
    }

    // A quick click at editor coordinates, as a user's through the server.
    void Click(int inX, int inY) const
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(mDisplay, mTop, DefaultRootWindow(mDisplay), inX, inY, &x, &y, &child);
        XTestFakeMotionEvent(mDisplay, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
        XSync(mDisplay, False);
        XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
        XSync(mDisplay, False);
    }

    unsigned long Pixel(int inX, int inY) const
    {
        XImage* image = XGetImage(mDisplay, mTop, inX, inY, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return kParentColour;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFUL;
        XDestroyImage(image);
        return pixel;
    }

private:
    Display* mDisplay;
    Window mTop = 0;
    Window mProxy = 0;
    Atom mProtocols = None;
    Atom mTakeFocus = None;
};

std::string Hex(std::optional<std::uint32_t> inTag)
{
    if (!inTag)
        return "missing";
    std::ostringstream text;
    text << "0x" << std::hex << *inTag;
    return text.str();
}

// The tag box typed into and left in each way, then a dialog opened and closed (see the usage at the top).
void CheckWhereTheKeysGo(Display* inDisplay, Plugin& ioPlugin, const std::string& inBundle)
{
    gQuietDisplay = inDisplay;
    gLoudHandler = XSetErrorHandler(&QuietOnTheHostsConnection);
    ioPlugin.Load(inBundle);
    ProxyWindow window(inDisplay, ioPlugin);
    ioPlugin.Open(window.Top());
    const auto turn = [&] {
        window.Answer();
        ioPlugin.Idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const auto until = [&](const std::function<bool()>& inDone,
                           std::chrono::milliseconds inBound = lumbra_test::kHangBound) {
        return lumbra_test::WaitUntil(inDone, inBound, turn);
    };
    const auto proxyHasTheKeys = [&] { return FocusNow(inDisplay) == window.Proxy(); };
    const auto where = [&] { return window.Describe(FocusNow(inDisplay)); };
    // A case that failed leaves the keys with the editor: the next one starts from the proxy again.
    const auto startFromTheProxy = [&] {
        if (!proxyHasTheKeys())
            XSetInputFocus(inDisplay, window.Proxy(), RevertToParent, CurrentTime);
    };
    if (!until([&] { return window.Pixel(ioPlugin.Width() / 2, ioPlugin.Height() / 2) != kParentColour; }))
        Fail("the editor painted nothing");
    if (!until(proxyHasTheKeys))
        Fail("the host's focus proxy never had the keys: " + where());
    window.Click(kUtilityTabX, kTabY);
    if (!until([&] { return window.Pixel(kTagBoxEmptyX, kTagBoxY) == kTagBoxBackground; }))
        Fail("the utility page never showed");

    // After each the tag holds every digit typed into the box up to the last time it was applied: the box
    // shows 0x0 first, and a click at its right puts the caret after the text. A key typed once the keys are
    // back must reach no field: the next case's tag would show it.
    const struct
    {
        const char* what;
        std::function<void()> leave;
        const char* typed;
        std::uint32_t tag;
        bool strayKey;
    } leavings[] = {
        {"a click on an empty spot of the page", [&] { window.Click(kEmptySpotX, kEmptySpotY); }, "1", 0x1, true},
        {"a click on the volume knob", [&] { window.Click(kVolumeX, kVolumeY); }, "3", 0x13, true},
        {"Return", [&] { lumbra_editor_host::PressKey(inDisplay, "Return"); }, "4", 0x134, false},
        {"Escape", [&] { lumbra_editor_host::PressKey(inDisplay, "Escape"); }, "5", 0x134, false},
    };
    for (const auto& leaving : leavings)
    {
        const std::string after = std::string("the box left with ") + leaving.what + ": ";
        startFromTheProxy();
        window.Click(kTagBoxX, kTagBoxY);
        if (!until([&] {
                const Window focus = FocusNow(inDisplay);
                return focus != window.Proxy() && focus != window.Top() && Inside(inDisplay, focus, window.Top());
            }))
        {
            Report(std::string("a click in the box before ") + leaving.what + ": the editor never took the keys, " +
                   where() + " has them");
            continue;
        }
        lumbra_editor_host::TypeText(inDisplay, leaving.typed);
        leaving.leave();
        std::optional<std::uint32_t> tag;
        const bool done = until([&] {
            tag = TagIn(ioPlugin.State());
            return proxyHasTheKeys() && tag == leaving.tag;
        });
        if (!done && !proxyHasTheKeys())
            Report(after + where() + " has the keys, not the host's focus proxy");
        if (!done && tag != leaving.tag)
            Report(after + "the tag parameter holds " + Hex(tag) + ", " + Hex(leaving.tag) + " expected");
        if (leaving.strayKey)
            lumbra_editor_host::TypeText(inDisplay, "2");
    }

    // The dialog takes the keys while it is up (Escape closes it) and gives them back to the proxy.
    startFromTheProxy();
    {
        lumbra_editor_host::ScreenRobot robot([&](lumbra_editor_host::ScreenRobot& ioRobot) -> std::string {
            Display* display = ioRobot.GetDisplay();
            lumbra_editor_host::ScreenRect dialog;
            if (!ioRobot.WaitNewWindow(dialog, false))
                return "it never opened";
            // A window manager may still move the dialog's frame: where it is now.
            const auto dialogHasTheKeys = [&] {
                XWindowAttributes attributes{};
                const Window top = TopLevelOf(display, FocusNow(display));
                const lumbra_editor_host::ScreenRect now = ioRobot.LastWindow();
                return top != None && XGetWindowAttributes(display, top, &attributes) != 0 && attributes.x == now.x &&
                       attributes.y == now.y && attributes.width == now.width && attributes.height == now.height;
            };
            std::string error;
            if (!ioRobot.WaitFor(dialogHasTheKeys))
                error = "it never had the keys";
            else
            {
                ioRobot.Key("Escape");
                if (ioRobot.WaitWindowGone())
                    return "";
                error = "Escape never closed it";
            }
            // The plug-in's modal loop must end: a click on the dialog's title gives it the keys.
            dialog = ioRobot.LastWindow();
            ioRobot.Click(dialog.x + dialog.width / 2, dialog.y + 8);
            ioRobot.Key("Escape");
            ioRobot.WaitWindowGone();
            return error;
        });
        window.Click(kSaveAsX, kToolbarY);
        if (!until([&] { return robot.Done(); }, 3 * lumbra_test::kHangBound))
            Fail("the dialog's robot never finished");
        if (!robot.Error().empty())
            Report("the dialog: " + robot.Error());
    }
    if (!until(proxyHasTheKeys))
        Report("after the dialog closed: " + where() + " has the keys, not the host's focus proxy");

    ioPlugin.Close();
    ioPlugin.End();
    XSetErrorHandler(gLoudHandler);
}

// Never destroyed: a host that ends with the editor open takes nothing of the plug-in down, and keeps its display.
Plugin* gPlugin = nullptr;
Display* gDisplay = nullptr;
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--strict-x")
    {
        _Xdebug = 1;
        args.erase(args.begin());
    }
    if (args.size() < 3 || (args[1] != "vst2" && args[1] != "vst3"))
    {
        std::fprintf(stderr, "usage: editor_exit_host [--strict-x] <bundle.vst3> vst2|vst3 "
                             "return|exit|unload|x-error|first-paint <n>|keys\n");
        return 2;
    }
    const std::string& ending = args[2];
    gDisplay = XOpenDisplay(nullptr);
    Display* display = gDisplay;
    if (display == nullptr)
        Fail("cannot open the X display");
    gPlugin = args[1] == "vst2" ? static_cast<Plugin*>(new Vst2Plugin) : new Vst3Plugin(display);

    if (ending == "first-paint")
    {
        const int times = args.size() > 3 ? std::atoi(args[3].c_str()) : 0;
        if (times <= 0)
            return 2;
        BusyServer busy;
        gPlugin->Load(args[0]);
        for (int i = 0; i < times; ++i)
        {
            const Window parent = MakeParent(display, *gPlugin);
            gPlugin->Open(parent);
            gPlugin->Idle();
            XDestroyWindow(display, parent);
            XSync(display, False);
            // The host is busy elsewhere for a moment: by then the editor has a repaint due.
            busy.Around([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                gPlugin->Idle();
            });
            gPlugin->Close();
        }
        gPlugin->End();
        XCloseDisplay(display);
        return 0;
    }

    if (ending == "keys")
    {
        CheckWhereTheKeysGo(display, *gPlugin, args[0]);
        XCloseDisplay(display);
        return gFailedChecks == 0 ? 0 : 3;
    }

    gPlugin->Load(args[0]);
    const Window parent = OpenAndPaint(display, *gPlugin);
    // Its timers and messages running.
    IdleFor(*gPlugin, std::chrono::milliseconds(100));
    if (ending == "return")
        return 0;
    if (ending == "exit")
        std::exit(0);
    if (ending == "unload")
    {
        gPlugin->Unload();
        return 0;
    }
    if (ending == "x-error")
    {
        DragFromNowhere(display, parent);
        lumbra_test::WaitUntil([] { return false; }, lumbra_test::kHangBound,
                               [] {
                                   gPlugin->Idle();
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                               });
        Fail("the editor's X error never ended the host");
    }
    return 2;
}
