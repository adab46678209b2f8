// The framework's X declarations are needed here alone: they bring Xlib's macros, kept out of every other file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The framework's hook for plug-ins whose host owns the event loop; not part of its public header.
#include <juce_events/native/juce_linux_EventLoopInternal.h>
// The request codes of the errors filtered.
#include <X11/Xproto.h>
// Predefined atoms (XA_ATOM, XA_INTEGER).
#include <X11/Xatom.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "jucedwrapperlib/src/X11Window.h"
#include "log/CLog.h"

namespace Velmaro::JucedWrapperLib::X11Window
{
namespace
{
using Symbols = juce::X11Symbols;

constexpr const char* kCategory = "gui";

// The framework's display, made when there is none yet (the editor is about to show a window).
::Display* FrameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr ? system->getDisplay() : nullptr;
}

std::string Hex(unsigned long inValue)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%lx", inValue);
    return text;
}

// The windows the framework made since the watch began, each with its parent, and those the server destroyed.
// A window that is gone stays listed until the framework has destroyed it too and every error its requests
// can still bring has arrived. Any thread (X errors are reported on the thread that made the call).
class OwnWindows
{
public:
    void Add(::Window inWindow, ::Window inParent)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // The server may hand out the id of a window that is gone again.
        Entry& entry = mWindows[inWindow];
        if (entry.mGone)
            mGone.fetch_sub(1, std::memory_order_acq_rel);
        entry = Entry{inParent, false};
    }

    void Reparent(::Window inWindow, ::Window inParent)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mWindows.find(inWindow);
        if (found != mWindows.end())
            found->second.mParent = inParent;
    }

    bool IsOwn(::Window inWindow)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mWindows.count(inWindow) != 0;
    }

    // The parent of a window of ours; 0 for any other window.
    ::Window ParentOf(::Window inWindow)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mWindows.find(inWindow);
        return found != mWindows.end() ? found->second.mParent : 0;
    }

    bool IsGone(::Window inWindow)
    {
        if (mGone.load(std::memory_order_acquire) == 0)
            return false;
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mWindows.find(inWindow);
        return found != mWindows.end() && found->second.mGone;
    }

    // The window and every window of ours inside it are gone; answers those that were not known gone yet.
    std::vector<::Window> MarkGone(::Window inWindow)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        std::vector<::Window> newlyGone;
        if (mWindows.count(inWindow) == 0)
            return newlyGone;
        for (auto& [window, entry] : mWindows)
            if (!entry.mGone && IsInside(window, inWindow))
            {
                entry.mGone = true;
                mGone.fetch_add(1, std::memory_order_acq_rel);
                newlyGone.push_back(window);
            }
        for (const ::Window window : newlyGone)
            MarkResourcesGone(window);
        return newlyGone;
    }

    // The framework destroyed the window: the windows of ours inside it went with it.
    void Forget(::Window inWindow)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mWindows.find(inWindow);
        if (found == mWindows.end())
            return;
        for (auto& [window, entry] : mWindows)
            if (window != inWindow && !entry.mGone && IsInside(window, inWindow))
            {
                entry.mGone = true;
                mGone.fetch_add(1, std::memory_order_acq_rel);
                MarkResourcesGone(window);
            }
        if (found->second.mGone)
            mGone.fetch_sub(1, std::memory_order_acq_rel);
        ForgetResources(inWindow);
        mWindows.erase(found);
    }

    // A GC or pixmap the framework made on `inDrawable`: when that is one of our windows (or a pixmap made
    // for one), the resource is listed with the window it was made for.
    void AddResource(XID inResource, XID inDrawable)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        ::Window window = 0;
        if (const auto drawable = mResources.find(inDrawable); drawable != mResources.end())
            window = drawable->second.mWindow;
        else if (mWindows.count(inDrawable) != 0)
            window = inDrawable;
        if (window == 0)
            return;
        mResources[inResource] = Resource{window, false, false, 0};
    }

    // The framework freed the resource with request `inSerial`: an error for that request may still come.
    void FreeResource(XID inResource, unsigned long inSerial)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mResources.find(inResource);
        if (found == mResources.end())
            return;
        found->second.mFreed = true;
        found->second.mFreeSerial = inSerial;
    }

    // Resources freed by requests the server has answered for: no error of theirs is left to come.
    void PruneResources(unsigned long inLastProcessed)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mResources.begin(); it != mResources.end();)
            it = it->second.mFreed && it->second.mFreeSerial < inLastProcessed ? mResources.erase(it) : std::next(it);
    }

    // The window a resource was made for when that window is gone; 0 otherwise.
    ::Window GoneWindowOf(XID inResource)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mResources.find(inResource);
        return found != mResources.end() && found->second.mGone ? found->second.mWindow : 0;
    }

    // Whether some window of ours is not known gone.
    bool HasLive()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<int>(mWindows.size()) > mGone.load(std::memory_order_acquire);
    }

    void Clear()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mWindows.clear();
        mResources.clear();
        mGone.store(0, std::memory_order_release);
    }

