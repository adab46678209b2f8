// The framework's X declarations are needed here alone: they bring Xlib's macros, kept out of every other file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

#include "jucedwrapperlib/src/X11Window.h"

namespace Velmaro::JucedWrapperLib::X11Window
{
namespace
{
using Symbols = juce::X11Symbols;

// The framework's display, or null when it has none.
::Display* FrameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// The window whose requests are dropped and the functions that were replaced for it.
::Window sDeadWindow = 0;
Symbols::XDestroyWindow sDestroyWindow = nullptr;
Symbols::XUnmapWindow sUnmapWindow = nullptr;
Symbols::XMapWindow sMapWindow = nullptr;
Symbols::XGetWindowProperty sGetWindowProperty = nullptr;
Symbols::XChangeProperty sChangeProperty = nullptr;
Symbols::XDeleteProperty sDeleteProperty = nullptr;
Symbols::XGetWMHints sGetWMHints = nullptr;

void DestroyWindow(::Display* inDisplay, ::Window inWindow)
{
    if (inWindow != sDeadWindow)
        sDestroyWindow(inDisplay, inWindow);
}

void UnmapWindow(::Display* inDisplay, ::Window inWindow)
{
    if (inWindow != sDeadWindow)
        sUnmapWindow(inDisplay, inWindow);
}

void MapWindow(::Display* inDisplay, ::Window inWindow)
{
    if (inWindow != sDeadWindow)
        sMapWindow(inDisplay, inWindow);
}

int GetWindowProperty(::Display* inDisplay, ::Window inWindow, Atom inProperty, long inOffset, long inLength,
                      Bool inDelete, Atom inType, Atom* outType, int* outFormat, unsigned long* outItems,
                      unsigned long* outAfter, unsigned char** outData)
{
    if (inWindow != sDeadWindow)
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

void ChangeProperty(::Display* inDisplay, ::Window inWindow, Atom inProperty, Atom inType, int inFormat, int inMode,
                    const unsigned char* inData, int inCount)
{
    if (inWindow != sDeadWindow)
        sChangeProperty(inDisplay, inWindow, inProperty, inType, inFormat, inMode, inData, inCount);
}

void DeleteProperty(::Display* inDisplay, ::Window inWindow, Atom inProperty)
{
    if (inWindow != sDeadWindow)
        sDeleteProperty(inDisplay, inWindow, inProperty);
}

XWMHints* GetWMHints(::Display* inDisplay, ::Window inWindow)
{
    return inWindow != sDeadWindow ? sGetWMHints(inDisplay, inWindow) : nullptr;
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

bool WasDestroyed(unsigned long inWindow)
{
    ::Display* display = FrameworkDisplay();
    if (display == nullptr || inWindow == 0)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // The round trip brings every event the server made before it into the queue.
    Symbols::getInstance()->xSync(display, False);
    XEvent event;
    // Taken out of the queue: the framework ignores it anyway.
    return Symbols::getInstance()->xCheckTypedWindowEvent(display, inWindow, DestroyNotify, &event) != False;
}

ScopedDeadWindow::ScopedDeadWindow(unsigned long inWindow)
{
    if (inWindow == 0 || sDeadWindow != 0 || FrameworkDisplay() == nullptr)
        return;
    auto* symbols = Symbols::getInstance();
    sDeadWindow = inWindow;
    sDestroyWindow = std::exchange(symbols->xDestroyWindow, &DestroyWindow);
    sUnmapWindow = std::exchange(symbols->xUnmapWindow, &UnmapWindow);
    sMapWindow = std::exchange(symbols->xMapWindow, &MapWindow);
    sGetWindowProperty = std::exchange(symbols->xGetWindowProperty, &GetWindowProperty);
    sChangeProperty = std::exchange(symbols->xChangeProperty, &ChangeProperty);
    sDeleteProperty = std::exchange(symbols->xDeleteProperty, &DeleteProperty);
    sGetWMHints = std::exchange(symbols->xGetWMHints, &GetWMHints);
    mInstalled = true;
}

ScopedDeadWindow::~ScopedDeadWindow()
{
    if (!mInstalled)
        return;
    auto* symbols = Symbols::getInstance();
    symbols->xDestroyWindow = sDestroyWindow;
    symbols->xUnmapWindow = sUnmapWindow;
    symbols->xMapWindow = sMapWindow;
    symbols->xGetWindowProperty = sGetWindowProperty;
    symbols->xChangeProperty = sChangeProperty;
    symbols->xDeleteProperty = sDeleteProperty;
    symbols->xGetWMHints = sGetWMHints;
    sDeadWindow = 0;
}
}
