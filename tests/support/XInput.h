// Keys and clicks sent through the X server's test extension, as a user would give them.
#pragma once

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/support/PumpUntil.h"

namespace lumbra_test
{
class XInput
{
public:
    XInput() : mDisplay(XOpenDisplay(nullptr)) {}
    ~XInput()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool Type(KeySym inKey)
    {
        if (mDisplay == nullptr)
            return false;
        const KeyCode code = XKeysymToKeycode(mDisplay, inKey);
        const bool sent =
            XTestFakeKeyEvent(mDisplay, code, True, 0) != 0 && XTestFakeKeyEvent(mDisplay, code, False, 0) != 0;
        XSync(mDisplay, False);
        return sent;
    }

    // What a window manager does for a window it maps: gives it the keyboard. False while the server does not
    // show the window yet (mapping is asynchronous): ask again.
    bool Focus(const juce::Component& inWindow)
    {
        if (mDisplay == nullptr || inWindow.getWindowHandle() == nullptr)
            return false;
        const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(inWindow.getWindowHandle()));
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(mDisplay, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;
        XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
        XSync(mDisplay, False);
        return true;
    }

    bool Move(juce::Point<int> inScreen)
    {
        if (mDisplay == nullptr)
            return false;
        const bool sent = XTestFakeMotionEvent(mDisplay, -1, inScreen.x, inScreen.y, 0) != 0;
        XSync(mDisplay, False);
        return sent;
    }

    bool Click(juce::Point<int> inScreen)
    {
        if (mDisplay == nullptr)
            return false;
        const bool sent = XTestFakeMotionEvent(mDisplay, -1, inScreen.x, inScreen.y, 0) != 0 &&
                          XTestFakeButtonEvent(mDisplay, 1, True, 0) != 0 &&
                          XTestFakeButtonEvent(mDisplay, 1, False, 0) != 0;
        XSync(mDisplay, False);
        return sent;
    }

private:
    Display* mDisplay;
};
} // namespace lumbra_test