private:
    struct Entry
    {
        ::Window mParent = 0;
        bool mGone = false;
    };

    // A resource made for one of our windows. One made for a window that is gone may not exist on the server
    // (its creation reached the server after the window's destruction): its free, and any request naming it,
    // can fail.
    struct Resource
    {
        ::Window mWindow = 0;
        bool mGone = false;
        bool mFreed = false;
        unsigned long mFreeSerial = 0;
    };

    // The resources made for the windows that went: those of a window gone keep its mark until they are
    // freed; those of a window the framework destroyed itself are valid and no longer ours to watch.
    void MarkResourcesGone(::Window inWindow)
    {
        for (auto& [id, resource] : mResources)
            if (resource.mWindow == inWindow)
                resource.mGone = true;
    }

    void ForgetResources(::Window inWindow)
    {
        for (auto it = mResources.begin(); it != mResources.end();)
            it = it->second.mWindow == inWindow && !it->second.mGone ? mResources.erase(it) : std::next(it);
    }

    // Whether `inWindow` is `inAncestor` or lies inside it, as far as our windows tell.
    bool IsInside(::Window inWindow, ::Window inAncestor) const
    {
        for (std::size_t steps = 0; steps <= mWindows.size(); ++steps)
        {
            if (inWindow == inAncestor)
                return true;
            const auto found = mWindows.find(inWindow);
            if (found == mWindows.end())
                return false;
            inWindow = found->second.mParent;
        }
        return false;
    }

    std::mutex mMutex;
    std::map<::Window, Entry> mWindows;
    std::map<XID, Resource> mResources;
    std::atomic<int> mGone{0};
};

OwnWindows& Windows()
{
    // Never destroyed: the GUI layer's stop at the end of the process or at the module's unload destroys windows
    // after the statics made later than it are gone. The framework's display closing empties it.
    alignas(OwnWindows) static unsigned char sStorage[sizeof(OwnWindows)];
    static OwnWindows* const sWindows = new (sStorage) OwnWindows();
    return *sWindows;
}

// The framework's window object of one of our windows; null when it has none.
juce::ComponentPeer* PeerOf(::Window inWindow)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        juce::ComponentPeer* peer = juce::ComponentPeer::getPeer(i);
        if (peer != nullptr && reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()) == inWindow)
            return peer;
    }
    return nullptr;
}

// The component shown in a window that is gone leaves the desktop: its window object goes (its requests are
// dropped) and nothing of it paints or waits for a paint any more.
void TakeOffDesktop(::Window inWindow)
{
    if (juce::ComponentPeer* peer = PeerOf(inWindow))
        peer->getComponent().removeFromDesktop();
}

// `inWindow` (one of ours, or not) was destroyed by the server.
void NoteGone(::Window inWindow, const char* inHow)
{
    for (const ::Window window : Windows().MarkGone(inWindow))
    {
        CLog::LogNotice(kCategory, "the editor's window ", Hex(window), " is gone (", inHow,
                        "): nothing more is sent on it");
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync([window] { TakeOffDesktop(window); });
    }
}

// ---- The framework's requests on a window that is gone are dropped.

// A function of the framework's table whose first argument after the display names a window or a drawable:
// on a window that is gone it sends nothing and answers what X answers for a window that does not exist
// (nothing, zero, false or null). On one that is not, `sBefore` (when set) is told first.
template <auto Member>
struct Guard;

template <typename Result, typename... Rest, Result (*Symbols::*Member)(::Display*, XID, Rest...)>
struct Guard<Member>
{
    using Function = Result (*)(::Display*, XID, Rest...);

    static Result Call(::Display* inDisplay, XID inWindow, Rest... inRest)
    {
        if (Windows().IsGone(inWindow))
        {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        if (sBefore != nullptr)
            sBefore(inDisplay, inWindow);
        return sOriginal(inDisplay, inWindow, inRest...);
    }

    static void Install(Symbols& ioSymbols)
    {
        if (ioSymbols.*Member != &Call)
            sOriginal = std::exchange(ioSymbols.*Member, &Call);
    }

    static inline Function sOriginal = nullptr;
    static inline void (*sBefore)(::Display*, XID) = nullptr;
};

// The functions whose answer for a missing window is not zero, or that keep the list of our windows.
Symbols::XGetWindowProperty sGetWindowProperty = nullptr;
Symbols::XGrabPointer sGrabPointer = nullptr;
Symbols::XCreateWindow sCreateWindow = nullptr;
Symbols::XDestroyWindow sDestroyWindow = nullptr;
Symbols::XReparentWindow sReparentWindow = nullptr;
Symbols::XNextEvent sNextEvent = nullptr;
Symbols::XCloseDisplay sCloseDisplay = nullptr;
Symbols::XCreateGC sCreateGC = nullptr;
Symbols::XFreeGC sFreeGC = nullptr;
Symbols::XCreatePixmap sCreatePixmap = nullptr;
Symbols::XFreePixmap sFreePixmap = nullptr;

// The keyboard focus (below): the event the framework handles, and a window of ours that goes.
void NoteEventInHand(const XEvent& inEvent);
void GiveBackFocusFrom(::Display* inDisplay, ::Window inWindow);

int GetWindowProperty(::Display* inDisplay, ::Window inWindow, Atom inProperty, long inOffset, long inLength,
                      Bool inDelete, Atom inType, Atom* outType, int* outFormat, unsigned long* outItems,
                      unsigned long* outAfter, unsigned char** outData)
{
    if (!Windows().IsGone(inWindow))
        return sGetWindowProperty(inDisplay, inWindow, inProperty, inOffset, inLength, inDelete, inType, outType,
                                  outFormat, outItems, outAfter, outData);
    // What Xlib answers for a property that does not exist.
    *outType = None;
    *outFormat = 0;
    *outItems = 0;
    *outAfter = 0;
    *outData = nullptr;
    return BadWindow;
}

int GrabPointer(::Display* inDisplay, ::Window inWindow, Bool inOwnerEvents, unsigned int inMask, int inPointerMode,
                int inKeyboardMode, ::Window inConfineTo, Cursor inCursor, ::Time inTime)
{
    if (Windows().IsGone(inWindow))
        return GrabNotViewable;
    return sGrabPointer(inDisplay, inWindow, inOwnerEvents, inMask, inPointerMode, inKeyboardMode, inConfineTo,
                        inCursor, inTime);
}

::Window CreateWindow(::Display* inDisplay, ::Window inParent, int inX, int inY, unsigned int inWidth,
                      unsigned int inHeight, unsigned int inBorder, int inDepth, unsigned int inClass, Visual* inVisual,
                      unsigned long inMask, XSetWindowAttributes* inAttributes)
{
    const ::Window window = sCreateWindow(inDisplay, inParent, inX, inY, inWidth, inHeight, inBorder, inDepth, inClass,
                                          inVisual, inMask, inAttributes);
    if (window != 0)
        Windows().Add(window, inParent);
    return window;
}

void DestroyWindow(::Display* inDisplay, ::Window inWindow)
{
    if (!Windows().IsGone(inWindow))
    {
        GiveBackFocusFrom(inDisplay, inWindow);
        sDestroyWindow(inDisplay, inWindow);
        Windows().Forget(inWindow);
        return;
    }
    // The errors of requests sent before the window was known gone arrive while it is still listed as ours.
    Symbols::getInstance()->xSync(inDisplay, False);
    Windows().Forget(inWindow);
}

void ReparentWindow(::Display* inDisplay, ::Window inWindow, ::Window inParent, int inX, int inY)
{
    if (Windows().IsGone(inWindow))
        return;
    sReparentWindow(inDisplay, inWindow, inParent, inX, inY);
    Windows().Reparent(inWindow, inParent);
}

// Nothing of a closed display is left to watch.
int CloseDisplay(::Display* inDisplay)
{
    const int result = sCloseDisplay(inDisplay);
    Windows().Clear();
    return result;
}

int NextEvent(::Display* inDisplay, XEvent* outEvent)
{
    const int result = sNextEvent(inDisplay, outEvent);
    NoteEventInHand(*outEvent);
    if (outEvent->type == DestroyNotify)
        NoteGone(outEvent->xdestroywindow.window, "destroyed with the host's window");
    return result;
}

// ---- The GCs and pixmaps made for our windows are listed: the creation of one may reach the server after the
// window's destruction, and its free (or a request naming it) then fails on a resource that never existed.

// The GC's id on the server, from the library the framework loaded; 0 when there is none.
XID ResourceOf(GC inGc)
{
    using GContextFromGC = GContext (*)(GC);
    static const auto sId = [] {
        void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<GContextFromGC>(::dlsym(library, "XGContextFromGC")) : nullptr;
    }();
    return inGc != nullptr && sId != nullptr ? sId(inGc) : 0;
}

// The free was the connection's last request; listed resources whose free the server has answered for go.
void NoteFreed(::Display* inDisplay, XID inResource)
{
    Windows().FreeResource(inResource, NextRequest(inDisplay) - 1);
    Windows().PruneResources(LastKnownRequestProcessed(inDisplay));
}

GC CreateGC(::Display* inDisplay, ::Drawable inDrawable, unsigned long inMask, XGCValues* inValues)
{
    if (Windows().IsGone(inDrawable))
        return nullptr;
    GC gc = sCreateGC(inDisplay, inDrawable, inMask, inValues);
    if (const XID id = ResourceOf(gc); id != 0)
        Windows().AddResource(id, inDrawable);
    return gc;
}

void FreeGC(::Display* inDisplay, GC inGc)
{
    // Xlib's own record of the GC goes with the call: it is made even when the server never had the GC.
    const XID id = ResourceOf(inGc);
    sFreeGC(inDisplay, inGc);
    if (id != 0)
        NoteFreed(inDisplay, id);
}

Pixmap CreatePixmap(::Display* inDisplay, ::Drawable inDrawable, unsigned int inWidth, unsigned int inHeight,
                    unsigned int inDepth)
{
    if (Windows().IsGone(inDrawable))
        return None;
    const Pixmap pixmap = sCreatePixmap(inDisplay, inDrawable, inWidth, inHeight, inDepth);
    if (pixmap != None)
        Windows().AddResource(pixmap, inDrawable);
    return pixmap;
}

void FreePixmap(::Display* inDisplay, Pixmap inPixmap)
{
    sFreePixmap(inDisplay, inPixmap);
    NoteFreed(inDisplay, inPixmap);
}

#if JUCE_USE_XSHM
// ---- A shared image's segment is removed as soon as its detach is sent.

Symbols::XShmDetach sShmDetach = nullptr;

// The image's attach may not have reached the server yet (an image made and dropped within one pass, as for a
// window that went meanwhile): the server would then attach a segment that is gone and report it to the host.
// The round trip costs an image's end, not the first paint.
Bool ShmDetach(::Display* inDisplay, XShmSegmentInfo* inSegment)
{
    const Bool detached = sShmDetach(inDisplay, inSegment);
    Symbols::getInstance()->xSync(inDisplay, False);
    return detached;
}
#endif

// ---- What Xlib offers beyond the framework's table, taken from the library the framework loaded.

// Xlib's per-connection filter of errors as they come off the wire: false keeps the error from the process's
// error handler. The last argument is the error as sent (unused here).
using WireToError = Bool (*)(::Display*, XErrorEvent*, void*);
using SetWireToError = WireToError (*)(::Display*, int, WireToError);
using IfEventPredicate = Bool (*)(::Display*, XEvent*, XPointer);
using CheckIfEvent = Bool (*)(::Display*, XEvent*, IfEventPredicate, XPointer);

struct Xlib
{
    SetWireToError mSetWireToError = nullptr;
    CheckIfEvent mCheckIfEvent = nullptr;
};

const Xlib& XlibFunctions()
{
    static const Xlib sXlib = [] {
        Xlib xlib;
        // Already loaded by the framework; the handle is kept so that the library outlives its table.
        void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (library == nullptr)
            return xlib;
        xlib.mSetWireToError = reinterpret_cast<SetWireToError>(::dlsym(library, "XESetWireToError"));
        xlib.mCheckIfEvent = reinterpret_cast<CheckIfEvent>(::dlsym(library, "XCheckIfEvent"));
        return xlib;
    }();
    return sXlib;
}

// ---- The keyboard focus.
//
// The framework asks for the X focus, and has the window manager activate its window (_NET_ACTIVE_WINDOW), at
// every press in one of its windows and whenever one of its components takes the keyboard. For a window inside a
// host's window that would take the host's keys (its shortcuts) at every click: there both go out only while the
// editor wants the keyboard. A menu reads its keys through a window of ours that has the focus: one that comes up
// while a window of the host's has it takes the focus itself (as the framework's windows do when they get the
// focus while a menu is up). Whatever a window of ours (an editor, a menu, a dialog) took goes back to the exact
// window that had it, once nothing needs it (GiveBackFocus) or as that window of ours is hidden or destroyed. So
// does what a window manager gave a dialog or box of ours as it showed while a host's window had the focus.
// The give-back carries the server's time as it finds the focus still ours, so that a focus change the host or the
// window manager makes later wins (CurrentTime would beat every real time). A host's top-level that moves its keys
// on to a focus window of its own (WM_TAKE_FOCUS) is asked to do so, as a window manager would: a host that was
// busy while the loan began may have had its own move refused then.
// Message thread only, as the framework's focus requests.

Symbols::XSetInputFocus sSetInputFocus = nullptr;
Symbols::XSendEvent sSendEvent = nullptr;
Symbols::XUnmapWindow sUnmapWindow = nullptr;

// The window of ours that took the focus from a window that is not ours, and that window (or PointerRoot or None
// as they were).
struct FocusLoan
{
    ::Window mTaker = 0;
    ::Window mOwner = None;
};
std::optional<FocusLoan> sFocusLoan;
// The requests that gave the focus back last, first to last: they name a window of another client, which may be
// gone or hidden by then; their errors are kept from the host's handler. Each give-back follows a round trip,
// which brought in the errors of the one before.
std::atomic<unsigned long> sGiveBackFirst{1};
std::atomic<unsigned long> sGiveBackLast{0};

// The press the framework is handling (the event it read last), in its window's coordinates.
struct Press
{
    ::Window mWindow = 0;
    int mX = 0;
    int mY = 0;
};
std::optional<Press> sPressInHand;

void NoteEventInHand(const XEvent& inEvent)
{
    if (inEvent.type == ButtonPress)
        sPressInHand = Press{inEvent.xbutton.window, inEvent.xbutton.x, inEvent.xbutton.y};
    else
        sPressInHand.reset();
}

// A window of ours whose parent is a window of the host's (an editor).
bool InHostWindow(::Display* inDisplay, ::Window inWindow)
{
    const ::Window parent = Windows().ParentOf(inWindow);
    return parent != 0 && parent != Symbols::getInstance()->xDefaultRootWindow(inDisplay) && !Windows().IsOwn(parent);
}

// Whether the press being handled is on an enabled text field of the window, which then takes the keyboard.
bool PressOnTextField(::Window inWindow)
{
    if (!sPressInHand || sPressInHand->mWindow != inWindow)
        return false;
    juce::ComponentPeer* peer = PeerOf(inWindow);
    if (peer == nullptr)
        return false;
    const auto scale = static_cast<float>(peer->getPlatformScaleFactor());
    const juce::Point<float> at(static_cast<float>(sPressInHand->mX) / scale,
                                static_cast<float>(sPressInHand->mY) / scale);
    for (juce::Component* component = peer->getComponent().getComponentAt(at.roundToInt()); component != nullptr;
         component = component->getParentComponent())
        if (dynamic_cast<juce::TextInputTarget*>(component) != nullptr)
            return component->isEnabled() && component->getWantsKeyboardFocus();
    return false;
}

// The editor in `inWindow` wants the keyboard: a component of ours is modal (a menu, a dialog, a value being
// typed), or the press being handled is on a text field.
bool KeyboardWanted(::Window inWindow)
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 || PressOnTextField(inWindow);
}

// A menu of ours, up and modal: it takes no keys in its own right (they reach it through the window that has
// the focus).
bool IsMenuUp(::Window inWindow)
{
    juce::ComponentPeer* peer = PeerOf(inWindow);
    return peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses) != 0 &&
           peer->getComponent().isCurrentlyModal();
}

::Window FocusNow(::Display* inDisplay)
{
    ::Window focus = None;
    int revert = 0;
    Symbols::getInstance()->xGetInputFocus(inDisplay, &focus, &revert);
    return focus;
}

// `inTaker`, a window of ours, takes the focus from `inFocus`, the window that has it now. From a window of ours
// it takes over what that one has to give back.
void TakeFocus(::Display* inDisplay, ::Window inTaker, ::Window inFocus, int inRevertTo, ::Time inTime)
{
    if (!Windows().IsOwn(inFocus))
        sFocusLoan = FocusLoan{inTaker, inFocus};
    else if (sFocusLoan && sFocusLoan->mTaker == inFocus)
        sFocusLoan->mTaker = inTaker;
    sSetInputFocus(inDisplay, inTaker, inRevertTo, inTime);
}

Atom InternAtom(::Display* inDisplay, const char* inName)
{
    return Symbols::getInstance()->xInternAtom(inDisplay, inName, False);
}

struct PropertyChange
{
    ::Window mWindow;
    Atom mProperty;
};

Bool IsPropertyChange(::Display* /*inDisplay*/, XEvent* inEvent, XPointer inChange)
{
    const auto* change = reinterpret_cast<const PropertyChange*>(inChange);
    return static_cast<Bool>(inEvent->type == PropertyNotify && inEvent->xproperty.window == change->mWindow &&
                             inEvent->xproperty.atom == change->mProperty);
}

// The focus now and the server's time of that look, in one round trip: an empty append to a property of
// `inWindow`, a window of ours (the framework's windows hear their property changes), is stamped with the server's
// time, and its event comes in before the focus's reply. CurrentTime when no stamp came.
::Window FocusNowAndTime(::Display* inDisplay, ::Window inWindow, ::Time& outTime)
{
    outTime = CurrentTime;
    PropertyChange change{inWindow, InternAtom(inDisplay, "_VELMARO_FOCUS_TIME")};
    static const unsigned char kNothing = 0;
    Symbols::getInstance()->xChangeProperty(inDisplay, inWindow, change.mProperty, XA_INTEGER, 32, PropModeAppend,
                                            &kNothing, 0);
    const ::Window focus = FocusNow(inDisplay);
    if (const CheckIfEvent check = XlibFunctions().mCheckIfEvent; check != nullptr)
    {
        XEvent event;
        if (check(inDisplay, &event, &IsPropertyChange, reinterpret_cast<XPointer>(&change)) != 0)
            outTime = event.xproperty.time;
    }
    return focus;
}

// Whether another client's top-level lists WM_TAKE_FOCUS: it then puts its keys where it keeps them when told.
bool TakesFocusItself(::Display* inDisplay, ::Window inWindow)
{
    if (inWindow == None || inWindow == PointerRoot)
        return false;
    const Atom takeFocus = InternAtom(inDisplay, "WM_TAKE_FOCUS");
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = sGetWindowProperty(inDisplay, inWindow, InternAtom(inDisplay, "WM_PROTOCOLS"), 0, 32, False,
                                          XA_ATOM, &type, &format, &count, &after, &data);
    bool listed = false;
    if (status == Success && type == XA_ATOM && format == 32 && data != nullptr)
    {
        // Format 32 items come as longs.
        const auto* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count && !listed; ++i)
            listed = static_cast<Atom>(atoms[i]) == takeFocus;
    }
    if (data != nullptr)
        Symbols::getInstance()->xFree(data);
    return listed;
}

// If `inWindow` took the focus and still has it, it goes back to the window that had it.
void GiveBackFocusFrom(::Display* inDisplay, ::Window inWindow)
{
    if (!sFocusLoan || sFocusLoan->mTaker != inWindow)
        return;
    const FocusLoan loan = *std::exchange(sFocusLoan, std::nullopt);
    if (inDisplay == nullptr || sSetInputFocus == nullptr || Windows().IsGone(inWindow))
        return;
    ::Time time = CurrentTime;
    // Moved on since (the host, the window manager or the user took it): nothing to give back.
    if (FocusNowAndTime(inDisplay, inWindow, time) != inWindow)
        return;
    sGiveBackFirst.store(NextRequest(inDisplay), std::memory_order_release);
    sGiveBackLast.store(~0UL, std::memory_order_release);
    sSetInputFocus(inDisplay, loan.mOwner, RevertToParent, time);
    if (TakesFocusItself(inDisplay, loan.mOwner))
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = loan.mOwner;
        event.xclient.message_type = InternAtom(inDisplay, "WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(InternAtom(inDisplay, "WM_TAKE_FOCUS"));
        event.xclient.data.l[1] = static_cast<long>(time);
        sSendEvent(inDisplay, loan.mOwner, False, NoEventMask, &event);
    }
    sGiveBackLast.store(NextRequest(inDisplay) - 1, std::memory_order_release);
    // Now, not with whatever request the editor sends next.
    Symbols::getInstance()->xFlush(inDisplay);
}

void SetInputFocus(::Display* inDisplay, ::Window inWindow, int inRevertTo, ::Time inTime)
{
    if (Windows().IsGone(inWindow))
        return;
    if (!Windows().IsOwn(inWindow))
        sSetInputFocus(inDisplay, inWindow, inRevertTo, inTime);
    else if (!InHostWindow(inDisplay, inWindow) || KeyboardWanted(inWindow))
        TakeFocus(inDisplay, inWindow, FocusNow(inDisplay), inRevertTo, inTime);
}

Status SendEvent(::Display* inDisplay, ::Window inDestination, Bool inPropagate, long inMask, XEvent* inEvent)
{
    if (Windows().IsGone(inDestination))
        return 0;
    if (inEvent != nullptr && inEvent->type == ClientMessage &&
        inEvent->xclient.message_type == juce::XWindowSystem::getInstance()->getAtoms().activeWin)
    {
        const ::Window window = inEvent->xclient.window;
        if (InHostWindow(inDisplay, window))
        {
            if (!KeyboardWanted(window))
                return True;
        }
        else if (IsMenuUp(window))
        {
            // With a window of ours focused the keys reach the menu already.
            if (const ::Window focus = FocusNow(inDisplay); !Windows().IsOwn(focus))
                TakeFocus(inDisplay, window, focus, RevertToParent, CurrentTime);
        }
    }
    return sSendEvent(inDisplay, inDestination, inPropagate, inMask, inEvent);
}

// A dialog or box of ours about to show: a window manager may give it the focus as it maps it, before it asks for
// the focus itself. What has the focus now is where it goes back.
void NoteFocusBeforeMap(::Display* inDisplay, XID inWindow)
{
    if (sSetInputFocus == nullptr || !Windows().IsOwn(inWindow) ||
        Windows().ParentOf(inWindow) != Symbols::getInstance()->xDefaultRootWindow(inDisplay))
        return;
    // Menus, bubbles and tooltips: a menu takes the focus itself as it comes up (SendEvent), the others never.
    const juce::ComponentPeer* peer = PeerOf(inWindow);
    if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
        return;
    if (const ::Window focus = FocusNow(inDisplay); !Windows().IsOwn(focus))
        sFocusLoan = FocusLoan{inWindow, focus};
}

void UnmapWindow(::Display* inDisplay, ::Window inWindow)
{
    if (Windows().IsGone(inWindow))
        return;
    GiveBackFocusFrom(inDisplay, inWindow);
    sUnmapWindow(inDisplay, inWindow);
}

template <typename Function>
void Replace(Function Symbols::*inMember, Function& outOriginal, Function inReplacement)
{
    Symbols& symbols = *Symbols::getInstance();
    if (symbols.*inMember != inReplacement)
        outOriginal = std::exchange(symbols.*inMember, inReplacement);
}

void InstallGuards()
{
    Symbols& symbols = *Symbols::getInstance();
    Guard<&Symbols::xChangeProperty>::Install(symbols);
    Guard<&Symbols::xClearArea>::Install(symbols);
    Guard<&Symbols::xDefineCursor>::Install(symbols);
    Guard<&Symbols::xDeleteProperty>::Install(symbols);
    Guard<&Symbols::xGetGeometry>::Install(symbols);
    Guard<&Symbols::xGetWMHints>::Install(symbols);
    Guard<&Symbols::xGetWindowAttributes>::Install(symbols);
    Guard<&Symbols::xMapRaised>::Install(symbols);
    Guard<& Symbols::xMapRaised>::sBefore = &NoteFocusBeforeMap;
    Guard<&Symbols::xMapWindow>::Install(symbols);
    Guard<& Symbols::xMapWindow>::sBefore = &NoteFocusBeforeMap;
    Guard<&Symbols::xMoveResizeWindow>::Install(symbols);
    Guard<&Symbols::xPutImage>::Install(symbols);
    Guard<&Symbols::xQueryTree>::Install(symbols);
    Guard<&Symbols::xResizeWindow>::Install(symbols);
    Guard<&Symbols::xSelectInput>::Install(symbols);
    Guard<&Symbols::xSetClassHint>::Install(symbols);
    Guard<&Symbols::xSetWMHints>::Install(symbols);
    Guard<&Symbols::xSetWMIconName>::Install(symbols);
    Guard<&Symbols::xSetWMName>::Install(symbols);
    Guard<&Symbols::xSetWMNormalHints>::Install(symbols);
    Guard<&Symbols::xShmPutImage>::Install(symbols);
    Guard<&Symbols::xTranslateCoordinates>::Install(symbols);
    Replace(&Symbols::xGetWindowProperty, sGetWindowProperty, &GetWindowProperty);
    Replace(&Symbols::xGrabPointer, sGrabPointer, &GrabPointer);
    Replace(&Symbols::xCreateWindow, sCreateWindow, &CreateWindow);
    Replace(&Symbols::xDestroyWindow, sDestroyWindow, &DestroyWindow);
    Replace(&Symbols::xReparentWindow, sReparentWindow, &ReparentWindow);
    Replace(&Symbols::xNextEvent, sNextEvent, &NextEvent);
    Replace(&Symbols::xCloseDisplay, sCloseDisplay, &CloseDisplay);
    Replace(&Symbols::xCreateGC, sCreateGC, &CreateGC);
    Replace(&Symbols::xFreeGC, sFreeGC, &FreeGC);
    Replace(&Symbols::xCreatePixmap, sCreatePixmap, &CreatePixmap);
    Replace(&Symbols::xFreePixmap, sFreePixmap, &FreePixmap);
#if JUCE_USE_XSHM
    Replace(&Symbols::xShmDetach, sShmDetach, &ShmDetach);
#endif
    Replace(&Symbols::xSetInputFocus, sSetInputFocus, &SetInputFocus);
    Replace(&Symbols::xSendEvent, sSendEvent, &SendEvent);
    Replace(&Symbols::xUnmapWindow, sUnmapWindow, &UnmapWindow);
}

// The errors filtered: those that name a window, a drawable, a GC or a pixmap, and those a give-back of the
// focus meets (a window gone or hidden).
constexpr int kFilteredErrors[] = {BadWindow, BadDrawable, BadGC, BadPixmap, BadMatch};
// The filter each of them had before ours, by error code.
WireToError sPreviousFilters[BadImplementation + 1] = {};

Bool OnWireError(::Display* inDisplay, XErrorEvent* inError, void* inWire)
{
    const auto what = [inError] {
        return std::string("X error ") + std::to_string(inError->error_code) + " of request " +
               std::to_string(inError->request_code) + "." + std::to_string(inError->minor_code);
    };
    if ((inError->error_code == BadWindow || inError->error_code == BadMatch) &&
        inError->serial >= sGiveBackFirst.load(std::memory_order_acquire) &&
        inError->serial <= sGiveBackLast.load(std::memory_order_acquire))
    {
        CLog::LogNotice(kCategory, what(), ": the window the keyboard focus went back to is gone or hidden");
        return False;
    }
    const WireToError previous = sPreviousFilters[inError->error_code];
    // Any other mismatch is not about a window being gone: it goes on as before.
    if (inError->error_code == BadMatch)
        return previous != nullptr ? previous(inDisplay, inError, inWire) : True;
    if (Windows().IsOwn(inError->resourceid))
    {
        CLog::LogNotice(kCategory, what(), " on the editor's window ", Hex(inError->resourceid), ": taken as gone");
        NoteGone(inError->resourceid, "an X error named it");
        return False;
    }
    if (const ::Window window = Windows().GoneWindowOf(inError->resourceid); window != 0)
    {
        CLog::LogNotice(kCategory, what(), " on ", Hex(inError->resourceid), ", made for the editor's window ",
                        Hex(window), " that is gone: ignored");
        return False;
    }
    // The framework walks up from the focused window, another client's, to learn whether it lies in one of its
    // own; a window manager may destroy that window meanwhile (a dialog's frame as the dialog closes). The walk
    // ends there.
    if (inError->error_code == BadWindow && inError->request_code == X_QueryTree)
    {
        CLog::LogNotice(kCategory, what(), " on ", Hex(inError->resourceid), ", another client's window: ignored");
        return False;
    }
    return previous != nullptr ? previous(inDisplay, inError, inWire) : True;
}

void FilterErrors(::Display* inDisplay)
{
    const SetWireToError set = XlibFunctions().mSetWireToError;
    if (set == nullptr)
        return;
    for (const int code : kFilteredErrors)
        if (const WireToError previous = set(inDisplay, code, &OnWireError); previous != &OnWireError)
            sPreviousFilters[code] = previous;
}

// The display being watched; null before the watch or once the framework's display changed.
std::atomic<::Display*> sWatched{nullptr};

::Display* WatchedDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
    return display != nullptr && display == sWatched.load(std::memory_order_acquire) ? display : nullptr;
}

Bool CollectDestroyed(::Display* /*inDisplay*/, XEvent* inEvent, XPointer ioDestroyed)
{
    if (inEvent->type == DestroyNotify)
        reinterpret_cast<std::vector<::Window>*>(ioDestroyed)->push_back(inEvent->xdestroywindow.window);
    // Nothing is taken out of the queue.
    return False;
}

// Xlib's KeyPress, whose name the framework takes for its own class.
constexpr int kKeyPress = 2;

// Finds an event of the user's or a window manager's among the queued ones.
Bool FindInput(::Display* /*inDisplay*/, XEvent* inEvent, XPointer ioFound)
{
    switch (inEvent->type)
    {
    case kKeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
    case ClientMessage:
        *reinterpret_cast<bool*>(ioFound) = true;
        break;
    default:
        break;
    }
    // Nothing is taken out of the queue.
    return False;
}

// Reads what the server sent (without waiting) and notes the destruction of our windows among the queued
// events.
void NoteWaitingDestructions(::Display* inDisplay)
{
    const CheckIfEvent check = XlibFunctions().mCheckIfEvent;
    if (check == nullptr)
        return;
    std::vector<::Window> destroyed;
    XEvent event;
    check(inDisplay, &event, &CollectDestroyed, reinterpret_cast<XPointer>(&destroyed));
    for (const ::Window window : destroyed)
        NoteGone(window, "destroyed with the host's window");
}
}

void EnsureWindowManagerAtoms()
{
    ::Display* display = FrameworkDisplay();
    if (display == nullptr)
        return;
    // Without a window manager these atoms may not exist, and the framework looked them up without making
    // them: it would set WM_PROTOCOLS as atom None on every window it makes. The atoms are made on the server
    // and written into the framework's table (an object of its own, only ever read elsewhere).
    auto& atoms = const_cast<juce::XWindowSystemUtilities::Atoms&>(juce::XWindowSystem::getInstance()->getAtoms());
    using Names = juce::XWindowSystemUtilities::Atoms;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto make = [display](Atom& ioAtom, const char* inName) {
        if (ioAtom == None)
            ioAtom = Symbols::getInstance()->xInternAtom(display, inName, False);
    };
    make(atoms.protocols, "WM_PROTOCOLS");
    make(atoms.protocolList[Names::TAKE_FOCUS], "WM_TAKE_FOCUS");
    make(atoms.protocolList[Names::DELETE_WINDOW], "WM_DELETE_WINDOW");
    make(atoms.protocolList[Names::PING], "_NET_WM_PING");
    make(atoms.changeState, "WM_CHANGE_STATE");
    make(atoms.state, "WM_STATE");
    // Named as a property where a window manager left a hint of its own (a decoration override).
    make(atoms.windowType, "_NET_WM_WINDOW_TYPE");
}

void WatchWindows()
{
    ::Display* display = FrameworkDisplay();
    if (display == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // A new display (the framework started again) has none of the windows listed before.
    if (sWatched.exchange(display, std::memory_order_acq_rel) != display)
        Windows().Clear();
    // Each time: the framework makes its table anew when it starts again.
    InstallGuards();
    FilterErrors(display);
}

void NoteDestroyedWindows()
{
    ::Display* display = WatchedDisplay();
    if (display == nullptr || !Windows().HasLive())
        return;
    // Only what the connection read already (see the header).
    if (Symbols::getInstance()->xEventsQueued(display, QueuedAlready) == 0)
        return;
    NoteWaitingDestructions(display);
}

void DispatchInputAlreadyRead()
{
    ::Display* display = WatchedDisplay();
    const CheckIfEvent check = XlibFunctions().mCheckIfEvent;
    if (display == nullptr || check == nullptr)
        return;
    Symbols& symbols = *Symbols::getInstance();
    if (symbols.xEventsQueued(display, QueuedAlready) == 0)
        return;
    bool input = false;
    XEvent event;
    check(display, &event, &FindInput, reinterpret_cast<XPointer>(&input));
    if (!input)
        return;
    // As before any callback: a window that is gone is known before an event paints into it.
    NoteDestroyedWindows();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(symbols.xConnectionNumber(display));
}

void Sync()
{
    ::Display* display = WatchedDisplay();
    if (display == nullptr)
        return;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // The round trip brings every event the server made before it into the queue.
        Symbols::getInstance()->xSync(display, False);
    }
    NoteWaitingDestructions(display);
}

bool IsGone(unsigned long inWindow)
{
    return Windows().IsGone(inWindow);
}

void GiveBackFocus(unsigned long inWindow)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    GiveBackFocusFrom(WatchedDisplay(), inWindow);
}
}
